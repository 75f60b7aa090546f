#include "app/kvhub2/com/types/KvRegistration.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "kvtlb/kvhub2.h"

namespace kvcom {

namespace {

const com::CLSID* const kCreatable[] = {&kvtlb::CLSID_KvIntServices, &kvtlb::CLSID_KvMainConnection, &kvtlb::CLSID_Rtd,
                                        &kvtlb::CLSID_KvMainLogin};

std::string narrow(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

// Rows point into texts kept for the life of the process.
class TScript {
public:
    void key(const std::string& path, unsigned flags = com::RegNone)
    {
        rows.push_back({keep(path), nullptr, nullptr, flags});
    }
    void value(const std::string& path, const std::string& name, const std::string& text)
    {
        rows.push_back({keep(path), keep(name), keep(text)});
    }
    std::vector<com::RegScriptRow> rows;

private:
    const char* keep(const std::string& text) { return texts.emplace_back(text).c_str(); }
    std::deque<std::string> texts;
};

const std::string& libId()
{
    static const std::string id = com::formatGuid(kvtlb::LIBID_kvhub2);
    return id;
}

void coclassScript(const com::CoClassInfo& c, TScript* s)
{
    const std::string name = narrow(c.name);
    const std::string progId = "kvhub2." + name;
    const std::string help = narrow(c.help);
    const std::string clsid = com::formatGuid(c.clsid);
    const std::string clsidKey = "CLSID\\" + clsid;
    s->key(progId);
    s->value(progId, "", help);
    s->key(progId + "\\CLSID");
    s->value(progId + "\\CLSID", "", clsid);
    s->key(clsidKey, com::RegForceRemove);
    s->value(clsidKey, "", help);
    s->key(clsidKey + "\\ProgID");
    s->value(clsidKey + "\\ProgID", "", progId);
    s->key(clsidKey + "\\InprocServer32");
    s->value(clsidKey + "\\InprocServer32", "", "%MODULE%");
    s->value(clsidKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    s->key(clsidKey + "\\TypeLib");
    s->value(clsidKey + "\\TypeLib", "", libId());
}

// Built once, freed when the library is unloaded.
const std::map<std::string, TScript>& scripts()
{
    static const std::map<std::string, TScript> all = [] {
        std::map<std::string, TScript> m;
        for (com::UINT i = 0; i < kvtlb::kvhub2_library.coclassCount; ++i) {
            const com::CoClassInfo& c = kvtlb::kvhub2_library.coclasses[i];
            if (isCreatable(c.clsid))
                coclassScript(c, &m[com::formatGuid(c.clsid)]);
        }
        return m;
    }();
    return all;
}

} // namespace

bool isCreatable(const com::CLSID& clsid)
{
    for (const com::CLSID* c : kCreatable)
        if (*c == clsid)
            return true;
    return false;
}

std::span<const com::RegScriptRow> coclassRegistration(const com::CLSID& clsid)
{
    auto it = scripts().find(com::formatGuid(clsid));
    return it == scripts().end() ? std::span<const com::RegScriptRow>()
                                 : std::span<const com::RegScriptRow>(it->second.rows);
}

std::span<const com::RegScriptRow> typeLibraryRegistration()
{
    static const TScript script = [] {
        TScript t;
        const std::string key = "TypeLib\\" + libId();
        t.key(key);
        t.key(key + "\\2.3");
        t.value(key + "\\2.3", "", narrow(kvtlb::kvhub2_library.help));
        t.key(key + "\\2.3\\0");
        t.key(key + "\\2.3\\0\\linux64");
        t.value(key + "\\2.3\\0\\linux64", "", "%MODULE%");
        return t;
    }();
    return script.rows;
}

void KvLibraryStartUp() noexcept
{
    InitInternalServices();
    try {
        CheckKvInfos();
    } catch (...) {
        // A faulty table shows a crash report; the library still loads.
        InternalServices().ReportCurrentException();
    }
    try {
        // In start-up order; the trading types come with the trading objects.
        auto registered = [](std::int32_t type, const char* name, const TFieldArray& fields) {
            RegisterDataItemTypeKvInfo(type, name, name, name, fields);
        };
        TFieldArray security;
        SecurityFieldIdKvFields(security);
        registered(kvtlb::kvDataItemType_CourseOfSales, "CourseOfSales", CourseOfSalesRecFields());
        registered(kvtlb::kvDataItemType_Security, "Security", security);
        registered(kvtlb::kvDataItemType_PriceHistory, "PriceHistory", PriceHistoryRecFields());
        registered(kvtlb::kvDataItemType_BrokerBuySellTradeActivity, "BrokerBuySellTradeActivity",
                   StockActivityItemRecFields());
        registered(kvtlb::kvDataItemType_StockBuySellTradeActivity, "StockBuySellTradeActivity",
                   BrokerActivityItemRecFields());
        registered(kvtlb::kvDataItemType_Brokers, "Brokers", BrokerRecFields());
        registered(kvtlb::kvDataItemType_RecentNewsItems, "RecentNewsItems", NewsItemRecFields());
        registered(kvtlb::kvDataItemType_NewsBody, "NewsBody", {kvtlb::kvField_NewsBodyData});
        registered(kvtlb::kvDataItemType_EndOfDayHistory, "EndOfDayHistory", EndOfDayHistoryRecFields());
        registered(kvtlb::kvDataItemType_OrderResponse, "OrderResponse",
                   {kvtlb::kvField_RequestId, kvtlb::kvField_OrderResponseCode, kvtlb::kvField_OrderResponseErrorText,
                    kvtlb::kvField_OrderStatus});
        // Depth: the order record's fields, then the price record's that the order list lacks.
        TFieldArray depth;
        MergeFieldArrays(DepthOrderRecFields(), DepthPriceRecFields(), depth);
        registered(kvtlb::kvDataItemType_Depth, "Depth", depth);
        registered(kvtlb::kvDataItemType_Symbols, "Symbols", SymbolRecFields());
        registered(kvtlb::kvDataItemType_Custom, "Custom", {});
        registered(kvtlb::kvDataItemType_Orders, "Orders", OrderRecFields());
        registered(kvtlb::kvDataItemType_Accounts, "Accounts", AccountRecFields());
        registered(kvtlb::kvDataItemType_Holdings, "Holdings", HoldingRecFields());
        registered(kvtlb::kvDataItemType_AdviserHoldings, "AdviserHoldings", AdviserHoldingRecFields());
        registered(kvtlb::kvDataItemType_AccountAggregations, "AccountAggregations", AccountAggregationRecFields());
    } catch (...) {
        InternalServices().ReportCurrentException();
    }
}

} // namespace kvcom
