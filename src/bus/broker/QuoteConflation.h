#pragma once
// Which quotes are state updates, and how two pending ones of one address and
// type become one: the policy of the conflation maps (sys/message/
// ConflationMap.h) of the broker's queues and of the local clients' links.
//
//   PriceUpd                 the changed prices of a PriceGroup, cleared ones
//                            in ClearFields, or ClearInfo (all cleared): merged
//                            field by field as the security applies them
//   OrderBookTopSummaryUpd   the best bid and ask, each side's fields stored
//                            when present, its presence set by a volume and
//                            ended by ClearRow: merged side by side
//   EquityPropertyUpd        the properties that changed: merged field by field
//
// The totals a price update carries (volume, trades, turnover) are the day's
// totals, not increments, so the newest is right. A merged message has the
// newer one's sequence number and its other fields. Every other event
// (trades, depth commands, orders, accounts, sessions, status and control)
// matters one by one and never conflates.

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
