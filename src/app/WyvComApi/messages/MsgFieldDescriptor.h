#pragma once
// A read-only description of one message field. Clients may create it (also
// aggregated); nothing in the library fills it, so it reports zeros and
// empty texts. Free-threaded: its members never change.

#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "wyvcom/WyvComApi.h"

#include <cstdint>

namespace wyv::comapi {

class CMsgFieldDescriptor : public com::CComObjectRootEx<com::CComMultiThreadModel>,
                            public com::CComCoClass<CMsgFieldDescriptor, &wyvcom::CLSID_MsgFieldDescriptor>,
                            public com::ISupportErrorInfoImpl<&wyvcom::IID_IMsgFieldDescriptor>,
                            public com::IDispatchImpl<wyvcom::IMsgFieldDescriptor> {
public:
    BEGIN_COM_MAP(CMsgFieldDescriptor)
    COM_INTERFACE_ENTRY(wyvcom::IMsgFieldDescriptor)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IMsgFieldDescriptor)
    COM_INTERFACE_ENTRY(com::ISupportErrorInfo)
    END_COM_MAP()

    ~CMsgFieldDescriptor();
    // The 16-bit getters answer E_POINTER for a null out as the texts do.
    com::HRESULT get_FieldId(std::int16_t* pVal) override;
    com::HRESULT get_FieldName(com::BSTR* pVal) override;
    com::HRESULT get_FieldDescription(com::BSTR* pVal) override;
    com::HRESULT get_FieldType(std::int16_t* pVal) override;
    com::HRESULT get_FieldMaxSize(std::int16_t* pVal) override;

private:
    std::int16_t m_fieldId = 0;
    com::BSTR m_fieldName = nullptr;
    com::BSTR m_fieldDescription = nullptr;
    std::int16_t m_fieldType = 0;
    std::int16_t m_fieldMaxSize = 0;
};

} // namespace wyv::comapi
