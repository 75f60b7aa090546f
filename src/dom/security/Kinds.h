#pragma once
// The security kinds without behaviour of their own: an index is a plain
// security; option series and tailor-made combinations are derivatives.

#include "dom/security/Derivative.h"

namespace wyv {

class CIndex : public CSecurity {};

class COptionSeries : public CDerivative {};

class CTailorMadeCombo : public CDerivative {
public:
    // Its symbol record and legs into a CombinationSymbolGroup entry.
    void writeCombinationSymbolItem(const LSmartPointer<CCombinationSymbolItem>& entry) const override;
    const CCombinationSymbolData& combination() const { return m_combination; }

protected:
    void readSymbolUpdate(const LMessagePtr<CWyvMessage>& update) override WYV_REQUIRES(m_lock);

private:
    CCombinationSymbolData m_combination;
};

} // namespace wyv
