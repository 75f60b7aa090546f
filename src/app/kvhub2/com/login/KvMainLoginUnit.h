// The login object: the login, state and settings members of the main
// connection object without Subscribe members; its events carry no
// connection argument.
#pragma once

#include "app/kvhub2/com/login/KvConnectionMembers.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvMainLogin : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                     public com::CComCoClass<TKvMainLogin, &kvtlb::CLSID_KvMainLogin>,
                     public com::ISupportErrorInfoImpl<&kvtlb::IID_IKvMainLogin>,
                     public com::IConnectionPointContainerImpl<
                         TKvMainLogin, com::IConnectionPointImpl<TKvMainLogin, &kvtlb::DIID_IKvMainLoginEvents>>,
                     public com::IConnectionPointImpl<TKvMainLogin, &kvtlb::DIID_IKvMainLoginEvents>,
                     public com::IDispatchImpl<kvtlb::IKvMainLogin>,
                     public TKvServicedObject,
                     public IKvConnectionHandler {
public:
    KV_EVENT_COM_MAP(TKvMainLogin, IKvMainLogin)

    com::HRESULT FinalConstruct();
    void FinalRelease();

    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(u"kvhub2.KvMainLogin", kvtlb::IID_IKvMainLogin, work);
    }

    com::HRESULT get_IntServices(kvtlb::IKvIntServices** Value) override
    {
        return GetIntServices(u"kvhub2.KvMainLogin", kvtlb::IID_IKvMainLogin, Value);
    }

    KV_SHARED_CONNECTION_MEMBERS

    bool HandleLog(std::int32_t msgType, double msgDateTime, const std::u16string& text, std::int32_t group) override;
    bool HandleConnectStateChange() override;
    bool HandleConnectError() override;
    bool HandleRequireWendrixUsernamePassword(std::u16string& username, std::u16string& password,
                                              bool& cancel) override;
    bool HandleRequireProxyUsernamePassword(std::u16string& username, std::u16string& password, bool& cancel) override;
    bool HandleProxyAuthorizationError(const std::u16string& server, std::int32_t port,
                                       const std::u16string& messageText, bool& retry) override;
    bool HandleMessage(std::int32_t contentType, const std::u16string& content, bool error) override;
    bool HandleUpgradeAvailable(const std::u16string& whatsNewUrl, const std::u16string& upgradeExeUrl, bool forced,
                                bool& terminate) override;
    bool HandleTerminated(const std::u16string& reason) override;

private:
    bool Fire(com::DISPID id, std::vector<com::VARIANT>& args);

    kvtlb::IKvIntServices* FIntServicesRef = nullptr; // kept from creation to destruction
    bool FAttached = false;
};

} // namespace kvcom
