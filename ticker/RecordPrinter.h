#pragma once
// The two printed forms of a ticker record.
//
// Text: <MM.SS.EEE.CCC.N>{0.11}SYMBOL{id.type}value{id.type}value...
//       message type, security type, exchange id, market centre, field count + 1
//       e.g. <01.02.012.000.2>{0.11}ABC{2.12}10.25
// XML:  <kapi_msg msg="1" sec="2" mkt="12" [submkt="c" ]fields="2">
//       <fld id="symbol" type="11">ABC</fld><fld id="2" type="12">10.25</fld></kapi_msg>
//       (one line; feed text is escaped)

#include <cstdint>

namespace wyv::ticker {

enum class PrintForm { Text, Xml };

// Writes the form into out (NUL-terminated) and returns its length. 0 when record
// or out is null, capacity is below 100, a value lies outside the record buffer of
// recordBufferSize bytes, or the output does not fit; out then holds what fitted.
int printRecord(PrintForm form, const char* record, char* out, int capacity, uint32_t recordBufferSize);

} // namespace wyv::ticker
