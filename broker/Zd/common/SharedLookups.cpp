/*
 * Forwards each lookup by id to a function pointer in one global table, passing along the object
 * bound with it.
 */
#include "broker/Zd/common/SharedLookups.h"

namespace zd {
namespace {
TSharedLookups gLookups;
}

// The table is copied but Object stays a bare pointer, so it must outlive the binding; unbind
// before freeing it.
void BindSharedLookups(const TSharedLookups& lookups) { gLookups = lookups; }
void UnbindSharedLookups() { gLookups = TSharedLookups{}; }

// Each slot is tested by itself, so a partly filled table works.
#define ZD_LOOKUP(Name, Type, Slot) \
    Type* Name(std::int32_t id) { return gLookups.Slot != nullptr ? gLookups.Slot(gLookups.Object, id) : nullptr; }
ZD_LOOKUP(SharedGetInstrument, ZdEInstrumentRecord, Instrument)
ZD_LOOKUP(SharedGetCurrency, ZdICurrency, Currency)
ZD_LOOKUP(SharedGetAccount, ZdEDealerAccountRecord, Account)
ZD_LOOKUP(SharedGetUser, ZdEUserRecord, User)
ZD_LOOKUP(SharedGetCounterparty, ZdICounterparty, Counterparty)
ZD_LOOKUP(SharedGetQuoteInfo, ZdEQuoteInfoRecord, QuoteInfo)
#undef ZD_LOOKUP

double SharedGetAccountInstrumentValue(std::int32_t account, std::int32_t instrument)
{
    if (gLookups.AccountInstrumentValue == nullptr)
        return -1.0;
    return gLookups.AccountInstrumentValue(gLookups.Object, account, instrument);
}

} // namespace zd
