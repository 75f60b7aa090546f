#include "sys/message/MessagePtr.h"

namespace wyv {

namespace {
constexpr const char* SOURCE = "sys/message/MessagePtr";
}

void messagePointerNullAccess()
{
    wyvAssert(false, "m_pPointer is NULL", SOURCE, 130);
    throwLogicError("m_pPointer is NULL"); // not reached: the assertion raises
}

void messagePointerRaced()
{
    wyvAssert(false, "SmartPtr instance accessed from multiple threads", SOURCE, 241);
    throwLogicError("SmartPtr instance accessed from multiple threads");
}

void invalidMessageDowncast(const CMessageTypeDef& from, const CMessageTypeDef& to)
{
    const std::string text = "invalid message_downcast: FromT:" + from.getName() + " ToT:" + to.getName();
    wyvAssert(false, text.c_str(), SOURCE, 318);
    throwLogicError(text);
}

} // namespace wyv
