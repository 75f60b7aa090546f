/*
 * Logs a failure, converts its text to UTF-16 and hands it to COM as error information, so that a
 * coclass method can return the answer directly as its own result.
 */
#include "app/WyvComApi/module/ComText.h"

#include "platform/comclass/ErrorInfo.h"
#include "sys/trace/TraceStream.h"
#include "wyvcom/WyvComApi.h"

#include <ios>

namespace wyv::comapi {

com::HRESULT reportError(const std::string& text, com::REFIID iid, com::HRESULT hr)
{
    WYV_TRACE(0, LOG_ERROR) << "WyvCom returns error: 0x" << std::hex << static_cast<uint32_t>(hr) << std::dec << " \""
                            << text << "\"" << CTraceStream::endLine;
    const std::u16string wide = com::ansiToWide(text);
    return com::AtlReportError(wyvcom::CLSID_WyvCom, wide.c_str(), iid, hr);
}

} // namespace wyv::comapi
