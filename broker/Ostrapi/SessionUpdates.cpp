// The running session on the worker: quotes and quote history to the host
// and the data layer, the server portfolio's changes, and the front end's
// notifications of profiles, accounts, RFQs, balances, positions, tickets
// and orders.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "broker/Ostrapi/KolapiCaller.h"
#include "broker/Ostrapi/OstrapiLog.h"
#include "broker/Ostrapi/PortfolioManager.h"
#include "broker/Ostrapi/SessionSupport.h"
#include "broker/Ostrapi/Worker.h"
#include "broker/Ostrapi/ZdApiProxy.h"

namespace ostrapi {

using namespace session;

namespace {

// A zeroed block of list->Count host records for a list from the server;
// null, with the line logged, for a missing or empty list or when the block
// cannot be had. `name` is the list's name in those lines, `call` the name of
// the call that failed.
template <class Out, class List>
Out* HostRecordsFor(const List* list, const std::string& name, const std::string& call)
{
    if (list == nullptr) {
        Log("P" + name + "Data is NULL");
        return nullptr;
    }
    // A negative count is refused here too, because the cast to size_t below would turn -1 into a
    // huge block size.
    if (list->Count <= 0) {
        Log(name + "Data is empty");
        return nullptr;
    }
    if (list->Items == nullptr) {
        Log("P" + name + " is NULL");
        return nullptr;
    }
    // The block comes from calloc because its last owner here is DoNotify, which gives an
    // undelivered block back with std::free. Zeroing also leaves fields that a converter does not
    // set at 0.
    auto* out = static_cast<Out*>(std::calloc(static_cast<std::size_t>(list->Count), sizeof(Out)));
    if (out == nullptr)
        Log("TOstrapiBaseWorkingThread." + call + " exception");
    return out;
}

} // namespace

// One quote list feeds two receivers with different prices. SetExternalQuote sends the host
// records built with the price multiplier, while the data layer gets the list's own prices rounded
// to the instrument's decimals. The host part runs first and does not depend on a data layer being
// there.
void TOstrapiBaseWorkingThread::WmQuoteNotification(TKolapiResultHeader* h)
{
    Log("WmQuoteNotification");
    HandleResult(h, "WmQuoteNotification", "WmQuoteNotification", -198, [&](const TKolapiResultHeader& r) {
        const auto* list = static_cast<const kolapi::TFlatQuoteList*>(r.Data);
        Log("WmQuoteNotification: QuoteNotificationResult^.Count=" + std::to_string(list->Count));
        SetExternalQuote(list);
        TZdAPIProxy* zd = FContext.Zd;
        // Items is tested again because SetExternalQuote only logs a missing array and returns, so
        // control still arrives here with a null pointer.
        if (zd == nullptr || list->Items == nullptr)
            return;
        const auto* quotes = static_cast<const kolapi::TFlatQuote*>(list->Items);
        for (std::int32_t i = 0; i < list->Count; ++i) {
            // An instrument the data layer does not know is skipped for this update only. The host
            // has already been sent a record for that quote.
            const zd::ZdEInstrumentRecord* ins = zd->ZdAPI_PD_InstrumentById(quotes[i].F1);
            if (ins == nullptr)
                continue;
            // With Decimals at 4, a price of 1.234567 is stored as 1.2346.
            zd->ZdAPI_PD_UpdateInstrumentPrice(quotes[i].F1, RoundToDecimals(quotes[i].F2, ins->Decimals),
                                               RoundToDecimals(quotes[i].F3, ins->Decimals),
                                               UnixMsToDateTime(quotes[i].F4));
        }
        // The recalculation runs once after the whole list, so it works on the new prices of all
        // known instruments together and not once per quote.
        zd->ZdAPI_PD_RecalculateAll();
    });
}

// Builds one host record for each quote, at the same index, and hands the block to DoNotify. Name
// and multiplier are looked up by the quote's F1, the same id the data layer is asked for.
void TOstrapiBaseWorkingThread::SetExternalQuote(const kolapi::TFlatQuoteList* list)
{
    auto* out = HostRecordsFor<OstrapiQuote>(list, "KolapiQuoteArray", "SetExternalQuote");
    if (out == nullptr)
        return;
    try {
        const auto* quotes = static_cast<const kolapi::TFlatQuote*>(list->Items);
        for (std::int32_t i = 0; i < list->Count; ++i)
            HostQuote(quotes[i], InstrumentName(quotes[i].F1), PriceMultiplier(quotes[i].F1), out[i]);
    } catch (...) {
        // The block has not been handed over yet, so it is freed here. After DoNotify is called
        // this function must not touch it again, whether or not the post succeeds.
        std::free(out);
        Log("TOstrapiBaseWorkingThread.SetExternalQuote exception");
        return;
    }
    // The count travels as the notification's value and is the host's only measure of the array's
    // length.
    DoNotify(3, list->Count, out);
}

void TOstrapiBaseWorkingThread::WmListQuoteHistory(TKolapiResultHeader* h)
{
    HandleResult(h, "WmListQuoteHistory", "WmListQuoteHistory", -151, [&](const TKolapiResultHeader& r) {
        Log("WmListQuoteHistory is completed:");
        SetExternalQuoteHistory(static_cast<const kolapi::TFlatList*>(r.Data));
    });
}

// Follows the same path as SetExternalQuote: allocate, convert, then pass ownership to DoNotify. A
// failure halfway drops the complete history block, so the host does not get a partly filled one.
void TOstrapiBaseWorkingThread::SetExternalQuoteHistory(const kolapi::TFlatList* list)
{
    auto* out = HostRecordsFor<OstrapiQuoteAggregate>(list, "KolapiQuoteAggregateArray", "SetExternalQuoteHistory");
    if (out == nullptr)
        return;
    try {
        const auto* bars = static_cast<const kolapi::TFlatQuoteAggregate*>(list->Items);
        for (std::int32_t i = 0; i < list->Count; ++i) {
            HostQuoteAggregate(bars[i], PriceMultiplier(bars[i].F3), out[i]);
            // The log shows the converted record, so its prices are the ones the host receives,
            // after the multiplier was applied.
            const OstrapiQuoteAggregate& b = out[i];
            Log(Joined({{"aggregate_type_id=", std::to_string(b.AggregateTypeId)},
                        {"instrument_id=", std::to_string(b.InstrumentId)},
                        {"open_bid=", Num(b.OpenBid)},
                        {"close_bid=", Num(b.CloseBid)},
                        {"high_bid=", Num(b.HighBid)},
                        {"low_bid=", Num(b.LowBid)},
                        {"start_timestamp=", Num(b.StartTime)}}));
        }
    } catch (...) {
        std::free(out);
        Log("TOstrapiBaseWorkingThread.SetExternalQuoteHistory exception");
        return;
    }
    DoNotify(4, list->Count, out);
}

// Finishes what ChangePortfolio began. The answer itself does not say which instruments it
// concerns, so the caller's tag leads back to the ids stored under it. If tag 7 was stored with
// {101, 205}, an answer tagged 7 marks exactly those two as subscribed or unsubscribed.
void TOstrapiBaseWorkingThread::WmPortfolioFinished(TKolapiResultHeader* h, bool subscribe, const char* name)
{
    // The tag is read before HandleResult, which releases the header on its way out.
    const std::uint32_t tag = h != nullptr ? h->CallerTag : 0;
    std::vector<std::int32_t> ids;
    {
        // The entry is taken out before the answer is judged, so a failed call does not leave its
        // ids in the map. An unknown tag simply leaves the list empty. The lock covers the map
        // alone and is gone before the portfolio manager or the data layer is called.
        wyv::LockGuard g(FPortfolioLock);
        if (auto it = FPortfolioCalls.find(tag); it != FPortfolioCalls.end()) {
            ids = std::move(it->second);
            FPortfolioCalls.erase(it);
        }
    }
    HandleResult(h, name, name, 8, [&](const TKolapiResultHeader&) {
        if (TPortfolioManager* pm = FContext.Portfolio) {
            if (subscribe)
                pm->SetSubscribed(ids);
            else
                pm->SetUnsubscribed(ids);
        }
        // The status array is passed only when there are ids, so an answer with an unknown tag
        // changes nothing in the data layer.
        if (TZdAPIProxy* zd = FContext.Zd; zd != nullptr && !ids.empty()) {
            THeapArray<std::int32_t> array(ids.size());
            std::memcpy(array.Data, ids.data(), ids.size() * sizeof(std::int32_t));
            zd->ZdAPI_PD_SetInstrumentsPortfolioStatus(array.Data, static_cast<std::int32_t>(ids.size()),
                                                       subscribe ? 1 : 0);
        }
    });
}

// Moves the change onto the worker thread. Capturing by reference is sound because RunOnWorker
// returns only after the work has run or could not be delivered. With the worker's window gone,
// nothing is asked of the server.
void TOstrapiBaseWorkingThread::PortfolioChange(TPortfolioManager& manager, const std::vector<std::int32_t>& ids,
                                                bool subscribe)
{
    if (!ids.empty())
        RunOnWorker([&] { ChangePortfolio(manager, ids, subscribe); });
}

// Splits the ids into those the data layer knows, which go to the server in one call, and the
// rest, which the manager forgets. The ids are remembered under a new tag until
// WmPortfolioFinished collects them.
void TOstrapiBaseWorkingThread::ChangePortfolio(TPortfolioManager& manager, const std::vector<std::int32_t>& ids,
                                                bool subscribe)
{
    TZdAPIProxy* zd = FContext.Zd;
    std::string text = subscribe ? "Portfolio manager: subscribing " : "Portfolio manager: unsubscribing ";
    std::vector<std::int32_t> kept;
    // Without a data layer every id takes the second branch and is removed. The loop goes on
    // reading ids after RemoveInstrument, so the caller must pass a list which that call does not
    // alter.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (zd != nullptr && zd->ZdAPI_PD_InstrumentExists(ids[i])) {
            kept.push_back(ids[i]);
            text += " " + Narrow(InstrumentName(ids[i]));
            if (i + 1 < ids.size())
                text += ",";
        } else {
            manager.RemoveInstrument(ids[i]);
        }
    }
    if (kept.empty())
        return;
    Log("System Message: " + text);
    std::vector<kolapi::TFlatInstrumentAndValueDate> array(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Only F1 is filled in; clearing the record makes its remaining fields zero, padding
        // included.
        std::memset(&array[i], 0, sizeof array[i]);
        array[i].F1 = kept[i];
    }
    std::uint32_t tag;
    {
        // The ids are stored before the call goes out, so an answer can find them however soon it
        // comes. They are copied, not moved, since the refusal branch below still needs them.
        wyv::LockGuard g(FPortfolioLock);
        tag = FNextPortfolioTag++;
        FPortfolioCalls[tag] = kept;
    }
    std::int32_t callId = 0;
    const auto n = static_cast<std::int32_t>(array.size());
    // The call takes two arrays, first the instruments to remove and then those to add. Each
    // direction fills one and passes null with a count of 0 for the other. The tag goes along so
    // that it comes back in the answer's header.
    const std::int32_t code =
        subscribe
            ? FContext.Kolapi->ModifyForwardInstrumentPortfolio(
                  wmAddInstruments, Window(), static_cast<std::int32_t>(tag), nullptr, 0, array.data(), n, &callId)
            : FContext.Kolapi->ModifyForwardInstrumentPortfolio(
                  wmRemoveInstruments, Window(), static_cast<std::int32_t>(tag), array.data(), n, nullptr, 0, &callId);
    LogCall(subscribe ? "Add instruments to portfolio" : "Remove instruments from portfolio", code);
    if (code != 0) {
        // No answer will come: the instruments go back to their last state,
        // so that a later pass asks for them again (a release after the
        // grace period once more).
        {
            wyv::LockGuard g(FPortfolioLock);
            FPortfolioCalls.erase(tag);
        }
        if (subscribe)
            manager.SetUnsubscribed(kept);
        else
            manager.SetSubscribed(kept);
    }
}

// Handles messages the server sends unasked, choosing the handler by record type. It does not use
// HandleResult, since that accepts a single expected type and here several are valid.
void TOstrapiBaseWorkingThread::WmGeneralNotification(TKolapiResultHeader* h)
{
    DebugOutput("WmGeneralNotification");
    if (h == nullptr)
        return;
    std::string text;
    // The destructor writes the collected text and releases the header on each way out, including
    // a handler that throws. It must be declared after text, which it refers to, so that text is
    // still alive when it runs. Handlers may therefore use the record only until they return.
    struct TRelease {
        TOstrapiBaseWorkingThread* Self;
        TKolapiResultHeader* H;
        std::string& Text;
        ~TRelease()
        {
            Log(Text);
            Self->ReleaseHeader(H);
        }
    } release{this, h, text};
    if (h->Kind != 0) {
        text = FormatText("WmGeneralNotification error. %s", TKolapiCaller::DescribeError(h->Kind, h->Detail));
        // An error is logged in any case, but the host is told only once FHostStarted is set.
        if (FHostStarted)
            DoError(h->Kind, h->Detail);
        return;
    }
    Log("New notification: DataType = " + std::to_string(h->RecordType));
    switch (h->RecordType) {
        case 161:
            if (h->Data != nullptr)
                ProcessProfileChanged(*static_cast<const kolapi::TFlatProfile*>(h->Data));
            break;
        case 219:
            if (h->Data == nullptr)
                text = "WmGeneralNotification AccountChanged returned NULL";
            else
                ProcessAccountChanged(*static_cast<const kolapi::TFlatAccountChanged2*>(h->Data));
            break;
        case 222:
            if (h->Data == nullptr)
                text = "WmGeneralNotification RfqChanged returned NULL";
            else
                ProcessRfqChanged(static_cast<const kolapi::TFlatRfq3*>(h->Data));
            break;
        case 231:
            if (h->Data != nullptr)
                ProcessAccountDataChanged(*static_cast<const kolapi::TFlatAccountDataChanged4*>(h->Data));
            break;
        default: text = Format("Unsupported notification. DataType: %d", h->RecordType); break;
    }
}

// Passes one profile and its properties to the data layer in a single call. Profiles without
// properties, or with an F4 outside the list below, are ignored.
void TOstrapiBaseWorkingThread::ProcessProfileChanged(const kolapi::TFlatProfile& p)
{
    static const std::int32_t kTypes[] = {5001, 5034, 5035, 5036, 5053, 5063};
    // The unary plus hands std::find a copy of F4, so no reference is bound to the field inside
    // the record.
    if (p.F8 == nullptr || std::find(std::begin(kTypes), std::end(kTypes), +p.F4) == std::end(kTypes))
        return;
    TZdAPIProxy* zd = FContext.Zd;
    if (zd == nullptr)
        return;
    zd::ZdIProfileRecord profile{};
    KolapiProfileToZd(p, profile);
    const std::int32_t n = CountOf(p.F8);
    THeapArray<zd::ZdEProfilePropertyRecord> props(static_cast<std::size_t>(n));
    const auto* items = Items<kolapi::TFlatAccountProp2>(p.F8);
    for (std::int32_t i = 0; i < n; ++i)
        KolapiProfilePropertyToZd(items[i], p.F1, props.Data[i]);
    zd->ZdAPI_PD_FillProfilesAndProperties(&profile, props.Data, 1, n);
    // Recalculation comes after the fill, because it has to see the new properties.
    zd->ZdAPI_PD_RecalculateUsers();
}

// The record has three optional parts, and each one present is written separately. A change that
// carries only a profile list leaves the account's data and properties as they were.
void TOstrapiBaseWorkingThread::ProcessAccountChanged(const kolapi::TFlatAccountChanged2& d)
{
    TZdAPIProxy* zd = FContext.Zd;
    if (zd == nullptr)
        return;
    if (d.F1 != nullptr) {
        zd::ZdIAccountDataRecord data{};
        KolapiAccountDataToZd(*d.F1, data);
        zd->ZdAPI_PD_UpdateAccountData(&data);
    }
    if (d.F3 != nullptr) {
        zd::ZdIProfileListRecord profiles{};
        KolapiAccountProfileToZd(*d.F3, profiles);
        // The conversion leaves a list of ids in the record. The guard is set up straight after
        // it, so the list lasts through the call below and is also given back if that call throws.
        const TFreeOnExit ids{profiles.ProfileIds};
        zd->ZdAPI_PD_FillAccountsProfiles(&profiles, 1);
    }
    // The properties carry no account id that is used here; it comes from F1, so without F1 they
    // cannot be assigned and are left out.
    if (d.F2 != nullptr && d.F1 != nullptr) {
        const std::int32_t n = CountOf(d.F2);
        THeapArray<zd::ZdIAccountPropertyRecord> props(static_cast<std::size_t>(n));
        const auto* items = Items<kolapi::TFlatAccountProp2>(d.F2);
        for (std::int32_t i = 0; i < n; ++i)
            KolapiAccountPropertyToZd(items[i], props.Data[i]);
        zd->ZdAPI_PD_FillAccountProperties(d.F1->F1, props.Data, n);
    }
}

// The caller has already ruled out a null record. The RFQ goes to the host alone; the data layer
// is not told.
void TOstrapiBaseWorkingThread::ProcessRfqChanged(const kolapi::TFlatRfq3* rfq)
{
    const kolapi::TFlatRfq3& q = *rfq;
    Log("ProcessRfqChanged is completed:");
    Log(Joined({{"rfq_id=", std::to_string(q.F1)},
                {"instrument_id=", std::to_string(q.F2)},
                {"order_id=", std::to_string(q.F3)},
                {"dealer_id=", std::to_string(q.F4)},
                {"account_id=", std::to_string(q.F5)},
                {"state_id=", std::to_string(q.F6)},
                {"issue_date=", Num(UnixMsToDateTime(q.F7))},
                {"expire_date=", Num(UnixMsToDateTime(q.F8))},
                {"operation=", Wide(q.F9, 2)},
                {"lotsQty=", std::to_string(q.F10)},
                {"lotSize=", std::to_string(q.F11)},
                {"bid=", Num(q.F12)},
                {"ask=", Num(q.F13)}}));
    // A calloc block is required, as DoNotify takes it over and may have to free it.
    auto* out = static_cast<OstrapiRfq*>(std::calloc(1, sizeof(OstrapiRfq)));
    if (out == nullptr) {
        Log("TOstrapiBaseWorkingThread.SetExternalRfqNotification exception");
        return;
    }
    HostRfq(q, *out);
    DoNotify(14, 1, out);
}

// Writes one notification's balances, positions, tickets and orders to the data layer, in that
// order, one record at a time. Each list is walked on its own, so an empty one does not hold up
// the others.
void TOstrapiBaseWorkingThread::ProcessAccountDataChanged(const kolapi::TFlatAccountDataChanged4& d)
{
    TZdAPIProxy* zd = FContext.Zd;
    if (zd == nullptr)
        return;
    // A balance becomes a position record as well. F1 to F3 of the notification apply to each of
    // its balances, and the shared PositionKeys are used for both balances and positions.
    const auto* balances = Items<kolapi::TFlatBalanceChanged>(d.F4);
    for (std::int32_t i = 0; i < CountOf(d.F4); ++i) {
        zd::ZdIPositionRecord p{};
        KolapiBalanceToZd(balances[i], d.F1, d.F2, d.F3, FContext.PositionKeys, p);
        zd->ZdAPI_PD_UpdatePosition(&p);
    }
    const auto* positions = Items<kolapi::TFlatPosition5>(d.F5);
    for (std::int32_t i = 0; i < CountOf(d.F5); ++i) {
        zd::ZdIPositionRecord p{};
        KolapiPosition5ToZd(positions[i], FContext.PositionKeys, p);
        zd->ZdAPI_PD_UpdatePosition(&p);
    }
    const auto* tickets = Items<kolapi::TFlatTicket>(d.F6);
    for (std::int32_t i = 0; i < CountOf(d.F6); ++i) {
        // The name goes into the data layer's call as a text of our own: the
        // notification's record stays the internal API's.
        const std::u16string name = InstrumentName(tickets[i].F3).substr(0, 32);
        Log("Ticket position changed. PositionId: " + std::to_string(tickets[i].F1) +
            "; Version: " + std::to_string(tickets[i].F6));
        // The name is declared in the loop body before this record, so it outlives the
        // UpdateTicket call that may read it through the record.
        zd::ZdITicketRecord t{};
        KolapiTicketToZd(tickets[i], name, t);
        zd->ZdAPI_PD_UpdateTicket(&t);
    }
    const auto* orders = Items<kolapi::TFlatOrder7>(d.F7);
    for (std::int32_t i = 0; i < CountOf(d.F7); ++i) {
        zd::ZdIOrder o{};
        KolapiOrder7ToZdIOrder(orders[i], o);
        zd->ZdAPI_PD_UpdateOrder(&o);
    }
}

} // namespace ostrapi
