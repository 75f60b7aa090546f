// TOrderResponseDataItem: one sent order command. Subscribing it hands its
// definition to the order service, which places, amends or cancels the
// order; every answer updates the request id, response code and text and
// the order status. Always private, always for the order-management service.
// TWendrixOrderResponses: the engine connection's list of order responses
// with a three-minute expiry; nothing adds to it. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/model/OrderDataMessages.h"

namespace ulmar {

class TOrderResponseDataItem : public TDataItem_WendrixServiced {
public:
    using TValuesChangeDelegate = TDelegate<>;

    TOrderResponseDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool HasPermission() override { return Services().Permissions().Trading(); }
    void Start() override;
    void Close() override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void AssignValues(const TDataItem& source) override;
    void ClearData(double time) override;

    int SubscribeValuesChangeEvent(const TValuesChangeDelegate& d) { return FValuesChange.Subscribe(d); }
    void UnsubscribeValuesChangeEvent(const TValuesChangeDelegate& d)
    {
        FValuesChange.Unsubscribe(d, "Unsubscribe Order Response Values Change Event Overflow");
    }

    const std::string& RequestId() const { return FRequestId; }
    // -1: no answer yet.
    std::int32_t ResponseCode() const { return FResponseCode; }
    const std::string& ResponseErrorText() const { return FResponseErrorText; }
    std::uint8_t OrderStatus() const { return FOrderStatus; }
    // The definition's fields as they were when the item was made.
    const TDataDefinition_OrderResponse& Request() const { return FRequest; }

private:
    TDataDefinition_OrderResponse FRequest;
    std::string FRequestId;
    std::int32_t FResponseCode = -1;
    std::string FResponseErrorText;
    std::uint8_t FOrderStatus = 0;
    TDelegates<> FValuesChange;
};

class TDataMgr;

class TWendrixOrderResponses : public TServicedObject {
public:
    enum TListChangeType : std::uint8_t { orlcAdd, orlcDelete, orlcClear, orlcLoad };
    using TListChangeDelegate = TDelegate<TWendrixOrderResponses*, TListChangeType, int>;
    struct TEntry {
        double TimeStamp = 0;
        int OpenCount = 0;
        bool Open() const { return OpenCount > 0; }
    };
    static constexpr double RetentionDays = 0.0020833333;
    static constexpr double ExpiryIntervalDays = 1.0 / (24 * 60);

    TWendrixOrderResponses(TServices& services, TDataMgr& dataMgr, double now);
    ~TWendrixOrderResponses() override;

    void Clear();
    void Expire(double now);
    // An open entry is refused ("Tried to Delete an Opened OrderRequest").
    void Delete(int idx);
    int GetCount() const { return static_cast<int>(FEntries.size()); }
    TEntry& GetItem(int idx) { return *FEntries.at(static_cast<std::size_t>(idx)); }
    double NextExpiry() const { return FNextExpiry; }

    void SubscribeListChangeEvent(const TListChangeDelegate& d) { FListChange.Subscribe(d); }
    void UnsubscribeListChangeEvent(const TListChangeDelegate& d)
    {
        FListChange.Unsubscribe(d, "Unsubscribe OrderResponses List Change Event Overflow");
    }

protected:
    // For tests of the expiry rules only: nothing in the engine adds entries.
    void AddEntry(const TEntry& e) { FEntries.push_back(std::make_unique<TEntry>(e)); }

private:
    void Remove(int idx);

    TDataMgr& FDataMgr;
    std::vector<std::unique_ptr<TEntry>> FEntries;
    double FNextExpiry;
    TDelegates<TWendrixOrderResponses*, TListChangeType, int> FListChange;
};

} // namespace ulmar
