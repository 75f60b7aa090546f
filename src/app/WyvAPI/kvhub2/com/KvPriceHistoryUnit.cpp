#include "app/WyvAPI/kvhub2/com/KvMainConnectionUnit.h"

namespace kvcom {

// The price-history object waits for the engine's price-history accessor.
com::HRESULT TKvMainConnection::SubscribePriceHistory(com::BSTR, kvtlb::kvSymbolSourceId, kvtlb::kvHistoryIntervalUnit,
                                                      com::LONG, com::DATE, com::DATE, com::LONG, com::VARIANT_BOOL,
                                                      com::VARIANT_BOOL, com::VARIANT_BOOL, com::IDispatch** Result)
{
    return NotBuilt("SubscribePriceHistory", Result);
}

} // namespace kvcom
