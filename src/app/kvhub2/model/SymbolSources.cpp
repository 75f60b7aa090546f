/*
 * Answers questions about symbol sources and services from two constant tables, and keeps the
 * source set of a symbols definition. Row and Service do the range check for the accessors built
 * on them. The two setters keep the set and its leaf fields in step, so change the set through
 * them.
 */
#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {

const TSymbolSourceRow& Row(int id)
{
    // An id outside the table reads this row; it is static because the function returns a
    // reference.
    static const TSymbolSourceRow none{"", 0, 0, 0, 10};
    return id >= 0 && id < SymbolSourceIdCount ? SymbolSourceRows[id] : none;
}

const TExtServiceRow& Service(int id)
{
    static const TExtServiceRow none{"", "", 0, ""};
    return id >= 0 && id < ExtServiceCount ? ExtServiceRows[id] : none;
}

} // namespace

std::string SymbolSourceIdToName(int id) { return Row(id).Name; }
std::uint8_t GetRootedSymbolSourceId(int id) { return Row(id).Root; }
bool IsCompositeSymbolSource(int id) { return Row(id).Leaves != 0; }
std::uint8_t SymbolSourceWendrixServiceId(int id) { return Row(id).ServiceId; }

TSymbolSourceIds GetLeafSymbolSourceIds(int id)
{
    TSymbolSourceIds out;
    // Checked first, because set(id) throws for a position outside the set.
    if (id < 0 || id >= SymbolSourceIdCount)
        return out;
    if (!IsCompositeSymbolSource(id))
        out.set(id);
    // Each bit of Leaves names one source: a mask of 6 adds ids 1 and 2. A plain source has no
    // bits and stays its own leaf.
    for (int leaf = 0; leaf < SymbolSourceIdCount; ++leaf)
        if (Row(id).Leaves >> leaf & 1)
            out.set(leaf);
    return out;
}

int SymbolSourceCompositeRank(int id) { return Row(id).CompositeRank; }

int ExtServiceIdToFeedSvcId(int serviceId) { return Service(serviceId).FeedSvcId; }

std::string ExtServiceIdToMarketCode(int serviceId) { return Service(serviceId).MarketCode; }

std::string ExtServiceIdToCodeName(int serviceId) { return Service(serviceId).CodeName; }

void TDataDefinition_Symbols::SetSymbolSourceId(std::uint8_t source)
{
    SymbolSourceIds.reset();
    if (source < 40)
        SymbolSourceIds.set(source);
    // Source 0 enters the set but does not count as a leaf.
    Leaf = source < SymbolSourceIdCount && source != 0 && !IsCompositeSymbolSource(source);
    LeafSymbolSourceId = Leaf ? source : 0;
}

void TDataDefinition_Symbols::SetSymbolSourceIds(const TSymbolSourceIds& ids)
{
    SymbolSourceIds = ids;
    Leaf = false;
    LeafSymbolSourceId = 0;
    // A single id goes through SetSymbolSourceId to get its leaf fields; an empty or larger set
    // keeps Leaf false.
    if (ids.count() == 1)
        for (int i = 0; i < 40; ++i)
            if (ids.test(i))
                SetSymbolSourceId(static_cast<std::uint8_t>(i));
}

int TDataDefinition_Symbols::Compare(const TDataDefinition& other) const
{
    // The sets compare as numbers, one bit per id: {1,2} is 6 and {3} is 8. The cast needs other
    // to be a symbols definition.
    const auto& o = static_cast<const TDataDefinition_Symbols&>(other);
    return CompareValues(SymbolSourceIds.to_ullong(), o.SymbolSourceIds.to_ullong());
}

std::string TDataDefinition_Symbols::GetDescription() const
{
    std::string ids;
    for (int i = 0; i < 40; ++i)
        if (SymbolSourceIds.test(i))
            ids += (ids.empty() ? "" : ",") + std::to_string(i);
    return "Symbols: SymbolSourceIds: [" + ids + "]";
}

} // namespace ulmar
