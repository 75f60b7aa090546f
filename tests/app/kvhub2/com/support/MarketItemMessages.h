#pragma once
// Data messages straight into the engine items under the market-data COM
// objects (built apart from them: the items' headers and the COM tables name
// the engine's enumerations alike). Plain values only.

#include <cstdint>
#include <string>
#include <vector>

namespace ulmar {
class TCourseOfSales;
class TInterfacedDataItem;
class TWendrixServiceStatusDataItem;
class TRecentNewsItemsDataItem;
class TNewsBodyDataItem;
class TUlmarConnection;
class TDataItem_Symbols;
class TMarketMoversSymbolListDataItem;
} // namespace ulmar

namespace kvtest {

struct TTestTrade {
    std::uint32_t Seq = 0;
    std::int64_t Volume = 0;
    double Price = 0;
    double DateTime = 0;
    std::uint8_t Type = 0; // new
    std::int32_t Cancelled = 0;
    std::vector<std::uint8_t> Attributes;
    std::vector<std::uint8_t> Codes;
    std::int64_t BuyOrder = 0;
    std::int64_t SellOrder = 0;
    std::uint8_t ChartFlags = 0;
    std::uint8_t Side = 0;
};

// A preliminary snapshot leaves the history's room in front of the trades.
void DeliverTrades(ulmar::TCourseOfSales* item, const std::vector<TTestTrade>& trades, bool snapshot,
                   bool preliminary = false);

struct TTestServiceState {
    bool Invalid = false;
    bool Online = true;
    bool Closed = false;
    std::uint8_t Status = 0;
    std::string TimezoneName;
    int TimezoneId = -1;
    double Offset = 0;
    double TimeDelta = 0;
    double LocalDelta = 0;
    std::uint8_t MarketStatus = 0;
    std::uint8_t MarketOnlineStatus = 0;
};

// State info and, when responses is not negative, message statistics.
void DeliverServiceStatus(ulmar::TWendrixServiceStatusDataItem* item, const TTestServiceState* state,
                          std::int32_t responses = -1, std::int32_t updates = 0, double lastTime = 0);

struct TTestNews {
    double Release = 0;
    std::string Announcer;
    std::vector<std::string> Announcers;
    const char* Headline = nullptr; // none when null
    const char* Ref = nullptr;
    int Pages = -1; // none when negative
    std::string Uri;
    std::uint8_t MediaType = 0;
    std::uint8_t Sensitivity = 0;
};

// The session may read the ASX news (set before subscribing: items check at their start).
void PermitNews(ulmar::TUlmarConnection& engine);
// The news source's gateway service gets a state in the engine's default zone
// (the news items keep each release time in the service's zone too).
void PutNewsServiceInDefaultZone(ulmar::TUlmarConnection& engine, std::uint8_t newsSourceId);
void DeliverNews(ulmar::TRecentNewsItemsDataItem* item, const std::vector<TTestNews>& news, bool snapshot);
void DeliverNewsBody(ulmar::TNewsBodyDataItem* item, const std::string& bytes);
void DeliverProgress(ulmar::TNewsBodyDataItem* item, std::int64_t position, std::int64_t max);

struct TTestSymbol {
    std::string Symbol;
    std::string Name;
    int Gics = -1; // none when negative
};
// A replacing snapshot of the list's symbols.
void DeliverSymbols(ulmar::TDataItem_Symbols* item, const std::vector<TTestSymbol>& symbols);
void DeliverMovers(ulmar::TMarketMoversSymbolListDataItem* item, const std::vector<std::string>& codes);
// One leg of a combination: the leg's gateway address, its ratio and side (0 buy, 1 sell).
struct TTestLeg {
    std::string Address;
    int Ratio = 1;
    std::uint8_t BuyOrSell = 0;
};
// A replacing snapshot of one combination symbol with its legs.
void DeliverTmcSymbol(ulmar::TDataItem_Symbols* item, const std::string& symbol, const std::vector<TTestLeg>& legs);

} // namespace kvtest
