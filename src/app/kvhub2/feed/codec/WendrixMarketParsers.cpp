#include "app/kvhub2/feed/codec/WendrixMarketParsers.h"

#include <type_traits>

#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"

namespace ulmar {

namespace {

template <class Base>
constexpr bool IsResponse = std::is_base_of_v<TMessageTypeParser_QueryResponse, Base>;

void LogDiscarded(TMessageType& parser, int logType, const std::string& ending)
{
    parser.Services().Log(logType, "FeedSvc Wendrix: Received Message \"" + parser.MessageName() + ending);
}

} // namespace

// ---- option series trade summary ----

template <class Base, class Object>
TOptionSeriesTradeSummaryParser<Base, Object>::TOptionSeriesTradeSummaryParser(TServices& services, std::uint8_t type,
                                                                               int index, const TWyvMessageDefs& defs)
    : TObjectParser<Base, Object>(services, type, index, defs)
{
    DeclareFields(this->Declare(pf::TradeSummarySnapshot, wyvdtGroup), {{pf::InitTime, wyvdtTTime},
                                                                        {pf::SummaryTime, wyvdtTTime},
                                                                        {pf::CallsTurnover, wyvdtTVolume},
                                                                        {pf::CallsContracts, wyvdtTQuantity},
                                                                        {pf::CallsTrades, wyvdtTQuantity},
                                                                        {pf::PutsTurnover, wyvdtTVolume},
                                                                        {pf::PutsContracts, wyvdtTQuantity},
                                                                        {pf::PutsTrades, wyvdtTQuantity}});
}

template <class Base, class Object>
void TOptionSeriesTradeSummaryParser<Base, Object>::BeginMessage()
{
    Base::BeginMessage();
    for (bool& seen : FSeen)
        seen = false;
    this->Data().CalculatedTime = 0;
    this->Data().CalculatedFromTime = 0;
}

template <class Base, class Object>
void TOptionSeriesTradeSummaryParser<Base, Object>::ParseField(const TBytes& b, std::uint8_t dataType, bool& abort,
                                                               int s, int n, std::uint16_t pid)
{
    Base::ParseField(b, dataType, abort, s, n, pid);
    switch (pid) {
        case pf::InitTime: this->Data().CalculatedFromTime = this->ParseTTime(b, s, n); return;
        case pf::SummaryTime: this->Data().CalculatedTime = this->ParseTTime(b, s, n); return;
        case pf::CallsTurnover:
        case pf::PutsTurnover: {
            const int at = pid == pf::CallsTurnover ? 0 : 3;
            FValues[at] = this->ParseTVolume(b, s, n);
            FSeen[at] = true;
            return;
        }
        case pf::CallsContracts:
        case pf::CallsTrades:
        case pf::PutsContracts:
        case pf::PutsTrades: {
            const int at = pid - pf::CallsTurnover; // 1, 2, 4, 5
            FValues[at] = this->ParseTQuantity(b, s, n);
            FSeen[at] = true;
            return;
        }
        default: return;
    }
}

template <class Base, class Object>
bool TOptionSeriesTradeSummaryParser<Base, Object>::EndMessage(bool aborted)
{
    if (!Base::EndMessage(aborted))
        return false;
    auto& m = this->Data();
    const bool anyCalls = FSeen[0] || FSeen[1] || FSeen[2];
    const bool allCalls = FSeen[0] && FSeen[1] && FSeen[2];
    const bool anyPuts = FSeen[3] || FSeen[4] || FSeen[5];
    const bool allPuts = FSeen[3] && FSeen[4] && FSeen[5];
    const char* ending = nullptr;
    if (this->CurrentMessage()->Address.empty())
        ending = "\" with no PhysicalCode - Discarded";
    else if (m.CalculatedTime == 0)
        ending = "\" with no CalculatedTime - Discarded";
    else if (m.CalculatedFromTime == 0)
        ending = "\" with no CalculatedFromTime - Discarded";
    else if (anyCalls && !allCalls)
        ending = "\" with incomplete Calls data - Discarded";
    else if (anyPuts && !allPuts)
        ending = "\" with incomplete Puts data - Discarded";
    if (ending) {
        LogDiscarded(*this, lmtWarning, ending);
        this->DiscardMessage();
        return false;
    }
    if (anyCalls)
        m.SetCalls(FValues[0], static_cast<std::int32_t>(FValues[1]), static_cast<std::int32_t>(FValues[2]));
    if (anyPuts)
        m.SetPuts(FValues[3], static_cast<std::int32_t>(FValues[4]), static_cast<std::int32_t>(FValues[5]));
    if constexpr (IsResponse<Base>)
        m.ReplacementSnapshot = true;
    return true;
}

template class TOptionSeriesTradeSummaryParser<TMessageTypeParser_QueryResponse,
                                               TFeedSvc_Wendrix_Message_OptionSeriesTradeSummaryResponse>;
template class TOptionSeriesTradeSummaryParser<TMessageTypeParser_EventMessage,
                                               TFeedSvc_Wendrix_Message_OptionSeriesTradeSummaryUpdate>;

// ---- market online status ----

template <class Base, class Object>
TMarketOnlineStatusParser<Base, Object>::TMarketOnlineStatusParser(TServices& services, std::uint8_t type, int index,
                                                                   const TWyvMessageDefs& defs)
    : TObjectParser<Base, Object>(services, type, index, defs)
{
    DeclareFields(&this->Group(), {{pf::MarketStatus, wyvdtTMarketStatus},
                                   {pf::MarketOnline, wyvdtTOnlineStatus},
                                   {pf::MarketClosed, wyvdtTBool},
                                   {pf::MarketTime, wyvdtTTime},
                                   {pf::MarketTimeZoneId, wyvdtTTimeZoneId}});
}

template <class Base, class Object>
void TMarketOnlineStatusParser<Base, Object>::BeginMessage()
{
    Base::BeginMessage();
    auto* m = &this->Message();
    m->MarketTime = -1;
    m->ReceivedTime = NowDateTime();
    m->MarketTimeZoneId.clear();
}

template <class Base, class Object>
void TMarketOnlineStatusParser<Base, Object>::ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s,
                                                         int n, std::uint16_t pid)
{
    Base::ParseField(b, dataType, abort, s, n, pid);
    auto* m = &this->Message();
    switch (pid) {
        case pf::MarketStatus:
            m->MarketStatus = this->ParseTMarketStatus(b, s, n);
            m->HasMarketStatus = true;
            break;
        case pf::MarketOnline:
            m->MarketOnline = this->ParseTOnlineStatus(b, s, n);
            m->HasMarketOnline = true;
            break;
        case pf::MarketClosed:
            m->MarketClosed = this->ParseTBool(b, s, n);
            m->HasMarketClosed = true;
            break;
        case pf::MarketTime: m->MarketTime = this->ParseTTime(b, s, n); break;
        case pf::MarketTimeZoneId: m->MarketTimeZoneId = this->ParseTTimeZoneId(b, s, n); break;
        default: break;
    }
}

template <class Base, class Object>
bool TMarketOnlineStatusParser<Base, Object>::EndMessage(bool aborted)
{
    const bool result = Base::EndMessage(aborted);
    if (!result)
        return result;
    auto* m = &this->Message();
    const char* ending = nullptr;
    if (!m->HasMarketOnline)
        ending = "\" received with no MarketOnline field";
    else if (!(m->MarketTime > -1))
        ending = "\" received with no MarketTime field";
    else if (IsResponse<Base> && m->MarketTimeZoneId.empty() && m->MarketStatus != 0)
        ending = "\" received with no MarketTimeZone field";
    if (ending) {
        m->Invalid = true;
        this->Services().Log(lmtError, "FeedSvc Wendrix: Message \"" + this->MessageName() + ending);
    }
    return result;
}

template class TMarketOnlineStatusParser<TMessageTypeParser_QueryResponse,
                                         TFeedSvc_Wendrix_Message_MarketOnlineStatusResponse>;
template class TMarketOnlineStatusParser<TMessageTypeParser_EventMessage,
                                         TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate>;

// ---- volume market movers ----

template <class Base, class Object, bool Snapshot>
TVolumeMarketMoversParser<Base, Object, Snapshot>::TVolumeMarketMoversParser(TServices& services, std::uint8_t type,
                                                                             int index, const TWyvMessageDefs& defs)
    : TObjectParser<Base, Object>(services, type, index, defs)
{
    if (!Snapshot)
        this->Declare(pf::LastUpdateTime, wyvdtTTime);
    TMessageTypeParserGroupField* g = this->Declare(ListField, wyvdtGroup);
    if (!g)
        return;
    if (!Snapshot)
        g->DeclareField(pf::ListAction, wyvdtTListAction);
    g->DeclareField(pf::Position, wyvdtTPosition);
    g->DeclareField(pf::SecurityAddress, wyvdtTAddress);
    g->DeclareField(pf::TradedVolume, wyvdtTLongVolume);
}

template <class Base, class Object, bool Snapshot>
TDataMessage_VolumeMarketMovers::TCheck TVolumeMarketMoversParser<Base, Object, Snapshot>::CheckCurrentAction()
{
    const auto verdict = this->Data().CheckListAction(FCurrentAction);
    if (verdict == TDataMessage_VolumeMarketMovers::lacIncomplete) {
        this->Data().SetError("Invalid Message received");
        this->Services().Log(lmtError,
                             "FeedSvc Wendrix: " + this->MessageName() + " message received with incomplete element");
    }
    return verdict;
}

template <class Base, class Object, bool Snapshot>
void TVolumeMarketMoversParser<Base, Object, Snapshot>::BeginElement(std::uint16_t pid, int, bool& abort)
{
    if (pid != ListField)
        return;
    if (FCurrentAction >= 0) {
        const auto verdict = CheckCurrentAction();
        // A dropped entry's slot is reused for the new element as it stands.
        if (verdict == TDataMessage_VolumeMarketMovers::lacDrop)
            return;
        if (verdict == TDataMessage_VolumeMarketMovers::lacIncomplete)
            abort = true;
    }
    FCurrentAction = this->Data().AddListAction();
    if (Snapshot)
        this->Data().Action(FCurrentAction).Action = 1;
}

template <class Base, class Object, bool Snapshot>
void TVolumeMarketMoversParser<Base, Object, Snapshot>::ParseField(const TBytes& b, std::uint8_t dataType, bool& abort,
                                                                   int s, int n, std::uint16_t pid)
{
    Base::ParseField(b, dataType, abort, s, n, pid);
    if (pid == pf::LastUpdateTime) {
        this->Data().UpdateTime = this->ParseTTime(b, s, n);
        return;
    }
    if (FCurrentAction < 0)
        return;
    auto& a = this->Data().Action(FCurrentAction);
    switch (pid) {
        case pf::Position: a.Position = this->ParseTPosition(b, s, n); break;
        case pf::SecurityAddress: a.Code = this->ParseTAddress(b, s, n); break;
        case pf::TradedVolume: a.Volume = static_cast<std::int64_t>(this->ParseTLongVolume(b, s, n)); break;
        case pf::ListAction: a.Action = this->ParseTListAction(b, s, n); break;
        default: break;
    }
}

template <class Base, class Object, bool Snapshot>
void TVolumeMarketMoversParser<Base, Object, Snapshot>::EndList(std::uint16_t pid, bool& abort)
{
    if (pid != ListField)
        return;
    if (FCurrentAction >= 0) {
        const auto verdict = CheckCurrentAction();
        if (verdict == TDataMessage_VolumeMarketMovers::lacDrop)
            this->Data().DeleteListAction(FCurrentAction);
        else if (verdict == TDataMessage_VolumeMarketMovers::lacIncomplete)
            abort = true;
    }
    FCurrentAction = -1;
    this->Data().TrimListActions();
}

template <class Base, class Object, bool Snapshot>
bool TVolumeMarketMoversParser<Base, Object, Snapshot>::EndMessage(bool aborted)
{
    auto& m = this->Data();
    m.TrimListActions();
    if (!Base::EndMessage(aborted))
        return false;
    m.ReplacementSnapshot = Snapshot;
    const std::string& address = this->CurrentMessage()->Address;
    if (address.empty()) {
        LogDiscarded(*this, lmtError, "\" with no PhysicalCode - Discarded");
        this->DiscardMessage();
        return false;
    }
    m.Puts = SameTextCI(address, "PT.MKTMVR.CLI");
    if (!Snapshot && !m.Puts && !SameTextCI(address, "CL.MKTMVR.CLI")) {
        LogDiscarded(*this, lmtError, "\" whose PhysicalCode was not Call or Put");
        m.SetError("Not Call or Put");
    }
    return true;
}

template class TVolumeMarketMoversParser<TMessageTypeParser_QueryResponse,
                                         TFeedSvc_Wendrix_Message_VolumeMarketMoversResponse, true>;
template class TVolumeMarketMoversParser<TMessageTypeParser_EventMessage,
                                         TFeedSvc_Wendrix_Message_VolumeMarketMoversUpdate, false>;

} // namespace ulmar
