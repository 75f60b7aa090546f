// The settings and state members that the connection and login objects share:
// each reads or writes the shared connection, its engine or the internal
// services. Expanded inside a class that defines Frame(work), its except path.
#pragma once

#include "app/kvhub2/com/connection/KvObjectBases.h"

namespace kvcom {

// What a connection or login object is besides its COM side: a serviced
// object and a handler of the shared connection's events.
class TKvConnectionObjectBase : public TKvServicedObject, public IKvConnectionHandler {};

} // namespace kvcom

// The shared connection's handlers, declared.
#define KV_CONNECTION_HANDLER_MEMBERS                                                                                  \
    bool HandleLog(std::int32_t msgType, double msgDateTime, const std::u16string& text, std::int32_t group) override; \
    bool HandleConnectStateChange() override;                                                                          \
    bool HandleConnectError() override;                                                                                \
    bool HandleRequireWendrixUsernamePassword(std::u16string& username, std::u16string& password, bool& cancel)        \
        override;                                                                                                      \
    bool HandleRequireProxyUsernamePassword(std::u16string& username, std::u16string& password, bool& cancel)          \
        override;                                                                                                      \
    bool HandleProxyAuthorizationError(const std::u16string& server, std::int32_t port,                                \
                                       const std::u16string& messageText, bool& retry) override;                       \
    bool HandleMessage(std::int32_t contentType, const std::u16string& content, bool error) override;                  \
    bool HandleUpgradeAvailable(const std::u16string& whatsNewUrl, const std::u16string& upgradeExeUrl, bool forced,   \
                                bool& terminate) override;                                                             \
    bool HandleTerminated(const std::u16string& reason) override;

#define KV_OUT(p) \
    if (!(p))     \
        return com::E_POINTER;

// Plain field accesses: no except path.
#define KV_PLAIN_BOOL(Name, get, set)                          \
    com::HRESULT get_##Name(com::VARIANT_BOOL* Value) override \
    {                                                          \
        KV_OUT(Value)* Value = ::kvcom::KvBool(get);           \
        return com::S_OK;                                      \
    }                                                          \
    com::HRESULT put_##Name(com::VARIANT_BOOL Value) override  \
    {                                                          \
        set(Value != com::VARIANT_FALSE);                      \
        return com::S_OK;                                      \
    }

#define KV_BOOL_GET(Name, expr)                                \
    com::HRESULT get_##Name(com::VARIANT_BOOL* Value) override \
    {                                                          \
        KV_OUT(Value)* Value = com::VARIANT_FALSE;             \
        return Frame([&] { *Value = ::kvcom::KvBool(expr); }); \
    }
#define KV_BOOL_PUT(Name, stmt)                               \
    com::HRESULT put_##Name(com::VARIANT_BOOL Value) override \
    {                                                         \
        const bool v = Value != com::VARIANT_FALSE;           \
        return Frame([&] { stmt; });                          \
    }
#define KV_TEXT_GET(Name, expr)                                \
    com::HRESULT get_##Name(com::BSTR* Value) override         \
    {                                                          \
        KV_OUT(Value)* Value = nullptr;                        \
        return Frame([&] { *Value = ::kvcom::KvBstr(expr); }); \
    }
#define KV_TEXT_PUT(Name, stmt)                           \
    com::HRESULT put_##Name(com::BSTR Value) override     \
    {                                                     \
        return Frame([&] {                                \
            const std::string v = ::kvcom::KvText(Value); \
            stmt;                                         \
        });                                               \
    }
#define KV_LONG_GET(Name, expr)                        \
    com::HRESULT get_##Name(com::LONG* Value) override \
    {                                                  \
        KV_OUT(Value)* Value = 0;                      \
        return Frame([&] { *Value = (expr); });        \
    }
#define KV_LONG_PUT(Name, stmt)                       \
    com::HRESULT put_##Name(com::LONG Value) override \
    {                                                 \
        const std::int32_t v = Value;                 \
        return Frame([&] { stmt; });                  \
    }
#define KV_STATE(Name, expr)                                                                             \
    com::HRESULT Name(kvtlb::kvConnectState* Result) override                                            \
    {                                                                                                    \
        KV_OUT(Result)* Result = kvtlb::kvConnectState_Disconnected;                                     \
        return Frame([&] {                                                                               \
            const auto s = (expr);                                                                       \
            *Result = static_cast<kvtlb::kvConnectState>(UlmarConnectStateToKvOleEnum(std::uint8_t(s))); \
        });                                                                                              \
    }

// The members both objects have, with the same meaning.
#define KV_SHARED_CONNECTION_MEMBERS                                                                      \
    KV_BOOL_GET(Connected, ::kvcom::MainConnection().GetConnected())                                      \
    KV_BOOL_GET(Disconnected, ::kvcom::MainConnection().GetDisconnected())                                \
    KV_TEXT_GET(ConnectErrorText, ::kvcom::MainConnection().GetConnectErrorText())                        \
    KV_BOOL_GET(CacheDataSubscriptions, ::kvcom::MainConnection().GetCacheDataSubscriptions())            \
    KV_BOOL_PUT(CacheDataSubscriptions, ::kvcom::MainConnection().SetCacheDataSubscriptions(v))           \
    KV_TEXT_GET(ConnectionDataFolder, ::kvcom::MainConnection().GetConnectionDataFolder())                \
    KV_TEXT_PUT(ConnectionDataFolder, ::kvcom::MainConnection().SetConnectionDataFolder(v))               \
    KV_TEXT_GET(WendrixUsername, ::kvcom::MainConnection().GetWendrixUsername())                          \
    KV_TEXT_PUT(WendrixUsername, ::kvcom::MainConnection().SetWendrixUsername(v))                         \
    KV_TEXT_GET(WendrixPassword, ::kvcom::MainConnection().GetWendrixPassword())                          \
    KV_TEXT_PUT(WendrixPassword, ::kvcom::MainConnection().SetWendrixPassword(v))                         \
    KV_LONG_GET(ConnectTimeout, ::kvcom::MainConnection().GetConnectTimeout())                            \
    KV_LONG_PUT(ConnectTimeout, ::kvcom::MainConnection().SetConnectTimeout(v))                           \
    com::HRESULT get_ConnectState(kvtlb::kvConnectState* Value) override                                  \
    {                                                                                                     \
        KV_OUT(Value)* Value = kvtlb::kvConnectState_Disconnected;                                        \
        return Frame([&] {                                                                                \
            *Value = static_cast<kvtlb::kvConnectState>(                                                  \
                UlmarConnectStateToKvOleEnum(std::uint8_t(::kvcom::MainConnection().GetConnectState()))); \
        });                                                                                               \
    }                                                                                                     \
    KV_BOOL_GET(ConnectError, ::kvcom::MainConnection().GetConnectError())                                \
    KV_STATE(Connect, ::kvcom::MainConnection().Connect())                                                \
    KV_STATE(Open, ::kvcom::MainConnection().Connect())                                                   \
    KV_TEXT_GET(ModuleFilePath, ::kvcom::InternalServices().GetModuleFilePath())                          \
    KV_TEXT_GET(ModuleFileVersion, ::kvcom::InternalServices().GetModuleFileVersion().Text())             \
    KV_TEXT_GET(ModuleFolderPath, ::kvcom::InternalServices().GetModuleFolderPath())                      \
    com::HRESULT get_RtdAutoConnect(com::VARIANT_BOOL* Value) override                                    \
    {                                                                                                     \
        KV_OUT(Value)* Value = ::kvcom::KvBool(::kvcom::MainConnection().GetRtdAutoConnect());            \
        return com::S_OK;                                                                                 \
    }                                                                                                     \
    KV_BOOL_PUT(RtdAutoConnect, ::kvcom::MainConnection().SetRtdAutoConnect(v))                           \
    com::HRESULT get_DialogEnableds(com::LONG* Value) override                                            \
    {                                                                                                     \
        KV_OUT(Value)* Value = ::kvcom::MainConnection().GetDialogEnableds();                             \
        return com::S_OK;                                                                                 \
    }                                                                                                     \
    com::HRESULT put_DialogEnableds(com::LONG Value) override                                             \
    {                                                                                                     \
        ::kvcom::MainConnection().SetDialogEnableds(Value);                                               \
        return com::S_OK;                                                                                 \
    }                                                                                                     \
    KV_PLAIN_BOOL(InternalExceptionHandling, ::kvcom::InternalServices().InternalExceptionHandling,       \
                  [](bool v) { ::kvcom::InternalServices().InternalExceptionHandling = v; })              \
    KV_TEXT_GET(ApplicationName, ::kvcom::InternalServices().GetApplicationName())                        \
    KV_TEXT_PUT(ApplicationName, ::kvcom::InternalServices().SetApplicationName(v))                       \
    KV_TEXT_GET(BugReportFilePath, ::kvcom::InternalServices().GetBugReportFilePath())                    \
    KV_TEXT_PUT(BugReportFilePath, ::kvcom::InternalServices().SetBugReportFilePath(v))                   \
    KV_TEXT_GET(ApplicationVersion, ::kvcom::InternalServices().GetApplicationVersion())                  \
    KV_TEXT_PUT(ApplicationVersion, ::kvcom::InternalServices().SetApplicationVersion(v))
