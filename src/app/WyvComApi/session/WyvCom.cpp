// The session object: construction and release, Init and the start of the
// gateway, Disconnect, the properties, ReplaceSessionId, the raw-message
// object and the events. The login chain is in WyvComLogin.cpp.
#include "app/WyvComApi/session/WyvCom.h"

#include "app/WyvComApi/link/ApiSettings.h"
#include "app/WyvComApi/link/GatewayStart.h"
#include "app/WyvComApi/messages/MessageVariant.h"
#include "app/WyvComApi/module/ComModule.h"
#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/session/ListedObject.h"
#include "app/WyvComApi/session/RawMessageI.h"
#include "app/WyvComApi/session/WyvUserSettings.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CConnectionClosedReq.h"
#include "dom/market/status/ApiMarketOnlineStatus.h"
#include "dom/market/status/Heartbeat.h"
#include "dom/market/status/OnlineStatus.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <ios>
#include <sstream>
#include <thread>

namespace wyv::comapi {

namespace {

constexpr auto INIT_WAIT = std::chrono::milliseconds(3000);
constexpr auto RELEASE_WAIT = std::chrono::milliseconds(3000);
// ReplaceSessionId looks for this value and accepts it only directly behind the two-byte key
// FIELD_SESSION_ID, so the same eight bytes elsewhere in a message are left alone.
constexpr uint64_t SESSION_PLACEHOLDER = 0x1234567890ABCDF0ull;
constexpr uint16_t FIELD_SESSION_ID = 79;
// VT_SAFEARRAY: the variant holds the array pointer itself.
constexpr com::VARTYPE VT_SAFEARRAY_TYPE = 27;

CMessageBroker& broker() { return *CMessageBroker::instance(); }

// Stands for the process token's logon identifier: the user id in the high
// half and the login session in the low half.
uint64_t processAuthenticationId()
{
    uint64_t session = 0;
    // The kernel reports 0xFFFFFFFF when no login session is set; then, or when the file cannot be
    // read, the process's session id from getsid is used instead.
    std::ifstream in("/proc/self/sessionid");
    if (!(in >> session) || session == 0xFFFFFFFFull)
        session = static_cast<uint64_t>(::getsid(0));
    // User 1000 (0x3E8) in login session 3 gives 0x000003E800000003. The mask keeps a wide session
    // number out of the user's half.
    return (static_cast<uint64_t>(::getuid()) << 32) | (session & 0xFFFFFFFFull);
}

// Tests only that an IPv4 stream socket can be opened; nothing is bound or connected, so true says
// nothing about the gateway being reachable.
bool probeNetwork()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A member read under the session's lock, converted to the property's type.
template <class T, class V>
com::HRESULT copyValue(const V& value, T* out)
{
    if (!out)
        return com::E_POINTER;
    *out = static_cast<T>(value);
    return com::S_OK;
}

} // namespace

const char* connectionStatusName(int32_t status)
{
    switch (status) {
        case wyvcom::ConnState_Offline: return "OFFLINE";
        case wyvcom::ConnState_Online: return "CONNECTED";
        default: return "DISCONNECTED";
    }
}

const char* onlineStatusName(int32_t status) { return onlineStatusToString(static_cast<uint32_t>(status)); }

CWyvCom::CWyvCom() = default;

CWyvCom::~CWyvCom()
{
    // This is the reference that QueryInterface gave in FinalConstruct; the pointer is still null
    // if construction failed before that.
    if (m_userSettings)
        m_userSettings->Release();
}

com::HRESULT CWyvCom::FinalConstruct()
{
    // The bus part comes first because registerBus, at the end, subscribes in its name.
    m_bus = new CSessionBus(this);
    com::CComObject<CWyvUserSettings>* settings = nullptr;
    com::HRESULT hr = com::CComObject<CWyvUserSettings>::CreateInstance(&settings);
    if (com::FAILED(hr))
        return hr;
    // A temporary reference holds the new object while its interface is asked for. After the
    // Release below, m_userSettings owns the only reference taken here; if QueryInterface failed,
    // that Release lets the object go.
    settings->AddRef();
    hr = settings->QueryInterface(wyvcom::IID_IWyvUserSettings, reinterpret_cast<void**>(&m_userSettings));
    settings->Release();
    if (com::FAILED(hr))
        return hr;
    m_winAuthId = processAuthenticationId();
    registerBus();
    return com::S_OK;
}

void CWyvCom::registerBus()
{
    WYV_TRACE(0x1000, LOG_DEBUG) << "Initialising outgoing actions." << CTraceStream::endLine;
    LMessagePtr<CWyvMessage> request(CConnectionClosedReq::createFromAddressText("CLOSED.NET.ADM", 0));
    broker().addSubscriber(request, m_bus.raw(), busHandler(&CSessionBus::onConnectionClosed),
                           busHandler(&CSessionBus::ignoreAnswer), 0, EBrokerMode::Ordinary);
    m_heartbeat = new CHeartbeat(LSmartPointer<CAddress>(new CAddress("WYVCLI.HB.CLI")),
                                 LSmartPointer<CAddress>(new CAddress("WYVAPI.HB.CLI")),
                                 LSmartPointer<CAddress>(new CAddress("CLOSED.NET.ADM")), 10, 10);
    // The gateway answers a session's subscriptions once it is logged in:
    // asked before (no link yet, or one not logged in), it would fail.
    m_heartbeat->followSourceWhenAsked();
    m_heartbeat->registerBroker();
    m_heartbeat->start();
}

// A last release on a library thread is moved to a thread of its own. FinalRelease waits until no
// call is in flight through the gate, and a release made from inside such a call would wait for
// itself.
com::ULONG CWyvCom::InternalRelease()
{
    using Root = com::CComObjectRootEx<com::CComMultiThreadModel>;
    const com::ULONG left = Root::InternalRelease();
    if (left != 0 || !onLibraryThread())
        return left;
    // Released: nothing queued for the host fires, though the count comes
    // back for the release below.
    closeHostEvents();
    // No reference is left, so nothing else sees the count come back.
    Root::InternalAddRef();
    // The new thread drops the count from 1 to 0 again and, not being marked as a library thread,
    // goes through with the final release.
    std::thread([this] { static_cast<wyvcom::IWyvCom*>(this)->Release(); }).detach();
    // Not 0, so that the caller does not take this release for the final one and destroy the
    // object while the new thread still needs it.
    return 1;
}

void CWyvCom::FinalRelease()
{
    closeHostEvents();
    // The timers go first, so that a pending one does not start a login or a gateway while the
    // session is being taken down.
    cancelRelogin();
    cancelRestart();
    cancelPortWait();
    {
        // The flag is tested and set under one lock, so the teardown below runs only once even if
        // this is entered again.
        SessionLock lock(m_lock);
        if (m_released)
            return;
        m_released = true;
    }
    WYV_TRACE(0, LOG_INFO) << "WyvCom shutdown" << CTraceStream::endLine;
    // No answer reaches the session from here on: one in flight could still
    // file an order-system status source after the one below was taken.
    m_bus->gate().close();
    // m_lock is not held here, so a handler in flight that needs it can still finish; waiting with
    // the lock held could block both sides for good.
    m_bus->gate().waitIdle();
    if (m_heartbeat) {
        m_heartbeat->stop();
        m_heartbeat->unregisterBroker();
    }
    LSmartPointer<CApiMarketOnlineStatus> source;
    {
        SessionLock lock(m_lock);
        // Taken out under the lock but unregistered after it is freed, so the call into the broker
        // does not run with the session locked.
        source = m_omsStatusSource;
        m_omsStatusSource = LSmartPointer<CApiMarketOnlineStatus>();
    }
    if (source)
        source->unregisterBroker();
    broker().cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(m_bus.raw()));
    broker().unsubscribeAll(LSmartPointer<IServiceRequestor>(m_bus.raw()));
    // The session subscribes in mode 0, which the call above does not reach.
    broker().unsubscribeAllIn(LSmartPointer<IServiceRequestor>(m_bus.raw()), EBrokerMode::Ordinary);
    // The bus lets go of the session's part once it has dropped its
    // subscriptions and requests; only then may the services stop.
    // Not shortened for tests: it ends as soon as the bus let go.
    const auto end = std::chrono::steady_clock::now() + RELEASE_WAIT;
    bool released = false;
    // A count of 1 means that only m_bus itself is left. Pending timers hold the bus too, which is
    // another reason why they were cancelled above.
    while (!(released = m_bus->refCount() == 1) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // After 3 seconds with the bus still held, the shutdown is switched off: services stopped now
    // could still be in use by whatever holds it.
    if (!released)
        comApiModule().disableComApiShutdown();
    // Another session of the process keeps the services; the unload check
    // stops them once no object is left.
    else if (comApiModule().GetLockCount() <= 1)
        comApiModule().shutdownComApi();
}

// ---- events ------------------------------------------------------------------

// Each reaches the host's sinks on the host's thread, in the order fired.

void CWyvCom::fireConnectionStatus(int32_t status)
{
    // The status is captured by value, so the host is told the state as it was when the event was
    // fired, even if m_connectionStatus has changed by the time the call runs. An exception from a
    // sink is traced and goes no further.
    later([status](CWyvCom& session) {
        try {
            session.Fire_OnConnectionStatus(status);
        } catch (...) {
            WYV_TRACE(0, LOG_ERROR) << "Exception during Event OnConnectionStatus(" << connectionStatusName(status)
                                    << CTraceStream::endLine;
        }
    });
}

void CWyvCom::fireOmsStatus(int32_t status)
{
    later([status](CWyvCom& session) {
        try {
            session.Fire_OnOMSStatusChanged(status);
        } catch (...) {
            WYV_TRACE(0, LOG_ERROR) << "Exception during Event OnOMSStatusChanged()" << CTraceStream::endLine;
        }
    });
}

void CWyvCom::fireMessage(const LMessagePtr<CWyvMessage>& message)
{
    // The captured pointer keeps the message alive until the queued call runs, and the variant is
    // built only then. A message that cannot be turned into a variant is dropped without an event.
    later([message](CWyvCom& session) {
        com::VARIANT value{};
        if (!messageVariant(*message, value))
            return;
        try {
            session.Fire_OnMessage(value);
        } catch (...) {
            WYV_TRACE(0, LOG_ERROR) << "Exception during Event OnMessage()" << CTraceStream::endLine;
        }
        com::VariantClear(&value);
    });
}

// ---- Init, Disconnect, the gateway ---------------------------------------------

com::HRESULT CWyvCom::Init(com::VARIANT IPListFileName)
{
    std::string name;
    // A string is accepted directly or by reference. Any other type, a null reference or an empty
    // string leaves name empty and so selects the default below.
    if (IPListFileName.vt == com::VT_BSTR)
        name = fromBstr(IPListFileName.bstrVal);
    else if (IPListFileName.vt == (com::VT_BYREF | com::VT_BSTR) && IPListFileName.pbstrVal)
        name = fromBstr(*IPListFileName.pbstrVal);
    if (name.empty())
        name = "IPList.xml";
    {
        SessionLock lock(m_lock);
        // Stored before the gateway is started, and kept even when the start fails.
        m_ipListName = name;
    }
    if (!probeNetwork())
        return reportError("Cannot start networking", wyvcom::IID_IWyvCom, com::E_FAIL);
    std::string error;
    if (!startGateway(error))
        return reportError("Can't start WyvClient. Shell Error: \"" + error + "\"", wyvcom::IID_IWyvCom, com::E_FAIL);
    // A successful start is followed by a wait of 3 seconds before Init returns. S_OK means that
    // startGateway succeeded, not that the session is logged in.
    apiSleep(INIT_WAIT);
    return com::S_OK;
}

// The same start for callers that have no result to give back to a host: a failure ends up in the
// trace only.
void CWyvCom::startGatewayLogged()
{
    std::string error;
    if (!startGateway(error)) {
        WYV_TRACE(0, LOG_ERROR) << "Can't start WyvClient. Shell Error: \"" << error << "\"" << CTraceStream::endLine;
    }
}

com::HRESULT CWyvCom::Disconnect()
{
    WYV_TRACE(0, LOG_INFO) << "WyvCom Disconnect has been called, RefCount=" << m_bus->refCount()
                           << CTraceStream::endLine;
    // Cancelled before the state changes, so that a pending relogin does not undo the disconnect.
    cancelRelogin();
    {
        SessionLock lock(m_lock);
        // The request is noted only while a login is pending; with none under way there is nothing
        // to stop, and a flag left behind could affect a later login.
        if (m_loginPending)
            m_disconnectRequested = true;
        // Both the reason and its code are reset, so a disconnect asked for by the host does not
        // show an earlier error as its cause.
        m_lastError = wyvcom::wyvgaNone;
        m_lastErrorCode = 0;
        m_connectionStatus = wyvcom::ConnState_Disconnected;
        WYV_TRACE(0, LOG_DEBUG) << "Disconnect - " << describeSelf() << " Status "
                                << connectionStatusName(m_connectionStatus) << CTraceStream::endLine;
    }
    // Fired after the lock is freed. The event goes out even if the session was already
    // disconnected, as the old status is not compared.
    fireConnectionStatus(wyvcom::ConnState_Disconnected);
    // The session's requests and subscriptions end here; the services run on
    // for a later Login and stop once no object of the library is left.
    broker().cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(m_bus.raw()));
    broker().unsubscribeAll(LSmartPointer<IServiceRequestor>(m_bus.raw()));
    return com::S_OK;
}

std::string CWyvCom::describeSelf() const
{
    std::ostringstream text;
    text << "[0x" << std::hex << reinterpret_cast<uintptr_t>(this) << "]";
    return text.str();
}

// ---- properties ----------------------------------------------------------------

com::HRESULT CWyvCom::get_UserSettings(wyvcom::IWyvUserSettings** pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = nullptr;
    // The settings object exists from construction on, but is handed out only while the session is
    // online; until then the host gets E_PENDING and a null pointer.
    if (m_connectionStatus != wyvcom::ConnState_Online)
        return reportError("User Settings are only accessible after login", wyvcom::IID_IWyvCom, com::E_PENDING);
    // QueryInterface adds the reference that the host must release; the session keeps its own.
    if (!m_userSettings ||
        com::FAILED(m_userSettings->QueryInterface(wyvcom::IID_IWyvUserSettings, reinterpret_cast<void**>(pVal))))
        return reportError("User Settings are not accessible", wyvcom::IID_IWyvCom, com::E_FAIL);
    return com::S_OK;
}

com::HRESULT CWyvCom::get_ServerIPListName(com::BSTR* pVal)
{
    // The string is copied under the lock and converted for the host from that copy, so a login
    // that changes the member meanwhile cannot disturb the conversion. The other text properties
    // work the same way.
    return copyOut(underLock([this]() WYV_REQUIRES(m_lock) { return m_ipListName; }), pVal);
}

com::HRESULT CWyvCom::get_ConnectionStatus(wyvcom::eConnectionState* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = static_cast<wyvcom::eConnectionState>(m_connectionStatus.load());
    return com::S_OK;
}

com::HRESULT CWyvCom::get_LastError(wyvcom::eUserAction* pVal)
{
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return m_lastError; }), pVal);
}

com::HRESULT CWyvCom::put_LastError(wyvcom::eUserAction pVal)
{
    SessionLock lock(m_lock);
    // Replaces the reason only; m_lastErrorCode keeps its value, so after this call the two need
    // not belong to the same failure.
    m_lastError = pVal;
    return com::S_OK;
}

com::HRESULT CWyvCom::get_LastErrorCode(com::LONG* pVal)
{
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return static_cast<com::LONG>(m_lastErrorCode); }),
                     pVal);
}

com::HRESULT CWyvCom::get_SessionID(std::int64_t* pVal)
{
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return m_sessionId; }), pVal);
}

com::HRESULT CWyvCom::get_HostVersion(com::BSTR* pVal)
{
    return copyOut(underLock([this]() WYV_REQUIRES(m_lock) { return m_hostVersion; }), pVal);
}
com::HRESULT CWyvCom::get_HostName(com::BSTR* pVal)
{
    return copyOut(underLock([this]() WYV_REQUIRES(m_lock) { return m_hostName; }), pVal);
}
com::HRESULT CWyvCom::get_UserName(com::BSTR* pVal)
{
    return copyOut(underLock([this]() WYV_REQUIRES(m_lock) { return m_userName; }), pVal);
}
com::HRESULT CWyvCom::get_AppDownloadURL(com::BSTR* pVal)
{
    return copyOut(underLock([this]() WYV_REQUIRES(m_lock) { return m_appDownloadUrl; }), pVal);
}
com::HRESULT CWyvCom::get_AppWhatsNewURL(com::BSTR* pVal)
{
    return copyOut(underLock([this]() WYV_REQUIRES(m_lock) { return m_appWhatsNewUrl; }), pVal);
}
com::HRESULT CWyvCom::get_AppConfig(com::BSTR* pVal)
{
    return copyOut(underLock([this]() WYV_REQUIRES(m_lock) { return m_appConfig; }), pVal);
}

com::HRESULT CWyvCom::get_BrokerId(std::int16_t* pVal)
{
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return m_brokerId; }), pVal);
}

com::HRESULT CWyvCom::get_UserId(com::LONG* pVal)
{
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return m_userId; }), pVal);
}

com::HRESULT CWyvCom::get_FeatureMask(com::LONG* pVal)
{
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return m_featureMask; }), pVal);
}

com::HRESULT CWyvCom::get_FeatureMask2(com::LONG* pVal)
{
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return m_featureMask2; }), pVal);
}

com::HRESULT CWyvCom::get_GroupId(com::LONG* pVal)
{
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return m_groupId; }), pVal);
}

com::HRESULT CWyvCom::get_ExpireDate(com::LONG* pVal)
{
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return m_expireDate; }), pVal);
}

com::HRESULT CWyvCom::get_OnlineStatus(wyvcom::eOnlineStatus* pVal)
{
    // The stored number is cast to the enumeration without a range check, so a host can see a
    // value that the enumeration does not name.
    return copyValue(underLock([this]() WYV_REQUIRES(m_lock) { return m_omsStatus; }), pVal);
}

com::HRESULT CWyvCom::get_WyvQueueSize(com::LONG* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    const CBrokerTask::CStatistics s = broker().getFirstTaskStatistics();
    // The first term is widened so that the whole sum is done in 64 bits. With 10, 4, 3 and 1
    // queued and 9, 4, 2 and 1 processed, 18 - 16 gives a queue size of 2. Only the broker's first
    // task is counted.
    const uint64_t put = uint64_t(s.eventsQueued) + s.requestsQueued + s.responsesQueued + s.brokerMessagesQueued;
    const uint64_t taken =
        uint64_t(s.eventsProcessed) + s.requestsProcessed + s.responsesProcessed + s.brokerMessagesProcessed;
    *pVal = static_cast<com::LONG>(put - taken);
    return com::S_OK;
}

// ---- raw messages ----------------------------------------------------------------

com::HRESULT CWyvCom::get_RawMessageInterface(wyvcom::IRawMessageI** pVal)
{
    WYV_TRACE(0, LOG_DEBUG) << "get_RawMessageInterface" << CTraceStream::endLine;
    if (!pVal)
        return com::E_POINTER;
    *pVal = nullptr;
    if (m_connectionStatus != wyvcom::ConnState_Online)
        return reportError("Connection lost", wyvcom::IID_IWyvCom, com::E_ABORT);
    // Held from the look at m_rawMessage until the new object is listed, so two hosts asking at
    // once get the same object instead of one each.
    SessionLock lock(m_lock);
    com::HRESULT hr = com::S_OK;
    // An object whose last reference has gone is not shared: the call returns false and a new
    // object takes its place in the list.
    if (m_rawMessage &&
        shareListed<CRawMessageI, wyvcom::IRawMessageI>(m_rawMessage, wyvcom::IID_IRawMessageI, pVal, hr))
        return hr;
    com::CComObject<CRawMessageI>* raw = nullptr;
    hr = com::CComObject<CRawMessageI>::CreateInstance(&raw);
    if (com::FAILED(hr))
        return hr;
    raw->AddRef();
    // The raw-message object holds a counted reference on the session, while m_rawMessage is a
    // plain pointer back. Counting both ways would keep the two alive for ever.
    raw->setSession(this);
    hr = raw->QueryInterface(wyvcom::IID_IRawMessageI, reinterpret_cast<void**>(pVal));
    // Listed only when the host really got the interface; otherwise the Release below drops the
    // last reference taken here.
    if (com::SUCCEEDED(hr))
        m_rawMessage = raw;
    raw->Release();
    return hr;
}

void CWyvCom::removeRawMessage(CRawMessageI* raw)
{
    SessionLock lock(m_lock);
    // An object released late may find a newer one already listed in its place; the comparison
    // keeps that one from being struck off.
    if (m_rawMessage == raw)
        m_rawMessage = nullptr;
}

com::HRESULT CWyvCom::ReplaceSessionId(com::VARIANT* MsgByteArrayRef, com::VARIANT_BOOL* bReplaced)
{
    // Set before any check, so a refused argument and an array without the placeholder both leave
    // the result false. The latter still returns S_OK.
    if (bReplaced)
        *bReplaced = com::VARIANT_FALSE;
    com::VARIANT* v = MsgByteArrayRef;
    // Late binding passes the caller's variant by reference.
    if (v && v->vt == (com::VT_BYREF | com::VT_VARIANT))
        v = v->pvarVal;
    if (!v || v->vt != VT_SAFEARRAY_TYPE || !v->parray)
        return reportError("The function accepts only an array of bytes (VT_SAFEARRAY | VT_UI1)", wyvcom::IID_IWyvCom,
                           com::E_INVALIDARG);
    com::SAFEARRAY* array = v->parray;
    void* data = nullptr;
    if (com::FAILED(com::SafeArrayAccessData(array, &data)))
        return reportError("The function accepts only an array of bytes (VT_SAFEARRAY | VT_UI1)", wyvcom::IID_IWyvCom,
                           com::E_INVALIDARG);
    // The size is in bytes: 25 elements of 4 bytes give 100. An array with more than one dimension
    // counts as 0, so the loop does not run and nothing is replaced.
    const size_t n = array->cDims == 1 ? array->rgsabound[0].cElements * array->cbElements : 0;
    auto* bytes = static_cast<uint8_t*>(data);
    uint64_t session;
    {
        SessionLock lock(m_lock);
        // Copied first, so the scan of the caller's array runs without the session's lock.
        session = m_sessionId;
    }
    // At i = 2 the key is read from bytes 0 and 1 and the candidate from bytes 2 to 9; then both
    // move on by one byte. The fields may lie at odd offsets, hence memcpy instead of a pointer
    // cast.
    for (size_t i = 2; i + 8 < n; ++i) {
        uint64_t candidate;
        uint16_t key;
        std::memcpy(&candidate, bytes + i, 8);
        std::memcpy(&key, bytes + i - 2, 2);
        if (candidate == SESSION_PLACEHOLDER && key == FIELD_SESSION_ID) {
            // Written in place over the same eight bytes, so the length of the message does not
            // change. Only the first match is replaced.
            std::memcpy(bytes + i, &session, 8);
            if (bReplaced)
                *bReplaced = com::VARIANT_TRUE;
            break;
        }
    }
    com::SafeArrayUnaccessData(array);
    return com::S_OK;
}

// ---- objects of the trading Parts: not part of this build -------------------------

com::HRESULT CWyvCom::notBuilt(const char* member)
{
    // The member's name leads the text, so the host can tell which call was refused.
    return reportError(std::string(member) + " is not available in this build", wyvcom::IID_IWyvCom, com::E_NOTIMPL);
}

} // namespace wyv::comapi
