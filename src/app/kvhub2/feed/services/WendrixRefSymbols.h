// TFeedSvc_WendrixRefSymbols (feed-service id 3, the AsxRefSymbols service):
// the reference symbol lists, asked of the gateway. Each list is a symbol
// list subscription of the raw gateway feed (feed 2) under the gateway
// service whose market it belongs to; the service publishes a market's
// reference data as lists of markets of their own, so the gateway caches
// and serves them as it does the realtime lists:
//
//   8  ASX Reference Equities    ALLSYMB.EQSM.ASXREF   service 5 (ASX Equities)
//   9  Asx Reference Warrants    ALLSYMB.WRSM.CLIREF   service 6 (ASX ETOs)
//   10 ASX Reference ETOptions   ALLSYMB.OPSM.CLIREF   service 6
//   12 ASX Issuers               ALLSYMB.EQSM.ASXISS   service 5
//   17 NSX Reference Equities    ALLSYMB.EQSM.NSXREF   service 19 (NSX)
//
// The raw feed answers the list's item itself; it gives a reference list the
// reference kind of symbol data (ReferenceSymbolsOf). Any other source is
// answered with an error message. Pump thread only.
#pragma once

#include <memory>
#include <string>

#include "app/kvhub2/feed/services/FeedSvc.h"
#include "app/kvhub2/model/ListDataMessages.h"

namespace ulmar {

inline constexpr int FeedSvcIdRefSymbols = 3;

// The gateway address and service of a reference list; false for a source
// that is not one.
bool ReferenceListAddress(std::uint8_t symbolSourceId, std::string& address, std::uint8_t& serviceId);
// Whether the source's list is a reference list (it takes reference symbol data).
bool IsReferenceListSource(std::uint8_t symbolSourceId);
// The gateway's symbol data as the source's reference list holds it: the
// security name is the symbol's name; the options and warrants keep their
// terms, the contract size being an option's contract multiplier and a
// warrant's warrants per share.
std::unique_ptr<TSymbolsDataArray> ReferenceSymbolsOf(std::uint8_t symbolSourceId, const TSymbolsDataArray& gateway);

class TFeedSvc_WendrixRefSymbols : public TFeedSvc {
public:
    // raw: the raw gateway feed, which outlives this one's subscriptions.
    TFeedSvc_WendrixRefSymbols(TServices& services, TFeedSvc& raw);

    void Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, std::uint8_t serviceId,
                   const std::string& address, std::uint8_t symbolSourceId, bool queryOnly,
                   std::int64_t dataItemId) override;
    void Unsubscribe(std::int64_t dataItemId) override;
    void Resubscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, const std::string& address,
                     std::uint8_t symbolSourceId, std::int64_t dataItemId) override;
    bool IsSourceSupported(std::uint8_t serviceId) const override;

private:
    TFeedSvc& FRaw;
};

} // namespace ulmar
