#pragma once
// CWyvCom: the session object, the one object a host creates. It starts the
// gateway (Init), logs in through the library's link (Login: LoginQryReq,
// then the account query with its subscription, then the application
// configuration), keeps the user's identity, follows the link and relogs in
// or restarts the gateway when it is lost, and hands out the raw-message
// and user-settings objects.
//
// Threads: COM calls come on the host's apartment thread; answers, updates
// and link events on the broker's threads (in the multithreaded apartment);
// the relogin and restart timers on the timer thread. Every event is fired
// after `m_lock` has been released, and reaches the host's sinks on the
// host's thread (HostQueue.h). A view object's lock is taken before the
// session's (a view reads the session's state under its own lock), and the
// session's before the lock of an order-system status source.

#include "app/WyvComApi/session/CommandRecord.h"
#include "app/WyvComApi/module/EventSourceObject.h"
#include "app/WyvComApi/link/HostQueue.h"
#include "app/WyvComApi/session/SessionBus.h"
#include "platform/sync/Lockable.h"
#include "sys/message/MessagePtr.h"
#include "wyvcom/WyvComApi.h"
#include "wyvcom/WyvComApiEvents.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace wyv {
class CApiMarketOnlineStatus;
class CHeartbeat;
} // namespace wyv

namespace wyv::comapi {

class CRawMessageI;
class CWyvOrder;

// What an order reads of its session for its requests.
struct COrderIdentity {
    uint64_t sessionId = 0;
    uint32_t userId = 0;
    uint16_t brokerId = 0;
};

// The request address of an order of the account: "<account>.ORD.OMS_<broker>".
std::string orderAddressOf(const std::string& account, uint16_t brokerId);
class COrderView;
class CAuthorisationView;
class CFixOnlineStatus;
class CHoldings;
class CBrokerage;

class CWyvCom : public CEventSourceObject<CWyvCom, &wyvcom::CLSID_WyvCom, wyvcom::IWyvCom, &wyvcom::IID_IWyvCom,
                                          wyvcom::CProxy_IWyvComEvents>,
                public CHostEvents<CWyvCom> {
public:
    WYVCOM_EVENT_SOURCE_MAP(CWyvCom, wyvcom::IWyvCom)

    CWyvCom();
    ~CWyvCom();
    com::HRESULT FinalConstruct();
    void FinalRelease();
    // The last release waits for the bus to let go of the session: on a
    // thread of the library it runs on a thread of its own instead, whichever
    // object (an order, a view) lets go last.
    com::ULONG InternalRelease();

    // ---- IWyvCom ----
    com::HRESULT get_UserSettings(wyvcom::IWyvUserSettings** pVal) override;
    com::HRESULT get_ServerIPListName(com::BSTR* pVal) override;
    com::HRESULT get_ConnectionStatus(wyvcom::eConnectionState* pVal) override;
    com::HRESULT Init(com::VARIANT IPListFileName) override;
    com::HRESULT Login(com::BSTR UserName, com::BSTR Password, com::BSTR strApplication, com::BSTR strVersion,
                       com::BSTR PoxyUserName, com::BSTR PoxyPassword) override;
    com::HRESULT get_RawMessageInterface(wyvcom::IRawMessageI** pVal) override;
    com::HRESULT get_LastError(wyvcom::eUserAction* pVal) override;
    com::HRESULT put_LastError(wyvcom::eUserAction pVal) override;
    // The code of the gateway's last answer that did not log the session in
    // (0x808600NN for a bus result code, else the refusal's own code); 0 when
    // none came since the last login went out. LastError says what to do,
    // this what was answered.
    com::HRESULT get_LastErrorCode(com::LONG* pVal) override;
    com::HRESULT get_SessionID(std::int64_t* pVal) override;
    com::HRESULT get_HostVersion(com::BSTR* pVal) override;
    com::HRESULT get_HostName(com::BSTR* pVal) override;
    com::HRESULT Disconnect() override;
    com::HRESULT ReplaceSessionId(com::VARIANT* MsgByteArrayRef, com::VARIANT_BOOL* bReplaced) override;
    com::HRESULT get_BrokerId(std::int16_t* pVal) override;
    com::HRESULT get_UserId(com::LONG* pVal) override;
    com::HRESULT CreateOrder(wyvcom::IWyvOrder** newOrder) override;
    com::HRESULT SubscribeAuthorisationView(wyvcom::eAuthorisationType AuthType,
                                            wyvcom::IAuthorisationView** pVal) override;
    com::HRESULT Subscribe(wyvcom::eCommandType SubscriptionType, com::BSTR OrderAccountLink, com::VARIANT FromDate,
                           com::VARIANT ToDate, wyvcom::IOrderView** newOrderView) override;
    com::HRESULT SubscribeForOrder(wyvcom::eCommandType SubscriptionType, com::BSTR AccountId, com::BSTR ClOrdId,
                                   com::VARIANT FromDate, com::VARIANT ToDate,
                                   wyvcom::IOrderView** newOrderView) override;
    com::HRESULT get_OnlineStatus(wyvcom::eOnlineStatus* pVal) override;
    com::HRESULT SubscribeFixOnlineStatus(com::BSTR MarketID, wyvcom::IFixOnlineStatus** FixOnlineStatus) override;
    com::HRESULT GetBrokerageInterface(wyvcom::IBrokerage** pVal) override;
    com::HRESULT getAdviserView(wyvcom::eOrderViewRequestType RequestType,
                                wyvcom::IOrderView** newAdviserView) override;
    com::HRESULT get_FeatureMask(com::LONG* pVal) override;
    com::HRESULT get_UserName(com::BSTR* pVal) override;
    com::HRESULT SubscribeForHoldings(com::BSTR AccountId, com::VARIANT SummaryTime,
                                      wyvcom::IHoldings** newHoldingsSubs) override;
    com::HRESULT get_AppDownloadURL(com::BSTR* pVal) override;
    com::HRESULT get_AppWhatsNewURL(com::BSTR* pVal) override;
    com::HRESULT get_WyvQueueSize(com::LONG* pVal) override;
    com::HRESULT get_FeatureMask2(com::LONG* pVal) override;
    com::HRESULT get_GroupId(com::LONG* pVal) override;
    com::HRESULT get_ExpireDate(com::LONG* pVal) override;
    com::HRESULT get_AppConfig(com::BSTR* pVal) override;

    // ---- used by the raw-message object ----
    // Fires OnMessage with the frame's bytes (its total length).
    void fireMessage(const LMessagePtr<CWyvMessage>& message);
    // The raw-message object's final release: the session hands it out no more.
    void removeRawMessage(CRawMessageI* raw);

    // ---- used by the orders (WyvComOrders.cpp) ----
    COrderIdentity orderIdentity() const;
    // Subscribes the account's order updates once per session.
    void subscribeOrderExecReports(const std::string& account);
    void removeOrder(CWyvOrder* order);
    // Sends every account's order-update subscription again (the caller
    // decides when: the order system back ONLINE).
    void resubscribeOrderExecReports();
    void orderViewUpd(const LMessagePtr<CWyvMessage>& update);
    void commandResponse(const LMessagePtr<CWyvMessage>& answer);
    // ---- used by the view objects (WyvComViews.cpp) ----
    uint8_t omsStatus() const;
    uint16_t brokerId() const;
    uint16_t groupId() const;
    uint32_t userId() const;
    uint64_t sessionId() const;
    int32_t connectionState() const { return m_connectionStatus; }
    // Final releases: the session hands the object out no more.
    void removeOrderView(COrderView* view);
    void removeAuthorisationView(CAuthorisationView* view);
    void removeFixOnlineStatus(CFixOnlineStatus* status);
    void removeHoldings(CHoldings* holdings);
    void removeBrokerage(CBrokerage* brokerage);
    // Every view renews or drops its subscription from the session's state.
    // Runs without m_lock held by the caller: the views fire events.
    void reconnectSubscriptions();
    // The session is logged in: the gateway's heartbeat can be followed.
    void followGatewayHeartbeat();

    // ---- bus handlers (through CSessionBus) ----
    void loginQryResp(const LMessagePtr<CWyvMessage>& answer);
    void userAccQryResp(const LMessagePtr<CWyvMessage>& answer);
    void userAccUpd(const LMessagePtr<CWyvMessage>& update);
    void appConfigQryResp(const LMessagePtr<CWyvMessage>& answer);
    void omsStatusQryResp(const LMessagePtr<CWyvMessage>& answer);
    void omsStatusUpd(const LMessagePtr<CWyvMessage>& update);
    void onConnectionClosed(const LMessagePtr<CWyvMessage>& event);
    void onTimer(CSessionBus::ETimer kind);

private:
    using SessionLock = wyv::RecursiveUniqueLock;
    // read() (a lambda marked WYV_REQUIRES(m_lock)) under the session's lock.
    template <class Read>
    auto underLock(Read&& read) const
    {
        SessionLock lock(m_lock);
        return read();
    }
    // A new order view of `kind` (and `requestType`) for `link`, with the
    // ClOrdId filter, handed out to `out`; dropped when it cannot subscribe.
    com::HRESULT openOrderView(int32_t kind, int32_t requestType, const std::string& clOrdId, com::BSTR link,
                               const com::VARIANT& from, const com::VARIANT& to, wyvcom::IOrderView** out);
    // A handed-out object leaves its list, under the session's lock.
    template <class T>
    void forgetListed(std::vector<T*>& list, T* object) WYV_REQUIRES(m_lock)
    {
        if (auto it = std::find(list.begin(), list.end(), object); it != list.end())
            list.erase(it);
    }

    void fireConnectionStatus(int32_t status);
    void fireOmsStatus(int32_t status);
    void registerBus();
    void sendLogin() WYV_REQUIRES(m_lock);
    void scheduleRelogin() WYV_REQUIRES(m_lock);
    // Takes the timer id (-1 left) under m_lock and cancels it after: the
    // cancel waits for a firing timer's handler, which takes m_lock.
    void cancelSessionTimer(long CWyvCom::*timerId) WYV_EXCLUDES(m_lock);
    void cancelRelogin() WYV_EXCLUDES(m_lock);
    void cancelRestart() WYV_EXCLUDES(m_lock);
    // The wait for the port of a gateway that is starting: the login goes
    // out again as soon as the port listens (at the latest at the relogin).
    void awaitGatewayPort() WYV_EXCLUDES(m_lock);
    void cancelPortWait() WYV_EXCLUDES(m_lock);
    void checkGatewayPort() WYV_EXCLUDES(m_lock);
    void relogin();
    void requestAppConfig();
    // The event is the caller's to fire once m_lock is released.
    void setOmsStatus(uint8_t status, bool& changed) WYV_REQUIRES(m_lock);
    // The status of the subscription's answer or of an update.
    void takeOmsStatus(const CWyvMessage& message, bool answer) WYV_EXCLUDES(m_lock);
    // Clears the identity after a lost session.
    void dropIdentityLocked() WYV_REQUIRES(m_lock);
    void startGatewayLogged();
    // The order system's status source and the subscription to it.
    void watchOrderSystemLocked() WYV_REQUIRES(m_lock);
    std::string describeSelf() const;
    bool hashIsZero() const WYV_REQUIRES(m_lock);
    com::HRESULT notBuilt(const char* member);

    LSmartPointer<CSessionBus> m_bus;
    // recursive: a listed object's final release takes it to leave its list
    // (removeBrokerage, removeRawMessage), and the hand-outs that make one
    // (GetBrokerageInterface, get_RawMessageInterface) release it under the
    // lock when its interface cannot be handed out.
    mutable wyv::RecursiveMutex m_lock;

    std::atomic<int32_t> m_connectionStatus{wyvcom::ConnState_Disconnected};
    int32_t m_lastError WYV_GUARDED_BY(m_lock) = wyvcom::wyvgaNone;
    uint32_t m_lastErrorCode WYV_GUARDED_BY(m_lock) = 0;
    uint64_t m_sessionId WYV_GUARDED_BY(m_lock) = 0;
    uint16_t m_brokerId WYV_GUARDED_BY(m_lock) = 0;
    uint16_t m_groupId WYV_GUARDED_BY(m_lock) = 0;
    uint32_t m_userId WYV_GUARDED_BY(m_lock) = 0;
    uint32_t m_featureMask WYV_GUARDED_BY(m_lock) = 0;
    uint32_t m_featureMask2 WYV_GUARDED_BY(m_lock) = 0;
    uint32_t m_expireDate WYV_GUARDED_BY(m_lock) = 0;
    std::string m_userName WYV_GUARDED_BY(m_lock);
    std::string m_hostName WYV_GUARDED_BY(m_lock);
    std::string m_hostVersion WYV_GUARDED_BY(m_lock);
    std::string m_appDownloadUrl WYV_GUARDED_BY(m_lock);
    std::string m_appWhatsNewUrl WYV_GUARDED_BY(m_lock);
    std::string m_appConfig WYV_GUARDED_BY(m_lock);
    std::string m_ipListName WYV_GUARDED_BY(m_lock);
    uint64_t m_winAuthId = 0;
    std::array<uint8_t, 16> m_userMd5Hash WYV_GUARDED_BY(m_lock){};
    std::string m_proxyUser WYV_GUARDED_BY(m_lock);
    std::string m_proxyPassword WYV_GUARDED_BY(m_lock);
    std::string m_versionInfo WYV_GUARDED_BY(m_lock);
    long m_reloginTimerId WYV_GUARDED_BY(m_lock) = -1;
    long m_restartTimerId WYV_GUARDED_BY(m_lock) = -1; // the gateway's restart after a lost link
    long m_portTimerId WYV_GUARDED_BY(m_lock) = -1;    // the next look at a starting gateway's port
    std::chrono::steady_clock::time_point m_portWaitEnd WYV_GUARDED_BY(m_lock);
    bool m_loginPending WYV_GUARDED_BY(m_lock) = false;
    bool m_disconnectRequested WYV_GUARDED_BY(m_lock) = false;
    uint8_t m_omsStatus WYV_GUARDED_BY(m_lock) = wyvcom::OnlineStatus_DISCONNECTED;
    // An update of the order system's status has come since it was subscribed
    // to: the bus puts events ahead of answers, so the answer that comes after
    // it was made before it and changes nothing.
    bool m_omsUpdated WYV_GUARDED_BY(m_lock) = false;
    bool m_released WYV_GUARDED_BY(m_lock) = false;
    LSmartPointer<CApiMarketOnlineStatus> m_omsStatusSource WYV_GUARDED_BY(m_lock);
    LSmartPointer<CHeartbeat> m_heartbeat; // made at construction, stopped at the final release

    wyvcom::IWyvUserSettings* m_userSettings = nullptr;
    // Orders handed out, not counted (each holds the session and removes
    // itself at its final release); the accounts whose order updates are
    // subscribed; the subscriptions waiting for their answer.
    std::vector<CWyvOrder*> m_orders WYV_GUARDED_BY(m_lock);
    uint16_t m_orderNumber WYV_GUARDED_BY(m_lock) = 0;
    std::set<std::string> m_execReportAccounts WYV_GUARDED_BY(m_lock);
    std::vector<LSmartPointer<CCommandRecord>> m_pendingCommands WYV_GUARDED_BY(m_lock);
    void sendOrderExecReports(const std::string& account);
    void fireCommandError(int32_t kind, const std::string& id, int32_t code, const std::string& text);

    // Not counted: the raw object holds the session, and clears this at its
    // final release (a counted pointer both ways would keep both for ever).
    CRawMessageI* m_rawMessage WYV_GUARDED_BY(m_lock) = nullptr;
    // Not counted either: each object removes itself at its final release.
    std::vector<COrderView*> m_orderViews WYV_GUARDED_BY(m_lock);
    std::vector<CAuthorisationView*> m_authorisationViews WYV_GUARDED_BY(m_lock);
    std::vector<CFixOnlineStatus*> m_fixOnlineStatuses WYV_GUARDED_BY(m_lock);
    std::vector<CHoldings*> m_holdings WYV_GUARDED_BY(m_lock);
    CBrokerage* m_brokerage WYV_GUARDED_BY(m_lock) = nullptr;
};

// "OFFLINE", "CONNECTED", else "DISCONNECTED".
const char* connectionStatusName(int32_t status);
// 1 "OFFLINE" .. 5 "DISCONNECTED", else "error, unknown OnlineStatus".
const char* onlineStatusName(int32_t status);

} // namespace wyv::comapi
