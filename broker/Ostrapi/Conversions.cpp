#include "broker/Ostrapi/Conversions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ostrapi {

namespace {

template <class T>
T At(const void* record, std::size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(record) + offset, sizeof v);
    return v;
}

template <class T>
void Put(void* record, std::size_t offset, T v)
{
    std::memcpy(static_cast<std::uint8_t*>(record) + offset, &v, sizeof v);
}

void Copy(void* t, std::size_t to, const void* s, std::size_t from, std::size_t n)
{
    std::memcpy(static_cast<std::uint8_t*>(t) + to, static_cast<const std::uint8_t*>(s) + from, n);
}

// A source wide text of `sourceUnits` at `from` as a wide text of n units at
// `to`: unit i where the text has one (up to its first zero), else 0.
void PutWide(void* t, std::size_t to, std::size_t n, const void* s, std::size_t from, std::size_t sourceUnits)
{
    bool ended = false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = 0;
        if (!ended && i < sourceUnits) {
            c = At<char16_t>(s, from + 2 * i);
            ended = c == 0;
        }
        Put<char16_t>(t, to + 2 * i, c);
    }
}

void PutWideText(void* t, std::size_t to, std::size_t n, const std::u16string& text)
{
    for (std::size_t i = 0; i < n; ++i)
        Put<char16_t>(t, to + 2 * i, i < text.size() ? text[i] : u'\0');
}

void Zero(void* t, std::size_t n) { std::memset(t, 0, n); }

} // namespace

std::int64_t RoundHalfEven(double v) { return static_cast<std::int64_t>(std::nearbyint(v)); }

double UnixMsToDateTime(std::int64_t ms) { return static_cast<double>(ms) / 86400000.0 + 25569.0; }

std::int64_t DateTimeToUnixMs(double t) { return RoundHalfEven((t - 25569.0) * 86400000.0); }

std::int32_t LotCeiling(double v)
{
    const double whole = std::trunc(v);
    return static_cast<std::int32_t>(whole) + (v - whole > 0 ? 1 : 0);
}

double RoundToDecimals(double v, std::int32_t d)
{
    const double unit = std::pow(10.0, -d);
    return std::trunc(v / unit + 0.5) * unit;
}

void ToHostText(char* dest, std::size_t n, const std::u16string& text)
{
    for (std::size_t i = 0; i < n; ++i)
        dest[i] = i < text.size() ? static_cast<char>(text[i] & 0xFF) : '\0';
}

std::u16string WideText(const char16_t* units, std::size_t max)
{
    // Texts of packed records may sit at odd offsets: read unit by unit.
    std::u16string s;
    for (std::size_t i = 0; units != nullptr && i < max; ++i) {
        char16_t c;
        std::memcpy(&c, reinterpret_cast<const std::uint8_t*>(units) + 2 * i, sizeof c);
        if (c == 0)
            break;
        s += c;
    }
    return s;
}

std::u16string TrimText(const std::u16string& text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && text[first] <= u' ')
        ++first;
    while (last > first && text[last - 1] <= u' ')
        --last;
    return text.substr(first, last - first);
}

std::int32_t TPositionKeys::KeyOf(std::int32_t instrument, std::int32_t account)
{
    wyv::LockGuard g(FLock);
    auto [it, added] = FKeys.try_emplace({instrument, account}, FNext);
    if (added)
        ++FNext;
    return it->second;
}

void TPositionKeys::Clear()
{
    wyv::LockGuard g(FLock);
    FKeys.clear();
    FNext = 1;
}

void KolapiOrder7ToZdIOrder(const kolapi::TFlatOrder7& s, zd::ZdIOrder& t)
{
    Zero(&t, sizeof t);
    const std::int32_t type = s.F6;
    t.OrderId = static_cast<std::uint32_t>(s.F3);
    t.Side = s.F2 == 1 ? 1 : s.F2 == 2 ? 2 : 0;
    t.OrderRef = static_cast<std::uint32_t>(RoundHalfEven(s.F29));
    t.AccountId = static_cast<std::uint32_t>(s.F4);
    t.Status = static_cast<std::uint32_t>(s.F5);
    t.OrderType = static_cast<std::uint32_t>(type);
    t.OrderValue1 = static_cast<std::uint32_t>(s.F7);
    t.InstrumentId = static_cast<std::uint32_t>(s.F8);
    t.LotsQty = static_cast<std::uint32_t>(s.F9);
    t.RqLotsQty = static_cast<std::uint32_t>(s.F10);
    t.LotSize = static_cast<std::uint32_t>(s.F12);
    t.Price = static_cast<float>(type == 2 ? s.F13 : s.F14);
    t.Price2 = static_cast<float>(s.F15);
    Put<std::int64_t>(&t, offsetof(zd::ZdIOrder, IssueTime), s.F16);
    t.LinkFlag = static_cast<std::uint32_t>(s.F17);
    t.ParentOrderId = static_cast<std::uint32_t>(s.F18);
    Put<std::int32_t>(t.OrderValues2, 0, s.F19);
    Put<std::int64_t>(t.OrderValues2, 4, s.F20);
    Put<std::int64_t>(t.OrderValues2, 12, s.F21);
    Put<std::int32_t>(t.OrderValues2, 20, s.F22);
    t.OrderFlag = s.F26;
    t.OrderValue3 = static_cast<std::uint32_t>(s.F28);
    Put<std::int64_t>(&t, offsetof(zd::ZdIOrder, Version), s.F32);
    t.OrderValue4 = type == 9 ? static_cast<std::uint32_t>(RoundHalfEven(s.F29)) : 0;
}

void KolapiInstrumentToZd(const kolapi::TFlatInstrument9& s, zd::ZdIInstrument& t)
{
    Zero(&t, sizeof t);
    Copy(&t, 0, &s, 0, 4);
    PutWide(&t, 4, 32, &s, 4, 256);
    Copy(&t, 68, &s, 524, 4);
    Copy(&t, 72, &s, 528, 4);
    Put<std::int32_t>(&t, 76, -1);
    Copy(&t, 80, &s, 516, 4);
    Copy(&t, 84, &s, 520, 4);
    Put<std::int32_t>(&t, 88, static_cast<std::int32_t>(RoundHalfEven(At<double>(&s, 1044))));
    Copy(&t, 92, &s, 1052, 16);
    PutWide(&t, 108, 32, &s, 532, 256);
    Copy(&t, 172, &s, 1068, 1);
    PutWide(&t, 173, 128, &s, 1069, 256);
    Copy(&t, 429, &s, 1581, 8);
    Copy(&t, 437, &s, 1589, 1);
    Copy(&t, 438, &s, 1590, 4);
    PutWide(&t, 442, 256, &s, 1594, 256);
    Copy(&t, 954, &s, 2106, 8);
    PutWide(&t, 962, 256, &s, 2114, 256);
    PutWide(&t, 1474, 256, &s, 2626, 256);
    Put<std::int32_t>(&t, 1986, static_cast<std::int32_t>(RoundHalfEven(At<double>(&s, 3138))));
    Put<std::int32_t>(&t, 1990, static_cast<std::int32_t>(RoundHalfEven(At<double>(&s, 3146))));
    Copy(&t, 1994, &s, 3154, 8);
    Put<std::int32_t>(&t, 2002, static_cast<std::int32_t>(RoundHalfEven(At<double>(&s, 3162))));
    Copy(&t, 2006, &s, 3170, 1);
    Copy(&t, 2007, &s, 3171, 8);
}

void KolapiCurrencyToZd(const kolapi::TFlatCurrency& s, zd::ZdICurrency& t)
{
    Zero(&t, sizeof t);
    Copy(&t, 0, &s, 0, 4);
    PutWide(&t, 4, 8, &s, 4, 8);
    Copy(&t, 20, &s, 20, 1);
    Copy(&t, 21, &s, 21, 8);
    Put<float>(&t, 29, static_cast<float>(At<double>(&s, 29)));
    Put<float>(&t, 33, static_cast<float>(At<double>(&s, 37)));
    Copy(&t, 37, &s, 45, 4);
    PutWide(&t, 41, 32, &s, 49, 33);
}

void KolapiProfileToZd(const kolapi::TFlatProfile& s, zd::ZdIProfileRecord& t)
{
    Zero(&t, sizeof t);
    t.ProfileId = s.F1;
    t.Version = s.F2;
    PutWideText(&t, offsetof(zd::ZdIProfileRecord, Name), 32, TrimText(WideText(s.F3, 256)));
    t.TypeCode = s.F4;
    PutWide(&t, offsetof(zd::ZdIProfileRecord, Text2), 32, s.F5, 0, 256);
    t.Value144 = s.F6;
    t.CommonMarker = s.F7;
}

void KolapiProfilePropertyToZd(const kolapi::TFlatAccountProp2& s, std::int32_t profileId,
                               zd::ZdEProfilePropertyRecord& t)
{
    Zero(&t, sizeof t);
    t.PropertyId = s.F1;
    t.Value4 = s.F2;
    t.Key = s.F3;
    t.ProfileId = profileId;
    PutWide(&t, offsetof(zd::ZdEProfilePropertyRecord, Value), 32, s.F4, 0, 256);
}

void KolapiAccountToZd(const kolapi::TFlatAccount2& s, zd::ZdIUserAccountRecord& t)
{
    Zero(&t, sizeof t);
    t.UserId = s.F2;
    t.AccId = s.F1;
    t.OwnerId = s.F2;
    t.TraderId = s.F3;
    t.CreditLine = s.F9;
    t.CurrencyId = s.F6;
}

void KolapiAccountPropertyToZd(const kolapi::TFlatAccountProp2& s, zd::ZdIAccountPropertyRecord& t)
{
    Zero(&t, sizeof t);
    t.Code = s.F2;
    t.Key = s.F3;
    PutWide(&t, offsetof(zd::ZdIAccountPropertyRecord, Value), 32, s.F4, 0, 256);
}

void KolapiAccountProfileToZd(const kolapi::TFlatAccountProfiles& s, zd::ZdIProfileListRecord& t)
{
    Zero(&t, sizeof t);
    t.OwnerId = s.F1;
    t.Version = s.F2;
    if (s.F3 == nullptr || s.F3->Count <= 0 || s.F3->Items == nullptr)
        return;
    auto* ids = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(s.F3->Count), sizeof(std::int32_t)));
    if (ids == nullptr)
        throw std::bad_alloc();
    const auto* items = static_cast<const kolapi::TFlatProfileTypeId*>(s.F3->Items);
    for (std::int32_t i = 0; i < s.F3->Count; ++i)
        ids[i] = items[i].F2;
    t.ProfileIds = ids;
    t.Count = s.F3->Count;
}

void KolapiAccountDataToZd(const kolapi::TFlatAccount2& s, zd::ZdIAccountDataRecord& t)
{
    Zero(&t, sizeof t);
    Copy(&t, 0, &s, 0, 13);
    Copy(&t, 13, &s, 13, 8);
    Put<double>(&t, 21, static_cast<double>(s.F7));
    Put<double>(&t, 29, static_cast<double>(s.F8));
    Put<double>(&t, 37, s.F9);
    Put<std::int64_t>(&t, 47, s.F10);
}

void KolapiPosition4ToZd(const kolapi::TFlatPosition4& s, TPositionKeys& keys, const TInstrumentName& name,
                         zd::ZdIPositionRecord& t)
{
    Zero(&t, sizeof t);
    t.PositionId = keys.KeyOf(s.F5, s.F2);
    t.AccountId = s.F2;
    t.UserId = s.F3;
    t.OwnerId = s.F4;
    t.InstrumentId = s.F5;
    if (name)
        PutWideText(&t, offsetof(zd::ZdIPositionRecord, NotRead20), 8, name(s.F5));
    t.Amount = s.F7;
    t.ValueTerm = s.F8;
    t.Margin = s.F9;
    t.Carried72 = 0;
    Put<std::int64_t>(&t, offsetof(zd::ZdIPositionRecord, Carried72), s.F10);
    t.CashFlag = s.F6;
    t.Version = static_cast<std::int32_t>(s.F11);
}

void KolapiPosition5ToZd(const kolapi::TFlatPosition5& s, TPositionKeys& keys, zd::ZdIPositionRecord& t)
{
    Zero(&t, sizeof t);
    t.PositionId = keys.KeyOf(s.F4, s.F1);
    t.AccountId = s.F1;
    t.UserId = s.F2;
    t.OwnerId = s.F3;
    t.InstrumentId = s.F4;
    t.Amount = s.F6;
    t.ValueTerm = s.F7;
    t.Margin = s.F8;
    Put<std::int64_t>(&t, offsetof(zd::ZdIPositionRecord, Carried72), s.F9);
    t.CashFlag = s.F5;
    t.Version = static_cast<std::int32_t>(s.F12);
}

void KolapiBalanceToZd(const kolapi::TFlatBalanceChanged& e, std::int32_t account, std::int32_t owner,
                       std::int32_t user, TPositionKeys& keys, zd::ZdIPositionRecord& t)
{
    Zero(&t, sizeof t);
    t.PositionId = keys.KeyOf(e.F1, account);
    t.AccountId = account;
    t.UserId = user;
    t.OwnerId = owner;
    t.InstrumentId = e.F1;
    t.Amount = e.F2;
    t.ValueTerm = e.F3;
    t.CashFlag = 1;
    t.Version = static_cast<std::int32_t>(e.F4);
}

void KolapiTicketToZd(const kolapi::TFlatTicket& s, const std::u16string& name, zd::ZdITicketRecord& t)
{
    Zero(&t, sizeof t);
    t.TicketId = s.F1;
    t.AccountId = s.F2;
    t.InstrumentId = s.F3;
    t.Text = name.c_str();
    Copy(&t, offsetof(zd::ZdITicketRecord, Carried), &s, offsetof(kolapi::TFlatTicket, F4), 44);
}

void HostQuote(const kolapi::TFlatQuote& s, const std::u16string& name, std::int32_t multiplier, OstrapiQuote& t)
{
    Zero(&t, sizeof t);
    t.InstrumentId = s.F1;
    ToHostText(t.SymbolName, sizeof t.SymbolName, name);
    t.FirstPrice = s.F2 * multiplier;
    t.SecondPrice = s.F3 * multiplier;
    t.QuoteTime = UnixMsToDateTime(s.F4);
}

void HostQuoteAggregate(const kolapi::TFlatQuoteAggregate& s, std::int32_t multiplier, OstrapiQuoteAggregate& t)
{
    Zero(&t, sizeof t);
    t.AggregateTypeId = s.F2;
    t.InstrumentId = s.F3;
    t.OpenBid = s.F4 * multiplier;
    t.CloseBid = s.F6 * multiplier;
    t.HighBid = s.F8 * multiplier;
    t.LowBid = s.F10 * multiplier;
    t.StartTime = UnixMsToDateTime(s.F12);
}

void HostRfq(const kolapi::TFlatRfq3& s, OstrapiRfq& t)
{
    Zero(&t, sizeof t);
    t.RfqId = s.F1;
    t.InstrumentId = s.F2;
    t.OrderId = s.F3;
    t.DealerId = s.F4;
    t.AccountId = s.F5;
    t.StateId = s.F6;
    t.IssueDate = UnixMsToDateTime(s.F7);
    t.ExpireDate = UnixMsToDateTime(s.F8);
    ToHostText(t.Operation, 2, WideText(s.F9, 2));
    t.LotsQty = s.F10;
    t.LotSize = s.F11;
    t.Bid = s.F12;
    t.Ask = s.F13;
}

} // namespace ostrapi
