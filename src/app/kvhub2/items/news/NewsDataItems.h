// News: the headlines of one news source (recent news) or of several
// (historical news), kept in arrival order with a sorted index by reference
// so that an update merges into its row; and the download of one document
// (the news body) with its progress. Pump thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/model/ListDataMessages.h"
#include "app/kvhub2/model/MarketItemDefinitions.h"

namespace ulmar {

// One row of the news-source table, by news source id (0 to 9).
struct TNewsSourceInfo {
    std::uint8_t Id;
    const char* Name;
    const char* Address; // the gateway address of the source's list
    std::uint8_t ServiceId;
};
inline constexpr int NewsSourceCount = 10;
using TNewsSourceInfos = std::array<TNewsSourceInfo, NewsSourceCount>;
const TNewsSourceInfos& NewsSourceInfos();
// The row of a news source id; row 0 (Unknown) past the table.
const TNewsSourceInfo& NewsSourceInfo(int id);
bool HasNewsSourcePermission(const TPermissions& p, int newsSourceId);

enum TNewsModifiedType : std::uint8_t {
    nmtAdded,
    nmtUpdated,
    nmtCleared,
    nmtBeginMultipleAdd,
    nmtEndMultipleAdd,
    nmtPossibleStatusChange
};

class TNewsItemsDataItem;

// Row numbers into the items, sorted by reference (by source, then reference, for historical news).
class TNewsItemsDataItemIndex {
public:
    static constexpr int GrowthStep = 500;
    int Count() const { return static_cast<int>(FRows.size()); }
    int operator[](int i) const { return FRows.at(static_cast<std::size_t>(i)); }
    void Insert(int at, int row);
    void Clear() { FRows.clear(); }
    int Capacity() const { return static_cast<int>(FRows.capacity()); }

private:
    std::vector<int> FRows;
};

class TNewsItemsDataItem : public TInterfacedDataItem_WendrixServiced {
public:
    static constexpr int GrowthStep = 500;
    // Time, the item, the kind and the row (or the count of a multiple add; -1 when none).
    using TNotifyNewsModifiedProc = TDelegate<double, TNewsItemsDataItem*, TNewsModifiedType, int>;
    struct TRowTimes {
        double MachineLocal = 0;
        double ServiceLocal = 0;
        double DefaultZoneLocal = 0;
    };

    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ProcessOnlineStateMessage(const TDataMessage_OnlineState& message, double time) override;
    void ClearData(double time) override;

    int SubscribeNewsModifiedEvent(const TNotifyNewsModifiedProc& d) { return FNewsModified.Subscribe(d); }
    void UnsubscribeNewsModifiedEvent(const TNotifyNewsModifiedProc& d)
    {
        FNewsModified.Unsubscribe(d, "Unsubscribe NewsItems Modified Event Overflow");
    }

    const TNewsItems& Items() const { return FItems; }
    const TNewsItemsDataItemIndex& Index() const { return FIndex; }
    // The announcer codes of a row as one display text.
    const std::string& AnnouncerDisplay(int row) const { return FAnnouncerDisplay.at(static_cast<std::size_t>(row)); }
    const TRowTimes& RowTimes(int row) const { return FRowTimes.at(static_cast<std::size_t>(row)); }
    std::uint8_t NewsSourceId() const { return FNewsSourceId; }
    const std::string& SourceAddress() const { return FSourceAddress; }
    bool Historical() const { return FHistorical; }

protected:
    TNewsItemsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                       bool historical);

private:
    // Binary search of the index; the insertion place when not found.
    bool FindRow(const TNewsItem& item, int& at) const;
    int Less(const TNewsItem& a, const TNewsItem& b) const;
    void AddOrMerge(const TNewsItem& item, double time);
    void Merge(const TNewsItem& item, int row);
    int AppendRow(const TNewsItem& item);
    void ComputeRowTimes(int row);
    void NotifyNewsModified(double time, TNewsModifiedType kind, int idx);

    TNewsItems FItems;
    std::vector<std::string> FAnnouncerDisplay;
    std::vector<TRowTimes> FRowTimes;
    TNewsItemsDataItemIndex FIndex;
    std::uint8_t FNewsSourceId;
    std::string FSourceAddress;
    bool FHistorical;
    TDelegates<double, TNewsItemsDataItem*, TNewsModifiedType, int> FNewsModified;
};

class TRecentNewsItemsDataItem : public TNewsItemsDataItem {
public:
    TRecentNewsItemsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    bool HasPermission() override;
};

class THistoricalNewsItemsDataItem : public TNewsItemsDataItem {
public:
    THistoricalNewsItemsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    bool HasPermission() override;
    // The source check first: its error names the source.
    void Start() override;
};

class TNewsBodyDataItem : public TInterfacedDataItem_WendrixServiced {
public:
    using TProgressDelegate = TDelegate<TNewsBodyDataItem*, int, int>;

    TNewsBodyDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void Start() override;
    void Close() override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;

    void SubscribeProgressEvent(const TProgressDelegate& d) { FProgress.Subscribe(d); }
    void UnsubscribeProgressEvent(const TProgressDelegate& d)
    {
        FProgress.Unsubscribe(d, "Unsubscribe NewsBody Progress Event Overflow");
    }

    const std::vector<std::uint8_t>& Stream() const { return FStream; }
    std::int64_t Position() const { return FPosition; }
    std::int64_t Max() const { return FMax; }

private:
    std::vector<std::uint8_t> FStream;
    std::int64_t FPosition = 0;
    std::int64_t FMax = 0;
    TDelegates<TNewsBodyDataItem*, int, int> FProgress;
};

} // namespace ulmar
