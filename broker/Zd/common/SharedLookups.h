// Library-wide lookups through which code that must not know the store
// (sorting, filtering, the shared procedures) reaches its records. Unbound
// lookups answer nil (-1.0 for the account-instrument value).
#pragma once

#include <cstdint>

#include "broker/Zd/common/Records.h"

namespace zd {

struct TSharedLookups {
    void* Object = nullptr;
    ZdEInstrumentRecord* (*Instrument)(void* object, std::int32_t id) = nullptr;
    ZdICurrency* (*Currency)(void* object, std::int32_t id) = nullptr;
    ZdEDealerAccountRecord* (*Account)(void* object, std::int32_t id) = nullptr;
    ZdEUserRecord* (*User)(void* object, std::int32_t id) = nullptr;
    ZdICounterparty* (*Counterparty)(void* object, std::int32_t id) = nullptr;
    ZdEQuoteInfoRecord* (*QuoteInfo)(void* object, std::int32_t id) = nullptr;
    // Reserved: a value by account and instrument; no store operation is bound.
    double (*AccountInstrumentValue)(void* object, std::int32_t account, std::int32_t instrument) = nullptr;
};

void BindSharedLookups(const TSharedLookups& lookups);
void UnbindSharedLookups();

ZdEInstrumentRecord* SharedGetInstrument(std::int32_t id);
ZdICurrency* SharedGetCurrency(std::int32_t id);
ZdEDealerAccountRecord* SharedGetAccount(std::int32_t id);
ZdEUserRecord* SharedGetUser(std::int32_t id);
ZdICounterparty* SharedGetCounterparty(std::int32_t id);
ZdEQuoteInfoRecord* SharedGetQuoteInfo(std::int32_t id);
double SharedGetAccountInstrumentValue(std::int32_t account, std::int32_t instrument);

} // namespace zd
