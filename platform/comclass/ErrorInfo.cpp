#include "platform/comclass/ErrorInfo.h"

#include "platform/com/Servers.h"

namespace com {

void clearErrorInfo() { SetErrorInfo(0, nullptr); }

bool takeErrorInfo(HRESULT hr, EXCEPINFO& excep)
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return false;
    excep = EXCEPINFO{};
    info->GetSource(&excep.bstrSource);
    info->GetDescription(&excep.bstrDescription);
    info->GetHelpFile(&excep.bstrHelpFile);
    info->GetHelpContext(&excep.dwHelpContext);
    excep.scode = hr;
    info->Release();
    return true;
}

HRESULT ReportErrorWithSource(const OLECHAR* source, const OLECHAR* description, REFIID iid, HRESULT hr)
{
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create)))
        return hr;
    create->SetGUID(iid);
    create->SetSource(source);
    create->SetDescription(description);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
    return hr;
}

HRESULT AtlReportError(REFCLSID clsid, const OLECHAR* description, REFIID iid, HRESULT hr)
{
    OLECHAR* progId = nullptr;
    std::u16string source;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId) {
        source = progId;
        CoTaskMemFree(progId);
    } else {
        source = formatGuidWide(clsid);
    }
    return ReportErrorWithSource(source.c_str(), description, iid, hr);
}

} // namespace com
