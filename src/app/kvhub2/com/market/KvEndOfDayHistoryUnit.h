// The end-of-day history object: the stored daily history of one symbol (a
// private item) as a table of day records, its changes as events. A record
// keeps its history object alive and answers only while that object still
// holds the item it was made on.
#pragma once

#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace ulmar {
class TEndOfDayHistory;
struct TExtraPriceHistoryBar;
} // namespace ulmar

namespace kvcom {

class TKvEndOfDayHistory : public TKvItemObject<TKvEndOfDayHistory, kvtlb::IKvEndOfDayHistory,
                                                &kvtlb::CLSID_KvEndOfDayHistory, &kvtlb::IID_IKvEndOfDayHistory,
                                                &kvtlb::DIID_IKvEndOfDayHistoryEvents, ulmar::TEndOfDayHistory> {
public:
    KV_EVENT_COM_MAP(TKvEndOfDayHistory, IKvEndOfDayHistory)

    void FinalRelease();

    // Raises "Invalid SymbolSource: " + SourceId for a value without an engine source.
    void Subscribe(const std::string& symbol, std::int32_t sourceId, double fromDate, double toDate,
                   std::int32_t historyAmount);
    void InternalUnsubscribe() override;
    ulmar::TEndOfDayHistory* Item() const { return HeldItem(); }

    static constexpr const char16_t* kProgId = u"kvhub2.KvEndOfDayHistory";
    static constexpr const char* kItemName = "EndOfDayHistory";
    static constexpr com::DISPID kBeginChanges = 203;

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvTableDataItem)
    KVTLB_MEMBERS(IKvEndOfDayHistory)
};

class TKvEndOfDayHistoryRec
    : public TKvItemRec<TKvEndOfDayHistoryRec, kvtlb::IKvEndOfDayHistoryRec, &kvtlb::CLSID_KvEndOfDayHistoryRec,
                        &kvtlb::IID_IKvEndOfDayHistoryRec, TKvEndOfDayHistory, kvtlb::IKvEndOfDayHistory,
                        ulmar::TEndOfDayHistory> {
public:
    KV_COM_MAP(TKvEndOfDayHistoryRec, IKvEndOfDayHistoryRec)
    // A day's value of a record field (also what Values gives); Null outside the fields.
    static void DayValue(const ulmar::TExtraPriceHistoryBar& day, bool hasVolume, std::int32_t field,
                         com::VARIANT& out);

    static constexpr const char16_t* kProgId = u"kvhub2.KvEndOfDayHistoryRec";
    static constexpr const char* kClassName = "KvEndOfDayHistoryRec";
    // The item goes with the creator's subscription.
    static constexpr const char* kLost = "the end-of-day history is no longer subscribed";

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvEndOfDayHistoryRec)

private:
    // The day at Index, else the list's index error.
    const ulmar::TExtraPriceHistoryBar& Current() const;
    std::int32_t Count() const;
};

} // namespace kvcom
