// TFeedSvc_Wendrix_GatewayCommunicator: the raw feed service's road to the
// COM session. Inbound, the session's three events (connection status, raw
// message, order-management status) become feed message objects on a locked
// list; they may arrive on any thread and only append. The pump thread takes
// the list (raw bytes are parsed then) and sends request batches through the
// session's raw-message interface, queueing an acknowledgement for each
// request it sent or failed to send.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kvhub2/feed/codec/WendrixMessageParser.h"
#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "platform/sync/Lockable.h"

namespace ulmar {

// A failed COM call, with the error's description.
class EOleException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The session's raw-message interface: sends one raw gateway message.
class TRawMessageSender {
public:
    virtual ~TRawMessageSender() = default;
    // Raises EOleException when the session refuses it.
    virtual void SendWyvMessage(const TBytes& bytes) = 0;
};
using TRawMessageSenderPtr = std::shared_ptr<TRawMessageSender>;

// What the communicator needs of the API feed service, which holds the
// session: its last error, its raw-message interface, a place for the fault
// report, and three hooks its event handlers call.
class TWendrixSessionHost {
public:
    virtual ~TWendrixSessionHost() = default;
    virtual int GetLastError() = 0;
    // Raises EOleException; null when the session has none.
    virtual TRawMessageSenderPtr GetRawMessageInterface() = 0;
    // Counts a bad raw message (event kind 2).
    virtual void NoteBadMessage() = 0;

    std::function<void(const TBytes&)> OnRawMessage;
    std::function<void(int status, std::int64_t sessionId)> OnConnectionStatus;
    std::function<void(int status)> OnOmsStatusChanged;
};

inline constexpr int UserActionHandleDisconnectUnknownError = 8;

struct TFeedSvc_Wendrix_GatewayRegistrationRec {
    std::string Address;
    std::uint8_t SubscriptionType = 0;
    const TFeedSvc_Wendrix_PhysicalSubscriptionParams* Params = nullptr; // not owned
    std::int32_t HistoryAmount = 0;
    std::int32_t RequestId = 0;
    bool QueryOnly = false;
    std::uint32_t LastSequenceNumber = 0;
    std::int32_t TimeOut = 0;
    std::int32_t TimeZoneIndex = -1;
};

struct TFeedSvc_Wendrix_GatewayUnregistrationRec {
    std::string Address;
    std::uint8_t SubscriptionType = 0;
    std::int32_t RequestId = 0;
    std::uint32_t LastSequenceNumber = 0;
};

// A request batch handed to SendGatewayMessage: kind 2 registrations, kind 3 unregistrations.
struct TGatewayCommunicationMessage {
    int Kind = 0;
    std::vector<TFeedSvc_Wendrix_GatewayRegistrationRec> Registrations;
    std::vector<TFeedSvc_Wendrix_GatewayUnregistrationRec> Unregistrations;
};
inline constexpr int gcmRegistrations = 2;
inline constexpr int gcmUnregistrations = 3;

// The acknowledgement of a registration whose request could not be built:
// not sent, with the production error's text for its data items.
class TFeedSvc_Wendrix_Message_ProductionFailed : public TFeedSvc_Wendrix_Message_RegisterAck {
public:
    TFeedSvc_Wendrix_Message_ProductionFailed(TServices& services, std::int32_t requestId, std::string code,
                                              std::uint8_t type, std::string error)
        : TFeedSvc_Wendrix_Message_RegisterAck(services, requestId, std::move(code), type, false),
          Error(std::move(error))
    {
    }
    std::string Error;
};

class TFeedSvc_Wendrix_ThreadedMessages {
public:
    void Add(TFeedSvc_Wendrix_MessagePtr message) WYV_EXCLUDES(FLock);
    TFeedSvc_Wendrix_Messages TakeAll() WYV_EXCLUDES(FLock);
    void DiscardRaw() WYV_EXCLUDES(FLock);

private:
    wyv::Mutex FLock;
    TFeedSvc_Wendrix_Messages FList WYV_GUARDED_BY(FLock);
};

class TFeedSvc_Wendrix_GatewayCommunicator : public TServicedObject {
public:
    explicit TFeedSvc_Wendrix_GatewayCommunicator(TServices& services);
    ~TFeedSvc_Wendrix_GatewayCommunicator() override;

    // Installs the three handlers on the host; once.
    void AttachApiFeedSvc(TWendrixSessionHost& host);
    TFeedSvc_Wendrix_Messages TakeMessages();
    void SendGatewayMessage(const TGatewayCommunicationMessage& message);
    void ReleaseRawInterface();
    bool HasRawInterface() const;
    // Releases the interfaces the session's events dropped; on the pump, outside any event.
    void ReleaseRetiredInterfaces();

    // The session's events; any thread.
    void HandleConnectionStatus(int status, std::int64_t sessionId);
    void HandleRawMessage(const TBytes& bytes);
    void HandleOnlineStatus(int status);

private:
    TFeedSvc_Wendrix_MessagePtr ParseRawMessage(const TBytes& bytes);
    // False when not sent; error: the production error's text, when that was the reason.
    bool SendSubscribe(const TFeedSvc_Wendrix_GatewayRegistrationRec& rec, std::string& error);
    bool SendUnsubscribe(const TFeedSvc_Wendrix_GatewayUnregistrationRec& rec);
    bool SendRawMessage(const TBytes& stream);
    void ReportComError(const std::string& text);
    void ReportBadMessage(const std::string& text);
    TRawMessageSenderPtr RawInterface() const WYV_EXCLUDES(FRawLock);

    TWendrixSessionHost* FHost = nullptr;
    TMessageParser FParser;
    TFeedSvc_Wendrix_ThreadedMessages FMessages;
    mutable wyv::Mutex FRawLock; // the interface is set on event threads, read on the pump
    TRawMessageSenderPtr FRawInterface WYV_GUARDED_BY(FRawLock);
    // Dropped inside a session event, whose thread may not release it there:
    // the last release waits for deliveries that only that thread can run.
    std::vector<TRawMessageSenderPtr> FRetired WYV_GUARDED_BY(FRawLock);
};

} // namespace ulmar
