#pragma once
// The security kinds without behaviour of their own: an index is a plain
// security; option series and tailor-made combinations are derivatives.

#include "dom/Security/Derivative.h"

namespace wyv {

class CIndex : public CSecurity {
public:
    CIndex() = default;
};

class COptionSeries : public CDerivative {
public:
    COptionSeries() = default;
};

class CTailorMadeCombo : public CDerivative {
public:
    CTailorMadeCombo() = default;
};

} // namespace wyv
