// TFeedSvc_WendrixRaw (feed-service id 2): the engine's road to the
// gateway's market data, news, research and account queries. A data item's
// subscription becomes raw gateway subscriptions (the state machine); the
// requests go out through the COM session's raw-message interface (the
// communicator); parsed responses and updates come back as data messages
// addressed to data items by DataItemId. Everything runs on the pump thread
// except the session's events, which only append to the communicator's list.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "app/kvhub2/feed/services/FeedSvc.h"
#include "app/kvhub2/feed/services/WendrixCommunicator.h"
#include "app/kvhub2/feed/services/WendrixStateMachine.h"

namespace ulmar {

// "Success", "Response not on time, try again [Tou]", ...; "Not available [n]" past the table.
std::string WendrixResultCodeText(int code);

// A forwarder hands one data message to the data items of a response or an
// update. Items on one of its channels receive it: the first the message
// itself, each further one a copy. Extra sets what the forwarder adds per item.
struct TWendrixForwarder {
    const char* Name;
    std::vector<std::uint8_t> Channels;
    std::function<void(TDataMessage&, const TFeedSvc_Wendrix_LogicalSubscriptionRec&, int responseCount)> Extra;
    // Items on these channels are skipped without a log line.
    std::vector<std::uint8_t> Quiet;
    // Items on this channel get a new message of their channel's class,
    // filled from the forwarded one unless an error is given.
    std::uint8_t ConvertedChannel = 0;
    void (*Fill)(TDataMessage& target, const TDataMessage& source) = nullptr;
};

class TFeedSvc_WendrixRaw : public TFeedSvc {
public:
    explicit TFeedSvc_WendrixRaw(TServices& services);
    ~TFeedSvc_WendrixRaw() override;

    bool SetOnline(bool hold) override;
    void Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, std::uint8_t serviceId,
                   const std::string& address, std::uint8_t symbolSourceId, bool queryOnly,
                   std::int64_t dataItemId) override;
    void Unsubscribe(std::int64_t dataItemId) override;
    void Resubscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, const std::string& address,
                     std::uint8_t symbolSourceId, std::int64_t dataItemId) override;
    bool IsSourceSupported(std::uint8_t serviceId) const override;
    TDataMessages Exercise(double now) override;
    bool Finalise() override;

    void BindApiFeedSvc(TWendrixSessionHost& host) { FCommunicator.AttachApiFeedSvc(host); }

    // The clock of Subscribe, Unsubscribe and Resubscribe (Exercise is given its time).
    void SetClock(std::function<double()> clock) { FClock = std::move(clock); }
    const TFeedSvc_Wendrix_StateMachine& StateMachine() const { return FStateMachine; }

    // The empty data message a channel expects, with its item's ids; null for other channels.
    static TDataMessagePtr CreateChannelDataMessage(const TFeedSvc_Wendrix_LogicalSubscriptionRec& logical, double now);
    // The forwarder of a feed message kind, null for kinds without one.
    static const TWendrixForwarder* ForwarderOf(int kind);

private:
    void RunStateMachine(std::vector<int>& offline, double now);
    bool ProcessStateMachine(std::vector<int>& offline, double now);
    void SendRegistrations(const std::vector<int>& physicals);
    void SendUnregistrations(const std::vector<int>& physicals);
    void QueueOfflineMessages(const std::vector<int>& logicals, double now);
    void ProcessMessages(double now);
    void ProcessMessage(TFeedSvc_Wendrix_Message& message, double now);
    void ProcessResponse(TFeedSvc_Wendrix_Message_ResponseMessage& response, bool final, double now);
    void ProcessUpdate(TFeedSvc_Wendrix_Message_EventMessage& update, double now);
    bool AckResponse(const TFeedSvc_Wendrix_Message_ResponseMessage& response, bool final, double now,
                     TFeedSvc_Wendrix_Subscriptions::TAckResult& ack, std::uint8_t& errorCode, std::string& text);
    // True when at least one item took the message (it is gone then).
    bool Forward(const TWendrixForwarder& forwarder, TDataMessagePtr& message, std::uint8_t errorCode,
                 const std::vector<int>& logicals, const std::string& errorText);
    void ProcessQryFailResponse(const TFeedSvc_Wendrix_Message_QueryResponse& response, double now);
    void ProcessProductionFailed(const TFeedSvc_Wendrix_Message_ProductionFailed& failed, double now);
    void ProcessLogicalsTimedOut(const std::vector<int>& logicals, double now);
    void ReleaseAnsweredQueries(const std::vector<int>& logicals);
    void ProcessMarketOnlineStatusResponse(TFeedSvc_Wendrix_Message_MarketOnlineStatusResponse& response, double now);
    void ProcessMarketOnlineStatusUpdate(TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate& update, double now);
    double Now() const { return FClock(); }

    TFeedSvc_Wendrix_GatewayCommunicator FCommunicator;
    TFeedSvc_Wendrix_StateMachine FStateMachine;
    int FResponseTimeOuts[PhysicalSubscriptionTypeCount]{};
    bool FScanDone = false;
    bool FFinaliseBegun = false;
    std::function<double()> FClock = NowDateTime;
};

} // namespace ulmar
