// Status changes straight into an engine security item, for the server's
// tests (apart from them: the item's headers and the COM tables name the
// engine's enumerations alike).
#include "app/kvhub2/items/market/StandardDataItems.h"

namespace kvtest {

void SetSecurityStatus(ulmar::TSecurity* item, int status) { item->SetStatus(ulmar::TDataItemStatus(status)); }

} // namespace kvtest
