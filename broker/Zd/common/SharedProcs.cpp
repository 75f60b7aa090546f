/*
 * Holds the arithmetic, text parsing, naming and record conversions that other units share. Most
 * procedures depend on their arguments alone; those that start from an instrument id, and the
 * display name's currency, go through the shared lookups and so need them bound. Nil records give
 * a neutral answer such as 0, false or an empty text, and the history conversions then leave their
 * target untouched.
 */
#include "broker/Zd/common/SharedProcs.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "broker/Zd/common/SharedLookups.h"
#include "broker/Zd/common/Text.h"

namespace zd {

// For 10 digits this is 9 / 10^11 = 9e-11, the value of kEpsilon.
double LibraryEpsilon(int digits) { return digits <= 0 ? 0.0 : 9.0 / std::pow(10.0, digits + 1); }

int CompareFloat(double a, double b)
{
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    // Also reached when either value is NaN, since both tests above are then false.
    return 0;
}

int CompareWithEpsilon(double a, double b)
{
    // Equality within a tolerance does not chain: 0 and 8e-11 compare equal, as do 8e-11 and
    // 1.6e-10, yet 0 and 1.6e-10 do not. A sort over values this close has no strict order to rely
    // on.
    if (std::fabs(a - b) <= kEpsilon)
        return 0;
    return CompareFloat(a, b);
}

int CompareMoney(double a, double b)
{
    // Compares whole hundredths: 1.001 and 1.004 both become 100 and count as equal, while 1.004
    // and 1.006 become 100 and 101.
    std::int64_t x = RoundHalfEven(a * 100), y = RoundHalfEven(b * 100);
    return x < y ? -1 : x > y ? 1 : 0;
}

int CompareCardinal(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
int CompareInt64(std::int64_t a, std::int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }
int InvertCompare(int r) { return r < 0 ? 1 : r > 0 ? -1 : 0; }

bool IsZeroWithEpsilon(double x) { return std::fabs(x) <= kEpsilon; }
bool IsDefinitelyPositive(double x) { return x > 0 && !IsZeroWithEpsilon(x); }
// Written as !(x >= 0) and not x < 0, which matters for NaN: it passes both tests here, so
// SideOfFloat answers 2 for it.
bool IsDefinitelyNegative(double x) { return !(x >= 0) && !IsZeroWithEpsilon(x); }

std::uint8_t SideOfFloat(double x) { return IsDefinitelyPositive(x) ? 1 : IsDefinitelyNegative(x) ? 2 : 0; }
std::uint8_t SideOfInt64(std::int64_t v) { return v > 0 ? 1 : v < 0 ? 2 : 0; }
// Folds codes other than 1 and 2 into 0, so a stray byte from a record never travels on as a side.
std::uint8_t SideFromByte(std::uint8_t b) { return b == 1 || b == 2 ? b : 0; }
std::uint8_t SideFromByteB(std::uint8_t b) { return b == 1 || b == 2 ? b : 0; }
std::uint8_t OppositeSide(std::uint8_t s) { return s == 1 ? 2 : s == 2 ? 1 : 0; }

namespace {
// 10^-decimals for the decimal counts prices use, computed once by the very
// call the rounding made each time, so that results stay bit for bit the same.
constexpr int kCachedDecimals = 32;
struct TRoundingUnits {
    long double Units[2 * kCachedDecimals + 1]{};
    TRoundingUnits()
    {
        // Exponents -32 to 32 land at indexes 0 to 64; RoundingUnit adds the same offset when it
        // reads.
        for (int d = -kCachedDecimals; d <= kCachedDecimals; ++d)
            Units[d + kCachedDecimals] = std::pow(10.0L, -d);
    }
};
const TRoundingUnits gRoundingUnits;
} // namespace

long double RoundingUnit(int decimals)
{
    if (decimals >= -kCachedDecimals && decimals <= kCachedDecimals) {
        return gRoundingUnits.Units[decimals + kCachedDecimals];
    }
    return std::pow(10.0L, -decimals);
}

double RoundToDecimals(double value, int decimals)
{
    long double unit = RoundingUnit(decimals);
    // With 2 decimals, 1.236 / 0.01 + 0.5 is 124.1, cut to 124 and scaled back to 1.24. The work
    // stays in long double until the final cast, so the result is narrowed only once.
    return static_cast<double>(std::trunc(static_cast<long double>(value) / unit + 0.5L) * unit);
}

std::int64_t RoundHalfEven(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

std::int32_t PointsBetween(int decimals, double a, double b)
{
    // Positive when b is above a: with 4 decimals, 1.1000 to 1.1005 gives 5.
    return static_cast<std::int32_t>(RoundHalfEven(std::pow(10.0, decimals) * (b - a)));
}

std::int32_t PositionPoints(const ZdEPositionRecord* position, const ZdEInstrumentRecord* instrument)
{
    if (position == nullptr || instrument == nullptr)
        return 0;
    auto p = static_cast<std::int32_t>(
        RoundHalfEven(std::pow(10.0, instrument->Decimals) * (position->OpenPrice - position->ClosePrice)));
    // p is open minus close, the gain of a sale. Opened at 1.2000 and closed at 1.1990 with 4
    // decimals, p is 10: side 2 answers 10, and any other side is treated as a buy and answers
    // -10.
    return position->Side == 2 ? p : -p;
}

std::int32_t PositionPoints(const ZdEPositionRecord* position)
{
    if (position == nullptr)
        return 0;
    // An id the lookup does not know arrives as nil and yields 0 points, the same as an unchanged
    // price.
    return PositionPoints(position, SharedGetInstrument(position->InstrumentId));
}

namespace {

std::string AsciiTrimmed(std::u16string_view text, bool trimEnd)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (trimEnd && end > begin && text[end - 1] == u' ')
        --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        // One unit beyond ASCII empties the whole result, which both number parsers turn into
        // their fallback.
        if (text[i] > 0x7F)
            return std::string();
        out += static_cast<char>(text[i]);
    }
    return out;
}

} // namespace

double StrToFloatDot(std::u16string_view text, double fallback)
{
    std::string s = AsciiTrimmed(text, true);
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    // Keeps out words such as "inf" and "nan", which from_chars would read as numbers; "-inf" gets
    // past this test and is stopped by isfinite below.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '.'))
        return fallback;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The number must use up the whole text: "1.5x" gives the fallback, not 1.5. from_chars
    // ignores the locale, so the decimal sign is always a dot.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return fallback;
    return value;
}

std::int32_t StrToIntDef(std::u16string_view text, std::int32_t fallback)
{
    // Trailing blanks are kept here, unlike in StrToFloatDot, so " 12" reads as 12 but "12 " gives
    // the fallback.
    std::string s = AsciiTrimmed(text, false);
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Values beyond 32 bits, such as 3000000000, set ec and also end in the fallback.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return fallback;
    return value;
}

bool IsTrueText(std::u16string_view text) { return UpperWide(TrimControl(text)) == u"TRUE"; }

// Counts days with the fraction as time of day: 0 ms is 25569.0 and 43200000 ms, half a day, is
// 25569.5.
double UnixMsToDateTime(std::int64_t ms) { return static_cast<double>(ms) / 86400000.0 + 25569.0; }
// Rounding, not truncation, absorbs the small error a day fraction carries as a double, so a
// converted millisecond does not slip to the one before.
std::int64_t DateTimeToUnixMs(double t) { return RoundHalfEven((t - 25569.0) * 86400000.0); }

std::u16string ExpiryText(std::u16string_view mmyy)
{
    static const char16_t* const kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                              u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    // Stays in place when the month is unusable, and the year is still appended: "0327" gives
    // "Mar27", "1327" gives "<n/a>27".
    std::u16string out = u"<n/a>";
    if (mmyy.size() >= 2 && mmyy[0] >= u'0' && mmyy[0] <= u'9' && mmyy[1] >= u'0' && mmyy[1] <= u'9') {
        int month = (mmyy[0] - u'0') * 10 + (mmyy[1] - u'0');
        if (month >= 1 && month <= 12)
            out = kMonths[month - 1];
    }
    if (mmyy.size() >= 4)
        out += mmyy.substr(2, 2);
    return out;
}

std::u16string InstrumentDisplayName(const ZdEInstrumentRecord* instrument)
{
    if (instrument == nullptr)
        return std::u16string();
    std::u16string name = instrument->Text1.Str();
    std::u16string currency;
    if (const ZdICurrency* c = SharedGetCurrency(static_cast<std::int32_t>(instrument->SecondCurrencyId))) {
        currency = c->CurrencySymbol.Str();
    }
    std::uint32_t lot = instrument->InstrumentValue5;
    // Read as signed, so values from 2^31 up turn negative and are hidden like 0 and 1.
    bool lotShown = static_cast<std::int32_t>(lot) > 1;
    if (lotShown)
        currency += u"/" + WideInt(static_cast<std::int32_t>(lot));
    // Type 1 shows the currency only together with a lot, and without a separator: "ABC", "USD"
    // and 100 give "ABCUSD/100", a lot of 1 just "ABC". Other types give "ABC, USD/100".
    if (instrument->InstrumentType == 1)
        return lotShown ? name + currency : name;
    std::u16string text = name.empty() ? currency : name + u", " + currency;
    if (instrument->InstrumentValues2[0] != 0 || instrument->InstrumentValues2[1] != 0) {
        std::int64_t ms = static_cast<std::int64_t>(instrument->InstrumentValues6[0]) |
                          (static_cast<std::int64_t>(instrument->InstrumentValues6[1]) << 32);
        std::time_t seconds = static_cast<std::time_t>(ms / 1000);
        std::tm date{};
        // Broken down in UTC, so the month shown does not depend on the machine's time zone.
        gmtime_r(&seconds, &date);
        char mmyy[8];
        std::strftime(mmyy, sizeof mmyy, "%m%y", &date);
        text += u" " + ExpiryText(FromUtf8(mmyy));
    }
    return text;
}

std::u16string InstrumentDisplayName(std::int32_t instrumentId)
{
    return InstrumentDisplayName(SharedGetInstrument(instrumentId));
}

std::u16string FirstCurrencyOfSymbol(std::u16string_view symbol)
{
    auto slash = symbol.find(u'/');
    // "EUR/USD" gives "EUR"; a symbol without a slash, or starting with one, gives an empty text.
    if (slash == std::u16string_view::npos || slash == 0)
        return std::u16string();
    return std::u16string(symbol.substr(0, slash));
}

std::uint8_t FieldCodeFromLetter(std::u16string_view text)
{
    // The match is exact: lower case or a longer text falls through to 0.
    if (text == u"D")
        return 1;
    if (text == u"B")
        return 2;
    if (text == u"S")
        return 3;
    if (text == u"N")
        return 4;
    return 0;
}

void AddToIdArray(std::vector<std::int32_t>& ids, std::int32_t id, bool unique)
{
    if (unique) {
        // A linear scan per call, so filling a long list with unique set costs quadratic time.
        for (std::int32_t x : ids) {
            if (x == id)
                return;
        }
    }
    ids.push_back(id);
}

int NodeListCount(const TIntRMNode* head)
{
    int n = 0;
    for (; head != nullptr; head = head->Next)
        ++n;
    return n;
}

bool IsOrderWorking(const ZdEOrderRecord* order)
{
    return order != nullptr && (order->Status == 2 || order->Status == 10);
}
bool IsOrderPending(const ZdEOrderRecord* order) { return order != nullptr && order->Status == 1; }
bool IsAggregateOrderWorking(const ZdEAggregateOrderRecord* order)
{
    return order != nullptr && (order->Status == 2 || order->Status == 10);
}

bool InstrumentField72IsZero(std::int32_t instrumentId)
{
    const ZdEInstrumentRecord* instrument = SharedGetInstrument(instrumentId);
    // False also covers an instrument that was not found, so it does not prove the field is
    // nonzero.
    return instrument != nullptr && instrument->InstrumentSubType == 0;
}

bool UserHasPositionsOrTickets(const ZdEUserRecord* user)
{
    if (user == nullptr)
        return false;
    for (const TIntRMNode* node = user->Accounts; node != nullptr; node = node->Next) {
        const auto* account = static_cast<const ZdEDealerAccountRecord*>(node->Record);
        if (account == nullptr)
            continue;
        for (const TIntRMNode* p = account->Positions; p != nullptr; p = p->Next) {
            // Only positions with CashFlag 0 count; an account holding nothing but flagged ones is
            // still checked for tickets.
            if (static_cast<const ZdEPositionRecord*>(p->Record)->CashFlag == 0)
                return true;
        }
        if (account->Tickets != nullptr)
            return true;
    }
    return false;
}

void AddToSummary(ZdPositionsSummary& s, const ZdEPositionRecord& p)
{
    // An amount of exactly 0 is counted among the others, adding nothing to their sum; FPL is
    // added either way.
    if (p.Amount > 0) {
        s.BoughtAmount += std::fabs(p.Amount);
        ++s.BoughtCount;
    } else {
        s.OtherAmount += std::fabs(p.Amount);
        ++s.OtherCount;
    }
    s.FPL += p.FPL;
}

void AddToSummary(ZdTicketsSummary& s, const ZdETicketRecord& t)
{
    if (t.Amount > 0) {
        s.BoughtAmount += t.Amount;
        ++s.BoughtCount;
    } else {
        s.OtherAmount += std::llabs(t.Amount);
        ++s.OtherCount;
    }
    s.FPL += t.FPL;
}

ZdEAccountPropertyRecord MakeAccountPropertyRecord(const ZdIAccountPropertyRecord& source, std::int32_t accountId)
{
    // Zeroed first, so fields not set below hold no leftover bytes.
    ZdEAccountPropertyRecord record{};
    record.AccountId = accountId;
    record.Code = source.Code;
    record.Key = source.Key;
    record.Value = source.Value;
    return record;
}

namespace {

// The terms every order history record takes from its request or order: the
// account, instrument, type, issue time, side and quantity.
template <class Source>
void CopyOrderTerms(ZdEOHRecord* history, const Source* source)
{
    history->AccountId = source->AccountId;
    history->InstrumentId = source->InstrumentId;
    history->OrderType = source->OrderType;
    std::memcpy(history->IssueTime, source->IssueTime, 8);
    // Passed through SideFromByte, so the history holds 0, 1 or 2 whatever the source byte was.
    history->Side = SideFromByte(source->Side);
    history->LotsQty = source->LotsQty;
}

} // namespace

void HistoryFromInput(ZdEOHRecord* history, const ZdIOHRequest* input)
{
    if (history == nullptr || input == nullptr)
        return;
    // OrderId is not written here, while the two order conversions write OrderId and leave
    // RequestId. What the caller had in the other field stays.
    history->RequestId = input->RequestId;
    CopyOrderTerms(history, input);
    history->LotSize = input->LotSize;
    history->Price = input->Price;
    history->Price2 = 0;
    history->Source = SideFromByteB(input->Source);
    // Fills the place that the order conversions take from Status.
    history->OHState = -1;
    history->OrderRef = 0;
    history->OrderFlag = 0;
}

void OrderToHistory(ZdEOHRecord* history, const ZdIOrder* order)
{
    if (history == nullptr || order == nullptr)
        return;
    history->OrderId = order->OrderId;
    CopyOrderTerms(history, order);
    history->LotSize = order->LotSize;
    history->Price = order->Price;
    history->Price2 = order->Price2;
    // Source tells the two order kinds apart: 1 here, 2 for aggregate orders.
    history->Source = 1;
    history->OHState = static_cast<std::int32_t>(order->Status);
    history->OrderRef = order->OrderRef;
    history->OrderFlag = order->OrderFlag;
}

void AggregateOrderToHistory(ZdEOHRecord* history, const ZdIAggregateOrder* order)
{
    if (history == nullptr || order == nullptr)
        return;
    history->OrderId = order->AggregateOrderId;
    CopyOrderTerms(history, order);
    // With a lot size of 1, quantity times lot size is the quantity itself.
    history->LotSize = 1;
    history->Price = order->Price;
    history->Price2 = order->Price2;
    history->Source = 2;
    history->OHState = static_cast<std::int32_t>(order->Status);
    history->OrderRef = 0;
    history->OrderFlag = order->AggFlag;
}

} // namespace zd
