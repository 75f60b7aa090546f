// TUlmarConnection: the engine connection, one per process. It drives the
// engine in exercise passes (the host's Exercise calls or its own timer on
// the calling thread's message loop) through the connect states, logs in
// through the login item, subscribes the service-status items once logged
// in, and finalises back to Disconnected. A pass does nothing when
// re-entered. Everything runs on the thread that created it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/login/LoginDataItem.h"
#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/items/orders/OrderResponseDataItem.h"
#include "app/kvhub2/engine/DataMgr.h"
#include "app/kvhub2/engine/PriceHistoryAccessor.h"
#include "app/kvhub2/engine/SubscriptionBatch.h"
#include "platform/winmsg/WinMsg.h"

namespace ulmar {

class TPriceHistoryAccessor;

enum class TConnectState : int { Disconnected = 0, Initialise = 1, WaitLogin = 2, Connected = 3, Finalise = 4 };

class TUlmarConnection {
public:
    TUlmarConnection(TDataItemFactory itemFactory, TFeedSvcFactory feedFactory);
    virtual ~TUlmarConnection();
    TUlmarConnection(const TUlmarConnection&) = delete;
    TUlmarConnection& operator=(const TUlmarConnection&) = delete;

    virtual void SetConnectState(TConnectState state);
    virtual void SetExerciseInterval(int ms);
    virtual void Open();
    virtual void Close();
    // Throws "Not Disconnected!  Can only connect when disconnected" unless Disconnected.
    virtual void Connect();
    // From Initialise, WaitLogin or Connected to Finalise; true when Disconnected.
    virtual bool Disconnect();
    // One pass; false (and nothing done) when re-entered.
    virtual bool Exercise();
    void ForceClose();

    void SetInternalExerciseEnabled(bool on);
    void SetConnectError(const std::string& text);
    void SetConnectTimeout(int ms) { FConnectTimeout = ms; }
    int ConnectTimeout() const { return FConnectTimeout; }
    int ExerciseInterval() const { return FExerciseInterval; }
    // The login definition (channel 1 or 2), or null for none; taken over.
    void SetLoginDefinition(TDataDefinitionPtr definition) { FLoginDefinition = std::move(definition); }
    // The gateway services whose status items are subscribed once logged in.
    void SetServiceStatusIds(std::vector<std::uint8_t> ids) { FServiceStatusIds = std::move(ids); }

    // Activated on the next pass while connected and freed once complete; all go at Finalise.
    void QueueSubscriptionBatch(std::unique_ptr<TSubscriptionBatch> batch) { FBatches.push_back(std::move(batch)); }
    int SubscriptionBatchCount() const { return static_cast<int>(FBatches.size()); }

    void SetOnLog(std::function<void(const TLogEntry&)> callback);
    void SetQueuedLogging(bool on);
    void AddExercisedDelegate(const TDelegate<>& d) { FExercised.push_back(d); }
    // Removing one that is not listed is an assertion failure.
    void RemoveExercisedDelegate(const TDelegate<>& d);

    std::function<void()> OnOpen;
    std::function<void()> OnClose;
    std::function<void(TConnectState)> OnConnectStateChange;
    std::function<void(const std::string&)> OnConnectError;

    TConnectState ConnectState() const { return FState; }
    bool IsDisconnected() const { return FState == TConnectState::Disconnected; }
    bool IsConnected() const { return FState == TConnectState::Connected; }
    bool IsExercising() const { return FExercising; }
    bool GetConnectError() const { return !FConnectError.empty(); }
    const std::string& ConnectErrorText() const { return FConnectError; }
    bool TimerAssigned() const { return FTimer != 0; }

    TInterfacedDataItem* SubscribeDataItem(TDataDefinitionPtr definition, bool isPrivate)
    {
        return FDataMgr.SubscribeDataItem(std::move(definition), isPrivate);
    }
    void UnsubscribeDataItem(TDataItem& item) { FDataMgr.UnsubscribeDataItem(item); }
    // The subscribed item as class C; an item of another class is let go
    // again, and the answer is null.
    template <class C>
    C* SubscribeDataItemAs(TDataDefinitionPtr definition, bool isPrivate)
    {
        TInterfacedDataItem* item = SubscribeDataItem(std::move(definition), isPrivate);
        auto* typed = dynamic_cast<C*>(item);
        if (!typed && item)
            UnsubscribeDataItem(*item);
        return typed;
    }
    TServices& Services() { return FServices; }
    TDataMgr& DataMgr() { return FDataMgr; }

    // A new price-history accessor on the engine's services and data manager, owned by the caller.
    std::unique_ptr<TPriceHistoryAccessor> CreatePriceHistoryAccessor();
    // A new order request on the engine's services and data manager, owned by the caller.
    std::unique_ptr<TOrderRequest> CreateOrderRequest();
    // The order-management items the engine's order requests subscribe.
    void SetOrderRequestItemDefinitions(TOrderRequestItemDefinitions items) { FOrderRequestItems = std::move(items); }
    TWendrixOrderResponses& OrderResponses() { return *FOrderResponses; }

protected:
    void StateStep();
    bool Login();
    bool CheckLogin();
    void StartServices();
    bool FinaliseStep();

private:
    void ArmTimer();
    void FreeTimer();
    void ReleaseLoginItems();
    void ExerciseBatches();

    TServices FServices;
    TDataMgr FDataMgr;
    TConnectState FState = TConnectState::Disconnected;
    std::string FConnectError;
    double FLoginDeadline = 0;
    int FConnectTimeout = 300000;
    int FExerciseInterval = 100;
    bool FInternalExercise = true;
    bool FOpen = false;
    bool FExercising = false;
    bool FQueuedLogging = true;
    std::function<void(const TLogEntry&)> FOnLog;
    std::vector<TDelegate<>> FExercised;
    TDataDefinitionPtr FLoginDefinition;
    TInterfacedDataItem* FLoginItem = nullptr;
    std::vector<std::uint8_t> FServiceStatusIds;
    std::vector<TInterfacedDataItem*> FServiceItems;
    TOrderRequestItemDefinitions FOrderRequestItems;
    std::unique_ptr<TWendrixOrderResponses> FOrderResponses;
    std::vector<std::unique_ptr<TSubscriptionBatch>> FBatches;
    winmsg::HWND FWindow = 0;
    winmsg::UINT_PTR FTimer = 0;
};

} // namespace ulmar
