// The course-of-sales object: the trades of one symbol as a table whose
// front can grow (older trades go before the first), list and record events
// with indexes relative to the first trade, and records that read one trade
// each. A record keeps its object alive and answers only while that object
// still holds the item the record was made on.
#pragma once

#include <memory>

#include "app/kvhub2/com/market/KvCourseOfSalesItem.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvCourseOfSales : public TKvRelayedItemObject<TKvCourseOfSales, kvtlb::IKvCourseOfSales,
                                                     &kvtlb::CLSID_KvCourseOfSales, &kvtlb::IID_IKvCourseOfSales,
                                                     &kvtlb::DIID_IKvCourseOfSalesEvents, ulmar::TCourseOfSales> {
public:
    KV_EVENT_COM_MAP(TKvCourseOfSales, IKvCourseOfSales)

    // Raises "Invalid SymbolSource: " + SourceId for a value without an engine source.
    void Subscribe(const std::string& symbol, std::int32_t sourceId, std::int32_t historyAmount,
                   const com::VARIANT& dataDate, bool queryOnly);
    void InternalUnsubscribe() override;

    static constexpr const char16_t* kProgId = u"kvhub2.KvCourseOfSales";
    static constexpr const char* kItemName = "CourseOfSales";
    static constexpr com::DISPID kBeginChanges = 0xCC;
    static ulmar::TInterfacedDataItem* AsItem(ulmar::TCourseOfSales* item) { return cositem::AsItem(item); }

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvTableDataItem)
    KVTLB_MEMBERS(IKvCourseOfSales)

    void ListChange(ulmar::TCourseOfSales*, int changeType, int idx, int count);
    void BeforeRecChange(ulmar::TCourseOfSales*, int idx);
    void AfterRecChange(ulmar::TCourseOfSales*, int idx);

private:
    friend TKvRelayedItemObject;
    void HookItem(bool on);
};

class TKvCourseOfSalesRec
    : public TKvDispatchObject<TKvCourseOfSalesRec, kvtlb::IKvCourseOfSalesRec, &kvtlb::CLSID_KvCourseOfSalesRec,
                               &kvtlb::IID_IKvCourseOfSalesRec> {
public:
    KV_COM_MAP(TKvCourseOfSalesRec, IKvCourseOfSalesRec)

    void FinalRelease();
    void Init(TKvCourseOfSales* owner, std::int32_t position);

    static constexpr const char16_t* kProgId = u"kvhub2.KvCourseOfSalesRec";

    KVTLB_MEMBERS(IKvRec)

    KVTLB_MEMBERS(IKvCourseOfSalesRec)

private:
    // The item while the owner still holds it; else the record fails naming its class.
    ulmar::TCourseOfSales* Live() const;
    // The position, inside the item's array, else a range error.
    int Checked() const;
    cositem::TTrade Row() const { return cositem::Trade(Live(), Checked()); }
    void FieldValue(std::int32_t field, com::VARIANT& out);

    TKvCourseOfSales* FOwner = nullptr; // counted through its IKvCourseOfSales
    ulmar::TCourseOfSales* FItem = nullptr;
    std::int32_t FPosition = 0;
    std::int32_t FTimezoneConversion = kvtlb::kvTimezoneConversion_Source;
};

} // namespace kvcom
