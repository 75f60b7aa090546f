/*
 * Decides whether a symbol can have fundamentals and keeps the last report delivered for it. When
 * the symbols change, the shared rule sets the leaf source and the service id; once the service is
 * ready, Start subscribes with these, and messages then replace the report. The derived items use
 * the same rule but have no report handling here.
 */
#include "app/kvhub2/items/client/Kemf1DataItems.h"

namespace ulmar {

namespace {
constexpr const char* Kemf1DataItemsUnit = "Tessaron.Ulmar.Connection.Kemf1DataItems";
}

void Kemf1SymbolsChanged(TDataItem& item, TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                         std::uint8_t& serviceId)
{
    // Both outputs are zeroed first, so a failed lookup leaves no values from an earlier symbol
    // behind.
    std::uint8_t source = 0;
    serviceId = 0;
    leafSymbolSourceId = 0;
    if (!symbols.FindRoutableReferenceLeafSource(idx, source)) {
        item.SetGeneralError("No reference Leaf SymbolSource found");
        return;
    }
    leafSymbolSourceId = source;
    // Source 9 gives leaf 9 and the fundamentals service. Source 11 keeps leaf 11 but leaves the
    // service at 0 and sets an error naming the source.
    if (source >= 8 && source <= 10)
        serviceId = wsiAsxKemf1;
    else
        item.SetGeneralError("Reference SymbolSource not supported: " + SymbolSourceIdToName(source));
}

TKemf1DataItem::TKemf1DataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_Kemf1*>(&DataDefinition()) != nullptr, Kemf1DataItemsUnit);
}

TKemf1DataItem::~TKemf1DataItem() = default;

void TKemf1DataItem::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                    std::uint8_t& serviceId)
{
    // The base class runs first; the rule then overwrites both of its outputs.
    TDataItem_Symboled::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    Kemf1SymbolsChanged(*this, symbols, idx, leafSymbolSourceId, serviceId);
}

void TKemf1DerivedDataItem::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                           std::uint8_t& serviceId)
{
    TDataItem_Symboled::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    Kemf1SymbolsChanged(*this, symbols, idx, leafSymbolSourceId, serviceId);
}

void TKemf1DataItem::Start()
{
    TDataItem_Symboled::Start();
    if (!Starting() || !IsServiceReady())
        return;
    TakeFeedSvc(GetServiceId());
    SubscribeFeed(GetServiceId(), "", LeafSymbolSourceId(), true);
    StartDone();
}

void TKemf1DataItem::Close()
{
    ULMAR_ASSERT(Active(), Kemf1DataItemsUnit);
    ReleaseFeed();
    TDataItem_Symboled::Close();
}

// The report is moved out of the message, so one message can supply just one item. On an error the
// previous report and template stay in place.
void TKemf1DataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    // Checked ahead of the error branch, so here even an error must arrive as a
    // TDataMessage_Kemf1.
    const auto* m = dynamic_cast<const TDataMessage_Kemf1*>(&message);
    ULMAR_ASSERT(m != nullptr, Kemf1DataItemsUnit);
    if (m->Error)
        SetError(decGeneral, m->ErrorText);
    else {
        NotifyChange();
        ClearError();
        // The report passes to the item: the message no longer frees it.
        FReportData = std::move(m->ReportData);
        FAspectTemplate = m->AspectTemplate;
        // A preliminary report makes the item online but not synchronised; the final one marks it
        // synchronised.
        if (m->Preliminary) {
            SetOnline(true);
            SetSynchronised(false);
        } else
            SetSynchronised(true);
    }
    SetChangedTime(m->Time);
    TDataItem_Symboled::ProcessDataMessage(message, time);
}

void TKemf1DataItem::AssignValues(const TDataItem& source)
{
    TDataItem_Symboled::AssignValues(source);
    const auto& s = CopyMembers(*this, source);
    // Each item owns its report, hence the deep copy. A source without a report clears this one.
    FReportData = s.FReportData ? s.FReportData->Copy() : nullptr;
    FAspectTemplate = s.FAspectTemplate;
}

} // namespace ulmar
