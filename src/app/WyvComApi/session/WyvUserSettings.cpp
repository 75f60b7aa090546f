#include "app/WyvComApi/session/WyvUserSettings.h"

namespace wyv::comapi {

CWyvUserSettings::~CWyvUserSettings() { com::SysFreeString(m_userName); }

com::HRESULT CWyvUserSettings::get_UserName(com::BSTR* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    const com::UINT length = com::SysStringLen(m_userName);
    *pVal = com::SysAllocStringLen(m_userName, length);
    return *pVal || length == 0 ? com::S_OK : com::E_OUTOFMEMORY;
}

} // namespace wyv::comapi
