// TFeedSvc_WendrixApi (feed-service id 1), the part the raw feed service
// needs: it owns the engine's one WyvCom session, created through the COM
// runtime by its program id and called through the generated type tables,
// logs in through it (first without credentials, then with them on
// Resubscribe), follows its connection status and lends it to the raw feed
// service: the raw-message interface, the last error and three event hooks.
// Its COM events arrive in the apartment of the thread that created the
// session (the pump thread, while it pumps messages). Passwords are never
// logged.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/FeedSvc.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/FeedSvc/WendrixCommunicator.h"
#include "app/WyvAPI/kvhub2/model/ServiceMessages.h"

namespace ulmar {

class TFeedSvc_WendrixApi : public TFeedSvc, public TWendrixSessionHost {
public:
    explicit TFeedSvc_WendrixApi(TServices& services);
    ~TFeedSvc_WendrixApi() override;

    void Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, std::uint8_t serviceId,
                   const std::string& address, std::uint8_t symbolSourceId, bool queryOnly,
                   std::int64_t dataItemId) override;
    void Unsubscribe(std::int64_t dataItemId) override;
    void Resubscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, const std::string& address,
                     std::uint8_t symbolSourceId, std::int64_t dataItemId) override;
    TDataMessages Exercise(double now) override;
    bool Finalise() override;

    int GetLastError() override;
    TRawMessageSenderPtr GetRawMessageInterface() override;
    void NoteBadMessage() override;

    enum TState { stIdle, stOnlinePending, stRunning };
    TState State() const { return FState; }
    int BadMessages() const;

    // The session's events (the sink calls them).
    void HandleConnectionStatus(int status);
    void HandleMessage(const TBytes& bytes);
    void HandleOmsStatusChanged(int status);

    struct TSession; // the COM objects

private:
    void SubscribeConnection(std::int32_t nr, const TDataDefinition_WendrixExtConnection& definition,
                             std::int64_t dataItemId);
    void CreateWendrixCom();
    void ReleaseWendrixCom();
    void Log(int type, const std::string& text, int group = lgGeneral);

    std::unique_ptr<TSession> FSession;
    TState FState = stIdle;
    mutable std::mutex FLock;
    struct TConnection {
        std::int32_t FeedSubscriptionNr = 0;
        std::int64_t DataItemId = 0;
        int EventCount = 0;
        int MessageCount = 0;
        int BadMessageCount = 0;
    };
    std::unique_ptr<TConnection> FConnection;
    struct TPreLogin {
        std::int32_t FeedSubscriptionNr;
        TDataDefinitionPtr Definition;
        std::int64_t DataItemId;
    };
    std::vector<TPreLogin> FPreLogin;
};

} // namespace ulmar
