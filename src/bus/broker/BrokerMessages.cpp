#include "bus/broker/BrokerMessages.h"

#include "bus/broker/BrokerClock.h"
#include "platform/sync/Lockable.h"
#include "sys/error/WyvException.h"
#include "sys/memory/DataBlock.h"
#include "sys/memory/MsgAllocator.h"

#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace wyv {

namespace {

constexpr size_t HANDLE_OFFSET = 12;

// The data block of a control message: it owns the members and holds their
// slot in the member table for exactly as long as the buffer lives, however
// the last reference goes (dispatch, a flushed queue, a dropped request).
class CBrokerControlBlock : public WYV_Data_Block {
public:
    // The handle comes from CMemberTable::reserve; the block fills its slot.
    CBrokerControlBlock(CWyvMessage* message, std::unique_ptr<CBrokerMembers> members, uint32_t handle);
    ~CBrokerControlBlock() override;

    CBrokerMembers* members() const { return m_members.get(); }

private:
    std::unique_ptr<CBrokerMembers> m_members;
    uint32_t m_handle;
};

// Slot i holds handle i + 1. A handle is only as good as the buffer it names:
// a lookup checks the slot's buffer against the asking one. Slots lie in
// chunks that never move, so that a fill and a lookup take no lock (each
// control message was three lock pairs more than its reserve and detach):
// a slot names its buffer only while its block lives, and an asking buffer
// at that address is then the block's own, so its members stay put.
class CMemberTable {
public:
    // An empty slot's handle; CWyvRuntimeError when the table is full.
    uint32_t reserve()
    {
        LockGuard guard(m_lock);
        uint32_t index;
        if (!m_free.empty()) {
            index = m_free.back();
            m_free.pop_back();
        } else {
            index = m_size.load(std::memory_order_relaxed);
            if (index >= MAX_SLOTS)
                throw CWyvRuntimeError("Broker control message table full");
            std::atomic<CSlot*>& chunk = m_chunks[index / CHUNK_SLOTS];
            if (!chunk.load(std::memory_order_relaxed))
                chunk.store(new CSlot[CHUNK_SLOTS], std::memory_order_release);
            m_size.store(index + 1, std::memory_order_release);
        }
        ++m_live;
        return index + 1;
    }
    // Only the reserving thread fills its slot.
    void fill(uint32_t handle, const CBrokerControlBlock* block) noexcept
    {
        CSlot& slot = slotOf(handle);
        slot.members.store(block->members(), std::memory_order_relaxed);
        slot.buffer.store(block->base(), std::memory_order_release);
    }
    void detach(uint32_t handle)
    {
        CSlot& slot = slotOf(handle);
        slot.buffer.store(nullptr, std::memory_order_release);
        slot.members.store(nullptr, std::memory_order_relaxed);
        LockGuard guard(m_lock);
        m_free.push_back(handle - 1);
        --m_live;
    }
    CBrokerMembers* find(uint32_t handle, const void* buffer) const
    {
        if (handle == 0 || handle > m_size.load(std::memory_order_acquire))
            return nullptr;
        const CSlot& slot = slotOf(handle);
        if (!buffer || slot.buffer.load(std::memory_order_acquire) != buffer)
            return nullptr;
        return slot.members.load(std::memory_order_relaxed);
    }
    size_t live()
    {
        LockGuard guard(m_lock);
        return m_live;
    }

private:
    static constexpr uint32_t MAX_SLOTS = 1u << 24;
    static constexpr uint32_t CHUNK_SLOTS = 1u << 12;

    struct CSlot {
        std::atomic<const void*> buffer{nullptr};
        std::atomic<CBrokerMembers*> members{nullptr};
    };

    // A handle below the published size: its chunk was stored before the size.
    CSlot& slotOf(uint32_t handle) const
    {
        const uint32_t index = handle - 1;
        return m_chunks[index / CHUNK_SLOTS].load(std::memory_order_acquire)[index % CHUNK_SLOTS];
    }

    Mutex m_lock;
    std::atomic<uint32_t> m_size{0};
    std::array<std::atomic<CSlot*>, MAX_SLOTS / CHUNK_SLOTS> m_chunks{};
    std::vector<uint32_t> m_free WYV_GUARDED_BY(m_lock);
    size_t m_live WYV_GUARDED_BY(m_lock) = 0;
};

CMemberTable& memberTable()
{
    static CMemberTable* table = new CMemberTable; // outlives every block
    return *table;
}

CBrokerControlBlock::CBrokerControlBlock(CWyvMessage* message, std::unique_ptr<CBrokerMembers> members, uint32_t handle)
    : WYV_Data_Block(message->getLength(), ACE_Message_Block::MB_DATA, reinterpret_cast<const char*>(message),
                     CMsgAllocator::instance(), nullptr, 0, CMsgAllocator::instance()),
      m_members(std::move(members)), m_handle(handle)
{
    memberTable().fill(m_handle, this);
    uint8_t* bytes = message->bytes();
    bytes[CWyvMessage::HEADER_SIZE] = 0;
    std::memcpy(bytes + HANDLE_OFFSET, &m_handle, sizeof m_handle);
}

CBrokerControlBlock::~CBrokerControlBlock() { memberTable().detach(m_handle); }

} // namespace

bool isBrokerControlType(uint16_t typeId) { return (typeId >= 11 && typeId <= 20) || typeId == 22 || typeId == 32; }

uint32_t CBrokerMessage::getMemberHandle() const
{
    if (getLength() < MEMBERS_HEADER_SIZE)
        return 0;
    uint32_t handle;
    std::memcpy(&handle, bytes() + HANDLE_OFFSET, sizeof handle);
    return handle;
}

CBrokerMembers::~CBrokerMembers() = default;

CTimedMembers::CTimedMembers() { setDeadlineFromNow(10); }

void CTimedMembers::setDeadlineFromNow(uint16_t seconds) { deadline = brokerTimeNow() + ACE_Time_Value(seconds); }

uint16_t CTimedMembers::getRemainingSeconds() const
{
    const auto left = static_cast<int32_t>(deadline.sec() - brokerTimeNow().sec());
    if (left <= 0)
        return 0;
    return left > 65535 ? 65535 : static_cast<uint16_t>(left);
}

CBrokerMembers* findBrokerMembers(const CWyvMessage& message)
{
    const uint32_t handle = static_cast<const CBrokerMessage&>(message).getMemberHandle();
    return handle ? memberTable().find(handle, &message) : nullptr;
}

size_t liveBrokerMemberCount() { return memberTable().live(); }

WYV_Data_Block* createBrokerControl(const CMessageTypeDef& type, uint16_t capacity,
                                    std::unique_ptr<CBrokerMembers> members, const char* address)
{
    CWyvMessage* message = allocateMessage(CBrokerMessage::MEMBERS_HEADER_SIZE, capacity, true);
    uint32_t handle = 0;
    try {
        std::memset(message->bytes() + CWyvMessage::HEADER_SIZE, 0, CBrokerMessage::MEMBER_BYTES);
        message->initText(type, address, 0);
        handle = memberTable().reserve();
    } catch (...) {
        msgAllocatorFree(message);
        throw;
    }
    // Nothing below throws: the block takes over the buffer and the slot.
    void* memory = CMsgAllocator::instance()->malloc(sizeof(CBrokerControlBlock));
    auto* block = new (memory) CBrokerControlBlock(message, std::move(members), handle);
    block->dropCreationReference();
    return block;
}

// ---- field access after the members --------------------------------------------------

const uint8_t* CUnSubscriptionAll::findAfterMembers(uint16_t id) const
{
    return scanForField(id, bytes() + MEMBERS_HEADER_SIZE, getFieldsEnd());
}

WYV_Data_Block* CUnSubscriptionAll::createFromAddressText(const char* address)
{
    return createBrokerControl(getType(), CAPACITY, std::make_unique<CRequestorMembers>(), address);
}

WYV_Data_Block* CUnSubscriptionAll::createForLink(const char* address)
{
    CWyvMessage* message = allocateMessage(MEMBERS_HEADER_SIZE, CAPACITY, true);
    try {
        std::memset(message->bytes() + HEADER_SIZE, 0, MEMBER_BYTES);
        message->initText(getType(), address, 0);
    } catch (...) {
        msgAllocatorFree(message);
        throw;
    }
    return wrapMessage(message);
}

const char* CUnSubscriptionAll::getAddress() const
{
    const uint8_t* value = findAfterMembers(FIELD_ADDRESS);
    if (!value)
        throw CMessageFieldException("UnSubscriptionAll without Address");
    return reinterpret_cast<const char*>(value);
}

bool CUnSubscriptionAll::hasTimeOut() const { return findAfterMembers(FIELD_TIME_OUT) != nullptr; }

uint16_t CUnSubscriptionAll::getTimeOut() const
{
    uint16_t seconds = 0;
    if (!tryGetTimeOut(seconds))
        throw CMessageFieldException("UnSubscriptionAll without TimeOut");
    return seconds;
}

void CUnSubscriptionAll::setTimeOut(uint16_t seconds) { putField(FIELD_TIME_OUT, &seconds); }

bool CUnSubscriptionAll::tryGetTimeOut(uint16_t& seconds) const
{
    const uint8_t* value = findAfterMembers(FIELD_TIME_OUT);
    if (!value)
        return false;
    std::memcpy(&seconds, value, sizeof seconds);
    return true;
}

void CUnSubscriptionAll::updateTimeOut(uint16_t seconds)
{
    if (const uint8_t* value = findAfterMembers(FIELD_TIME_OUT))
        std::memcpy(const_cast<uint8_t*>(value), &seconds, sizeof seconds);
}

WYV_Data_Block* CCancelOutStandingRequests::create()
{
    return createBrokerControl(getType(), CAPACITY, std::make_unique<CRequestorMembers>(), "");
}

const char* CCancelOutStandingRequests::getAddress() const
{
    const uint8_t* value = scanForField(FIELD_ADDRESS, bytes() + MEMBERS_HEADER_SIZE, getFieldsEnd());
    if (!value)
        throw CMessageFieldException("CancelOutStandingRequests without Address");
    return reinterpret_cast<const char*>(value);
}

WYV_Data_Block* CCleanCache::createFromAddressText(const char* address)
{
    CWyvMessage* message = allocateMessage(HEADER_SIZE, CAPACITY, true);
    try {
        message->initText(getType(), address, 0);
    } catch (...) {
        msgAllocatorFree(message);
        throw;
    }
    return wrapMessage(message);
}

} // namespace wyv
