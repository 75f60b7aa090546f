#include "sys/error/SEException.h"

#include "sys/error/Assert.h"

namespace wyv::SEException {

exception::exception(const platform::FaultRecord* pointers) : m_pointers(pointers)
{
    wyvAssert(pointers != nullptr, "bad exception data", __FILE__, __LINE__);
}

// Each class's text and the switch from a code to its class.
#include "SEExceptionTable.inc"

} // namespace wyv::SEException
