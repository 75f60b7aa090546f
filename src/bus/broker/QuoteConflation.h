#pragma once
// Which quotes are state updates, and how two pending ones of one address and
// type become one: the policy of the broker queues' conflation maps
// (sys/message/ConflationMap.h) and of the local clients' link outboxes
// (sys/connection/LinkOutbox.h).
//
//   PriceUpd                 the changed prices of a PriceGroup
//   OrderBookTopSummaryUpd   the best bid and ask
//   EquityPropertyUpd        the properties that changed
//
// Two conflate only where every receiver (the gateway's caches, kvhub2's parser
// and items) ends in the same state from the merged one as from the two one
// by one. The rules per field stand in the catalogue's
// data/conflation_rules.csv: a field the newer carries wins, one only the
// pending carries is kept; a clear (ClearFields, ClearInfo, ClearRow), a
// field without a rule or given twice, or an update without its group stops
// the conflation, as does a set of fields a receiver makes of each update alone
// (kvhub2's dividend months and GICS codes, its change and a side's order
// type, the gateway's price movement) where the newer lacks one the pending
// has. The merged message has the newer one's sequence number; a merge builds
// one message at most, and none where the newer sets all the pending one set.
// Every other event (trades, depth commands, orders, accounts, sessions,
// status and control) matters one by one and never conflates.

#include "sys/message/ConflationMap.h"

namespace wyv {

class CQuoteConflation : public IConflationPolicy {
public:
    bool conflates(const CWyvMessage& message) const override;
    LMessagePtr<CWyvMessage> merge(const LMessagePtr<CWyvMessage>& pending,
                                   const LMessagePtr<CWyvMessage>& newer) const override;

    // The one the gateway's paths share.
    static const CQuoteConflation& instance();
};

} // namespace wyv
