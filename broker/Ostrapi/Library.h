// The library's process-wide state between Start and Finish, and the steps
// of both. Every export holds ExportLock for its whole run (Exports.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "broker/Ostrapi/Worker.h"
#include "broker/logger/LoggerProxy.h"
#include "platform/sync/Lockable.h"

namespace ostrapi {

class TKolapiCaller;
class TZdAPIProxy;
class TPortfolioManager;
class TPortfolioManagerMsgAdapter;

struct TOstrapiState {
    TOstrapiState();
    ~TOstrapiState();

    wyv::Mutex ExportLock;
    bool Started WYV_GUARDED_BY(ExportLock) = false;
    std::unique_ptr<TLoggerProxy> Logger;
    TOstrapiContext Context;
    std::unique_ptr<TKolapiCaller> Kolapi;
    bool KolapiBound = false;
    bool KolapiInitialized = false;
    std::unique_ptr<TZdAPIProxy> Zd;
    bool ZdInitialized = false;
    std::unique_ptr<TOstrapiBaseWorkingThread> Worker;
    std::unique_ptr<TPortfolioManager> Portfolio;
    std::unique_ptr<TPortfolioManagerMsgAdapter> Adapter;
    std::int32_t QuoteClient = -1;
    // The hooks the internal API and the data layer are handed (none of our own).
    void* ExceptObjectHook = nullptr;
    void* ExceptRaiseHook = nullptr;
};

TOstrapiState& State();

// The folder (with trailing '/') of the file that holds this library.
std::string OwnFolder();

// With the state's export lock held.
std::int32_t DoStart(TOstrapiState& s, winmsg::UINT hostMessage, winmsg::HWND hostWindow, std::int32_t currencyId,
                     const char* login, const char* password, const char* settingsUrl) WYV_REQUIRES(s.ExportLock);
std::int32_t DoFinish(TOstrapiState& s, bool freeInternalApi) WYV_REQUIRES(s.ExportLock);

} // namespace ostrapi
