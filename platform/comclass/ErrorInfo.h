// Error information as servers set it and late-bound callers receive it.
#pragma once

#include "platform/com/Dispatch.h"

namespace com {

// Drops the calling thread's error information.
void clearErrorInfo();

// Moves the calling thread's error information, if any, into `excep`
// (source, description, help file and context; scode `hr`). False, and
// `excep` untouched, when the thread has none.
bool takeErrorInfo(HRESULT hr, EXCEPINFO& excep);

} // namespace com
