#include "da/message/MessageHandles.h"

#include "sys/memory/DataBlock.h"

#include <atomic>
#include <bitset>
#include <mutex>
#include <unordered_map>

namespace wyv {

namespace {

std::bitset<65536> g_processLocalTypes;

} // namespace

struct CMessageHandles::CState {
    struct CEntry {
        uint32_t handle;
        LSmartPointer<CRefCounter> object;
    };
    mutable std::mutex lock;
    std::unordered_map<const void*, CEntry> byBuffer;
    std::atomic<size_t> live{0};
    std::atomic<uint32_t> next{0};
};

CMessageHandles::CMessageHandles() : m_state(new CState) {}

CMessageHandles& CMessageHandles::instance()
{
    static CMessageHandles* const table = new CMessageHandles;
    return *table;
}

uint32_t CMessageHandles::newHandle()
{
    uint32_t handle;
    do {
        handle = m_state->next.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (handle == 0);
    return handle;
}

void CMessageHandles::attach(const CWyvMessage& message, uint32_t handle, LSmartPointer<CRefCounter> object)
{
    // Installed on first use, so processes that never carry a handle pay
    // nothing when they free a buffer.
    static const bool hooked = (WYV_Data_Block::setReleaseHook(&CMessageHandles::bufferReleased), true);
    (void)hooked;
    LSmartPointer<CRefCounter> replaced;
    {
        std::lock_guard guard(m_state->lock);
        auto [it, inserted] = m_state->byBuffer.try_emplace(message.bytes(), CState::CEntry{handle, object});
        if (!inserted) {
            // A second reference for the same message replaces the first.
            replaced = std::move(it->second.object);
            it->second = CState::CEntry{handle, std::move(object)};
        } else {
            m_state->live.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

LSmartPointer<CRefCounter> CMessageHandles::find(const CWyvMessage& message, uint32_t handle) const
{
    if (m_state->live.load(std::memory_order_relaxed) == 0)
        return {};
    std::lock_guard guard(m_state->lock);
    auto it = m_state->byBuffer.find(message.bytes());
    if (it == m_state->byBuffer.end() || it->second.handle != handle)
        return {};
    return it->second.object;
}

size_t CMessageHandles::size() const { return m_state->live.load(std::memory_order_relaxed); }

void CMessageHandles::bufferReleased(const void* buffer) noexcept
{
    CState& state = *instance().m_state;
    if (state.live.load(std::memory_order_relaxed) == 0)
        return;
    LSmartPointer<CRefCounter> released; // dropped after the lock: its object may free messages too
    {
        std::lock_guard guard(state.lock);
        auto it = state.byBuffer.find(buffer);
        if (it == state.byBuffer.end())
            return;
        released = std::move(it->second.object);
        state.byBuffer.erase(it);
        state.live.fetch_sub(1, std::memory_order_relaxed);
    }
}

void markProcessLocalType(uint16_t typeId) { g_processLocalTypes.set(typeId); }

bool isProcessLocalType(uint16_t typeId) { return g_processLocalTypes.test(typeId); }

} // namespace wyv
