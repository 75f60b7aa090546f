/*
 * Owns the engine behind the COM objects and passes its events on to handlers and dialogs. The
 * first Attach creates the engine and the last Release tears it down, but never while one of the
 * engine's calls is still on the stack: TEngineCall counts those calls and finishes a postponed
 * teardown when the outermost one ends. Settings are kept in the connection as well as in the
 * engine, so they can be set before an engine exists. Connect prepares the data folder and the
 * login; Close drops the registered data items and disconnects, but keeps the engine.
 */
#include "app/kvhub2/com/connection/AdaptConnectionUnit.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/kvhub2/items/DataItemFactory.h"
#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "app/kvhub2/com/connection/KvGatewayLoginItem.h"
#include "app/kvhub2/engine/WendrixFeedSvcs.h"
#include "app/kvhub2/model/ServiceMessages.h"
#include "platform/folders/Folders.h"

namespace kvcom {

using namespace ulmar;

namespace {

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Each unit becomes one byte, so the length is kept; units from 0x100 up turn into a question
// mark, as 0x20AC does.
std::string narrow(const std::u16string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s)
        out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return out;
}

// Joins with exactly one separator.
std::string joinPath(const std::string& a, const std::string& b)
{
    // An empty first part adds no separator, so a relative second part stays relative. Otherwise
    // trailing separators are cut first: "data//" and "Symbols" give "data/Symbols".
    if (a.empty())
        return b;
    std::string out = a;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out + "/" + b;
}

// Every level it makes is the user's alone: the folder keeps the user's
// symbol and watch-list files, as the logs keep theirs.
void makeFolder(const std::string& folder)
{
    if (!wyv::platform::makeFolders(folder, 0700) || !std::filesystem::is_directory(folder))
        throw KvException("Unable to create directory");
}

// The shipped symbol files beside the library, copied when missing or older.
void copySymbolFiles(const std::string& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path shipped = fs::path(InternalServices().GetModuleFolderPath()) / "Symbols";
    // The error code forms do not throw on file errors, so a shipped folder that is missing or
    // cannot be read just ends the loop, and the connection goes on without the copy.
    for (fs::directory_iterator it(shipped, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".ktsfn")
            continue;
        const fs::path copy = fs::path(target) / it->path().filename();
        // Each time has its own code: e1 is set when there is no copy yet, e2 when the shipped
        // file's time cannot be read. Either one leads to a copy attempt; equal times do not.
        std::error_code e1, e2;
        const auto copyTime = fs::last_write_time(copy, e1);
        const auto shippedTime = fs::last_write_time(it->path(), e2);
        if (!fs::exists(copy) || e1 || e2 || shippedTime > copyTime) {
            std::error_code e3;
            // The copy takes over the shipped file's permissions, so a read-only original would
            // give a copy that a later overwrite could not open. Owner write is added for that
            // reason. A failed copy is passed over.
            if (fs::copy_file(it->path(), copy, fs::copy_options::overwrite_existing, e3))
                fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add, e3);
        }
    }
}

TMainConnection* g_main = nullptr;

// A static inside the function is built at first use, so cleanups can be registered during static
// initialisation of other units.
std::vector<void (*)()>& passEndCleanups()
{
    static std::vector<void (*)()> all;
    return all;
}

} // namespace

TEngineSetup DefaultEngineSetup()
{
    TEngineSetup s;
    s.Items = [](TServices& services, double time, TDataDefinitionPtr d, bool isPrivate,
                 IKvLoginEvents& events) -> std::unique_ptr<TInterfacedDataItem> {
        // The login is the one channel that needs the connection's event interface; other
        // definitions go to the standard factory, which takes no events. The channel is read
        // before d is moved from.
        if (d->DataChannel == dcWendrixExtConnection)
            return std::make_unique<TKvGatewayLoginItem>(services, time, std::move(d), isPrivate, events);
        return CreateStandardDataItem(services, time, std::move(d), isPrivate);
    };
    s.Feeds = [](TDataMgr& mgr, int id) { return CreateWendrixFeedSvc(mgr, id); };
    return s;
}

// ---- the engine ----

TAdaptConnection::TAdaptUlmarConnection::TAdaptUlmarConnection(TAdaptConnection& owner, TDataItemFactory items,
                                                               TFeedSvcFactory feeds)
    : TUlmarConnection(std::move(items), std::move(feeds)), FOwner(owner)
{
}

bool TAdaptConnection::TAdaptUlmarConnection::Exercise()
{
    // Declared outside the try so that it ends last. Its destructor may free this very engine, so
    // nothing after it may touch the engine's members.
    TEngineCall call(FOwner);
    try {
        return TUlmarConnection::Exercise();
    } catch (...) {
        // An exception that the handler accepts ends the pass with false; any other goes on to the
        // caller.
        if (InternalServices().HandleCallException())
            return false;
        throw;
    }
}

TAdaptConnection::TEngineCall::TEngineCall(TAdaptConnection& c) : FConn(c) { ++FConn.FEngineCalls; }

// Destructors are noexcept by default, and TearDown can throw when its last forced close fails;
// without noexcept(false) that would end the process.
TAdaptConnection::TEngineCall::~TEngineCall() noexcept(false)
{
    // A last detach made while the engine was on the stack is finished here, once it has returned.
    if (--FConn.FEngineCalls == 0 && FConn.FTeardownPending && FConn.FEngine) {
        // Cleared before TearDown, which runs engine passes of its own: each makes a TEngineCall,
        // and its end would otherwise start a second teardown inside the first.
        FConn.FTeardownPending = false;
        if (FConn.FRefCount == 0)
            FConn.TearDown();
    }
}

// ---- attachment ----

TAdaptConnection::TAdaptConnection() : FSetup(DefaultEngineSetup())
{
    FDialogs.SetLog([this](const std::string& line) { Log(1, line, 1); });
}

TAdaptConnection::~TAdaptConnection() = default;

void TAdaptConnection::CreateEngine()
{
    // The lambda keeps its own copy of the item factory and adds this connection as the receiver
    // of the login events, so the connection must outlive the engine.
    auto items = FSetup.Items;
    TDataItemFactory factory = [this, items](TServices& s, double t, TDataDefinitionPtr d, bool p) {
        return items(s, t, std::move(d), p, *this);
    };
    FEngine = std::make_unique<TAdaptUlmarConnection>(*this, factory, FSetup.Feeds);
    FEngine->SetQueuedLogging(true);
    FEngine->SetOnLog([this](const TLogEntry& e) { EngineLog(e); });
    FEngine->OnConnectStateChange = [this](TConnectState s) { EngineConnectStateChange(s); };
    FEngine->OnConnectError = [this](const std::string& text) { EngineConnectError(text); };
    FEngine->AddExercisedDelegate(MethodDelegate<&TAdaptConnection::EngineExercised>(this));
    // Settings made while there was no engine take effect here. A new setting needs a line here,
    // one in its setter and one among the resets in TearDown.
    FEngine->DataMgr().SetCacheDataSubscriptions(FCacheDataSubscriptions);
    FEngine->SetConnectTimeout(FConnectTimeout);
    FEngine->SetExerciseInterval(FExerciseInterval);
    FEngine->SetInternalExerciseEnabled(FInternalExercise);
}

void TAdaptConnection::Attach()
{
    if (FEngine) {
        // Also takes back an engine whose deferred teardown has not run yet.
        ++FRefCount;
        FTeardownPending = false;
        return;
    }
    // The count is set only after the engine is made, so a throw from CreateEngine leaves no
    // attachment counted.
    CreateEngine();
    FRefCount = 1;
}

void TAdaptConnection::Release()
{
    // A release without a matching attach is ignored. After two attaches the first release takes
    // the count from 2 to 1 and returns; the second reaches 0 and goes on.
    if (FRefCount <= 0 || --FRefCount > 0)
        return;
    if (FEngineCalls > 0) {
        // The engine's own operation is still running: tear down when it returns.
        FTeardownPending = true;
        return;
    }
    TearDown();
}

void TAdaptConnection::TearDown()
{
    // The callbacks are taken off before disconnecting, so handlers hear nothing of the shutdown
    // and cannot call back into a connection that is half gone.
    FEngine->RemoveExercisedDelegate(MethodDelegate<&TAdaptConnection::EngineExercised>(this));
    FEngine->SetOnLog(nullptr);
    FEngine->OnConnectStateChange = nullptr;
    FEngine->OnConnectError = nullptr;
    FDialogEnableds = 0; // the final disconnect shows no dialog
    try {
        FEngine->Disconnect();
        // The engine finalises in its passes, which its timer on this
        // thread would run only when this thread takes its messages: the
        // wait runs them itself, else it never ends before the forced close.
        for (int i = 0; i < 200 && !FEngine->IsDisconnected(); ++i) {
            // At most 200 passes with 20 ms between them, so the sleeps add up to about 4 seconds
            // before the close is forced.
            FEngine->Exercise();
            if (!FEngine->IsDisconnected())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!FEngine->IsDisconnected())
            FEngine->ForceClose();
    } catch (...) {
        InternalServices().ReportCurrentException();
        FEngine->ForceClose();
    }
    FEngine.reset();
    // The engine's passes normally run these, and no more passes will come, so they get a last run
    // here.
    KvRunPassEndCleanups();
    // A later engine starts from the engine's defaults.
    FConnectTimeout = 300000;
    FCacheDataSubscriptions = true;
    FExerciseInterval = 100;
    FInternalExercise = true;
    // The details of the finished login go with the engine. FNextUsername and FNextPassword, which
    // Connect reads, are left as they are.
    FLoginUsername.clear();
    FLoginPassword.clear();
    FAccountName.clear();
    FRemoteHost.clear();
    FBrokerId = -1;
}

// The short way out for unloading: no orderly disconnect, no waiting and no passes. Being
// noexcept, it swallows what the close throws and still frees the engine.
void TAdaptConnection::FreeEngineAtUnload() noexcept
{
    if (!FEngine)
        return;
    try {
        FEngine->OnConnectStateChange = nullptr;
        FEngine->OnConnectError = nullptr;
        FEngine->SetOnLog(nullptr);
        FEngine->ForceClose();
    } catch (...) {
    }
    FEngine.reset();
    FRefCount = 0;
    KvRunPassEndCleanups();
}

// ---- connect and close ----

void TAdaptConnection::SetUpDataFolder()
{
    // The default folder is worked out once and then kept, so later calls reuse it.
    if (FConnectionDataFolder.empty()) {
        const std::string roaming = wyv::platform::xdgDataHome();
        if (roaming.empty())
            throw KvException("Could not obtain Application Data Folder");
        FConnectionDataFolder = joinPath(roaming, "Tessaron/Kvhub");
    }
    // Runs both when the folder is set and at Connect, so an engine created after the folder was
    // chosen still learns of it. Folders that exist already are accepted.
    makeFolder(FConnectionDataFolder);
    const std::string symbols = joinPath(FConnectionDataFolder, "Symbols");
    makeFolder(symbols);
    copySymbolFiles(symbols);
    // The engine's items (the watch lists' caches) keep their files there.
    if (FEngine)
        FEngine->Services().SetDataFolder(FConnectionDataFolder);
}

TConnectState TAdaptConnection::Connect()
{
    if (!FEngine)
        throw KvException("Not attached to the engine");
    // Keeps the engine alive to the end of this method: if a handler called from here makes the
    // last Release, the teardown waits until the returned state has been read.
    TEngineCall call(*this);
    // In any other state nothing is started, so a second call during or after a connect just
    // reports the state.
    if (FEngine->IsDisconnected()) {
        // The folder comes before the engine's connect, since the items keep their files there. If
        // it cannot be made, the throw leaves the engine disconnected.
        SetUpDataFolder();
        auto login = std::make_unique<TDataDefinition_WendrixExtConnection>();
        login->IpListFileName = FSetup.IpListFileName;
        login->ApplicationId =
            "Kvhub/" + InternalServices().KeyApplicationName + "/" + InternalServices().GetApplicationName();
        login->Version = InternalServices().GetModuleFileVersion().Text();
        login->UserName = FNextUsername;
        login->Password = FNextPassword;
        FEngine->SetLoginDefinition(std::move(login));
        FEngine->Connect();
    }
    return FEngine->ConnectState();
}

TConnectState TAdaptConnection::Close(bool force)
{
    if (!FEngine)
        return TConnectState::Disconnected;
    TEngineCall call(*this);
    // The items are unsubscribed while the engine can still take the calls, and this happens even
    // if it is already disconnected.
    UnsubscribeAll();
    if (!FEngine->IsDisconnected()) {
        // Only the forced close is meant to finish at once; an orderly disconnect completes in
        // later passes, so the state returned may still be an intermediate one.
        if (force)
            FEngine->ForceClose();
        else
            FEngine->Disconnect();
    }
    return FEngine->ConnectState();
}

// ---- data objects ----

void TAdaptConnection::RegisterDataItem(IKvRegisteredDataItem* item)
{
    // The back link is set for every item, but only listed ones are unsubscribed by
    // UnsubscribeAll. The list holds plain pointers, so an item has to report its end before it
    // goes away.
    item->SetOnUnsubscribed(this);
    if (FAutoUnsubscribeOnFinalise)
        FDataItems.push_back(item);
}

void TAdaptConnection::DataItemUnsubscribed(IKvRegisteredDataItem* item)
{
    if (!FUnsubscribingAll) {
        // A miss is normal: an item registered while FAutoUnsubscribeOnFinalise was off was never
        // listed.
        auto it = std::find(FDataItems.begin(), FDataItems.end(), item);
        if (it != FDataItems.end())
            FDataItems.erase(it);
    }
    item->SetOnUnsubscribed(nullptr);
}

void TAdaptConnection::UnsubscribeAll()
{
    // The second test stops a nested call, which can come when an unsubscription leads back here.
    if (!FAutoUnsubscribeOnFinalise || FUnsubscribingAll)
        return;
    FUnsubscribingAll = true;
    try {
        // Each entry is taken off before its unsubscription, which may release others.
        while (!FDataItems.empty()) {
            IKvRegisteredDataItem* item = FDataItems.back();
            FDataItems.pop_back();
            // The link is cut first, so this item's own unsubscription is not reported back for an
            // entry that is already gone.
            item->SetOnUnsubscribed(nullptr);
            item->InternalUnsubscribe();
        }
    } catch (...) {
        // The flag must be reset on this path too, or later calls would return at once. The
        // entries still listed are dropped without being unsubscribed.
        FDataItems.clear();
        FUnsubscribingAll = false;
        throw;
    }
    FUnsubscribingAll = false;
}

// ---- handlers ----

void TAdaptConnection::AddHandler(THandlerKind kind, IKvConnectionHandler* handler)
{
    // Duplicates are not filtered: a handler added twice is called twice and needs two removals.
    FHandlers[kind].push_back(handler);
}

void TAdaptConnection::RemoveHandler(THandlerKind kind, IKvConnectionHandler* handler)
{
    // The last entry fills the gap, so the order of calls is not kept: removing a from a, b, c
    // leaves c, b. The handler must be listed.
    auto& list = FHandlers[kind];
    auto it = std::find(list.begin(), list.end(), handler);
    ULMAR_ASSERT(it != list.end(), "AdaptConnectionUnit");
    *it = list.back();
    list.pop_back();
}

void TAdaptConnection::AddExercisedHandler(const std::function<void(TAdaptConnection&)>* handler)
{
    // The address is stored, not a copy of the function, so the caller keeps the object alive and
    // passes the same address to remove it.
    FExercised.push_back(handler);
}

void TAdaptConnection::RemoveExercisedHandler(const std::function<void(TAdaptConnection&)>* handler)
{
    auto it = std::find(FExercised.begin(), FExercised.end(), handler);
    ULMAR_ASSERT(it != FExercised.end(), "AdaptConnectionUnit");
    *it = FExercised.back();
    FExercised.pop_back();
}

bool TAdaptConnection::Listed(THandlerKind kind, IKvConnectionHandler* h) const
{
    const auto& list = FHandlers[kind];
    return std::find(list.begin(), list.end(), h) != list.end();
}

// Fires over a copy; a handler whose object left during the firing (it may be
// gone) is not called.
#define KV_FIRE(kind, call)                         \
    for (IKvConnectionHandler * h : Handlers(kind)) \
        if (Listed(kind, h))                        \
    call

void TAdaptConnection::Log(std::int32_t msgType, const std::string& text, std::int32_t group)
{
    LogAt(msgType, text, group, NowDateTime());
}

void TAdaptConnection::LogAt(std::int32_t msgType, const std::string& text, std::int32_t group, double time)
{
    const std::u16string w = wide(text);
    KV_FIRE(hkLog, h->HandleLog(msgType, time, w, group));
}

void TAdaptConnection::EngineLog(const TLogEntry& e)
{
    ULMAR_ASSERT(e.MessageType >= lmtInfo && e.MessageType <= lmtDebug, "AdaptConnectionUnit");
    // Groups 0 to 3 are mapped; any other number, such as 7, is reported as group 1 so that the
    // line is not lost.
    const std::int32_t group = e.LogGroup >= 0 && e.LogGroup < 4 ? LogGroupToKvOleEnum(TLogGroup(e.LogGroup)) : 1;
    LogAt(e.MessageType + 1, e.Text, group, e.Time);
}

void TAdaptConnection::EngineConnectStateChange(TConnectState state)
{
    TEngineCall call(*this);
    if (state == TConnectState::Connected) {
        // For crash reports.
        InternalServices().SetWendrixUsername(FLoginUsername);
        // The account name comes from LoggedIn, so that call has to precede the Connected state
        // for the name to be there.
        InternalServices().SetWendrixPerson(FAccountName);
    }
    // The data items go before the handlers hear of the state, so a handler finds them already
    // unsubscribed.
    if (state == TConnectState::Finalise)
        UnsubscribeAll();
    KV_FIRE(hkConnectStateChange, h->HandleConnectStateChange());
}

void TAdaptConnection::EngineConnectError(const std::string& text)
{
    TEngineCall call(*this);
    KV_FIRE(hkConnectError, h->HandleConnectError());
    // Each dialog has a bit of its own: 1 login, 2 proxy login, 4 connect error, 8 message, 16
    // upgrade, 32 proxy authorization, 64 terminated. The handlers run first, whether or not the
    // dialog is enabled.
    if (IsDialogEnabled(4))
        FDialogs.ConnectError(text);
}

void TAdaptConnection::EngineExercised()
{
    KvRunPassEndCleanups();
    // The copy allows handlers to add or remove entries during the loop; the search skips one that
    // was removed meanwhile, as its function may no longer exist.
    const auto handlers = FExercised;
    for (const auto* h : handlers)
        if (std::find(FExercised.begin(), FExercised.end(), h) != FExercised.end())
            (*h)(*this);
}

void KvAddPassEndCleanup(void (*cleanup)())
{
    // Registering the same function again has no effect. There is no removal, and a cleanup runs
    // after every pass and again at teardown, so it must bear being repeated.
    auto& all = passEndCleanups();
    if (std::find(all.begin(), all.end(), cleanup) == all.end())
        all.push_back(cleanup);
}

void KvRunPassEndCleanups()
{
    // Runs over the list itself, so a cleanup must not register another one: growing the vector
    // would invalidate the loop.
    for (auto* cleanup : passEndCleanups())
        cleanup();
}

bool TAdaptConnection::Credentials(THandlerKind kind, std::int32_t bit, TKvDialogKind dialog, std::string& username,
                                   std::string& password)
{
    TEngineCall call(*this);
    std::u16string user = wide(username), pass = wide(password);
    bool cancel = false, handled = false, result = false;
    // The handlers work in turn on the same name, password and cancel flag, so each sees what the
    // one before it left.
    for (IKvConnectionHandler* h : Handlers(kind))
        if (Listed(kind, h))
            handled = kind == hkWendrixUsernamePassword ? h->HandleRequireWendrixUsernamePassword(user, pass, cancel)
                                                        : h->HandleRequireProxyUsernamePassword(user, pass, cancel);
    // The caller's strings change only if the request was handled; otherwise the dialog starts
    // from the values passed in.
    if (handled) {
        username = narrow(user);
        password = narrow(pass);
        result = !cancel;
    }
    // A handler that cancels settles the matter and no dialog appears. A handler that answers
    // without cancelling has its values put into the dialog for the user to confirm. With no
    // answer and no dialog the result is false.
    if (IsDialogEnabled(bit) && (!handled || result))
        result = dialog == TKvDialogKind::WendrixUsernamePassword ? FDialogs.WendrixUsernamePassword(username, password)
                                                                  : FDialogs.ProxyUsernamePassword(username, password);
    return result;
}

bool TAdaptConnection::RequireWendrixUsernamePassword(std::string& username, std::string& password)
{
    const bool ok =
        Credentials(hkWendrixUsernamePassword, 1, TKvDialogKind::WendrixUsernamePassword, username, password);
    // Kept only on success, so a cancelled request leaves the previous login's details in place.
    if (ok) {
        FLoginUsername = username;
        FLoginPassword = password;
    }
    return ok;
}

bool TAdaptConnection::RequireProxyUsernamePassword(std::string& username, std::string& password)
{
    return Credentials(hkProxyUsernamePassword, 2, TKvDialogKind::ProxyUsernamePassword, username, password);
}

bool TAdaptConnection::ProxyAuthorizationError(const std::string& server, std::int32_t port,
                                               const std::string& messageText)
{
    TEngineCall call(*this);
    bool retry = false;
    const std::u16string s = wide(server), m = wide(messageText);
    KV_FIRE(hkProxyAuthorizationError, h->HandleProxyAuthorizationError(s, port, m, retry));
    // The dialog can turn a retry on but not off: once a handler has asked for one, the answer
    // stays true.
    if (IsDialogEnabled(32) && FDialogs.ProxyAuthorizationError(server, port, messageText))
        retry = true;
    return retry;
}

void TAdaptConnection::Message(std::int32_t engineContentType, const std::string& content, bool error)
{
    TEngineCall call(*this);
    // Engine type 1 becomes 2, and every other value becomes 1.
    const std::int32_t type = engineContentType == 1 ? 2 : 1;
    const std::u16string c = wide(content);
    KV_FIRE(hkMessage, h->HandleMessage(type, c, error));
    if (IsDialogEnabled(8))
        FDialogs.Message(type, content, error);
}

bool TAdaptConnection::UpgradeAvailable(const std::string& whatsNewUrl, const std::string& upgradeExeUrl, bool forced)
{
    TEngineCall call(*this);
    bool terminate = forced;
    const std::u16string a = wide(whatsNewUrl), b = wide(upgradeExeUrl);
    KV_FIRE(hkUpgradeAvailable, h->HandleUpgradeAvailable(a, b, forced, terminate));
    if (IsDialogEnabled(16)) {
        const bool abort = FDialogs.UpgradeAvailable(whatsNewUrl, upgradeExeUrl, forced, terminate);
        // The dialog's answer counts only for an optional upgrade. For a forced one the dialog is
        // still shown, but terminate stays as the handlers left it.
        if (!forced)
            terminate = abort;
    }
    return terminate;
}

void TAdaptConnection::Terminated(const std::string& reason)
{
    TEngineCall call(*this);
    const std::u16string r = wide(reason);
    KV_FIRE(hkTerminated, h->HandleTerminated(r));
    if (IsDialogEnabled(64))
        FDialogs.Terminated(reason);
}

void TAdaptConnection::LoggedIn(const std::string& username, const std::string& accountName,
                                const std::string& remoteHost, std::int32_t brokerId)
{
    FLoginUsername = username;
    FAccountName = accountName;
    FRemoteHost = remoteHost;
    FBrokerId = brokerId;
}

#undef KV_FIRE

// ---- settings and state ----

bool TAdaptConnection::GetConnected() const { return FEngine && FEngine->IsConnected(); }
// Having no engine counts as disconnected, so callers need not check for attachment first.
bool TAdaptConnection::GetDisconnected() const { return !FEngine || FEngine->IsDisconnected(); }
TConnectState TAdaptConnection::GetConnectState() const
{
    return FEngine ? FEngine->ConnectState() : TConnectState::Disconnected;
}
bool TAdaptConnection::GetConnectError() const { return FEngine && FEngine->GetConnectError(); }
std::string TAdaptConnection::GetConnectErrorText() const { return FEngine ? FEngine->ConnectErrorText() : ""; }
int TAdaptConnection::GetConnectTimeout() const { return FEngine ? FEngine->ConnectTimeout() : FConnectTimeout; }
void TAdaptConnection::SetConnectTimeout(int ms)
{
    // 0 or less: ten days.
    FConnectTimeout = ms <= 0 ? 10 * 24 * 3600 * 1000 : ms;
    // The value is stored in either case, so an engine created later gets it from CreateEngine.
    // Ten days are 864000000 ms, which still fits a 32-bit int.
    if (FEngine)
        FEngine->SetConnectTimeout(FConnectTimeout);
}
bool TAdaptConnection::GetCacheDataSubscriptions() const { return FCacheDataSubscriptions; }
void TAdaptConnection::SetCacheDataSubscriptions(bool on)
{
    FCacheDataSubscriptions = on;
    if (FEngine)
        FEngine->DataMgr().SetCacheDataSubscriptions(on);
}
std::int32_t TAdaptConnection::GetActiveLogGroups() const
{
    if (!FEngine)
        return 1;
    // The general group is always reported as active; only the extended one follows the engine.
    TLogGroups groups;
    groups.set(lgGeneral);
    groups.set(lgExtended, FEngine->Services().IsExtendedLogging());
    return LogGroupsToKvOleEnum(groups);
}
void TAdaptConnection::SetActiveLogGroups(std::int32_t mask)
{
    const TLogGroups groups = KvOleEnumToLogGroups(mask);
    // Only the extended group can be switched. Without an engine the mask is dropped, not kept for
    // later.
    if (FEngine)
        FEngine->Services().SetExtendedLogging(groups.test(lgExtended));
}
std::string TAdaptConnection::GetWendrixUsername() const { return FEngine ? FLoginUsername : std::string(); }
std::string TAdaptConnection::GetWendrixPassword() const { return FEngine ? FLoginPassword : std::string(); }
// The engine keeps no list of test brokers yet.
bool TAdaptConnection::IsTestBroker() const { return false; }

void TAdaptConnection::SetConnectionDataFolder(const std::string& folder)
{
    FConnectionDataFolder = folder;
    // Takes effect at once: the folders are made and the symbol files copied, so a bad path throws
    // here and not first at Connect. An empty path selects the default folder.
    SetUpDataFolder();
}

void TAdaptConnection::SetRtdAutoConnect(bool on)
{
    FRtdAutoConnect = on;
    // Switching on connects at once if an engine is attached and idle; switching off leaves a
    // running connection alone.
    if (on && FEngine && FEngine->IsDisconnected())
        Connect();
}

// ---- the main connection ----

void TMainConnection::Exercise()
{
    // The pass may end in a postponed teardown that frees the engine, so e must not be used after
    // the call.
    if (TAdaptUlmarConnection* e = Engine())
        e->Exercise();
}

int TMainConnection::GetExerciseInterval() const { return FExerciseInterval; }

void TMainConnection::SetExerciseInterval(int ms)
{
    // Remembered for the next CreateEngine, until TearDown sets it back to 100 ms.
    FExerciseInterval = ms;
    if (Engine())
        Engine()->SetExerciseInterval(ms);
}

bool TMainConnection::GetInternalExerciseEnabled() const { return FInternalExercise; }

void TMainConnection::SetInternalExerciseEnabled(bool on)
{
    FInternalExercise = on;
    if (Engine())
        Engine()->SetInternalExerciseEnabled(on);
}

// Valid only between InitMainConnection and FreeMainConnection, as the pointer is not checked.
TMainConnection& MainConnection() { return *g_main; }
void InitMainConnection()
{
    if (!g_main)
        g_main = new TMainConnection;
}
void FreeMainConnection()
{
    delete g_main;
    // Reset so that a second call deletes nothing and InitMainConnection can make a new object.
    g_main = nullptr;
}

} // namespace kvcom
