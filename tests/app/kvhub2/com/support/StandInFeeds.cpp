// The engine's feeds for the benchmarks that run wyvsim in process: the
// gateway's, with the reference-symbol stand-in as feed 3. Apart from the COM
// objects, whose conversion tables name the engine's enumerations as well.
#include "tests/app/kvhub2/com/support/StandInFeeds.h"

#include "app/kvhub2/engine/WendrixFeedSvcs.h"
#include "app/kvhub2/model/SymbolSources.h"
#include "tests/app/kvhub2/support/EngineStandIns.h"

namespace kvtest {

ulmar::TFeedSvcFactory StandInFeeds(const std::string& referenceFixture)
{
    return [referenceFixture](ulmar::TDataMgr& mgr, int id) -> std::unique_ptr<ulmar::TFeedSvc> {
        if (id == 3)
            return std::make_unique<ulmar::test::TReferenceSymbolsStandIn>(mgr.Services(), referenceFixture);
        return ulmar::CreateWendrixFeedSvc(mgr, id);
    };
}

} // namespace kvtest
