#include "ticker/FeedDecoder.h"

#include <cstring>
#include <initializer_list>

#include "ticker/RecordLayout.h"

namespace wyv::ticker {

namespace {

constexpr uint8_t kKindDate = 1, kKindStatistics = 5, kKindError = 9, kKindWide = 243, kKind12Bit = 244,
                  kKind7Bit = 248, kKindAdmin = 251;
constexpr size_t kMaxText = 127;
constexpr uint16_t kTableMessageType = 6; // its own price and text ids

// A set of field ids below 128.
class CIdSet {
public:
    constexpr CIdSet(std::initializer_list<int> ids)
    {
        for (int id : ids)
            m_bits[id >> 6] |= uint64_t(1) << (id & 63);
    }
    constexpr bool has(unsigned id) const { return id < 128 && (m_bits[id >> 6] >> (id & 63) & 1); }

private:
    uint64_t m_bits[2] = {0, 0};
};

constexpr CIdSet kTablePriceIds{7, 17, 18};
constexpr CIdSet kPriceIds{2,  4,  6,  10, 14, 17, 18, 19, 20, 34, 35, 36, 37, 38, 39,  40,  41,  42,  43,  53,  54,
                           56, 57, 58, 59, 80, 86, 87, 90, 91, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106};
constexpr CIdSet kTableTextIds{2, 9, 11, 12, 13, 19, 21, 31, 32, 33, 34, 36, 37, 38, 39, 40};
constexpr CIdSet kTextIds{29, 47, 88, 89, 93};

// Builds one record in the caller's buffer. Indirect values are first noted as
// offsets into the raw buffer and copied behind the table by pack().
class CRecordBuilder {
public:
    CRecordBuilder(char* record, uint32_t capacity, const CFilterTables& filters)
        : m_record(record), m_capacity(capacity), m_filters(filters)
    {
    }

    void start(uint16_t messageType, uint16_t securityType, uint8_t exchange, uint8_t centre)
    {
        std::memset(m_record, 0, kEmptyRecordSize);
        storeU16(m_record, messageType);
        storeU16(m_record + 2, securityType);
        m_record[4] = char(exchange);
        m_record[5] = char(centre);
    }

    void setExchange(uint8_t exchange, uint8_t centre)
    {
        m_record[4] = char(exchange);
        m_record[5] = char(centre);
    }

    // False when the record is full; a field the field filter drops still counts as taken.
    bool append(uint16_t id, uint8_t type, uint32_t word)
    {
        if (kEntrySize * m_count + 44 > m_capacity)
            return false;
        if (!m_filters.fieldOn(id))
            return true;
        writeEntry(entryAt(m_record, m_count), id, type, word);
        storeU32(m_record + kFieldCountOffset, ++m_count);
        return true;
    }

    // The symbol text of n characters (n < 20) with its NUL, cut to 19 bytes.
    void setSymbol(const uint8_t* text, size_t n)
    {
        char* symbol = m_record + kSymbolOffset;
        std::memcpy(symbol, text, n + 1 < kSymbolSize - 1 ? n + 1 : kSymbolSize - 1);
        symbol[kSymbolSize - 1] = '\0';
    }
    const char* symbol() const { return m_record + kSymbolOffset; }

    // Records without indirect values: header and table only.
    int tableSize() const { return int(kHeaderSize + kEntrySize * m_count); }

    // Copies the indirect values behind the table and returns the reported size,
    // 7 more than the bytes in use. A value that does not fit ends the record
    // there: the count is cut so that no entry is left pointing at the raw
    // buffer, which the next read overwrites.
    int pack(const uint8_t* raw)
    {
        size_t size = kEmptyRecordSize + kEntrySize * m_count;
        char* area = m_record + kHeaderSize + kEntrySize * m_count;
        for (uint32_t i = 0; i < m_count; ++i) {
            char* e = entryAt(m_record, i);
            unsigned type = entryType(e);
            if (!isIndirect(type))
                continue;
            const uint8_t* v = raw + entryWord(e);
            size_t n = type == kDouble ? 8
                       : type == kText ? std::strlen(reinterpret_cast<const char*>(v)) + 1
                                       : 2 + size_t(loadU16(v));
            if (size + n > m_capacity) {
                m_count = i;
                storeU32(m_record + kFieldCountOffset, m_count);
                break;
            }
            std::memcpy(area, v, n);
            setEntryWord(e, selfRelativeWord(e, area));
            area += n;
            size += n;
        }
        return int(size);
    }

    uint16_t messageType() const { return loadU16(m_record); }

private:
    char* m_record;
    uint32_t m_capacity;
    const CFilterTables& m_filters;
    uint32_t m_count = 0;
};

// Walks the field elements of one data message (kinds 243, 244, 248).
class CElementParser {
public:
    CElementParser(const uint8_t* message, size_t length, CRecordBuilder& record, const CTrace& trace)
        : m_msg(message), m_length(length), m_record(record), m_trace(trace),
          m_table(record.messageType() == kTableMessageType)
    {
    }

    void run()
    {
        size_t offset = 4;
        for (;;) {
            size_t n = offset < m_length ? element(offset) : 0;
            if (n == 0)
                return;
            offset += n;
        }
    }

private:
    size_t element(size_t at)
    {
        switch (m_msg[0]) {
            case kKind7Bit: return element7Bit(at);
            case kKind12Bit: return element12Bit(at);
            default: return elementWide(at);
        }
    }

    bool fits(size_t at, size_t n) const { return at + n <= m_length; }
    uint32_t u32(size_t at) const { return loadU32(m_msg + at); }

    // Length of the NUL-terminated text at `at`, or -1 when it runs past the message.
    long textLength(size_t at) const
    {
        if (at >= m_length)
            return -1;
        const void* nul = std::memchr(m_msg + at, 0, m_length - at);
        return nul ? long(static_cast<const uint8_t*>(nul) - (m_msg + at)) : -1;
    }

    // The element of `head` bytes and a text; an empty text, 20 characters or more
    // or no NUL end the record.
    size_t symbol(size_t at, size_t head)
    {
        long n = textLength(at + head);
        if (n <= 0 || n >= long(kSymbolSize))
            return 0;
        m_record.setSymbol(m_msg + at + head, size_t(n));
        m_trace("%-12s ", m_record.symbol());
        return head + size_t(n) + 1;
    }

    size_t text(uint16_t id, size_t at, size_t head)
    {
        long n = textLength(at + head);
        if (n < 0 || size_t(n) > kMaxText)
            return 0;
        return m_record.append(id, kText, uint32_t(at + head)) ? head + size_t(n) + 1 : 0;
    }

    size_t value(uint16_t id, uint8_t type, uint32_t word, size_t n) { return m_record.append(id, type, word) ? n : 0; }

    size_t element7Bit(size_t at)
    {
        uint8_t b = m_msg[at];
        if (b >= 128) {
            if (!fits(at, 5))
                return 0;
            unsigned id = b - 128u;
            bool price = (m_table ? kTablePriceIds : kPriceIds).has(id);
            return value(uint16_t(id), price ? kFraction : kLong, u32(at + 1), 5);
        }
        if (b == 0)
            return symbol(at, 1);
        if ((m_table ? kTableTextIds : kTextIds).has(b))
            return text(b, at, 1);
        return fits(at, 2) ? value(b, kLong, m_msg[at + 1], 2) : 0;
    }

    size_t element12Bit(size_t at)
    {
        if (!fits(at, 2))
            return 0;
        uint8_t b = m_msg[at];
        auto id = uint16_t((b & 0x0F) * 256 + m_msg[at + 1]);
        switch (b & 0xF0) {
            case 0x00: return fits(at, 3) ? value(id, kLong, m_msg[at + 2], 3) : 0;
            case 0x10: return fits(at, 6) ? value(id, kLong, u32(at + 2), 6) : 0;
            case 0x20: return fits(at, 6) ? value(id, kFraction, u32(at + 2), 6) : 0;
            case 0x30: return id == 0 ? symbol(at, 2) : text(id, at, 2);
            default: return 0;
        }
    }

    // Code in the low nibble, big-endian id in the next two bytes, value from 3.
    size_t elementWide(size_t at)
    {
        if (!fits(at, 3))
            return 0;
        unsigned code = m_msg[at] & 0x0F;
        auto id = uint16_t(m_msg[at + 1] * 256 + m_msg[at + 2]);
        const size_t v = at + 3;
        switch (code) {
            case 1:
            case 2: return fits(at, 4) ? value(id, uint8_t(code), m_msg[v], 4) : 0;
            case 3:
            case 4: return fits(at, 5) ? value(id, uint8_t(code), loadU16(m_msg + v), 5) : 0;
            case 5:
            case 7: return fits(at, 7) ? value(id, kLong, u32(v), 7) : 0;
            case 6:
            case 8: return fits(at, 7) ? value(id, kUlong, u32(v), 7) : 0;
            case 9:
            case 12:
            case 14: return fits(at, 7) ? value(id, uint8_t(code), u32(v), 7) : 0;
            case 10: return fits(at, 11) ? value(id, kDouble, uint32_t(v), 11) : 0;
            case 11: return id == 0 ? symbol(at, 3) : text(id, at, 3);
            case 13: {
                if (!fits(at, 5))
                    return 0;
                uint16_t count = loadU16(m_msg + v);
                if (count > kMaxText || !fits(at, 5 + size_t(count)))
                    return 0;
                return value(id, kBlock, uint32_t(v), 5 + size_t(count));
            }
            default: return 0;
        }
    }

    const uint8_t* m_msg;
    size_t m_length;
    CRecordBuilder& m_record;
    const CTrace& m_trace;
    bool m_table;
};

} // namespace

int CFeedDecoder::decode(unsigned char* record, const uint8_t* raw, size_t length, uint32_t capacity)
{
    if (!record || !raw || length == 0 || capacity < kEmptyRecordSize)
        return 0;
    if (length > kRawBufferSize) {
        m_trace("Raw message of %lu bytes dropped\n", (unsigned long)length);
        return 0;
    }
    if (raw != m_raw.data())
        std::memmove(m_raw.data(), raw, length);
    ++m_counters.messages;
    m_counters.bytes += uint32_t(length);
    m_dump.write(m_raw.data(), length);

    char* rec = reinterpret_cast<char*>(record);
    switch (m_raw[0]) {
        case kKindDate: return length >= kDateSize ? decodeDate(rec, capacity) : 0;
        case kKindStatistics: return length >= kStatisticsSize ? decodeStatistics(rec, capacity) : 0;
        case kKindError: return length >= 5 ? decodeError(rec, length, capacity) : 0;
        case kKindWide:
        case kKind12Bit:
        case kKind7Bit: return decodeData(rec, length, capacity);
        case kKindAdmin: traceAdmin(length); return 0;
        default: return 0;
    }
}

int CFeedDecoder::decodeDate(char* record, uint32_t capacity)
{
    std::memcpy(m_date.data(), m_raw.data(), kDateSize);
    if (!m_filters.messageOn(4) || !m_filters.securityOn(2))
        return 0;
    const uint8_t* m = m_raw.data();
    uint32_t hour = loadU32(m + 1), minute = loadU32(m + 5), second = loadU32(m + 9), day = loadU32(m + 13),
             month = loadU32(m + 17), year = loadU32(m + 21);
    m_trace("Date: %lu.%lu.%lu %lu:%lu:%lu\n", (unsigned long)day, (unsigned long)month, (unsigned long)year,
            (unsigned long)hour, (unsigned long)minute, (unsigned long)second);
    CRecordBuilder r(record, capacity, m_filters);
    r.start(4, 2, 0, 0);
    const std::pair<uint16_t, uint32_t> fields[] = {{22, day},  {23, month},  {24, year},
                                                    {25, hour}, {26, minute}, {27, second}};
    for (auto [id, v] : fields)
        if (!r.append(id, kLong, v))
            break;
    return r.tableSize();
}

int CFeedDecoder::decodeStatistics(char* record, uint32_t capacity)
{
    std::memcpy(m_statistics.data(), m_raw.data(), kStatisticsSize);
    m_hasStatistics = true;
    if (!m_filters.messageOn(4) || !m_filters.securityOn(3))
        return 0;
    const uint8_t* m = m_raw.data();
    m_trace("Msg: %ld  Bytes: %ld  Trd: %ld Qt: %ld Rcp: %ld: Max: %ld Drp: %ld\n", long(m_counters.messages),
            long(m_counters.bytes), long(m_counters.trades), long(m_counters.quotes), long(m_counters.recaps),
            long(loadU32(m + 17)), long(loadU32(m + 61)));
    m_counters = CCounters{};
    CRecordBuilder r(record, capacity, m_filters);
    r.start(4, 3, 0, 0);
    // Field id -> offset of its u32 in the message.
    static const std::pair<uint16_t, uint8_t> fields[] = {
        {100, 1},  {101, 5},  {102, 9},  {103, 13}, {104, 17}, {105, 21}, {106, 25}, {107, 29},
        {108, 41}, {109, 33}, {110, 37}, {111, 45}, {112, 49}, {113, 53}, {114, 57}, {115, 61}};
    for (auto [id, at] : fields)
        if (!r.append(id, kLong, loadU32(m + at)))
            break;
    return r.tableSize();
}

int CFeedDecoder::decodeError(char* record, size_t length, uint32_t capacity)
{
    m_raw[length] = 0;
    if (!m_filters.messageOn(4) || !m_filters.securityOn(1))
        return 0;
    uint32_t code = loadU32(m_raw.data() + 1);
    m_trace("Error: %ld %s\n", long(int32_t(code)), reinterpret_cast<const char*>(m_raw.data() + 5));
    CRecordBuilder r(record, capacity, m_filters);
    r.start(4, 1, 0, 0);
    if (r.append(28, kLong, code))
        r.append(29, kText, 5);
    return r.pack(m_raw.data());
}

int CFeedDecoder::decodeData(char* record, size_t length, uint32_t capacity)
{
    if (length < 4)
        return 0;
    const uint8_t* m = m_raw.data();
    const uint8_t kind = m[0], security = m[2], exchange = m[3];
    const auto messageType = uint16_t(uint8_t(~m[1]));
    CRecordBuilder r(record, capacity, m_filters);
    r.start(messageType, security, exchange, 0);
    const bool exchangeless = messageType == 4 || messageType == 5 || messageType == 7 || messageType == 8 ||
                              messageType == 10 || messageType == 13;
    if (security == 2 && exchange < 127 && !exchangeless)
        r.setExchange(3, exchange);

    if (!m_filters.messageOn(messageType) || !m_filters.securityOn(security))
        return 0;
    if (messageType == 10 ? !m_filters.news[exchange]
                          : !(kind == kKindWide && messageType == 4) && !m_filters.market[exchange])
        return 0;

    m_trace(kind == kKind7Bit    ? "Dyn: %3d %2d %3d "
            : kind == kKind12Bit ? "Dy1: %3d %2d %3d "
                                 : "Dy2: %3d %2d %3d ",
            int(messageType), int(security), int(exchange));
    CElementParser(m, length, r, m_trace).run();
    int size = r.pack(m);
    m_trace("\n");
    if (messageType == 1)
        ++m_counters.trades;
    else if (messageType == 2)
        ++m_counters.quotes;
    else if (messageType == 3)
        ++m_counters.recaps;
    return size;
}

void CFeedDecoder::traceAdmin(size_t length)
{
    if (length < 9 || !m_filters.messageOn(4))
        return;
    uint32_t n = loadU32(m_raw.data() + 5);
    if (n > length - 9)
        n = uint32_t(length - 9); // the text never reaches past the message
    m_trace("Admin: %d %-*.*s\n", int(n), int(n), int(n), reinterpret_cast<const char*>(m_raw.data() + 9));
}

} // namespace wyv::ticker
