/*
 * Fills feed message objects with trade summaries of option series, the online status of markets,
 * and ranked volume lists. Each parser declares its fields when it is built, clears its marks when
 * a message begins, stores values as fields arrive and judges the whole at the end. That last step
 * decides whether the message is discarded, passed on with an error mark or accepted. The ranked
 * lists also pass through element and list callbacks, with the index of the open entry as the
 * state they share. Marks left from one message would distort the next, so the reset has to come
 * first.
 */
#include "app/kvhub2/feed/codec/WendrixMarketParsers.h"

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixParserFieldLists.h"
#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

#include <type_traits>

#include "app/kvhub2/feed/codec/WendrixResponseParsers.h"

namespace ulmar {

namespace {

// Also true when Base is TMessageTypeParser_QueryResponse itself. It is known at compile time, so
// one template body can serve both the response and the update.
template <class Base>
constexpr bool IsResponse = std::is_base_of_v<TMessageTypeParser_QueryResponse, Base>;

// The ending has to start with the closing quote, because the text here opens one before the
// message name. It only writes the log; a caller that wants the message gone must call
// DiscardMessage itself.
void LogDiscarded(TMessageType& parser, int logType, const std::string& ending)
{
    parser.Services().Log(logType, "FeedSvc Wendrix: Received Message \"" + parser.MessageName() + ending);
}

} // namespace

// ---- option series trade summary ----

// Calls and puts turnover, contracts and trades of an option series class.
template <class Base, class Object>
class TOptionSeriesTradeSummaryParser : public TObjectParser<Base, Object> {
public:
    TOptionSeriesTradeSummaryParser(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
        : TObjectParser<Base, Object>(services, type, index, defs)
    {
        // The fields are declared inside the group field, not beside it.
        DeclareFields(this->Declare(pf::TradeSummarySnapshot, wyvdtGroup), fields::TradeSummary);
    }

protected:
    // The flags are cleared, but FValues may keep numbers from the previous message, because
    // EndMessage reads a value only when its flag is set. Zero marks a missing time, which works
    // because ParseTTime never returns 0.
    void BeginMessage() override
    {
        Base::BeginMessage();
        for (bool& seen : FSeen)
            seen = false;
        this->Data().CalculatedTime = 0;
        this->Data().CalculatedFromTime = 0;
    }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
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
                // Relies on the six field ids being consecutive, starting at CallsTurnover and in
                // the order of FValues: PutsContracts must be CallsTurnover + 4. With other ids
                // the index would hit the wrong slot or leave the array.
                const int at = pid - pf::CallsTurnover; // 1, 2, 4, 5
                FValues[at] = this->ParseTQuantity(b, s, n);
                FSeen[at] = true;
                return;
            }
            default: return;
        }
    }
    // The first check that fails supplies the log text, and the message is then discarded. Calls
    // and puts are each all or nothing: turnover and contracts without trades is an error, but a
    // side with none of its three fields is accepted and simply not set.
    bool EndMessage(bool aborted) override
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
        // Having one value means having all three here, since incomplete sides have already
        // returned above.
        if (anyCalls)
            m.SetCalls(FValues[0], static_cast<std::int32_t>(FValues[1]), static_cast<std::int32_t>(FValues[2]));
        if (anyPuts)
            m.SetPuts(FValues[3], static_cast<std::int32_t>(FValues[4]), static_cast<std::int32_t>(FValues[5]));
        if constexpr (IsResponse<Base>)
            m.ReplacementSnapshot = true;
        return true;
    }

private:
    // Turnover, contracts, trades of calls (0..2) and puts (3..5).
    std::int64_t FValues[6] = {};
    bool FSeen[6] = {};
};

// ---- market online status ----

// The fields go into the feed message object itself; a message that lacks a
// required field is marked Invalid and still handed on.
template <class Base, class Object>
class TMarketOnlineStatusParser : public TObjectParser<Base, Object> {
public:
    TMarketOnlineStatusParser(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
        : TObjectParser<Base, Object>(services, type, index, defs)
    {
        DeclareFields(&this->Group(), fields::MarketOnlineStatus);
    }

protected:
    // A time of -1 means that none has arrived, and EndMessage tests for that. ReceivedTime is the
    // local clock when parsing starts, not a value from the message.
    void BeginMessage() override
    {
        Base::BeginMessage();
        auto* m = &this->Message();
        m->MarketTime = -1;
        m->ReceivedTime = NowDateTime();
        m->MarketTimeZoneId.clear();
    }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
    {
        Base::ParseField(b, dataType, abort, s, n, pid);
        auto* m = &this->Message();
        switch (pid) {
            case pf::MarketStatus:
                m->MarketStatus = this->ParseTMarketStatus(b, s, n);
                m->HasMarketStatus = true;
                break;
            case pf::MarketOnline:
                // The flag follows the value on purpose: if the reader throws on a bad status, the
                // field does not count as received.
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
    // Returns true even for a message it has marked Invalid, so whoever receives the object has to
    // look at that mark. Only a refusal by the base class stops the message here.
    bool EndMessage(bool aborted) override
    {
        const bool result = Base::EndMessage(aborted);
        if (!result)
            return result;
        auto* m = &this->Message();
        // Only the first gap found is logged. A time zone is required only in a response whose
        // market status is not 0; an update may come without one.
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
};

// ---- volume market movers ----

// Ranked lists of calls ("CL.MKTMVR.CLI") and puts ("PT.MKTMVR.CLI") by volume.
template <class Base, class Object, bool Snapshot>
class TVolumeMarketMoversParser : public TObjectParser<Base, Object> {
public:
    // An update carries a time for the whole list and an action for each entry. A snapshot has
    // neither, so those fields are declared only for updates.
    TVolumeMarketMoversParser(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
        : TObjectParser<Base, Object>(services, type, index, defs)
    {
        if (!Snapshot)
            this->Declare(pf::LastUpdateTime, wyvdtTTime);
        TMessageTypeParserGroupField* g = this->Declare(ListField, wyvdtGroup);
        // Declare can return null, and the entry fields need the group to hang on.
        if (!g)
            return;
        if (!Snapshot)
            g->DeclareField(pf::ListAction, wyvdtTListAction);
        g->DeclareField(pf::Position, wyvdtTPosition);
        g->DeclareField(pf::SecurityAddress, wyvdtTAddress);
        g->DeclareField(pf::TradedVolume, wyvdtTLongVolume);
    }

protected:
    void BeginMessage() override { FCurrentAction = -1; }
    // Nothing signals the end of an element, so an entry is checked when the next one begins, and
    // the last one in EndList. An incomplete entry sets abort, but a new entry is still opened
    // after it.
    void BeginElement(std::uint16_t pid, int, bool& abort) override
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
        // Snapshot entries have no action field, so the value is set here. ParseTListAction
        // returns only 2 to 4, which keeps the two kinds apart.
        if (Snapshot)
            this->Data().Action(FCurrentAction).Action = 1;
    }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
    {
        Base::ParseField(b, dataType, abort, s, n, pid);
        // Handled before the test for an open entry, because this time belongs to the message and
        // can arrive while the index is still -1.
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
    // Checks the last entry, which no further element follows. A dropped entry is deleted here, as
    // there is no new element to reuse its slot. The index then goes back to -1, so that later
    // fields cannot be written into a finished entry.
    void EndList(std::uint16_t pid, bool& abort) override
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
    bool EndMessage(bool aborted) override
    {
        auto& m = this->Data();
        // Comes before the base class call, so the list is trimmed for aborted messages too.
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
        // The comparison ignores case. A snapshot with any other address counts as calls without a
        // check. An update with an unknown address is logged and marked with an error, but is
        // kept, and the method still returns true.
        m.Puts = SameTextCI(address, "PT.MKTMVR.CLI");
        if (!Snapshot && !m.Puts && !SameTextCI(address, "CL.MKTMVR.CLI")) {
            LogDiscarded(*this, lmtError, "\" whose PhysicalCode was not Call or Put");
            m.SetError("Not Call or Put");
        }
        return true;
    }

private:
    static constexpr std::uint16_t ListField =
        Snapshot ? pf::VolumeMarketMoversSnapshotData : pf::VolumeMarketMoversUpdData;
    // The verdict of the current action; an incomplete one also marks the message.
    TDataMessage_VolumeMarketMovers::TCheck CheckCurrentAction()
    {
        // Needs an open entry: both callers test that the index is not negative first.
        const auto verdict = this->Data().CheckListAction(FCurrentAction);
        if (verdict == TDataMessage_VolumeMarketMovers::lacIncomplete) {
            this->Data().SetError("Invalid Message received");
            this->Services().Log(
                lmtError, "FeedSvc Wendrix: " + this->MessageName() + " message received with incomplete element");
        }
        return verdict;
    }
    // Index of the entry being filled, or -1 when none is open.
    int FCurrentAction = -1;
};

// The header only declares the parser templates, so the makers are instantiated here, where the
// full definitions are visible. A new alias in the header needs its own line in this list.
template struct TParserMaker<TMessageTypeParser_OptionSeriesTradeSummaryQryResp>;
template struct TParserMaker<TMessageTypeParser_OptionSeriesTradeSummaryUpd>;
template struct TParserMaker<TMessageTypeParser_MarketOnlineStatusQryResp>;
template struct TParserMaker<TMessageTypeParser_MarketOnlineStatusUpd>;
template struct TParserMaker<TMessageTypeParser_VolumeMarketMoversQryResp>;
template struct TParserMaker<TMessageTypeParser_VolumeMarketMoversUpd>;

} // namespace ulmar
