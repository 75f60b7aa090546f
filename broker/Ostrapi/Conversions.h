// Conversions between the internal API's flat records, the data layer's
// import records and the host's records. Every converter fills a zeroed
// target; byte offsets are those of the packed source and target layouts.
// Pure functions, any thread; the position key table has its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "broker/Kolapi/flat/FlatRecordsGen.h"
#include "platform/sync/Lockable.h"
#include "broker/Ostrapi/OstrapiRecords.h"
#include "broker/Zd/common/Records.h"

namespace ostrapi {

// Nearest integer, halves to even.
std::int64_t RoundHalfEven(double v);
// Milliseconds since 1970 to days since 1899-12-30, and back (nearest).
double UnixMsToDateTime(std::int64_t ms);
std::int64_t DateTimeToUnixMs(double t);
// Ceiling as the lot sizes take it: truncated, plus one above a fraction.
std::int32_t LotCeiling(double v);
// A price brought to d decimal places: (v / 10^-d + 0.5) truncated, times 10^-d.
double RoundToDecimals(double v, std::int32_t d);

// Low bytes of the text's UTF-16 units into n characters, zero-padded, no
// terminator when full.
void ToHostText(char* dest, std::size_t n, const std::u16string& text);
std::u16string WideText(const char16_t* units, std::size_t max);
// Leading and trailing characters up to the blank removed, on the UTF-16 text.
std::u16string TrimText(const std::u16string& text);

// The data layer keys a position by one int32 made from (instrument,
// account). A formula cannot keep every pair apart in 32 bits (the old one
// gave instrument 300 of account 0 and instrument 44 of account 1 one key),
// so each pair gets the next free key the first time it is seen and keeps
// it until Clear.
class TPositionKeys {
public:
    std::int32_t KeyOf(std::int32_t instrument, std::int32_t account) WYV_EXCLUDES(FLock);
    void Clear() WYV_EXCLUDES(FLock);

private:
    wyv::Mutex FLock;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> FKeys WYV_GUARDED_BY(FLock);
    std::int32_t FNext WYV_GUARDED_BY(FLock) = 1;
};

// The instrument's name as the data layer keeps it, empty when unknown.
using TInstrumentName = std::function<std::u16string(std::int32_t instrumentId)>;

void KolapiOrder7ToZdIOrder(const kolapi::TFlatOrder7& s, zd::ZdIOrder& t);
void KolapiInstrumentToZd(const kolapi::TFlatInstrument9& s, zd::ZdIInstrument& t);
void KolapiCurrencyToZd(const kolapi::TFlatCurrency& s, zd::ZdICurrency& t);
void KolapiProfileToZd(const kolapi::TFlatProfile& s, zd::ZdIProfileRecord& t);
void KolapiProfilePropertyToZd(const kolapi::TFlatAccountProp2& s, std::int32_t profileId,
                               zd::ZdEProfilePropertyRecord& t);
void KolapiAccountToZd(const kolapi::TFlatAccount2& s, zd::ZdIUserAccountRecord& t);
void KolapiAccountPropertyToZd(const kolapi::TFlatAccountProp2& s, zd::ZdIAccountPropertyRecord& t);
// The id array (calloc; nil without profiles) is the caller's to free.
void KolapiAccountProfileToZd(const kolapi::TFlatAccountProfiles& s, zd::ZdIProfileListRecord& t);
void KolapiAccountDataToZd(const kolapi::TFlatAccount2& s, zd::ZdIAccountDataRecord& t);
void KolapiPosition4ToZd(const kolapi::TFlatPosition4& s, TPositionKeys& keys, const TInstrumentName& name,
                         zd::ZdIPositionRecord& t);
void KolapiPosition5ToZd(const kolapi::TFlatPosition5& s, TPositionKeys& keys, zd::ZdIPositionRecord& t);
// e: one balance element; account, owner, user: the notification's int32 at 0, 4 and 8.
void KolapiBalanceToZd(const kolapi::TFlatBalanceChanged& e, std::int32_t account, std::int32_t owner,
                       std::int32_t user, TPositionKeys& keys, zd::ZdIPositionRecord& t);
// name must outlive the data layer call (t.Text points into it).
void KolapiTicketToZd(const kolapi::TFlatTicket& s, const std::u16string& name, zd::ZdITicketRecord& t);

// Host records; multiplier 1 and an empty name for an unknown instrument.
void HostQuote(const kolapi::TFlatQuote& s, const std::u16string& name, std::int32_t multiplier, OstrapiQuote& t);
void HostQuoteAggregate(const kolapi::TFlatQuoteAggregate& s, std::int32_t multiplier, OstrapiQuoteAggregate& t);
void HostRfq(const kolapi::TFlatRfq3& s, OstrapiRfq& t);

} // namespace ostrapi
