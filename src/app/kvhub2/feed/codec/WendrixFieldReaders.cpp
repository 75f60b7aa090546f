// The typed field readers of the message parsers: size checks, little-endian
// numbers, scaled values and the value tables of the enumerations.
#include <cstring>

#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

#include "app/kvhub2/model/Gics.h"

namespace ulmar {

namespace {

// Runs from the highest byte down, so the byte at s ends up lowest: bytes 10 27 (hex) give 0x27,
// then 0x2710, which is 10000. Collecting in an unsigned 64-bit value keeps the shifts well
// defined, and the final cast brings the sign back: FF FF read as int16_t is -1. It reads
// sizeof(T) bytes without looking at the field length, so callers must run CheckSize first.
template <class T>
T LittleEndian(const TBytes& b, int s)
{
    std::uint64_t v = 0;
    for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i)
        v = (v << 8) | b[s + i];
    return static_cast<T>(v);
}

std::string Num(long long v) { return std::to_string(v); }

} // namespace

// Demands an exact match, so a field that is too long fails just like one that is too short. The
// readers call it before they touch the bytes. kind only feeds the error text, and named decides
// whether the message name appears in it.
void TMessageTypeParser::CheckSize(int size, int expected, const char* kind, bool named) const
{
    if (size == expected)
        return;
    if (named)
        throw EMessageParseError(std::string("Invalid Length of ") + kind + " field in Message: \"" + MessageName() +
                                 "\"  Size: " + Num(size));
    throw EMessageParseError(std::string("Invalid Length of ") + kind + " field in Message.  Size: " + Num(size));
}

// Shared by the one-byte readers. The size check has to come before the index, so that an empty
// field throws instead of reading a byte that belongs to something else.
std::uint8_t TMessageTypeParser::Byte1(const TBytes& b, int s, int n, const char* kind, bool named) const
{
    CheckSize(n, 1, kind, named);
    return b[s];
}

std::uint8_t TMessageTypeParser::ParseByte(const TBytes& b, int s, int n) const
{
    return Byte1(b, s, n, "Byte", false);
}
std::uint8_t TMessageTypeParser::ParseTUInt8(const TBytes& b, int s, int n) const { return Byte1(b, s, n, "TUInt8"); }
std::uint8_t TMessageTypeParser::ParseTInt8(const TBytes& b, int s, int n) const { return Byte1(b, s, n, "TInt8"); }
// Still a one-byte field; only the return type is wider. A two-byte field throws here and needs
// ParseWord.
std::uint16_t TMessageTypeParser::ParseByteAsWord(const TBytes& b, int s, int n) const
{
    return Byte1(b, s, n, "Byte", false);
}
// Keeps the two lowest bits and drops the rest without a report: 7 gives 3, and 4 gives 0.
std::uint8_t TMessageTypeParser::ParseClearRowFlags(const TBytes& b, int s, int n) const
{
    return Byte1(b, s, n, "TUInt8") & 3;
}
std::uint8_t TMessageTypeParser::ParseExcludeTradeStat(const TBytes& b, int s, int n) const
{
    return Byte1(b, s, n, "TUInt8") & 3;
}
bool TMessageTypeParser::ParseTBool(const TBytes& b, int s, int n) const { return Byte1(b, s, n, "TBool") != 0; }
// Only the byte 1 gives 0; every other value, 0 included, gives 1. ParseCallOrPut differs, because
// it goes through ParseTBool: a byte of 2 gives 1 here but 0 there.
std::uint8_t TMessageTypeParser::ParseBuyOrSell(const TBytes& b, int s, int n) const
{
    return Byte1(b, s, n, "ParseBuyOrSell") == 1 ? 0 : 1;
}
std::uint8_t TMessageTypeParser::ParseCallOrPut(const TBytes& b, int s, int n) const
{
    return ParseTBool(b, s, n) ? 0 : 1;
}

// Signed, unlike ParseWord: bytes FE FF (hex) give -2 here and 65534 there.
std::int16_t TMessageTypeParser::ParseSmallInt(const TBytes& b, int s, int n) const
{
    CheckSize(n, 2, "SmallInt", false);
    return LittleEndian<std::int16_t>(b, s);
}
std::int16_t TMessageTypeParser::ParseTGroupId(const TBytes& b, int s, int n) const { return ParseSmallInt(b, s, n); }
std::uint16_t TMessageTypeParser::ParseWord(const TBytes& b, int s, int n) const
{
    CheckSize(n, 2, "Word", true);
    return LittleEndian<std::uint16_t>(b, s);
}
std::uint16_t TMessageTypeParser::ParseTUInt16(const TBytes& b, int s, int n) const { return ParseWord(b, s, n); }
std::uint16_t TMessageTypeParser::ParseTPosition(const TBytes& b, int s, int n) const { return ParseWord(b, s, n); }
std::uint16_t TMessageTypeParser::ParseTMessageFieldKey(const TBytes& b, int s, int n) const
{
    return ParseWord(b, s, n);
}

std::int32_t TMessageTypeParser::ParseLongInt(const TBytes& b, int s, int n) const
{
    CheckSize(n, 4, "LongInt", false);
    return LittleEndian<std::int32_t>(b, s);
}
std::int32_t TMessageTypeParser::ParseTTransactionId(const TBytes& b, int s, int n) const
{
    return ParseLongInt(b, s, n);
}
// Goes through the signed reader, so FF FF FF FF (hex) is -1. ParseTVolume reads the same bytes as
// 4294967295.
std::int32_t TMessageTypeParser::ParseTSignedVolume(const TBytes& b, int s, int n) const
{
    return ParseLongInt(b, s, n);
}
std::uint32_t TMessageTypeParser::ParseLongWord(const TBytes& b, int s, int n) const
{
    CheckSize(n, 4, "LongWord", true);
    return LittleEndian<std::uint32_t>(b, s);
}
std::uint32_t TMessageTypeParser::ParseTUInt32(const TBytes& b, int s, int n) const { return ParseLongWord(b, s, n); }
std::uint32_t TMessageTypeParser::ParseTVolume(const TBytes& b, int s, int n) const { return ParseLongWord(b, s, n); }
std::uint32_t TMessageTypeParser::ParseTQuantity(const TBytes& b, int s, int n) const { return ParseLongWord(b, s, n); }
std::uint32_t TMessageTypeParser::ParseTOrderID(const TBytes& b, int s, int n) const { return ParseLongWord(b, s, n); }
std::uint32_t TMessageTypeParser::ParseTTradeID(const TBytes& b, int s, int n) const { return ParseLongWord(b, s, n); }
std::uint32_t TMessageTypeParser::ParseTContractSize(const TBytes& b, int s, int n) const
{
    return ParseLongWord(b, s, n);
}

std::int64_t TMessageTypeParser::ParseInt64(const TBytes& b, int s, int n) const
{
    CheckSize(n, 8, "Int64", false);
    return LittleEndian<std::int64_t>(b, s);
}
std::int64_t TMessageTypeParser::ParseTLongSignedVolume(const TBytes& b, int s, int n) const
{
    return ParseInt64(b, s, n);
}
std::uint64_t TMessageTypeParser::ParseUInt64(const TBytes& b, int s, int n) const
{
    CheckSize(n, 8, "UInt64", false);
    return LittleEndian<std::uint64_t>(b, s);
}
std::uint64_t TMessageTypeParser::ParseTLongVolume(const TBytes& b, int s, int n) const { return ParseUInt64(b, s, n); }
std::uint64_t TMessageTypeParser::ParseTLongOrderID(const TBytes& b, int s, int n) const
{
    return ParseUInt64(b, s, n);
}
// Reads the field as signed, so values from 2^63 upward come back negative; eight FF bytes give
// -1. This is logged but not thrown, and the caller still receives the negative number.
// ParseUInt64 is the reader that keeps the full unsigned range.
std::int64_t TMessageTypeParser::ParseTUInt64(const TBytes& b, int s, int n) const
{
    const std::int64_t v = ParseInt64(b, s, n);
    if (v < 0)
        Services().Log(lmtError, "FeedSvc Wendrix: Most Significant Bit set in TUInt64 value in Message: \"" +
                                     MessageName() +
                                     "\" Only Signed 64 bit Integer supported!.\" Returned negative Value: " + Num(v));
    return v;
}

// The bytes are first put in order as an integer, and the bit pattern is then copied into the
// float. memcpy is used because reading the integer through a float pointer would break the
// aliasing rules. Bytes 00 00 80 3F (hex) become 0x3F800000, which is 1.0.
double TMessageTypeParser::ParseTFloat32(const TBytes& b, int s, int n) const
{
    CheckSize(n, 4, "TFloat32", false);
    const std::uint32_t bits = LittleEndian<std::uint32_t>(b, s);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// The wire holds signed thousandths in four bytes: 12345 becomes 12.345. ParseTDollarValue and
// ParseTDivRate use this reader too, so a change of scale here changes them as well.
double TMessageTypeParser::ParseTPrice(const TBytes& b, int s, int n) const { return ParseLongInt(b, s, n) / 1000.0; }
double TMessageTypeParser::ParseTDollarValue(const TBytes& b, int s, int n) const { return ParseTPrice(b, s, n); }
double TMessageTypeParser::ParseTDivRate(const TBytes& b, int s, int n) const { return ParseTPrice(b, s, n); }
// Stays in whole numbers, so no rounding of a double gets in. The value is widened to 64 bits
// before the multiplication because a raw value above 214748364 times 10 would overflow 32 bits. A
// raw 12345 is stored as 123450.
TCurrency TMessageTypeParser::ParseTPriceAsCurrency(const TBytes& b, int s, int n) const
{
    // Thousandths to ten-thousandths: exact.
    return TCurrency{static_cast<std::int64_t>(ParseLongInt(b, s, n)) * 10};
}
// A finer scale than that of prices: a raw 250000 becomes 2.5 here, while ParseTPrice would make
// it 250.0.
double TMessageTypeParser::ParseTPercent(const TBytes& b, int s, int n) const
{
    return ParseLongInt(b, s, n) / 100000.0;
}
// The scale of ParseTPrice on an eight-byte field. A double holds whole numbers exactly only up to
// 2^53, so larger raw values are rounded in the conversion.
double TMessageTypeParser::ParseTClassValue(const TBytes& b, int s, int n) const
{
    return static_cast<double>(ParseInt64(b, s, n)) / 1000.0;
}
double TMessageTypeParser::ParseTLargeDollarValue(const TBytes& b, int s, int n) const
{
    return ParseTClassValue(b, s, n);
}
// Not scaled: a raw 5000 stays 5000.0, where ParseTClassValue would return 5.0 from the same
// bytes.
double TMessageTypeParser::ParseTTurnover(const TBytes& b, int s, int n) const
{
    return static_cast<double>(ParseInt64(b, s, n));
}
// Turns signed seconds into days, with the time of day as the fraction: 0 gives 25569.0 and 43200
// gives 25569.5. Even the lowest 32-bit value yields about 713.9, so the result is always above
// zero. The market parsers depend on that when they use 0 or -1 to mark a time that did not
// arrive.
double TMessageTypeParser::ParseTTime(const TBytes& b, int s, int n) const
{
    CheckSize(n, 4, "TTime", true);
    return LittleEndian<std::int32_t>(b, s) / 86400.0 + 25569.0;
}

// Takes the last byte as a terminator and drops it without looking at it, so a field of one byte
// gives an empty string. The test for n <= 0 is needed because n - 1 would otherwise turn into a
// huge unsigned length.
std::string TMessageTypeParser::ReadAsciiText(const TBytes& b, int s, int n)
{
    if (n <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(b.data()) + s, n - 1);
}

// Has no size check and does not throw: just "Y" followed by its terminator gives 2. An empty
// field, "y" or a longer text gives 1.
std::uint8_t TMessageTypeParser::ParseYesNo(const TBytes& b, int s, int n) const
{
    return ReadAsciiText(b, s, n) == "Y" ? 2 : 1;
}

// Codes above 6 become 0 without a log entry, so a caller cannot tell them from a 0 that was sent.
std::uint8_t TMessageTypeParser::ParseTResultCode(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "TResultCode");
    return v <= 6 ? v : 0;
}

// Moves the wire values 0 to 2 up to 1 to 3, so this reader never returns 0.
std::uint8_t TMessageTypeParser::ParseTPartialResponse(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "ParseTPartialResponse");
    if (v > 2)
        throw EMessageParseError("Unsupported PartialResponse status in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v));
    return v + 1;
}

// Wire values 1 to 3 become 2 to 4. The result 1 cannot come from the wire; the snapshot parser
// for volume market movers gives it to its entries itself.
std::uint8_t TMessageTypeParser::ParseTListAction(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "TListAction");
    if (v < 1 || v > 3)
        throw EMessageParseError("Invalid Value in TListAction field in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v));
    return v + 1;
}

// Wire 3 becomes 0, while 1 and 2 stay as they are. A wire 0 is rejected, so a returned 0 can only
// stem from a 3.
std::uint8_t TMessageTypeParser::ParseTLastPriceMovement(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "TLastPriceMovement");
    if (v < 1 || v > 3)
        throw EMessageParseError("Invalid Value in TLastPriceMovement field in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v));
    return v == 3 ? 0 : v;
}

// Shifts 1 to 5 down to 0 to 4. A wire 0 must be refused first, since 0 - 1 would wrap to 255 in
// the return type.
std::uint8_t TMessageTypeParser::ParseTOnlineStatus(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "ParseTOnlineStatus");
    if (v < 1 || v > 5)
        throw EMessageParseError("Unsupported Online Status value in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v));
    return v - 1;
}

std::uint8_t TMessageTypeParser::ParseTNewsSource(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "TNewsSource");
    // Indexed by the wire value. Entry 0 only fills the place, because the range check below
    // throws for 0. Wire 1 and 2 both give 2, so the source cannot be recovered from the result.
    static const std::uint8_t map[8] = {0, 2, 2, 5, 6, 7, 8, 9};
    if (v < 1 || v > 7)
        throw EMessageParseError("Unsupported News Source value in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v));
    return map[v];
}

std::uint8_t TMessageTypeParser::ParseTRecommendTradeAction(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "TRecommendTradeAction");
    if (v > 5)
        throw EMessageParseError("Invalid Value in TRecommendTradeAction field in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v));
    return v;
}

// Values 0 to 3 pass unchanged and all others collapse to 4. Of these, 4 to 10 do so quietly,
// while values from 11 upward are reported first: 7 just gives 4, and 11 gives a report and then 4
// if the report call returns.
std::uint8_t TMessageTypeParser::ParseTOrderCommandType(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "ParseTOrderCommandType");
    if (v <= 3)
        return v;
    if (v > 10)
        ReportValueProblem("Unsupported TOrderCommandType value in Message: \"" + MessageName() +
                           "\"  Value: " + Num(v));
    return 4;
}

// The mapping does not keep the order: wire 4 gives 5, while 5, 6 and 7 give 4. Results must not
// be compared as if they followed the wire numbering. An unknown value ends as 4 too, after a
// report.
std::uint8_t TMessageTypeParser::ParseTTradeState(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "TTradeState");
    switch (v) {
        case 0:
        case 1:
        case 2: return v;
        case 4: return 5;
        case 3:
        case 5:
        case 6:
        case 7: return 4;
        default:
            ReportValueProblem("Unsupported TTradeState value in Message: \"" + MessageName() + "\"  Value: " + Num(v));
            return 4;
    }
}

namespace {
// Wire market and security status to the data model's market status; -1: not in the table.
int StatusFromWire(std::uint8_t v)
{
    if (v == 0)
        return 0;
    // Wire values 1 and 10 are not in the table, and each such gap raises the amount subtracted: 9
    // gives 8, and 11 gives 9. With the single values below, the results fill 0 to 21 without a
    // hole, so a new wire value in a gap would need a number after 21.
    if (v >= 2 && v <= 9)
        return v - 1;
    if (v >= 11 && v <= 21)
        return v - 2;
    if (v == 24)
        return 20;
    if (v == 26)
        return 21;
    return -1;
}
} // namespace

// A value that is missing from the table is reported and becomes 0, which is also what wire 0
// gives. The -1 must be caught before the cast, or it would turn into 255.
std::uint8_t TMessageTypeParser::ParseTMarketStatus(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "ParseTMarketStatus");
    const int status = StatusFromWire(v);
    if (status >= 0)
        return static_cast<std::uint8_t>(status);
    ReportValueProblem("Unsupported Market Status value in Message: \"" + MessageName() + "\"  Value: " + Num(v));
    return 0;
}

std::uint8_t TMessageTypeParser::ParseTSecurityStatus(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "SecurityStatus");
    const int status = StatusFromWire(v);
    if (status >= 0)
        return static_cast<std::uint8_t>(status);
    ReportValueProblem("Invalid Value in Security Status field in Message: \"" + MessageName() +
                       "\"  Value: " + Num(v));
    return 0;
}

// An unknown value is logged and yields 0 without an exception, so parsing of the message goes on.
std::uint8_t TMessageTypeParser::ParseTDocMediaType(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "DocMediaType");
    if (v >= 1 && v <= 3)
        return v;
    Services().Log(lmtError, "FeedSvc Wendrix: Unsupported DocMediaType value in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v) + "  - ignored");
    return 0;
}

// Months count from zero in the result: 1 gives 0 and 12 gives 11. Both 0 and 13 are logged and
// end as 0.
std::uint8_t TMessageTypeParser::ParseMonth(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "Month TUInt8");
    if (v >= 1 && v <= 12)
        return v - 1;
    Services().Log(lmtError, "FeedSvc Wendrix: Unsupported Month value in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v) + "  - Month \"January\" used instead");
    return 0;
}

// Compares the byte with letters, but the log prints it as a number: an 'X' shows up as 88.
std::uint8_t TMessageTypeParser::ParseDivType(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "DivType");
    if (v == 'F')
        return 1;
    if (v == 'I')
        return 0;
    Services().Log(lmtError, "FeedSvc Wendrix: Unsupported DivType value in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v) + "  - Value \"Interim\" used instead");
    return 0;
}

std::uint8_t TMessageTypeParser::ParseTCalcBase(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "TCalcBase");
    switch (v) {
        case 'E': return 4;
        case 'F': return 3;
        case 'P': return 2;
        case 'I': return 1;
        default:
            Services().Log(lmtError, "FeedSvc Wendrix: Unsupported TCalcBase value in Message: \"" + MessageName() +
                                         "\"  Value: " + Num(v) + "  - Value \"Interim\" used instead");
            return 1;
    }
}

// Digits and letters form one continuous range: '1' to '9' give 1 to 9, and 'A' to 'G' give 10 to
// 16. For 'C' that is 67 - 65 + 10 = 12. The character '0' and small letters are not accepted;
// they are logged and give 0.
std::uint8_t TMessageTypeParser::ParseTSide(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "TSide");
    if (v >= '1' && v <= '9')
        return v - '0';
    if (v >= 'A' && v <= 'G')
        return v - 'A' + 10;
    Services().Log(lmtError, "FeedSvc Wendrix: Unsupported TSide value in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v) + "  - Value \"Unknown\" used instead");
    return 0;
}

// Closes the gaps in the wire numbering: each step subtracts the count of unused codes below it.
// Code 14 is unused, so 15 gives 14; with 25 unused as well, 26 gives 24. The last block maps 70
// to 75 onto 43 to 48, so the results run from 0 to 48 without a hole. Adding a code inside a gap
// would shift every later block.
std::uint8_t TMessageTypeParser::ParseTConditionCode(const TBytes& b, int s, int n) const
{
    const std::uint8_t v = Byte1(b, s, n, "TConditionCode");
    if (v <= 13)
        return v;
    if (v >= 15 && v <= 24)
        return v - 1;
    if (v == 26)
        return 24;
    if (v >= 29 && v <= 37)
        return v - 4;
    if (v >= 40 && v <= 43)
        return v - 6;
    if (v >= 54 && v <= 58)
        return v - 16;
    if (v >= 70 && v <= 75)
        return v - 27;
    // 255 gives ccNoValue without a log entry. The codes in the gaps give the same result, but are
    // logged.
    if (v != 255)
        Services().Log(lmtError, "FeedSvc Wendrix: Unsupported TConditionCode value in Message: \"" + MessageName() +
                                     "\"  Value: " + Num(v) + "  - ConditionCode ignored");
    return ccNoValue;
}

// Counts from zero, so wire 3 gives 2, and throws on an unknown value. ParseTSecurityType keeps 3
// as 3 and uses 0 for unknown, so the two results must not be mixed.
std::uint16_t TMessageTypeParser::ParseWendrixSecurityType(const TBytes& b, int s, int n) const
{
    const std::uint16_t v = ParseWord(b, s, n);
    if (v < 1 || v > 6)
        throw EMessageParseError("Unsupported Wendrix SecurityType value in Message: \"" + MessageName() +
                                 "\"  Value: " + Num(v));
    return v - 1;
}

// The range is tested on all 16 bits before the value is narrowed. Narrowing first would let 257
// pass as 1.
std::uint8_t TMessageTypeParser::ParseTSecurityType(const TBytes& b, int s, int n) const
{
    CheckSize(n, 2, "TSecurityType", true);
    const std::uint16_t v = LittleEndian<std::uint16_t>(b, s);
    // Gateway codes 1 to 6 are the data model's types after "unknown" (0).
    if (v >= 1 && v <= 6)
        return static_cast<std::uint8_t>(v);
    ReportValueProblem("Unknown TSecurityTypeId value in Message: \"" + MessageName() + "\"  Value: " + Num(v) +
                       "  - Used \"Unknown\"");
    return 0;
}

// Reads one letter per attribute, in wire order and without removing repeats. It stops at a 0, a
// 1, a space or the end of the field: "CS" followed by 0 gives taBuyCancelRequest and taShortSell.
// An empty field gives an empty list.
TTradeAttributes TMessageTypeParser::ParseTradeAttributes(const TBytes& b, int s, int n) const
{
    TTradeAttributes out;
    for (int i = s; i < s + n; ++i) {
        const std::uint8_t c = b[i];
        if (c == 0 || c == 1 || c == ' ')
            break;
        int a;
        switch (c) {
            case 'C': a = taBuyCancelRequest; break;
            case 'D': a = taSellCancelRequest; break;
            case 'F': a = taBuyPartialFill; break;
            case 'G': a = taSellPartialFill; break;
            case 'I': a = taFixedInterestTrade; break;
            case 'M': a = taSpecialMarket; break;
            case 'N': a = taNotIncludedInCumulativeTotals; break;
            case 'O': a = taOffMarketTrade; break;
            case 'P': a = taPlaceholderTrade; break;
            case 'S': a = taShortSell; break;
            case 'U': a = taUndisclosed; break;
            case 'X': a = taCancelled; break;
            case 'Z': a = taStopCancelRequest; break;
            default:
                Services().Log(lmtError, "FeedSvc Wendrix: Unsupported TradeAttribute value in Message: \"" +
                                             MessageName() + "\"  Value: " + Num(c) + "  - TradeAttributes ignored");
                // One unknown letter also throws away the attributes already collected: "CQ"
                // returns an empty list, not just the one for 'C'.
                return {};
        }
        out.push_back(static_cast<std::uint8_t>(a));
    }
    return out;
}

std::pair<std::uint8_t, std::uint8_t> TMessageTypeParser::GicsFromSectorAndIndustryGroup(std::uint8_t sector,
                                                                                         std::uint8_t group)
{
    return GicsOfCodes(sector, group);
}

// Cuts at the first dot: "ABC.D.E" gives "ABC". Text without a dot comes back whole, and text that
// starts with a dot gives an empty string.
std::string TMessageTypeParser::CodeBeforeDot(const std::string& text)
{
    const auto dot = text.find('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

} // namespace ulmar
