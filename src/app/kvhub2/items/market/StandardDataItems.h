// TSecurity: one security's quote and reference values, the item behind a
// host's security subscription. It resolves its symbol through the symbol
// lists, subscribes at its gateway service's feed and turns every security
// data message into field values, null marks and change times, with one
// values-change event per message naming exactly the fields it changed.
// Pump thread only.
#pragma once

#include <string>
#include <vector>

#include "app/kvhub2/items/core/SymboledDataItem.h"
#include "app/kvhub2/model/Gics.h"
#include "platform/com/Variant.h"

namespace ulmar {

// The values of a security: only the fields it has been given, with the time
// each last changed, in id order. Most securities hold a few fields of the 78.
class TSecurityValues {
public:
    // The value of a field; monostate when it has none.
    const TSecurityValue& operator[](TSecurityFieldId id) const;
    void Put(TSecurityFieldId id, TSecurityValue value) { Slot(id).Value = std::move(value); }
    double Time(TSecurityFieldId id) const;
    void SetTime(TSecurityFieldId id, double time) { Slot(id).Time = time; }
    void ClearTimes();
    // The other's values; this one's times.
    void AssignValues(const TSecurityValues& other);
    int SlotCount() const { return static_cast<int>(FSlots.size()); }

private:
    struct TSlot {
        TSecurityValue Value;
        double Time = 0;
        std::uint8_t Id = 0;
    };
    TSlot& Slot(TSecurityFieldId id);
    const TSlot* Find(TSecurityFieldId id) const;
    std::vector<TSlot> FSlots;
};

class TSecurity : public TDataItem_Symboled {
public:
    using TValuesChangeDelegate = TDelegate<TSecurity*, const TSecurityFieldIdSet&>;

    TSecurity(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool HasPermission() override { return HasLeafPermission(); }
    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ChangeDataDefinition(TDataDefinitionPtr definition, double time) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    void SubscribeValuesChangeEvent(const TValuesChangeDelegate& d) { FValuesChange.Subscribe(d); }
    void UnsubscribeValuesChangeEvent(const TValuesChangeDelegate& d)
    {
        FValuesChange.Unsubscribe(d, "Unsubscribe Security Values Change Event Overflow");
    }

    bool IsFieldNull(int id) const { return FNullFields.Contains(id); }
    bool IsFieldAssigned(int id) const { return !IsFieldNull(id); }
    // The value as the COM layer hands it out; VT_EMPTY for a null field. The caller clears it.
    void GetFieldAsVariant(int id, com::VARIANT& out) const;
    // The stored value of a field (monostate for the fields not stored).
    const TSecurityValue& Value(TSecurityFieldId id) const { return FValues[id]; }
    double GetDouble(TSecurityFieldId id) const;
    double FieldTime(TSecurityFieldId id) const { return FValues.Time(id); }
    std::uint8_t BestBuyPriceMovement() const { return FBestBuyPriceMovement; }
    std::uint8_t BestSellPriceMovement() const { return FBestSellPriceMovement; }
    const std::string& LeafSymbolCode() const { return FLeafSymbolCode; }
    std::string GetMarketStatusText() const;
    std::string GetQuotationBasisText() const;
    // The display text of siGicsSector or siGicsIndustryGroup; "" while it never had a code.
    std::string GetGicsText(TSecurityFieldId id) const;

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;

private:
    void Set(TSecurityFieldId id, TSecurityValue value);
    void SetNull(TSecurityFieldId id);
    void NotifyValuesChange(const TSecurityFieldIdSet& changed) { FValuesChange.FireCopy(this, changed); }
    void ApplyMessage(TDataMessage_Security& m, TSecurityFieldIdSet& changed);
    void DeriveChange(TDataMessage_Security& m, TSecurityFieldIdSet& changed, bool lastChanged);
    void DeriveIndicativeChange(TSecurityFieldIdSet& changed, bool lastChanged, bool indicativeChanged,
                                const TDataMessage_Security& m);

    TSecurityValues FValues;
    std::uint8_t FUnderlyingSource = 0;
    TSecurityFieldIdSet FNullFields;
    double FCurrentChangeTime = 0;
    double FLastTime = 0;
    std::uint8_t FBestBuyPriceMovement = 2;
    std::uint8_t FBestSellPriceMovement = 2;
    std::string FLeafSymbolCode;
    TDelegates<TSecurity*, const TSecurityFieldIdSet&> FValuesChange;
};

// Display texts of the coded security fields ("" past a table; market status: ServiceMessages.h, GICS:
// model/Gics.h).
std::string OrderTypeName(int code);
// A numeric field value as a double (currency unscaled; 0 for texts).
double SecurityValueAsDouble(const TSecurityValue& v);
std::string CallOrPutName(int code);

} // namespace ulmar
