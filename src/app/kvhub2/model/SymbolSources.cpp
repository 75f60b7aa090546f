#include "app/kvhub2/model/SymbolSources.h"

#include <initializer_list>

namespace ulmar {

namespace {

struct TSourceRow {
    const char* Name;
    std::uint8_t Root;
    std::initializer_list<int> Leaves;
    std::uint8_t ServiceId;
};

const TSourceRow& Row(int id)
{
    static const TSourceRow rows[SymbolSourceIdCount] = {
        {"Unknown", 0, {}, 0},
        {"ASX", 1, {3, 4, 5, 6, 8, 9, 10, 11, 12}, 0},
        {"ASX Realtime", 1, {3, 4, 5, 6, 11}, 0},
        {"ASX Realtime Equities", 1, {}, 5},
        {"ASX Realtime Warrants", 1, {}, 6},
        {"ASX Realtime ETOptions", 1, {}, 6},
        {"ASX Realtime TMCs", 1, {}, 6},
        {"ASX Reference", 1, {8, 9, 10, 12}, 0},
        {"ASX Reference Equities", 1, {}, 0},
        {"Asx Reference Warrants", 1, {}, 0},
        {"ASX Reference ETOptions", 1, {}, 0},
        {"ASX Indices", 1, {}, 5},
        {"ASX Issuers", 1, {}, 0},
        {"Foreign", 13, {}, 11},
        {"Forex", 14, {}, 12},
        {"NSX", 15, {16, 17, 18}, 0},
        {"NSX Realtime Equities", 15, {}, 19},
        {"NSX Reference Equities", 15, {}, 0},
        {"NSX Indices", 15, {}, 19},
        {"SFE Reference", 19, {}, 0},
        {"SES Reference Equities", 22, {}, 0},
        {"SES Indices", 22, {}, 0},
        {"Ses", 22, {20, 21}, 0},
        {"NASDAQ Reference", 23, {}, 0},
        {"NYSE Reference", 24, {}, 0},
        {"AMEX Reference", 25, {}, 0},
        {"US Indexes", 26, {}, 0},
        {"LSE Reference", 27, {}, 0},
        {"LSE Indexes", 28, {}, 0},
        {"WCSP Forex", 29, {}, 0},
        {"WCSP Indices", 30, {}, 0},
        {"WCSP Futures", 31, {}, 0},
        {"COT", 32, {}, 0},
    };
    static const TSourceRow none{"", 0, {}, 0};
    return id >= 0 && id < SymbolSourceIdCount ? rows[id] : none;
}

template <class T>
int Cmp(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::string SymbolSourceIdToName(int id) { return Row(id).Name; }
std::uint8_t GetRootedSymbolSourceId(int id) { return Row(id).Root; }
bool IsCompositeSymbolSource(int id) { return Row(id).Leaves.size() != 0; }
std::uint8_t SymbolSourceWendrixServiceId(int id) { return Row(id).ServiceId; }

TSymbolSourceIds GetLeafSymbolSourceIds(int id)
{
    TSymbolSourceIds out;
    if (id < 0 || id >= SymbolSourceIdCount)
        return out;
    if (!IsCompositeSymbolSource(id))
        out.set(id);
    for (int leaf : Row(id).Leaves)
        out.set(leaf);
    return out;
}

int SymbolSourceCompositeRank(int id)
{
    switch (id) {
        case 12: return 1;
        case 11: return 2;
        case 8: return 3;
        case 9: return 4;
        case 10: return 5;
        case 3: return 6;
        case 4: return 7;
        case 5: return 8;
        case 6: return 9;
        default: return 10;
    }
}

int ExtServiceIdToFeedSvcId(int serviceId)
{
    static const int feeds[27] = {0, 0, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 3, 4, 5, 6, 7, 9, 8};
    return serviceId >= 0 && serviceId < 27 ? feeds[serviceId] : 0;
}

std::string ExtServiceIdToMarketCode(int serviceId)
{
    switch (serviceId) {
        case 5: return "ASX";
        case 6: return "CLI";
        case 11:
        case 12: return "FOR";
        case 19: return "NSX";
        default: return "";
    }
}

std::string ExtServiceIdToCodeName(int serviceId)
{
    static const char* const names[27] = {"Unknown",
                                          "Internal",
                                          "WendrixRawConnection",
                                          "WendrixConnection",
                                          "UserManager",
                                          "AsxSeats",
                                          "AsxClick",
                                          "History",
                                          "AsxNews",
                                          "SfeNews",
                                          "AapNews",
                                          "Foreign",
                                          "Forex",
                                          "DjNews",
                                          "Sfe",
                                          "ReutersNews",
                                          "BrokerRecommendations",
                                          "Oms",
                                          "AsxFix",
                                          "Nsx",
                                          "AsxRefSymbols",
                                          "AsxKemf1",
                                          "NewsBodies",
                                          "BackOffice",
                                          "CustomerManagement",
                                          "VoskData",
                                          "VoskSessConnection"};
    return serviceId >= 0 && serviceId < 27 ? names[serviceId] : "";
}

void TDataDefinition_Symbols::SetSymbolSourceId(std::uint8_t source)
{
    SymbolSourceIds.reset();
    if (source < 40)
        SymbolSourceIds.set(source);
    Leaf = source < SymbolSourceIdCount && source != 0 && !IsCompositeSymbolSource(source);
    LeafSymbolSourceId = Leaf ? source : 0;
}

void TDataDefinition_Symbols::SetSymbolSourceIds(const TSymbolSourceIds& ids)
{
    SymbolSourceIds = ids;
    Leaf = false;
    LeafSymbolSourceId = 0;
    if (ids.count() == 1)
        for (int i = 0; i < 40; ++i)
            if (ids.test(i))
                SetSymbolSourceId(static_cast<std::uint8_t>(i));
}

int TDataDefinition_Symbols::Compare(const TDataDefinition& other) const
{
    const auto& o = static_cast<const TDataDefinition_Symbols&>(other);
    return Cmp(SymbolSourceIds.to_ullong(), o.SymbolSourceIds.to_ullong());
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
