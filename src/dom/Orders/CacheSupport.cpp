/*
 * Reads single-byte status fields from responses and renders messages as text for logging, where a
 * CWyvException becomes a note in the text.
 */
#include "dom/Orders/CacheSupport.h"

#include "da/message/CExecutionReportItem.h"
#include "sys/error/WyvException.h"
#include "sys/message/MessageKinds.h"

namespace wyv::orders {

uint8_t resultOf(const CWyvMessage& response)
{
    const CFieldValue v = response.findFieldValue(FIELD_RESULT_CODE);
    return v.data && v.length == 1 ? v.data[0] : 0;
}

bool isLastPart(const CWyvMessage& response)
{
    const CFieldValue v = response.findFieldValue(FIELD_PARTIAL_RESPONSE);
    // A response without the field counts as complete; one whose field is not exactly one byte
    // does not.
    return !v.data || (v.length == 1 && v.data[0] == 2);
}

std::string dumpOf(const CWyvMessage& message)
{
    try {
        // The cast is unchecked, so the caller must pass a response message.
        return static_cast<const CResponseMessage&>(message).dump(0);
    } catch (const CWyvException& e) {
        return "(no dump: " + e.text() + ")";
    }
}

std::string dumpReport(const CGroupHelper& item)
{
    try {
        CExecutionReportItem view(item.getMessage(), item.groupStart(), item.getGroupId());
        return view.dump(0);
    } catch (const CWyvException& e) {
        return "(no dump: " + e.text() + ")";
    }
}

} // namespace wyv::orders
