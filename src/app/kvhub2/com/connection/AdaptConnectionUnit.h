// The one engine connection of the process, shared by every connection and
// login object (and the spreadsheet server): it creates the engine for the
// first attached object and frees it after the last one, keeps the settings
// that the engine does not keep, fans the engine's events out to the handlers
// of the attached objects (then shows the connection dialogs), and
// unsubscribes the live data objects when the connection finalises or closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/com/connection/KvDialogsUnit.h"
#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvcom {

class TAdaptConnection;

// What an attached object receives. Every event but the exercised one answers
// whether it was handled (the object has at least one event sink).
class IKvConnectionHandler {
public:
    virtual ~IKvConnectionHandler() = default;
    virtual bool HandleLog(std::int32_t msgType, double msgDateTime, const std::u16string& text,
                           std::int32_t group) = 0;
    virtual bool HandleConnectStateChange() = 0;
    virtual bool HandleConnectError() = 0;
    virtual bool HandleRequireWendrixUsernamePassword(std::u16string& username, std::u16string& password,
                                                      bool& cancel) = 0;
    virtual bool HandleRequireProxyUsernamePassword(std::u16string& username, std::u16string& password,
                                                    bool& cancel) = 0;
    virtual bool HandleProxyAuthorizationError(const std::u16string& server, std::int32_t port,
                                               const std::u16string& messageText, bool& retry) = 0;
    virtual bool HandleMessage(std::int32_t contentType, const std::u16string& content, bool error) = 0;
    virtual bool HandleUpgradeAvailable(const std::u16string& whatsNewUrl, const std::u16string& upgradeExeUrl,
                                        bool forced, bool& terminate) = 0;
    virtual bool HandleTerminated(const std::u16string& reason) = 0;
};

// A data object as the shared connection keeps it (uncounted).
class IKvRegisteredDataItem {
public:
    virtual ~IKvRegisteredDataItem() = default;
    // Ends the subscription; raises when it failed.
    virtual void InternalUnsubscribe() = 0;
    virtual void SetOnUnsubscribed(TAdaptConnection* connection) = 0;
};

enum THandlerKind : int {
    hkLog,
    hkConnectStateChange,
    hkConnectError,
    hkWendrixUsernamePassword,
    hkProxyUsernamePassword,
    hkProxyAuthorizationError,
    hkMessage,
    hkUpgradeAvailable,
    hkTerminated,
    hkCount
};

// What the login item reaches of the shared connection: the host's answers.
class IKvLoginEvents {
public:
    virtual ~IKvLoginEvents() = default;
    virtual bool RequireWendrixUsernamePassword(std::string& username, std::string& password) = 0;
    virtual bool RequireProxyUsernamePassword(std::string& username, std::string& password) = 0;
    virtual bool ProxyAuthorizationError(const std::string& server, std::int32_t port,
                                         const std::string& messageText) = 0;
    virtual void Message(std::int32_t engineContentType, const std::string& content, bool error) = 0;
    virtual bool UpgradeAvailable(const std::string& whatsNewUrl, const std::string& upgradeExeUrl, bool forced) = 0;
    virtual void Terminated(const std::string& reason) = 0;
    // The session's facts after a login.
    virtual void LoggedIn(const std::string& username, const std::string& accountName, const std::string& remoteHost,
                          std::int32_t brokerId) = 0;
};

// How the engine is built: its item and feed factories (the tests give stand-ins
// for the outside feeds) and where its gateway login reads its addresses.
struct TEngineSetup {
    std::function<std::unique_ptr<ulmar::TInterfacedDataItem>(ulmar::TServices&, double, ulmar::TDataDefinitionPtr,
                                                              bool, IKvLoginEvents&)>
        Items;
    ulmar::TFeedSvcFactory Feeds;
    std::string IpListFileName;
};
TEngineSetup DefaultEngineSetup();

class TAdaptConnection : public IKvLoginEvents {
public:
    // The engine, which runs every pass inside the failure path of the COM layer.
    class TAdaptUlmarConnection : public ulmar::TUlmarConnection {
    public:
        TAdaptUlmarConnection(TAdaptConnection& owner, ulmar::TDataItemFactory items, ulmar::TFeedSvcFactory feeds);
        bool Exercise() override;

    private:
        TAdaptConnection& FOwner;
    };

    TAdaptConnection();
    virtual ~TAdaptConnection();
    TAdaptConnection(const TAdaptConnection&) = delete;
    TAdaptConnection& operator=(const TAdaptConnection&) = delete;

    void Attach();
    void Release();
    ulmar::TConnectState Connect();
    ulmar::TConnectState Close(bool force);
    void RegisterDataItem(IKvRegisteredDataItem* item);
    // The data-item-unsubscribed handler.
    void DataItemUnsubscribed(IKvRegisteredDataItem* item);

    void AddHandler(THandlerKind kind, IKvConnectionHandler* handler);
    void RemoveHandler(THandlerKind kind, IKvConnectionHandler* handler);
    void AddExercisedHandler(const std::function<void(TAdaptConnection&)>* handler);
    void RemoveExercisedHandler(const std::function<void(TAdaptConnection&)>* handler);

    void Log(std::int32_t msgType, const std::string& text, std::int32_t group);
    void LogAt(std::int32_t msgType, const std::string& text, std::int32_t group, double time);

    bool GetConnected() const;
    bool GetDisconnected() const;
    ulmar::TConnectState GetConnectState() const;
    bool GetConnectError() const;
    std::string GetConnectErrorText() const;
    int GetConnectTimeout() const;
    void SetConnectTimeout(int ms);
    bool GetCacheDataSubscriptions() const;
    void SetCacheDataSubscriptions(bool on);
    std::int32_t GetActiveLogGroups() const;
    void SetActiveLogGroups(std::int32_t mask);
    std::string GetWendrixUsername() const;
    std::string GetWendrixPassword() const;
    void SetWendrixUsername(const std::string& v) { FNextUsername = v; }
    void SetWendrixPassword(const std::string& v) { FNextPassword = v; }
    std::string GetWendrixAccountName() const { return FEngine ? FAccountName : std::string(); }
    std::string GetWendrixRemoteHost() const { return FEngine ? FRemoteHost : std::string(); }
    std::string GetWendrixRemoteVersion() const { return FEngine ? FRemoteVersion : std::string(); }
    double GetWendrixSubscriptionExpiryDate() const { return 0; }
    std::int32_t GetBrokerId() const { return FEngine ? FBrokerId : -1; }
    bool IsTestBroker() const;
    bool GetExercising() const { return FEngine && FEngine->IsExercising(); }

    const std::string& GetConnectionDataFolder() const { return FConnectionDataFolder; }
    void SetConnectionDataFolder(const std::string& folder);
    bool GetRtdAutoConnect() const { return FRtdAutoConnect; }
    void SetRtdAutoConnect(bool on);
    std::int32_t GetDialogEnableds() const { return FDialogEnableds; }
    void SetDialogEnableds(std::int32_t v) { FDialogEnableds = v; }
    bool GetAutoUnsubscribeOnFinalise() const { return FAutoUnsubscribeOnFinalise; }
    void SetAutoUnsubscribeOnFinalise(bool on) { FAutoUnsubscribeOnFinalise = on; }
    bool IsDialogEnabled(std::int32_t bit) const { return (FDialogEnableds & bit) == bit; }

    int RefCount() const { return FRefCount; }
    // The engine while attached; null otherwise (and while a deferred teardown waits).
    TAdaptUlmarConnection* Engine() const { return FRefCount > 0 ? FEngine.get() : nullptr; }
    bool EngineExists() const { return FEngine != nullptr; }
    std::size_t DataItemCount() const { return FDataItems.size(); }
    TKvDialogs& Dialogs() { return FDialogs; }
    // How later engines are built.
    void SetEngineSetup(TEngineSetup setup) { FSetup = std::move(setup); }

protected:
    // Force-closes and frees an engine still attached (library unload).
    void FreeEngineAtUnload() noexcept;

    // The login's requests, answered by the handlers and then the dialogs.
    bool RequireWendrixUsernamePassword(std::string& username, std::string& password) override;
    bool RequireProxyUsernamePassword(std::string& username, std::string& password) override;
    bool ProxyAuthorizationError(const std::string& server, std::int32_t port, const std::string& messageText) override;
    void Message(std::int32_t engineContentType, const std::string& content, bool error) override;
    bool UpgradeAvailable(const std::string& whatsNewUrl, const std::string& upgradeExeUrl, bool forced) override;
    void Terminated(const std::string& reason) override;
    void LoggedIn(const std::string& username, const std::string& accountName, const std::string& remoteHost,
                  std::int32_t brokerId) override;

private:
    bool Credentials(THandlerKind kind, std::int32_t bit, TKvDialogKind dialog, std::string& username,
                     std::string& password);
    void EngineConnectStateChange(ulmar::TConnectState state);
    void EngineConnectError(const std::string& text);
    void EngineLog(const ulmar::TLogEntry& entry);
    void EngineExercised();
    void UnsubscribeAll();
    void SetUpDataFolder();
    void CreateEngine();
    void TearDown();
    std::vector<IKvConnectionHandler*> Handlers(THandlerKind kind) const { return FHandlers[kind]; }
    bool Listed(THandlerKind kind, IKvConnectionHandler* h) const;

    // Calls into the engine on the stack; the last detach waits for them.
    class TEngineCall {
    public:
        explicit TEngineCall(TAdaptConnection& c);
        ~TEngineCall() noexcept(false);

    private:
        TAdaptConnection& FConn;
    };
    friend class TEngineCall;

    int FRefCount = 0;
    bool FRtdAutoConnect = true;
    std::string FConnectionDataFolder;
    std::vector<IKvRegisteredDataItem*> FDataItems;
    bool FAutoUnsubscribeOnFinalise = true;
    bool FUnsubscribingAll = false;
    std::int32_t FDialogEnableds = 127;
    std::vector<IKvConnectionHandler*> FHandlers[hkCount];
    std::vector<const std::function<void(TAdaptConnection&)>*> FExercised;
    std::unique_ptr<TAdaptUlmarConnection> FEngine;
    int FEngineCalls = 0;
    bool FTeardownPending = false;
    std::string FNextUsername, FNextPassword;
    std::string FLoginUsername, FLoginPassword, FAccountName, FRemoteHost, FRemoteVersion;
    std::int32_t FBrokerId = -1;
    TKvDialogs FDialogs;
    TEngineSetup FSetup;
    bool FCacheDataSubscriptions = true;
    int FConnectTimeout = 300000;

protected:
    int FExerciseInterval = 100;
    bool FInternalExercise = true;
};

// The process's shared connection: created when the library loads, freed when it unloads.
class TMainConnection : public TAdaptConnection {
public:
    ~TMainConnection() override { FreeEngineAtUnload(); }
    void Exercise();
    int GetExerciseInterval() const;
    void SetExerciseInterval(int ms);
    bool GetInternalExerciseEnabled() const;
    void SetInternalExerciseEnabled(bool on);
};

// Work that waits until no engine pass is on the stack: run at the end of
// every pass and when an engine is torn down.
void KvAddPassEndCleanup(void (*cleanup)());
void KvRunPassEndCleanups();

TMainConnection& MainConnection();
void InitMainConnection();
void FreeMainConnection();

} // namespace kvcom
