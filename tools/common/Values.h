#pragma once
// Values as a person reads them: prices and money amounts, which travel as
// integers in thousandths of the currency unit, as decimals; moments, which
// travel as seconds since 1970, as local time.

#include <cstdint>
#include <string>

namespace wyv {
class CLocalZone;
}

namespace wyv::tools {

// 2886 -> "2.886", -500 -> "-0.500".
std::string priceText(long long thousandths);
// "2026-12-28 07:15:02 UTC" in the user's time zone: TZ as the program found
// it (else the system's), which the runtime's own zone (UTC) does not change;
// the number itself when it is no time the system can show.
std::string localTimeText(long long seconds);
// Takes the user's time zone as the program found it; called at the start,
// before a library the program loads makes the process's zone UTC.
void captureLocalZone();
// The same in the zone given.
std::string localTimeText(long long seconds, const CLocalZone& zone);
// An IPv4 address held as a number, its first octet highest: 2130706433 ->
// "127.0.0.1".
std::string ipv4Text(uint32_t address);

// The words a value that is not there shows as, one for each way of not
// being there, so none reads as nothing and none as another.
// A Null: known to have no value (an enumeration's NULL, a null text).
extern const char* const NULL_WORD;
// An Empty: never given a value.
extern const char* const EMPTY_WORD;
// A code, date or count that holds its "not set" value (-1, 0, a NUL code).
extern const char* const UNSET_WORD;

// A decimal number, with three places or as many more as it has, up to six,
// a whole one too, so that one field's values read alike ("0.000",
// "100.000", "3.800", "0.025", "-0.080", "1.234567").
std::string decimalText(double value);
// The same of a count of ten-thousandths (a currency), exactly ("0.000",
// "-0.003", "1.2345").
std::string tenThousandthsText(long long value);
// A date of days since 1899-12-30 as its calendar day, with its time of day
// when it has one ("2026-12-28", "2026-12-28 12:00:00"); day 0 is unset.
std::string oleDateText(double date);
// Such a date holding a moment in UTC, as local time (localTimeText); day 0
// is unset.
std::string oleMomentText(double date);
// A text as it reads: bytes that are not printable as \xNN; a lone NUL (a
// one-character code never set) is unset.
std::string readableText(const std::string& text);
// A text value as the tools print it, so that an empty one ('') reads apart
// from a null or missing one (by their words) and a blank one shows its
// blanks: readable and in single quotes ('Smith', 'ALL\', ''), a quote
// within as \x27; a lone NUL unset, unquoted.
std::string quotedText(const std::string& text);
// An enumeration value's name with its prefix taken off, as a person reads
// it: words in capitals joined ("REQUEST_STATUS_NEW" -> "RequestStatusNew"),
// a name already so as it is, NULL null and UNDEFINED unset, and spelt as the
// system spells its other names ("Canceled" -> "Cancelled").
std::string enumValueText(const std::string& name);

} // namespace wyv::tools
