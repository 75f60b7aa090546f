#pragma once
// The logged-in user's settings object: one read-only UserName, which the
// library never fills. Made by the session at its construction, never
// through COM.

#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "wyvcom/WyvComApi.h"

namespace wyv::comapi {

class CWyvUserSettings : public com::CComObjectRootEx<com::CComMultiThreadModel>,
                         public com::CComCoClass<CWyvUserSettings, &wyvcom::CLSID_WyvUserSettings>,
                         public com::ISupportErrorInfoImpl<&wyvcom::IID_IWyvUserSettings>,
                         public com::IDispatchImpl<wyvcom::IWyvUserSettings> {
public:
    BEGIN_COM_MAP(CWyvUserSettings)
    COM_INTERFACE_ENTRY(wyvcom::IWyvUserSettings)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IWyvUserSettings)
    COM_INTERFACE_ENTRY(com::ISupportErrorInfo)
    END_COM_MAP()

    ~CWyvUserSettings();
    com::HRESULT get_UserName(com::BSTR* pVal) override;

private:
    com::BSTR m_userName = nullptr;
};

} // namespace wyv::comapi
