#pragma once
// Object references that a message carries inside the process. The message
// holds a 32-bit handle in one of its fields, never the object's address; the
// table holds the reference, filed under the message's buffer, and drops it
// when that buffer is freed, whichever message pointer let it go last. A
// frame that came from outside the process lies in a buffer of its own, so
// its handle never resolves; links refuse such types on receipt anyway
// (isProcessLocalType).

#include "sys/message/WyvMessage.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>

namespace wyv {

class CMessageHandles {
public:
    static CMessageHandles& instance(); // never destroyed

    // A new handle, never 0.
    uint32_t newHandle();
    // Files object for the message's buffer under handle. The last step of
    // building the message: the buffer must be in a data block by the time
    // anything can free it.
    void attach(const CWyvMessage& message, uint32_t handle, LSmartPointer<CRefCounter> object);
    // The object filed for this message's buffer under the handle; empty when
    // none (a copy of the message, a frame from a link, a stale handle).
    LSmartPointer<CRefCounter> find(const CWyvMessage& message, uint32_t handle) const;
    // References filed and not yet released.
    size_t size() const;

private:
    CMessageHandles();
    static void bufferReleased(const void* buffer) noexcept;
    struct CState;
    CState* m_state;
};

// Types whose messages carry values that mean something in this process only
// (handles, member bytes): a link that receives one refuses it. Marked at
// start-up, read without a lock afterwards.
void markProcessLocalType(uint16_t typeId);
bool isProcessLocalType(uint16_t typeId);

} // namespace wyv
