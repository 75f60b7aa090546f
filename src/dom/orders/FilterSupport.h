#pragma once
// What the request filters share: the field ids they resolve by name at
// start-up, the rebuilt messages they make (of the source's own type, with
// the room the source's content needs), and the raw copy of a list entry.

#include "sys/error/WyvException.h"
#include "sys/message/GroupHelper.h"
#include "sys/message/MessagePtr.h"
#include "sys/message/TypedMessage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace wyv::filters {

// Room for a copy of the source's fields, never less than the type's own.
inline uint16_t roomFor(const CWyvMessage& source, uint16_t typeRoom)
{
    constexpr uint32_t MAX_ROOM = 0xFFFF - CWyvMessage::HEADER_SIZE - CWyvMessage::TRAILER_SIZE;
    const uint32_t needed = static_cast<uint32_t>(source.getLength()) + 64;
    return static_cast<uint16_t>(std::min<uint32_t>(MAX_ROOM, std::max<uint32_t>(needed, typeRoom)));
}

// An update of T with the source's Address and sequence number.
template <typename T>
LMessagePtr<CWyvMessage> rebuiltUpdate(const CWyvMessage& source)
{
    return LMessagePtr<CWyvMessage>(buildMessage<T>(roomFor(source, T::CAPACITY), [&](T* m) {
        m->initFromAddressText(T::getType(), source.getAddress(), source.getSeqNumber());
    }));
}

// A response of T with the source's TransactionId, Address, ResultCode and
// sequence number.
template <typename T>
LMessagePtr<CWyvMessage> rebuiltResponse(const CWyvMessage& source)
{
    const CFieldValue result = source.findFieldValue(7);
    const uint8_t code = result.data && result.length == 1 ? result.data[0] : 0;
    return LMessagePtr<CWyvMessage>(buildMessage<T>(roomFor(source, T::CAPACITY), [&](T* m) {
        m->initFromAddressText(T::getType(), source.getTransactionId(), source.getAddress(), source.getSeqNumber(),
                               code);
    }));
}

// Appends a read entry (list entry: its length and fields) to the message
// being built, unchanged. CWyvMessageError "Failed to copy data in grouphelper
// for: 0x..." when it does not fit.
void copyEntry(CWyvMessage& target, const CGroupHelper& entry);

// Appends bytes to the message being built; CWyvMessageError naming the id
// when they do not fit.
void appendRaw(CWyvMessage& target, const void* bytes, size_t n, uint16_t id);
// Writes the length of the list entry whose 2-byte slot starts at `start`
// (a used length of the target) from what follows it.
void closeRawEntry(CWyvMessage& target, uint16_t start);

// Each present field's entry of [begin, end), for walks.
template <typename Visit>
void forEachField(const uint8_t* begin, const uint8_t* end, Visit&& visit)
{
    for (const uint8_t* p = begin; p < end;) {
        const uint8_t* next = CWyvMessage::nextField(p, end);
        visit(CWyvMessage::fieldId(p), p);
        p = next;
    }
}

// Each entry of a read list, as a read view; CWyvMessageError when an entry
// runs past the list.
template <typename Visit>
void forEachListEntry(const CWyvMessage& message, const CListHelper& list, Visit&& visit)
{
    const uint8_t* end = list.groupEnd();
    for (const uint8_t* q = list.groupStart(); q < end;) {
        if (end - q < 2)
            throw CWyvMessageError("A list entry runs past its list");
        const size_t n = static_cast<size_t>((q[0] << 8) | q[1]);
        if (static_cast<size_t>(end - q - 2) < n)
            throw CWyvMessageError("A list entry runs past its list");
        const CGroupHelper entry(&message, q + 2, CGroupHelper::LIST_ENTRY_ID);
        q += 2 + n;
        visit(entry);
    }
}

// The list field at fieldEntry of the message, as a read view.
inline CListHelper readList(const CWyvMessage& message, const uint8_t* fieldEntry)
{
    const uint16_t id = CWyvMessage::fieldId(fieldEntry);
    return CListHelper(&message, CGroupHelper::recordData(message.fieldValuePointer(fieldEntry), id), id);
}

inline bool contains(const std::vector<uint16_t>& sorted, uint16_t id)
{
    return std::binary_search(sorted.begin(), sorted.end(), id);
}

// The ids the filters work with, resolved by the init routines.
struct CFilterFields {
    // Order filter.
    std::vector<uint16_t> orderFull, orderPt;
    uint16_t brokerNumber = 0, undisclosedVolume = 0, orderBookList = 0;
    // Trade filter.
    std::vector<uint16_t> buyFull, buyPt, sellFull, sellPt, bothFull, bothPt;
    uint16_t buyBrokerNumber = 0, sellBrokerNumber = 0;
    // Price-history filter.
    uint16_t dilutionFactor = 0, closingPrice = 0, highPrice = 0, lowPrice = 0, openingPrice = 0, vwap = 0,
             totalTradedValue = 0, totalTradedVolume = 0;
};

const CFilterFields& filterFields();

} // namespace wyv::filters

namespace wyv {

// Start-up: resolve the filters' field ids by name; CWyvMessageError
// "CTypeDictionary::getInfo - no type for name: ..." for a missing one. Each
// runs once (later calls do nothing); all run before the first filter is made.
void initTradeFilterFields();
void initOrderFilterFields();
void initPriceHistFilterFields();

} // namespace wyv
