#pragma once
// The calling thread's error object, taken (GetErrorInfo) and read out:
// `taken` is false when the thread held none.
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

#include <string>

struct CTakenError {
    bool taken = false;
    std::u16string description;
    std::u16string source;
    com::GUID guid{};
    com::DWORD helpContext = 0;
};

inline CTakenError takeErrorInfo()
{
    CTakenError error;
    com::IErrorInfo* info = nullptr;
    if (com::GetErrorInfo(0, &info) != com::S_OK || !info)
        return error;
    error.taken = true;
    com::BSTR description = nullptr;
    com::BSTR source = nullptr;
    info->GetDescription(&description);
    info->GetSource(&source);
    info->GetGUID(&error.guid);
    info->GetHelpContext(&error.helpContext);
    error.description = com::bstrView(description);
    error.source = com::bstrView(source);
    com::SysFreeString(description);
    com::SysFreeString(source);
    info->Release();
    return error;
}
