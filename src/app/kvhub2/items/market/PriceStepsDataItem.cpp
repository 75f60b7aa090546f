/*
 * Builds a table of price bands for a security and tells whether a price lies on the grid and
 * where the next price up or down is. Start works out which table applies; for leaf sources 3 and
 * 4 it may first wait on a subscribed security, whose events call Start again until
 * BuildCalculator can run. Start relies on the leaf code that SymbolsChanged stored. Stop and
 * Close both give the security back through ReleaseSecurity.
 */
#include "app/kvhub2/items/market/PriceStepsDataItem.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "app/kvhub2/model/WendrixApiConversions.h"

namespace ulmar {

namespace {

constexpr const char* PriceStepsDataItemUnit = "Tessaron.Ulmar.Connection.StandardDataItems";

struct TBand {
    double LowerBound;
    double Step;
};

// Bands must stay in ascending order of LowerBound, because FindSegment stops at the first bound
// above the price. Values are in whole price units until ToRaw scales them, so 0.10 becomes 1000
// and 0.005 becomes 50.
std::vector<TBand> StepTable(std::uint8_t stepType)
{
    switch (stepType) {
        case 0:
        case 2: return {{0, 0.001}, {0.10, 0.005}, {2.00, 0.01}};
        case 4: return {{0, 0.001}, {0.01, 0.005}};
        case 5: return {{0, 0.005}};
        case 1:
        case 3:
        case 6: return {{0, 0.001}};
        default: AssertionFailure(PriceStepsDataItemUnit, __LINE__);
    }
}

// Rounding instead of truncating keeps a product that lands just under a whole number, such as
// 49.999..., at 50.
std::int64_t ToRaw(double v) { return static_cast<std::int64_t>(std::nearbyint(v * 10000.0)); }

std::int32_t Raw32(std::int64_t price)
{
    // The test must come before the cast, which would otherwise give a wrong price. The highest
    // price that fits is 214748.3647.
    if (price < std::numeric_limits<std::int32_t>::min() || price > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(price);
}

bool SameNoCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    // Both strings must end together: "E" against "EQ" leaves the loop without a mismatch but
    // fails here.
    return i == a.size() && b[i] == 0;
}

} // namespace

TPriceStepSegmentsCalculator::TPriceStepSegmentsCalculator(std::uint8_t stepType) : FStepType(stepType)
{
    for (const TBand& b : StepTable(stepType)) {
        const std::int64_t step = ToRaw(b.Step);
        FSegments.push_back({ToRaw(b.LowerBound), step, Raw32(step)});
    }
}

// A price equal to a bound belongs to the upper segment: with type 0, 999 gives segment 0, 1000
// gives 1 and 20000 gives 2.
bool TPriceStepSegmentsCalculator::FindSegment(std::int64_t price, int& idx) const
{
    if (FSegments.empty())
        return false;
    const int last = SegmentCount() - 1;
    for (int i = 0; i < last; ++i)
        if (price < FSegments[i + 1].LowerBound) {
            idx = i;
            return true;
        }
    idx = last;
    return true;
}

bool TPriceStepSegmentsCalculator::IsOnStep(std::int64_t price) const
{
    const std::int32_t raw = Raw32(price);
    int i = 0;
    if (!FindSegment(price, i))
        return false;
    // The grid counts from zero, not from the segment's bound. This works because each bound in
    // StepTable is a multiple of its own step, such as 1000 with step 50.
    return raw % FSegments[i].IntStep == 0;
}

bool TPriceStepSegmentsCalculator::Step(std::int64_t price, bool up, std::int64_t& newPrice) const
{
    const std::int32_t raw = Raw32(price);
    int i = 0;
    if (!FindSegment(price, i))
        return false;
    // For a price on the grid, type 0 steps 1000 down to 990, using segment 0's step of 10 because
    // 1000 is itself the bound. At 0 there is no lower segment, so stepping down fails.
    const TSegment& s = FSegments[i];
    // Off the grid the division drops the remainder: 1023 with step 50 gives 20, so down is 1000
    // and up is 1050.
    if (raw % s.IntStep != 0)
        newPrice = (static_cast<std::int64_t>(raw / s.IntStep) + (up ? 1 : 0)) * s.IntStep;
    else if (up)
        newPrice = price + s.Step;
    else if (price != s.LowerBound)
        newPrice = price - s.Step;
    else if (i == 0)
        return false;
    else
        newPrice = price - FSegments[i - 1].Step;
    return true;
}

bool IsEqCliWendrixAddress(const std::string& address)
{
    std::string code, kind, market;
    return SplitGatewayAddress(address, code, kind, market) && SameNoCase(kind, "EQ") && SameNoCase(market, "CLI");
}

TPriceStepSegmentsDataItem::TPriceStepSegmentsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_PriceStepSegments*>(&DataDefinition()) != nullptr,
                 PriceStepsDataItemUnit);
}

TPriceStepSegmentsDataItem::~TPriceStepSegmentsDataItem() = default;

std::vector<TPriceStepSegmentsCalculator::TSegment> TPriceStepSegmentsDataItem::GetSegments() const
{
    return FCalculator ? FCalculator->Segments() : std::vector<TPriceStepSegmentsCalculator::TSegment>{};
}

void TPriceStepSegmentsDataItem::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                                std::uint8_t& serviceId)
{
    // The base goes first so that the assignments below have the last word on both output
    // arguments.
    TDataItem_Symboled::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    serviceId = wsiInternal;
    std::uint8_t leaf = 0;
    if (symbols.FindRealtimeLeafSource(idx, leaf)) {
        leafSymbolSourceId = leaf;
        // An empty code makes Start treat the address as not EQ.CLI.
        FLeafSymbolCode = symbols.HasField(idx, sfWendrixSecurityAddress) ? symbols.GetWendrixSecurityAddress(idx) : "";
    } else {
        SetError(decGeneral, "No realtime Leaf SymbolSource found");
        leafSymbolSourceId = 0;
    }
}

void TPriceStepSegmentsDataItem::Start()
{
    TDataItem_Symboled::Start();
    if (!Starting() || !IsServiceReady())
        return;
    const std::uint8_t leaf = LeafSymbolSourceId();
    // Only these two sources need the status note in BuildCalculator. An EQ.CLI address on source
    // 3 gets type 6 whatever the note says, so it needs no security.
    if (leaf == 3 || leaf == 4) {
        FIsEqCliAddress = leaf == 3 && !FLeafSymbolCode.empty() && IsEqCliWendrixAddress(FLeafSymbolCode);
        if (!FIsEqCliAddress) {
            if (!FSecurityItem) {
                FSecurityItem = dynamic_cast<TSecurity*>(
                    SubscribeDataItem(std::make_unique<TDataDefinition_Security>(Symbol(), SymbolSourceId()), false));
                ULMAR_ASSERT(FSecurityItem != nullptr, PriceStepsDataItemUnit);
            }
            // Waiting ends with either condition: a note is enough before synchronisation, and a
            // synchronised security without a note counts as having no S1.
            if (FSecurityItem->Status() != TDataItemStatus::Synchronised && FSecurityItem->IsFieldNull(siStatusNote)) {
                // The flags stop a repeated Start from subscribing twice and tell ReleaseSecurity
                // what to undo.
                if (!FSecurityStatusHooked) {
                    FSecurityItem->SubscribeStatusChangeEvent(
                        MethodDelegate<&TPriceStepSegmentsDataItem::SecurityStatusChanged>(this));
                    FSecurityStatusHooked = true;
                }
                if (!FSecurityValuesHooked) {
                    FSecurityItem->SubscribeValuesChangeEvent(
                        MethodDelegate<&TPriceStepSegmentsDataItem::SecurityValuesChanged>(this));
                    FSecurityValuesHooked = true;
                }
                return;
            }
        }
    }
    BuildCalculator();
    StartDone();
}

bool TPriceStepSegmentsDataItem::StatusNoteHasS1() const
{
    if (!FSecurityItem || FSecurityItem->IsFieldNull(siStatusNote))
        return false;
    const auto* note = std::get_if<std::string>(&FSecurityItem->Value(siStatusNote));
    return note && note->find("S1") != std::string::npos;
}

void TPriceStepSegmentsDataItem::BuildCalculator()
{
    TChangeBracket bracket(*this);
    NotifyChange();
    // Stays -1 for a leaf source without a step type; the item then logs a warning but still
    // becomes Synchronised.
    int type = -1;
    switch (LeafSymbolSourceId()) {
        case 3: type = FIsEqCliAddress ? 6 : (StatusNoteHasS1() ? 1 : 0); break;
        case 4: type = StatusNoteHasS1() ? 3 : 2; break;
        case 5: type = 4; break;
        case 6: type = 5; break;
        case 16: type = 0; break;
        default: break;
    }
    if (type >= 0)
        FCalculator = std::make_unique<TPriceStepSegmentsCalculator>(static_cast<std::uint8_t>(type));
    else
        Services().Log(lmtWarning,
                       "Count not determine step type for Definition : " + DataDefinition().GetDescription(),
                       lgGeneral);
    SetStatus(TDataItemStatus::Synchronised);
}

void TPriceStepSegmentsDataItem::SecurityStatusChanged(TDataItem*)
{
    if (FSecurityItem && FSecurityItem->Status() == TDataItemStatus::Synchronised)
        Start();
}

void TPriceStepSegmentsDataItem::SecurityValuesChanged(TSecurity*, const TSecurityFieldIdSet&)
{
    // A note that arrives before synchronisation is enough to resume Start.
    if (FSecurityItem && FSecurityItem->IsFieldAssigned(siStatusNote))
        Start();
}

void TPriceStepSegmentsDataItem::ReleaseSecurity()
{
    // Clearing the member first makes a second call, as when Close follows Stop, return at once.
    // The handlers are removed while the security is still subscribed.
    TSecurity* security = std::exchange(FSecurityItem, nullptr);
    if (!security)
        return;
    if (std::exchange(FSecurityStatusHooked, false))
        security->UnsubscribeStatusChangeEvent(
            MethodDelegate<&TPriceStepSegmentsDataItem::SecurityStatusChanged>(this));
    if (std::exchange(FSecurityValuesHooked, false))
        security->UnsubscribeValuesChangeEvent(
            MethodDelegate<&TPriceStepSegmentsDataItem::SecurityValuesChanged>(this));
    UnsubscribeDataItem(*security);
}

void TPriceStepSegmentsDataItem::Stop()
{
    ReleaseSecurity();
    TDataItem_Symboled::Stop();
}

void TPriceStepSegmentsDataItem::Close()
{
    // Stop keeps the calculator; only Close drops it.
    FCalculator.reset();
    ReleaseSecurity();
    TDataItem_Symboled::Close();
}

// A source without a calculator copies nothing: this item keeps what it has.
void TPriceStepSegmentsDataItem::AssignValues(const TDataItem& source)
{
    TDataItem_Symboled::AssignValues(source);
    // The calculator is copied, so the two items never share one.
    const auto& s = CopyMembers(*this, source);
    if (s.FCalculator)
        FCalculator = std::make_unique<TPriceStepSegmentsCalculator>(*s.FCalculator);
}

} // namespace ulmar
