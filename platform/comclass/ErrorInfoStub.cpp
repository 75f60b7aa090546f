/*
 * Variant without error information: nothing to clear, and takers get false.
 */
#include "platform/comclass/ErrorInfo.h"

namespace com {

void clearErrorInfo() {}
bool takeErrorInfo(HRESULT, EXCEPINFO&) { return false; }

} // namespace com
