// Error information as servers set it and late-bound callers receive it.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Iids.h"
#include "platform/comclass/TypeTable.h"

namespace com {

// Drops the calling thread's error information.
void clearErrorInfo();

// Moves the calling thread's error information, if any, into `excep`
// (source, description, help file and context; scode `hr`). False, and
// `excep` untouched, when the thread has none.
bool takeErrorInfo(HRESULT hr, EXCEPINFO& excep);

// Sets the thread's error information for a failure of interface `iid`:
// `description`, with the source the ProgID of `clsid` (its braced text when
// it has none). Returns `hr`, so a member can `return AtlReportError(...)`.
HRESULT AtlReportError(REFCLSID clsid, const OLECHAR* description, REFIID iid, HRESULT hr);
// The same with the source given: ReportErrorWithSource (platform/com/ErrorInfo.h).

// ISupportErrorInfo answering S_OK for the listed interfaces, S_FALSE else.
template <const IID*... iids>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return ((iid == *iids) || ...) ? S_OK : S_FALSE; }
};

template <>
struct InterfaceTraits<ISupportErrorInfo> : InterfaceId<IID_ISupportErrorInfo> {
};
template <>
struct InterfaceTraits<IErrorInfo> : InterfaceId<IID_IErrorInfo> {
};

} // namespace com
