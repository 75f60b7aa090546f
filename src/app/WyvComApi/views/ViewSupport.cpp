/*
 * Converts between the views' COM dates and the whole UTC seconds that messages carry, and reads
 * or writes the few message fields that view requests and answers share. The functions keep no
 * state of their own. dateArgument and timeVariant are the two directions of one conversion; both
 * go through calendar parts, so no local time zone enters.
 */
#include "app/WyvComApi/views/ViewSupport.h"

#include "platform/com/Date.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/TypedMessage.h"
#include "sys/message/WyvMessage.h"

#include <ctime>
#include <limits>

namespace wyv::comapi {

namespace {
constexpr uint16_t FIELD_PARTIAL_RESPONSE = 61;
} // namespace

uint8_t answerResult(const CWyvMessage& answer)
{
    // 0 is none of the RESULT_ constants, so this start value cannot pass for a success.
    uint8_t code = 0;
    field::tryGet(answer, CResponseMessage::FIELD_RESULT_CODE, code);
    return code;
}

bool isLastPart(const CWyvMessage& answer)
{
    uint8_t part = 0;
    return !field::tryGet(answer, FIELD_PARTIAL_RESPONSE, part) || part == 2;
}

void addSessionFields(CWyvMessage& request, uint64_t sessionId, uint16_t timeOut)
{
    field::set<uint64_t>(request, CResponseMessage::FIELD_SESSION_ID, sessionId);
    field::set<uint16_t>(request, CRequestMessage::FIELD_TIME_OUT, timeOut);
}

std::string itemOfAddress(const std::string& address)
{
    const size_t last = address.rfind('.');
    // With the only dot at 0, last - 1 would wrap to npos and the second search would find that
    // same dot. In A_55.ORD.OMS_42 the dots are at 8 and 4, which leaves the first 4 characters.
    if (last == std::string::npos || last == 0)
        return address;
    const size_t before = address.rfind('.', last - 1);
    return before == std::string::npos ? address : address.substr(0, before);
}

bool dateArgument(const com::VARIANT& value, int32_t& seconds, bool& given)
{
    seconds = 0;
    given = false;
    if (value.vt == com::VT_EMPTY || value.vt == com::VT_NULL)
        return true;
    if (value.vt != com::VT_DATE)
        return false;
    com::DateParts parts;
    if (!com::partsFromDate(value.date, parts))
        return false;
    // Milliseconds are dropped, not rounded: the calendar second stands.
    std::tm tm{};
    tm.tm_year = parts.year - 1900;
    tm.tm_mon = parts.month - 1;
    tm.tm_mday = parts.day;
    tm.tm_hour = parts.hour;
    tm.tm_min = parts.minute;
    tm.tm_sec = parts.second;
    const int64_t t = static_cast<int64_t>(::timegm(&tm));
    // The upper limit is 2038-01-19 03:14:07 UTC; a later date is refused here instead of wrapping
    // in the cast.
    if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max())
        return false;
    seconds = static_cast<int32_t>(t);
    given = true;
    return true;
}

com::VARIANT timeVariant(int32_t seconds)
{
    com::VARIANT v{};
    com::VariantInit(&v);
    const std::time_t t = seconds;
    std::tm tm{};
    if (!::gmtime_r(&t, &tm))
        return v;
    com::DateParts parts;
    parts.year = tm.tm_year + 1900;
    parts.month = tm.tm_mon + 1;
    parts.day = tm.tm_mday;
    parts.hour = tm.tm_hour;
    parts.minute = tm.tm_min;
    parts.second = tm.tm_sec;
    com::DATE date = 0;
    if (!com::dateFromParts(parts, date))
        return v;
    v.vt = com::VT_DATE;
    v.date = date;
    return v;
}

} // namespace wyv::comapi
