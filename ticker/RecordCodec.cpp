// The free record functions: reading headers and field entries and converting values.
// They keep no state and take no lock. A field pointer is trusted to lie inside a
// delivered record: the layout carries no record length to check it against.

#include <climits>
#include <cmath>
#include <cstring>

#include "ticker/Kivoapi.h"
#include "ticker/RecordLayout.h"

using namespace wyv::ticker;

namespace {

float floatOf(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

double doubleAt(const char* p)
{
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

// Truncation toward zero that stays defined for values no long can hold.
long truncateToLong(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(LONG_MAX))
        return LONG_MAX;
    if (v <= double(LONG_MIN))
        return LONG_MIN;
    return long(v);
}

size_t symbolLength(const char* record) { return strnlen(record + kSymbolOffset, kSymbolSize - 1); }

} // namespace

extern "C" {

uint16_t KApiGetMessageType(const char* record) { return record ? loadU16(record) : 0; }
uint16_t KApiGetSecurityType(const char* record) { return record ? loadU16(record + 2) : 0; }
uint8_t KApiGetExchangeId(const char* record) { return record ? uint8_t(record[4]) : 0; }
uint8_t KApiGetMarketCenter(const char* record) { return record ? uint8_t(record[5]) : 0; }
int KApiGetFieldCount(const char* record) { return record ? int(fieldCount(record)) : 0; }

int KApiGetSymbol(const char* record, char* out)
{
    if (!record || !out)
        return 0;
    size_t n = symbolLength(record);
    std::memcpy(out, record + kSymbolOffset, n);
    out[n] = '\0';
    return int(n);
}

const char* KApiGetNextField(const char* record, const char* field)
{
    if (!record)
        return nullptr;
    uint32_t count = fieldCount(record);
    if (count == 0)
        return nullptr;
    if (!field)
        return entryAt(record, 0);
    ptrdiff_t index = (field - record - ptrdiff_t(kHeaderSize)) / ptrdiff_t(kEntrySize);
    if (index >= ptrdiff_t(count) - 1)
        return nullptr;
    return entryAt(record, size_t(index + 1));
}

int KApiGetFieldId(const char* field) { return field ? entryId(field) : -1; }
int KApiGetValueType(const char* field) { return field ? entryType(field) : 0; }

int KApiGetValueBuffer(const char* field, uint32_t* id, uint32_t* type, void* out)
{
    if (!field || !id || !type || !out)
        return 0;
    unsigned t = entryType(field);
    if (t < kChar || t > kOpaque)
        return 0;
    *id = entryId(field);
    *type = t;
    uint32_t word = entryWord(field);
    switch (t) {
        case kChar:
        case kByte: *static_cast<uint8_t*>(out) = uint8_t(word); return 1;
        case kShort:
        case kWord: storeU16(out, uint16_t(word)); return 2;
        case kDouble:
            if (const char* v = indirectValue(field)) {
                std::memcpy(out, v, 8);
                return 8;
            }
            return 0;
        case kText: return KApiFieldToString(field, static_cast<char*>(out));
        case kBlock: {
            const char* v = indirectValue(field);
            if (!v)
                return 0;
            uint16_t count = loadU16(v);
            std::memcpy(out, v + 2, count);
            return count;
        }
        default: storeU32(out, word); return 4;
    }
}

double KApiFieldToDouble(const char* field)
{
    if (!field)
        return 0.0;
    uint32_t word = entryWord(field);
    switch (entryType(field)) {
        case kChar:
        case kByte: return double(uint8_t(word));
        case kShort:
        case kWord: return double(uint16_t(word));
        case kInt:
        case kUint:
        case kLong:
        case kUlong:
        case kOpaque: return double(int32_t(word));
        case kFloat: return double(floatOf(word));
        case kDouble: {
            const char* v = indirectValue(field);
            return v ? doubleAt(v) : 0.0;
        }
        case kFraction: return fracValue(word);
        default: return 0.0;
    }
}

long KApiFieldToLong(const char* field)
{
    if (!field)
        return 0;
    switch (entryType(field)) {
        case kFloat:
        case kDouble:
        case kFraction: return truncateToLong(KApiFieldToDouble(field));
        default: return long(KApiFieldToDouble(field));
    }
}

float KApiFieldToFloat(const char* field) { return float(KApiFieldToDouble(field)); }

int KApiFieldToString(const char* field, char* out)
{
    if (!field || !out || entryType(field) != kText)
        return 0;
    const char* v = indirectValue(field);
    if (!v)
        return 0;
    size_t n = std::strlen(v);
    std::memcpy(out, v, n + 1);
    return int(n);
}

int KApiFieldToBinary(const char* field, void* out, int capacity)
{
    if (!field || !out || entryType(field) != kBlock)
        return 0;
    const char* v = indirectValue(field);
    if (!v)
        return 0;
    uint16_t count = loadU16(v);
    if (int(count) > capacity)
        return 0;
    std::memcpy(out, v + 2, count);
    return count;
}

double KApiFracToDouble(const uint32_t* word) { return word ? fracValue(*word) : 0.0; }
int KApiFracToDenom(const uint32_t* word) { return word ? int(fracDenominator(fracCode(*word))) : 0; }
int KApiFracToNumerator(const uint32_t* word) { return word ? int(fracNumerator(*word)) : 0; }

// Astronomical Julian-day-to-calendar procedure on Z = J + 1, truncating at every
// integer step; the divisions are multiplications by reciprocals, as the feed's
// own converter makes them, so that borderline days come out the same.
int KApiConvJulianDate(uint32_t dayNumber, uint32_t* day, uint32_t* month, uint32_t* year)
{
    if (dayNumber == 0 || !day || !month || !year)
        return 0;
    const double perCentury = 1.0 / 36524.25, perYear = 1.0 / 365.25, perMonth = 1.0 / 30.6001;
    int64_t z = int64_t(dayNumber) + 1;
    int64_t a = z;
    if (z >= 2299161) {
        auto alpha = int64_t((double(z) - 1867216.25) * perCentury);
        a = z + 1 + alpha - alpha / 4;
    }
    int64_t b = a + 1524;
    auto c = int64_t((double(b) - 122.1) * perYear);
    auto d = int64_t(365.25 * double(c));
    auto e = int64_t(double(b - d) * perMonth);
    int64_t dd = b - d - int64_t(30.6001 * double(e));
    int64_t mm = double(e) < 13.5 ? e - 1 : e - 13;
    int64_t yy = double(mm) > 2.5 ? c - 4716 : c - 4715;
    *day = uint32_t(dd);
    *month = uint32_t(mm);
    *year = uint32_t(yy);
    return 1;
}

} // extern "C"
