#include "app/kvhub2/feed/codec/WendrixTradeParsers.h"

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixParserFieldLists.h"
#include "app/kvhub2/feed/codec/WendrixParserSupport.h"
#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"

namespace ulmar {

namespace {

std::uint8_t OrderedSideOf(std::uint8_t side)
{
    if (side == 1)
        return 1;
    return side == 2 || side == 5 ? 2 : 0;
}

void LogTooManyCodes(TMessageType& parser)
{
    parser.Services().Log(
        lmtError, "FeedSvc Wendrix: Received Message \"" + parser.MessageName() + "\" with too many ConditionCodes");
}

} // namespace

// The condition codes of one trade: at most six, ccNoValue never kept.
class TConditionCodeBuffer {
public:
    void Clear() { FCount = 0; }
    // False when six are already held (the code is dropped).
    bool Add(std::uint8_t code)
    {
        if (FCount == 6)
            return false;
        if (code != ccNoValue)
            FCodes[FCount++] = code;
        return true;
    }
    // Into the trade when any is held.
    void StoreInto(TTradeRec& trade) const
    {
        if (FCount > 0)
            trade.ConditionCodes.assign(FCodes, FCodes + FCount);
    }

private:
    std::uint8_t FCodes[6] = {};
    int FCount = 0;
};

// Declares the members of a trade group and stores them into a trade record.
class TTradeFieldMapper {
public:
    static void Declare(TMessageTypeParserGroupField& g, bool longVolume)
    {
        g.DeclareField(pf::TradeId, wyvdtTTradeID);
        g.DeclareField(pf::TradePrice, wyvdtTPrice);
        g.DeclareField(pf::TradeVolume, wyvdtTSignedVolume);
        if (longVolume)
            g.DeclareField(pf::LongTradeVolume, wyvdtTLongSignedVolume);
        g.DeclareField(pf::TradeTime, wyvdtTTime);
        g.DeclareField(pf::RelatedTradeID, wyvdtTTradeID);
        g.DeclareField(pf::TradeState, wyvdtTTradeState);
        g.DeclareField(pf::BuyBrokerNumber, wyvdtTUInt16);
        g.DeclareField(pf::BuyXReference, wyvdtTCChar);
        g.DeclareField(pf::BuyOrderID, wyvdtTOrderID);
        g.DeclareField(pf::BuyLongOrderID, wyvdtTLongOrderID);
        g.DeclareField(pf::SellBrokerNumber, wyvdtTUInt16);
        g.DeclareField(pf::SellXReference, wyvdtTCChar);
        g.DeclareField(pf::SellOrderID, wyvdtTOrderID);
        g.DeclareField(pf::SellLongOrderID, wyvdtTLongOrderID);
        g.DeclareField(pf::TradeAttributes, wyvdtTCChar);
        for (std::uint16_t pid = pf::TradeConditionCodeA; pid <= pf::TradeConditionCodeF; ++pid)
            g.DeclareField(pid, wyvdtTConditionCode);
        g.DeclareField(pf::ExcludeTradeStat, wyvdtTUInt8);
        g.DeclareField(pf::Side, wyvdtTSide);
    }
    // False when the field is not a trade member.
    static bool Map(TMessageTypeParser& p, TTradeRec& t, TConditionCodeBuffer& codes, const TBytes& b, int s, int n,
                    std::uint16_t pid)
    {
        switch (pid) {
            case pf::TradeId: t.TradeSequenceNumber = p.ParseTTradeID(b, s, n); break;
            case pf::TradePrice: t.Price = p.ParseTPrice(b, s, n); break;
            case pf::TradeVolume: t.Volume = p.ParseTSignedVolume(b, s, n); break;
            case pf::LongTradeVolume: t.Volume = p.ParseTLongSignedVolume(b, s, n); break;
            case pf::TradeTime: t.DateTime = p.ParseTTime(b, s, n); break;
            case pf::RelatedTradeID: t.CancelledTradeSequenceNr = static_cast<int>(p.ParseTTradeID(b, s, n)); break;
            case pf::TradeState: t.TradeRecordType = p.ParseTTradeState(b, s, n); break;
            case pf::BuyBrokerNumber: t.ReceivedBuyBrokerId = p.ParseTUInt16(b, s, n); break;
            case pf::BuyXReference: t.ReceivedBuyCrossReference = p.ParseTCChar(b, s, n); break;
            case pf::BuyOrderID: t.BuyOrderId = p.ParseTOrderID(b, s, n); break;
            case pf::BuyLongOrderID:
                t.BuyMarketOrderId = static_cast<std::int64_t>(p.ParseTLongOrderID(b, s, n));
                break;
            case pf::SellBrokerNumber: t.ReceivedSellBrokerId = p.ParseTUInt16(b, s, n); break;
            case pf::SellXReference: t.ReceivedSellCrossReference = p.ParseTCChar(b, s, n); break;
            case pf::SellOrderID: t.SellOrderId = p.ParseTOrderID(b, s, n); break;
            case pf::SellLongOrderID:
                t.SellMarketOrderId = static_cast<std::int64_t>(p.ParseTLongOrderID(b, s, n));
                break;
            case pf::TradeAttributes: t.TradeAttributes = p.ParseTradeAttributes(b, s, n); break;
            case pf::ExcludeTradeStat: t.ExcludedFromStatistics = p.ParseExcludeTradeStat(b, s, n); break;
            case pf::Side: t.OrderedSide = OrderedSideOf(p.ParseTSide(b, s, n)); break;
            default:
                if (pid < pf::TradeConditionCodeA || pid > pf::TradeConditionCodeF)
                    return false;
                if (!codes.Add(p.ParseTConditionCode(b, s, n)))
                    LogTooManyCodes(p);
        }
        return true;
    }
};

// ---- trade snapshot ----

class TMessageTypeParser_OptionSeriesTradeQryResp
    : public TObjectParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_TradesDataResponse> {
public:
    TMessageTypeParser_OptionSeriesTradeQryResp(TServices& services, std::uint8_t type, int index,
                                                const TWyvMessageDefs& defs)
        : TObjectParser(services, type, index, defs)
    {
        if (TMessageTypeParserGroupField* cos = Declare(pf::COS, wyvdtGroup))
            TTradeFieldMapper::Declare(*cos, true);
    }

protected:
    void BeginMessage() override
    {
        FCurrentTrade = -1;
        FCodes.Clear();
    }
    void BeginElement(std::uint16_t pid, int, bool&) override
    {
        if (pid != pf::COS)
            return;
        if (FCurrentTrade >= 0)
            FCodes.StoreInto(Data().Trades[FCurrentTrade]);
        FCurrentTrade = Data().AddTrade();
        FCodes.Clear();
    }
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t pid) override
    {
        TMessageTypeParser_QueryResponse::ParseField(bytes, dataType, abort, valueStart, valueSize, pid);
        if (FCurrentTrade >= 0)
            TTradeFieldMapper::Map(*this, Data().Trades[FCurrentTrade], FCodes, bytes, valueStart, valueSize, pid);
    }
    void EndList(std::uint16_t, bool&) override
    {
        if (FCurrentTrade >= 0)
            FCodes.StoreInto(Data().Trades[FCurrentTrade]);
    }
    bool EndMessage(bool aborted) override
    {
        FCodes.Clear();
        if (!TMessageTypeParser_QueryResponse::EndMessage(aborted))
            return false;
        if (!CheckPhysicalCode(*this, CurrentMessage(), lmtWarning)) {
            DiscardMessage();
            return false;
        }
        SetSnapshotFlags(Data(), Message());
        return true;
    }

private:
    int FCurrentTrade = -1;
    TConditionCodeBuffer FCodes;
};

// ---- trade update ----

class TMessageTypeParser_TradeUpd
    : public TObjectParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_TradesDataUpdate> {
public:
    TMessageTypeParser_TradeUpd(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
        : TObjectParser(services, type, index, defs)
    {
        if (TMessageTypeParserGroupField* g = Declare(pf::TradeGroup, wyvdtGroup))
            TTradeFieldMapper::Declare(*g, false);
    }

protected:
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t pid) override
    {
        TMessageTypeParser_EventMessage::ParseField(bytes, dataType, abort, valueStart, valueSize, pid);
        auto& trades = Data().Trades;
        if (pid == pf::TradeGroup) {
            Data().AddTrade();
            FHeldCodes.Clear();
        } else if (!trades.empty()) {
            // A TradeUpd carries one trade: its fields go to the first record.
            TTradeFieldMapper::Map(*this, trades.front(), FHeldCodes, bytes, valueStart, valueSize, pid);
        }
    }
    bool EndMessage(bool) override
    {
        if (!Data().Trades.empty())
            FHeldCodes.StoreInto(Data().Trades.front());
        FHeldCodes.Clear();
        if (!CheckPhysicalCode(*this, CurrentMessage(), lmtWarning)) {
            DiscardMessage();
            return false;
        }
        Data().ReplacementSnapshot = false;
        Data().ReplacementIncrement = false;
        Data().Preliminary = false;
        return true;
    }

private:
    TConditionCodeBuffer FHeldCodes;
};

// ---- price history ----

class TMessageTypeParser_HistoricalPriceQryResp
    : public TObjectParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_HistoricalPriceResponse> {
public:
    TMessageTypeParser_HistoricalPriceQryResp(TServices& services, std::uint8_t type, int index,
                                              const TWyvMessageDefs& defs)
        : TObjectParser(services, type, index, defs)
    {
        Declare(pf::AllDataReturned, wyvdtTBool);
        DeclareFields(Declare(pf::PriceHist, wyvdtGroup), fields::PriceHistory);
    }

protected:
    void BeginMessage() override { FEntryOpen = false; }
    void BeginElement(std::uint16_t pid, int, bool& abort) override
    {
        if (pid != pf::PriceHist)
            return;
        if (FEntryOpen)
            abort = !CommitBar();
        if (abort)
            return;
        FEntryOpen = true;
        FHasValues = false;
        FBar = TExtraPriceHistoryBar{};
    }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
    {
        TMessageTypeParser_QueryResponse::ParseField(b, dataType, abort, s, n, pid);
        switch (pid) {
            case pf::PriceDate: FBar.DateTime = ParseTTime(b, s, n); break;
            case pf::OpeningPrice: FBar.Open = ToFixed4(ParseTPrice(b, s, n)), FHasValues = true; break;
            case pf::HighPrice: FBar.High = ToFixed4(ParseTPrice(b, s, n)), FHasValues = true; break;
            case pf::LowPrice: FBar.Low = ToFixed4(ParseTPrice(b, s, n)), FHasValues = true; break;
            case pf::ClosingPrice: FBar.Close = ToFixed4(ParseTPrice(b, s, n)), FHasValues = true; break;
            case pf::TotalTradedVolume:
                FBar.Volume = static_cast<std::int64_t>(ParseTLongVolume(b, s, n));
                FHasValues = true;
                break;
            case pf::DilutionFactor: FBar.DilutionFactor = ParseTFloat32(b, s, n); break;
            case pf::TotalTradedValue: FBar.TradedValue = ParseTLargeDollarValue(b, s, n); break;
            case pf::NumberOfTrades: FBar.NrTrades = ParseTQuantity(b, s, n); break;
            case pf::VWAP: FBar.Vwap = ToFixed4(ParseTPrice(b, s, n)); break;
            case pf::OpenInterest: FBar.OpenInterest = static_cast<std::uint32_t>(ParseTUInt64(b, s, n)); break;
            case pf::Volatility: FBar.Volatility = ParseTFloat32(b, s, n); break;
            case pf::AllDataReturned: Data().AllDataReturned = ParseTBool(b, s, n); break;
            default: break;
        }
    }
    void EndList(std::uint16_t, bool& abort) override
    {
        if (FEntryOpen)
            abort = !CommitBar();
    }
    bool EndMessage(bool) override
    {
        FEntryOpen = false;
        auto& h = Data();
        h.Bars.Reverse();
        h.Bars.SortByDateTime();
        h.UtcTimes = true;
        SetSnapshotFlags(h, Message());
        return true;
    }

private:
    bool CommitBar()
    {
        FEntryOpen = false;
        if (FBar.DateTime == 0) {
            Services().Log(lmtError, "FeedSvc Wendrix: Received Price History Item without Date in Message: \"" +
                                         MessageName() + "\"");
            Data().SetError("Invalid Data - see log");
            return false;
        }
        // A dated bar without any price or volume is dropped.
        if (FHasValues)
            Data().Bars.Append(FBar);
        return true;
    }
    TExtraPriceHistoryBar FBar;
    bool FEntryOpen = false;
    bool FHasValues = false;
};

template struct TParserMaker<TMessageTypeParser_OptionSeriesTradeQryResp>;
template struct TParserMaker<TMessageTypeParser_TradeUpd>;
template struct TParserMaker<TMessageTypeParser_HistoricalPriceQryResp>;

} // namespace ulmar
