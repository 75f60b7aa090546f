/*
 * Stores broker records in paged storages: instruments, the groups they belong to, counterparty
 * quotes, conversion rates and rolling quote statistics. Adding an instrument also links it into
 * two group storages, one keyed by its underlying and one by display name; finalizing it releases
 * its lists and takes it out of both. Groups hold pointers to the stored instrument records, so a
 * record has to leave its groups before its slot goes away. Conversion rates are looked up by the
 * pair itself, while a packed key gives a second, slower way in. Quote updates feed a fixed-length
 * window per instrument, from which highs, lows, streaks, deviation and change are derived.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "broker/Zd/store/RecordStorages.h"
#include "broker/Zd/common/SharedProcs.h"
#include "broker/Zd/common/Text.h"

namespace zd {

// ------------------------------------------------------ instrument groups

TInsGroupStorage::TInsGroupStorage(std::int32_t perPage, std::int32_t instrumentsPerPage)
    : TRecordStorage("TInsGroupStorage", perPage), FInstrumentsRM(instrumentsPerPage)
{
}

ZdEInsGroupRecord* TInsGroupStorage::AddGroup(std::int32_t id, std::u16string_view name, std::int32_t valueA,
                                              std::int32_t valueB)
{
    ZdEInsGroupRecord fresh{};
    fresh.Id = id;
    fresh.Name.AssignCut(name);
    fresh.ValueA = valueA;
    fresh.ValueB = valueB;
    return Add(fresh);
}

// Compares upper-cased copies of both names, so case does not matter. It scans the groups rather
// than using the id lookup, which makes it slower than Find.
ZdEInsGroupRecord* TInsGroupStorage::FindByName(std::u16string_view name) const
{
    std::u16string wanted = UpperWide(name);
    return FindFirst([&](const ZdEInsGroupRecord* g) { return UpperWide(g->Name.Str()) == wanted; });
}

void TInsGroupStorage::LinkInstrument(ZdEInsGroupRecord* group, ZdEInstrumentRecord* instrument)
{
    if (group == nullptr || instrument == nullptr)
        return;
    // The list head lives in the group record, so the value returned by Add or Remove must be
    // stored back each time.
    group->Instruments = FInstrumentsRM.Add(group->Instruments, instrument);
    UpdateMainInstrument(group);
}

void TInsGroupStorage::UnlinkInstrument(ZdEInsGroupRecord* group, std::int32_t instrumentId)
{
    if (group == nullptr)
        return;
    group->Instruments = FInstrumentsRM.Remove(group->Instruments, instrumentId);
    // The removed instrument may have supplied the main fields or the largest decimals, so both
    // are worked out again from the remaining members.
    UpdateMainInstrument(group);
}

// Derives the group's main instrument and largest decimal count in one walk over its members. An
// empty group returns early and keeps the values it had.
void TInsGroupStorage::UpdateMainInstrument(ZdEInsGroupRecord* group)
{
    if (group == nullptr || group->Instruments == nullptr)
        return;
    std::int32_t maxDecimals = 0;
    bool mainFound = false;
    bool first = true;
    for (TIntRMNode* n = group->Instruments; n != nullptr; n = n->Next) {
        const auto* instrument = static_cast<const ZdEInstrumentRecord*>(n->Record);
        if (instrument->Decimals > maxDecimals)
            maxDecimals = instrument->Decimals;
        // An instrument without an underlying is the main one, and a group may hold only one such
        // member. The largest decimals found so far are stored before Raise reports a second.
        bool isMain = instrument->UnderlyingInstrumentId == 0;
        if (isMain && mainFound) {
            group->MaxDecimals = maxDecimals;
            Raise("Wrong main instrument for underlying");
        }
        // The first member stands in until a main one turns up. With members whose underlying ids
        // are 7, 0, 7, the first fills the fields, the second replaces it and the third changes
        // nothing.
        if (first || isMain) {
            group->MainSecondCurrencyId = instrument->SecondCurrencyId;
            group->MainInstrumentId = instrument->InstrumentId;
            group->MainValue5 = instrument->InstrumentValue5;
        }
        mainFound = mainFound || isMain;
        first = false;
    }
    group->MaxDecimals = maxDecimals;
}

void TInsGroupStorage::FinalizeRecord(std::uint8_t* record)
{
    auto* group = reinterpret_cast<ZdEInsGroupRecord*>(record);
    // The member nodes belong to FInstrumentsRM, not to the record's page, so they are given back
    // here; the instruments themselves are not touched.
    FInstrumentsRM.ClearList(group->Instruments);
    group->Instruments = nullptr;
}

void TInsGroupStorage::Clear()
{
    // Records are cleared before the nodes they point to. Changed is set afterwards in every case,
    // so clearing an empty storage also counts as a change.
    TRecordStorage::Clear();
    FInstrumentsRM.Clear();
    Changed = true;
}

void TInsGroupStorage::DumpSections(std::string& out) const
{
    Section(out, "FInstrumentsRM: ", FInstrumentsRM.DumpInfo());
}

// ------------------------------------------------------------ instruments

TInstrumentStorage::TInstrumentStorage(const TInstrumentPageSizes& s, std::int32_t userDataSize)
    : TRecordStorage("TInstrumentStorage", s.Instruments), FPostitionsRM(s.Positions), FTicketsRM(s.Tickets),
      FOrdersRM(s.Orders), FRaqsRM(s.Raqs), FAggregateOrdersRM(s.AggregateOrders),
      FOffsetPositionsRM(s.OffsetPositions), FFMPositionsRM(s.Positions), FNoGroups(s.InstrumentGroups, s.Instruments),
      FUnderlGroups(s.InstrumentGroups, s.Instruments), FUserDataSize(userDataSize)
{
    // A base destructor runs after this class's list managers and group storages are destroyed,
    // and can no longer reach this class's FinalizeRecord.
    FClearOnDestroy = false;
    if (userDataSize > 0)
        FUserData = std::make_unique<TCustomPageManager>(userDataSize, s.Accounts);
}

ZdEInstrumentRecord* TInstrumentStorage::Add(const ZdEInstrumentRecord& record)
{
    ZdEInstrumentRecord* stored = TRecordStorage::Add(record);
    // A UserData pointer in the caller's record is not taken over. The stored record gets its own
    // zero-filled block of FUserDataSize bytes, or null when no user data size was configured.
    stored->UserData = nullptr;
    if (FUserData) {
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(FUserDataSize), 0);
        stored->UserData = FUserData->AddNode(zeros.data()).Address;
    }
    // Grouping has to use the stored record, because group nodes keep its address and the caller's
    // copy may not outlive the call.
    Regroup(stored, true);
    return stored;
}

void TInstrumentStorage::ClearAggregateOrderLinks()
{
    // The heads are set to null before the manager drops its nodes, so no instrument is left
    // pointing into released memory.
    ForEach([](ZdEInstrumentRecord* i) { i->AggregateOrders = nullptr; });
    FAggregateOrdersRM.Clear();
}

// Unlinking relies on the group id remembered in the record, where 0 means it never joined a
// group. Linking prefers that remembered id and otherwise looks for a group named by the
// underlying's id.
void TInstrumentStorage::RegroupUnderlying(ZdEInstrumentRecord* instrument, bool link)
{
    if (!link) {
        if (instrument->UnderlyingGroupId != 0) {
            FUnderlGroups.UnlinkInstrument(FUnderlGroups.Find(instrument->UnderlyingGroupId),
                                           static_cast<std::int32_t>(instrument->InstrumentId));
        }
        return;
    }
    auto underlying = static_cast<std::int32_t>(instrument->UnderlyingInstrumentId);
    auto own = static_cast<std::int32_t>(instrument->InstrumentId);
    ZdEInsGroupRecord* group =
        FUnderlGroups.Find(instrument->UnderlyingGroupId != 0 ? instrument->UnderlyingGroupId : underlying);
    // Only an instrument with no underlying, or one that names itself, may open a group, under its
    // own id. Instrument 5 with underlying 0 opens group 5; instrument 8 with underlying 5 then
    // joins it. If 8 comes first it stays ungrouped until it is regrouped later.
    if (group == nullptr && (underlying == 0 || underlying == own)) {
        group = FUnderlGroups.AddGroup(own, instrument->Symbol.Str(), 0, 0);
    }
    if (group == nullptr)
        return; // its underlying has no group yet
    FUnderlGroups.LinkInstrument(group, instrument);
    instrument->UnderlyingGroupId = group->Id;
}

void TInstrumentStorage::RegroupName(ZdEInstrumentRecord* instrument, bool link)
{
    std::u16string symbol = instrument->DisplaySymbol.Str();
    auto own = static_cast<std::int32_t>(instrument->InstrumentId);
    if (!link) {
        // Without a remembered id the group is sought by display symbol. Either search may come
        // back null, which UnlinkInstrument accepts.
        ZdEInsGroupRecord* group =
            instrument->NameGroupId != 0 ? FNoGroups.Find(instrument->NameGroupId) : FNoGroups.FindByName(symbol);
        FNoGroups.UnlinkInstrument(group, own);
        return;
    }
    // Type 1 instruments use the bare symbol; other types append a dash and their display name, so
    // they get a different group name.
    std::u16string name = instrument->InstrumentType == 1 ? symbol : symbol + u"-" + InstrumentDisplayName(instrument);
    if (instrument->NameGroupId != 0) {
        ZdEInsGroupRecord* old = FNoGroups.Find(instrument->NameGroupId);
        // The comparison ignores case, so a change of case alone keeps the instrument in its
        // group.
        if (old != nullptr && UpperWide(old->Name.Str()) != UpperWide(name)) {
            // A renamed instrument leaves its old group, so that it is never in two
            // and its id names one group only.
            FNoGroups.UnlinkInstrument(old, own);
            // A new group takes the instrument's own id, which may be the id of the group just
            // left. If instrument 5 is renamed and group 5 is now empty, it must be deleted before
            // another group 5 is added below.
            if (old->Instruments == nullptr)
                FNoGroups.Delete(old->Id);
            instrument->NameGroupId = 0;
        } else if (old == nullptr) {
            // The remembered id no longer leads to a group, so it is dropped and the branch below
            // creates a fresh one.
            instrument->NameGroupId = 0;
        }
    }
    if (instrument->NameGroupId == 0) {
        ZdEInsGroupRecord* group = FNoGroups.AddGroup(own, name, 0, 0);
        FNoGroups.LinkInstrument(group, instrument);
        instrument->NameGroupId = group->Id;
    } else {
        FNoGroups.LinkInstrument(FNoGroups.Find(instrument->NameGroupId), instrument);
    }
}

void TInstrumentStorage::Regroup(ZdEInstrumentRecord* instrument, bool link)
{
    if (instrument == nullptr)
        return;
    RegroupUnderlying(instrument, link);
    RegroupName(instrument, link);
}

// An unknown id makes Find return null, which Regroup ignores.
void TInstrumentStorage::RegroupInstrument(std::int32_t id) { Regroup(Find(id), true); }

void TInstrumentStorage::RegroupAll()
{
    // Instruments added before their underlying can join its group on this pass, since that group
    // exists by now.
    ForEach([this](ZdEInstrumentRecord* i) { Regroup(i, true); });
}

void TInstrumentStorage::FinalizeRecord(std::uint8_t* record)
{
    auto* i = reinterpret_cast<ZdEInstrumentRecord*>(record);
    i->Positions = FPostitionsRM.Emptied(i->Positions);
    i->Tickets = FTicketsRM.Emptied(i->Tickets);
    i->Orders = FOrdersRM.Emptied(i->Orders);
    i->Raqs = FRaqsRM.Emptied(i->Raqs);
    i->AggregateOrders = FAggregateOrdersRM.Emptied(i->AggregateOrders);
    i->FMPositions = FFMPositionsRM.Emptied(i->FMPositions);
    i->OffsetPositions = FOffsetPositionsRM.Emptied(i->OffsetPositions);
    // Must happen while the record still holds its ids and symbol. Otherwise the groups would keep
    // a pointer to this slot, and the next UpdateMainInstrument would read it through the node.
    Regroup(i, false);
    if (FUserData && i->UserData != nullptr)
        FUserData->DeleteByAddress(i->UserData);
    i->UserData = nullptr;
}

void TInstrumentStorage::Clear()
{
    // The records go first, while the managers still hold the nodes and groups those records refer
    // to.
    TRecordStorage::Clear();
    FPostitionsRM.Clear();
    FTicketsRM.Clear();
    FOrdersRM.Clear();
    FRaqsRM.Clear();
    FAggregateOrdersRM.Clear();
    FOffsetPositionsRM.Clear();
    FFMPositionsRM.Clear();
    FNoGroups.Clear();
    FUnderlGroups.Clear();
    if (FUserData)
        FUserData->Clear();
}

void TInstrumentStorage::DumpSections(std::string& out) const
{
    Section(out, "FPostitionsRM: ", FPostitionsRM.DumpInfo());
    Section(out, "FTicketsRM: ", FTicketsRM.DumpInfo());
    Section(out, "FOrdersRM: ", FOrdersRM.DumpInfo());
    Section(out, "FRaqsRM:", FRaqsRM.DumpInfo());
    Section(out, "FAggregateOrdersRM: ", FAggregateOrdersRM.DumpInfo());
    Section(out, "FOffsetPositionsRM: ", FOffsetPositionsRM.DumpInfo());
    Section(out, "FNoGroups: ", FNoGroups.DumpInfo());
    Section(out, "FUnderlGroups: ", FUnderlGroups.DumpInfo());
    if (FUserData)
        Section(out, "FUserData: ", FUserData->DumpInfo());
}

// ------------------------------------------------- counterparty quotes

ZdECPQuoteRecord* TCPQuoteStorage::BestQuote(std::int32_t instrumentId, std::uint8_t side, double amount) const
{
    if (amount == 0 || std::isnan(amount))
        return nullptr;
    ZdECPQuoteRecord* best = nullptr;
    ForEach([&](ZdECPQuoteRecord* q) {
        if (static_cast<std::int32_t>(q->InstrumentId) != instrumentId)
            return;
        // Written as a negated test so that a quote with a NaN limit is skipped too.
        if (!(q->MaxAmount >= amount && q->MinAmount <= amount))
            return;
        // The strict comparison keeps the earlier quote when two prices are equal.
        if (best == nullptr || (side == 0 ? q->CPBid > best->CPBid : q->CPAsk < best->CPAsk))
            best = q;
    });
    return best;
}

// ---------------------------------------------------- conversion rates

TDefaultConversionRatesStorage::TDefaultConversionRatesStorage()
    : FPages(sizeof(ZdEConversionRateRecord), kTripleKeySize, 1000)
{
}

// Packs two ids into one number, with 0 kept as 0. From 30001 and to 30002 give 2 * 1024 + 3 =
// 2051. The key is not unique once the second part reaches 1024: 30000 with 31023 and 30001 with 0
// both give 2048.
std::int32_t TDefaultConversionRatesStorage::PairKey(std::int32_t from, std::int32_t to)
{
    // Unsigned arithmetic makes ids below 29999 wrap around instead of overflowing a signed value.
    std::uint32_t a = from == 0 ? 0u : static_cast<std::uint32_t>(from) - 29999u;
    std::uint32_t b = to == 0 ? 0u : static_cast<std::uint32_t>(to) - 29999u;
    return static_cast<std::int32_t>(a * 1024u + b);
}

ZdEConversionRateRecord* TDefaultConversionRatesStorage::FindPair(std::int32_t from, std::int32_t to) const
{
    // Both ids are part of the lookup key, so pairs with the same packed key remain separate.
    TTripleKey key{PairKey(from, to), from, to};
    return reinterpret_cast<ZdEConversionRateRecord*>(FPages.FindRecord(&key));
}

// Scans the slots in order and returns the first match. When several pairs share the key the
// answer depends on slot order, which KeyIsShared lets a caller detect.
ZdEConversionRateRecord* TDefaultConversionRatesStorage::FindByKey(std::int32_t pairKey) const
{
    for (std::int32_t slot = 0; slot < Capacity(); ++slot) {
        ZdEConversionRateRecord* r = RateAt(slot);
        if (r != nullptr && r->PairKey == pairKey)
            return r;
    }
    return nullptr;
}

bool TDefaultConversionRatesStorage::KeyIsShared(std::int32_t pairKey) const
{
    bool seen = false;
    for (std::int32_t slot = 0; slot < Capacity(); ++slot) {
        const ZdEConversionRateRecord* r = RateAt(slot);
        if (r == nullptr || r->PairKey != pairKey)
            continue;
        if (seen)
            return true;
        seen = true;
    }
    return false;
}

double TDefaultConversionRatesStorage::SetRate(std::int32_t from, std::int32_t to, double rate)
{
    // An existing pair is updated in place, so setting a rate twice does not create a second
    // record.
    if (ZdEConversionRateRecord* stored = FindPair(from, to)) {
        stored->Rate = rate;
        return stored->Rate;
    }
    ZdEConversionRateRecord fresh{PairKey(from, to), from, to, rate};
    return reinterpret_cast<ZdEConversionRateRecord*>(FPages.Add(&fresh).Address)->Rate;
}

double TDefaultConversionRatesStorage::GetRate(std::int32_t from, std::int32_t to) const
{
    const ZdEConversionRateRecord* r = FindPair(from, to);
    // A missing pair reads as 0.0, the same as a stored zero rate. The reverse pair is not tried.
    return r != nullptr ? r->Rate : 0.0;
}

std::string TDefaultConversionRatesStorage::DumpInfo() const
{
    return Fmt("%s Dump Info:\r\n%s", "TDefaultConversionRatesStorage", FPages.DumpInfo().c_str());
}

// ---------------------------------------------------- quote information

void TQuoteInfoStorage::FinalizeRecord(std::uint8_t* record)
{
    auto* info = reinterpret_cast<ZdEQuoteInfoRecord*>(record);
    // The window comes from calloc in SetQuoteInfo, so it must be released with free; a null
    // window is fine here.
    std::free(info->Window);
    info->Window = nullptr;
    info->WindowCount = 0;
}

TQuoteInfoProcessor::TQuoteInfoProcessor(std::int32_t perPage, std::int32_t quotesPerInstrument)
    : FStorage(perPage), FQuotesPerInstrumentCount(quotesPerInstrument)
{
}

ZdEQuoteInfoRecord* TQuoteInfoProcessor::SetQuoteInfo(std::int32_t instrumentId, double high, double low, double open,
                                                      double high2, double low2, double high3, double low3)
{
    ZdEQuoteInfoRecord* info = FStorage.Find(instrumentId);
    if (info == nullptr) {
        ZdEQuoteInfoRecord fresh{};
        fresh.InstrumentId = instrumentId;
        info = FStorage.Add(fresh);
        // The window is allocated once, when the record is created, with exactly the length
        // UpdateQuote uses as its limit. Later calls replace only the seven prices and leave the
        // window alone.
        if (FQuotesPerInstrumentCount > 0) {
            info->Window = static_cast<ZdQuoteWindowEntry*>(
                std::calloc(static_cast<std::size_t>(FQuotesPerInstrumentCount), sizeof(ZdQuoteWindowEntry)));
            if (info->Window == nullptr)
                throw std::bad_alloc();
        }
        info->WindowCount = 0;
    }
    info->High = high;
    info->Low = low;
    info->Open = open;
    info->High2 = high2;
    info->Low2 = low2;
    info->High3 = high3;
    info->Low3 = low3;
    return info;
}

namespace {
// The streak of one side: how many moves in a row went the same way.
std::int32_t Streak(std::int32_t delta, std::int32_t finalDelta, const std::int32_t prevStreak, std::int32_t prevDelta)
{
    // The streak's sign gives the direction. An unchanged price neither extends nor breaks it, so
    // up, flat, up counts as 2.
    if (delta == 0 || finalDelta == 0)
        return prevStreak;
    if (prevStreak == 0)
        return delta > 0 ? 1 : -1;
    // After a streak of 2, another rise gives 3, while a fall starts over at -1.
    if (delta < 0)
        return prevDelta < 0 ? prevStreak - 1 : -1;
    return prevDelta > 0 ? prevStreak + 1 : 1;
}
} // namespace

void TQuoteInfoProcessor::UpdateQuote(const ZdEInstrumentRecord* instrument, double priceA, double priceB,
                                      double value3)
{
    const std::int32_t length = FQuotesPerInstrumentCount;
    // A zero length means no window was allocated, so this check also protects the accesses
    // through w below.
    if (length <= 0 || instrument == nullptr)
        return;
    const std::int32_t decimals = instrument->Decimals;
    auto id = static_cast<std::int32_t>(instrument->InstrumentId);
    ZdEQuoteInfoRecord* info = FStorage.Find(id);
    if (info == nullptr)
        info = SetQuoteInfo(id, 0, 0, 0, 0, 0, 0, 0);
    ZdQuoteWindowEntry* w = info->Window;

    // A full window loses its oldest entry first, along with that entry's part of the sum. With
    // length 3, entries 1 and 2 move to 0 and 1, and the new quote goes to index 2.
    if (info->WindowCount >= length) {
        if (length == 1) {
            info->WindowSum = 0;
        } else {
            info->WindowSum -= w[0].PriceA + w[0].PriceB;
            std::memmove(w, w + 1, sizeof(ZdQuoteWindowEntry) * static_cast<std::size_t>(length - 1));
        }
        info->WindowCount = length - 1;
    }
    ZdQuoteWindowEntry entry{};
    entry.InstrumentId = id;
    entry.PriceA = RoundToDecimals(priceA, decimals);
    entry.PriceB = RoundToDecimals(priceB, decimals);
    entry.Value3 = value3;
    const std::int32_t at = info->WindowCount;
    info->WindowCount = at + 1;
    info->WindowSum += priceA + priceB;

    // High and Low restart only when the window is empty. With a length above 1 they are not
    // narrowed when old quotes drop out.
    if (at == 0) {
        info->High = entry.PriceA;
        info->Low = entry.PriceA;
    } else {
        const ZdQuoteWindowEntry& p = w[at - 1];
        double scale = std::pow(10.0, decimals);
        // Price moves are counted in units of the last decimal: with 4 decimals, 1.2345 to 1.2347
        // is 2. Rounding removes the floating-point error before the cast.
        auto deltaA = static_cast<std::int32_t>(RoundHalfEven(scale * (entry.PriceA - p.PriceA)));
        auto deltaB = static_cast<std::int32_t>(RoundHalfEven(scale * (entry.PriceB - p.PriceB)));
        // A flat quote carries over the last real move, so the next Streak call still knows the
        // previous direction.
        entry.DeltaA = deltaA != 0 ? deltaA : p.DeltaA;
        entry.DeltaB = deltaB != 0 ? deltaB : p.DeltaB;
        if (entry.PriceA > info->High)
            info->High = entry.PriceA;
        // Low2 of 0 means the range was reset, and without this test Low would stay at 0 for
        // positive prices. It has to be read before Low2 is filled in below.
        if (entry.PriceA < info->Low || info->Low2 == 0)
            info->Low = entry.PriceA;
        entry.StreakA = Streak(deltaA, entry.DeltaA, p.StreakA, p.DeltaA);
        entry.StreakB = Streak(deltaB, entry.DeltaB, p.StreakB, p.DeltaB);
    }
    w[at] = entry;

    // Zero means not set in these four fields. Otherwise they only widen to take in High and Low.
    if (info->High2 == 0 || info->High2 < info->High)
        info->High2 = info->High;
    if (info->High3 == 0 || info->High3 < info->High)
        info->High3 = info->High;
    if (info->Low2 == 0 || info->Low2 > info->Low)
        info->Low2 = info->Low;
    if (info->Low3 == 0 || info->Low3 > info->Low)
        info->Low3 = info->Low;
    // Reads the oldest entry still in the window, so the new entry must already be stored for the
    // case where it is the first.
    if (info->Open == 0)
        info->Open = w[0].PriceA;

    double mid = (entry.PriceA + entry.PriceB) / 2;
    // The sum holds two prices per entry, hence the factor 2. With quotes 1.0/1.2 and 1.2/1.4 the
    // average is 4.8 / 4 = 1.2, the middle is 1.3 and the deviation 0.1.
    info->Deviation = mid - info->WindowSum / (2.0 * info->WindowCount);
    info->DeviationPercent = mid != 0 ? info->Deviation / mid * 100 : 0;
    info->Last = priceA;
    if (info->Open != 0) {
        info->Change = info->Last - info->Open;
        info->ChangePercent = info->Change / info->Open * 100;
    } else {
        info->Change = 0;
        info->ChangePercent = 0;
    }
}

// Zeroes only the prices that UpdateQuote treats as unset. Window, sum and count stay, so
// deviation and streaks carry on, and the next quote takes Open from the oldest entry kept.
void TQuoteInfoProcessor::ResetAll()
{
    FStorage.ForEach([](ZdEQuoteInfoRecord* info) {
        info->High = info->Low = info->Open = info->High2 = info->Low2 = info->High3 = info->Low3 = 0;
    });
}

std::string TQuoteInfoProcessor::DumpInfo() const
{
    return Fmt("%s Dump Info:\r\n%s\r\nFQuotesPerInstrumentCount: %d", "TQuoteInfoProcessor",
               FStorage.DumpInfo().c_str(), FQuotesPerInstrumentCount);
}

} // namespace zd
