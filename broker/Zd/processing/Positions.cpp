// Positions, tickets and fund-manager positions; their valuation at the
// current price, the price updates and the account and user totals.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "broker/Zd/common/Log.h"
#include "broker/Zd/processing/StoreInternal.h"
#include "broker/Zd/common/Text.h"
#include "platform/winmsg/WinMsg.h"

namespace zd {

// The id flags travel with each id because callers pass 0 when the record or instrument is absent,
// and 0 alone would not show that. The reason text joins the record part and the instrument part,
// each left empty when that object is present.
void LogCannotRecalculate(const char* what, const char* idName, bool hasRecord, std::int64_t recordId,
                          bool hasInstrumentId, std::int64_t instrumentId, const char* recordReason, bool recordMissing,
                          bool instrumentMissing)
{
    std::string reason =
        std::string(recordMissing ? recordReason : "") + (instrumentMissing ? "Instrument not assigned" : "");
    LogMessage(Fmt("Can not recalculate %s. %s = %s, InstrumentId = %s. Reason: %s", what, idName,
                   IdText(hasRecord, recordId).c_str(), IdText(hasInstrumentId, instrumentId).c_str(), reason.c_str()));
}

namespace {

// Gives 1 for a positive amount, 2 for a negative one and 0 for zero. RecalculatePrice picks its
// price by these codes, so the two must stay in step.
std::uint8_t SideOfAmount(double amount) { return amount > 0 ? 1 : amount < 0 ? 2 : 0; }

} // namespace

// ------------------------------------------------------------- valuation

double TProcessingData::RecalculatePrice(double& halfSpread, std::int32_t accountId,
                                         const ZdEInstrumentRecord* instrument, bool refreshSpread,
                                         std::uint8_t side) const
{
    // halfSpread is both input and output: without refreshSpread the caller's value is used as it
    // stands, with it the markup is looked up again for the account's trader. An unknown account
    // gets 0, which means the plain quote below.
    if (refreshSpread) {
        const ZdEDealerAccountRecord* account = GetAccount(accountId);
        halfSpread = account != nullptr
                         ? HalfSpreadMarkup(static_cast<std::int32_t>(instrument->InstrumentId), account->TraderId)
                         : 0;
    }
    double price;
    // The price is the one at which the side would close. With Bid 1.1000, Ask 1.1002 and Mid
    // 1.1001, a half spread of 0.0005 closes side 1 at 1.0996 and side 2 at 1.1006; a zero half
    // spread gives 1.1000 and 1.1002.
    if (side == 1) {
        price = IsZeroWithEpsilon(halfSpread) ? instrument->Bid : instrument->Mid - halfSpread;
    } else if (side == 2) {
        price = IsZeroWithEpsilon(halfSpread) ? instrument->Ask : instrument->Mid + halfSpread;
    } else {
        // Side 0 has no direction to close, so neither Bid nor Ask applies and the half spread is
        // ignored.
        price = instrument->Mid;
    }
    // Mid is kept with one decimal more than the instrument quotes, so a price based on it has to
    // be brought back to quoted precision here.
    return RoundToDecimals(price, instrument->Decimals);
}

// Revalues the record in place and needs Amount, ValueTerm, Side and the account id filled
// beforehand. User and instrument totals are left alone, so a caller that changes a position has
// to refresh those afterwards.
void TProcessingData::RecalculatePosition(ZdEPositionRecord* position, ZdEInstrumentRecord* instrument,
                                          bool refreshSpread, bool notify)
{
    // A cash position is valued from conversion rates alone and may come without an instrument; a
    // position that is not cash needs its prices and is refused.
    if (position == nullptr || (instrument == nullptr && position->CashFlag == 0)) {
        bool hasInstrumentId = position != nullptr || instrument != nullptr;
        // The position's own instrument id is preferred for the log, since it names the instrument
        // that could not be supplied.
        std::int64_t instrumentId = position != nullptr     ? position->InstrumentId
                                    : instrument != nullptr ? static_cast<std::int64_t>(instrument->InstrumentId)
                                                            : 0;
        LogCannotRecalculate("position", "PositionId", position != nullptr, position ? position->PositionId : 0,
                             hasInstrumentId, instrumentId, "Position not assigned", position == nullptr,
                             instrument == nullptr);
        return;
    }
    if (position->CashFlag != 0) {
        // For cash the InstrumentId goes in as the source of the conversion, the place that
        // SecondCurrencyId takes for other positions.
        double rate = GetSourceToAccountToApplicationCR(position->InstrumentId, position->AccountId);
        position->CashUPL = position->ValueTerm * rate;
        position->CashBalance = position->Amount * rate;
    } else {
        double half = position->HalfSpread;
        // Passing the stored half spread in and writing it back keeps an earlier markup when
        // refreshSpread is false and saves the new one when it is true.
        double close = RecalculatePrice(half, position->AccountId, instrument, refreshSpread, position->Side);
        position->HalfSpread = half;
        position->ClosePrice = close;
        double rate = GetSourceToAccountToApplicationCR(static_cast<std::int32_t>(instrument->SecondCurrencyId),
                                                        position->AccountId);
        // Amount and ValueTerm carry signs, so one formula serves both sides. Amount 1000,
        // ValueTerm -1100, close 1.12 and rate 1 give 1120 - 1100 = 20.
        double fpl = (position->Amount * close + position->ValueTerm) * rate;
        position->FPL = fpl;
        double t = position->Amount * rate;
        // Either a zero amount or a zero conversion rate would make the division below fail, so
        // the open price then falls back to the close price.
        if (position->Amount != 0 && t != 0) {
            // The open price is worked back from the profit, and the rate cancels out: 1.12 - 20 /
            // 1000 = 1.10 in the example above. Two extra decimals keep an average of several
            // deals from being cut to quote precision.
            position->OpenPrice = RoundToDecimals(close - fpl / t, instrument->Decimals + 2);
        } else {
            position->OpenPrice = close;
        }
    }
    // Loops over many positions pass false here and send one notification with id 0 at the end
    // instead.
    if (notify)
        Notify(nlPositions, position->PositionId, ckChanged);
}

// Mind the flag order: notify comes before refreshSpread here, while RecalculatePosition takes
// them the other way round. All flags are plain bools, so a swapped call still compiles.
void TProcessingData::RecalculateTicket(ZdETicketRecord* ticket, ZdEInstrumentRecord* instrument, bool notify,
                                        bool refreshSpread, bool refreshMarginRate)
{
    if (ticket == nullptr || instrument == nullptr) {
        bool hasInstrumentId = ticket != nullptr || instrument != nullptr;
        std::int64_t instrumentId = ticket != nullptr       ? ticket->InstrumentId
                                    : instrument != nullptr ? static_cast<std::int64_t>(instrument->InstrumentId)
                                                            : 0;
        LogCannotRecalculate("ticket", "TicketId", ticket != nullptr, ticket ? ticket->TicketId : 0, hasInstrumentId,
                             instrumentId, "Ticket not assigned", ticket == nullptr, instrument == nullptr);
        return;
    }
    double half = ticket->HalfSpread;
    // The side is taken from the sign of Amount and not from ticket->Side, so Amount has to be
    // current before the call. A zero amount would be priced as side 2.
    double close = RecalculatePrice(half, ticket->AccountId, instrument, refreshSpread, ticket->Amount > 0 ? 1 : 2);
    ticket->HalfSpread = half;
    ticket->ClosePrice = close;
    // Without this flag the rate already stored on the ticket is used, so a price tick does not
    // look it up again.
    if (refreshMarginRate) {
        ticket->MarginRate = GetMRPMultiplier(ticket->AccountId, static_cast<std::int32_t>(instrument->InstrumentId));
    }
    double rate =
        GetSourceToAccountToApplicationCR(static_cast<std::int32_t>(instrument->SecondCurrencyId), ticket->AccountId);
    double m = ValueMultiplier(instrument);
    auto amount = static_cast<double>(ticket->Amount);
    // The sign of amount gives the direction: open 1.10, close 1.12, rate and multiplier 1 yield
    // 20 for 1000 and -20 for -1000.
    double fpl = (close - ticket->OpenPrice) * amount * rate * m;
    // A missing margin rate (negative) asks no margin rather than a negative one.
    double marginRate = ticket->MarginRate < 0 ? 0 : ticket->MarginRate;
    // Margin uses the absolute amount and the current close price, so it moves with each price.
    // For 1000 at 1.12 and a margin rate of 0.02 it is 22.4.
    double margin = std::fabs(amount) * marginRate * close * rate * m;
    // A loss limit bounds what the ticket can still lose, so it can only lower the margin. A limit
    // price that is zero or negative counts as no limit.
    if (IsDefinitelyPositive(ticket->LossLimitPrice)) {
        // x is the whole loss from the open price to the limit, converted like the profit: open
        // 1.10, limit 1.09 and 1000 units give 10.
        double x = std::fabs(ticket->OpenPrice - ticket->LossLimitPrice) * std::fabs(amount) * rate * m;
        // In profit the cap is the full distance, here 10 against a margin of 22.4. In loss the
        // part already lost comes off it: with fpl at -4 the cap is 10 - 4 = 6.
        margin = fpl > 0 ? std::min(x, margin) : std::min(margin, x + fpl);
        // Once the loss has gone past the limit, x + fpl is negative, for instance 10 - 12 = -2,
        // and the margin becomes 0.
        margin = std::max(margin, 0.0);
    }
    ticket->FPL = fpl;
    ticket->Margin = margin;
    if (notify)
        Notify(nlTickets, ticket->TicketId, ckChanged);
}

// Values a fund-manager position from the ordinary positions of the same user on the instrument.
// It reads their FPL and OpenPrice as stored, so they must be recalculated first; ApplyPrice keeps
// that order.
void TProcessingData::RecalculateFMPosition(ZdEFMPositionRecord* record, ZdEInstrumentRecord* instrument)
{
    if (record == nullptr || (instrument == nullptr && record->CashFlag == 0)) {
        LogCannotRecalculate("position", "PositionId", record != nullptr, record ? record->Id : 0,
                             record != nullptr || instrument != nullptr,
                             record       ? record->InstrumentId
                             : instrument ? static_cast<std::int64_t>(instrument->InstrumentId)
                                          : 0,
                             "Position not assigned", record == nullptr, instrument == nullptr);
        return;
    }
    // Only a cash record gets this far without an instrument. It has no price or position list to
    // be valued from and keeps its figures.
    if (instrument == nullptr)
        return;
    double half = record->HalfSpread;
    // No spread refresh is asked for, so half comes back unchanged and need not be stored again.
    double close = RecalculatePrice(half, record->AccountId, instrument, false, record->Side);
    record->ClosePrice = close;
    double rate =
        GetSourceToAccountToApplicationCR(static_cast<std::int32_t>(instrument->SecondCurrencyId), record->AccountId);
    double fplSum = 0, valueSum = 0;
    std::int64_t amountSum = 0;
    for (TIntRMNode* n = instrument->Positions; n != nullptr; n = n->Next) {
        const auto* p = static_cast<const ZdEPositionRecord*>(n->Record);
        // Counts only positions of this user that another user owns; those where user and owner
        // are the same are left out of the sums.
        if (p->UserId != record->UserId || p->UserId == p->OwnerId)
            continue;
        fplSum += p->FPL;
        amountSum += p->AbsAmount;
        valueSum += static_cast<double>(p->AbsAmount) * p->OpenPrice;
    }
    record->FPL = fplSum;
    // With no net amount there is nothing to divide the profit by, so the average is weighted by
    // size: 100 at 1.10 and 300 at 1.14 give 452 / 400 = 1.13. AbsAmount then shows the summed
    // size, here 400.
    if (record->Amount == 0) {
        record->AverageOpenPrice = amountSum != 0 ? valueSum / static_cast<double>(amountSum) : 0;
        record->AbsAmount = amountSum;
    } else {
        // With a net amount the average is worked back from the summed profit, as
        // RecalculatePosition does for one position. Amount 1000, close 1.12, rate 1 and a sum of
        // 20 give 1.10. A zero rate falls back to the close price.
        double t = record->Amount * rate;
        record->AverageOpenPrice = t != 0 ? RoundToDecimals(close - record->FPL / t, instrument->Decimals + 2) : close;
    }
}

// -------------------------------------------------------------- positions

void TProcessingData::OnPositionChange(std::uint8_t* record, std::uint8_t kind)
{
    // Plain changes are ignored here because the update methods send their own notifications for
    // them.
    if (kind != rcAdded && kind != rcDeleted)
        return;
    const auto* p = reinterpret_cast<const ZdEPositionRecord*>(record);
    // Cash positions have no exposure on an instrument, so for them only the user is reported as
    // changed.
    if (p->CashFlag == 0) {
        Notify(nlInstrumentExposure, p->InstrumentId, p->PositionId);
        Notify(nlPositions, p->PositionId, kind);
    }
    Notify(nlUsers, p->UserId, ckChanged);
}

// Hooks a position into its instrument, its account and the reference list. Pass the record held
// by the storage and not a copy, because later walks through these lists change the record they
// find there.
void TProcessingData::LinkPosition(ZdEPositionRecord* p)
{
    FInstrumentStorage.LinkPosition(InstrumentById(p->InstrumentId), p);
    FAccountStorage.LinkPosition(GetAccount(p->AccountId), p);
    AssignLoginOrNotionalName(p->Login, p->UserId);
    // The reference list holds only positions that are not cash, and GetGamePositionsSummary
    // relies on that since it does no filtering itself.
    if (p->CashFlag == 0)
        FPositionReference.Add(p);
}

// Undoes LinkPosition and must run while the record still exists, as it reads the instrument,
// account and position ids from it.
void TProcessingData::UnlinkPosition(ZdEPositionRecord* p)
{
    FInstrumentStorage.UnlinkPosition(InstrumentById(p->InstrumentId), p->PositionId);
    FAccountStorage.UnlinkPosition(GetAccount(p->AccountId), p->PositionId);
    FPositionReference.Remove(p->PositionId);
    p->Login.Clear();
}

// Works on a copy that is valued before it is stored, so the storage receives a record with its
// prices and profit already set. Linking follows, because it needs the stored record.
void TProcessingData::AddPosition(const ZdEPositionRecord& record, bool notify)
{
    ZdEPositionRecord local = record;
    ZdEInstrumentRecord* instrument = InstrumentById(local.InstrumentId);
    if (local.CashFlag == 0)
        NotifyInstrumentAndMain(local.InstrumentId, 1);
    // A position whose instrument is unknown is still stored, just without a valuation; checking
    // here avoids the log entry that RecalculatePosition would write.
    if (instrument != nullptr || local.CashFlag != 0)
        RecalculatePosition(&local, instrument, true, false);
    ZdEPositionRecord* stored = FPositionStorage.Add(local);
    LinkPosition(stored);
    if (notify) {
        // This uses the stored record's id. The valuation above ran with notify off, so the
        // addition is not preceded by a change notice for a position nobody has heard of yet.
        Notify(nlPositions, stored->PositionId, ckAdded);
        if (stored->CashFlag == 0)
            Notify(nlInstrumentExposure, stored->InstrumentId, 0);
    }
}

// An unknown id is ignored. User totals are not touched, so the caller has to note the user and
// owner ids beforehand and call RecalculateOwners afterwards.
void TProcessingData::DeletePosition(std::int32_t id, bool notify)
{
    ZdEPositionRecord* p = GetPosition(id);
    if (p == nullptr)
        return;
    std::int32_t instrumentId = p->InstrumentId;
    bool cash = p->CashFlag != 0;
    if (!cash)
        NotifyInstrumentAndMain(instrumentId, 0);
    // Unlinking has to come before the storage delete at the end; otherwise the instrument, the
    // account and the reference list would keep pointing at a deleted record.
    UnlinkPosition(p);
    if (notify) {
        Notify(nlPositions, id, ckDeleted);
        if (!cash)
            Notify(nlInstrumentExposure, instrumentId, 0);
    }
    FPositionStorage.Delete(id);
}

// A position or ticket counts for the user and for its owner, and both totals must follow a
// change. Equal ids are recalculated once.
void TProcessingData::RecalculateOwners(std::int32_t userId, std::int32_t ownerId, bool notify)
{
    RecalculateUser(userId, notify);
    if (ownerId != userId)
        RecalculateUser(ownerId, notify);
}

// Applies one incoming record: a version that is refused drops it, zero amounts delete the stored
// position, and otherwise it is added or updated. With recalculate off the user totals are left
// for a later pass.
void TProcessingData::UpdatePosition(const ZdIPositionRecord* r, bool recalculate, bool notify)
{
    if (r == nullptr) {
        LogError("TProcessingData.UpdatePosition: P not assigned");
        return;
    }
    // The version map decides first, so a record it refuses changes neither the position nor any
    // total.
    if (!FPositionIdToVersionMap.SetVersion(r->PositionId, r->Version)) {
        LogMessage(Fmt("Missing position. Id: %d; Version: %d", r->PositionId, r->Version));
        return;
    }
    ZdEInstrumentRecord* instrument = InstrumentById(r->InstrumentId);
    if (instrument == nullptr && r->CashFlag == 0) {
        LogMessage(
            Fmt("Missing position. Id: %d; Version: %d. InstrumentId: %d. Because Instrument has not been "
                "filled yet.",
                r->PositionId, r->Version, r->InstrumentId));
        return;
    }
    ZdEPositionRecord* stored = GetPosition(r->PositionId);
    // Both values must be zero for a deletion. A position with Amount 0 and a remaining ValueTerm
    // still carries a result and is kept.
    if (r->Amount == 0 && r->ValueTerm == 0) {
        if (stored == nullptr)
            return;
        // The ids are copied because DeletePosition removes the record they are read from, while
        // the totals can only be refreshed after it is gone.
        std::int32_t userId = stored->UserId, ownerId = stored->OwnerId;
        DeletePosition(r->PositionId, notify);
        if (recalculate)
            RecalculateOwners(userId, ownerId, notify);
        return;
    }
    std::int32_t userId, ownerId;
    if (stored == nullptr) {
        // The empty initialiser leaves prices, profit and half spread at 0; AddPosition then fills
        // them with a spread refresh, even when recalculate is false.
        ZdEPositionRecord fresh{};
        fresh.PositionId = r->PositionId;
        fresh.UserId = r->UserId;
        fresh.OwnerId = r->OwnerId;
        fresh.AccountId = r->AccountId;
        fresh.InstrumentId = r->InstrumentId;
        fresh.Amount = r->Amount;
        fresh.ValueTerm = r->ValueTerm;
        fresh.Margin = r->Margin;
        fresh.Carried44 = r->Carried60;
        fresh.Carried48 = r->Carried64;
        fresh.Carried56 = r->Carried72;
        fresh.CashFlag = r->CashFlag;
        fresh.Colour = kWindowColour;
        // Amount is signed and may hold fractions. AbsAmount is the rounded size that serves as
        // the weight in averages and totals, and Side keeps the direction.
        fresh.AbsAmount = RoundHalfEven(std::fabs(r->Amount));
        fresh.Side = SideOfAmount(r->Amount);
        userId = fresh.UserId;
        ownerId = fresh.OwnerId;
        AddPosition(fresh, notify);
    } else {
        // User, owner, account, instrument and cash flag are not taken over for a known position,
        // so the links made when it was added stay valid.
        stored->Amount = r->Amount;
        stored->ValueTerm = r->ValueTerm;
        stored->Margin = r->Margin;
        stored->Carried44 = r->Carried60;
        stored->Carried48 = r->Carried64;
        stored->Carried56 = r->Carried72;
        stored->AbsAmount = 0;
        // The old valuation no longer fits the new amounts. If no recalculation follows, these
        // figures remain 0 until a later price or full recalculation fills them.
        stored->OpenPrice = stored->ClosePrice = stored->FPL = stored->Unused97 = 0;
        stored->CashUPL = stored->CashBalance = 0;
        stored->AbsAmount = RoundHalfEven(std::fabs(r->Amount));
        stored->Side = SideOfAmount(r->Amount);
        if (recalculate && (stored->CashFlag != 0 || instrument != nullptr)) {
            // The half spread stays as stored, and notify is off because the change is reported
            // just below together with the exposure.
            RecalculatePosition(stored, instrument, false, false);
        }
        if (notify) {
            Notify(nlPositions, stored->PositionId, ckChanged);
            Notify(nlInstrumentExposure, stored->InstrumentId, 0);
        }
        userId = stored->UserId;
        ownerId = stored->OwnerId;
    }
    // Runs last, since the user totals are summed from the position values set above.
    if (recalculate)
        RecalculateOwners(userId, ownerId, notify);
}

void TProcessingData::FillPositions(const ZdIPositionRecord* records, std::int32_t count)
{
    // Single change events are held back during the load and replaced by the broad notifications
    // below. Positions absent from the batch are not removed, and a null array applies nothing but
    // still marks the positions as loaded.
    WithoutChangeEvents(FPositionStorage, [&] {
        for (std::int32_t i = 0; records != nullptr && i < count; ++i)
            UpdatePosition(&records[i], false, false);
    });
    FPositionsLoaded = true;
    Notify(nlPositions, 0, ckReloaded);
    // The records were applied with recalculate off, so the user totals are not summed up here; id
    // 0 stands for no single user.
    Notify(nlUsers, 0, ckChanged);
    Notify(nlInstrumentExposure, -1, -1);
}

// ---------------------------------------------------------------- tickets

void TProcessingData::OnTicketChange(std::uint8_t* record, std::uint8_t kind)
{
    if (kind != rcAdded && kind != rcDeleted)
        return;
    const auto* t = reinterpret_cast<const ZdETicketRecord*>(record);
    // A ticket without an amount has no exposure to report, so only its user is notified.
    if (t->Amount != 0) {
        Notify(nlTickets, t->TicketId, kind);
        Notify(nlInstrumentExposure, t->InstrumentId, t->TicketId);
    }
    Notify(nlUsers, t->UserId, ckChanged);
}

// Turns an incoming ticket into a stored-form one without storing or linking it. Profit, margin,
// close price and margin rate are left at 0 for RecalculateTicket to fill.
ZdETicketRecord TProcessingData::BuildTicket(const ZdITicketRecord& s) const
{
    ZdETicketRecord t{};
    const ZdEDealerAccountRecord* account = GetAccount(s.AccountId);
    const ZdEInstrumentRecord* instrument = InstrumentById(s.InstrumentId);
    t.TicketId = s.TicketId;
    // The incoming ticket names only an account, so user and owner come from there. An unknown
    // account leaves both at 0.
    t.UserId = account != nullptr ? account->TraderId : 0;
    t.OwnerId = account != nullptr ? account->OwnerId : 0;
    t.AccountId = s.AccountId;
    t.InstrumentId = s.InstrumentId;
    t.Carried = s.Carried;
    t.Amount = ScaleAmount(s.InstrumentId, true, s.Amount);
    // Open and limit prices keep two decimals more than the quote; without an instrument the
    // precision is unknown and they are taken over unrounded.
    t.OpenPrice = instrument != nullptr ? RoundToDecimals(s.OpenPrice, instrument->Decimals + 2) : s.OpenPrice;
    t.SwapRequest = s.SwapRequest;
    t.LossLimitPrice =
        instrument != nullptr ? RoundToDecimals(s.LossLimitPrice, instrument->Decimals + 2) : s.LossLimitPrice;
    t.HalfSpread = 0;
    // The side follows the scaled amount stored above and not the raw one received.
    t.Side = SideOfInt64(t.Amount);
    const ZdEUserRecord* trader = account != nullptr ? GetUser(account->TraderId) : nullptr;
    // Without a known trader the login shows a placeholder; LinkTicket replaces it if the trader
    // can be found then.
    t.Login.Assign(trader != nullptr ? trader->Login.Str() : u"N/A");
    return t;
}

// Like LinkPosition, this needs the record held by the storage, since the lists hand out that same
// record for later recalculations.
void TProcessingData::LinkTicket(ZdETicketRecord* t)
{
    FInstrumentStorage.LinkTicket(InstrumentById(t->InstrumentId), t);
    FTicketReference.Add(t);
    ZdEDealerAccountRecord* account = GetAccount(t->AccountId);
    FAccountStorage.LinkTicket(account, t);
    // User, owner and login are taken from the account again, so they match the account the ticket
    // is linked to. If it is unknown, the values from BuildTicket stay.
    if (account != nullptr) {
        t->UserId = account->TraderId;
        t->OwnerId = account->OwnerId;
        if (const ZdEUserRecord* trader = GetUser(account->TraderId))
            t->Login.Assign(trader->Login.Str());
    }
}

// Takes the ticket out of each list LinkTicket put it in. Call it before the storage delete, while
// its ids can still be read.
void TProcessingData::UnlinkTicket(ZdETicketRecord* t)
{
    FInstrumentStorage.UnlinkTicket(InstrumentById(t->InstrumentId), t->TicketId);
    FTicketReference.Remove(t->TicketId);
    FAccountStorage.UnlinkTicket(GetAccount(t->AccountId), t->TicketId);
    t->Login.Clear();
}

// Unlike AddPosition, this stores and links first and values the stored record afterwards, so the
// user and owner ids set by LinkTicket are in place by then.
void TProcessingData::AddTicket(const ZdETicketRecord& record, bool notify)
{
    ZdETicketRecord* t = FTicketStorage.Add(record);
    NotifyInstrumentAndMain(t->InstrumentId, 1);
    LinkTicket(t);
    ZdEInstrumentRecord* instrument = InstrumentById(t->InstrumentId);
    // Both refresh flags are on because BuildTicket leaves the half spread and the margin rate at
    // 0; without them the ticket would ask no margin.
    if (instrument != nullptr)
        RecalculateTicket(t, instrument, false, true, true);
    if (notify) {
        Notify(nlTickets, t->TicketId, ckAdded);
        Notify(nlInstrumentExposure, t->InstrumentId, 0);
    }
}

// An unknown id does nothing, which lets FillTicket call this without looking first. The totals of
// the user and owner are left to the caller.
void TProcessingData::DeleteTicket(std::int32_t id, bool notify)
{
    ZdETicketRecord* t = GetTicket(id);
    if (t == nullptr)
        return;
    std::int32_t instrumentId = t->InstrumentId;
    NotifyInstrumentAndMain(instrumentId, 0); // the ticket stops using the instrument
    // The links go before the record does, for the same reason as in DeletePosition.
    UnlinkTicket(t);
    if (notify) {
        Notify(nlTickets, id, ckDeleted);
        Notify(nlInstrumentExposure, instrumentId, 0);
    }
    FTicketStorage.Delete(id);
}

// Applies one incoming ticket and refreshes the totals of its user and owner. A zero amount stands
// for deletion, and each path notifies.
void TProcessingData::UpdateTicket(const ZdITicketRecord* r)
{
    if (r == nullptr) {
        LogError("TProcessingData.UpdateTicket: P not assigned !");
        return;
    }
    // Versions are compared by their low 32 bits, and the log shows the same shortened number.
    if (!FTicketIdToVersionMap.SetVersion(r->TicketId, Low32(r->Version))) {
        LogMessage(Fmt("Missing ticket. Id: %d; Version: %d", r->TicketId, Low32(r->Version)));
        return;
    }
    ZdETicketRecord* stored = GetTicket(r->TicketId);
    if (r->Amount == 0) {
        if (stored == nullptr)
            return;
        // Saved before the delete, because the stored ticket is gone by the time the totals are
        // refreshed.
        std::int32_t userId = stored->UserId, ownerId = stored->OwnerId;
        DeleteTicket(r->TicketId, true);
        RecalculateOwners(userId, ownerId, true);
        return;
    }
    std::int32_t userId, ownerId;
    if (stored == nullptr) {
        ZdETicketRecord fresh = BuildTicket(*r);
        userId = fresh.UserId;
        ownerId = fresh.OwnerId;
        AddTicket(fresh, true);
    } else {
        // The ticket is built in full to get the same scaling and rounding as a new one, but only
        // five fields are copied. Half spread, margin rate, user and owner stay as they were.
        ZdETicketRecord built = BuildTicket(*r);
        stored->Amount = built.Amount;
        stored->OpenPrice = built.OpenPrice;
        stored->SwapRequest = built.SwapRequest;
        stored->LossLimitPrice = built.LossLimitPrice;
        stored->Side = built.Side;
        if (ZdEInstrumentRecord* instrument = InstrumentById(stored->InstrumentId)) {
            // Here the first flag asks for the notification and the other two keep the stored
            // spread and margin rate.
            RecalculateTicket(stored, instrument, true, false, false);
        }
        Notify(nlInstrumentExposure, stored->InstrumentId, stored->TicketId);
        userId = stored->UserId;
        ownerId = stored->OwnerId;
    }
    // Ids of 0, from a ticket with an unknown account, do no harm here when no such user exists,
    // as RecalculateUser returns on an unknown id.
    RecalculateOwners(userId, ownerId, true);
}

// Handles one ticket of a bulk load. Unlike UpdateTicket it refreshes no user totals and requires
// the instrument to be known for any ticket that has an amount.
void TProcessingData::FillTicket(const ZdITicketRecord& r)
{
    if (!FTicketIdToVersionMap.SetVersion(r.TicketId, Low32(r.Version))) {
        LogMessage(Fmt("Missing ticket. Id: %d; Version: %d. Because of version", r.TicketId, Low32(r.Version)));
        return;
    }
    // Checked before the instrument, so a ticket can be deleted even when its instrument is
    // unknown.
    if (r.Amount == 0) {
        DeleteTicket(r.TicketId, true);
        return;
    }
    if (InstrumentById(r.InstrumentId) == nullptr) {
        LogMessage(
            Fmt("Missing ticket. Id: %d; Version: %d. InstrumentId: %d. Because Instrument has not been "
                "filled yet.",
                r.TicketId, Low32(r.Version), r.InstrumentId));
        return;
    }
    if (ZdETicketRecord* stored = GetTicket(r.TicketId)) {
        // A ticket filled again is replaced as a whole.
        UnlinkTicket(stored);
        // The version check has passed, so the old record can go. It has to be unlinked first, and
        // AddTicket then links the new one, perhaps to another account or instrument.
        FTicketStorage.Delete(r.TicketId);
    }
    // No single notifications here; FillTickets reports the whole reload once.
    AddTicket(BuildTicket(r), false);
}

void TProcessingData::FillTickets(const ZdITicketRecord* records, std::int32_t count)
{
    // Works like FillPositions: tickets missing from the batch stay, and a null array changes no
    // ticket but still sets the loaded flag and reports a reload.
    WithoutChangeEvents(FTicketStorage, [&] {
        for (std::int32_t i = 0; records != nullptr && i < count; ++i)
            FillTicket(records[i]);
    });
    FTicketsLoaded = true;
    Notify(nlTickets, 0, ckReloaded);
    Notify(nlInstrumentExposure, -1, -1);
}

// Returns the first ticket on the account for this instrument, or null if there is none or no
// account. The pointer leads to the stored record and must not be kept past its deletion.
ZdETicketRecord* TProcessingData::GetSourceTicket(const ZdEDealerAccountRecord* account,
                                                  std::int32_t instrumentId) const
{
    if (account == nullptr)
        return nullptr;
    for (TIntRMNode* n = account->Tickets; n != nullptr; n = n->Next) {
        auto* t = static_cast<ZdETicketRecord*>(n->Record);
        if (t->InstrumentId == instrumentId)
            return t;
    }
    return nullptr;
}

// ----------------------------------------------- fund-manager positions

void TProcessingData::FillFMPositions(const ZdIFMPositionRecord* records, std::int32_t count, const char16_t* name)
{
    // A fill replaces the whole set. The old records are unlinked from their instruments before
    // Clear, otherwise the instrument lists would still lead to deleted records.
    FFMPositionStorage.ForEach([this](ZdEFMPositionRecord* p) {
        NotifyHost(p->InstrumentId, 0);
        FInstrumentStorage.UnlinkFMPosition(InstrumentById(p->InstrumentId), p->Id);
    });
    FFMPositionStorage.Clear();
    // A null array therefore means an empty set, as the old positions have already been removed.
    if (records == nullptr)
        return;
    std::u16string managerName = WideFromPointer(name, 32);
    FFMPositionStorage.BeginUpdate();
    for (std::int32_t i = 0; i < count; ++i) {
        const ZdIFMPositionRecord& r = records[i];
        // Rows with neither amount nor value are skipped. No deletion is needed for them because
        // the storage was emptied above.
        if (r.Amount == 0 && r.ValueTerm == 0)
            continue;
        ZdEFMPositionRecord e{};
        e.Id = r.PositionId;
        e.AccountId = r.AccountId;
        e.UserId = r.UserId;
        e.OwnerId = r.OwnerId;
        e.InstrumentId = r.InstrumentId;
        e.Text.Assign(r.Text.Str(), 8);
        e.Amount = r.Amount;
        e.ValueTerm = r.ValueTerm;
        e.Margin = r.Margin;
        e.Carried108 = r.Carried60;
        e.Carried112 = r.Carried64;
        e.Carried120 = r.Carried72;
        e.CashFlag = r.CashFlag;
        e.AbsAmount = RoundHalfEven(std::fabs(r.Amount));
        e.Side = SideOfAmount(r.Amount);
        e.Name1.Assign(managerName);
        e.Name2.Assign(managerName);
        ZdEFMPositionRecord* stored = FFMPositionStorage.Add(e);
        // The link needs the stored record and not the local e, which ends with this pass of the
        // loop. ClosePrice and FPL are still 0 until RecalculateFMPosition runs.
        FInstrumentStorage.LinkFMPosition(InstrumentById(stored->InstrumentId), stored);
        // Pairs with the 0 sent for each old record at the start of the next fill.
        NotifyHost(stored->InstrumentId, 1);
    }
    FFMPositionStorage.EndUpdate();
    Notify(nlFMPositions, 0, ckReloaded);
}

// ------------------------------------------------------------ price update

void TProcessingData::AddUsersOfRecord(TIntegerIdsStorage& ids, std::int32_t userId, std::int32_t ownerId) const
{
    // Collects the ids whose totals a new price affects; RecalculateUsersToRefresh works through
    // them later. User and owner often need both entries, the same id only one.
    ids.AddId(userId);
    if (ownerId != userId)
        ids.AddId(ownerId);
}

// Revalues the instrument's positions at its current price and collects the users concerned. The
// sums go into params and reach the instrument only through StoreInstrumentTotals, so several
// passes can share them.
void TProcessingData::DoRecalculatePositions(TRecalcParams* params)
{
    ZdAssert(params->PIR != nullptr, "TProcessingData.DoRecalculatePositions: PIR not assigned", kStoreUnit);
    ZdAssert(params->UsersToRefresh != nullptr, "TProcessingData.DoRecalculatePositions: UsersToRefresh not assigned",
             kStoreUnit);
    ZdEInstrumentRecord* instrument = params->PIR;
    for (TIntRMNode* n = instrument->Positions; n != nullptr; n = n->Next) {
        auto* p = static_cast<ZdEPositionRecord*>(n->Record);
        // A new price changes neither the markup nor the need for single notices: the stored half
        // spread is used and one notification follows the loop.
        RecalculatePosition(p, instrument, false, false);
        AddUsersOfRecord(*params->UsersToRefresh, p->UserId, p->OwnerId);
        if (params->TotalsWanted) {
            params->FPLSum += p->FPL;
            // A position's Margin is in account currency and must be converted, while FPL was
            // already converted by RecalculatePosition.
            params->MarginSum += p->Margin * GetAccountToApplicationCR(p->AccountId);
            params->AmountSum += p->AbsAmount;
            params->PointsBase += p->AbsAmount;
            params->AverageBase += p->AbsAmount;
            params->ValueSum += static_cast<double>(p->AbsAmount) * p->OpenPrice;
            // Points are weighted by size, and PointsBase holds the matching weights for the
            // division in StoreInstrumentTotals.
            params->PointsSum += p->AbsAmount * PositionPoints(p, instrument);
        }
    }
    if (instrument->Positions != nullptr)
        Notify(nlPositions, 0, ckChanged);
}

// Has to run after DoRecalculatePositions, whose fresh FPL values it sums. It adds nothing to the
// totals in params, as the same positions would then count twice.
void TProcessingData::DoRecalculateFMPositions(TRecalcParams* params)
{
    ZdAssert(params->PIR != nullptr, "TProcessingData.DoRecalculateFMPositions: PIR not assigned", kStoreUnit);
    ZdAssert(params->UsersToRefresh != nullptr, "TProcessingData.DoRecalculateFMPositions: UsersToRefresh not assigned",
             kStoreUnit);
    ZdEInstrumentRecord* instrument = params->PIR;
    for (TIntRMNode* n = instrument->FMPositions; n != nullptr; n = n->Next) {
        auto* p = static_cast<ZdEFMPositionRecord*>(n->Record);
        RecalculateFMPosition(p, instrument);
        AddUsersOfRecord(*params->UsersToRefresh, p->UserId, p->OwnerId);
    }
    if (instrument->FMPositions != nullptr)
        Notify(nlFMPositions, 0, ckChanged);
}

// The ticket counterpart of DoRecalculatePositions. It collects no points, so the average points
// of an instrument with tickets alone come out as 0.
void TProcessingData::DoRecalculateTickets(TRecalcParams* params)
{
    ZdAssert(params->PIR != nullptr, "TProcessingData.DoRecalculateTickets: PIR not assigned", kStoreUnit);
    ZdAssert(params->UsersToRefresh != nullptr, "TProcessingData.DoRecalculateTickets: UsersToRefresh not assigned",
             kStoreUnit);
    ZdEInstrumentRecord* instrument = params->PIR;
    for (TIntRMNode* n = instrument->Tickets; n != nullptr; n = n->Next) {
        auto* t = static_cast<ZdETicketRecord*>(n->Record);
        RecalculateTicket(t, instrument, false, false, false);
        AddUsersOfRecord(*params->UsersToRefresh, t->UserId, t->OwnerId);
        if (params->TotalsWanted) {
            // Ticket margin was converted by RecalculateTicket already, so no rate is applied
            // here, in contrast to positions.
            params->MarginSum += t->Margin;
            params->FPLSum += t->FPL;
            // The amount is summed with its sign but the average is weighted without it: tickets
            // of 100 and -100 give a TotalAmount of 0 and an AverageBase of 200.
            params->AmountSum += t->Amount;
            params->AverageBase += std::llabs(t->Amount);
            params->ValueSum += static_cast<double>(std::llabs(t->Amount)) * t->OpenPrice;
        }
    }
    if (instrument->Tickets != nullptr)
        Notify(nlTickets, 0, ckChanged);
}

void TProcessingData::StoreInstrumentTotals(ZdEInstrumentRecord* instrument, const TRecalcParams& p) const
{
    // Example: 100 units at 10 points and 300 at 20 give 7000 / 400 = 17.5, stored as 18. An
    // instrument without positions has a base of 0 and gets 0.
    instrument->AveragePoints =
        p.PointsBase != 0 ? static_cast<std::int32_t>(
                                RoundHalfEven(static_cast<double>(p.PointsSum) / static_cast<double>(p.PointsBase)))
                          : 0;
    instrument->AverageOpenPrice = p.AverageBase > 0 ? p.ValueSum / static_cast<double>(p.AverageBase) : 0;
    instrument->TotalFPL = p.FPLSum;
    instrument->TotalMargin = p.MarginSum;
    instrument->TotalAmount = p.AmountSum;
}

// Sums up the stored values without revaluing them, so positions and tickets must be current. The
// formulas repeat those of DoRecalculatePositions and DoRecalculateTickets, and a change to one
// has to be made in the other.
void TProcessingData::RecalculateInstrumentTotals(ZdEInstrumentRecord* instrument)
{
    TRecalcParams p;
    p.TotalsWanted = true;
    for (TIntRMNode* n = instrument->Positions; n != nullptr; n = n->Next) {
        const auto* pos = static_cast<const ZdEPositionRecord*>(n->Record);
        p.FPLSum += pos->FPL;
        p.MarginSum += pos->Margin * GetAccountToApplicationCR(pos->AccountId);
        p.AmountSum += pos->AbsAmount;
        p.PointsBase += pos->AbsAmount;
        p.AverageBase += pos->AbsAmount;
        p.ValueSum += static_cast<double>(pos->AbsAmount) * pos->OpenPrice;
        p.PointsSum += pos->AbsAmount * PositionPoints(pos, instrument);
    }
    for (TIntRMNode* n = instrument->Tickets; n != nullptr; n = n->Next) {
        const auto* t = static_cast<const ZdETicketRecord*>(n->Record);
        p.MarginSum += t->Margin;
        p.FPLSum += t->FPL;
        p.AmountSum += t->Amount;
        p.AverageBase += std::llabs(t->Amount);
        p.ValueSum += static_cast<double>(std::llabs(t->Amount)) * t->OpenPrice;
    }
    StoreInstrumentTotals(instrument, p);
}

// Stores a new quote and revalues what hangs on the instrument. Affected users are only collected
// in FUsersToRefresh; callers reset that set before and call RecalculateUsersToRefresh afterwards.
void TProcessingData::ApplyPrice(std::int32_t instrumentId, double bid, double ask, double time)
{
    ZdEInstrumentRecord* instrument = InstrumentById(instrumentId);
    if (instrument == nullptr)
        return;
    instrument->ChangeTicks = winmsg::GetTickCount();
    // The previous values must be saved before Bid, Ask and Mid are overwritten below.
    instrument->PrevBid = instrument->Bid;
    instrument->PrevAsk = instrument->Ask;
    instrument->PrevMid = instrument->Mid;
    instrument->PrevQuoteTime = instrument->QuoteTime;
    instrument->Bid = RoundToDecimals(bid, instrument->Decimals);
    instrument->Ask = RoundToDecimals(ask, instrument->Decimals);
    // Mid comes from the rounded Bid and Ask and gets one more decimal so that the half survives:
    // 1.1000 and 1.1003 give 1.10015 at four decimals.
    instrument->Mid = RoundToDecimals((instrument->Bid + instrument->Ask) / 2, instrument->Decimals + 1);
    instrument->QuoteTime = time;
    // If totals are not wanted, these zeros remain, so no figures from an older price are left
    // standing.
    instrument->TotalFPL = instrument->TotalMargin = instrument->AverageOpenPrice = 0;
    instrument->AveragePoints = 0;
    instrument->TotalAmount = 0;
    TRecalcParams params;
    params.PIR = instrument;
    params.UsersToRefresh = &FUsersToRefresh;
    params.TotalsWanted = InstrumentTotalsWanted();
    // Type 1 instruments are valued through positions and fund-manager positions, other types
    // through tickets.
    if (instrument->InstrumentType == 1) {
        DoRecalculatePositions(&params);
        DoRecalculateFMPositions(&params);
    } else {
        DoRecalculateTickets(&params);
    }
    DoRecalculateOrders(&params);
    DoRecalculateAggregateOrders(&params);
    DoRecalculateRaqs(&params);
    if (params.TotalsWanted)
        StoreInstrumentTotals(instrument, params);
    // Sent last, when the records and totals already match the new price.
    Notify(nlInstruments, instrumentId, ckNewPrice);
}

void TProcessingData::RecalculateUsersToRefresh(bool refreshSpread, bool refreshMarginRate, bool withData)
{
    // The ids are copied and the set emptied before any user is recalculated, so the loop does not
    // depend on a set that may be filled again meanwhile.
    std::vector<std::int32_t> ids;
    FUsersToRefresh.ForEachId([&](std::int32_t id) { ids.push_back(id); });
    FUsersToRefresh.Reset();
    for (std::int32_t id : ids) {
        // The two refresh flags matter only with withData; RecalculateUser sums up stored values
        // and looks up no spread or margin rate.
        if (withData) {
            RecalculateUserAndData(id, refreshSpread, refreshMarginRate);
        } else {
            RecalculateUser(id, true);
        }
    }
}

ZdEInstrumentRecord* TProcessingData::UpdateInstrumentPrice(std::int32_t instrumentId, double bid, double ask,
                                                            double time)
{
    // Drops ids left from earlier work, so only users touched by this price are recalculated.
    FUsersToRefresh.Reset();
    ZdEInstrumentRecord* instrument = InstrumentById(instrumentId);
    if (FQuoteInfoProcessor && FQuoteInfoProcessor->QuotesPerInstrument() >= 1) {
        FQuoteInfoProcessor->UpdateQuote(instrument, bid, ask, time);
    }
    if (instrument != nullptr)
        ApplyPrice(instrumentId, bid, ask, time);
    // For an unknown instrument the set is empty, so nothing is recalculated and the caller gets
    // null.
    RecalculateUsersToRefresh(false, false, false);
    return instrument;
}

// Reduces a batch to the newest quote per instrument and applies only that, so records are
// revalued once per instrument however many quotes arrive.
void TProcessingData::UpdateInstrumentsPrices(const ZdIPriceRecord* records, std::int32_t count)
{
    FQuoteStorage.Clear();
    FUsersToRefresh.Reset();
    std::vector<std::int32_t> order;
    for (std::int32_t i = 0; records != nullptr && i < count; ++i) {
        const ZdIPriceRecord& r = records[i];
        // The quote processor gets each quote of the batch, including those that a newer one
        // replaces below.
        if (FQuoteInfoProcessor && FQuoteInfoProcessor->QuotesPerInstrument() >= 1) {
            FQuoteInfoProcessor->UpdateQuote(InstrumentById(r.InstrumentId), r.Bid, r.Ask, r.Time);
        }
        TQuoteRecord* kept = FQuoteStorage.Find(r.InstrumentId);
        if (kept == nullptr) {
            TQuoteRecord fresh{};
            fresh.InstrumentId = r.InstrumentId;
            fresh.Bid = r.Bid;
            fresh.Ask = r.Ask;
            fresh.Time = r.Time;
            // order keeps the instruments in the sequence of their first quote, and the prices are
            // applied in that sequence.
            fresh.Order = static_cast<std::int32_t>(order.size());
            FQuoteStorage.Add(fresh);
            order.push_back(std::int32_t{r.InstrumentId});
        } else if (r.Time > kept->Time) {
            kept->Bid = r.Bid;
            kept->Ask = r.Ask;
            kept->Time = r.Time;
        }
    }
    for (std::int32_t id : order) {
        const TQuoteRecord* kept = FQuoteStorage.Find(id);
        ApplyPrice(id, kept->Bid, kept->Ask, kept->Time);
    }
    // Runs after the whole batch, so a user's totals are summed with all new prices in place and
    // not with a mixture.
    RecalculateUsersToRefresh(false, false, false);
    FQuoteStorage.Clear();
}

// --------------------------------------------------------- user totals

double TProcessingData::ApplyIMRCredit(double imr, double cl) const
{
    // Returns the part of the margin requirement that the credit line does not cover: 100 with a
    // line of 30 leaves 70, with a line of 150 it leaves 0. Negative input is logged and gives 0.
    if (IsDefinitelyNegative(imr) || IsDefinitelyNegative(cl)) {
        LogError("ApplyIMRCredit: IMR or CL is negative !");
        return 0;
    }
    if (IsZeroWithEpsilon(imr))
        return 0;
    return CompareWithEpsilon(imr, cl) > 0 ? imr - cl : 0;
}

double TProcessingData::ApplyFPLCredit(double fpl, double cl) const
{
    // Returns the loss left after the credit line: -100 with a line of 30 gives -70, and -20 gives
    // 0. The line is passed as a positive number.
    if (IsDefinitelyNegative(cl)) {
        LogError("ApplyFPLCredit: CL is negative");
        return 0;
    }
    if (IsZeroWithEpsilon(fpl))
        return 0;
    // A profit needs no credit and is returned unchanged.
    if (IsDefinitelyPositive(fpl))
        return fpl;
    return CompareWithEpsilon(fpl, -cl) < 0 ? fpl + cl : 0;
}

namespace {
double Neg(double x) { return x < 0 ? x : 0; }
} // namespace

// Rebuilds the totals of a user and of each of their accounts from the values stored on positions
// and tickets. It does not revalue those, so they must be current. An unknown user is ignored.
void TProcessingData::RecalculateUser(std::int32_t userId, bool notify)
{
    ZdEUserRecord* user = GetUser(userId);
    if (user == nullptr)
        return;
    user->FPL = user->UPL = user->Cash = user->Equity = user->MarginReq = 0;
    user->EquityWithCredit = user->AvEquity = user->Cleared = 0;
    for (TIntRMNode* n = user->Accounts; n != nullptr; n = n->Next) {
        auto* a = static_cast<ZdEDealerAccountRecord*>(n->Record);
        a->FPL = a->PositionsFPL = a->TicketsFPL = a->UPL = a->Cash = a->Equity = 0;
        a->MarginReq = a->PositionsMargin = a->TicketsMargin = 0;
        a->IMCreditUsed = a->VMCreditUsed = 0;
        a->EquityWithCredit = a->AvEquity = 0;
        // Credit lines and position margins are in account currency and take this rate. Position
        // profit, cash figures and ticket margins were converted when they were valued.
        double cr = GetAccountToApplicationCR(a->AccountId);
        a->IMCL = a->IMCreditLine * cr;
        a->VMCL = a->VMCreditLine * cr;
        for (TIntRMNode* p = a->Positions; p != nullptr; p = p->Next) {
            const auto* pos = static_cast<const ZdEPositionRecord*>(p->Record);
            if (pos->CashFlag != 0) {
                a->UPL += pos->CashUPL;
                a->Cash += pos->CashBalance;
            } else {
                a->PositionsMargin += pos->Margin * cr;
                a->PositionsFPL += pos->FPL;
            }
        }
        for (TIntRMNode* t = a->Tickets; t != nullptr; t = t->Next) {
            const auto* ticket = static_cast<const ZdETicketRecord*>(t->Record);
            a->TicketsMargin += ticket->Margin;
            a->TicketsFPL += ticket->FPL;
        }
        a->FPL = a->PositionsFPL + a->TicketsFPL;
        a->MarginReq = a->PositionsMargin + a->TicketsMargin;
        a->Equity = a->Cash + a->FPL + a->UPL;
        // Only the negative parts are added, so a gain in one does not offset a loss in another:
        // Cash 50, UPL -30 and FPL -20 give losses of -50 although the equity is 0.
        double losses = Neg(a->Cash) + Neg(a->UPL) + Neg(a->FPL);
        const double equity = a->Equity, marginReq = a->MarginReq, imcl = a->IMCL, vmcl = a->VMCL;
        if (a->CreditMode == 1 || a->CreditMode == 2) {
            // The difference is the credit drawn to cover losses, at most the whole line: losses
            // of -50 with a line of 30 give -20 + 50 = 30, losses of -20 give 20.
            double vmUsed = ApplyFPLCredit(losses, vmcl) - losses;
            // x is the margin requirement left after the first credit line: 100 with a line of 40
            // leaves 60, and 40 is recorded as used.
            double x = ApplyIMRCredit(marginReq, imcl);
            a->IMCreditUsed = marginReq - x;
            if (a->CreditMode == 1) {
                a->AvEquity = equity - marginReq + vmUsed + imcl;
            } else {
                // In mode 2 the unused rest of the second line also covers remaining margin. With
                // a line of 100, 30 used and x at 60, the rest of 70 covers it all and usage
                // becomes 90; with x at 80 it stops at 100.
                vmUsed = (vmUsed + x) - ApplyIMRCredit(x, vmcl - vmUsed);
                a->AvEquity = equity - marginReq + vmcl + imcl;
            }
            a->VMCreditUsed = vmUsed;
            a->EquityWithCredit = equity + vmUsed;
            // In both credit modes the ratio is measured against the credit line, in the other
            // modes against the margin requirement. A zero divisor gives 0.
            a->MarginRatio = vmcl == 0 ? 0 : a->AvEquity / vmcl;
        } else {
            a->EquityWithCredit = equity;
            a->AvEquity = equity - marginReq;
            a->MarginRatio = marginReq == 0 ? 0 : equity / marginReq;
        }
        // For kind 3 the converted CreditLine takes the place of cash and equity, whatever the
        // positions gave. This must precede the ratios and user sums below, which are meant to use
        // the replaced values.
        if (a->Kind == 3) {
            a->Cash = a->CreditLine * cr;
            a->Equity = a->Cash;
            a->EquityWithCredit = a->Equity;
            a->AvEquity = a->Equity - a->MarginReq;
        }
        a->EquityToMarginRatio = a->MarginReq != 0 ? a->Equity / a->MarginReq : 0;
        a->EquityToVMCLRatio = a->VMCL != 0 ? a->Equity / a->VMCL : 0;
        // Account figures are in the application currency by now, so accounts of different
        // currencies can be added directly.
        user->FPL += a->FPL;
        user->UPL += a->UPL;
        user->Cash += a->Cash;
        user->MarginReq += a->MarginReq;
        user->Equity += a->Equity;
        user->EquityWithCredit += a->EquityWithCredit;
        user->AvEquity += a->AvEquity;
    }
    SetUserColor(user);
    if (notify)
        Notify(nlUsers, userId, ckChanged);
}

// The single notifications are switched off in favour of one reload notice for the whole list.
void TProcessingData::RecalculateUsers()
{
    FUserStorage.ForEach([this](ZdEUserRecord* u) { RecalculateUser(u->UserId, false); });
    Notify(nlUsers, 0, ckReloaded);
}

// Revalues the records on the user's accounts first and sums up the totals last. Records of this
// user held on other accounts, where the user is only the owner, are not reached.
void TProcessingData::RecalculateUserAndData(std::int32_t userId, bool refreshSpread, bool refreshMarginRate)
{
    ZdEUserRecord* user = GetUser(userId);
    if (user == nullptr)
        return;
    for (TIntRMNode* n = user->Accounts; n != nullptr; n = n->Next) {
        auto* a = static_cast<ZdEDealerAccountRecord*>(n->Record);
        for (TIntRMNode* p = a->Positions; p != nullptr; p = p->Next) {
            auto* pos = static_cast<ZdEPositionRecord*>(p->Record);
            ZdEInstrumentRecord* instrument = InstrumentById(pos->InstrumentId);
            // Checked here so that a position without its instrument is skipped silently; for
            // tickets RecalculateTicket does the check and logs it.
            if (instrument != nullptr || pos->CashFlag != 0)
                RecalculatePosition(pos, instrument, refreshSpread, false);
        }
        Notify(nlPositions, 0, ckChanged);
        for (TIntRMNode* t = a->Tickets; t != nullptr; t = t->Next) {
            auto* ticket = static_cast<ZdETicketRecord*>(t->Record);
            RecalculateTicket(ticket, InstrumentById(ticket->InstrumentId), false, refreshSpread, refreshMarginRate);
        }
        for (TIntRMNode* o = a->Orders; o != nullptr; o = o->Next) {
            auto* order = static_cast<ZdEOrderRecord*>(o->Record);
            RecalculateOrder(order, InstrumentById(static_cast<std::int32_t>(order->InstrumentId)), refreshSpread,
                             false);
        }
        for (TIntRMNode* o = a->AggregateOrders; o != nullptr; o = o->Next) {
            auto* order = static_cast<ZdEAggregateOrderRecord*>(o->Record);
            RecalculateAggregateOrder(order, InstrumentById(static_cast<std::int32_t>(order->InstrumentId)),
                                      refreshSpread, false);
        }
        for (TIntRMNode* r = a->Raqs; r != nullptr; r = r->Next) {
            auto* raq = static_cast<ZdERaqRecord*>(r->Record);
            RecalculateRaq(raq, InstrumentById(static_cast<std::int32_t>(raq->InstrumentId)), refreshSpread, false);
        }
    }
    if (user->Accounts != nullptr)
        Notify(nlTickets, 0, ckChanged);
    // Has to stay at the end, because it reads the profit and margin values the loops above have
    // just written.
    RecalculateUser(userId, true);
}

// Revalues the stored positions only. User and instrument totals still show the old sums until
// they are rebuilt, as RecalculateAll does.
void TProcessingData::RecalculatePositions(bool refreshSpread)
{
    FPositionStorage.ForEach([&](ZdEPositionRecord* p) {
        ZdEInstrumentRecord* instrument = InstrumentById(p->InstrumentId);
        if (instrument != nullptr || p->CashFlag != 0)
            RecalculatePosition(p, instrument, refreshSpread, false);
    });
    Notify(nlPositions, 0, ckChanged);
}

void TProcessingData::RecalculateTickets(bool refreshSpread, bool refreshMarginRate)
{
    FTicketStorage.ForEach([&](ZdETicketRecord* t) {
        // Tickets whose instrument is unknown keep their last values and cause no log entry.
        if (ZdEInstrumentRecord* instrument = InstrumentById(t->InstrumentId)) {
            RecalculateTicket(t, instrument, false, refreshSpread, refreshMarginRate);
        }
    });
    Notify(nlTickets, 0, ckChanged);
}

// The order matters: records are valued first, then the users are summed from them, then the
// instruments. Spreads and margin rates are looked up again as well.
void TProcessingData::RecalculateAll()
{
    RecalculatePositions(true);
    RecalculateTickets(true, true);
    RecalculateAllOrders(true);
    RecalculateAllRaqs(true);
    RecalculateAllAggregateOrders(true);
    RecalculateUsers();
    if (InstrumentTotalsWanted()) {
        FInstrumentStorage.ForEach([this](ZdEInstrumentRecord* i) { RecalculateInstrumentTotals(i); });
        Notify(nlInstruments, -1, ckChanged);
    }
}

// ---------------------------------------------------------------- summaries

ZdPositionsSummary TProcessingData::GetGamePositionsSummary()
{
    std::uint32_t now = winmsg::GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: a stamp of 0xFFFFFFFB and a
    // now of 5 are 10 ticks apart. Within the interval the cached summary is returned, so it may
    // lag behind recent changes.
    if (FPositionsSummaryValid &&
        now - FPositionsSummaryTicks < static_cast<std::uint32_t>(FPageSizes[psSummaryInterval])) {
        return FPositionsSummary;
    }
    ZdPositionsSummary s{};
    // The reference list leaves out cash positions, so the summary covers the others only.
    for (std::int32_t i = 0; i < FPositionReference.Count(); ++i) {
        AddToSummary(s, *static_cast<const ZdEPositionRecord*>(FPositionReference.Entry(i).Record));
    }
    FPositionsSummary = s;
    FPositionsSummaryTicks = now;
    // The flag marks that a summary exists at all; a tick value of 0 could not show that, as the
    // counter may really hold it.
    FPositionsSummaryValid = true;
    return s;
}

ZdTicketsSummary TProcessingData::GetTicketsSummary()
{
    std::uint32_t now = winmsg::GetTickCount();
    // Same caching as for positions, with a stamp and flag of its own but the same interval
    // setting.
    if (FTicketsSummaryValid &&
        now - FTicketsSummaryTicks < static_cast<std::uint32_t>(FPageSizes[psSummaryInterval])) {
        return FTicketsSummary;
    }
    ZdTicketsSummary s{};
    for (std::int32_t i = 0; i < FTicketReference.Count(); ++i) {
        AddToSummary(s, *static_cast<const ZdETicketRecord*>(FTicketReference.Entry(i).Record));
    }
    FTicketsSummary = s;
    FTicketsSummaryTicks = now;
    FTicketsSummaryValid = true;
    return s;
}

// Counts tickets whose SwapRequest is above 0. It is counted anew on each call, so unlike the
// summaries it is never out of date.
std::int32_t TProcessingData::GetSwapRequestsTicketsCount() const
{
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < FTicketReference.Count(); ++i) {
        if (static_cast<const ZdETicketRecord*>(FTicketReference.Entry(i).Record)->SwapRequest > 0)
            ++n;
    }
    return n;
}

} // namespace zd
