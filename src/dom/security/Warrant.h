#pragma once
// CWarrant: a derivative that also keeps the equity properties it receives
// through the broker's subscriptions with its handlers, and answers local
// EquityPropertyQryReq from them.

#include "dom/security/Derivative.h"
#include "dom/security/EquityPropertyHolder.h"

namespace wyv {

class CWarrant : public CEquityPropertyHolder<CDerivative> {};

} // namespace wyv
