// Offset orders and positions, offset accounts, counterparties and their
// quotes, notional accounts, user and instrument groups, and the equity check.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "broker/Zd/common/Log.h"
#include "broker/Zd/processing/StoreInternal.h"
#include "broker/Zd/common/Text.h"
#include "platform/winmsg/WinMsg.h"

namespace zd {

namespace {
std::int32_t Id(std::uint32_t id) { return static_cast<std::int32_t>(id); }
} // namespace

// ---------------------------------------------------------- offset orders

void TProcessingData::UpdateOffsetOrder(const ZdIOffsetOrder* r, bool notify)
{
    // Takes one update into the order store: a version check, then deletion, overwrite in place or
    // insertion. FillOffsetOrders runs its records through here too, with notify off.
    if (r == nullptr)
        return;
    const std::int32_t id = Id(r->OffsetOrderId);
    // The version is registered before the status is looked at, so a deletion has to pass this
    // check as well. A refused record is logged and leaves the store as it was.
    if (!FOffsetOrderToVersionMap.SetVersion(id, r->Version)) {
        LogMessage(Fmt("Missing offset order. Id: %d; Version: %d. Because of version", id, r->Version));
        return;
    }
    ZdEOffsetOrderRecord* stored = FOffsetOrderStorage.Find(id);
    // Status 12 removes the order. If the id is not stored, nothing happens and no notice goes
    // out.
    if (r->Status == 12) {
        if (stored == nullptr)
            return;
        // The record leaves the store before the notice, so a listener that looks the id up no
        // longer finds it. The pointer in stored must not be used from here on.
        FOffsetOrderStorage.Delete(id);
        if (notify)
            Notify(nlOffsetOrders, id, ckDeleted);
        return;
    }
    ZdEOffsetOrderRecord converted{};
    // The copy goes in two raw blocks, bytes 0 to 15 and byte 17 up to Text2, leaving out byte 16
    // for the translated side. Both record types must therefore keep the same layout up to Text2;
    // a field added to just one of them would shift what follows it.
    std::memcpy(&converted, r, 16);
    converted.Side = SideFromByte(r->Side);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&converted) + 17, reinterpret_cast<const std::uint8_t*>(r) + 17,
                offsetof(ZdEOffsetOrderRecord, Text2) - 17);
    converted.Text2 = r->Text2;
    converted.OffsetValue4 = r->OffsetValue4;
    converted.OffsetValue5 = r->OffsetValue5;
    converted.Text3 = r->Text3;
    const ZdEUserRecord* user = GetUser(Id(r->UserId));
    converted.Login.Assign(user != nullptr ? user->Login.Str() : u"<n/a>");
    // A known order is overwritten where it lies, so its address in the store stays the same.
    if (stored != nullptr) {
        *stored = converted;
        if (notify)
            Notify(nlOffsetOrders, id, ckChanged);
    } else {
        FOffsetOrderStorage.Add(converted);
        if (notify)
            Notify(nlOffsetOrders, id, ckAdded);
    }
}

void TProcessingData::FillOffsetOrders(const ZdIOffsetOrder* records, std::int32_t count)
{
    // The fill does not clear the store first: records are merged by id and orders absent from the
    // input stay. A null list returns without a notice, while a count of zero with a list still
    // announces a reload.
    if (records == nullptr)
        return;
    FOffsetOrderStorage.BeginUpdate();
    for (std::int32_t i = 0; i < count; ++i)
        UpdateOffsetOrder(&records[i], false);
    FOffsetOrderStorage.EndUpdate();
    Notify(nlOffsetOrders, 0, ckReloaded);
}

// ------------------------------------------------------- offset positions

void TProcessingData::NotifyOffsetPosition(const ZdEOffsetPositionRecord& key, std::uint8_t kind)
{
    // A change of position also changes the exposure of its instrument, so two lists are told.
    SendOffsetPositionNotice(key.CounterpartyId, key.InstrumentId, key.AccountId, kind);
    Notify(nlInstrumentExposure, Id(key.InstrumentId), 0);
}

void TProcessingData::SendOffsetPositionNotice(std::uint32_t counterpartyId, std::uint32_t instrumentId,
                                               std::uint32_t accountId, std::uint8_t kind)
{
    // While notifications are suspended the notice is dropped here, not queued.
    if (FNotificationsSuspended)
        return;
    // The views of offset positions read wParam as the address of this
    // record, also for notices that concern every offset position.
    ZdOffsetPositionNotice notice{};
    notice.CounterpartyId = counterpartyId;
    notice.InstrumentId = instrumentId;
    notice.AccountId = accountId;
    notice.Kind = kind;
    // SendMessage runs the window's handler before it returns, and a handler may register or
    // remove windows. Walking a copy of the list keeps the iteration valid. The same synchronous
    // call is why a local notice can be passed by address; with a posted message the record would
    // be gone before it was read.
    std::vector<HWND> windows = FNotifyLists[nlOffsetPositions];
    for (HWND w : windows) {
        winmsg::SendMessage(w, NotifyMessage(nlOffsetPositions), reinterpret_cast<winmsg::WPARAM>(&notice), kind);
    }
}

void TProcessingData::UpdateOffsetPosition(const ZdIOffsetPosition* r, bool notify)
{
    if (r == nullptr)
        return;
    // A position has no single id. Counterparty, instrument and account identify it together, so
    // the version map is given the record itself.
    if (!FOffsetPositionToVersionMap.SetVersion(r, r->Version)) {
        LogMessage(
            Fmt("Missing offset Position. InstrumentId: %d; CpId: %d; AccId: %d; Version: %d. Because of version",
                Id(r->InstrumentId), Id(r->CounterpartyId), Id(r->AccountId), Low32(r->Version)));
        return;
    }
    ZdEOffsetPositionRecord record{r->CounterpartyId, r->InstrumentId, r->AccountId, r->Amount, r->OffsetPositionValue};
    ZdEOffsetPositionRecord* stored = FOffsetPositionStorage.Find(r);
    ZdEInstrumentRecord* instrument = InstrumentById(Id(r->InstrumentId));
    // The amount decides whether a position exists. With 500 stored, an update to 0 deletes the
    // record; with nothing stored, an amount of 0 changes nothing. The epsilon makes tiny
    // remainders count as zero.
    if (!IsZeroWithEpsilon(r->Amount)) {
        if (stored == nullptr) {
            stored = FOffsetPositionStorage.Add(record);
            NotifyInstrumentAndMain(Id(r->InstrumentId), 1);
            // The link needs the address inside the store, which Add returned, not that of the
            // local record. It is made once, on insertion; later changes overwrite the record in
            // place and keep the link.
            FInstrumentStorage.LinkOffsetPosition(instrument, stored);
            if (notify)
                NotifyOffsetPosition(record, ckAdded);
        } else {
            *stored = record;
            if (notify)
                NotifyOffsetPosition(record, ckOffsetPositionChanged);
        }
    } else if (stored != nullptr) {
        // The order matters: the instrument's list refers to the stored record, so it is unlinked
        // before the deletion at the end. The notice goes out in between, when the record is
        // unlinked but still in the store.
        NotifyInstrumentAndMain(Id(r->InstrumentId), 0);
        FInstrumentStorage.UnlinkOffsetPosition(instrument, stored);
        if (notify)
            NotifyOffsetPosition(record, ckDeleted);
        FOffsetPositionStorage.Delete(r);
    }
}

void TProcessingData::FillOffsetPositions(const ZdIOffsetPosition* records, std::int32_t count)
{
    // Positions are merged, not replaced: those missing from the input stay, and one sent with a
    // zero amount is removed. A null list skips the loop, yet the notices still go out and the
    // positions count as loaded.
    FOffsetPositionStorage.BeginUpdate();
    for (std::int32_t i = 0; records != nullptr && i < count; ++i)
        UpdateOffsetPosition(&records[i], false);
    FOffsetPositionStorage.EndUpdate();
    // All bits set in the three ids stand for no particular position; together with ckReloaded
    // they tell the views to reread everything.
    SendOffsetPositionNotice(~0u, ~0u, ~0u, ckReloaded);
    Notify(nlInstrumentExposure, -1, -1);
    FOffsetPositionsLoaded = true;
}

void TProcessingData::GetOffsetAccounts(ZdOffsetAccountsBuffer* buffer) const
{
    if (buffer == nullptr || buffer->Ids == nullptr || buffer->Capacity < 1)
        return;
    const std::int32_t capacity = buffer->Capacity;
    // The caller's capacity limits the result: with 10 accounts and room for 4, four ids are
    // written and Count becomes 4.
    std::int32_t n = std::min(FAccountReference.Count(), capacity);
    buffer->Count = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        try {
            buffer->Ids[i] = static_cast<std::uint32_t>(FAccountReference.Entry(i).Id);
        } catch (const std::exception& e) {
            LogMessage(Fmt("TProcessingData.GetOffsetAccounts: exception %s occured", e.what()));
        }
    }
    buffer->Count = n;
}

// ---------------------------------------------------------- counterparties

void TProcessingData::FillCounterParties(const ZdICounterparty* records, std::int32_t count)
{
    // Empty input keeps the present counterparties. Clearing starts once there is something to put
    // in their place.
    if (records == nullptr || count < 1)
        return;
    FCounterpartyStorage.Clear();
    FCounterpartyStorage.BeginUpdate();
    for (std::int32_t i = 0; i < count; ++i)
        FCounterpartyStorage.Add(records[i]);
    FCounterpartyStorage.EndUpdate();
    Notify(nlCounterparties, 0, ckReloaded);
}

std::int32_t TProcessingData::CounterpartyIdByName(const char16_t* name) const
{
    if (name == nullptr)
        return -1;
    // Both names are trimmed and put in upper case before the comparison, so case and surrounding
    // blanks do not matter. If several counterparties share a name, the first one found wins. The
    // result is -1 for a null or unknown name.
    std::u16string wanted = UpperWide(TrimControl(WideFromPointer(name)));
    const ZdICounterparty* found = FCounterpartyStorage.FindFirst(
        [&](const ZdICounterparty* c) { return UpperWide(TrimControl(c->CounterpartyName.Str())) == wanted; });
    return found != nullptr ? Id(found->CounterpartyId) : -1;
}

void TProcessingData::FillCPQuotes(const ZdICPQuotes* quotes)
{
    if (quotes == nullptr || quotes->Count == 0 || quotes->Entries == nullptr)
        return;
    bool allGood = true;
    for (std::uint32_t i = 0; i < quotes->Count; ++i) {
        const ZdICPQuote& e = quotes->Entries[i];
        // A quote with a NaN or infinite value here is skipped without stopping the others, but it
        // clears allGood, which holds back the sequence number at the end.
        if (!std::isfinite(e.CPBid) || !std::isfinite(e.CPAsk) || !std::isfinite(e.MinAmount)) {
            allGood = false;
            continue;
        }
        // Ids outside 0 .. 65535 raise here and end the fill; the sequence
        // number then stays where it was, so the quotes are asked for again.
        std::uint32_t key = GetCompositeId(e.CounterpartyId, e.InstrumentId);
        ZdECPQuoteRecord* q = FCPQuoteStorage.Find(static_cast<std::int32_t>(key));
        ZdECPQuoteRecord fresh{};
        ZdECPQuoteRecord* target = q != nullptr ? q : &fresh;
        // The composite key packs two ids into one number. The check confirms that the record
        // found under it belongs to this very pair before it is overwritten.
        if (q != nullptr) {
            ZdAssert(q->InstrumentId == e.InstrumentId && q->CounterpartyId == e.CounterpartyId,
                     "TProcessingData.FillCPQuotes: quote key mismatch", kStoreUnit);
        }
        // The previous values must be saved before the new ones are written, because the changes
        // below are differences between the two. A stored bid of 1.50 followed by 1.25 gives
        // PrevCPBid 1.50 and BidChange -0.25.
        target->PrevCPBid = target->CPBid;
        target->PrevCPAsk = target->CPAsk;
        target->PrevMaxAmount = target->MaxAmount;
        target->PrevMinAmount = target->MinAmount;
        target->PrevCPQuoteValue = target->CPQuoteValue;
        target->PrevCPQuoteText = target->CPQuoteText;
        target->CPQuoteKey = key;
        target->InstrumentId = e.InstrumentId;
        target->CounterpartyId = e.CounterpartyId;
        target->CPBid = e.CPBid;
        target->CPAsk = e.CPAsk;
        target->MaxAmount = e.MaxAmount;
        target->MinAmount = e.MinAmount;
        target->CPQuoteValue = e.CPQuoteValue;
        target->CPQuoteText = e.CPQuoteText;
        target->AskChange = target->CPAsk - target->PrevCPAsk;
        target->BidChange = target->CPBid - target->PrevCPBid;
        if (q == nullptr)
            FCPQuoteStorage.Add(fresh);
    }
    if (allGood)
        FCPQuoteStorage.LastSeqNumber = quotes->SeqNumber;
}

// ----------------------------------------------------- notional accounts

void TProcessingData::LinkNotionalAccounts(ZdENARecord* na)
{
    // An account belongs to the notional account when its trader id equals NAId and differs from
    // its owner id. For NAId 7, an account with trader 7 and owner 3 is linked; one with trader 7
    // and owner 7 is not.
    FAccountStorage.ForEach([&](ZdEDealerAccountRecord* a) {
        if (a->TraderId != a->OwnerId && a->TraderId == Id(na->NAId))
            FNAStorage.LinkAccount(na, a);
    });
}

void TProcessingData::FillNotionalAccounts(const ZdINotionalAccount* records, std::int32_t count)
{
    if (records == nullptr || count < 1)
        return;
    FNAStorage.Clear();
    FNAStorage.BeginUpdate();
    for (std::int32_t i = 0; i < count; ++i) {
        const ZdINotionalAccount& r = records[i];
        ZdENARecord fresh{};
        // The raw copy stops short of NAIdList, which SetIds fills on the stored record. The
        // fields before it must have the same layout in both types.
        std::memcpy(&fresh, &r, offsetof(ZdENARecord, NAIdList));
        ZdENARecord* na = FNAStorage.Add(fresh);
        TNAStorage::SetIds(na, r.NAIdList, r.NAIdCount);
        LinkNotionalAccounts(na);
    }
    FNAStorage.EndUpdate();
    Notify(nlNotionalAccounts, 0, ckReloaded);
}

void TProcessingData::UpdateNotionalData(const ZdINotionalAccount* r)
{
    if (r == nullptr)
        return;
    // For a known account the list it already holds must survive the raw copy until SetIds handles
    // it, hence the same limit on the copy. The account links are left as they are; they are built
    // when the record is added.
    if (ZdENARecord* na = GetNA(Id(r->NAId))) {
        std::memcpy(na, r, offsetof(ZdENARecord, NAIdList));
        TNAStorage::SetIds(na, r->NAIdList, r->NAIdCount);
        Notify(nlNotionalAccounts, Id(r->NAId), ckChanged);
        return;
    }
    ZdENARecord fresh{};
    std::memcpy(&fresh, r, offsetof(ZdENARecord, NAIdList));
    ZdENARecord* na = FNAStorage.Add(fresh);
    TNAStorage::SetIds(na, r->NAIdList, r->NAIdCount);
    LinkNotionalAccounts(na);
    Notify(nlNotionalAccounts, Id(r->NAId), ckAdded);
}

// ----------------------------------------------------------------- groups

void TProcessingData::FillGroups(const ZdIGroup* records, std::int32_t count)
{
    LogMessage("TProcessingData.FillGroups");
    // Clearing comes before the input check, so unlike the counterparties and notional accounts,
    // an empty list here really empties the store.
    FGroupsStorage.Clear();
    if (records == nullptr || count < 1)
        return;
    FGroupsStorage.BeginUpdate();
    for (std::int32_t i = 0; i < count; ++i) {
        ZdEGroupRecord fresh{};
        std::memcpy(&fresh, &records[i], sizeof(ZdIGroup));
        FGroupsStorage.Add(fresh);
    }
    FGroupsStorage.EndUpdate();
    Notify(nlGroups, -1, ckReloaded);
}

bool TProcessingData::IsUserInGroup(std::int32_t userId, const std::int32_t* groups, std::int32_t count) const
{
    // User ids start at 1. A user id below that, or an empty group list, counts as not in a group.
    if (userId < 1 || groups == nullptr || count <= 0)
        return false;
    return UserInGroups(userId, std::vector<std::int32_t>(groups, groups + count));
}

ZdEInsGroupRecord* TProcessingData::GetInstrumentGroup(std::int32_t groupId, std::uint8_t kind) const
{
    if (kind == 0)
        return FInstrumentStorage.NameGroups().Find(groupId);
    if (kind == 1)
        return FInstrumentStorage.UnderlyingGroups().Find(groupId);
    return nullptr;
}

void TProcessingData::GetInsGroups(ZdInsGroupsBuffer* buffer, std::uint8_t kind)
{
    // An unknown kind or a missing buffer returns with the caller's Count untouched.
    if (buffer == nullptr || buffer->Groups == nullptr || kind > 1)
        return;
    TInsGroupStorage& groups = kind == 0 ? FInstrumentStorage.NameGroups() : FInstrumentStorage.UnderlyingGroups();
    // Count is the room in the buffer on entry and the number of groups copied on return: with
    // room for 10 and 3 groups stored it comes back as 3. The loop runs over slots, not over the
    // group count, because a slot may be empty.
    const std::int32_t capacity = buffer->Count;
    std::int32_t copied = 0;
    groups.BeginUpdate();
    for (std::int32_t slot = 0; slot < groups.Capacity() && copied < capacity; ++slot) {
        if (const ZdEInsGroupRecord* g = groups.RecordAt(slot))
            buffer->Groups[copied++] = *g;
    }
    groups.EndUpdate();
    buffer->Count = copied;
}

std::int32_t TProcessingData::GetInsGroupsCount(std::uint8_t kind) const
{
    if (kind == 0)
        return FInstrumentStorage.NameGroups().Count();
    if (kind == 1)
        return FInstrumentStorage.UnderlyingGroups().Count();
    return 0;
}

// ------------------------------------------------------------ equity check

void TProcessingData::ExistingExposure(const ZdEDealerAccountRecord* account, const ZdEInstrumentRecord* instrument,
                                       std::uint8_t side, std::int64_t& amount, double& margin) const
{
    amount = 0;
    margin = 0;
    // Margins are divided by the account's rate: at 1.25 the factor is 0.8 and a margin of 100
    // counts as 80. A rate of 0 stays 0 instead of dividing by zero; amounts are then still
    // summed, but the margin is 0.
    double factor = GetAccountToApplicationCR(account->AccountId);
    if (factor != 0)
        factor = 1 / factor;
    const std::int32_t instrumentId = Id(instrument->InstrumentId);
    // Sizes, never signed amounts: an exposure on the sell side is as large as
    // one on the buy side.
    if (instrument->InstrumentType == 1) {
        // Instrument type 1 is measured by the account's positions, leaving out those with a cash
        // flag; other types are measured by its tickets.
        for (const TIntRMNode* n = account->Positions; n != nullptr; n = n->Next) {
            const auto* p = static_cast<const ZdEPositionRecord*>(n->Record);
            if (p->CashFlag != 0 || p->InstrumentId != instrumentId || p->Side != side)
                continue;
            amount += p->AbsAmount;
            margin += p->Margin * factor;
        }
    } else {
        for (const TIntRMNode* n = account->Tickets; n != nullptr; n = n->Next) {
            const auto* t = static_cast<const ZdETicketRecord*>(n->Record);
            if (t->InstrumentId != instrumentId || t->Side != side)
                continue;
            amount += t->Amount < 0 ? -t->Amount : t->Amount;
            margin += t->Margin * factor;
        }
    }
}

// Tells whether the account can carry an order of this size. Exposure on the opposite side is set
// against the order first, so an order that merely reduces it needs no further margin. An unknown
// account or instrument is refused.
bool TProcessingData::EquityEnough(std::int32_t accountId, std::int32_t instrumentId, std::uint8_t side,
                                   std::int32_t lots) const
{
    const ZdEDealerAccountRecord* account = GetAccount(accountId);
    const ZdEInstrumentRecord* instrument = InstrumentById(instrumentId);
    if (account == nullptr || instrument == nullptr)
        return false;
    // A fractional lot size is rounded up, so the amount is a whole number and errs on the larger
    // side: 0.5 counts as 1.
    const auto lotSize = static_cast<std::int64_t>(std::ceil(GetLotSize(accountId, instrumentId, false)));
    side = SideFromByte(side);
    // 64-bit, so that a large order cannot wrap into a small or negative amount.
    const std::int64_t newAmount = static_cast<std::int64_t>(lots) * lotSize;
    std::int64_t exposureAmount;
    double exposureMargin;
    if (account->Kind == 0 || account->Kind == 1) {
        // For these account kinds a missing bid or ask, held as 0, refuses the order before any
        // margin is worked out.
        if (instrument->PortfolioStatus == 0 || instrument->Bid == 0 || instrument->Ask == 0)
            return false;
        ExistingExposure(account, instrument, OppositeSide(side), exposureAmount, exposureMargin);
        // With 5000 open on the other side, an order for 3000 passes at once.
        if (newAmount <= exposureAmount)
            return true;
        if (account->AvEquity - GetMarginInApplicationCurrency(account, instrument, newAmount) >= 0)
            return true;
        // Last chance: the margin held by the opposite exposure is counted as released, and just
        // the excess must be covered. An order for 3000 against 1000 with equity 50 and exposure
        // margin 100 passes if the margin for 2000 is at most 150.
        return account->AvEquity + exposureMargin >= GetMargin(account, instrument, newAmount - exposureAmount);
    }
    if (account->Kind != 3)
        return false;
    // Kind 3 trades against a credit line: what is free is the line less the margins of positions
    // and tickets.
    double free = account->CreditLine - (account->PositionsMargin + account->TicketsMargin);
    double m = GetMargin(account, instrument, newAmount);
    if (m <= free) {
        // A positive order that fits still needs a credit line other than 0. Without this test, a
        // needed margin of 0 would fit into a line of 0.
        if (lots <= 0)
            return true;
        return account->CreditLine != 0;
    }
    ExistingExposure(account, instrument, OppositeSide(side), exposureAmount, exposureMargin);
    if (newAmount <= exposureAmount)
        return true;
    return free + exposureMargin >= GetMargin(account, instrument, newAmount - exposureAmount);
}

} // namespace zd
