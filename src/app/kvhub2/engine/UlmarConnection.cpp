#include "app/kvhub2/engine/UlmarConnection.h"

#include <algorithm>
#include <exception>
#include <string>

#include "app/kvhub2/model/AccountDefinitions.h"
#include "app/kvhub2/model/ServiceMessages.h"
#include "app/kvhub2/model/SymbolSources.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/tz/TZDB.h"

namespace ulmar {

namespace {
constexpr const char* UlmarConnectionUnit = "Tessaron.Ulmar.Connection.UlmarConnection";
constexpr winmsg::UINT_PTR ExerciseTimerId = 1;
constexpr double MsPerDay = 86400000.0;

// Clears a flag when the pass ends, also when an exception passes.
struct TFlagScope {
    bool& Flag;
    explicit TFlagScope(bool& flag) : Flag(flag) { Flag = true; }
    ~TFlagScope() { Flag = false; }
};
} // namespace

TUlmarConnection::TUlmarConnection(TDataItemFactory itemFactory, TFeedSvcFactory feedFactory)
    : FDataMgr(FServices, std::move(itemFactory), std::move(feedFactory)),
      FOrderResponses(std::make_unique<TWendrixOrderResponses>(FServices, FDataMgr, NowDateTime()))
{
    FOrderRequestItems.BrokerageAccounts = [] {
        auto d = std::make_unique<TDataDefinition_BrokerageAccounts>();
        d->Clear();
        return d;
    };
    FOrderRequestItems.BrokerageSchedule = [] { return std::make_unique<TDataDefinition_BrokerageSchedule>(); };
    FOrderRequestItems.RoaDeclarationDefinitions = [] {
        return std::make_unique<TDataDefinition_RoaDeclarationDefinitions>();
    };
    FOrderRequestItems.IsAsxIndexEto = [] { return std::make_unique<TDataDefinition_IsAsxIndexEto>(); };
    FOrderRequestItems.AccountOrderGivers = [](const std::string& accountId, int brokerId) {
        auto d = std::make_unique<TDataDefinition_AccountOrderGivers>();
        d->AccountId = accountId;
        d->BrokerId = brokerId;
        return d;
    };
}

std::unique_ptr<TOrderRequest> TUlmarConnection::CreateOrderRequest()
{
    return std::make_unique<TOrderRequest>(FServices, FDataMgr, FOrderRequestItems);
}

std::unique_ptr<TPriceHistoryAccessor> TUlmarConnection::CreatePriceHistoryAccessor()
{
    return std::make_unique<TPriceHistoryAccessor>(FServices, FDataMgr);
}

TUlmarConnection::~TUlmarConnection()
{
    try {
        ForceClose();
    } catch (...) {
        // Leaving anyway: the data manager frees what is left.
    }
    FreeTimer();
}

void TUlmarConnection::SetConnectState(TConnectState state)
{
    FState = state;
    if (OnConnectStateChange)
        OnConnectStateChange(state);
}

void TUlmarConnection::SetConnectError(const std::string& text)
{
    FConnectError = text;
    if (OnConnectError)
        OnConnectError(text);
}

// ---- timer ----

void TUlmarConnection::ArmTimer()
{
    if (!FWindow)
        FWindow = winmsg::CreateWindow([this](winmsg::HWND h, winmsg::UINT msg, winmsg::WPARAM w, winmsg::LPARAM l) {
            if (msg != winmsg::WM_TIMER)
                return winmsg::DefWindowProc(h, msg, w, l);
            try {
                Exercise();
            } catch (const std::exception& e) {
                // A tick has no caller to hand the fault to.
                FServices.Log(lmtError, std::string("Exercise: ") + e.what());
            }
            return winmsg::LRESULT{0};
        });
    FTimer = winmsg::SetTimer(FWindow, ExerciseTimerId, static_cast<winmsg::UINT>(FExerciseInterval));
}

void TUlmarConnection::FreeTimer()
{
    if (FTimer)
        winmsg::KillTimer(FWindow, FTimer);
    FTimer = 0;
    if (FWindow)
        winmsg::DestroyWindow(FWindow);
    FWindow = 0;
}

void TUlmarConnection::SetExerciseInterval(int ms)
{
    FExerciseInterval = ms;
    if (FState == TConnectState::Disconnected) {
        ULMAR_ASSERT(FTimer == 0, UlmarConnectionUnit); // SetExerciseInterval - Timer should not be assigned
        return;
    }
    if (!FInternalExercise || ms <= 0)
        FreeTimer();
    else
        ArmTimer();
}

void TUlmarConnection::SetInternalExerciseEnabled(bool on)
{
    FInternalExercise = on;
    SetExerciseInterval(FExerciseInterval);
}

// ---- open, close, connect ----

void TUlmarConnection::Open()
{
    if (OnOpen)
        OnOpen();
    FOpen = true;
    if (FInternalExercise && FExerciseInterval > 0)
        ArmTimer();
}

void TUlmarConnection::Close()
{
    FreeTimer();
    if (FOpen) {
        if (OnClose)
            OnClose();
        FOpen = false;
    }
}

void TUlmarConnection::Connect()
{
    FConnectError.clear();
    FLoginDeadline = NowDateTime() + (FConnectTimeout > 0 ? FConnectTimeout / MsPerDay : 10.0);
    if (FState != TConnectState::Disconnected)
        throw EUlmarConnectionException("Not Disconnected!  Can only connect when disconnected");
    // Without the time-zone database the markets' local times would be
    // wrong without a word: no connection then.
    if (const wyv::CTZDB* zones = wyv::CTZDB::instance(); zones && zones->databaseFile().empty()) {
        const std::string folder = wyv::ConfigUtil::installedConfigFolder();
        const std::string text = std::string("Cannot find the time-zone database ") + wyv::CTZDB::kFileName +
                                 (folder.empty() ? std::string() : " in " + folder) +
                                 ": the markets' local times cannot be worked out without it";
        FServices.Log(lmtError, text);
        SetConnectError(text);
        return;
    }
    SetConnectState(TConnectState::Initialise);
    if (FState != TConnectState::Disconnected)
        Open();
}

bool TUlmarConnection::Disconnect()
{
    if (FState == TConnectState::Initialise || FState == TConnectState::WaitLogin || FState == TConnectState::Connected)
        SetConnectState(TConnectState::Finalise);
    return FState == TConnectState::Disconnected;
}

void TUlmarConnection::ForceClose()
{
    if (!Disconnect()) {
        if (!FinaliseStep())
            FDataMgr.DeleteFeedSvcs();
        SetConnectState(TConnectState::Disconnected);
    }
    Close();
}

// ---- the pass ----

bool TUlmarConnection::Exercise()
{
    if (FExercising)
        return false;
    {
        TFlagScope exercising(FExercising);
        StateStep();
    }
    if (FQueuedLogging && FOnLog)
        for (const auto& entry : FServices.TakeLog())
            FOnLog(entry);
    TFlagScope exercising(FExercising);
    const auto handlers = FExercised;
    for (const auto& handler : handlers)
        handler();
    return true;
}

void TUlmarConnection::StateStep()
{
    switch (FState) {
        case TConnectState::Disconnected: break;
        case TConnectState::Initialise: {
            // A login that cannot even start fails the connect once, with its
            // reason: tried again at every pass, it would only fail again.
            bool started = false;
            try {
                started = Login();
            } catch (const std::exception& e) {
                FServices.Log(lmtError, std::string("Login: ") + e.what());
                SetConnectError(e.what());
            }
            SetConnectState(started ? TConnectState::WaitLogin : TConnectState::Finalise);
            break;
        }
        case TConnectState::WaitLogin:
            FDataMgr.Exercise(NowDateTime());
            if (CheckLogin()) {
                if (GetConnectError())
                    SetConnectState(TConnectState::Finalise);
                else {
                    StartServices();
                    SetConnectState(TConnectState::Connected);
                }
            }
            break;
        case TConnectState::Connected:
            ExerciseBatches();
            FDataMgr.Exercise(NowDateTime());
            FOrderResponses->Expire(NowDateTime());
            break;
        case TConnectState::Finalise:
            FDataMgr.Exercise(NowDateTime());
            if (FinaliseStep()) {
                FOrderResponses->Clear();
                SetConnectState(TConnectState::Disconnected);
                Close();
            }
            break;
    }
}

bool TUlmarConnection::Login()
{
    if (!FLoginDefinition)
        return true;
    const std::uint8_t channel = FLoginDefinition->DataChannel;
    if (channel != dcWendrixExtConnection && channel != 2)
        throw EUlmarConnectionException("Unsupported FLoginExtConnectionType");
    FLoginItem = FDataMgr.SubscribeDataItem(FLoginDefinition->Clone(), true);
    const auto* login = dynamic_cast<const ILoginDataItem*>(FLoginItem);
    if (login && login->LoginCancelled())
        SetConnectError("Login Cancelled");
    return FConnectError.empty();
}

bool TUlmarConnection::CheckLogin()
{
    if (!FLoginItem)
        return true;
    if (FLoginItem->HasError()) {
        SetConnectError(FLoginItem->ErrorText());
        return true;
    }
    const auto* login = dynamic_cast<const ILoginDataItem*>(FLoginItem);
    if (login ? login->LoginCompleted() : FLoginItem->Synchronised())
        return true;
    if (NowDateTime() > FLoginDeadline) {
        SetConnectError("Connection Login timed out");
        FServices.Log(lmtError, "Connection Login timed out");
        return true;
    }
    return false;
}

void TUlmarConnection::StartServices()
{
    for (const std::uint8_t id : FServiceStatusIds) {
        FServices.Log(lmtInfo, "Subscribing to " + ExtServiceIdToName(id) + " ExtServiceStatus");
        FServiceItems.push_back(
            FDataMgr.SubscribeDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(id), false));
    }
    FServices.Log(lmtInfo, "ExtServices subscribed");
}

void TUlmarConnection::ReleaseLoginItems()
{
    // Each login item is given back exactly once.
    if (TInterfacedDataItem* item = std::exchange(FLoginItem, nullptr))
        FDataMgr.UnsubscribeDataItem(*item);
    FServiceItems.clear();
}

void TUlmarConnection::ExerciseBatches()
{
    const double now = NowDateTime();
    for (std::size_t i = 0; i < FBatches.size(); ++i)
        if (!FBatches[i]->Activated())
            FBatches[i]->Activate(now);
    std::erase_if(FBatches, [](const auto& b) { return b->Complete(); });
}

bool TUlmarConnection::FinaliseStep()
{
    FBatches.clear();
    ReleaseLoginItems();
    FDataMgr.DeactivateAll();
    if (!FDataMgr.IsIdle() || !FDataMgr.FinaliseFeedSvcs())
        return false;
    FServices.Log(lmtInfo, "Deleting FeedSvcs");
    FDataMgr.DeleteFeedSvcs();
    return true;
}

// ---- log and handlers ----

void TUlmarConnection::SetOnLog(std::function<void(const TLogEntry&)> callback)
{
    FOnLog = std::move(callback);
    FServices.SetLogSink(FQueuedLogging ? nullptr : FOnLog);
}

void TUlmarConnection::SetQueuedLogging(bool on)
{
    FQueuedLogging = on;
    FServices.SetLogSink(on ? nullptr : FOnLog);
}

void TUlmarConnection::RemoveExercisedDelegate(const TDelegate<>& d)
{
    const auto it = std::find(FExercised.begin(), FExercised.end(), d);
    ULMAR_ASSERT(it != FExercised.end(), UlmarConnectionUnit);
    FExercised.erase(it);
}

} // namespace ulmar
