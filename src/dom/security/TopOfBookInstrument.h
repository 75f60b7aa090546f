#pragma once
// Currencies, futures, commodities and cash instruments: securities that
// also keep the top of book (with the number of bids and asks at the best
// price), answering OrderBookTopSummaryQryReq and SecurityQryReq once their
// first snapshot of each arrived. The four share this class; each keeps its
// own name and factory key ("CR", "FT", "CM", "CH").

#include "dom/security/TopOfBookSecurity.h"

namespace wyv {

class CTopOfBookInstrument : public CTopOfBookSecurity {
public:
    void unregisterBroker() override;

protected:
    CTopOfBookInstrument() : CTopOfBookSecurity(true) {}
};

class CCurrency : public CTopOfBookInstrument {};
class CFuture : public CTopOfBookInstrument {};
class CCommodity : public CTopOfBookInstrument {};
class CCashInstrument : public CTopOfBookInstrument {};

} // namespace wyv
