#include "sys/message/GroupHelper.h"

#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"
#include "sys/message/HexId.h"
#include "sys/message/MessageDump.h"
#include "sys/message/TypeDictionary.h"

#include <algorithm>

namespace wyv {

namespace {

constexpr const char* SOURCE = "sys/message/GroupHelper";

void storeBigEndian(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint8_t prefixSizeOf(uint16_t groupId) { return groupId == CGroupHelper::LIST_ENTRY_ID ? 2 : 4; }

} // namespace

void CGroupHelper::throwOutside(uint16_t groupId)
{
    throw CWyvMessageError("Group data runs past its container for: 0x" + hexId(groupId));
}

void CGroupHelper::failPrecondition(int line) { wyvPrecondition(false, SOURCE, line); }

// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the index is read only below m_indexCount
CGroupHelper::CGroupHelper(CWyvMessage* message, uint16_t groupId)
    : m_message(message), m_groupId(groupId), m_prefixSize(prefixSizeOf(groupId))
{
    if (message->isSealed() || message->getFreeSpace() < m_prefixSize)
        throw CWyvMessageError("Failed to add data group data, no more room in buffer for: 0x" + hexId(groupId) +
                               ". Maybe the message size definition was too small?");
    // An open message's fields end at header size + used.
    uint8_t* start = const_cast<uint8_t*>(message->getFieldsEnd());
    m_dataStart = start + m_prefixSize;
    m_lengthSlot = m_dataStart - 2;
    m_idSlot = m_prefixSize == 4 ? start : nullptr;
    if (m_idSlot)
        wire::store16(m_idSlot, groupId);
    message->addUsedLength(m_prefixSize);
    storeBigEndian(m_lengthSlot, OPEN_LENGTH);
}

// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the index is read only below m_indexCount
CGroupHelper::CGroupHelper(const CWyvMessage* message, const uint8_t* data, uint16_t groupId)
    : m_message(const_cast<CWyvMessage*>(message)), m_groupId(groupId), m_prefixSize(prefixSizeOf(groupId))
{
    rebindRead(data);
}

// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the index is read only below m_indexCount
CGroupHelper::CGroupHelper(const CWyvMessage* message, const uint8_t* data, uint16_t groupId, CEntriesOnly)
    : m_message(const_cast<CWyvMessage*>(message)), m_groupId(groupId), m_prefixSize(prefixSizeOf(groupId))
{
    bind(data);
    m_scanFrom = m_dataStart; // a lookup scans, as it always did
}

void CGroupHelper::rebindRead(const uint8_t* data)
{
    bind(data);
    buildIndex();
}

CRowLayout CRowLayout::of(const uint16_t* ids, size_t count)
{
    CRowLayout layout;
    if (count > MAX_FIELDS)
        return layout;
    const CTypeDictionary& dictionary = *CTypeDictionary::instance();
    for (size_t k = 0; k < count; ++k) {
        layout.ids[k] = ids[k];
        layout.steps[k] = dictionary.stepOf(ids[k]);
        if (!layout.steps[k])
            return CRowLayout{};
    }
    layout.count = static_cast<uint8_t>(count);
    return layout;
}

void CGroupHelper::rebindEntry(const uint8_t* data, const uint8_t* end)
{
    wyvPrecondition(m_prefixSize == 2 && m_readEnd, SOURCE, __LINE__);
    m_dataStart = const_cast<uint8_t*>(data);
    m_lengthSlot = m_dataStart - 2;
    m_readEnd = end;
    buildIndex();
}

void CGroupHelper::bind(const uint8_t* data)
{
    const uint8_t* begin = m_message->getFieldsBegin();
    const uint8_t* end = m_message->getFieldsEnd();
    if (data < begin + m_prefixSize || data > end || loadBigEndian(data - 2) > static_cast<size_t>(end - data))
        throwOutside(m_groupId);
    m_dataStart = const_cast<uint8_t*>(data);
    m_lengthSlot = m_dataStart - 2;
    m_idSlot = m_prefixSize == 4 ? m_dataStart - 4 : nullptr;
    m_readEnd = data + loadBigEndian(m_lengthSlot);
}

void CGroupHelper::buildIndex()
{
    m_layoutMatched = false;
    m_indexCount = static_cast<uint8_t>(CWyvMessage::indexEntries(m_dataStart, m_readEnd, m_indexIds.data(),
                                                                  m_indexValues.data(), INDEX_SIZE, m_scanFrom));
    m_indexComplete = m_scanFrom >= m_readEnd;
}

const uint8_t* CGroupHelper::writtenEnd() const
{
    const uint8_t* end = m_message->getFieldsEnd();
    const size_t available = end > m_dataStart ? static_cast<size_t>(end - m_dataStart) : 0;
    return m_dataStart + std::min<size_t>(loadBigEndian(m_lengthSlot), available);
}

const uint8_t* CGroupHelper::scanField(uint16_t id) const
{
    return CWyvMessage::scanForField(id, m_readEnd ? m_scanFrom : m_dataStart, groupEnd());
}

CFieldValue CGroupHelper::scanValue(uint16_t id) const
{
    return CWyvMessage::scanForValue(id, m_readEnd ? m_scanFrom : m_dataStart, groupEnd());
}

const uint8_t* CGroupHelper::recordData(const CFieldValue& value, uint16_t id)
{
    if (loadBigEndian(value.data - 2) != value.length)
        throwOutside(id);
    return value.data;
}

const uint8_t* CGroupHelper::requireField(uint16_t id) const
{
    const uint8_t* end = groupEnd();
    const uint8_t* from = m_readEnd ? (m_indexComplete ? end : m_scanFrom) : m_dataStart;
    return m_message->getField(id, from, end); // an empty range: the not-found error
}

uint16_t CGroupHelper::groupLength() const { return static_cast<uint16_t>(m_message->getFieldsEnd() - m_dataStart); }

void CGroupHelper::closeGroup() { writeGroupSize(groupLength()); }

void CGroupHelper::writeGroupSize(uint16_t length)
{
    wyvPrecondition(length < LENGTH_LIMIT, SOURCE, __LINE__);
    storeBigEndian(m_lengthSlot, length);
}

std::string CGroupHelper::dump(int level) const { return makeIndent(level + 1) + "Group:"; }

CListHelper::CListHelper(CWyvMessage* message, uint16_t listId) : CGroupHelper(message, listId), m_cursor(groupStart())
{
}

CListHelper::CListHelper(const CWyvMessage* message, const uint8_t* data, uint16_t listId)
    : CGroupHelper(message, data, listId, CEntriesOnly{}), m_cursor(groupStart())
{
}

std::string CListHelper::dump(int level) const { return makeIndent(level + 1) + "List:\r\n"; }

} // namespace wyv
