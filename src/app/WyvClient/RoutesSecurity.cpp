#include "app/WyvClient/RoutesSecurity.h"

#include "dom/Security/Equity.h"
#include "dom/Security/Kinds.h"
#include "dom/Security/TopOfBookInstrument.h"
#include "dom/Security/Warrant.h"

namespace wyv {

namespace {
template <typename T>
CCacheableCreator creatorOf()
{
    return CCacheableCreator(new LStandardCreator<LSmartPointer<ICacheable>, T>);
}
} // namespace

void registerSecurityCreators(CCacheManager& cache)
{
    const CCacheableCreator options = creatorOf<COptionSeries>();
    for (const char* kind : {"IECO", "IEPO", "AECO", "AEPO", "AACO", "AAPO", "ACC"})
        cache.registerCreator(kind, options);
    cache.registerCreator("IX", creatorOf<CIndex>());
    cache.registerCreator("EQ", creatorOf<CEquity>());
    cache.registerCreator("WR", creatorOf<CWarrant>());
    cache.registerCreator("CR", creatorOf<CCurrency>());
    cache.registerCreator("FT", creatorOf<CFuture>());
    cache.registerCreator("CM", creatorOf<CCommodity>());
    cache.registerCreator("CH", creatorOf<CCashInstrument>());
    cache.registerCreator("TMC", creatorOf<CTailorMadeCombo>());
}

} // namespace wyv
