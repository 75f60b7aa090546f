/*
 * Orders rows of fixed-layout binary records by constant tables in which each ordering is a list
 * of up to three keys, and a key is an operation plus byte offsets. RecordComparator turns a
 * record kind, a one-based code and a direction into a comparator that walks such a list.
 * SortEntriesByKey recognises that comparator and tries to sort by precomputed integer words
 * instead; when it answers false the rows are unchanged, so the comparator can still be used on
 * them. CompositeComparator handles lists that mix position and ticket records, whose fields are
 * picked in code because one offset cannot serve both. Text keys use either an 8-bit code page or
 * locale collation, and the locale object is created once and shared.
 */
#include "broker/Zd/views/Comparators.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "broker/Zd/containers/ReferenceArrays.h"
#include "broker/Zd/common/SharedProcs.h"
#include "broker/Zd/common/SharedLookups.h"
#include "broker/Zd/common/Text.h"
#include "broker/Zd/common/Records.h"

namespace zd {

// ------------------------------------------------------------ primitives

int CompareIntWrap(std::int32_t a, std::int32_t b)
{
    // Subtracts as unsigned so that overflow wraps instead of being undefined. The sign gives the
    // order only while the values lie within 2^31 - 1 of each other: 2000000000 against
    // -2000000000 differs by 4000000000, which wraps to -294967296.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Works in unsigned arithmetic because negating INT32_MIN as a signed value would overflow; here
// it comes back as INT32_MIN.
int NegateCompare(int r) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(r)); }

// The length counts 16-bit units, not bytes, so 32 units cover 64 bytes. Reading stops at the
// first zero unit or at the end of the field, so a completely filled field needs no terminator.
std::u16string FieldText(const std::uint8_t* field, std::size_t units)
{
    std::u16string s;
    for (std::size_t i = 0; i < units; ++i) {
        // Built from two bytes, low byte first, so the field may start at an odd address and the
        // result does not depend on the host's byte order.
        auto c = static_cast<char16_t>(field[2 * i] | (field[2 * i + 1] << 8));
        if (c == 0)
            break;
        s += c;
    }
    return s;
}

namespace {

// Windows-1252 at 0x80 .. 0x9F; 0 marks the five codes it leaves unused.
constexpr char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte of a unit, or 0 when the code page lacks it.
std::uint8_t AnsiByte(char16_t c)
{
    // In these two ranges the code page and Unicode have the same numbers. A zero unit also passes
    // here, so a result of 0 has two meanings and callers must look at the input to tell them
    // apart.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<std::uint8_t>(c);
    // The position in the table gives the byte: 0x20AC stands at index 0 and yields 0x80, 0x0178
    // at index 31 yields 0x9F. Units 0x80 to 0x9F themselves are not in the table and end at 0.
    for (int i = 0; i < 32; ++i) {
        if (kHigh1252[i] == c)
            return static_cast<std::uint8_t>(0x80 + i);
    }
    return 0;
}

char16_t UnitOfAnsi(std::uint8_t b)
{
    // The five unused codes keep their own number as a unit. AnsiByte does not turn such a unit
    // back into its byte but answers 0, which CompareAnsiUpperText relies on to leave the byte
    // alone.
    if (b >= 0x80 && b <= 0x9F)
        return kHigh1252[b - 0x80] != 0 ? kHigh1252[b - 0x80] : b;
    return b;
}

// Returns the difference at the first unequal byte, or of the lengths when one text starts with
// the other. With mapAscii, "ab" against "ABC" matches for two bytes and then gives 2 - 3 = -1.
int CompareBytes(const std::string& a, const std::string& b, bool mapAscii)
{
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and sort before the ASCII
        // letters; the casts keep them after.
        auto x = static_cast<std::uint8_t>(a[i]), y = static_cast<std::uint8_t>(b[i]);
        if (mapAscii) {
            if (x >= 'a' && x <= 'z')
                x = static_cast<std::uint8_t>(x - 32);
            if (y >= 'a' && y <= 'z')
                y = static_cast<std::uint8_t>(y - 32);
        }
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Collation by the user's default locale; case by the Unicode rules, so that
// a plain "C" environment still upper-cases accented letters. Kept for the
// life of the library.
locale_t UserLocale()
{
    // A function-local static is initialised once, even when several threads arrive together, and
    // every later call returns the same handle.
    static locale_t locale = [] {
        locale_t base = ::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (base == static_cast<locale_t>(nullptr))
            base = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // Only collation comes from the environment; character classes and case mapping stay with
        // base. On success newlocale takes over base, so base is not freed here; on failure it
        // remains valid and is returned instead.
        locale_t user = ::newlocale(LC_COLLATE_MASK, "", base);
        return user != static_cast<locale_t>(nullptr) ? user : base;
    }();
    return locale;
}

// Expects a wchar_t wide enough for a whole code point. A surrogate without its partner is passed
// on as it is. Folding replaces one character by one, so the length does not change.
std::wstring Wide(std::u16string_view text, bool fold)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The increment consumes the low half so that the loop does not see it again. For
            // 0xD83D 0xDE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        auto w = static_cast<wchar_t>(c);
        out += fold ? static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(w), UserLocale())) : w;
    }
    return out;
}

// Reduces the result to -1, 0 or 1, because wcscoll_l promises only a sign. The C strings end at
// the first zero character, so text after an embedded zero is not compared.
int CollateWide(std::u16string_view a, std::u16string_view b, bool fold)
{
    int r = ::wcscoll_l(Wide(a, fold).c_str(), Wide(b, fold).c_str(), UserLocale());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

} // namespace

// Writes one byte for each unit. A unit outside the code page becomes '?', so two different such
// characters compare equal afterwards, and a surrogate pair becomes two question marks. A real
// zero unit stays a zero byte.
std::string AnsiText(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) {
        std::uint8_t b = AnsiByte(c);
        out += static_cast<char>(b != 0 || c == 0 ? b : '?');
    }
    return out;
}

// Widens each byte to one unit through UnitOfAnsi, so the unit count equals the byte count and no
// byte is rejected.
std::u16string FromAnsiText(std::string_view text)
{
    std::u16string out;
    for (char c : text)
        out += UnitOfAnsi(static_cast<std::uint8_t>(c));
    return out;
}

// Folds case for a to z only: 'a' equals 'A', but the accented bytes 0xE9 and 0xC9 stay different.
// CompareAnsiUpperText is the variant that folds those too.
int CompareAnsiText(std::u16string_view a, std::u16string_view b)
{
    return CompareBytes(AnsiText(a), AnsiText(b), true);
}

// Upper-cases by way of Unicode and returns to the code page before comparing bytes, so accented
// letters fold as well: 0xE9 becomes 0xC9. The order is still by byte value, not by collation.
int CompareAnsiUpperText(std::u16string_view a, std::u16string_view b)
{
    auto upper = [](std::u16string_view t) {
        std::string s = AnsiText(t);
        for (char& ch : s) {
            auto c = static_cast<wint_t>(UnitOfAnsi(static_cast<std::uint8_t>(ch)));
            // The upper-case form may sit in a distant part of the code page, as with 0xFF, whose
            // capital is U+0178 and so byte 0x9F. When the code page has no such capital the
            // result is 0 and the original byte is kept.
            std::uint8_t u = AnsiByte(static_cast<char16_t>(::towupper_l(c, UserLocale())));
            if (u != 0)
                ch = static_cast<char>(u);
        }
        return s;
    };
    return CompareBytes(upper(a), upper(b), true);
}

int CompareWideText(std::u16string_view a, std::u16string_view b) { return CollateWide(a, b, false); }
int CompareWideTextNoCase(std::u16string_view a, std::u16string_view b) { return CollateWide(a, b, true); }

// ------------------------------------------------------- key descriptions

namespace {

// opEnd is the zero value and the default, so slots a table row does not fill end its key list.
// Operations differ in whether they return a difference or -1/0/1; callers may depend on the sign
// alone.
enum TOp : std::uint8_t {
    opEnd,
    opInt,            // 32-bit, wrapping difference
    opIntSign,        // 32-bit signed, -1/0/1
    opByte,           // unsigned byte difference
    opInt64,          // -1/0/1
    opUnsigned,       // 32-bit unsigned, -1/0/1
    opDouble,         // -1/0/1, 0 for NaN
    opDoubleTol,      // with the library tolerance
    opFloat,          // 32-bit float widened, as opDouble
    opIntAsDoubleTol, // 32-bit integer widened, with tolerance
    opText,           // Arg units, 8-bit text
    opUpperText,
    opWideText,
    opWideTextNoCase,
    opSymbol,        // DisplaySymbol of the instrument whose id is at Offset
    opCounterparty,  // CounterpartyName of the counterparty whose id is at Offset
    opAccountText,   // trader name, owner's login or "N/A" of the account at Offset
    opQuoteInfo,     // the double at Arg of the quote information of the record's id
    opAccountValue,  // the looked-up value of (account at Offset, instrument at Arg) x 100
    opUnitValue,     // |double at Offset| / |double at Arg|; ends at 0 when an amount is 0
    opLotsProduct,   // wrapping product of the words at Offset and Arg, as a double
    opDoubleOrOther, // the double at Offset, or at Arg when that is zero, with tolerance
};

// Offset is in bytes from the start of the record. The meaning of Arg follows Op: a text length in
// units, the offset of a second field, or an offset inside a looked-up record. Neg reverses this
// key alone.
struct TKey {
    TOp Op = opEnd;
    std::uint16_t Offset = 0;
    std::uint16_t Arg = 0;
    bool Neg = false;
};

// Negating First as a whole also reverses its tie-break. Second exists for orders whose tie-break
// has to keep its direction, or whose reverse is otherwise not the exact mirror.
struct TSortOrder {
    TKey First[3];
    TKey Second[3]; // empty: the first negated
};

// Narrows both numbers to 16 bits, so fields must lie below byte 65536 of their record.
constexpr TKey K(TOp op, std::size_t offset, std::size_t arg = 0)
{
    return TKey{op, static_cast<std::uint16_t>(offset), static_cast<std::uint16_t>(arg), false};
}
constexpr TKey Desc(TKey k)
{
    k.Neg = true;
    return k;
}

// Copies the bytes rather than casting the pointer, which makes it valid for any alignment and for
// records declared as another type.
template <class T>
T Read(const std::uint8_t* p, std::size_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// "N/A" stands only for an account that is not found. An account with neither a trader name nor a
// known owner gives an empty text, which sorts before "N/A".
std::u16string AccountText(std::int32_t accountId)
{
    const ZdEDealerAccountRecord* account = SharedGetAccount(accountId);
    if (account == nullptr)
        return u"N/A";
    std::u16string text = account->TraderName.Str();
    if (text.empty()) {
        if (const ZdEUserRecord* user = SharedGetUser(account->OwnerId))
            text = user->Login.Str();
    }
    return text;
}

// Three-way tests of the primitives, here to be inlined into the key loop.
template <class T>
inline int ThreeWay(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0; // 0 for NaN as for equal
}
// Values no further apart than kEpsilon count as equal. NaN fails that test, and then both
// comparisons in ThreeWay, so it ends at 0.
inline int ThreeWayTolerant(double a, double b) { return std::fabs(a - b) <= kEpsilon ? 0 : ThreeWay(a, b); }

// One key of a and b; `final` set when the whole comparison ends here.
[[gnu::always_inline]] inline int CompareKey(const TKey& k, const std::uint8_t* a, const std::uint8_t* b, bool& final)
{
    // Neg is not applied here; CompareKeys does that after the call. A result of 0 passes the
    // decision to the next key unless final is set.
    switch (k.Op) {
        case opEnd: return 0;
        case opInt: return CompareIntWrap(Read<std::int32_t>(a, k.Offset), Read<std::int32_t>(b, k.Offset));
        case opIntSign: {
            auto x = Read<std::int32_t>(a, k.Offset), y = Read<std::int32_t>(b, k.Offset);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case opByte: return static_cast<int>(a[k.Offset]) - static_cast<int>(b[k.Offset]);
        case opInt64: return ThreeWay(Read<std::int64_t>(a, k.Offset), Read<std::int64_t>(b, k.Offset));
        case opUnsigned: return ThreeWay(Read<std::uint32_t>(a, k.Offset), Read<std::uint32_t>(b, k.Offset));
        case opDouble: return ThreeWay(Read<double>(a, k.Offset), Read<double>(b, k.Offset));
        case opDoubleTol: return ThreeWayTolerant(Read<double>(a, k.Offset), Read<double>(b, k.Offset));
        // Every float is exactly representable as a double, so widening changes no order.
        case opFloat: return ThreeWay<double>(Read<float>(a, k.Offset), Read<float>(b, k.Offset));
        case opIntAsDoubleTol:
            return CompareWithEpsilon(Read<std::int32_t>(a, k.Offset), Read<std::int32_t>(b, k.Offset));
        case opText: return CompareAnsiText(FieldText(a + k.Offset, k.Arg), FieldText(b + k.Offset, k.Arg));
        case opUpperText: return CompareAnsiUpperText(FieldText(a + k.Offset, k.Arg), FieldText(b + k.Offset, k.Arg));
        case opWideText: return CompareWideText(FieldText(a + k.Offset, k.Arg), FieldText(b + k.Offset, k.Arg));
        case opWideTextNoCase:
            return CompareWideTextNoCase(FieldText(a + k.Offset, k.Arg), FieldText(b + k.Offset, k.Arg));
        case opSymbol: {
            const ZdEInstrumentRecord* x = SharedGetInstrument(Read<std::int32_t>(a, k.Offset));
            const ZdEInstrumentRecord* y = SharedGetInstrument(Read<std::int32_t>(b, k.Offset));
            // An instrument that cannot be found makes the pair equal on this key, leaving the
            // order to the next one.
            if (x == nullptr || y == nullptr)
                return 0;
            return CompareAnsiText(x->DisplaySymbol.Str(), y->DisplaySymbol.Str());
        }
        case opCounterparty: {
            const ZdICounterparty* x = SharedGetCounterparty(Read<std::int32_t>(a, k.Offset));
            const ZdICounterparty* y = SharedGetCounterparty(Read<std::int32_t>(b, k.Offset));
            if (x == nullptr || y == nullptr)
                return 0;
            return CompareWideText(x->CounterpartyName.Str(), y->CounterpartyName.Str());
        }
        case opAccountText:
            return CompareAnsiText(AccountText(Read<std::int32_t>(a, k.Offset)),
                                   AccountText(Read<std::int32_t>(b, k.Offset)));
        case opQuoteInfo: {
            // Set before the lookups, so the list ends here even when quote information is missing
            // and the answer is 0. The id tie-break is therefore done inside this case, and rows
            // built by Quote carry no kPosId.
            final = true;
            auto ida = Read<std::int32_t>(a, 0), idb = Read<std::int32_t>(b, 0);
            const ZdEQuoteInfoRecord* x = SharedGetQuoteInfo(ida);
            const ZdEQuoteInfoRecord* y = SharedGetQuoteInfo(idb);
            if (x == nullptr || y == nullptr)
                return 0;
            int r = CompareWithEpsilon(Read<double>(reinterpret_cast<const std::uint8_t*>(x), k.Arg),
                                       Read<double>(reinterpret_cast<const std::uint8_t*>(y), k.Arg));
            return r != 0 ? r : CompareIntWrap(ida, idb);
        }
        case opAccountValue: {
            double x = SharedGetAccountInstrumentValue(Read<std::int32_t>(a, k.Offset), Read<std::int32_t>(a, k.Arg));
            double y = SharedGetAccountInstrumentValue(Read<std::int32_t>(b, k.Offset), Read<std::int32_t>(b, k.Arg));
            return CompareWithEpsilon(x * 100, y * 100);
        }
        // Compares the value per unit of amount with signs removed: a value of -500 on an amount
        // of 250 counts as 2.
        case opUnitValue: {
            double ax = Read<double>(a, k.Arg), bx = Read<double>(b, k.Arg);
            // A zero divisor ends the comparison as equal, and the tie-break that follows in the
            // table is not consulted for that pair.
            if (ax == 0 || bx == 0) {
                final = true;
                return 0;
            }
            return CompareFloat(std::fabs(Read<double>(a, k.Offset)) / std::fabs(ax),
                                std::fabs(Read<double>(b, k.Offset)) / std::fabs(bx));
        }
        case opLotsProduct: {
            // Unsigned multiplication makes overflow well defined: the product is kept modulo 2^32
            // and enters the comparison as a non-negative number.
            std::uint32_t x = Read<std::uint32_t>(a, k.Offset) * Read<std::uint32_t>(a, k.Arg);
            std::uint32_t y = Read<std::uint32_t>(b, k.Offset) * Read<std::uint32_t>(b, k.Arg);
            return CompareFloat(static_cast<double>(x), static_cast<double>(y));
        }
        case opDoubleOrOther: {
            // Each record chooses for itself, so one side may supply the field at Offset and the
            // other the field at Arg.
            auto value = [&](const std::uint8_t* r) {
                double v = Read<double>(r, k.Offset);
                return IsZeroWithEpsilon(v) ? Read<double>(r, k.Arg) : v;
            };
            return CompareWithEpsilon(value(a), value(b));
        }
    }
    return 0;
}

// Takes keys in order until one differs. The bound of 3 is needed because a full list has no opEnd
// to stop at.
int CompareKeys(const TKey* keys, const void* pa, const void* pb)
{
    const auto* a = static_cast<const std::uint8_t*>(pa);
    const auto* b = static_cast<const std::uint8_t*>(pb);
    for (int i = 0; i < 3 && keys[i].Op != opEnd; ++i) {
        bool final = false;
        int r = CompareKey(keys[i], a, b, final);
        // Applied to each key on its own. With a descending price, 1.2 against 1.1 gives 1,
        // negated to -1, so the higher price comes first while later keys keep rising.
        if (keys[i].Neg)
            r = NegateCompare(r);
        if (r != 0 || final)
            return r;
    }
    return 0;
}

// ------------------------------------------------------------ the tables

#define OFF(Record, Field) offsetof(Record, Field)

using P = ZdEPositionRecord;
// Reads the 32-bit word at offset 0 of whichever record a table describes, so records using this
// key must keep their id as the first field.
constexpr TKey kPosId = K(opInt, 0);
// A row's place in the array is its sort code less one, here and in the tables below; inserting or
// moving a row renumbers the codes after it. The empty second list means that the other direction
// is the full negation, id included.
const TSortOrder kPositionOrders[] = {
    {{K(opText, OFF(P, Login), 32), K(opInt, OFF(P, AccountId)), kPosId}, {}},
    {{K(opInt, OFF(P, AccountId)), kPosId}, {}},
    {{K(opSymbol, OFF(P, InstrumentId)), kPosId}, {}},
    {{K(opByte, OFF(P, Side))}, {}},
    {{K(opInt64, OFF(P, AbsAmount)), kPosId}, {}},
    {{K(opDouble, OFF(P, OpenPrice)), kPosId}, {}},
    {{K(opDouble, OFF(P, ClosePrice)), kPosId}, {}},
    {{K(opDouble, OFF(P, FPL)), kPosId}, {}},
    {{K(opInt64, OFF(P, Carried56)), kPosId}, {}},
    {{K(opAccountValue, OFF(P, AccountId), OFF(P, InstrumentId)), Desc(kPosId)}, {}},
};

using FM = ZdEFMPositionRecord;
// Codes are counted separately for each table, so the same number can mean another field here than
// for plain positions.
const TSortOrder kFMPositionOrders[] = {
    {{K(opText, OFF(FM, Name1), 32), K(opInt, OFF(FM, OwnerId)), kPosId}, {}},
    {{K(opInt, OFF(FM, OwnerId)), kPosId}, {}},
    {{K(opSymbol, OFF(FM, InstrumentId)), kPosId}, {}},
    {{K(opByte, OFF(FM, Side)), kPosId}, {}},
    {{K(opInt64, OFF(FM, AbsAmount)), kPosId}, {}},
    {{K(opDouble, OFF(FM, AverageOpenPrice)), kPosId}, {}},
    {{K(opDouble, OFF(FM, ClosePrice)), kPosId}, {}},
    {{K(opDouble, OFF(FM, FPL)), kPosId}, {}},
};

using T = ZdETicketRecord;
// Code 1 compares login text first, then the account, so accounts whose logins compare equal stay
// grouped, and the id settles the rest.
const TSortOrder kTicketOrders[] = {
    {{K(opText, OFF(T, Login), 32), K(opInt, OFF(T, AccountId)), kPosId}, {}},
    {{kPosId}, {}},
    {{K(opInt, OFF(T, AccountId)), kPosId}, {}},
    {{K(opSymbol, OFF(T, InstrumentId)), kPosId}, {}},
    {{K(opInt, OFF(T, Carried)), kPosId}, {}},
    {{K(opInt64, OFF(T, Amount)), kPosId}, {}},
    {{K(opDouble, OFF(T, OpenPrice)), kPosId}, {}},
    {{K(opDouble, OFF(T, ClosePrice)), kPosId}, {}},
    {{K(opDouble, OFF(T, Margin)), kPosId}, {}},
    {{K(opDouble, OFF(T, FPL)), kPosId}, {}},
    {{K(opInt64, OFF(T, SwapRequest)), kPosId}, {}},
};

using O = ZdEOrderRecord;
// Where both keys are wrapped in Desc, direction 0 puts larger values and larger ids first, and
// the other direction makes both rise.
const TSortOrder kOrderOrders[] = {
    {{K(opText, OFF(O, Login), 32), kPosId}, {}},
    {{K(opInt, OFF(O, AccountId)), kPosId}, {}},
    {{kPosId}, {}},
    {{K(opByte, OFF(O, Side)), kPosId}, {}},
    {{K(opSymbol, OFF(O, InstrumentId)), kPosId}, {}},
    {{K(opDouble, OFF(O, Amount)), kPosId}, {}},
    {{K(opFloat, OFF(O, Price)), kPosId}, {}},
    {{K(opInt, OFF(O, OrderType)), kPosId}, {}},
    {{K(opInt, OFF(O, IssueTime)), kPosId}, {}},
    {{K(opDouble, OFF(O, OrderValue)), Desc(kPosId)}, {}},
    {{K(opInt, OFF(O, OrderValue4)), Desc(kPosId)}, {}},
    // Price-time priority: the best price first, then the earliest.
    {{Desc(K(opFloat, OFF(O, Price))), K(opInt64, OFF(O, IssueTime)), K(opIntSign, 0)}, {}},
    {{K(opInt, OFF(O, Status)), kPosId}, {}},
    {{Desc(K(opInt, OFF(O, ParentOrderId))), Desc(kPosId)}, {}},
    {{Desc(K(opInt, OFF(O, LinkFlag))), Desc(kPosId)}, {}},
};

using R = ZdERaqRecord;
// The sixth order multiplies two fields at comparison time, so it has no stored field behind it
// and SortEntriesByKey declines it.
const TSortOrder kRaqOrders[] = {
    {{K(opText, OFF(R, Login), 32), kPosId}, {}},
    {{K(opInt, OFF(R, AccountId)), kPosId}, {}},
    {{kPosId}, {}},
    {{K(opSymbol, OFF(R, InstrumentId)), kPosId}, {}},
    {{K(opByte, OFF(R, Side)), kPosId}, {}},
    {{K(opLotsProduct, OFF(R, LotsQty), OFF(R, LotSize)), kPosId}, {}},
    {{K(opInt, OFF(R, IssueTime)), kPosId}, {}},
    {{K(opInt, OFF(R, Status)), kPosId}, {}},
};

using I = ZdEInstrumentRecord;
using Q = ZdEQuoteInfoRecord;
// The offset points into the quote record, not the instrument record, and so travels in Arg; the
// id used for the lookup is read at 0.
constexpr TKey Quote(std::size_t offset) { return K(opQuoteInfo, 0, offset); }
// Codes 1 to 4 keep equal keys in rising id order in both directions.
constexpr TSortOrder RisingTie(TKey key) { return TSortOrder{{key, kPosId}, {Desc(key), kPosId}}; }
// With equal bids on ids 7 and 9, code 2 lists 7 first in both directions. Code 6 has no second
// list, so on equal totals its reverse direction puts 9 before 7.
const TSortOrder kInstrumentOrders[] = {
    RisingTie(K(opText, OFF(I, DisplaySymbol), 32)),
    RisingTie(K(opDouble, OFF(I, Bid))),
    RisingTie(K(opDouble, OFF(I, Ask))),
    RisingTie(K(opDouble, OFF(I, QuoteTime))),
    // The most recently changed first.
    {{Desc(K(opUnsigned, OFF(I, ChangeTicks))), kPosId}, {K(opUnsigned, OFF(I, ChangeTicks)), kPosId}},
    {{K(opDoubleTol, OFF(I, TotalFPL)), kPosId}, {}},
    {{K(opIntAsDoubleTol, OFF(I, AveragePoints)), kPosId}, {}},
    {{K(opDoubleTol, OFF(I, TotalMargin)), kPosId}, {}},
    {{K(opInt64, OFF(I, TotalAmount)), kPosId}, {}},
    {{K(opDoubleTol, OFF(I, AverageOpenPrice)), kPosId}, {}},
    {{Quote(OFF(Q, High))}, {}},
    {{Quote(OFF(Q, Low))}, {}},
    {{Quote(OFF(Q, Open))}, {}},
    {{Quote(OFF(Q, High))}, {}},
    {{Quote(OFF(Q, Low2))}, {}},
    {{Quote(OFF(Q, High3))}, {}},
    {{Quote(OFF(Q, Low3))}, {}},
    {{Quote(OFF(Q, Deviation))}, {}},
    {{Quote(OFF(Q, Last))}, {}},
    {{Quote(OFF(Q, DeviationPercent))}, {}},
    {{Quote(OFF(Q, ChangePercent))}, {}},
    {{Quote(OFF(Q, Change))}, {}},
    {{K(opInt, OFF(I, InstrumentType)), kPosId}, {}},
};

using U = ZdEUserRecord;
// Codes run from left to right and then down, two to a line. The full name uses the upper-casing
// comparison, so accented capitals and small letters count as equal there, unlike in the login.
const TSortOrder kUserOrders[] = {
    {{K(opText, OFF(U, Login), 32), kPosId}, {}},   {{K(opUpperText, OFF(U, FullName), 64), kPosId}, {}},
    {{K(opDouble, OFF(U, Equity)), kPosId}, {}},    {{K(opDouble, OFF(U, EquityWithCredit)), kPosId}, {}},
    {{K(opDouble, OFF(U, AvEquity)), kPosId}, {}},  {{K(opDouble, OFF(U, Cash)), kPosId}, {}},
    {{K(opDouble, OFF(U, FPL)), kPosId}, {}},       {{K(opDouble, OFF(U, UPL)), kPosId}, {}},
    {{K(opDouble, OFF(U, MarginReq)), kPosId}, {}},
};

using A = ZdEAggregateOrderRecord;
// Serves as the tie-break in place of the id. Rows of one account with equal keys compare as 0 in
// the orders that do not also include kPosId.
constexpr TKey kAggAccount = K(opInt, OFF(A, AccountId));
const TSortOrder kAggregateOrderOrders[] = {
    {{kAggAccount, kPosId}, {}},
    {{kPosId, kAggAccount}, {}},
    {{K(opSymbol, OFF(A, InstrumentId)), kAggAccount}, {}},
    {{K(opByte, OFF(A, Side)), kAggAccount}, {}},
    {{K(opInt, OFF(A, LotsQty)), kAggAccount}, {}},
    {{K(opDoubleTol, OFF(A, Price2)), kAggAccount}, {}},
    {{K(opDouble, OFF(A, Price)), kAggAccount}, {}},
    {{K(opInt, OFF(A, OrderType)), kAggAccount}, {}},
    {{K(opInt64, OFF(A, IssueTime)), kAggAccount}, {}},
    {{K(opInt, OFF(A, Status)), kAggAccount}, {}},
    {{K(opAccountText, OFF(A, AccountId)), kAggAccount}, {}},
    {{K(opInt, OFF(A, AggValue3)), kAggAccount}, {}},
    {{K(opInt, OFF(A, AggValue2)), kAggAccount}, {}},
};

using OO = ZdEOffsetOrderRecord;
// Login is collated by the locale here, where the position, ticket and order tables compare it as
// 8-bit text. The last order takes OffsetOrderReal1 for records whose OffsetOrderReal2 is zero
// within tolerance.
const TSortOrder kOffsetOrderOrders[] = {
    {{K(opSymbol, OFF(OO, InstrumentId)), kPosId}, {}},
    {{K(opDouble, OFF(OO, OffsetOrderReal1)), kPosId}, {}},
    {{K(opDouble, OFF(OO, OffsetOrderReal3)), kPosId}, {}},
    {{K(opByte, OFF(OO, Side)), kPosId}, {}},
    {{K(opCounterparty, OFF(OO, CounterpartyId)), kPosId}, {}},
    {{K(opInt, OFF(OO, Status)), kPosId}, {}},
    {{K(opInt64, OFF(OO, TimeLow)), kPosId}, {}},
    {{K(opWideText, OFF(OO, Login), 32), kPosId}, {}},
    {{K(opInt, OFF(OO, AccountId)), kPosId}, {}},
    {{K(opDoubleTol, OFF(OO, OffsetOrderReal2)), kPosId}, {}},
    {{K(opDoubleOrOther, OFF(OO, OffsetOrderReal2), OFF(OO, OffsetOrderReal1)), kPosId}, {}},
};

using OP = ZdEOffsetPositionRecord;
// The tie-break does not make offset positions unique: equal rows keep no order.
constexpr TKey kOPInstrument = K(opInt, OFF(OP, InstrumentId));
// Since two rows may match on both keys, SortEntriesByKey can refuse even the orders made of plain
// numbers.
const TSortOrder kOffsetPositionOrders[] = {
    {{K(opSymbol, OFF(OP, InstrumentId)), kOPInstrument}, {}},
    {{K(opDouble, OFF(OP, Amount)), kOPInstrument}, {}},
    {{K(opUnitValue, OFF(OP, OffsetPositionValue), OFF(OP, Amount)), kOPInstrument}, {}},
    {{K(opDouble, OFF(OP, Amount)), kOPInstrument}, {}},
    {{K(opCounterparty, OFF(OP, CounterpartyId)), kOPInstrument}, {}},
    {{K(opInt, OFF(OP, AccountId)), kOPInstrument}, {}},
};

using C = ZdICurrency;
// The last argument is the field width in units, and must not exceed the field or the reader would
// run into the next one when no zero unit is found.
const TSortOrder kCurrencyOrders[] = {
    {{K(opWideText, OFF(C, CurrencySymbol), 8), kPosId}, {}},
    {{K(opWideText, OFF(C, CurrencyName), 32), kPosId}, {}},
};

using N = ZdENARecord;
const TSortOrder kNAOrders[] = {
    {{kPosId}, {}},
    {{K(opWideText, OFF(N, NAName), 32), kPosId}, {}},
    {{K(opWideText, OFF(N, NAName2), 32), kPosId}, {}},
};

using G = ZdEGroupRecord;
// Names that differ only in case compare equal after folding, and the id then decides.
const TSortOrder kGroupOrders[] = {
    {{K(opWideTextNoCase, OFF(G, GroupName2), 32), kPosId}, {}},
};

using H = ZdEOHRecord;
const TSortOrder kOHOrders[] = {
    {{K(opInt64, OFF(H, IssueTime)), kPosId}, {}},
};

#undef OFF

struct TOrderTable {
    const TSortOrder* Orders;
    std::uint8_t Count;
};

// Takes the count from the array type, so adding a row cannot leave the count behind. It is stored
// in 8 bits, which allows up to 255 orders.
template <std::size_t Count>
constexpr TOrderTable Table(const TSortOrder (&orders)[Count])
{
    return TOrderTable{orders, static_cast<std::uint8_t>(Count)};
}

// Indexed by TSortKind, so the entries must stand in the order of that enumeration. A kind left
// without an entry would have a count of 0 and every code for it would be refused.
const TOrderTable kTables[skCount] = {
    Table(kPositionOrders),    Table(kFMPositionOrders),
    Table(kTicketOrders),      Table(kOrderOrders),
    Table(kRaqOrders),         Table(kInstrumentOrders),
    Table(kUserOrders),        Table(kAggregateOrderOrders),
    Table(kOffsetOrderOrders), Table(kOffsetPositionOrders),
    Table(kCurrencyOrders),    Table(kNAOrders),
    Table(kGroupOrders),       Table(kOHOrders),
};

} // namespace

// Valid codes run from 1 to this count; an unknown kind has none.
std::uint8_t SortCodeCount(TSortKind kind) { return kind < skCount ? kTables[kind].Count : 0; }

namespace {

// The comparator RecordComparator answers with: one key list of a table,
// negated as a whole or not. Named so that the key sort can recognise it.
struct TTableCompare {
    // Points into the constant tables, which last as long as the program, so the comparator can be
    // copied and stored freely.
    const TKey* Keys;
    bool Negate;
    int operator()(const void* a, const void* b) const
    {
        int r = CompareKeys(Keys, a, b);
        return Negate ? NegateCompare(r) : r;
    }
};

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// Flipping the top bit moves negative numbers below positive ones in unsigned order: -1 becomes
// 0x7FFFFFFFFFFFFFFF, 0 becomes 0x8000000000000000 and 1 follows it.
std::uint64_t SignedKey(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ kSignBit; }

// Doubles as unsigned words in the same order; -0 and +0 are one value, as
// they are to the comparator. NaN, equal to everything there, has no place.
bool DoubleKey(double d, std::uint64_t& key)
{
    if (std::isnan(d))
        return false;
    // The test is true for -0 as well, whose bits would otherwise give a different word from +0
    // and split two equal values.
    if (d == 0)
        d = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Negative numbers are inverted because their bits grow with magnitude; the others get the top
    // bit and land above them. So -2.0 gives 0x3FFFFFFFFFFFFFFF, -1.0 gives 0x400FFFFFFFFFFFFF and
    // 1.0 gives 0xBFF0000000000000.
    key = (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
    return true;
}

// The key of one record for the keys whose comparison is a plain order.
bool PlainKey(const TKey& k, const std::uint8_t* r, std::uint64_t& key)
{
    switch (k.Op) {
        case opInt: // a difference: in order while the values lie close, checked by the caller
        case opIntSign: key = SignedKey(Read<std::int32_t>(r, k.Offset)); return true;
        case opByte: key = r[k.Offset]; return true;
        case opInt64: key = SignedKey(Read<std::int64_t>(r, k.Offset)); return true;
        case opUnsigned: key = Read<std::uint32_t>(r, k.Offset); return true;
        case opDouble: return DoubleKey(Read<double>(r, k.Offset), key);
        case opFloat: return DoubleKey(static_cast<double>(Read<float>(r, k.Offset)), key);
        // Text, lookups and computed values are left to the comparator. So are tolerant keys:
        // closeness of a to b and of b to c says nothing of a and c, so no single word per record
        // can express it.
        default: return false;
    }
}

// Unused parts stay zero and thus never decide. Row remembers the original place and takes no part
// in the comparison, so equal records remain visible as equal.
struct TSortKey {
    std::uint64_t Part[4]; // liveness, then up to three keys
    std::int32_t Row;
    bool operator<(const TSortKey& o) const
    {
        for (int i = 0; i < 4; ++i) {
            if (Part[i] != o.Part[i])
                return Part[i] < o.Part[i];
        }
        return false;
    }
    // A bytewise test is exact here because an array of 64-bit words has no padding.
    bool SameParts(const TSortKey& o) const { return std::memcmp(Part, o.Part, sizeof Part) == 0; }
};

} // namespace

// An unknown kind or code gives an empty function, which the caller must test for before calling
// it.
TRowCompare RecordComparator(TSortKind kind, std::uint8_t code, std::uint8_t direction)
{
    if (kind >= skCount || code < 1 || code > kTables[kind].Count)
        return {};
    const TSortOrder* order = &kTables[kind].Orders[code - 1];
    // Zero means the order as listed; every other value means the reverse.
    if (direction == 0)
        return TTableCompare{order->First, false};
    if (order->Second[0].Op != opEnd)
        return TTableCompare{order->Second, false};
    return TTableCompare{order->First, true};
}

// Returns true once the rows are in order, and also for a count of zero. On false nothing has been
// written to them. The live callback is optional; without it every row is read. The count must not
// be negative.
bool SortEntriesByKey(const TRowCompare& compare, TReferenceEntry* rows, std::int32_t count,
                      const std::function<bool(const TReferenceEntry&)>& live)
{
    // Finds only the exact type that RecordComparator stores. An empty function or the lambda of
    // CompositeComparator gives null here.
    const TTableCompare* table = compare.target<TTableCompare>();
    if (table == nullptr)
        return false;
    int keyCount = 0;
    while (keyCount < 3 && table->Keys[keyCount].Op != opEnd)
        ++keyCount;
    std::vector<TSortKey> keys(static_cast<std::size_t>(count));
    // The limits start crossed over, so a column that sees no value has a negative span and passes
    // the later check. The 64-bit type keeps the subtraction itself from overflowing.
    std::int64_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    int dead = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        TSortKey& key = keys[static_cast<std::size_t>(i)];
        std::memset(key.Part, 0, sizeof key.Part);
        key.Row = i;
        if (live && !live(rows[i])) {
            // Rows of dropped records go last, unread; two of them would be equal.
            if (++dead > 1)
                return false;
            // Liveness is compared before the keys and is not inverted for direction, so a dropped
            // row comes last either way.
            key.Part[0] = 1;
            continue;
        }
        const auto* record = static_cast<const std::uint8_t*>(rows[i].Record);
        for (int k = 0; k < keyCount; ++k) {
            const TKey& spec = table->Keys[k];
            std::uint64_t part;
            // One unsuitable key, or a single NaN in one row, rejects the whole sort, because
            // mixing word order with comparator order would not give one consistent result.
            if (!PlainKey(spec, record, part))
                return false;
            if (spec.Op == opInt) {
                std::int64_t v = Read<std::int32_t>(record, spec.Offset);
                low[k] = std::min(low[k], v);
                high[k] = std::max(high[k], v);
            }
            // Inverting all bits reverses unsigned order: 5 is below 7, but ~5 is above ~7. A
            // descending key in a negated list is reversed twice and so rises again.
            key.Part[k + 1] = spec.Neg != table->Negate ? ~part : part;
        }
    }
    // A difference of 32-bit values keeps its sign only while they lie within
    // 2^31 - 1 of each other.
    for (int k = 0; k < keyCount; ++k) {
        // Values of -2000000000 and 2000000000 span 4000000000, above 2147483647, so the
        // comparator's wrapped difference would order them otherwise than these words do.
        if (table->Keys[k].Op == opInt && high[k] - low[k] > INT32_MAX)
            return false;
    }
    std::sort(keys.begin(), keys.end());
    // Sorting brings equal keys next to each other, so checking neighbours finds every duplicate.
    // std::sort leaves equal elements in no particular order, so ties are handed back rather than
    // settled here.
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i - 1].SameParts(keys[i]))
            return false;
    }
    // The first write to the rows comes after this copy, which is what keeps them intact on every
    // earlier return. With Row values 2, 0, 1 the old third entry moves to the front, and the copy
    // still holds those already overwritten.
    std::vector<TReferenceEntry> before(rows, rows + count);
    for (std::int32_t i = 0; i < count; ++i)
        rows[i] = before[static_cast<std::size_t>(keys[static_cast<std::size_t>(i)].Row)];
    return true;
}

// ---------------------------------------------------- composite entries

namespace {

// One pointer is set according to the entry's type and the other stays null; the code tells the
// two kinds apart by testing Position.
struct TCompositeRow {
    const ZdEPositionRecord* Position;
    const ZdETicketRecord* Ticket;
    std::int32_t Id;
};

TCompositeRow RowOf(const void* entry)
{
    const auto* e = static_cast<const TReferenceEntry*>(entry);
    TCompositeRow row{nullptr, nullptr, e->Id};
    // A Key2 of 1 marks a position, and every other value is treated as a ticket. A wrong mark
    // would make the record be read with the other layout.
    if (e->Key2 == 1) {
        row.Position = static_cast<const ZdEPositionRecord*>(e->Record);
    } else {
        row.Ticket = static_cast<const ZdETicketRecord*>(e->Record);
    }
    return row;
}

int CompareComposite(std::uint8_t code, const void* pa, const void* pb)
{
    TCompositeRow a = RowOf(pa), b = RowOf(pb);
    // Hands the row to the function for its record type, and both functions must give compatible
    // results. The ticket branch is taken whenever Position is null, so every entry must have a
    // record.
    auto pick = [](const TCompositeRow& r, auto fromPosition, auto fromTicket) {
        return r.Position != nullptr ? fromPosition(*r.Position) : fromTicket(*r.Ticket);
    };
    int r = 0;
    switch (code) {
        case 1: {
            auto symbol = [&](const TCompositeRow& x) {
                return SharedGetInstrument(pick(
                    x, [](const P& p) { return p.InstrumentId; }, [](const T& t) { return t.InstrumentId; }));
            };
            const ZdEInstrumentRecord* x = symbol(a);
            const ZdEInstrumentRecord* y = symbol(b);
            // When either instrument is missing r stays 0 and the ids decide.
            if (x != nullptr && y != nullptr)
                r = CompareAnsiText(x->DisplaySymbol.Str(), y->DisplaySymbol.Str());
            break;
        }
        case 2: {
            auto account = [&](const TCompositeRow& x) {
                return pick(
                    x, [](const P& p) { return p.AccountId; }, [](const T& t) { return t.AccountId; });
            };
            r = CompareIntWrap(account(a), account(b));
            break;
        }
        case 3: {
            auto side = [&](const TCompositeRow& x) {
                // A position stores its side, while a ticket's follows from the sign of its
                // amount: above zero gives 1, zero or below gives 2.
                return pick(
                    x, [](const P& p) { return std::int32_t{p.Side}; },
                    [](const T& t) { return t.Amount > 0 ? std::int32_t{1} : std::int32_t{2}; });
            };
            r = CompareIntWrap(side(a), side(b));
            break;
        }
        case 4:
        case 5:
        case 6:
        case 7:
        case 10: {
            auto value = [&](const TCompositeRow& x) -> double {
                switch (code) {
                    case 4:
                        // A position contributes its absolute amount and a ticket its signed one,
                        // so tickets with negative amounts sort below all those positions that
                        // have a positive amount.
                        return pick(
                            x, [](const P& p) { return static_cast<double>(p.AbsAmount); },
                            [](const T& t) { return static_cast<double>(t.Amount); });
                    case 5:
                        return pick(
                            x, [](const P& p) { return p.OpenPrice; }, [](const T& t) { return t.OpenPrice; });
                    case 6:
                        return pick(
                            x, [](const P& p) { return p.ClosePrice; }, [](const T& t) { return t.ClosePrice; });
                    case 7:
                        return pick(
                            x, [](const P& p) { return p.FPL; }, [](const T& t) { return t.FPL; });
                    default:
                        // Code 10 exists for tickets alone. Positions all count as 0 and are
                        // ordered among themselves by id.
                        return pick(
                            x, [](const P&) { return 0.0; }, [](const T& t) { return t.Margin; });
                }
            };
            r = CompareFloat(value(a), value(b));
            break;
        }
        case 8:
        case 9: {
            auto value = [&](const TCompositeRow& x) -> std::int64_t {
                // These two codes stay in 64-bit integers, since a double cannot hold every such
                // value exactly. In code 9 tickets count as 0 points.
                if (code == 8) {
                    return pick(
                        x,
                        [](const P& p) {
                            // Takes eight bytes from the field's offset, the same reading the
                            // position table makes with opInt64.
                            return Read<std::int64_t>(reinterpret_cast<const std::uint8_t*>(&p),
                                                      offsetof(P, Carried56));
                        },
                        [](const T& t) { return std::int64_t{t.SwapRequest}; });
                }
                return pick(
                    x, [](const P& p) { return std::int64_t{PositionPoints(&p)}; },
                    [](const T&) { return std::int64_t{0}; });
            };
            r = CompareInt64(value(a), value(b));
            break;
        }
        default: break;
    }
    // The entry id breaks ties for every code, and a code without a case above sorts by it alone.
    // It is a wrapping difference, so ids must lie within 2^31 - 1 of each other for a true order.
    return r != 0 ? r : CompareIntWrap(a.Id, b.Id);
}

} // namespace

TRowCompare CompositeComparator(std::uint8_t code, std::uint8_t direction)
{
    if (code < 1 || code > kCompositeSortCodes)
        return {};
    // The code is captured by value, so the function can outlive this call. The reverse form below
    // negates the final result, so equal rows also come out in falling id order.
    if (direction == 0)
        return [code](const void* a, const void* b) { return CompareComposite(code, a, b); };
    return [code](const void* a, const void* b) { return NegateCompare(CompareComposite(code, a, b)); };
}

} // namespace zd
