#pragma once
// CWyvMessage: the one message representation. The object is its own byte
// buffer (no members, no virtual table); typed message classes are views over
// the same bytes. All numbers are little-endian unless stated.
//
//   offset  width  content
//   0       u8     signature 0x99
//   1       u8     reserved, written 0, copied by compression
//   2       u16    total length of the buffer
//   4       u8     flags: bit 0 compressed body; bits 1-2 family (1 application,
//                  0 connection control); bits 3-6 hop count; bit 7 secure body
//   5       u16    type id
//   7       u32    sequence number
//   11      ...    fields, back to back: u16 id, then the value
//
// A fixed field (dictionary size > 0) carries exactly that many bytes. A
// variable field carries a length prefix: 0x80|n for n < 127, else n as two
// bytes big-endian (first byte's bit 7 clear); n < 0x7FFF. "var" values are
// texts and include their NUL.
//
// While open the buffer ends with a 7-byte building trailer:
//   u16 header size, u16 used field bytes, u16 reserved bytes, u8 0 (open mark)
// and its total length is header size + capacity + 7. Sealing writes the
// checksum (XOR of bytes 5 .. length-2; 0 is stored as 1) after the used bytes
// and shrinks the length to header size + used + 1; the last byte is then
// non-zero, which is how every operation tells the two states apart.
//
// Worked example, sealed, type 7, sequence 0, Address "X.EQ.ASX",
// TransactionId (3, fixed 4) 258, ResultCode (7, fixed 1) 1:
//   99 00 21 00 02 | 07 00 00 00 00 00 | 01 00 89 58 2E 45 51 2E 41 53 58 00
//   03 00 02 01 00 00 | 07 00 01 | 8F
// Open with capacity 50 it is 68 bytes (44 00 at offset 2) and ends with
//   0B 00 15 00 00 00 00 at offsets 61-67.
//
// A compressed frame keeps bytes 0-3, sets flags bit 0 and carries a zlib
// stream of the sealed bytes 5 .. length-1 from offset 5.
//
// Readers check every entry against the end of the field area: an entry, a
// length prefix or a value that runs past it raises CWyvMessageError, as does
// an id that the dictionary does not know. A message has no lock: one thread
// builds it; any number may read it once built.

#include "sys/message/TypeDictionary.h"
#include "sys/smartptr/RefCounter.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace wyv {

static_assert(std::endian::native == std::endian::little, "frames are little-endian in memory");

class CMessageTypeDef;
class WYV_Data_Block;

namespace wire {
inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
} // namespace wire

// A field's value inside a buffer.
struct CFieldValue {
    const uint8_t* data;
    uint16_t length;
};

namespace wire {
// A dictionary step (CTypeDictionary::stepOf): the fixed size in the low 16
// bits (0 for a prefixed value), STEP_TEXT for a "var" value.
constexpr uint32_t STEP_TEXT = 0x10000u;

// The value of an entry whose id has the step given, its prefix (if any) at
// v: false when it runs past end.
inline bool decodeValue(uint32_t step, const uint8_t* v, const uint8_t* end, CFieldValue& out)
{
    size_t n = step & 0xFFFF;
    if (n == 0) {
        if (v >= end)
            return false;
        if (v[0] & 0x80) {
            n = v[0] & 0x7F;
            v += 1;
        } else {
            if (end - v < 2)
                return false;
            n = static_cast<size_t>((v[0] << 8) | v[1]);
            v += 2;
        }
    }
    if (static_cast<size_t>(end - v) < n)
        return false;
    out.data = v;
    out.length = static_cast<uint16_t>(n);
    return true;
}

inline bool textHasNul(uint32_t step, const CFieldValue& value)
{
    return !(step & STEP_TEXT) || (value.length != 0 && value.data[value.length - 1] == 0);
}
} // namespace wire

class CWyvMessage {
public:
    static constexpr uint8_t SIGNATURE = 0x99;
    static constexpr uint16_t HEADER_SIZE = 11;
    static constexpr uint16_t TRAILER_SIZE = 7;
    static constexpr uint16_t COMPRESSED_HEADER_SIZE = 5;
    static constexpr uint16_t MAX_INFLATED_BODY = 64000;
    static constexpr size_t MAX_FIELD_LENGTH = 0x7FFE;
    static constexpr uint16_t FIELD_ADDRESS = 1;
    static constexpr uint16_t FIELD_TRANSACTION_ID = 3;

    static constexpr uint8_t FLAG_COMPRESSED = 0x01;
    static constexpr uint8_t FLAG_FAMILY_MASK = 0x06;
    static constexpr uint8_t FLAG_APPLICATION = 0x02;
    static constexpr uint8_t FLAG_HOP_MASK = 0x78;
    static constexpr uint8_t FLAG_SECURE = 0x80;

    CWyvMessage(const CWyvMessage&) = delete;
    CWyvMessage& operator=(const CWyvMessage&) = delete;

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }

    // Header.
    uint16_t getLength() const { return wire::load16(bytes() + 2); }
    uint8_t getFlags() const { return bytes()[4]; }
    void setFlags(uint8_t flags) { bytes()[4] = flags; }
    uint16_t getTypeId() const { return wire::load16(bytes() + 5); }
    // The header's type id resolved through the registry (throws when unknown).
    const CMessageTypeDef& getMessageType() const;
    // The root type (ROOT_TYPE_ID); typed classes hide it with their own.
    static const CMessageTypeDef& getType();
    static constexpr uint16_t ROOT_TYPE_ID = 1;
    uint32_t getSeqNumber() const { return wire::load32(bytes() + 7); }
    bool isSealed() const;

    // Building trailer (open messages only).
    const uint8_t* getTrailer() const { return bytes() + getLength() - TRAILER_SIZE; }
    uint16_t getHeaderSize() const { return wire::load16(getTrailer()); }
    uint16_t getUsedLength() const { return wire::load16(getTrailer() + 2); }
    uint16_t getReserved() const { return wire::load16(getTrailer() + 4); }
    // First byte of the field area (always offset 11).
    const uint8_t* getFieldsBegin() const { return bytes() + HEADER_SIZE; }
    // End of the field area: before the checksum once sealed, header size +
    // used while open. CWyvMessageError when an open message's trailer does
    // not fit its length. Never before getFieldsBegin().
    const uint8_t* getFieldsEnd() const;

    // Type id, sequence number and Address (field 1) from the address object,
    // which must be set (its text becomes the first field).
    template <typename Address>
    void init(const CMessageTypeDef& type, const LSmartPointer<Address>& address, uint32_t sequenceNumber)
    {
        const auto text = address->str();
        initText(type, text.c_str(), sequenceNumber);
    }
    // The same with a text address; a null text writes no Address field.
    void initText(const CMessageTypeDef& type, const char* address, uint32_t sequenceNumber);

    // Writing (open messages). putField appends one entry sized by the
    // dictionary (a "var" value is a NUL-terminated text, never null); it
    // throws CWyvMessageError naming the step that did not fit, keeping what
    // was already appended. With useReserve it first takes the entry's size
    // out of the reserve (only when that much is reserved).
    bool putField(uint16_t id, const void* value, bool useReserve = false);
    bool putKey(uint16_t id);         // false when the two bytes do not fit
    bool putFieldSize(size_t length); // false when the prefix does not fit; length < 0x7FFF
    // Raw append at header size + used; false (nothing written) when sealed
    // or when n exceeds the free space.
    bool append(const void* data, size_t n);
    // Appends the whole entry (id, prefix, value) of another message's field.
    void copyField(const CWyvMessage& source, const uint8_t* entry);
    // For writers that fill the field area in place.
    void addUsedLength(uint16_t n);

    // Reserve: bytes held back from the free space for fields still to come.
    void reserve(uint16_t n);
    // 2 + value size, plus a 2-byte prefix for variable fields (an upper bound).
    void reserveFor(uint16_t id, const void* value);
    void releaseReserveFor(uint16_t id, const void* value);
    // Takes n off the reserve only when at least n are reserved.
    void consumeReserve(uint16_t n);
    // Length - header size - used - reserved - 7; may be negative.
    int32_t getFreeSpace() const;

    // Reading (open or sealed). The first entry with the id wins.
    const uint8_t* field(uint16_t id) const; // CMessageFieldException when absent
    const uint8_t* findField(uint16_t id) const;
    bool hasField(uint16_t id) const { return findField(id) != nullptr; }
    const uint8_t* getField(uint16_t id, const uint8_t* begin, const uint8_t* end) const;
    static const uint8_t* scanForField(uint16_t id, const uint8_t* begin, const uint8_t* end);
    // The value with its length as the scan decoded it; data is null when absent.
    static CFieldValue scanForValue(uint16_t id, const uint8_t* begin, const uint8_t* end);
    // Decodes every entry of [begin, end) once, as reading each value would
    // (CWyvMessageError for one that does not decode or a text without its
    // null); true when one of them has the id.
    static bool checkEntries(const uint8_t* begin, const uint8_t* end, uint16_t id);
    // Decodes the entries of [begin, end) once, storing the id and checked
    // value (as scanForValue returns it) of each into ids/values, at most max
    // of them. Stops without a word at an entry that does not decode or is a
    // text without its null. The count stored; stop is the first entry not
    // stored (end or past when every entry was).
    static size_t indexEntries(const uint8_t* begin, const uint8_t* end, uint16_t* ids, CFieldValue* values, size_t max,
                               const uint8_t*& stop);
    // True when [begin, end) holds exactly N entries with ids[0..N) in that
    // order, each decoding within end with steps[k] (the dictionary's step of
    // ids[k]) and each text with its null; their values are then in values.
    // False (values partly written) for anything else. Inline, for the list
    // walks that call it once an entry: N known, the loop unrolls.
    template <size_t N>
    static bool matchEntries(const uint8_t* begin, const uint8_t* end, const uint16_t* ids, const uint32_t* steps,
                             CFieldValue* values) noexcept
    {
        const uint8_t* p = begin;
#pragma GCC unroll 16
        for (size_t k = 0; k < N; ++k) {
            if (end - p < 2 || wire::load16(p) != ids[k])
                return false;
            CFieldValue value;
            if (!wire::decodeValue(steps[k], p + 2, end, value) || !wire::textHasNul(steps[k], value))
                return false;
            values[k].data = value.data;
            values[k].length = value.length;
            p = value.data + value.length;
        }
        return p == end;
    }
    CFieldValue findFieldValue(uint16_t id) const { return scanForValue(id, getFieldsBegin(), getFieldsEnd()); }
    // The first value of each of the fields Ids (data null when absent), in
    // one walk of the fields instead of one scan each. False, with values
    // partly written, when the walk met an entry that one of those scans
    // would refuse before it had found them all: the caller's own lookups
    // then raise what they would have. Inline with the ids known, as the
    // scans' own loop is: a loop over an id table cost more per entry than
    // the scans it spared.
    template <uint16_t... Ids>
    bool findFieldValues(CFieldValue (&values)[sizeof...(Ids)]) const
    {
        static constexpr uint16_t ids[] = {Ids...};
        for (CFieldValue& value : values)
            value = {nullptr, 0};
        const CTypeDictionary& dictionary = *CTypeDictionary::instance();
        const uint8_t* end = getFieldsEnd();
        size_t missing = sizeof...(Ids);
        for (const uint8_t* p = getFieldsBegin(); p < end;) {
            if (end - p < 2)
                return false;
            const uint16_t id = wire::load16(p);
            const uint32_t step = dictionary.stepOf(id);
            CFieldValue value;
            if (!step || !wire::decodeValue(step, p + 2, end, value))
                return false;
#pragma GCC unroll 8
            for (size_t k = 0; k < sizeof...(Ids); ++k) {
                if (ids[k] != id || values[k].data)
                    continue;
                if (!wire::textHasNul(step, value)) // as a scan checks the entry it finds
                    return false;
                values[k] = value;
                if (--missing == 0)
                    return true;
            }
            p = value.data + value.length;
        }
        return true;
    }
    // Field 1 as text; CMessageFieldException when absent.
    const char* getAddress() const;
    // Field 3; CMessageFieldException when absent.
    uint32_t getTransactionId() const;
    // Overwrites the stored field 3 where it lies (CMessageFieldException when
    // absent). A sealed message needs a new checksum afterwards.
    void setTransactionIdInPlace(uint32_t transactionId);

    // The first lines of every message dump: "\r\n", indent(level),
    // "Message: ", type name, ":0x", type id in hex, " Address: ", the Address,
    // "\r\n". Never throws: an unknown type's name and a missing or
    // unreadable Address are left empty.
    std::string dump(int level) const;
    // Same type id and the same fields, in any order, each once, ignoring the
    // ids set by addCompareExemptFieldId. A field twice in the other message
    // is logged and makes them differ. A non-zero alsoIgnored is skipped too.
    bool sameContent(const CWyvMessage& other, uint16_t alsoIgnored = 0) const;

    // Entry helpers over [entry, end): each checks the entry lies inside.
    static uint16_t fieldId(const uint8_t* entry) { return wire::load16(entry); }
    static const uint8_t* nextField(const uint8_t* entry, const uint8_t* end);
    const uint8_t* nextField(const uint8_t* entry) const { return nextField(entry, getFieldsEnd()); }
    // The value, checking a "var" value ends with its NUL.
    static CFieldValue fieldValuePointer(const uint8_t* entry, const uint8_t* end);
    CFieldValue fieldValuePointer(const uint8_t* entry) const { return fieldValuePointer(entry, getFieldsEnd()); }
    // Unchecked decoding of a length prefix whose bytes are known to be there.
    static uint16_t decodeFieldLength(const uint8_t* prefix)
    {
        return (prefix[0] & 0x80) ? (prefix[0] & 0x7F) : static_cast<uint16_t>((prefix[0] << 8) | prefix[1]);
    }
    static uint8_t fieldLengthPrefixSize(const uint8_t* prefix) { return (prefix[0] & 0x80) ? 1 : 2; }

    // Finishing and transforming.
    void seal(); // no effect once sealed
    // New data blocks (count 0), or null with a trace line; the source is
    // untouched. compress needs a sealed source whose packed frame fits 16
    // bits; decompress inflates at most MAX_INFLATED_BODY bytes.
    WYV_Data_Block* compress() const;
    WYV_Data_Block* decompress() const;
    // Body transforms with the pass phrase (bytes, length: it may hold NUL
    // bytes): a new block, the source untouched. encryptBody sets the secure
    // flag, decryptBody clears it and throws the library's exception on a
    // wrong phrase or a failed MAC.
    WYV_Data_Block* encryptBody(const uint8_t* secret, size_t length) const;
    WYV_Data_Block* decryptBody(const uint8_t* secret, size_t length) const;
    // Seals this message, then a new sealed block with the same type,
    // sequence number and fields under another Address.
    WYV_Data_Block* readdress(const char* address);
    template <typename Address>
    WYV_Data_Block* readdress(const LSmartPointer<Address>& address)
    {
        const auto text = address->str();
        return readdress(text.c_str());
    }

protected:
    CWyvMessage() = default; // views are placed on buffers, never made on their own

    // End of the data written after the header (before the checksum, or at
    // header size + used), unclamped; null when the trailer does not fit.
    const uint8_t* dataEnd() const noexcept;

private:
    uint8_t* trailer() { return bytes() + getLength() - TRAILER_SIZE; }
};

// A buffer of header size + capacity + 7 bytes (at most 65535) from the
// message allocator, initialised open.
CWyvMessage* allocateMessage(uint16_t headerSize, uint16_t capacity, bool application);
// Signature, length, flags (0x02 for an application message) and trailer of a
// fresh buffer; bytes 5 up to the header size are the caller's.
void initBuffer(void* buffer, uint16_t headerSize, uint16_t capacity, bool application);
// The data block (count 0) that owns the buffer from now on; its size is the
// message's total length at this moment.
WYV_Data_Block* wrapMessage(CWyvMessage* message);

// XOR of bytes 5 .. length-2; 0 (or nothing to XOR) gives 1.
uint8_t computeMessageChecksum(const void* buffer, uint16_t length);
// Signature, and a matching checksum unless the body is compressed or secure.
bool isValidMessage(const void* buffer);
bool hasSignature(const void* buffer);
// Writes byte at length - 1 and returns length: re-seals a message whose
// fixed field was changed in place.
uint16_t putByteBefore(void* buffer, uint16_t length, uint8_t byte);

// Field ids that sameContent ignores (the system message set adds 3,
// TransactionId, at start-up, before other threads run).
void addCompareExemptFieldId(uint16_t id);
bool isComparedField(uint16_t id);

// Steps over the entries of a message; the caller keeps the message alive.
class CFieldIterator {
public:
    explicit CFieldIterator(const CWyvMessage* message);
    // Moves to the first entry, then to each following one; false at the end.
    bool next();
    uint16_t getId() const { return CWyvMessage::fieldId(m_current); }
    const uint8_t* entry() const { return m_current; }
    CFieldValue value() const { return CWyvMessage::fieldValuePointer(m_current, m_end); }

private:
    const uint8_t* m_begin;
    const uint8_t* m_end;
    const uint8_t* m_current = nullptr;
    bool m_done = false;
};

} // namespace wyv
