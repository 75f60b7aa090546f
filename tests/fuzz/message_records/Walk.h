#pragma once
// What the generated walker of the record fuzz target uses: a frame dumped as one
// typed class, where a refusal by the message core is an answer, not a fault.
#include "da/message/MainMessages.h"
#include "sys/error/WyvException.h"

namespace wyv::fuzz {

template <typename T>
void dumpAs(const CWyvMessage* m)
{
    try {
        (void)static_cast<const T*>(m)->dump(0);
    } catch (const CWyvMessageError&) {
    } catch (const CMessageFieldException&) {
    }
}

// Dumps the frame as every main-family class that carries groups or lists.
void walkAll(const CWyvMessage* m);

} // namespace wyv::fuzz
