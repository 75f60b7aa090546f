// The session's login chain (LoginQryReq, the account query with its
// subscription, the application configuration), its relogin timer, the
// watch on its own session and on the link, and the restart of the gateway.
#include "app/WyvComApi/link/ApiSettings.h"
#include "app/WyvComApi/link/GatewayStart.h"
#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "bus/broker/MessageBroker.h"
#include "app/WyvComApi/views/ViewSupport.h"
#include "da/message/CAppConfigQryReq.h"
#include "da/message/CAppConfigQryResp.h"
#include "da/message/CConnectionClosed.h"
#include "da/message/CLoginQryReq.h"
#include "da/message/CLoginQryResp.h"
#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "dom/market/status/ApiMarketOnlineStatus.h"
#include "dom/market/status/Heartbeat.h"
#include "dom/market/status/OnlineStatus.h"
#include "da/message/CUnSubscription.h"
#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "sys/error/ResultCodes.h"
#include "sys/message/MessageDump.h"
#include "sys/message/TypedMessage.h"
#include "sys/runtime/Version.h"
#include "sys/trace/TraceStream.h"
#include "platform/listeners/Listeners.h"
#include "platform/sync/Lockable.h"

// Must be defined before md5.h is included: Crypto++ keeps MD5 among its weak algorithms and warns
// at the include when this is not set.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ios>
#include <mutex>
#include <sstream>
#include <utility>

namespace wyv::comapi {

namespace {

// Also the length of the wait for a starting gateway's port (awaitGatewayPort): past it the
// relogin itself goes out, so looking any longer gains nothing.
constexpr auto RELOGIN_WAIT = std::chrono::milliseconds(10000);
// Used twice: as the pause between a closed link and the gateway's start, and as the least gap
// between the starts that gatewayRestartDue allows.
constexpr auto RESTART_WAIT = std::chrono::milliseconds(3000);
// How often the port of a gateway that is starting is looked at.
constexpr auto PORT_LOOK = std::chrono::milliseconds(50);
constexpr uint16_t ACCOUNT_TIMEOUT = 90;
// Results of a bus answer, as answerResult gives them. They say whether the request was answered
// at all; a SUCCESS login answer can still carry a refusal in its own 32-bit code.
constexpr uint8_t SUCCESS = 1;
constexpr uint8_t TIMEOUT = 2;
constexpr uint8_t NOTFOUND = 7;
constexpr uint8_t DENIED = 8;
constexpr uint8_t RETRY_OPERATION = 15;
constexpr uint32_t REMOTE_LINK_DOWN = 0x80950004;
// Comes with the update that closes this session. The same number in a login answer means the
// reverse: this login was accepted and another session was closed for it.
constexpr uint32_t OTHER_SESSION_CLOSED = 0x04000002;
// Either bit is enough to follow the order system: a feature mask of 0x4 gives 0x4 & 0xC = 4 and
// subscribes, a mask of 0x3 gives 0 and does not.
constexpr uint32_t OMS_FEATURES = 0xC;

CMessageBroker& broker() { return *CMessageBroker::instance(); }

// Starts made because the link to the gateway is down: at most one each
// RESTART_WAIT, for the whole process.
bool gatewayRestartDue()
{
    // Static, so every session object in the process shares one lock and one time.
    static wyv::Mutex lock;
    static std::chrono::steady_clock::time_point last WYV_GUARDED_BY(lock) = {};
    wyv::LockGuard guard(lock);
    const auto now = std::chrono::steady_clock::now();
    // The zero time point stands for "no start yet" and lets the first call through. After a start
    // at 10.0 s, a call at 12.9 s gets false and one at 13.0 s gets true, since 3000 ms is not
    // less than 3000 ms.
    if (last != std::chrono::steady_clock::time_point{} && now - last < RESTART_WAIT)
        return false;
    // A call that got false does not come here, so repeated asking does not push the next start
    // further away. The time counts whether or not the start then succeeds.
    last = now;
    return true;
}

std::string hex(uint64_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// lastError for a login that was not accepted; -1: leave it (the gateway's
// own link is down and the login is retried).
int32_t refusalAction(uint32_t code, bool withHash)
{
    // Some codes lead to a request for credentials, others to a final state. withHash matters for
    // an unlisted code alone: without a digest the likely cause is the missing credentials, so the
    // host is asked for them; with one it is an unknown error.
    switch (code) {
        case 0x80070539: return wyvcom::wyvgaRequireWendrixUsernamePassword;
        case 0x8007052E: return wyvcom::wyvgaRequireCorrectedWendrixUsernamePassword;
        case 0x80950001: return wyvcom::wyvgaRequireProxyUsernamePassword;
        case 0x80950002: return wyvcom::wyvgaRequireCorrectedProxyUsernamePassword;
        case 0x80070533:
        case 0x81000002: return wyvcom::wyvgaHandleDisconnect_AccountDisabled;
        case 0x81000001: return wyvcom::wyvgaHandleDisconnect_SoftwareUpdateMandatory;
        case REMOTE_LINK_DOWN: return -1;
        default:
            return withHash ? wyvcom::wyvgaHandleDisconnect_UnknownError : wyvcom::wyvgaRequireWendrixUsernamePassword;
    }
}

// Passes true so that an unlisted code comes back as UnknownError and can be told apart.
// REMOTE_LINK_DOWN needs its own test because its -1 also differs from UnknownError.
bool knownRefusal(uint32_t code)
{
    return refusalAction(code, true) != wyvcom::wyvgaHandleDisconnect_UnknownError && code != REMOTE_LINK_DOWN;
}

// The buffer starts zeroed and its last byte is kept out of the call, so a name that is cut short
// still ends in a null. A failed call gives an empty string.
std::string localHostName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return std::string();
    return host;
}

// The login request as the log may show it: digests and passwords masked.
std::string loginText(const CLoginQryReq& request)
{
    // For the digest and the proxy password the text tells that they are set, never their value;
    // the other fields appear as they are sent.
    std::ostringstream text;
    text << "Message: LoginQryReq Address: USER.AUTH.USR";
    const char* value = nullptr;
    if (request.hasUserMD5Hash())
        text << " UserMD5Hash: ********";
    if (request.tryGetProxyUser(value))
        text << " ProxyUser: " << value;
    if (request.hasProxyPass())
        text << " ProxyPass: ********";
    uint64_t number = 0;
    if (request.tryGetWinAuthId(number))
        text << " WinAuthId: " << number;
    if (request.tryGetHostName(value))
        text << " HostName: " << value;
    if (request.tryGetVersionInfo(value))
        text << " VersionInfo: " << value;
    return text.str();
}

} // namespace

// The digest starts as zeros and is written in Login when a user name or a password is given, so
// all zeros means that this session holds no credentials yet.
bool CWyvCom::hashIsZero() const
{
    for (uint8_t b : m_userMd5Hash)
        if (b)
            return false;
    return true;
}

// ---- Login ---------------------------------------------------------------------

com::HRESULT CWyvCom::Login(com::BSTR UserName, com::BSTR Password, com::BSTR strApplication, com::BSTR strVersion,
                            com::BSTR PoxyUserName, com::BSTR PoxyPassword)
{
    {
        // A refused login (Offline, nothing pending, lastError saying why)
        // may be followed by one with other credentials; it ends the retries
        // of the refused one.
        SessionLock check(m_lock);
        // All three parts are needed. Offline with lastError still None is a login under way or
        // one being retried by the timer, and a second Login must not cut into it. Example: after
        // a wrong password the status is Offline, nothing is pending and lastError asks for
        // corrected credentials, so a new Login is let in.
        const bool refused =
            m_connectionStatus == wyvcom::ConnState_Offline && !m_loginPending && m_lastError != wyvcom::wyvgaNone;
        if (m_connectionStatus != wyvcom::ConnState_Disconnected && !refused)
            return reportError("Cannot login in the current state", wyvcom::IID_IWyvCom, com::E_FAIL);
        // The early unlock matters because m_lock is recursive: cancelRelogin would give up its
        // own hold but not this one, and a relogin handler waiting for m_lock would block the
        // cancel that waits for it.
        check.unlock();
        if (refused)
            cancelRelogin();
    }
    {
        SessionLock lock(m_lock);
        // A relogin may have gone out meanwhile.
        if (m_loginPending)
            return reportError("Cannot login in the current state", wyvcom::IID_IWyvCom, com::E_FAIL);
        // Stays set through the login answer and the account query that follows an accepted login.
        // Until it is cleared, relogin() and a further Login send nothing.
        m_loginPending = true;
        const std::string user = fromBstr(UserName);
        const std::string password = fromBstr(Password);
        // With both empty the digest of the last Login is kept, so a host can log in again without
        // repeating the credentials.
        if (!user.empty() || !password.empty()) {
            // The name is upper-cased and the password is not: "joe" with "Pw1" is digested as
            // "JOEPw1", so the case of the name does not matter while that of the password does.
            const std::string text = com::ansiUpper(user) + password;
            CryptoPP::Weak1::MD5().CalculateDigest(m_userMd5Hash.data(),
                                                   reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
        }
        // An empty proxy name or password leaves the stored one in place; passing an empty string
        // does not clear it.
        if (const std::string proxyUser = fromBstr(PoxyUserName); !proxyUser.empty())
            m_proxyUser = proxyUser;
        if (const std::string proxyPassword = fromBstr(PoxyPassword); !proxyPassword.empty())
            m_proxyPassword = proxyPassword;
        // This computer's name stands until the gateway's answer brings its own. loginQryResp
        // later compares the two to tell whether the gateway runs here and may be started from
        // here.
        m_hostName = localHostName();
        const std::string application = fromBstr(strApplication);
        const std::string version = fromBstr(strVersion);
        // "Foo" and "1.2" give "App=Foo;AppVer=1.2"; a version alone gives "AppVer=1.2" without
        // the separator. With both empty the text of an earlier Login stays.
        if (!application.empty() || !version.empty()) {
            m_versionInfo.clear();
            if (!application.empty())
                m_versionInfo = "App=" + application;
            if (!version.empty())
                m_versionInfo += (m_versionInfo.empty() ? "" : ";") + std::string("AppVer=") + version;
        }
        // Sent with m_lock held, so an answer handled on a broker thread waits until the resets
        // below are done; otherwise they could wipe out the error that the answer has just stored.
        sendLogin();
        m_lastError = wyvcom::wyvgaNone;
        m_lastErrorCode = 0;
        m_connectionStatus = wyvcom::ConnState_Offline;
        WYV_TRACE(0, LOG_DEBUG) << describeSelf() << " Status OFFLINE" << CTraceStream::endLine;
    }
    fireConnectionStatus(wyvcom::ConnState_Offline);
    return com::S_OK;
}

// Shared by Login and relogin(). Everything it sends comes from members, which is why a relogin on
// the timer thread needs nothing from the host. The caller sets m_loginPending first.
void CWyvCom::sendLogin()
{
    LMessagePtr<CLoginQryReq> request(CLoginQryReq::createFromAddressText("USER.AUTH.USR", 0));
    if (hashIsZero()) {
        // kvhub2's first login has no credentials by design: the refusal
        // that asks for them makes it ask its host, and it logs in again.
        WYV_TRACE(0, LOG_INFO) << "sendLogin without MD5 hash" << CTraceStream::endLine;
    } else {
        TUserMD5Hash hash;
        hash.bytes = m_userMd5Hash;
        request->setUserMD5Hash(hash);
    }
    if (!m_proxyUser.empty())
        request->setProxyUser(m_proxyUser.c_str());
    if (!m_proxyPassword.empty())
        request->setProxyPass(m_proxyPassword.c_str());
    request->setWinAuthId(m_winAuthId);
    uint64_t hardware = 0;
    // Takes the first eight bytes of the hardware id in memory order, so the id must hold at least
    // eight. memcpy avoids reading a byte buffer through a uint64_t pointer, which could be
    // misaligned.
    std::memcpy(&hardware, CVersion::instance()->hardwareId().data(), sizeof hardware);
    request->setHardwareId(hardware);
    request->setHostName(m_hostName.c_str());
    if (!m_versionInfo.empty())
        request->setVersionInfo(m_versionInfo.c_str());
    WYV_TRACE(0, LOG_DEBUG) << describeSelf() << " Status " << connectionStatusName(m_connectionStatus)
                            << " sendLogin: " << loginText(*request) << CTraceStream::endLine;
    // The bus object is the requestor and receives the answer, which it passes on to loginQryResp.
    broker().sendQueryRequest(request, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(m_bus.raw()),
                              busHandler(&CSessionBus::loginQryResp), EBrokerMode::Ordinary);
}

// Handles three cases in turn: no answer in time, a failed bus result, and a delivered answer that
// accepts or refuses the login itself. Each changes the state under m_lock and notes what is to
// follow in local variables; starts, requests and events come after the lock is released.
void CWyvCom::loginQryResp(const LMessagePtr<CWyvMessage>& message)
{
    const uint8_t result = answerResult(*message);
    int32_t fire = -1;
    if (result == TIMEOUT) {
        WYV_TRACE(0, LOG_ERROR) << "loginQryResp DA error TIMEOUT" << CTraceStream::endLine;
        WYV_TRACE(0, LOG_ERROR) << "login timed out, retrying..." << CTraceStream::endLine;
        {
            SessionLock lock(m_lock);
            // Has to be cleared before the relogin timer fires, since relogin() gives up while a
            // login is pending.
            m_loginPending = false;
            m_disconnectRequested = false;
            // The bus result is added to a base so that it cannot be mistaken for the gateway's
            // own refusal codes; a timeout, result 2, reads as 0x80860002.
            m_lastErrorCode = LOGIN_RESULT_BASE + TIMEOUT;
            scheduleRelogin();
            fire = m_connectionStatus;
        }
        // The client hears the gateway's answer when it comes (LastErrorCode),
        // though the login is tried again.
        fireConnectionStatus(fire);
        return;
    }
    if (result != SUCCESS) {
        WYV_TRACE(0, LOG_ERROR) << "loginQryResp DA error " << resultCodeName(result) << CTraceStream::endLine;
        const uint32_t code = LOGIN_RESULT_BASE + result;
        bool restart = false;
        {
            SessionLock lock(m_lock);
            m_connectionStatus = wyvcom::ConnState_Offline;
            m_loginPending = false;
            m_lastErrorCode = code;
            // A disconnect asked for while the login was out wins over the failure: the session
            // ends Disconnected, with no error and no relogin.
            if (m_disconnectRequested) {
                m_disconnectRequested = false;
                m_lastError = wyvcom::wyvgaNone;
                m_connectionStatus = wyvcom::ConnState_Disconnected;
            } else if (hashIsZero()) {
                // Tested before reachability: a session without credentials waits for the host to
                // supply them and is not retried, whatever the failed result was.
                m_lastError = wyvcom::wyvgaRequireWendrixUsernamePassword;
            } else if (!findLoginCode(code).unreachable) {
                // Refused as it stands (a wrong password, a user the service
                // turns away): the same login again, or a gateway started
                // afresh, would be refused the same way.
                m_lastError = result == DENIED || result == NOTFOUND
                                  ? wyvcom::wyvgaRequireCorrectedWendrixUsernamePassword
                                  : wyvcom::wyvgaHandleDisconnect_UnknownError;
            } else {
                // The one failure here that time can cure, so the gateway is started and the login
                // repeated. The start itself waits until m_lock is released.
                restart = true;
                scheduleRelogin();
            }
            fire = m_connectionStatus;
        }
        if (restart)
            startGatewayLogged();
        fireConnectionStatus(fire);
        return;
    }
    LMessagePtr<CLoginQryResp> answer = message_downcast<CLoginQryResp>(message);
    bool restart = false;
    bool send = false;
    bool awaitPort = false;
    {
        SessionLock lock(m_lock);
        const char* text = nullptr;
        // This may replace the local name with that of the computer the gateway runs on; the
        // restart decisions further down compare against the new value.
        if (answer->tryGetHostName(text))
            m_hostName = text;
        if (answer->tryGetAppDownloadURL(text))
            m_appDownloadUrl = text;
        if (answer->tryGetAppWhatsNewURL(text))
            m_appWhatsNewUrl = text;
        // The defaults decide for an answer that lacks a field: no code counts as 0, and a missing
        // flag as not authenticated.
        uint32_t code = 0;
        answer->tryGetAuthResultCode(code);
        bool authenticated = false;
        answer->tryGetAuthenticated(authenticated);
        uint64_t session = 0;
        field::tryGet(*answer, CResponseMessage::FIELD_SESSION_ID, session);
        // Stored for a refused login too, so a refusal without a session id also clears the id
        // left by an earlier login.
        m_sessionId = session;
        WYV_TRACE(0, LOG_DEBUG) << "*******Login Response: Authenticated: " << (authenticated ? "TRUE" : "FALSE")
                                << "; AuthResultCode: 0x" << std::hex << code << std::dec << CTraceStream::endLine;
        // An accepted login needs both the flag and a session id, because every later request is
        // addressed or marked with that id. The flag with id 0 is treated as a refusal.
        m_lastErrorCode = authenticated && session != 0 ? 0 : code;
        if (authenticated && session != 0) {
            m_disconnectRequested = false;
            if (answer->tryGetReply(text))
                m_hostVersion = text;
            // Both codes come with a login that was accepted. They become advice for the host in
            // lastError and do not stop the chain.
            m_lastError = code == 0x04000001   ? wyvcom::wyvgaHandleOnline_NewVersionRecomended
                          : code == 0x04000002 ? wyvcom::wyvgaHandleOnline_OtherSessionKickedOff
                                               : wyvcom::wyvgaNone;
            // m_loginPending stays true and the status stays Offline here: the session is not
            // online until the account query is answered.
            send = true;
        } else {
            m_loginPending = false;
            m_disconnectRequested = false;
            WYV_TRACE(0, LOG_DEBUG) << "loginQryResp4 - " << describeSelf() << " Status "
                                    << connectionStatusName(m_connectionStatus) << CTraceStream::endLine;
            // fire stays -1 on this path, so the host gets no event while the login is retried.
            if (code == REMOTE_LINK_DOWN) {
                WYV_TRACE(0, LOG_INFO) << "WYV_CONN_ERR_FAIL_REMOTE_DOWN - retrying login..." << CTraceStream::endLine;
                m_connectionStatus = wyvcom::ConnState_Offline;
                scheduleRelogin();
                // The link to the gateway itself may be what is down: a start
                // made while the last gateway was still ending was refused, and
                // no gateway answers until one is started again. A running
                // gateway refuses the extra instance, so one start every few
                // seconds while none of ours runs costs nothing else. No event.
                // A gateway on another computer is not ours to start.
                restart = localHostName() == m_hostName && !startedGatewayRunning() && gatewayRestartDue();
                // Nothing listens yet on the port of a gateway this process
                // has just started (a host that logs in before Init, or a
                // start made here): the login goes out again once it does,
                // rather than at the relogin.
                awaitPort = (restart || startedGatewayRunning()) && !platform::loopbackListens(gatewayPort());
            } else {
                // No relogin is set here, since the same data would be refused again. Offline,
                // nothing pending and lastError set is the state in which Login accepts new
                // credentials.
                if (knownRefusal(code) || hashIsZero()) {
                    // Example: 0x8007052E asks for a corrected name and password, while an
                    // unlisted code without a digest asks for a first name and password.
                    m_lastError = refusalAction(code, !hashIsZero());
                } else {
                    // An unknown refusal from a gateway on this computer: start it
                    // again; either way log in again later.
                    restart = localHostName() == m_hostName;
                    scheduleRelogin();
                    m_lastError = wyvcom::wyvgaHandleDisconnect_UnknownError;
                    WYV_TRACE(0, LOG_DEBUG) << "loginQryResp5 - " << describeSelf() << " Status "
                                            << connectionStatusName(m_connectionStatus) << CTraceStream::endLine;
                }
                fire = m_connectionStatus;
            }
        }
    }
    if (send) {
        LMessagePtr<CUserAccQryReq> query;
        {
            SessionLock lock(m_lock);
            // The session id is part of the address: session 42 asks "S42.AUTH.USR".
            const std::string address = "S" + std::to_string(m_sessionId) + ".AUTH.USR";
            query = LMessagePtr<CUserAccQryReq>(CUserAccQryReq::createFromAddressText(address.c_str(), 0));
            field::set<uint64_t>(*query, CResponseMessage::FIELD_SESSION_ID, m_sessionId);
            field::set<uint16_t>(*query, CRequestMessage::FIELD_TIME_OUT, ACCOUNT_TIMEOUT);
        }
        // One call does two things: the account data comes once to userAccQryResp, and later
        // changes, the closing of the session among them, come to userAccUpd for as long as the
        // subscription lasts.
        broker().addSubscriber(query, m_bus.raw(), busHandler(&CSessionBus::userAccUpd),
                               busHandler(&CSessionBus::userAccQryResp), 0, EBrokerMode::Ordinary);
        return;
    }
    if (restart)
        startGatewayLogged();
    if (awaitPort)
        awaitGatewayPort();
    // -1 means that no event is due; every real status stored in fire is one read from
    // m_connectionStatus.
    if (fire >= 0)
        fireConnectionStatus(fire);
}

// ---- the account and the configuration ------------------------------------------

void CWyvCom::userAccQryResp(const LMessagePtr<CWyvMessage>& message)
{
    const uint8_t result = answerResult(*message);
    if (result == SUCCESS) {
        LMessagePtr<CUserAccQryResp> answer = message_downcast<CUserAccQryResp>(message);
        {
            SessionLock lock(m_lock);
            m_loginPending = false;
            m_disconnectRequested = false;
            // Online from here on for the session's own checks, but the host is not told yet: the
            // event follows the answer to the configuration request, so that the host finds the
            // configuration in place.
            m_connectionStatus = wyvcom::ConnState_Online;
            WYV_TRACE(0, LOG_DEBUG) << "userAccQryResp - " << describeSelf() << " Status CONNECTED"
                                    << CTraceStream::endLine;
            answer->tryGetBrokerNumber(m_brokerId);
            answer->tryGetGroupId(m_groupId);
            answer->tryGetFeatureMask(m_featureMask);
            answer->tryGetFeatureMask2(m_featureMask2);
            TTime expire;
            if (answer->tryGetExpireDate(expire))
                m_expireDate = static_cast<uint32_t>(expire.getCount());
            answer->tryGetWyvUserId(m_userId);
            const char* name = nullptr;
            if (answer->tryGetUserName(name))
                m_userName = name;
        }
        requestAppConfig();
        return;
    }
    // Passing failures: the whole login is repeated from the start, because the relogin sends a
    // new LoginQryReq and not just the account query. The status stays as it was and no event is
    // fired.
    if (result == TIMEOUT || result == RETRY_OPERATION) {
        WYV_TRACE(0, LOG_ERROR) << "userAccQryResp error " << resultCodeName(result) << ". Retrying login..."
                                << CTraceStream::endLine;
        SessionLock lock(m_lock);
        m_loginPending = false;
        m_disconnectRequested = false;
        scheduleRelogin();
        return;
    }
    WYV_TRACE(0, LOG_ERROR) << "userAccQryResp error " << resultCodeName(result) << CTraceStream::endLine;
    int32_t fire;
    {
        SessionLock lock(m_lock);
        m_loginPending = false;
        // If a disconnect was asked for, the status becomes Disconnected, and a relogin timer set
        // further down then comes to nothing: relogin() sends in the Offline state alone.
        if (m_disconnectRequested) {
            m_connectionStatus = wyvcom::ConnState_Disconnected;
            m_disconnectRequested = false;
        }
        // A denied account is final: no relogin is set, and the host is told that it was turned
        // out.
        if (result == DENIED) {
            m_connectionStatus = wyvcom::ConnState_Disconnected;
            m_lastError = wyvcom::wyvgaHandleDisconnect_KickedOff;
        } else {
            scheduleRelogin();
        }
        fire = m_connectionStatus;
    }
    fireConnectionStatus(fire);
}

// Needs the identity that userAccQryResp has just stored. Fields that are still empty or zero are
// left out of the request. The lock covers the reading of the members, not the sending.
void CWyvCom::requestAppConfig()
{
    LMessagePtr<CAppConfigQryReq> request(CAppConfigQryReq::createFromAddressText("SVR.DB.USR", 0));
    {
        SessionLock lock(m_lock);
        if (!m_versionInfo.empty())
            request->setVersionInfo(m_versionInfo.c_str());
        if (m_userId != 0)
            request->setWyvUserId(m_userId);
        if (m_sessionId != 0)
            field::set<uint64_t>(*request, CResponseMessage::FIELD_SESSION_ID, m_sessionId);
    }
    WYV_TRACE(0, LOG_DEBUG) << "Requested app config: " << request->dump(0) << CTraceStream::endLine;
    broker().sendQueryRequest(request, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(m_bus.raw()),
                              busHandler(&CSessionBus::appConfigQryResp), EBrokerMode::Ordinary);
}

void CWyvCom::appConfigQryResp(const LMessagePtr<CWyvMessage>& message)
{
    const uint8_t result = answerResult(*message);
    // Read once, so that the log line and the event below name the same status.
    const int32_t status = m_connectionStatus;
    if (result == TIMEOUT) {
        // The event is held back until some other result comes; a timeout by itself tells the host
        // nothing.
        WYV_TRACE(0, LOG_INFO) << "App config response: TIMEOUT. Retrying." << CTraceStream::endLine;
        requestAppConfig();
        return;
    }
    if (result != SUCCESS) {
        WYV_TRACE(0, LOG_ERROR) << "App config response: " << resultCodeName(result)
                                << ". Config not downloaded, starting without it. Notifying status: "
                                << connectionStatusName(status) << CTraceStream::endLine;
        // The configuration is not a condition for being online: the session goes on without it,
        // and the host still gets its event.
        followGatewayHeartbeat();
        fireConnectionStatus(status);
        return;
    }
    WYV_TRACE(0, LOG_INFO) << "Got app config. Notifying status: " << connectionStatusName(status)
                           << CTraceStream::endLine;
    LMessagePtr<CAppConfigQryResp> answer = message_downcast<CAppConfigQryResp>(message);
    {
        SessionLock lock(m_lock);
        const char* config = nullptr;
        if (answer->tryGetAppConfig(config))
            m_appConfig = config;
        if ((m_featureMask & OMS_FEATURES) == 0) {
            WYV_TRACE(0, LOG_INFO) << "NOT Subscribing for OMS Status for user " << m_userName << "(" << m_userId << ")"
                                   << " broker number " << m_brokerId << CTraceStream::endLine;
        } else {
            watchOrderSystemLocked();
        }
    }
    // Done after the lock is released, since views take their own lock before the session's. The
    // views are renewed before the host hears of the connection, so its handler finds them already
    // brought up to date.
    reconnectSubscriptions();
    followGatewayHeartbeat();
    fireConnectionStatus(status);
}

void CWyvCom::followGatewayHeartbeat()
{
    // Logged in: the gateway now answers the heartbeat's subscription, which
    // names the session as every request of it.
    uint64_t sessionId = 0;
    {
        SessionLock lock(m_lock);
        sessionId = m_sessionId;
    }
    if (m_heartbeat)
        m_heartbeat->followSource(sessionId);
}

void CWyvCom::watchOrderSystemLocked()
{
    // A second login in the life of the session comes here again. The source of the earlier login,
    // made with the old session id, must leave the broker before its pointer is replaced.
    if (m_omsStatusSource)
        m_omsStatusSource->unregisterBroker();
    // For broker 7 the session subscribes to "API.MKTST.OMS_7", while the status source gets
    // "CLI.MKTST.OMS_7" as its address and the API one as its name. dropIdentityLocked builds the
    // same API address to unsubscribe, so the two must stay alike.
    const std::string name = "API.MKTST.OMS_" + std::to_string(m_brokerId);
    m_omsStatusSource =
        new CApiMarketOnlineStatus(LSmartPointer<CAddress>(new CAddress("CLI.MKTST.OMS_" + std::to_string(m_brokerId))),
                                   LSmartPointer<CAddress>(new CAddress("WYVAPI.HB.CLI")), 15, m_sessionId);
    m_omsStatusSource->setName(name);
    m_omsStatusSource->registerBroker();
    // Cleared before the subscription goes out; an old true would make takeOmsStatus throw away
    // the first answer of the new one.
    m_omsUpdated = false;
    WYV_TRACE(0, LOG_INFO) << "Subscribing for OMS Status on address " << name << CTraceStream::endLine;
    LMessagePtr<CMarketOnlineStatusQryReq> request(CMarketOnlineStatusQryReq::createFromAddressText(name.c_str(), 0));
    broker().addSubscriber(request, m_bus.raw(), busHandler(&CSessionBus::omsStatusUpd),
                           busHandler(&CSessionBus::omsStatusQryResp), 0, EBrokerMode::Ordinary);
}

void CWyvCom::omsStatusQryResp(const LMessagePtr<CWyvMessage>& message)
{
    // A failed subscription leaves the last known status standing and fires nothing.
    if (answerResult(*message) != SUCCESS) {
        WYV_TRACE(0x1000, LOG_ERROR) << "Failed to subscribe to market online status on address '"
                                     << message->getAddress()
                                     << "'. ResultCode: " << resultCodeName(answerResult(*message))
                                     << CTraceStream::endLine;
        return;
    }
    takeOmsStatus(*message, true);
}

void CWyvCom::omsStatusUpd(const LMessagePtr<CWyvMessage>& message) { takeOmsStatus(*message, false); }

// Common end of the answer and the updates. The status is settled under m_lock; the views and the
// event follow without it, and only if the value really changed.
void CWyvCom::takeOmsStatus(const CWyvMessage& message, bool answer)
{
    uint8_t online = 0;
    if (!field::tryGet(message, 322, online))
        return;
    bool changed = false;
    {
        SessionLock lock(m_lock);
        // Example: an update sets ONLINE, then the subscription's answer arrives with the older
        // OFFLINE. Without this test the session would fall back to OFFLINE and stay there until
        // the next update.
        if (answer && m_omsUpdated)
            return;
        // Set even by an update that repeats the known status, since it is still newer than the
        // answer to come.
        m_omsUpdated = m_omsUpdated || !answer;
        setOmsStatus(online, changed);
    }
    if (!changed)
        return;
    reconnectSubscriptions();
    fireOmsStatus(online);
}

// Reports through `changed` and fires nothing itself, because the caller holds m_lock. An equal
// status is dropped here, which keeps repeated updates from renewing the views each time.
void CWyvCom::setOmsStatus(uint8_t status, bool& changed)
{
    changed = status != m_omsStatus;
    if (!changed)
        return;
    WYV_TRACE(0x1000, LOG_INFO) << "OMS OnlineStatus changed from " << onlineStatusName(m_omsStatus) << " to "
                                << onlineStatusName(status) << CTraceStream::endLine;
    m_omsStatus = status;
}

// ---- the session and the link ------------------------------------------------------

void CWyvCom::dropIdentityLocked()
{
    // Built before the ids are cleared, because the address carries the broker number; after the
    // reset it would name OMS_0 and the real subscription would remain.
    LMessagePtr<CUnSubscription> off(
        CUnSubscription::createFromAddressText(("API.MKTST.OMS_" + std::to_string(m_brokerId)).c_str()));
    off->setSubsType(CMarketOnlineStatusUpd::getType());
    broker().removeSubscriber(off, m_bus.raw(), 0, EBrokerMode::Ordinary);
    m_brokerId = 0;
    m_groupId = 0;
    m_userId = 0;
    // With the id gone, a late update that names the old session no longer matches in userAccUpd
    // and is ignored.
    m_sessionId = 0;
}

void CWyvCom::userAccUpd(const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<CUserAccUpd> update = message_downcast<CUserAccUpd>(message);
    uint64_t session = 0;
    bool closed = false;
    field::tryGet(*update, CResponseMessage::FIELD_SESSION_ID, session);
    {
        SessionLock lock(m_lock);
        // Of all account updates, only the closing of the current session is acted on. The id is
        // compared under m_lock because a relogin may be replacing it on another thread.
        if (session != m_sessionId || !update->tryGetSessionClosed(closed) || !closed)
            return;
    }
    uint32_t code = 0;
    update->tryGetSessionClosedErrCode(code);
    WYV_TRACE(0, LOG_DEBUG) << "*******userAccUpd SessionClosed:\n"
                            << update->dump(0) << "\nSessionClosedErrCode: " << std::hex << code << std::dec
                            << CTraceStream::endLine;
    bool omsChanged = false;
    int32_t fire;
    // Another login has taken over. The status becomes Disconnected and no relogin is set: logging
    // in again could close the other session in turn, and the two would go on displacing each
    // other.
    if (code == OTHER_SESSION_CLOSED) {
        SessionLock lock(m_lock);
        m_lastError = wyvcom::wyvgaHandleDisconnect_KickedOff;
        m_connectionStatus = wyvcom::ConnState_Disconnected;
        WYV_TRACE(0, LOG_DEBUG) << "userAccUpd - " << describeSelf() << " Status DISCONNECTED" << CTraceStream::endLine;
        fire = m_connectionStatus;
    } else {
        // The start comes before the relogin is set, which gives the gateway the whole relogin
        // wait to come up.
        startGatewayLogged();
        {
            SessionLock lock(m_lock);
            m_connectionStatus = wyvcom::ConnState_Offline;
            dropIdentityLocked();
            setOmsStatus(wyvcom::OnlineStatus_DISCONNECTED, omsChanged);
            fire = m_connectionStatus;
        }
        WYV_TRACE(0, LOG_DEBUG) << "userAccUpd2 - " << describeSelf() << " Status OFFLINE" << CTraceStream::endLine;
        SessionLock lock(m_lock);
        scheduleRelogin();
    }
    // Views first, then the order-system event, then the connection event: by the time the host
    // reacts, the views already follow the new state. onConnectionClosed keeps the same order.
    reconnectSubscriptions();
    if (omsChanged)
        fireOmsStatus(wyvcom::OnlineStatus_DISCONNECTED);
    fireConnectionStatus(fire);
    WYV_TRACE(0, LOG_DEBUG) << update->dump(0) << CTraceStream::endLine;
}

void CWyvCom::onConnectionClosed(const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<CConnectionClosed> event = message_downcast<CConnectionClosed>(message);
    const char* wildcard = nullptr;
    // Links that others opened to this process say nothing about the gateway, so events for
    // incoming links are left out, as are those that do not tell the direction.
    bool incoming = true;
    if (!event->tryGetAddressWildcard(wildcard) || !wildcard || !event->tryGetIsIncoming(incoming) || incoming)
        return;
    const std::string any = "*.*.*";
    // Compares over the shorter length, so a leading part of the full wildcard passes as well:
    // "*.*" is compared over 3 characters and matches, while "CLI.*.*" differs at the first one
    // and is ignored.
    const size_t n = std::min(any.size(), std::strlen(wildcard));
    if (any.compare(0, n, wildcard, n) != 0)
        return;
    bool wasOnline = false;
    bool omsChanged = false;
    {
        SessionLock lock(m_lock);
        // The identity is dropped once, at the change from Online. A further close event finds the
        // session Offline and skips this, so the host gets no second event.
        if (m_connectionStatus == wyvcom::ConnState_Online) {
            wasOnline = true;
            m_lastError = wyvcom::wyvgaNone;
            m_connectionStatus = wyvcom::ConnState_Offline;
            dropIdentityLocked();
            setOmsStatus(wyvcom::OnlineStatus_DISCONNECTED, omsChanged);
            WYV_TRACE(0, LOG_DEBUG) << "ConnectionClosed - " << describeSelf() << " Status OFFLINE"
                                    << CTraceStream::endLine;
        }
        // Also covers a link lost while a login is out or waiting. A Disconnected session stays as
        // it is: it was ended on purpose or turned out, and must not log in by itself.
        if (m_connectionStatus == wyvcom::ConnState_Offline)
            scheduleRelogin();
    }
    if (wasOnline)
        reconnectSubscriptions();
    if (omsChanged)
        fireOmsStatus(wyvcom::OnlineStatus_DISCONNECTED);
    if (wasOnline)
        fireConnectionStatus(wyvcom::ConnState_Offline);
    // The gateway starts again after a pause, on the timer thread: the broker
    // thread that delivered this event serves every other delivery too.
    const long id = m_bus->scheduleTimer(CSessionBus::RESTART_TIMER, apiWait(RESTART_WAIT));
    SessionLock lock(m_lock);
    if (m_restartTimerId == -1)
        m_restartTimerId = id;
}

// ---- relogin ----------------------------------------------------------------------

// A timer already pending is not moved.
void CWyvCom::scheduleRelogin()
{
    // Further failures therefore keep the first deadline and cannot put the relogin off for ever.
    // After the final release no new timer may be set, as its handler would reach an object that
    // is going away.
    if (m_reloginTimerId != -1 || m_released)
        return;
    // If the timer cannot be set the id stays -1, so the next call tries again.
    m_reloginTimerId = m_bus->scheduleTimer(CSessionBus::RELOGIN_TIMER, apiWait(RELOGIN_WAIT));
}

// The timer thread runs a firing timer with the timer queue's lock held, and
// the firing handler takes m_lock: so the cancel goes out after m_lock is
// released.
void CWyvCom::cancelSessionTimer(long CWyvCom::*timerId)
{
    long id;
    {
        SessionLock lock(m_lock);
        // The id is taken and cleared in one step under the lock, so of two threads cancelling at
        // once one gets it and the other sees -1 and does nothing.
        id = std::exchange(this->*timerId, -1);
    }
    if (id != -1 && m_bus)
        m_bus->cancelTimer(id);
}

void CWyvCom::cancelRelogin() { cancelSessionTimer(&CWyvCom::m_reloginTimerId); }

void CWyvCom::cancelRestart() { cancelSessionTimer(&CWyvCom::m_restartTimerId); }

void CWyvCom::awaitGatewayPort()
{
    long id;
    {
        SessionLock lock(m_lock);
        if (m_portTimerId != -1 || m_released)
            return;
        // The end is fixed once, when the wait begins; the looks that follow set new timers but do
        // not extend it.
        m_portWaitEnd = std::chrono::steady_clock::now() + apiWait(RELOGIN_WAIT);
        id = m_portTimerId = m_bus->scheduleTimer(CSessionBus::PORT_TIMER, PORT_LOOK);
    }
    // Not fatal: loginQryResp has already called scheduleRelogin before it asks for this wait, so
    // the login does not depend on the port being watched.
    if (id == -1) {
        WYV_TRACE(0, LOG_WARN) << "Cannot watch the gateway's port: logging in again at the relogin"
                               << CTraceStream::endLine;
    }
}

void CWyvCom::cancelPortWait() { cancelSessionTimer(&CWyvCom::m_portTimerId); }

// One look at the port, on the timer thread. It either sets the next look, gives up at the
// deadline, or takes the place of the waiting relogin.
void CWyvCom::checkGatewayPort()
{
    {
        SessionLock lock(m_lock);
        // The timer that brought us here is spent; its id must go before any return, or
        // awaitGatewayPort would take it for a wait still running and refuse to begin another.
        m_portTimerId = -1;
        // Only while the refused login waits for its relogin.
        if (m_released || m_connectionStatus != wyvcom::ConnState_Offline || m_loginPending || m_reloginTimerId == -1)
            return;
        if (!platform::loopbackListens(gatewayPort())) {
            if (std::chrono::steady_clock::now() < m_portWaitEnd)
                m_portTimerId = m_bus->scheduleTimer(CSessionBus::PORT_TIMER, PORT_LOOK);
            // Past the deadline no further look is set, and the relogin timer, still running,
            // takes over.
            return;
        }
    }
    WYV_TRACE(0, LOG_INFO) << "WyvClient listens on " << gatewayAddress() << ": logging in again"
                           << CTraceStream::endLine;
    // Called without m_lock, as the cancel may wait for a handler that needs it. Should the
    // relogin timer have fired just before, m_loginPending still lets only one of the two logins
    // out.
    cancelRelogin();
    relogin();
}

void CWyvCom::onTimer(CSessionBus::ETimer kind)
{
    if (kind == CSessionBus::PORT_TIMER) {
        checkGatewayPort();
        return;
    }
    if (kind == CSessionBus::RESTART_TIMER) {
        {
            SessionLock lock(m_lock);
            m_restartTimerId = -1;
        }
        // The start is made without m_lock, so other threads can use the session while it runs.
        startGatewayLogged();
        return;
    }
    {
        SessionLock lock(m_lock);
        // Cleared before the login goes out: if that login fails, scheduleRelogin must find -1 or
        // it would set no further retry.
        m_reloginTimerId = -1;
    }
    relogin();
}

void CWyvCom::relogin()
{
    SessionLock lock(m_lock);
    // The state may have changed since the timer was set: the session may be online, disconnected,
    // or have a login out already. In each case the relogin quietly ends here.
    if (m_connectionStatus != wyvcom::ConnState_Offline || m_loginPending)
        return;
    m_loginPending = true;
    sendLogin();
    WYV_TRACE(0, LOG_DEBUG) << "Relogin has been sent" << CTraceStream::endLine;
    // Clears the error of the failed attempt as Login does. With lastError back at None, Login
    // turns the host away while this attempt is being decided.
    m_lastError = wyvcom::wyvgaNone;
    m_lastErrorCode = 0;
}

} // namespace wyv::comapi
