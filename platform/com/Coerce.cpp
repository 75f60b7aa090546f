// VariantChangeType over one table: every coercible type has a row saying its
// kind and range, and one matrix of kinds says which pairs convert. A value is
// read into a neutral form (integer, real, currency, text) and written into
// the target's row with its range check.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "platform/com/Date.h"
#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"

namespace com {

namespace {

// The enumerators index the rows and columns of kConverts, so their order and that table's must
// match. Count gives the table's size.
enum class Kind { Empty, Null, Int, Real, Cy, Date, Bool, Str, Error, Unk, Disp, Count };

// Types of one kind share their conversion code and differ in range and in the VARIANT field
// written. Kinds without a range check carry 0, 0.
struct TypeRow {
    VARTYPE vt;
    Kind kind;
    double min; // range of Int and Real rows
    double max;
};

// A double can hold 2^63 but not 2^63 - 1, so the VT_I8 row has this as its upper end and
// toInteger tests it with < instead of <=.
constexpr double kI8Edge = 9223372036854775808.0; // 2^63

constexpr TypeRow kTypes[] = {
    {VT_EMPTY, Kind::Empty, 0, 0},
    {VT_NULL, Kind::Null, 0, 0},
    {VT_I1, Kind::Int, -128, 127},
    {VT_UI1, Kind::Int, 0, 255},
    {VT_I2, Kind::Int, -32768, 32767},
    {VT_I4, Kind::Int, -2147483648.0, 2147483647.0},
    {VT_I8, Kind::Int, -kI8Edge, kI8Edge},
    {VT_R4, Kind::Real, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
    {VT_R8, Kind::Real, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
    {VT_CY, Kind::Cy, 0, 0},
    {VT_DATE, Kind::Date, DATE_MIN, DATE_MAX},
    {VT_BSTR, Kind::Str, 0, 0},
    {VT_BOOL, Kind::Bool, 0, 0},
    {VT_ERROR, Kind::Error, 0, 0},
    {VT_UNKNOWN, Kind::Unk, 0, 0},
    {VT_DISPATCH, Kind::Disp, 0, 0},
};

// Null for a type without a row, which coerce answers with DISP_E_BADVARTYPE.
const TypeRow* rowOf(VARTYPE vt)
{
    for (const auto& r : kTypes)
        if (r.vt == vt)
            return &r;
    return nullptr;
}

// Which source kind (row) converts to which target kind (column). An object
// converts to a value through its value property.
constexpr int N = static_cast<int>(Kind::Count);
// Read as kConverts[from][to]: Null to Int is 0 and gives DISP_E_TYPEMISMATCH, Empty to Int is 1.
// Pairs marked 0 stop in coerce, so write and fromObject do not have to deal with them.
constexpr bool kConverts[N][N] = {
    //        Empty Null Int Real Cy Date Bool Str Err Unk Disp
    /*Empty*/ {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*Null */ {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /*Int  */ {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*Real */ {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*Cy   */ {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*Date */ {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*Bool */ {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*Str  */ {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*Err  */ {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    /*Unk  */ {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
    /*Disp */ {1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1},
};

// The neutral form of a scalar.
struct Currency {
    // The amount times CY_SCALE: 1.25 is 12500.
    std::int64_t scaled;
};
// Kept apart from the integers because true is written in several ways: -1, 255 in VT_UI1, or a
// word in text.
struct Boolean {
    bool value;
};
using Neutral = std::variant<std::monostate, std::int64_t, double, Currency, Boolean, std::u16string>;

Neutral readScalar(const VARIANT& v)
{
    switch (v.vt) {
        // Plain char is unsigned on some platforms; without the cast -1 would read as 255 there.
        case VT_I1: return std::int64_t{static_cast<signed char>(v.cVal)};
        case VT_UI1: return std::int64_t{v.bVal};
        case VT_I2: return std::int64_t{v.iVal};
        case VT_I4: return std::int64_t{v.lVal};
        case VT_I8: return std::int64_t{v.llVal};
        case VT_R4: return double{v.fltVal};
        case VT_R8: return v.dblVal;
        // A date becomes a plain double, so formatText needs the source type to tell the two
        // apart.
        case VT_DATE: return v.date;
        case VT_CY: return Currency{v.cyVal.int64};
        case VT_BOOL: return Boolean{v.boolVal != 0};
        case VT_BSTR: return std::u16string(bstrView(v.bstrVal));
        // VT_EMPTY ends here too; coerce then puts zero or empty text in its place.
        default: return std::monostate{};
    }
}

// ---- text to neutral -------------------------------------------------------

std::optional<std::string> asciiTrimmed(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        // No number, date or truth word has such a character, so the whole text is refused. This
        // also makes the narrowing cast below lossless.
        if (c > 0x7E)
            return std::nullopt;
        out += static_cast<char>(c);
    }
    auto first = out.find_first_not_of(" \t");
    // Blank text is not a failure here; the parsers refuse it later because it has no digit.
    if (first == std::string::npos)
        return std::string();
    auto last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

bool equalsNoCase(const std::string& a, const char* b)
{
    // Only a is lowered, so b must be given in lower case. A shorter a fails inside the loop, a
    // longer one at the final size test.
    std::size_t i = 0;
    for (; b[i]; ++i)
        if (i >= a.size() || std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return i == a.size();
}

// [sign] digits [. digits] [e [sign] digits], with at least one digit.
bool isNumberText(const std::string& s, bool& integral)
{
    // This check runs before from_chars, which would also accept words such as inf and nan.
    std::size_t i = 0;
    integral = true;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        integral = false;
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++digits;
    }
    // Digits on either side of the point will do: 5. and .5 pass, a lone point or sign does not.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        integral = false;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exp = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++exp;
        if (exp == 0)
            return false;
    }
    return i == s.size();
}

// Number text as an integer or a real; an integer beyond 64 bits or a real
// beyond double is an overflow.
HRESULT parseNumber(const std::string& s, Neutral& out)
{
    bool integral = false;
    if (!isNumberText(s, integral))
        return DISP_E_TYPEMISMATCH;
    // from_chars does not accept a leading plus. s[0] exists, since isNumberText has refused empty
    // text.
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    const char* end = s.data() + s.size();
    // Integer text too large for 64 bits goes on to the double read: 9223372036854775808 becomes
    // 2^63, which fits VT_R8 and which toInteger refuses for VT_I8.
    if (integral) {
        std::int64_t i = 0;
        auto r = std::from_chars(begin, end, i);
        if (r.ec == std::errc() && r.ptr == end) {
            out = i;
            return S_OK;
        }
    }
    double d = 0;
    auto r = std::from_chars(begin, end, d);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; only a too-large magnitude overflows.
        std::size_t e = s.find_first_of("eE");
        bool tiny = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-';
        if (!tiny)
            return DISP_E_OVERFLOW;
        d = 0;
    } else if (r.ec != std::errc() || r.ptr != end) {
        return DISP_E_TYPEMISMATCH;
    }
    out = d;
    return S_OK;
}

// Decimal text without an exponent to currency, exactly: digits past the
// fourth decimal round half to even.
std::optional<HRESULT> parseCurrency(const std::string& s, Neutral& out)
{
    bool integral = false;
    // No result means the text is not plain decimal. fromText then hands it to parseNumber, which
    // reads 1e3 and refuses what is no number.
    if (!isNumberText(s, integral) || s.find_first_of("eE") != std::string::npos)
        return std::nullopt;
    std::size_t i = 0;
    bool negative = s[0] == '-';
    if (s[0] == '-' || s[0] == '+')
        ++i;
    __int128 scaled = 0;
    // One past INT64_MAX, the magnitude of INT64_MIN. Testing after each digit keeps scaled far
    // inside __int128 however long the text is.
    const __int128 limit = static_cast<__int128>(INT64_MAX) + 1;
    for (; i < s.size() && s[i] != '.'; ++i) {
        scaled = scaled * 10 + (s[i] - '0');
        if (scaled > limit)
            return DISP_E_OVERFLOW;
    }
    scaled *= CY_SCALE;
    std::string fraction = i < s.size() ? s.substr(i + 1) : std::string();
    constexpr int kWeights[] = {1000, 100, 10, 1};
    // For 1.25, 10000 grows by 2 * 1000 and 5 * 100 to 12500. Missing digits count as zero.
    for (std::size_t k = 0; k < 4 && k < fraction.size(); ++k)
        scaled += static_cast<__int128>(fraction[k] - '0') * kWeights[k];
    if (fraction.size() > 4) {
        int next = fraction[4] - '0';
        bool rest = fraction.find_first_not_of('0', 5) != std::string::npos;
        // 1.23455 reaches 12345 with an exact half and an odd last digit, so it becomes 12346.
        // 1.23445 stays at 12344, while 1.234451 goes up to 12345 because a digit follows the
        // five.
        if (next > 5 || (next == 5 && (rest || (scaled & 1))))
            ++scaled;
    }
    // The sign comes last so that both signs round alike. -922337203685477.5808 is exactly
    // INT64_MIN and passes; the same amount without the sign overflows.
    if (negative)
        scaled = -scaled;
    if (scaled > INT64_MAX || scaled < INT64_MIN)
        return DISP_E_OVERFLOW;
    out = Currency{static_cast<std::int64_t>(scaled)};
    return S_OK;
}

// Reads one to width digits and leaves i on the first character not taken, so 7:05 reads like
// 07:05. A missing digit fails.
bool readInt(const std::string& s, std::size_t& i, std::size_t width, int& value)
{
    value = 0;
    std::size_t n = 0;
    while (i < s.size() && n < width && std::isdigit(static_cast<unsigned char>(s[i])))
        value = value * 10 + (s[i++] - '0'), ++n;
    return n > 0;
}

// Checks the shape only: 99:99 passes here, and parseDate leaves the verdict on the values to
// dateFromParts.
bool readTime(const std::string& s, std::size_t& i, DateParts& p)
{
    if (!readInt(s, i, 2, p.hour) || i >= s.size() || s[i++] != ':' || !readInt(s, i, 2, p.minute))
        return false;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!readInt(s, i, 2, p.second))
            return false;
    }
    return true;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" or "HH:MM[:SS]".
HRESULT parseDate(const std::string& s, DATE& date)
{
    DateParts p;
    std::size_t i = 0;
    // A dash in fifth place tells a date from a time. The size test also keeps the s[i++] after
    // the year in bounds, as i is at most 4 there.
    if (s.size() > 4 && s[4] == '-') {
        if (!readInt(s, i, 4, p.year) || s[i++] != '-' || !readInt(s, i, 2, p.month) || i >= s.size() ||
            s[i++] != '-' || !readInt(s, i, 2, p.day))
            return DISP_E_TYPEMISMATCH;
        if (i < s.size()) {
            if (s[i++] != ' ' || !readTime(s, i, p))
                return DISP_E_TYPEMISMATCH;
        }
    } else if (!readTime(s, i, p)) {
        return DISP_E_TYPEMISMATCH;
    }
    // Text left over after the last part is a mismatch, even when the parts themselves are good.
    if (i != s.size() || !dateFromParts(p, date))
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

// ---- neutral to target -----------------------------------------------------

double asReal(const Neutral& n)
{
    if (auto* i = std::get_if<std::int64_t>(&n))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&n))
        return *d;
    if (auto* c = std::get_if<Currency>(&n))
        return static_cast<double>(c->scaled) / CY_SCALE;
    if (auto* b = std::get_if<Boolean>(&n))
        return b->value ? -1.0 : 0.0;
    return 0.0;
}

// Halves round to even, as every coercion to an integer does.
std::int64_t roundCurrency(std::int64_t scaled)
{
    // Division truncates toward zero, so r takes the sign of scaled. 25000 gives q 2 and r 5000
    // and stays 2, as q is even; 35000 gives 3 and goes to 4; -35000 gives -3 and goes to -4.
    std::int64_t q = scaled / CY_SCALE;
    std::int64_t r = scaled % CY_SCALE;
    std::int64_t half = CY_SCALE / 2;
    if (r > half || (r == half && (q & 1)))
        ++q;
    else if (r < -half || (r == -half && (q & 1)))
        --q;
    return q;
}

HRESULT toInteger(const Neutral& n, const TypeRow& row, std::int64_t& out)
{
    if (auto* i = std::get_if<std::int64_t>(&n)) {
        // An int64 fits VT_I8 by definition. For the narrower types a double holds the limits
        // exactly, so the comparison does not blur them.
        if (row.vt != VT_I8 && (static_cast<double>(*i) < row.min || static_cast<double>(*i) > row.max))
            return DISP_E_OVERFLOW;
        out = *i;
        return S_OK;
    }
    if (auto* c = std::get_if<Currency>(&n)) {
        std::int64_t q = roundCurrency(c->scaled);
        if (row.vt != VT_I8 && (static_cast<double>(q) < row.min || static_cast<double>(q) > row.max))
            return DISP_E_OVERFLOW;
        out = q;
        return S_OK;
    }
    if (auto* b = std::get_if<Boolean>(&n)) {
        // True is all bits set: 255 in an unsigned byte.
        out = b->value ? (row.vt == VT_UI1 ? 255 : -1) : 0;
        return S_OK;
    }
    // In the default rounding mode halves go to even: 2.5 gives 2, 3.5 gives 4. Rounding precedes
    // the range check, so 255.4 fits VT_UI1 while 255.5 becomes 256 and overflows.
    double d = std::nearbyint(asReal(n));
    // Written as a negated test so that NaN, which fails each comparison, is an overflow and never
    // reaches the cast, where its result would be undefined.
    if (!(d >= row.min && (row.vt == VT_I8 ? d < row.max : d <= row.max)))
        return DISP_E_OVERFLOW;
    out = static_cast<std::int64_t>(d);
    return S_OK;
}

HRESULT toCurrency(const Neutral& n, std::int64_t& out)
{
    if (auto* c = std::get_if<Currency>(&n)) {
        out = c->scaled;
        return S_OK;
    }
    if (auto* i = std::get_if<std::int64_t>(&n)) {
        // Checked before multiplying, because signed overflow is undefined. The largest whole
        // amount is 922337203685477.
        if (*i > INT64_MAX / CY_SCALE || *i < INT64_MIN / CY_SCALE)
            return DISP_E_OVERFLOW;
        out = *i * CY_SCALE;
        return S_OK;
    }
    double d = std::nearbyint(asReal(n) * CY_SCALE);
    // Tested after scaling, on the value that will be cast; NaN fails here too.
    if (!(d >= -kI8Edge && d < kI8Edge))
        return DISP_E_OVERFLOW;
    out = static_cast<std::int64_t>(d);
    return S_OK;
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string formatReal(double d, int digits)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*G", digits, d);
    return buf;
}

std::string formatCurrency(std::int64_t scaled)
{
    bool negative = scaled < 0;
    // Negating as unsigned keeps INT64_MIN defined, whose magnitude does not fit int64.
    std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    std::string out = (negative ? "-" : "") + std::to_string(mag / CY_SCALE);
    if (std::uint64_t frac = mag % CY_SCALE) {
        char buf[8];
        // Padding to four digits keeps leading zeros: -500 has mag 500, gives .0500, loses its
        // last zeros and ends as -0.05.
        std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(frac));
        std::string f = buf;
        out += f.substr(0, f.find_last_not_of('0') + 1);
    }
    return out;
}

std::string formatDate(DATE date)
{
    DateParts p;
    // A value that partsFromDate cannot split is shown as a number instead of failing.
    if (!partsFromDate(date, p))
        return formatReal(date, 15);
    char buf[40];
    bool hasTime = p.hour || p.minute || p.second;
    // Day 0 with a time prints as a time alone, day 0 without one as a date. The three forms are
    // those parseDate reads.
    if (std::trunc(date) == 0 && hasTime)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    else if (!hasTime)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                      p.second);
    return buf;
}

std::string formatText(const Neutral& n, VARTYPE from, USHORT flags)
{
    if (auto* i = std::get_if<std::int64_t>(&n))
        return std::to_string(*i);
    if (auto* c = std::get_if<Currency>(&n))
        return formatCurrency(c->scaled);
    if (auto* b = std::get_if<Boolean>(&n))
        return (flags & VARIANT_ALPHABOOL) ? (b->value ? "True" : "False") : (b->value ? "-1" : "0");
    if (auto* d = std::get_if<double>(&n)) {
        if (from == VT_DATE)
            return formatDate(*d);
        // A VT_R4 value was widened on reading: 0.1f prints as 0.1 with 7 digits but as
        // 0.100000001490116 with 15.
        return formatReal(*d, from == VT_R4 ? 7 : 15);
    }
    return {};
}

// Text to the neutral form the target needs.
HRESULT fromText(const std::u16string& text, Kind target, Neutral& out)
{
    auto ascii = asciiTrimmed(text);
    if (!ascii)
        return DISP_E_TYPEMISMATCH;
    if (target == Kind::Date) {
        DATE d = 0;
        HRESULT hr = parseDate(*ascii, d);
        if (SUCCEEDED(hr))
            out = d;
        return hr;
    }
    if (target == Kind::Cy) {
        // Tests whether parseCurrency gave a result, not whether it succeeded: S_OK and an
        // overflow both return here.
        if (auto hr = parseCurrency(*ascii, out))
            return *hr;
    }
    if (target == Kind::Bool) {
        // Other text is tried as a number, so 2 becomes true and 0 false when write compares it
        // with zero.
        if (equalsNoCase(*ascii, "true") || equalsNoCase(*ascii, "false")) {
            out = Boolean{equalsNoCase(*ascii, "true")};
            return S_OK;
        }
    }
    return parseNumber(*ascii, out);
}

HRESULT write(const Neutral& n, VARTYPE from, const TypeRow& row, USHORT flags, VARIANT& out)
{
    // Set before the value is known to fit; if a conversion below fails, coerce resets out.
    out.vt = row.vt;
    switch (row.kind) {
        case Kind::Empty: VariantInit(&out); return S_OK;
        case Kind::Int: {
            std::int64_t i = 0;
            HRESULT hr = toInteger(n, row, i);
            if (FAILED(hr))
                return hr;
            switch (row.vt) {
                case VT_I1: out.cVal = static_cast<char>(i); break;
                case VT_UI1: out.bVal = static_cast<std::uint8_t>(i); break;
                case VT_I2: out.iVal = static_cast<std::int16_t>(i); break;
                case VT_I4: out.lVal = static_cast<LONG>(i); break;
                default: out.llVal = i; break;
            }
            return S_OK;
        }
        case Kind::Real:
        case Kind::Date: {
            double d = std::holds_alternative<std::int64_t>(n) || std::holds_alternative<double>(n) ||
                               std::holds_alternative<Currency>(n) || std::holds_alternative<Boolean>(n)
                           ? asReal(n)
                           : 0.0;
            // NaN passes into a real target but not into a date. Infinity lies beyond the row's
            // max and overflows, as does 1e39 for VT_R4.
            if (!std::isnan(d) && (d < row.min || d > row.max))
                return DISP_E_OVERFLOW;
            if (row.kind == Kind::Date && std::isnan(d))
                return DISP_E_OVERFLOW;
            if (row.vt == VT_R4)
                out.fltVal = static_cast<float>(d);
            else
                out.dblVal = d;
            return S_OK;
        }
        case Kind::Cy: return toCurrency(n, out.cyVal.int64);
        case Kind::Bool:
            // Each form is compared with zero as it is, so a currency of 0.0001 is true.
            if (auto* b = std::get_if<Boolean>(&n))
                out.boolVal = b->value ? VARIANT_TRUE : VARIANT_FALSE;
            else if (auto* c = std::get_if<Currency>(&n))
                out.boolVal = c->scaled ? VARIANT_TRUE : VARIANT_FALSE;
            else if (auto* i = std::get_if<std::int64_t>(&n))
                out.boolVal = *i ? VARIANT_TRUE : VARIANT_FALSE;
            else
                out.boolVal = asReal(n) != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case Kind::Str: {
            std::u16string text = widen(formatText(n, from, flags));
            out.bstrVal = bstrFrom(text);
            return out.bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT coerce(VARIANT& out, const VARIANT& in, USHORT flags, VARTYPE vt);

// The value property of an object, coerced.
HRESULT fromObject(VARIANT& out, IDispatch* object, USHORT flags, VARTYPE vt)
{
    if (!object || (flags & VARIANT_NOVALUEPROP))
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value{};
    VariantInit(&value);
    HRESULT hr = object->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    // The object's own error code is not passed on: an object without a readable value property
    // simply does not convert.
    if (FAILED(hr))
        return DISP_E_TYPEMISMATCH;
    // One level only: a value that is itself an object does not recurse.
    hr = coerce(out, value, flags | VARIANT_NOVALUEPROP, vt);
    // out holds its own copy or a new value by now, so the property's value is freed whether
    // coerce succeeded or not.
    VariantClear(&value);
    return hr;
}

HRESULT fromInterface(VARIANT& out, IUnknown* object, VARTYPE vt)
{
    out.vt = vt;
    out.punkVal = nullptr;
    // A null pointer converts between the two interface types and stays null.
    if (!object)
        return S_OK;
    // A successful QueryInterface adds a reference, which out then owns; the source keeps its own.
    HRESULT hr = object->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                        reinterpret_cast<void**>(&out.punkVal));
    if (FAILED(hr)) {
        // The type is taken back so that a later VariantClear finds no interface to release.
        out.vt = VT_EMPTY;
        return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
    }
    return S_OK;
}

// A value behind VT_BYREF, read as the plain value (not owned).
bool dereference(const VARIANT& in, VARIANT& plain)
{
    VARTYPE base = in.vt & ~VT_BYREF;
    if (!in.byref)
        return false;
    if (base == VT_VARIANT) {
        // A variant may refer to another by-reference variant. The recursion gets a temporary
        // copy, because plain is both the source and the target of the next step.
        plain = *in.pvarVal;
        return !(plain.vt & VT_BYREF) || dereference(VARIANT(plain), plain);
    }
    plain = in;
    plain.vt = base;
    // Arrays are handled before the switch: base still carries VT_ARRAY and would match no case
    // there.
    if (base & VT_ARRAY) {
        plain.parray = *in.pparray;
        return true;
    }
    switch (base) {
        case VT_I1: plain.cVal = *in.pcVal; break;
        case VT_UI1: plain.bVal = *in.pbVal; break;
        case VT_I2: plain.iVal = *in.piVal; break;
        case VT_I4: plain.lVal = *in.plVal; break;
        case VT_I8: plain.llVal = *in.pllVal; break;
        case VT_R4: plain.fltVal = *in.pfltVal; break;
        case VT_R8: plain.dblVal = *in.pdblVal; break;
        case VT_DATE: plain.date = *in.pdate; break;
        case VT_CY: plain.cyVal = *in.pcyVal; break;
        case VT_BOOL: plain.boolVal = *in.pboolVal; break;
        case VT_ERROR: plain.scode = *in.pscode; break;
        case VT_BSTR: plain.bstrVal = *in.pbstrVal; break;
        case VT_UNKNOWN: plain.punkVal = *in.ppunkVal; break;
        case VT_DISPATCH: plain.pdispVal = *in.ppdispVal; break;
        default: return false;
    }
    return true;
}

HRESULT coerce(VARIANT& out, const VARIANT& in, USHORT flags, VARTYPE vt)
{
    VariantInit(&out);
    if (!isValidVariantType(in.vt) || !isValidVariantType(vt))
        return DISP_E_BADVARTYPE;
    if (in.vt & VT_BYREF) {
        // plain borrows the caller's strings and objects, so it is not cleared here.
        VARIANT plain{};
        if (!dereference(in, plain))
            return E_INVALIDARG;
        return coerce(out, plain, flags, vt);
    }
    // Equal types bypass the table, which is how arrays get through: an array converts only to its
    // own type.
    if (in.vt == vt)
        return VariantCopy(&out, &in);
    if ((in.vt | vt) & (VT_ARRAY | VT_BYREF))
        return DISP_E_TYPEMISMATCH;
    const TypeRow* from = rowOf(in.vt);
    const TypeRow* to = rowOf(vt);
    if (!from || !to)
        return DISP_E_BADVARTYPE;
    if (!kConverts[static_cast<int>(from->kind)][static_cast<int>(to->kind)])
        return DISP_E_TYPEMISMATCH;
    // Only Empty arrives here, as Null to Null was copied above.
    if (to->kind == Kind::Null) {
        out.vt = VT_NULL;
        return S_OK;
    }
    if (from->kind == Kind::Unk || from->kind == Kind::Disp) {
        if (to->kind == Kind::Unk || to->kind == Kind::Disp)
            return fromInterface(out, in.punkVal, vt);
        if (to->kind == Kind::Empty)
            return S_OK;
        // Only VT_DISPATCH arrives here, because the Unk row allows no value targets; pdispVal is
        // therefore the field in use.
        return fromObject(out, in.pdispVal, flags, vt);
    }
    Neutral value = readScalar(in);
    // Empty counts as zero: 0 in VT_I4, false in VT_BOOL. For a text target the next step replaces
    // the zero, which would otherwise print as a digit.
    if (from->kind == Kind::Empty)
        value = std::int64_t{0};
    if (from->kind == Kind::Empty && to->kind == Kind::Str)
        value = std::u16string();
    if (auto* text = std::get_if<std::u16string>(&value)) {
        // VT_BSTR to VT_BSTR was copied above, so this serves Empty to text.
        if (to->kind == Kind::Str) {
            out.vt = VT_BSTR;
            out.bstrVal = bstrFrom(*text);
            return out.bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        if (to->kind == Kind::Empty)
            return S_OK;
        Neutral parsed;
        HRESULT hr = fromText(*text, to->kind, parsed);
        if (FAILED(hr))
            return hr;
        value = parsed;
    }
    HRESULT hr = write(value, in.vt, *to, flags, out);
    // A failed write leaves nothing allocated, so resetting out is enough.
    if (FAILED(hr))
        VariantInit(&out);
    return hr;
}

} // namespace

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    // Built apart from dest, so that a failed conversion leaves *dest as it was and dest may be
    // the same variant as src.
    VARIANT result{};
    HRESULT hr = coerce(result, *src, flags, vt);
    if (FAILED(hr))
        return hr;
    // Frees the old value only once the new one exists. The plain assignment below then hands
    // result's string or reference to *dest, so result must not be cleared after it.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}

} // namespace com
