#include "app/kvhub2/feed/codec/WendrixNewsParsers.h"

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixParserFieldLists.h"
#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

namespace ulmar {

// ---- news entry fields ----

// The news entry fields, shared by the list, update and history parsers.
class TNewsFieldMapper {
public:
    // History reads NewsSource too and trims the original announcer.
    static void Declare(TMessageTypeParserGroupField& g, bool history)
    {
        g.DeclareField(pf::NewsCode, wyvdtTNewsCode);
        g.DeclareField(pf::NewsReleaseTime, wyvdtTTime);
        g.DeclareField(pf::NewsPages, wyvdtTUInt16);
        g.DeclareField(pf::NewsRef, wyvdtTNewsRef);
        g.DeclareField(pf::NewsURI, wyvdtPChar);
        g.DeclareField(pf::NewsBrief, wyvdtTNewsHeader);
        g.DeclareField(pf::NewsOriginalAnnouncer, wyvdtPChar);
        g.DeclareField(pf::NewsMarketSensitive, wyvdtPChar);
        g.DeclareField(pf::DocMediaType, wyvdtTDocMediaType);
        if (history)
            g.DeclareField(pf::NewsSource, wyvdtTNewsSource);
    }
    static void Map(TMessageTypeParser& p, TNewsItems& items, int i, const TBytes& b, int s, int n, std::uint16_t pid,
                    bool history)
    {
        switch (pid) {
            case pf::NewsCode: items.AddAnnouncer(i, TrimBlanks(p.ParseTNewsCode(b, s, n))); break;
            case pf::NewsReleaseTime: items.SetReleaseDateTime(i, p.ParseTTime(b, s, n)); break;
            case pf::NewsPages: items.SetPageCount(i, p.ParseTUInt16(b, s, n)); break;
            case pf::NewsRef: items.SetRef(i, p.ParseTNewsRef(b, s, n)); break;
            case pf::NewsURI: items.SetUri(i, TMessageTypeParser::ReadAsciiText(b, s, n)); break;
            case pf::NewsBrief: items.SetHeadline(i, p.ParseTNewsHeader(b, s, n)); break;
            case pf::NewsOriginalAnnouncer: {
                const std::string text = TMessageTypeParser::ReadAsciiText(b, s, n);
                items.SetOriginalAnnouncer(i, history ? TrimBlanks(text) : text);
                break;
            }
            case pf::NewsMarketSensitive: items.SetSensitivity(i, p.ParseYesNo(b, s, n)); break;
            case pf::DocMediaType: items.SetDocMediaType(i, p.ParseTDocMediaType(b, s, n)); break;
            case pf::NewsSource:
                if (history)
                    items.SetSourceId(i, p.ParseTNewsSource(b, s, n));
                break;
            default: break;
        }
    }
    // The original announcer joins the announcers; the received time is now.
    static void FinishItem(TNewsItems& items, int index)
    {
        const std::string& original = items.GetOriginalAnnouncer(index);
        if (!original.empty())
            items.AddAnnouncer(index, original);
        items.SetReceivedDateTime(index, NowDateTime());
    }
};

// ---- news list and history responses ----

// A list of entries as a snapshot: the news list and news history responses.
template <bool History>
class TNewsListResponseParser
    : public TObjectParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_NewsItemsResponse> {
public:
    TNewsListResponseParser(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
        : TObjectParser(services, type, index, defs)
    {
        if (TMessageTypeParserGroupField* g = Declare(ListField, wyvdtGroup))
            TNewsFieldMapper::Declare(*g, History);
    }

protected:
    void BeginMessage() override { FCurrentItem = -1; }
    void BeginElement(std::uint16_t pid, int, bool&) override
    {
        if (pid != ListField)
            return;
        if (FCurrentItem >= 0)
            FinishItem();
        FCurrentItem = Items().AddItem();
    }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
    {
        TMessageTypeParser_QueryResponse::ParseField(b, dataType, abort, s, n, pid);
        if (FCurrentItem >= 0)
            TNewsFieldMapper::Map(*this, Items(), FCurrentItem, b, s, n, pid, History);
    }
    void EndList(std::uint16_t, bool&) override
    {
        if (FCurrentItem >= 0)
            FinishItem();
    }
    bool EndMessage(bool aborted) override
    {
        FCurrentItem = -1;
        if (!TMessageTypeParser_QueryResponse::EndMessage(aborted))
            return false;
        SetSnapshotFlags(Data(), Message());
        return true;
    }

private:
    static constexpr std::uint16_t ListField = History ? pf::NewsHistoryQryData : pf::NewsListQryData;
    TNewsItems& Items() const { return Data().Items; }
    void FinishItem()
    {
        TNewsFieldMapper::FinishItem(Items(), FCurrentItem);
        FCurrentItem = -1;
    }
    int FCurrentItem = -1;
};

// ---- news list update ----

// One news item per update message.
class TMessageTypeParser_NewsListUpd
    : public TObjectParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_NewsItemsUpdate> {
public:
    TMessageTypeParser_NewsListUpd(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
        : TObjectParser(services, type, index, defs)
    {
        TNewsFieldMapper::Declare(Group(), false);
    }

protected:
    void BeginMessage() override { FCurrentItem = Items().AddItem(); }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
    {
        TMessageTypeParser_EventMessage::ParseField(b, dataType, abort, s, n, pid);
        TNewsFieldMapper::Map(*this, Items(), FCurrentItem, b, s, n, pid, false);
    }
    bool EndMessage(bool aborted) override
    {
        if (!TMessageTypeParser_EventMessage::EndMessage(aborted))
            return false;
        TNewsFieldMapper::FinishItem(Items(), FCurrentItem);
        return true;
    }

private:
    TNewsItems& Items() const { return Data().Items; }
    int FCurrentItem = -1;
};

// ---- broker research ----

class TMessageTypeParser_BrokerResearchQryResp
    : public TObjectParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_BrokerResearchResponse> {
public:
    TMessageTypeParser_BrokerResearchQryResp(TServices& services, std::uint8_t type, int index,
                                             const TWyvMessageDefs& defs)
        : TObjectParser(services, type, index, defs)
    {
        Declare(pf::Analyst, wyvdtTCChar);
        DeclareFields(Declare(pf::ResearchEstimates, wyvdtGroup), fields::ResearchEstimates);
    }

protected:
    void BeginMessage() override
    {
        FCurrentIndex = -1;
        FCount = 0;
        FEstimates.assign(3, TResearchEstimatesItem{});
    }
    void BeginElement(std::uint16_t pid, int, bool&) override
    {
        if (pid != pf::ResearchEstimates)
            return;
        FCurrentIndex = FCount++;
        if (static_cast<int>(FEstimates.size()) < FCount)
            FEstimates.resize(FCount + 10);
        FEstimates[FCurrentIndex] = TResearchEstimatesItem{};
    }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
    {
        TMessageTypeParser_QueryResponse::ParseField(b, dataType, abort, s, n, pid);
        if (pid == pf::Analyst) {
            Data().Analyst = ParseTCChar(b, s, n);
            return;
        }
        if (FCurrentIndex < 0)
            return;
        TResearchEstimatesItem& e = FEstimates[FCurrentIndex];
        switch (pid) {
            case pf::ReportDate: e.ReportDate = ParseTTime(b, s, n); break;
            case pf::CalcBase: e.CalcBase = ParseTCalcBase(b, s, n); break;
            case pf::Profit: e.Profit = ParseTLargeDollarValue(b, s, n); break;
            case pf::AdjProfit: e.AdjProfit = ParseTLargeDollarValue(b, s, n); break;
            case pf::EarningsPerShare: e.EarningsPerShare = ParseTDollarValue(b, s, n); break;
            case pf::AdjEarningsPerShare: e.AdjEarningsPerShare = ParseTDollarValue(b, s, n); break;
            case pf::CurrentDivAmount: e.CurrentDivAmount = ParseTDollarValue(b, s, n); break;
            case pf::FrankedPercent: e.FrankedPercent = ParseTPercent(b, s, n); break;
            case pf::EBITDA: e.EBITDA = ParseTLargeDollarValue(b, s, n); break;
            case pf::NetDebtEquityRatio: e.NetDebtEquityRatio = ParseTPercent(b, s, n); break;
            case pf::NetInterestCover: e.NetInterestCover = ParseTPercent(b, s, n); break;
            case pf::GeneratedCashflow: e.GeneratedCashflow = ParseTDollarValue(b, s, n); break;
            default: break;
        }
    }
    void EndList(std::uint16_t, bool&) override { FCurrentIndex = -1; }
    bool EndMessage(bool) override
    {
        FEstimates.resize(FCount);
        auto& r = Data();
        r.Estimates = FEstimates;
        SetSnapshotFlags(r, *Current<TFeedSvc_Wendrix_Message_QueryResponse>());
        FCurrentIndex = -1;
        return true;
    }

private:
    int FCurrentIndex = -1;
    int FCount = 0;
    TResearchEstimates FEstimates; // longer than FCount while a message is read
};

template struct TParserMaker<TMessageTypeParser_NewsListQryResp>;
template struct TParserMaker<TMessageTypeParser_NewsHistoryQryResp>;
template struct TParserMaker<TMessageTypeParser_NewsListUpd>;
template struct TParserMaker<TMessageTypeParser_BrokerResearchQryResp>;

} // namespace ulmar
