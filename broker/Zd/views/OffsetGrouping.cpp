/*
 * Builds a two-level table of instrument groups and their instruments that sets what clients hold
 * against what the dealer has offset, with prices, exposure and profit. Rebuild empties the
 * tables, has AddIns admit the store's instruments and link them under groups, then fills
 * instruments, groups and visible rows, in that order. Later changes take one of two paths:
 * RecomputeInstruments rereads positions and tickets, while RefreshInstruments reworks only what
 * hangs on quotes. Rows and member lists hold addresses of records in FGroups and FInstruments, so
 * those records must stay in place while they are linked. Rebuilds, batch updates and sorts end in
 * Changed, which calls the owner's callback.
 */
#include "broker/Zd/views/OffsetGrouping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "broker/Zd/common/Errors.h"
#include "broker/Zd/processing/ProcessingData.h"
#include "broker/Zd/common/SharedProcs.h"
#include "broker/Zd/views/Comparators.h"
#include "broker/Zd/common/Text.h"

namespace zd {

namespace {

constexpr const char* kUnit = "ZdOffsetClasses";
// Marks an exposure value that could not be worked out. Being larger than any finite number, it
// passes the amount limit in GroupMatches and ranks beyond the finite values under sort code 8.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int32_t kLotSizeProfile = 5035;

#pragma pack(push, 1)
// Translates a store group's id into the id that GroupOf gave its record in FGroups; the two
// number ranges are unrelated.
struct TGroupMapRecord {
    std::uint32_t InsGroupId;
    std::int32_t GroupId;
};
#pragma pack(pop)

// "Not 0": neither 0 nor NaN. Divisions are made only by such values.
bool NotZero(double x) { return x != 0 && !std::isnan(x); }
// A NaN divisor counts like a zero one, so a missing quantity yields `otherwise` instead of
// spreading NaN or infinity through the sums.
double Quotient(double a, double b, double otherwise) { return NotZero(b) ? a / b : otherwise; }

std::int32_t Id(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// Zeroes the record from ClientSold to its end, so the field order of TOIRecord matters: what must
// survive a recompute (Id, GroupId, Members, LotSize, MainInstrumentId, IsRow) has to be declared
// before ClientSold, and a computed figure after it.
void ResetValues(TOIRecord* r)
{
    std::memset(reinterpret_cast<std::uint8_t*>(r) + offsetof(TOIRecord, ClientSold), 0,
                sizeof(TOIRecord) - offsetof(TOIRecord, ClientSold));
    r->ExposureValue = kInfinity;
}

std::int32_t PageSize(const TProcessingData& store, int index) { return store.PageSizes()[index]; }

// The grouping's comparisons: the key, then the tie step on SourceId (rising).
int CompareGroupKey(std::uint8_t code, const TOIRecord* a, const TOIRecord* b)
{
    int r = 0;
    switch (code) {
        case 1: {
            // Trims spaces and control characters (bytes below 33) from both ends. The trip
            // through the 8-bit code page turns characters it lacks into '?', so names that differ
            // only in those tie here and are told apart by SourceId.
            auto name = [](const TOIRecord* x) {
                std::string text = AnsiText(x->Name.Str());
                std::size_t begin = 0, end = text.size();
                while (begin < end && static_cast<std::uint8_t>(text[begin]) < 33)
                    ++begin;
                while (end > begin && static_cast<std::uint8_t>(text[end - 1]) < 33)
                    --end;
                return FromAnsiText(std::string_view(text).substr(begin, end - begin));
            };
            r = CompareWideText(name(a), name(b));
            break;
        }
        // Quantities compare by size without sign, so a net of -500 ranks above one of 300; the
        // price codes keep their sign.
        case 2: r = CompareFloat(std::fabs(a->ClientNet), std::fabs(b->ClientNet)); break;
        case 3: r = CompareFloat(a->ClientNetPrice, b->ClientNetPrice); break;
        case 4: r = CompareFloat(std::fabs(a->OffsetNet), std::fabs(b->OffsetNet)); break;
        case 5: r = CompareFloat(a->OffsetNetPrice, b->OffsetNetPrice); break;
        case 6: r = CompareFloat(std::fabs(a->Exposure), std::fabs(b->Exposure)); break;
        case 7: r = CompareFloat(a->ExposurePrice, b->ExposurePrice); break;
        case 8: r = CompareFloat(std::fabs(a->ExposureValue), std::fabs(b->ExposureValue)); break;
        case 9: r = CompareFloat(std::fabs(a->ExposureLots), std::fabs(b->ExposureLots)); break;
        // Returns before the tie step, so an unknown code makes all records equal.
        default: return 0;
    }
    return r != 0 ? r : CompareCardinal(a->SourceId, b->SourceId);
}

} // namespace

// Dereferences the store at once for the page sizes and keeps the pointer, so the store must be
// non-null and outlive this object. Only parameters are set here; the tables stay empty until
// Rebuild.
TOIProcessor::TOIProcessor(TProcessingData* store, const TOIParams* params)
    : FStore(store), FGroups(sizeof(TOIRecord), PageSize(*store, psInstrumentGroups)),
      FGroupMap(sizeof(TGroupMapRecord), PageSize(*store, psInstrumentGroups)),
      FMemberLists(PageSize(*store, psInstruments)), FInstruments(sizeof(TOIRecord), PageSize(*store, psInstruments)),
      FRows(std::max(PageSize(*store, psInstruments), PageSize(*store, psInstrumentGroups)))
{
    SetParams(params);
}

TOIProcessor::~TOIProcessor() { FOnChange = nullptr; }

// Null leaves the current settings as they are. New settings do not touch the tables: instruments
// admitted under the old filter remain until Rebuild, which is why SetParamsAndRebuild pairs the
// two.
void TOIProcessor::SetParams(const TOIParams* params)
{
    if (params == nullptr)
        return;
    FFilter.Assign(params->Filter);
    FGroupingType = params->GroupingType;
    FShowAllGroups = params->ShowAllGroups;
    FIncludeType1 = params->IncludeType1;
    FIncludeTypes23 = params->IncludeTypes23;
    FOnChange = params->OnChange;
    FUseAmountLimit = params->UseAmountLimit;
    FAmountLimit = params->AmountLimit;
    FIncludePositions = params->IncludePositions;
    FIncludeType2Tickets = params->IncludeType2Tickets;
    FIncludeType3Tickets = params->IncludeType3Tickets;
    FLongNames = 1;
}

void TOIProcessor::SetParamsAndRebuild(const TOIParams* params)
{
    SetParams(params);
    Rebuild();
}

void TOIProcessor::Clear()
{
    // Rows go before the groups they point to. FillRows later writes through whatever FRows still
    // holds, so rows must not outlast their group records.
    FRows.Clear();
    FGroups.Clear();
    FGroupMap.Clear();
    FInstruments.Clear();
    FMemberLists.Clear();
    // Group ids start again at 1, so an id kept from before a Clear may name another group
    // afterwards.
    FNextGroupId = 1;
}

bool TOIProcessor::InstrumentPasses(std::int32_t id) const
{
    const ZdEInstrumentRecord* instrument = FStore->InstrumentById(id);
    if (instrument == nullptr)
        return false;
    switch (FGroupingType) {
        case 0: return !FFilter.UseInstruments || FFilter.HasInstrument(id);
        case 1: {
            const std::int32_t groupId = instrument->UnderlyingGroupId;
            // An instrument with no underlying group passes, and AddIns then raises on its zero
            // group id unless the type switches have dropped it first.
            if (groupId == 0)
                return true;
            const ZdEInsGroupRecord* group = FStore->Instruments().FindUnderlyingGroup(groupId);
            ZdAssert(group != nullptr, "TOIProcessor.InstrumentPasses: underlying group not found", kUnit);
            if (!FFilter.UseInstruments || FFilter.HasInstrument(id))
                return true;
            // An instrument of the set makes its whole underlying group pass.
            for (const TIntRMNode* node = group->Instruments; node != nullptr; node = node->Next) {
                if (FFilter.HasInstrument(node->Id))
                    return true;
            }
            return false;
        }
        default: Raise("Unknown Grouping type");
    }
}

// A null instrument gives 0, which the callers' NotZero tests take as "no lot figure". Type 1
// counts in single units. The others read a profile text, with 1.0 as the fallback, and type 3
// takes a hundredth of it: a profile of 1000 gives 10.
double TOIProcessor::LotSizeOf(const ZdEInstrumentRecord* instrument) const
{
    if (instrument == nullptr)
        return 0.0;
    if (instrument->InstrumentType == 1)
        return 1.0;
    double lot = StrToFloatDot(FStore->CommonProfileValue(kLotSizeProfile, Id(instrument->InstrumentId)), 1.0);
    return instrument->InstrumentType == 3 ? lot / 100 : lot;
}

// Finds the group's record through FGroupMap or makes it on first use, so groups come into being
// in the order in which their first instruments are admitted.
TOIRecord* TOIProcessor::GroupOf(const ZdEInsGroupRecord* group)
{
    const std::uint32_t insGroupId = static_cast<std::uint32_t>(group->Id);
    const auto* map = reinterpret_cast<const TGroupMapRecord*>(FGroupMap.FindRecord(insGroupId));
    // -1 stands for "not mapped"; ids handed out here start at 1, so it matches no group.
    const std::int32_t mapped = map != nullptr ? map->GroupId : -1;
    if (TOIRecord* existing = Record(FGroups, mapped))
        return existing;

    TOIRecord g{};
    g.Id = FNextGroupId++;
    g.IsGroup = 1;
    g.CurrencyId = group->MainSecondCurrencyId;
    g.MainInstrumentId = group->MainInstrumentId;
    const ZdEInstrumentRecord* main = FStore->InstrumentById(Id(group->MainInstrumentId));
    g.LotSize = LotSizeOf(main);
    g.PointSize = main != nullptr && main->PointFactor != 0 ? 1.0 / main->PointFactor : 0.0;
    g.SourceId = insGroupId;
    g.Name = group->Name;
    TGroupMapRecord entry{insGroupId, g.Id};
    ZdAssert(FGroupMap.Add(&entry).Address != nullptr, "TOIProcessor.AddIns: group not mapped", kUnit);
    auto* stored = reinterpret_cast<TOIRecord*>(FGroups.Add(&g).Address);
    ZdAssert(stored != nullptr, "TOIProcessor.AddIns: group record not stored", kUnit);
    return stored;
}

// Returns the instrument's record, creating and linking it on first use, or null when the filter
// or the type switches keep it out. A record that already exists is returned without testing the
// filter again.
TOIRecord* TOIProcessor::AddIns(std::int32_t id)
{
    if (TOIRecord* existing = Record(FInstruments, id))
        return existing;
    if (!InstrumentPasses(id))
        return nullptr;
    const ZdEInstrumentRecord* instrument = FStore->InstrumentById(id);
    if (instrument == nullptr)
        return nullptr;
    const std::uint32_t type = instrument->InstrumentType;
    if (type == 1) {
        if (FIncludeType1 == 0)
            return nullptr;
    } else if (type == 2 || type == 3) {
        if (FIncludeTypes23 == 0)
            return nullptr;
    } else {
        // An unknown type raises instead of being skipped, so one such instrument that passes the
        // filter stops a whole Rebuild.
        Raise(Fmt("TOIProcessor.AddIns: Unsupported instrument type %d, for instrument_id =%d", Id(type), id));
    }

    const std::string symbol = ToUtf8(instrument->DisplaySymbol.Str());
    const ZdEInsGroupRecord* group = nullptr;
    switch (FGroupingType) {
        case 0: {
            const std::int32_t groupId = instrument->NameGroupId;
            if (groupId == 0) {
                Raise(Fmt("TOIProcessor.AddIns: Instrument (id=%d, symbol=%s) NoGroupId = %d", id, symbol.c_str(),
                          groupId));
            }
            group = FStore->Instruments().FindNameGroup(groupId);
            break;
        }
        case 1: {
            const std::int32_t groupId = instrument->UnderlyingGroupId;
            if (groupId == 0) {
                Raise(Fmt("TOIProcessor.AddIns: Instrument (id=%d, symbol=%s) UnderlyingGroupId = %d", id,
                          symbol.c_str(), groupId));
            }
            group = FStore->Instruments().FindUnderlyingGroup(groupId);
            break;
        }
        default: Raise("Unknown Grouping type");
    }
    ZdAssert(group != nullptr, "TOIProcessor.AddIns: instrument group not found", kUnit);

    TOIRecord r{};
    r.Id = id;
    r.InstrumentType = static_cast<std::uint8_t>(type);
    r.CurrencyId = instrument->SecondCurrencyId;
    r.MainInstrumentId = static_cast<std::uint32_t>(id);
    r.LotSize = LotSizeOf(instrument);
    // -1 marks an instrument without a point factor, whereas GroupOf uses 0 for the same case.
    r.PointSize = instrument->PointFactor != 0 ? 1.0 / instrument->PointFactor : -1.0;
    r.SourceId = static_cast<std::uint32_t>(id);
    std::u16string name = instrument->DisplaySymbol.Str();
    if (type != 1 && FLongNames != 0)
        name += u"-" + InstrumentDisplayName(instrument);
    r.Name.Assign(name, 32);
    auto* stored = reinterpret_cast<TOIRecord*>(FInstruments.Add(&r).Address);
    ZdAssert(stored != nullptr, "TOIProcessor.AddIns: instrument record not stored", kUnit);

    TOIRecord* g = GroupOf(group);
    stored->GroupId = g->Id;
    // Add returns the list's head, which has to be written back to the group. The node refers to
    // the stored record, not to the local r, so the group sees later recomputes of the member.
    g->Members = FMemberLists.Add(g->Members, stored);
    g->MemberCount = FMemberLists.ListCount(g->Members);
    return stored;
}

// The rate from the instrument's second currency to its group's, so that members in different
// currencies can be summed. It is 1 when the currencies agree or the record has no group.
double TOIProcessor::CurrencyFactor(const TOIRecord* r) const
{
    const TOIRecord* group = Record(FGroups, r->GroupId);
    if (group == nullptr || group->CurrencyId == r->CurrencyId)
        return 1.0;
    return FStore->GetCR(Id(r->CurrencyId), Id(group->CurrencyId));
}

// Falls back to 1, never 0, because RecomputeInstrument divides by the group's result.
double TOIProcessor::ContractSizeOf(const TOIRecord* r) const
{
    const ZdEInstrumentRecord* instrument = FStore->InstrumentById(Id(r->MainInstrumentId));
    if (instrument == nullptr || instrument->ContractSize == 0 || instrument->PointFactor == 0)
        return 1.0;
    return instrument->ContractSize;
}

// Tells whether a holding belongs on the client side. A group filter that is switched on but empty
// excludes nobody, and an account the store does not know counts as a client's.
bool TOIProcessor::ClientCounts(std::int32_t userId, std::int32_t accountId) const
{
    if (FFilter.UseGroups && !FFilter.Groups().empty() && !FStore->UserInGroups(userId, FFilter.Groups())) {
        return false;
    }
    // Trades of accounts whose trader is a notional account are the dealer's own.
    const ZdEDealerAccountRecord* account = FStore->GetAccount(accountId);
    return account == nullptr || account->Kind != 2;
}

// Members are measured in their group's lots, not their own, which keeps member and group lot
// figures on one scale.
double TOIProcessor::LotDivisor(const TOIRecord* r) const
{
    if (r->IsGroup != 0)
        return r->LotSize;
    const TOIRecord* group = Record(FGroups, r->GroupId);
    return group != nullptr ? group->LotSize : 1.0;
}

// Works the instrument's figures out afresh from the store, so repeating it does not count
// anything twice. With `regroup` false the group's totals are left stale, and the caller must run
// RecomputeGroup afterwards, as RecomputeAll does.
void TOIProcessor::RecomputeInstrument(std::int32_t id, bool regroup)
{
    TOIRecord* r = AddIns(id);
    if (r == nullptr)
        return;
    ResetValues(r);
    const ZdEInstrumentRecord* si = FStore->InstrumentById(id);
    ZdAssert(si != nullptr, "TOIProcessor.RecomputeInstrument: instrument not found", kUnit);
    const double f = CurrencyFactor(r);

    // What the dealer offset with counterparties.
    double b = 0, s = 0;
    for (const T3IntRMNode* node = si->OffsetPositions; node != nullptr; node = node->Next) {
        const auto* op = static_cast<const ZdEOffsetPositionRecord*>(node->Record);
        if (op == nullptr || Id(op->InstrumentId) != r->Id)
            continue;
        const double amount = op->Amount, value = op->OffsetPositionValue;
        if (amount == 0 && value == 0)
            continue;
        if (FFilter.UseCounterparties && !FFilter.HasCounterparty(Id(op->CounterpartyId)))
            continue;
        if (FFilter.UseAccounts && !FFilter.HasAccount(Id(op->AccountId)))
            continue;
        if (amount > 0) {
            r->OffsetBoughtAmount += amount;
            b += std::fabs(value);
        } else {
            r->OffsetSoldAmount += std::fabs(amount);
            s += std::fabs(value);
        }
    }
    // The Amount fields stay unconverted while the fields without that suffix are multiplied by f;
    // the recompute needs both.
    r->OffsetNetAmount = r->OffsetBoughtAmount - r->OffsetSoldAmount;
    r->OffsetBought = r->OffsetBoughtAmount * f;
    r->OffsetSold = r->OffsetSoldAmount * f;
    r->OffsetNet = r->OffsetBought - r->OffsetSold;
    const double offsetNetValue = b - s;
    // Prices are value over quantity with f on both sides, so conversion does not alter them.
    // Bought 1000 for 1100 and sold 400 for 460 leaves a net of 600 worth 640, hence a net price
    // of about 1.067; a flat net gives 0.
    r->OffsetSellPrice = Quotient(s * f, r->OffsetSold, 0);
    r->OffsetBuyPrice = Quotient(b * f, r->OffsetBought, 0);
    r->OffsetNetPrice = Quotient(offsetNetValue * f, r->OffsetNet, 0);

    // What the clients hold, once the store has it.
    b = s = 0;
    const std::uint8_t type = r->InstrumentType;
    // Until the store has loaded the holdings, and the accounts too when filtering by group, the
    // client side stays at zero while the offset side is already filled.
    bool loaded = type == 1 ? FStore->PositionsLoaded() : FStore->TicketsLoaded();
    if (FFilter.UseGroups)
        loaded = loaded && FStore->AccountsLoaded();
    if (loaded && type == 1 && FIncludePositions != 0) {
        for (const TIntRMNode* node = si->Positions; node != nullptr; node = node->Next) {
            const auto* p = static_cast<const ZdEPositionRecord*>(node->Record);
            if (p == nullptr || p->InstrumentId != r->Id)
                continue;
            const double amount = p->Amount, value = p->ValueTerm;
            if (!NotZero(amount) || !NotZero(value) || !ClientCounts(p->UserId, p->AccountId))
                continue;
            if (amount > 0) {
                r->ClientBoughtAmount += amount;
                b += std::fabs(value);
            } else {
                r->ClientSoldAmount += std::fabs(amount);
                s += std::fabs(value);
            }
        }
    } else if (loaded && ((type == 2 && FIncludeType2Tickets != 0) || (type == 3 && FIncludeType3Tickets != 0))) {
        // Tickets count in contracts of the group's main instrument.
        const TOIRecord* group = Record(FGroups, r->GroupId);
        // A ticket of 50 at price 2, with contract size 100 against the main instrument's 1000,
        // has k = 0.1 and so counts as 5 with a value of 10. Amount and value both carry k, which
        // leaves the price at 2.
        const double k = ContractSizeOf(r) / (group != nullptr ? ContractSizeOf(group) : 1.0);
        for (const TIntRMNode* node = si->Tickets; node != nullptr; node = node->Next) {
            const auto* t = static_cast<const ZdETicketRecord*>(node->Record);
            if (t == nullptr || t->InstrumentId != r->Id)
                continue;
            const std::int64_t amount = t->Amount;
            if (amount == 0 || !ClientCounts(t->UserId, t->AccountId))
                continue;
            const double a = std::fabs(static_cast<double>(amount));
            if (amount > 0) {
                r->ClientBoughtAmount += a * k;
                b += a * t->OpenPrice * k;
            } else {
                r->ClientSoldAmount += a * k;
                s += a * t->OpenPrice * k;
            }
        }
    }
    r->ClientNetAmount = r->ClientBoughtAmount - r->ClientSoldAmount;
    r->ClientBought = r->ClientBoughtAmount * f;
    r->ClientSold = r->ClientSoldAmount * f;
    r->ClientNet = r->ClientBought - r->ClientSold;
    const double clientNetValue = b - s;
    r->ClientBuyPrice = Quotient(b * f, r->ClientBought, 0);
    r->ClientSellPrice = Quotient(s * f, r->ClientSold, 0);
    r->ClientNetPrice = Quotient(clientNetValue * f, r->ClientNet, 0);

    r->Exposure = r->ClientNet - r->OffsetNet;
    if (NotZero(r->Exposure)) {
        // Uses unconverted values and amounts, as f would cancel out. A client net of 600 worth
        // 640 against an offset net of 300 worth 330 leaves 300 worth 310, a price of about 1.033.
        r->ExposurePrice = Quotient(clientNetValue - offsetNetValue, r->ClientNetAmount - r->OffsetNetAmount, 0);
    }
    if (NotZero(r->LotSize))
        r->ExposureLots = Quotient(r->Exposure, LotDivisor(r), 0);
    // Runs after the nets and net prices are set, because the profit figures are computed from
    // them.
    SetQuoteValues(si, r);
    SetExposureValue(r);
    if (regroup)
        RecomputeGroup(r->GroupId);
}

// Sums the members' stored figures without rereading the store, so the members must be up to date
// first. A group with no members returns before the reset and keeps its values.
void TOIProcessor::RecomputeGroup(std::int32_t groupId)
{
    TOIRecord* g = Record(FGroups, groupId);
    if (g == nullptr || g->Members == nullptr)
        return;
    ResetValues(g);
    double sc = 0, bc = 0, so = 0, bo = 0;
    for (const TIntRMNode* node = g->Members; node != nullptr; node = node->Next) {
        const auto* m = static_cast<const TOIRecord*>(node->Record);
        // A member whose buys and sells cancel adds nothing to that side.
        if (NotZero(m->ClientNet)) {
            g->ClientNet += m->ClientNet;
            g->ClientSold += m->ClientSold;
            g->ClientBought += m->ClientBought;
            g->ClientSoldAmount += m->ClientSoldAmount;
            g->ClientBoughtAmount += m->ClientBoughtAmount;
            g->ClientNetAmount += m->ClientNetAmount;
            // Price times quantity restores each member's converted value, so the group price is a
            // weighted average: 100 sold at 1.2 and 300 at 1.4 give 540 / 400 = 1.35.
            sc += m->ClientSellPrice * m->ClientSold;
            bc += m->ClientBuyPrice * m->ClientBought;
        }
        if (NotZero(m->OffsetNet)) {
            g->OffsetSold += m->OffsetSold;
            g->OffsetBought += m->OffsetBought;
            g->OffsetNet += m->OffsetNet;
            g->OffsetSoldAmount += m->OffsetSoldAmount;
            g->OffsetBoughtAmount += m->OffsetBoughtAmount;
            g->OffsetNetAmount += m->OffsetNetAmount;
            so += m->OffsetSellPrice * m->OffsetSold;
            bo += m->OffsetBuyPrice * m->OffsetBought;
        }
    }
    g->OffsetSellPrice = Quotient(so, g->OffsetSold, 0);
    g->OffsetBuyPrice = Quotient(bo, g->OffsetBought, 0);
    g->OffsetNetPrice = Quotient(bo - so, g->OffsetNet, 0);
    g->ClientSellPrice = Quotient(sc, g->ClientSold, 0);
    g->ClientBuyPrice = Quotient(bc, g->ClientBought, 0);
    g->ClientNetPrice = Quotient(bc - sc, g->ClientNet, 0);
    g->Exposure = g->ClientNet - g->OffsetNet;
    if (NotZero(g->Exposure)) {
        g->ExposurePrice = (g->ClientNetPrice * g->ClientNet - g->OffsetNetPrice * g->OffsetNet) / g->Exposure;
    }
    if (NotZero(g->LotSize))
        g->ExposureLots = g->Exposure / g->LotSize;
    // Must come before SetExposureValue, which prices a group at the Mid set here.
    SetQuoteValues(FStore->InstrumentById(Id(g->MainInstrumentId)), g);
    SetExposureValue(g);
}

void TOIProcessor::SetQuoteValues(const ZdEInstrumentRecord* instrument, TOIRecord* x) const
{
    if (instrument == nullptr || x == nullptr)
        return;
    x->Bid = instrument->Bid;
    x->Ask = instrument->Ask;
    x->Mid = (x->Bid + x->Ask) / 2;
    const double rate = FStore->GetDefaultRate(Id(instrument->SecondCurrencyId), -1);
    // With Mid 1.10 and rate 1, a client net of 1000 at 1.08 gains 20 and an offset net of 600 at
    // 1.09 gains 6. NetPL is then 6 - 20 = -14, since a client's gain is the dealer's loss.
    x->ClientPL = (x->Mid - x->ClientNetPrice) * x->ClientNet * rate;
    x->OffsetPL = (x->Mid - x->OffsetNetPrice) * x->OffsetNet * rate;
    if (NotZero(x->LotSize))
        x->ExposureLots = Quotient(x->Exposure, LotDivisor(x), x->ExposureLots);
    x->NetPL = x->OffsetPL - x->ClientPL;
}

// Values the exposure from the dealer's side, hence the minus: 400 at a price of 1.25 gives -500.
// Without a pricing instrument, or with one of a non-zero subtype, the value stays infinite.
void TOIProcessor::SetExposureValue(TOIRecord* x) const
{
    x->ExposureValue = kInfinity;
    const std::int32_t pricingId = x->IsGroup != 0 ? Id(x->MainInstrumentId) : x->Id;
    const ZdEInstrumentRecord* pricing = FStore->InstrumentById(pricingId);
    if (pricing == nullptr || pricing->InstrumentSubType != 0)
        return;
    double price = 0;
    if (x->IsGroup != 0) {
        price = x->Mid;
    } else if (const TOIRecord* group = Record(FGroups, x->GroupId)) {
        // Members are priced at their group's main instrument.
        if (const ZdEInstrumentRecord* main = FStore->InstrumentById(Id(group->MainInstrumentId))) {
            price = (main->Bid + main->Ask) / 2;
        }
    }
    x->ExposureValue = -1.0 * x->Exposure * price;
}

bool TOIProcessor::GroupMatches(const TOIRecord* g) const
{
    // Only groups flat on both the client and the offset side are hidden here; equal non-zero
    // sides, with no exposure, still show.
    if (FShowAllGroups == 0 && !NotZero(g->ClientNet) && !NotZero(g->OffsetNet))
        return false;
    // The value must exceed the limit: with 1000, a value of -1500 passes and exactly 1000 does
    // not. Written as a negated `>`, the test also fails NaN. Groups whose main instrument is
    // missing or of a non-zero subtype are exempt.
    if (FUseAmountLimit != 0 && !(std::fabs(g->ExposureValue) > FAmountLimit)) {
        const ZdEInstrumentRecord* main = FStore->InstrumentById(Id(g->MainInstrumentId));
        if (main != nullptr && main->InstrumentSubType == 0)
            return false;
    }
    if (FFilter.UseInstruments && g->Members != nullptr) {
        for (const TIntRMNode* node = g->Members; node != nullptr; node = node->Next) {
            if (FFilter.HasInstrument(Id(static_cast<const TOIRecord*>(node->Record)->SourceId)))
                return true;
        }
        return false;
    }
    return true;
}

void TOIProcessor::FillRows()
{
    // Clears the marks through the old rows, so it has to run before FRows.Clear and while those
    // group records still exist.
    for (std::int32_t i = 0; i < FRows.Count(); ++i)
        static_cast<TOIRecord*>(FRows.RecordAt(i))->IsRow = 0;
    FRows.Clear();
    // Each slot is visited once, so no group can be added twice while Unique is off.
    FRows.Unique = false;
    // Slot order is the order in which the groups were made.
    for (std::int32_t slot = 0; slot < FGroups.Capacity(); ++slot) {
        auto* g = reinterpret_cast<TOIRecord*>(FGroups.RecordAt(slot));
        if (g != nullptr && GroupMatches(g)) {
            FRows.Add(g, 0);
            g->IsRow = 1;
        }
    }
    FRows.Unique = true;
}

// The order matters: groups sum their members, and FillRows tests the group totals. The rows come
// out in slot order, whatever Sort last did.
void TOIProcessor::RecomputeAll()
{
    for (std::int32_t slot = 0; slot < FInstruments.Capacity(); ++slot) {
        // These records are already in FInstruments, so AddIns returns them at once and the table
        // does not grow during the walk.
        if (const auto* r = reinterpret_cast<const TOIRecord*>(FInstruments.RecordAt(slot)))
            RecomputeInstrument(r->Id, false);
    }
    for (std::int32_t slot = 0; slot < FGroups.Capacity(); ++slot) {
        if (const auto* g = reinterpret_cast<const TOIRecord*>(FGroups.RecordAt(slot)))
            RecomputeGroup(g->Id);
    }
    FillRows();
    Changed();
}

void TOIProcessor::Rebuild()
{
    Clear();
    FStore->Instruments().ForEach(
        [this](const ZdEInstrumentRecord* instrument) { AddIns(Id(instrument->InstrumentId)); });
    RecomputeAll();
}

// Brings one group's presence among the rows in line with its current figures. IsRow mirrors
// membership of FRows, so acting only on a change avoids a second Add or a Delete of an absent
// row.
void TOIProcessor::UpdateGroupRow(std::int32_t instrumentId)
{
    const TOIRecord* r = Record(FInstruments, instrumentId);
    TOIRecord* g = r != nullptr ? Record(FGroups, r->GroupId) : nullptr;
    if (g == nullptr)
        return;
    const bool matches = GroupMatches(g);
    if (matches && g->IsRow == 0) {
        FRows.Add(g, 0);
        g->IsRow = 1;
    } else if (!matches && g->IsRow != 0) {
        FRows.Delete(g->Id, 0);
        g->IsRow = 0;
    }
}

void TOIProcessor::RecomputeInstruments(const std::vector<std::int32_t>& ids)
{
    for (std::int32_t id : ids) {
        RecomputeInstrument(id, true);
        // Follows the recompute because GroupMatches reads the new group totals. The listener is
        // told once, after the whole batch, and even for an empty list.
        UpdateGroupRow(id);
    }
    Changed();
}

// The cheaper path for a new quote: quantities and net prices are kept, and only profit, lots and
// exposure value are redone.
void TOIProcessor::RefreshInstrument(std::int32_t id)
{
    TOIRecord* r = AddIns(id);
    if (r == nullptr)
        return;
    const ZdEInstrumentRecord* instrument = FStore->InstrumentById(Id(r->SourceId));
    SetQuoteValues(instrument, r);
    SetExposureValue(r);
    TOIRecord* g = Record(FGroups, r->GroupId);
    // The group takes its quote from its main instrument alone, so a tick on another member ends
    // here.
    if (g == nullptr || g->MainInstrumentId != r->SourceId)
        return;
    SetQuoteValues(instrument, g);
    SetExposureValue(g);
    // Members are priced at the main instrument, so its new quote changes the exposure value of
    // the whole list, not just of the ticking instrument.
    for (TIntRMNode* node = g->Members; node != nullptr; node = node->Next) {
        SetExposureValue(static_cast<TOIRecord*>(node->Record));
    }
}

void TOIProcessor::RefreshInstruments(const std::vector<std::int32_t>& ids)
{
    for (std::int32_t id : ids) {
        RefreshInstrument(id);
        UpdateGroupRow(id);
    }
    Changed();
}

// A code outside 1 .. 9 is remembered but leaves the order as it is, and the listener is still
// called.
void TOIProcessor::Sort(std::uint8_t code, std::uint8_t direction)
{
    FSortCode = code;
    FSortDirection = direction;
    if (code >= 1 && code <= 9) {
        TRowCompare compare = [code, direction](const void* a, const void* b) {
            int r = CompareGroupKey(code, static_cast<const TOIRecord*>(a), static_cast<const TOIRecord*>(b));
            // Negates the tie step as well, so equal keys run by falling SourceId. As SourceId is
            // distinct among the groups and within a member list, equal keys do not leave the
            // order to the sort.
            return direction == 0 ? r : NegateCompare(r);
        };
        FRows.Sort(compare);
        // Only groups now shown have their members sorted; one that becomes a row later keeps its
        // list's order until the next Sort.
        for (std::int32_t i = 0; i < FRows.Count(); ++i) {
            FMemberLists.SortList(static_cast<TOIRecord*>(FRows.RecordAt(i))->Members, compare);
        }
    }
    Changed();
}

// The callback runs inside the calling method, after that method's own updates, and receives this
// object to read from.
void TOIProcessor::Changed()
{
    if (FOnChange)
        FOnChange(*this);
}

} // namespace zd
