#include "app/kvhub2/com/login/KvMainLoginUnit.h"

#include "app/kvhub2/com/types/KvIntServicesUnit.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"

namespace kvcom {

com::HRESULT TKvMainLogin::FinalConstruct()
{
    return Frame([&] {
        KvAttachHandlers(this);
        FAttached = true;
        FIntServicesRef = KvNewRecord<TKvIntServices>();
    });
}

void TKvMainLogin::FinalRelease()
{
    if (FAttached)
        KvDetachHandlers(this);
    FAttached = false;
    if (kvtlb::IKvIntServices* s = std::exchange(FIntServicesRef, nullptr))
        s->Release();
}

bool TKvMainLogin::Fire(com::DISPID id, std::vector<com::VARIANT>& args)
{
    std::vector<com::VARIANT> reversed(args.rbegin(), args.rend());
    KvFireEvent(KvSinksOf(sinks()), id, reversed.data(), static_cast<com::UINT>(reversed.size()));
    return KvHasSinks(sinks());
}

bool TKvMainLogin::HandleLog(std::int32_t msgType, double msgDateTime, const std::u16string& text, std::int32_t group)
{
    TTexts t;
    std::vector<com::VARIANT> a{vI4(msgType), vDate(msgDateTime), vBstr(t(text)), vI4(group)};
    return Fire(0xCB, a);
}

bool TKvMainLogin::HandleConnectStateChange()
{
    std::vector<com::VARIANT> a{vI4(UlmarConnectStateToKvOleEnum(std::uint8_t(MainConnection().GetConnectState())))};
    return Fire(0xC9, a);
}

bool TKvMainLogin::HandleConnectError()
{
    TTexts t;
    std::vector<com::VARIANT> a{vBstr(t(com::ansiToWide(MainConnection().GetConnectErrorText())))};
    return Fire(0xCA, a);
}

bool TKvMainLogin::HandleRequireWendrixUsernamePassword(std::u16string& username, std::u16string& password,
                                                        bool& cancel)
{
    bool handled = false;
    KvCredentialEvent([&](std::vector<com::VARIANT>& a) { handled = Fire(0xCC, a); }, false, nullptr, username,
                      password, cancel);
    return handled;
}

bool TKvMainLogin::HandleRequireProxyUsernamePassword(std::u16string& username, std::u16string& password, bool& cancel)
{
    bool handled = false;
    KvCredentialEvent([&](std::vector<com::VARIANT>& a) { handled = Fire(0xCD, a); }, false, nullptr, username,
                      password, cancel);
    return handled;
}

bool TKvMainLogin::HandleProxyAuthorizationError(const std::u16string& server, std::int32_t port,
                                                 const std::u16string& messageText, bool& retry)
{
    TTexts t;
    com::VARIANT_BOOL r = KvBool(retry);
    std::vector<com::VARIANT> a{vBstr(t(server)), vI4(port), vBstr(t(messageText)), vRefBool(&r)};
    const bool handled = Fire(0xCE, a);
    retry = r != com::VARIANT_FALSE;
    return handled;
}

bool TKvMainLogin::HandleMessage(std::int32_t contentType, const std::u16string& content, bool error)
{
    TTexts t;
    std::vector<com::VARIANT> a{vI4(contentType), vBstr(t(content)), vBool(error)};
    return Fire(0xCF, a);
}

bool TKvMainLogin::HandleUpgradeAvailable(const std::u16string& whatsNewUrl, const std::u16string& upgradeExeUrl,
                                          bool forced, bool& terminate)
{
    TTexts t;
    com::VARIANT_BOOL r = KvBool(terminate);
    std::vector<com::VARIANT> a{vBstr(t(whatsNewUrl)), vBstr(t(upgradeExeUrl)), vBool(forced), vRefBool(&r)};
    const bool handled = Fire(0xD0, a);
    terminate = r != com::VARIANT_FALSE;
    return handled;
}

bool TKvMainLogin::HandleTerminated(const std::u16string& reason)
{
    TTexts t;
    std::vector<com::VARIANT> a{vBstr(t(reason))};
    return Fire(0xD1, a);
}

} // namespace kvcom
