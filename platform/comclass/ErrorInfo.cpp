/*
 * Bridges the thread's COM error object and the late-bound caller's EXCEPINFO: one function
 * reports a failure into the thread, another takes it out, a third drops it.
 */
#include "platform/comclass/ErrorInfo.h"

#include "platform/com/Servers.h"

namespace com {

void clearErrorInfo() { SetErrorInfo(0, nullptr); }

bool takeErrorInfo(HRESULT hr, EXCEPINFO& excep)
{
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands over the reference and clears the thread's slot, so a second take finds
    // nothing.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return false;
    // Overwritten without freeing, so strings already in `excep` must have been released.
    excep = EXCEPINFO{};
    info->GetSource(&excep.bstrSource);
    info->GetDescription(&excep.bstrDescription);
    info->GetHelpFile(&excep.bstrHelpFile);
    info->GetHelpContext(&excep.dwHelpContext);
    excep.scode = hr;
    info->Release();
    return true;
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
