#include "ticker/RecordPrinter.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ticker/RecordLayout.h"

namespace wyv::ticker {

namespace {

constexpr int kMinimumCapacity = 100;

// Appends to the caller's buffer, keeping it NUL-terminated. Fixed pieces need
// room for themselves and the NUL; value texts need one byte more than that.
class COutput {
public:
    COutput(char* out, int capacity) : m_out(out), m_capacity(size_t(capacity)) { m_out[0] = '\0'; }

    bool piece(const char* s, size_t n) { return n + 1 <= room() && put(s, n); }
    bool piece(const char* s) { return piece(s, std::strlen(s)); }
    bool value(const char* s, size_t n) { return n + 1 < room() && put(s, n); }
    bool hexPair(uint8_t b)
    {
        static const char digits[] = "0123456789ABCDEF";
        const char pair[2] = {digits[b >> 4], digits[b & 15]};
        return 3 <= room() && put(pair, 2);
    }
    // Text with XML markup characters escaped; `fixed` chooses the room rule.
    bool escaped(const char* s, size_t n, bool fixed);
    int length() const { return int(m_length); }

private:
    size_t room() const { return m_capacity - m_length; }
    bool put(const char* s, size_t n)
    {
        std::memcpy(m_out + m_length, s, n);
        m_length += n;
        m_out[m_length] = '\0';
        return true;
    }

    char* m_out;
    size_t m_capacity;
    size_t m_length = 0;
};

const char* entityOf(char c)
{
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return nullptr;
    }
}

bool COutput::escaped(const char* s, size_t n, bool fixed)
{
    size_t needed = 0;
    for (size_t i = 0; i < n; ++i) {
        const char* e = entityOf(s[i]);
        needed += e ? std::strlen(e) : 1;
    }
    if (fixed ? needed + 1 > room() : needed + 1 >= room())
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char* e = entityOf(s[i]);
        put(e ? e : s + i, e ? std::strlen(e) : 1);
    }
    return true;
}

// Drops trailing zeros after a decimal point, then the point itself.
size_t trimmed(char* s, size_t n)
{
    if (!std::memchr(s, '.', n))
        return n;
    while (n > 0 && s[n - 1] == '0')
        --n;
    if (n > 0 && s[n - 1] == '.')
        --n;
    s[n] = '\0';
    return n;
}

int precisionOf(double v)
{
    if (v < 1)
        return 8;
    if (v < 10)
        return 7;
    if (v < 100)
        return 6;
    if (v < 1000)
        return 5;
    if (v < 10000)
        return 4;
    if (v < 100000)
        return 3;
    if (v < 1000000)
        return 2;
    return 0;
}

class CRecordPrinter {
public:
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): m_scratch is written before each read; one per record
    CRecordPrinter(PrintForm form, const char* record, COutput& out, uint32_t bufferSize)
        : m_xml(form == PrintForm::Xml), m_record(record), m_out(out), m_size(bufferSize)
    {
    }

    bool header();
    bool field(const char* entry);
    bool trailer() { return !m_xml || m_out.piece("</kapi_msg>"); }

private:
    bool value(const char* entry);
    bool number(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool scratchValue(int n, bool trim);
    // Offset of an indirect value from the record start, or -1.
    long long offsetOf(const char* entry) const
    {
        const char* v = indirectValue(entry);
        return v ? (long long)(v - m_record) : -1;
    }

    bool m_xml;
    const char* m_record;
    COutput& m_out;
    long long m_size;
    char m_scratch[512];
};

bool CRecordPrinter::header()
{
    const auto* r = reinterpret_cast<const uint8_t*>(m_record);
    int msg = loadU16(r), sec = loadU16(r + 2), exchange = r[4], centre = r[5];
    int fields = int(fieldCount(m_record)) + 1;
    const char* symbol = m_record + kSymbolOffset;
    size_t symbolLength = strnlen(symbol, kSymbolSize - 1);
    int n;
    if (!m_xml) {
        n = std::snprintf(m_scratch, sizeof m_scratch, "<%02d.%02d.%03d.%03d.%d>{0.11}%.*s", msg, sec, exchange, centre,
                          fields, int(symbolLength), symbol);
        return m_out.piece(m_scratch, size_t(n));
    }
    n = std::snprintf(m_scratch, sizeof m_scratch, "<kapi_msg msg=\"%d\" sec=\"%d\" mkt=\"%d\" ", msg, sec, exchange);
    if (!m_out.piece(m_scratch, size_t(n)))
        return false;
    if (centre != 0 && centre != exchange) {
        n = std::snprintf(m_scratch, sizeof m_scratch, "submkt=\"%d\" ", centre);
        if (!m_out.piece(m_scratch, size_t(n)))
            return false;
    }
    n = std::snprintf(m_scratch, sizeof m_scratch, "fields=\"%d\"><fld id=\"symbol\" type=\"11\">", fields);
    return m_out.piece(m_scratch, size_t(n)) && m_out.escaped(symbol, symbolLength, true) && m_out.piece("</fld>");
}

bool CRecordPrinter::field(const char* entry)
{
    int n = std::snprintf(m_scratch, sizeof m_scratch, m_xml ? "<fld id=\"%d\" type=\"%d\">" : "{%d.%d}",
                          entryId(entry), entryType(entry));
    return m_out.piece(m_scratch, size_t(n)) && value(entry) && (!m_xml || m_out.piece("</fld>"));
}

bool CRecordPrinter::number(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(m_scratch, sizeof m_scratch, format, args);
    va_end(args);
    return scratchValue(n, false);
}

bool CRecordPrinter::scratchValue(int n, bool trim)
{
    if (n < 0 || size_t(n) >= sizeof m_scratch)
        return false;
    size_t length = trim ? trimmed(m_scratch, size_t(n)) : size_t(n);
    return m_out.value(m_scratch, length);
}

bool CRecordPrinter::value(const char* entry)
{
    uint32_t word = entryWord(entry);
    switch (entryType(entry)) {
        case kChar: {
            char c = char(word);
            if (std::isprint(static_cast<unsigned char>(c)))
                return m_xml ? m_out.escaped(&c, 1, false) : m_out.value(&c, 1);
            return number(m_xml ? "%02X" : "%02x", unsigned(uint8_t(word)));
        }
        case kByte: return number(m_xml ? "%02X" : "%02x", unsigned(uint8_t(word)));
        case kShort: return number("%d", int(int16_t(word)));
        case kWord: return number("%u", unsigned(uint16_t(word)));
        case kInt:
        case kLong: return number("%d", int32_t(word));
        case kUint:
        case kUlong: return number("%u", word);
        case kFloat: {
            float f;
            std::memcpy(&f, &word, sizeof f);
            return scratchValue(std::snprintf(m_scratch, sizeof m_scratch, "%.5f", double(f)), true);
        }
        case kDouble: {
            long long o = offsetOf(entry);
            if (o < 0 || o >= m_size - 8)
                return false;
            double d;
            std::memcpy(&d, m_record + o, sizeof d);
            return scratchValue(std::snprintf(m_scratch, sizeof m_scratch, "%.*lf", precisionOf(d), d), true);
        }
        case kText: {
            long long o = offsetOf(entry);
            if (o < 0 || o >= m_size - 1)
                return false;
            const char* text = m_record + o;
            const void* end = std::memchr(text, '\0', size_t(m_size - o));
            if (!end)
                return false;
            size_t n = size_t(static_cast<const char*>(end) - text);
            return m_xml ? m_out.escaped(text, n, false) : m_out.value(text, n);
        }
        case kFraction: {
            unsigned code = fracCode(word);
            return scratchValue(std::snprintf(m_scratch, sizeof m_scratch, "%.*lf", fracPlaces(code), fracValue(word)),
                                true);
        }
        case kBlock: {
            long long o = offsetOf(entry);
            if (o < 0 || o >= m_size - 2)
                return false;
            uint16_t count = loadU16(m_record + o);
            if (o + 2 + count > m_size)
                return false;
            const auto* bytes = reinterpret_cast<const uint8_t*>(m_record + o + 2);
            for (uint16_t i = 0; i < count; ++i)
                if (!m_out.hexPair(bytes[i]))
                    return false;
            return true;
        }
        default: return true;
    }
}

} // namespace

int printRecord(PrintForm form, const char* record, char* out, int capacity, uint32_t recordBufferSize)
{
    if (!record || !out || capacity < kMinimumCapacity)
        return 0;
    COutput output(out, capacity);
    uint64_t count = fieldCount(record);
    if (kHeaderSize + kEntrySize * count > recordBufferSize)
        return 0;
    CRecordPrinter printer(form, record, output, recordBufferSize);
    if (!printer.header())
        return 0;
    for (uint64_t i = 0; i < count; ++i)
        if (!printer.field(entryAt(record, size_t(i))))
            return 0;
    return printer.trailer() ? output.length() : 0;
}

} // namespace wyv::ticker
