// The price-history object: a chart series of one symbol from the engine's
// price-history accessor, which the object owns, with its changes as events;
// and its record, a cursor over the intervals. A record keeps its object
// alive and answers only while that object still holds the accessor the
// record was made on.
#pragma once

#include <memory>

#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace ulmar {
class TPriceHistoryAccessor;
struct TPriceInterval;
} // namespace ulmar

namespace kvcom {

class TKvPriceHistory : public TKvEventDataObject<TKvPriceHistory, kvtlb::IKvPriceHistory, &kvtlb::CLSID_KvPriceHistory,
                                                  &kvtlb::IID_IKvPriceHistory, &kvtlb::DIID_IKvPriceHistoryEvents> {
public:
    KV_EVENT_COM_MAP(TKvPriceHistory, IKvPriceHistory)

    TKvPriceHistory();
    ~TKvPriceHistory();
    void FinalRelease();

    struct TArgs {
        std::string Symbol;
        std::int32_t SourceId = 0;
        std::int32_t IntervalUnit = 0;
        std::int32_t IntervalCount = 0;
        double FromDateTime = 0, ToDateTime = 0;
        std::int32_t HistoryAmount = 0;
        bool Adjusted = false, CompletedIntervalsOnly = false;
    };
    // Raises "Invalid SymbolSource: " + SourceId for a value without an engine source.
    void Subscribe(const TArgs& args);
    void InternalUnsubscribe() override;
    ulmar::TPriceHistoryAccessor* Accessor() const { return FAccessor.get(); }

    static constexpr const char16_t* kProgId = u"kvhub2.KvPriceHistory";

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvTableDataItem)
    KVTLB_MEMBERS(IKvPriceHistory)

private:
    void FireSelf(com::DISPID id);
    void FireListChange(int type, int idx, int count);
    void FireRecChange(int idx);
    void DoUnsubscribe();
    const ulmar::TPriceHistoryAccessor* Held() const;
    kvtlb::IKvPriceHistory* Self() { return static_cast<kvtlb::IKvPriceHistory*>(this); }

    std::unique_ptr<ulmar::TPriceHistoryAccessor> FAccessor;
    TArgs FArgs;
    std::uint8_t FSource = 0; // the engine's SymbolSourceId
    std::uint8_t FUnit = 2;   // the unit in force, in the type library's order less the Trade offset
};

class TKvPriceHistoryRec : public TKvDispatchObject<TKvPriceHistoryRec, kvtlb::IKvPriceHistoryRec,
                                                    &kvtlb::CLSID_KvPriceHistoryRec, &kvtlb::IID_IKvPriceHistoryRec> {
public:
    KV_COM_MAP(TKvPriceHistoryRec, IKvPriceHistoryRec)

    void FinalRelease();
    void Init(TKvPriceHistory* creator, std::int32_t index, std::int32_t timezone);

    static constexpr const char16_t* kProgId = u"kvhub2.KvPriceHistoryRec";

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvPriceHistoryRec)

private:
    // The accessor while the creator still holds it; else the record fails naming its class.
    const ulmar::TPriceHistoryAccessor* Live() const;
    // The interval at Index; outside the intervals a range error.
    const ulmar::TPriceInterval& Current() const;
    std::int32_t Count() const;
    double Time() const;

    TKvPriceHistory* FCreator = nullptr; // counted through its IKvPriceHistory
    ulmar::TPriceHistoryAccessor* FAccessor = nullptr;
    std::int32_t FIndex = 0;
    std::int32_t FTimezone = kvtlb::kvTimezoneConversion_Utc;
};

} // namespace kvcom
