// Instruments, currencies, conversion rates, margins, lot sizes and the
// quote statistics.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "broker/Zd/common/Log.h"
#include "broker/Zd/processing/StoreInternal.h"
#include "broker/Zd/common/Text.h"
#include "platform/winmsg/WinMsg.h"

namespace zd {

namespace {
// Many record ids are unsigned while the lookups take signed ones; 0xFFFFFFFF becomes -1, which
// stands for no id here.
std::int32_t Id(std::uint32_t id) { return static_cast<std::int32_t>(id); }
} // namespace

// ----------------------------------------------------------- instruments

std::u16string TProcessingData::DisplaySymbol(const ZdEInstrumentRecord* instrument) const
{
    // Builds on Symbol, never on the earlier DisplaySymbol, so repeated calls can't stack
    // suffixes. With suffixes on, "ABC" becomes "ABC.cfd" for type 2 and "ABC.sb" for type 3;
    // other types keep the plain symbol.
    std::u16string symbol = instrument->Symbol.Str();
    if (FProperties->SymbolSuffixes != 0) {
        if (instrument->InstrumentType == 2)
            symbol += u".cfd";
        if (instrument->InstrumentType == 3)
            symbol += u".sb";
    }
    return symbol;
}

// Overwrites only what the incoming record supplies. Other fields, such as Mid, keep their value
// in an updated record and are zero in a new one, thanks to the memset in ApplyInstrument.
void TProcessingData::ConvertInstrument(const ZdIInstrument* s, ZdEInstrumentRecord* t) const
{
    t->InstrumentId = s->InstrumentId;
    t->InstrumentType = s->InstrumentType;
    t->InstrumentSubType = s->InstrumentSubType;
    t->FirstCurrencyId = s->FirstCurrencyId;
    t->SecondCurrencyId = s->SecondCurrencyId;
    t->Decimals = s->Decimals;
    std::memcpy(t->InstrumentValues1, s->InstrumentValues1, sizeof t->InstrumentValues1);
    t->Name2.AssignCut(s->Name2.Str());
    t->PortfolioStatus = s->PortfolioStatus;
    std::memcpy(t->InstrumentValues2, s->InstrumentValues2, sizeof t->InstrumentValues2);
    t->Symbol.AssignCut(s->Symbol.Str());
    t->Description.AssignCut(s->Description.Str());
    t->InstrumentFlag1 = s->InstrumentFlag1;
    t->UnderlyingInstrumentId = s->UnderlyingInstrumentId;
    t->Text1.AssignCut(s->Text1.Str());
    std::memcpy(t->InstrumentValues4, s->InstrumentValues4, sizeof t->InstrumentValues4);
    t->Text2.AssignCut(s->Text2.Str());
    t->Text3.AssignCut(s->Text3.Str());
    t->InstrumentValue5 = s->InstrumentValue5;
    t->ContractSize = s->ContractSize;
    std::memcpy(t->InstrumentValues6, s->InstrumentValues6, sizeof t->InstrumentValues6);
    t->InstrumentValue7 = s->InstrumentValue7;
    std::memcpy(t->InstrumentValues8, s->InstrumentValues8, sizeof t->InstrumentValues8);
    t->Text4.AssignCut(s->Text4.Str());
    t->Text5.AssignCut(s->Text5.Str());
    t->InstrumentFlag2 = s->InstrumentFlag2;
    t->Text6.AssignCut(s->Text6.Str());
    std::memcpy(t->InstrumentValues9, s->InstrumentValues9, sizeof t->InstrumentValues9);
    t->InstrumentFlag3 = s->InstrumentFlag3;
    t->Text7.AssignCut(s->Text7.Str());
    // Has to follow the assignments of Symbol and InstrumentType, because DisplaySymbol reads both
    // from the target.
    t->DisplaySymbol.AssignCut(DisplaySymbol(t));
    // The number of points in one unit of price: 4 decimals give 10000, while type 3 uses its
    // contract size instead. Rounding removes the small error pow may leave. HalfSpreadMarkup
    // divides by this value.
    t->PointFactor = s->InstrumentType == 3 ? s->ContractSize
                                            : static_cast<std::int32_t>(RoundHalfEven(std::pow(10.0, s->Decimals)));
    // Type 3 gets 1 regardless of subtype; type 2 gets 1 except for subtypes 0 and 3; the rest get
    // 0. So type 2 with subtype 1 yields 1 and with subtype 3 yields 0.
    t->ValueKindFlag =
        s->InstrumentType == 3 || (s->InstrumentType == 2 && s->InstrumentSubType != 0 && s->InstrumentSubType != 3)
            ? 1
            : 0;
    t->ChangeTicks = winmsg::GetTickCount();
}

// The common step of the three fill and update methods. The version map decides first: if it
// refuses the record, nothing is stored or notified, isNew is false and the result is null, so
// callers must check it.
ZdEInstrumentRecord* TProcessingData::ApplyInstrument(const ZdIInstrument* r, bool notifyEach, bool& isNew)
{
    isNew = false;
    if (!FInstrumentIdToVersionMap.SetVersion(Id(r->InstrumentId), r->Version)) {
        LogMessage(Fmt("Missing instrument. Id: %d; Version: %d", Id(r->InstrumentId), r->Version));
        return nullptr;
    }
    ZdEInstrumentRecord* stored = InstrumentById(Id(r->InstrumentId));
    if (stored != nullptr) {
        ConvertInstrument(r, stored);
    } else {
        isNew = true;
        auto fresh = std::make_unique<ZdEInstrumentRecord>();
        std::memset(fresh.get(), 0, sizeof(ZdEInstrumentRecord));
        ConvertInstrument(r, fresh.get());
        // The temporary record is freed at the end of this block, so only the pointer returned by
        // Add is used from here on.
        stored = FInstrumentStorage.Add(*fresh);
    }
    if (notifyEach)
        Notify(nlInstruments, Id(stored->InstrumentId), isNew ? ckAdded : ckChanged);
    return stored;
}

// Merges the records into the storage without clearing it, so instruments absent from the batch
// remain. One reload notice with id 0 replaces the notices per record, and it goes out even for a
// null or empty batch.
void TProcessingData::FillInstruments(const ZdIInstrument* records, std::int32_t count)
{
    FInstrumentStorage.BeginUpdate();
    bool isNew;
    for (std::int32_t i = 0; records != nullptr && i < count; ++i)
        ApplyInstrument(&records[i], false, isNew);
    FInstrumentStorage.EndUpdate();
    FInstrumentStorage.RegroupAll();
    Notify(nlInstruments, 0, ckReloaded);
}

// Unlike FillInstruments, sends an added or changed notice for each accepted record. These go out
// while the storage is still inside its update bracket, so receivers run before EndUpdate.
void TProcessingData::UpdateInstruments(const ZdIInstrument* records, std::int32_t count)
{
    FInstrumentStorage.BeginUpdate();
    bool isNew;
    for (std::int32_t i = 0; records != nullptr && i < count; ++i)
        ApplyInstrument(&records[i], true, isNew);
    FInstrumentStorage.EndUpdate();
}

// Returns the stored record, or null when the input is null or its version was refused.
ZdEInstrumentRecord* TProcessingData::UpdateInstrument(const ZdIInstrument* record)
{
    if (record == nullptr)
        return nullptr;
    FInstrumentStorage.BeginUpdate();
    bool isNew;
    ZdEInstrumentRecord* stored = ApplyInstrument(record, true, isNew);
    FInstrumentStorage.EndUpdate();
    if (stored != nullptr) {
        // One accepted record touches only its own grouping, which avoids the full regrouping that
        // a batch load does.
        FInstrumentStorage.RegroupInstrument(Id(stored->InstrumentId));
    } else {
        FInstrumentStorage.RegroupAll();
    }
    return stored;
}

// Matches the displayed symbol without regard to case. With suffixes on, "abc.cfd" finds a type 2
// instrument and plain "abc" does not. The result is -1 for a null or unknown symbol.
std::int32_t TProcessingData::InstrumentIdBySymbol(const char16_t* symbol) const
{
    if (symbol == nullptr)
        return -1;
    std::u16string wanted = UpperWide(WideFromPointer(symbol));
    const ZdEInstrumentRecord* found = FInstrumentStorage.FindFirst(
        [&](const ZdEInstrumentRecord* i) { return UpperWide(i->DisplaySymbol.Str()) == wanted; });
    return found != nullptr ? Id(found->InstrumentId) : -1;
}

// The order of the pair counts: a search for 1 and 2 does not find an instrument with 2 and 1. If
// several share the pair, the first one found is returned.
ZdEInstrumentRecord* TProcessingData::GetInstrumentByCurrencyIds(std::int32_t first, std::int32_t second) const
{
    return FInstrumentStorage.FindFirst(
        [&](const ZdEInstrumentRecord* i) { return i->FirstCurrencyId == first && Id(i->SecondCurrencyId) == second; });
}

// Derives the first currency from the symbol, replacing what ConvertInstrument copied. Currencies
// must already be loaded, since a symbol whose currency isn't found leaves the id at -1.
void TProcessingData::UpdateInstrumentsFirstCurrencies()
{
    FInstrumentStorage.ForEach([this](ZdEInstrumentRecord* i) {
        // Set before the type test, so that instruments of other types end with -1 as well.
        i->FirstCurrencyId = -1;
        if (i->InstrumentType != 1)
            return;
        std::u16string first = FirstCurrencyOfSymbol(i->DisplaySymbol.Str());
        const ZdICurrency* currency = first.empty() ? nullptr : CurrencyBySymbolText(first);
        if (currency != nullptr)
            i->FirstCurrencyId = Id(currency->CurrencyId);
    });
}

// SetZdProperties calls this when the suffix setting changes. The stored names are rebuilt first,
// so that whoever rereads a list on its notice gets the new symbols.
void TProcessingData::UpdateSymbolNames()
{
    FInstrumentStorage.BeginUpdate();
    FInstrumentStorage.ForEach([this](ZdEInstrumentRecord* i) { i->DisplaySymbol.AssignCut(DisplaySymbol(i)); });
    FInstrumentStorage.EndUpdate();
    for (TNotifyList list : {nlInstruments, nlPositions, nlTickets, nlUsers, nlOrders, nlRaqs, nlInstruments,
                             nlProfiles, nlFMPositions, nlAggregateOrders, nlOffsetPositions, nlOffsetOrders,
                             nlCurrencies, nlCounterparties, nlDefaultConversionRates}) {
        // This list has a notice of its own that takes three ids, so the plain form with a single
        // id 0 doesn't fit it.
        if (list == nlOffsetPositions) {
            SendOffsetPositionNotice(~0u, ~0u, ~0u, ckChanged);
        } else {
            Notify(list, 0, ckChanged);
        }
    }
}

// Unknown ids and instruments that already have the status are passed over, so an id listed twice
// causes one notice, not two.
void TProcessingData::SetInstrumentsPortfolioStatus(const std::int32_t* ids, std::int32_t count, std::uint8_t status)
{
    for (std::int32_t i = 0; ids != nullptr && i < count; ++i) {
        ZdEInstrumentRecord* instrument = InstrumentById(ids[i]);
        if (instrument == nullptr || instrument->PortfolioStatus == status)
            continue;
        instrument->PortfolioStatus = status;
        Notify(nlInstruments, ids[i], ckPortfolioStatus);
    }
}

// --------------------------------------------------- lots and margins

double TProcessingData::GetLotSize(std::int32_t accountId, std::int32_t instrumentId, bool pairAsOne) const
{
    // The answer 1.0 is the neutral lot size, used when the account, the instrument, its type or
    // the profile property gives nothing better.
    const ZdEDealerAccountRecord* account = GetAccount(accountId);
    const ZdEInstrumentRecord* instrument = InstrumentById(instrumentId);
    if (account == nullptr || instrument == nullptr)
        return 1.0;
    switch (instrument->InstrumentType) {
        case 1: return pairAsOne ? 1.0 : static_cast<double>(account->Property1);
        case 2:
        case 3: {
            std::u16string value = GetAccountProfilePropertyValue(accountId, 5035, instrumentId);
            if (value.empty())
                return 1.0;
            // For type 3 the property is in hundredths: "250" gives 2.5, while for type 2 it gives
            // 250. The fallbacks differ for the same reason, and both come out as 1.
            return instrument->InstrumentType == 2 ? StrToFloatDot(value, 1.0) : StrToFloatDot(value, 100.0) / 100;
        }
        default: return 1.0;
    }
}

// Turns a percentage into a fraction, so 2.5 becomes 0.025. The result is -1 when there is no
// rate; callers that multiply should go through MarginRate.
double TProcessingData::GetMRPMultiplier(std::int32_t accountId, std::int32_t instrumentId) const
{
    const ZdEInstrumentRecord* instrument = InstrumentById(instrumentId);
    if (instrument == nullptr)
        return -1.0;
    double value = -1.0;
    if (instrument->InstrumentType == 1) {
        // Type 1 takes the account's own property and otherwise the instrument's default.
        // GetDefaultMrp answers 0 when it has no entry, so a missing default gives a rate of 0
        // here, not -1.
        const ZdEAccountPropertyRecord* p = FAccountPropertiesStorage.Find(accountId, 5001, instrumentId);
        value = p != nullptr ? StrToFloatDot(p->Value.Str(), -1.0) : GetDefaultMrp(instrumentId);
    } else {
        std::u16string text = GetAccountProfilePropertyValue(accountId, 5001, instrumentId);
        // No default is consulted for the other types: an empty property leaves -1, while text
        // that isn't a number counts as 0.
        if (!text.empty())
            value = StrToFloatDot(text, 0.0);
    }
    // Without a rate the answer stays the sentinel -1, not a rate of -1 %.
    if (value < 0)
        return -1.0;
    return value / 100;
}

// Maps the -1 for "no rate" to 0, so that a missing rate yields no margin instead of a negative
// one.
double TProcessingData::MarginRate(std::int32_t accountId, std::int32_t instrumentId) const
{
    double rate = GetMRPMultiplier(accountId, instrumentId);
    return rate < 0 ? 0 : rate;
}

// Gives the margin in the account's currency. The sign of amount is kept, so a negative amount
// gives a negative margin.
double TProcessingData::GetMargin(const ZdEDealerAccountRecord* account, const ZdEInstrumentRecord* instrument,
                                  std::int64_t amount) const
{
    if (account == nullptr || instrument == nullptr)
        return 0;
    double rate = MarginRate(account->AccountId, Id(instrument->InstrumentId));
    auto a = static_cast<double>(amount);
    // The amount is already in the account's currency here, so neither price nor conversion
    // applies: a rate of 0.02 on 100000 gives 2000.
    if (instrument->InstrumentType == 1 && instrument->FirstCurrencyId == account->CurrencyId)
        return rate * a;
    // Mid turns the amount into the second currency and the conversion rate turns that into the
    // account's. With rate 0.02, amount 100000, Mid 1.5, conversion 0.8 and contract size 1 the
    // margin is 2400. A Mid or conversion rate of 0 makes it 0.
    return rate * a * instrument->Mid * GetSourceToAccountCR(Id(instrument->SecondCurrencyId), account->AccountId) *
           instrument->ContractSize;
}

double TProcessingData::GetMarginInApplicationCurrency(const ZdEDealerAccountRecord* account,
                                                       const ZdEInstrumentRecord* instrument, std::int64_t amount) const
{
    // The check is needed for the AccountId read below; a null instrument is left to GetMargin,
    // which answers 0.
    if (account == nullptr)
        return 0;
    return GetMargin(account, instrument, amount) * GetAccountToApplicationCR(account->AccountId);
}

// Without clearFirst the records are merged: a known instrument gets the new Mrp, and those not
// mentioned keep theirs. A null batch with clearFirst just empties the storage.
void TProcessingData::FillDefaultMrps(const ZdIDefaultMrp* records, std::int32_t count, bool clearFirst)
{
    FDefMRpsStorage.BeginUpdate();
    if (clearFirst)
        FDefMRpsStorage.Clear();
    for (std::int32_t i = 0; records != nullptr && i < count; ++i) {
        if (ZdIDefaultMrp* stored = FDefMRpsStorage.Find(Id(records[i].InstrumentId))) {
            stored->Mrp = records[i].Mrp;
        } else {
            FDefMRpsStorage.Add(records[i]);
        }
    }
    FDefMRpsStorage.EndUpdate();
}

// The value is a percentage, which GetMRPMultiplier divides by 100. An instrument without an entry
// gets 0.
double TProcessingData::GetDefaultMrp(std::int32_t instrumentId) const
{
    const ZdIDefaultMrp* stored = FDefMRpsStorage.Find(instrumentId);
    return stored != nullptr ? stored->Mrp : 0.0;
}

std::int64_t TProcessingData::ScaleAmount(std::int32_t instrumentId, bool toStore, std::int64_t value) const
{
    return ScaleAmount(InstrumentById(instrumentId), toStore, value);
}

// Type 3 amounts are stored in hundredths of the outside value; other types and a null instrument
// pass through unchanged. Storing rounds, so a round trip can lose the last two digits: 1234 is
// stored as 12 and comes back as 1200.
std::int64_t TProcessingData::ScaleAmount(const ZdEInstrumentRecord* instrument, bool toStore, std::int64_t value)
{
    if (instrument == nullptr || instrument->InstrumentType != 3)
        return value;
    return toStore ? RoundHalfEven(static_cast<double>(value) / 100.0) : value * 100;
}

double TProcessingData::HalfSpreadMarkup(std::int32_t instrumentId, std::int32_t userId) const
{
    return HalfSpreadMarkup(InstrumentById(instrumentId), instrumentId, userId);
}

double TProcessingData::HalfSpreadMarkup(const ZdEInstrumentRecord* instrument, std::int32_t instrumentId,
                                         std::int32_t userId) const
{
    // PointFactor is a divisor below and can be 0, for example for a type 3 instrument whose
    // contract size is 0.
    if (instrument == nullptr || instrument->PointFactor == 0)
        return 0;
    // 5051 is a user profile's code: UserProfileProperty's test is known to pass.
    const ZdEProfilePropertyRecord* property = ProfileProperty(userId, 5051, instrumentId);
    if (property == nullptr)
        return 0;
    // The sign is ignored, so "-3" means the same as "3", and text that isn't a number gives 0,
    // hence no markup. Widening to 64 bits first lets even the smallest 32-bit value have an
    // absolute value.
    std::int64_t spread = std::llabs(static_cast<std::int64_t>(StrToIntDef(property->Value.Str(), 0)));
    if (spread <= 0)
        return 0;
    // Converts points to a price and takes half: a spread of 3 with PointFactor 10000 gives
    // 0.00015. Halving in floating point keeps the half point of odd spreads.
    return (1.0 / instrument->PointFactor) * (static_cast<double>(spread) / 2);
}

// The contract size counts only for instruments with at least one decimal. The pointer is read
// unchecked, so callers must pass a real instrument.
double TProcessingData::ValueMultiplier(const ZdEInstrumentRecord* instrument) const
{
    return instrument->Decimals >= 1 ? static_cast<double>(instrument->ContractSize) : 1.0;
}

// ------------------------------------------------------ quote statistics

void TProcessingData::FillQuoteInfo(const ZdIQuoteInfo* records, std::int32_t count)
{
    // The processor may be absent; then the records are dropped here, GetQuoteInfo returns null
    // and ResetAllQuoteInfo does nothing.
    if (!FQuoteInfoProcessor || records == nullptr || count == 0)
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        const ZdIQuoteInfo& r = records[i];
        FQuoteInfoProcessor->SetQuoteInfo(Id(r.InstrumentId), r.High, r.Low, r.Open, r.High2, r.Low2, r.High3, r.Low3);
    }
}

ZdEQuoteInfoRecord* TProcessingData::GetQuoteInfo(std::int32_t instrumentId) const
{
    return FQuoteInfoProcessor ? FQuoteInfoProcessor->Find(instrumentId) : nullptr;
}

void TProcessingData::ResetAllQuoteInfo()
{
    if (FQuoteInfoProcessor)
        FQuoteInfoProcessor->ResetAll();
}

// ------------------------------------------------------------ currencies

void TProcessingData::FillCurrencies(const ZdICurrency* records, std::int32_t count)
{
    // A full replacement, unlike FillInstruments: currencies not in the batch are gone afterwards,
    // and a null batch leaves the list empty.
    FCurrencyStorage.BeginUpdate();
    FCurrencyStorage.Clear();
    // The flag delivered with the record is discarded. It stays 0 until UpdateCurrenciesHaveAllCR
    // works it out from the rates held here.
    for (std::int32_t i = 0; records != nullptr && i < count; ++i)
        FCurrencyStorage.Add(records[i])->HaveAllCR = 0;
    FCurrencyStorage.EndUpdate();
    Notify(nlCurrencies, 0, ckReloaded);
}

// Both sides are put in upper case, so "usd" finds "USD". The first match is returned, or null if
// there is none.
ZdICurrency* TProcessingData::CurrencyBySymbolText(std::u16string_view symbol) const
{
    std::u16string wanted = UpperWide(symbol);
    return FCurrencyStorage.FindFirst(
        [&](const ZdICurrency* c) { return UpperAscii(c->CurrencySymbol.Str()) == wanted; });
}

ZdICurrency* TProcessingData::CurrencyBySymbol(const char16_t* symbol) const
{
    return symbol != nullptr ? CurrencyBySymbolText(WideFromPointer(symbol)) : nullptr;
}

std::int32_t TProcessingData::CurrencyIdBySymbol(const char16_t* symbol) const
{
    const ZdICurrency* c = CurrencyBySymbol(symbol);
    return c != nullptr ? Id(c->CurrencyId) : -1;
}

// Reads the flag as last computed, so it can lag behind the rates until UpdateCurrenciesHaveAllCR
// runs again. An unknown id gives false.
bool TProcessingData::CurrencyHaveAllCR(std::int32_t id) const
{
    const ZdICurrency* c = GetCurrency(id);
    return c != nullptr && c->HaveAllCR != 0;
}

void TProcessingData::UpdateCurrenciesHaveAllCR()
{
    FCurrencyStorage.ForEach([this](ZdICurrency* target) {
        // Searches for a source that has no rate to this target; finding none means the set is
        // complete. The currency itself is among the sources tested. With 10 currencies the whole
        // pass makes up to 100 checks.
        bool all = FCurrencyStorage.FindFirst([&](const ZdICurrency* source) {
            return !HaveCR(Id(source->CurrencyId), Id(target->CurrencyId));
        }) == nullptr;
        target->HaveAllCR = all ? 1 : 0;
    });
    Notify(nlCurrencies, 0, ckChanged);
}

// ----------------------------------------------------- conversion rates

void TProcessingData::FillConversionRates(const ZdIConversionRate* records, std::int32_t count)
{
    // Replaces the whole table and sends one notice. No user is recalculated here, in contrast to
    // UpdateConversionRate.
    FDefaultConversionRatesStorage.Clear();
    for (std::int32_t i = 0; records != nullptr && i < count; ++i) {
        FDefaultConversionRatesStorage.SetRate(Id(records[i].SourceCurrencyId), Id(records[i].TargetCurrencyId),
                                               records[i].Rate);
    }
    Notify(nlDefaultConversionRates, 0, ckReloaded);
}

// Stores a rate quietly, with no notice and no recalculation; UpdateConversionRate is the one that
// does both.
double TProcessingData::PutCRValue(std::int32_t source, std::int32_t target, double rate)
{
    return FDefaultConversionRatesStorage.SetRate(source, target, rate);
}

void TProcessingData::UpdateConversionRate(std::int32_t source, std::int32_t target, double rate)
{
    const ZdEConversionRateRecord* stored = FDefaultConversionRatesStorage.FindPair(source, target);
    // An identical rate ends the call here, which spares the walk over all positions, tickets and
    // perhaps accounts.
    if (stored != nullptr && stored->Rate == rate)
        return;
    // Noted before SetRate puts the pair into the table, because the notice has to tell a new pair
    // from a changed one.
    bool existed = stored != nullptr;
    FDefaultConversionRatesStorage.SetRate(source, target, rate);
    // Has to follow SetRate, so that the recalculation works with the new rate.
    RefreshUsersForRate(source, target);
    Notify(nlDefaultConversionRates, TDefaultConversionRatesStorage::PairKey(source, target),
           existed ? ckChanged : ckAdded);
}

// Gathers the users whose figures may depend on this rate and recalculates them together at the
// end, so a user with many positions isn't recalculated for each one.
void TProcessingData::RefreshUsersForRate(std::int32_t source, std::int32_t target)
{
    // The set is a member that is reused between calls, so ids from an earlier run must be dropped
    // first.
    FUsersToRefresh.Reset();
    auto consider = [&](std::int32_t instrumentId, std::int32_t accountId) {
        const ZdEInstrumentRecord* instrument = InstrumentById(instrumentId);
        const ZdEDealerAccountRecord* account = GetAccount(accountId);
        // Amounts on an instrument are converted from its second currency, as in GetMargin, so
        // holdings with a different one are passed over.
        if (instrument == nullptr || account == nullptr || Id(instrument->SecondCurrencyId) != source)
            return;
        if (account->CurrencyId == target)
            FUsersToRefresh.AddId(account->TraderId);
        if (account->OwnerId != account->TraderId)
            FUsersToRefresh.AddId(account->OwnerId);
    };
    FPositionStorage.ForEach([&](const ZdEPositionRecord* p) { consider(p->InstrumentId, p->AccountId); });
    FTicketStorage.ForEach([&](const ZdETicketRecord* t) { consider(t->InstrumentId, t->AccountId); });
    // A rate into the application currency also changes the totals of accounts kept in the source
    // currency, even of those without any position or ticket.
    if (target == ApplicationCurrency()) {
        FAccountStorage.ForEach([&](const ZdEDealerAccountRecord* a) {
            if (a->CurrencyId == source)
                AddUsersOfRecord(FUsersToRefresh, a->TraderId, a->OwnerId);
        });
    }
    RecalculateUsersToRefresh(false, false, true);
}

// A target of -1 means the application currency. Equal ids give 1.0 without a lookup.
double TProcessingData::GetDefaultRate(std::int32_t source, std::int32_t target) const
{
    if (target == source)
        return 1.0;
    return GetCR(source, target == -1 ? ApplicationCurrency() : target);
}

// Reads a rate set for this one account. The answer 0 means "use the default", so a missing
// property, unreadable text and a stored zero are all alike to the callers.
double TProcessingData::GetCustomAccountCR(std::int32_t accountId, std::int32_t currencyId) const
{
    const ZdEAccountPropertyRecord* p = FAccountPropertiesStorage.Find(accountId, 4003, currencyId);
    return p != nullptr ? StrToFloatDot(p->Value.Str(), 0.0) : 0.0;
}

// Tests only that the property exists. An account with a stored "0" therefore has a rate here,
// although GetSourceToAccountCR falls back to the default for it.
bool TProcessingData::AccountHaveCR(std::int32_t accountId, std::int32_t currencyId) const
{
    return FAccountPropertiesStorage.Find(accountId, 4003, currencyId) != nullptr;
}

// The account's own rate wins: with 1.3 set for the account and 1.25 in the default table, the
// result is 1.3. An unknown account gives 0, which turns products such as the margin into 0.
double TProcessingData::GetSourceToAccountCR(std::int32_t source, std::int32_t accountId) const
{
    const ZdEDealerAccountRecord* account = GetAccount(accountId);
    if (account == nullptr)
        return 0.0;
    double custom = GetCustomAccountCR(accountId, source);
    return custom != 0 ? custom : GetDefaultRate(source, account->CurrencyId);
}

// Converts in two steps, source to account and account to application: 0.8 and 1.5 give 1.2. A
// custom account rate replaces the first step only.
double TProcessingData::GetSourceToAccountToApplicationCR(std::int32_t source, std::int32_t accountId) const
{
    const ZdEDealerAccountRecord* account = GetAccount(accountId);
    // An unknown account is treated as if it were kept in the application currency, which makes
    // the second step 1.
    std::int32_t accountCurrency = account != nullptr ? account->CurrencyId : ApplicationCurrency();
    double r = GetCustomAccountCR(accountId, source);
    if (r == 0) {
        // Going out and back should give 1, but the two stored rates need not be exact inverses:
        // 0.8 times 1.26 would give 1.008. A custom rate skips this shortcut and is always
        // applied.
        if (source == ApplicationCurrency())
            return 1.0;
        r = GetDefaultRate(source, accountCurrency);
    }
    return GetDefaultRate(accountCurrency, ApplicationCurrency()) * r;
}

// Passes -1 to ask for the application currency. An unknown account gives 0, not 1, so amounts
// converted with it vanish instead of passing unconverted.
double TProcessingData::GetAccountToApplicationCR(std::int32_t accountId) const
{
    const ZdEDealerAccountRecord* account = GetAccount(accountId);
    return account != nullptr ? GetDefaultRate(account->CurrencyId, -1) : 0.0;
}

} // namespace zd
