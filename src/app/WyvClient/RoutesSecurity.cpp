/*
 * Maps address kinds to the instrument classes that cache them. The three functions differ only in
 * the kinds they file, and each takes its creators from creatorOf.
 */
#include "app/WyvClient/RoutesSecurity.h"

#include "dom/security/Equity.h"
#include "dom/security/Kinds.h"
#include "dom/security/TopOfBookInstrument.h"
#include "dom/security/Warrant.h"

namespace wyv {

namespace {
// Makes a new creator on each call, so a creator is shared only where the caller keeps the result
// and files it again.
template <typename T>
CCacheableCreator creatorOf()
{
    return CCacheableCreator(new LStandardCreator<LSmartPointer<ICacheable>, T>);
}
} // namespace

CCacheableCreator registerOptionCreators(CCacheManager& cache)
{
    // Made once, outside the loop, so that the six option kinds and the caller's later one all use
    // the same creator.
    CCacheableCreator options = creatorOf<COptionSeries>();
    for (const char* kind : {"IECO", "IEPO", "AECO", "AEPO", "AACO", "AAPO"})
        cache.registerCreator(kind, options);
    return options;
}

void registerSecurityCreators(CCacheManager& cache)
{
    cache.registerCreator("IX", creatorOf<CIndex>());
    cache.registerCreator("EQ", creatorOf<CEquity>());
    cache.registerCreator("WR", creatorOf<CWarrant>());
    cache.registerCreator("CR", creatorOf<CCurrency>());
}

void registerInstrumentCreators(CCacheManager& cache)
{
    cache.registerCreator("FT", creatorOf<CFuture>());
    cache.registerCreator("CM", creatorOf<CCommodity>());
    cache.registerCreator("CH", creatorOf<CCashInstrument>());
    cache.registerCreator("TMC", creatorOf<CTailorMadeCombo>());
}

} // namespace wyv
