#include "sys/smartptr/RefCounter.h"

#include "sys/error/Assert.h"

namespace wyv {

CRefCounter::~CRefCounter() = default;

void smartPointerNullAccess()
{
    wyvAssert(false, "m_pPointer is NULL", "sys/smartptr/smartpointer", 62);
    throwLogicError("m_pPointer is NULL"); // not reached: the assertion raises
}

} // namespace wyv
