// The login object: the login, state and settings members of the main
// connection object without Subscribe members; its events carry no
// connection argument.
#pragma once

#include "app/kvhub2/com/login/KvConnectionMembers.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvMainLogin
    : public TKvEventDataObject<TKvMainLogin, kvtlb::IKvMainLogin, &kvtlb::CLSID_KvMainLogin, &kvtlb::IID_IKvMainLogin,
                                &kvtlb::DIID_IKvMainLoginEvents, TKvConnectionObjectBase> {
public:
    KV_EVENT_COM_MAP(TKvMainLogin, IKvMainLogin)

    com::HRESULT FinalConstruct();
    void FinalRelease();

    static constexpr const char16_t* kProgId = u"kvhub2.KvMainLogin";

    KV_SHARED_CONNECTION_MEMBERS

    KV_CONNECTION_HANDLER_MEMBERS

private:
    bool Fire(com::DISPID id, std::vector<com::VARIANT>& args);

    kvtlb::IKvIntServices* FIntServicesRef = nullptr; // kept from creation to destruction
    bool FAttached = false;
};

} // namespace kvcom
