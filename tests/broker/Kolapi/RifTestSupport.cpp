/*
 * Turns Rif objects into hex text or bytes that tests can compare, gathers log lines and builds
 * filled object trees. The hex and comparison helpers go through a memory stream, so they judge
 * what is written and not the fields in memory. Captured lines live in one process-wide list
 * behind a mutex, and a capture object connects the logger to it for as long as it lives.
 * MakeFilled and BlankIds walk trees the same way: records by field, arrays by item.
 */
#include "RifTestSupport.h"

#include <cstdio>
#include <mutex>

#include "broker/Kolapi/rif/RifLog.h"
#include "broker/Kolapi/rif/RifUserTypes.h"

namespace kolapi::test {

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    // Holds a blank, two digits and the terminator. The first byte goes without the blank, so {1,
    // 171} gives "01 AB".
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        out += b;
    }
    return out;
}

std::string Hex(const TRifMemoryStream& s) { return Hex(s.Bytes()); }

std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    std::string digits;
    // Other characters are dropped before pairing, so "01 AB" and "01AB" give the same two bytes.
    // An odd digit left at the end is ignored.
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

std::string FieldHex(const TRifTypeWrapper& o)
{
    TRifMemoryStream s;
    o.Serialize(s);
    return Hex(s);
}

std::string FullHex(const TRifTypeWrapper& o)
{
    TRifMemoryStream s;
    o.WriteFull(s);
    return Hex(s);
}

namespace {
std::mutex gLinesLock;
std::vector<std::string> gLines;
std::int32_t CaptureLine(const char* line)
{
    std::lock_guard<std::mutex> g(gLinesLock);
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
        l.pop_back();
    gLines.push_back(l);
    return 0;
}
} // namespace

RifLogCapture::RifLogCapture() : FProxy(FError, CaptureLine)
{
    {
        // The list outlives a capture, so lines of an earlier one are dropped before the hook is
        // set.
        std::lock_guard<std::mutex> g(gLinesLock);
        gLines.clear();
    }
    SetRifLogger(&FProxy);
}

RifLogCapture::~RifLogCapture() { SetRifLogger(nullptr); }

std::vector<std::string> RifLogCapture::Lines() const
{
    std::lock_guard<std::mutex> g(gLinesLock);
    return gLines;
}

TRifTypeWrapper* MakeFilled(const RifClass& c, int seed, int depth)
{
    if (&c == &RifClass_TRifBoolean)
        return new TRifBoolean(true);
    if (&c == &RifClass_TRifByte)
        return new TRifByte(static_cast<std::uint8_t>(seed + 1));
    if (&c == &RifClass_TRifChar)
        return new TRifChar(static_cast<char16_t>(0x4E00 + seed));
    if (&c == &RifClass_TRifShort)
        return new TRifShort(static_cast<std::int16_t>(-seed - 1));
    if (&c == &RifClass_TRifInteger)
        return new TRifInteger(seed * 7 + 1);
    // Above 32 bits, so a value cut to an int shows up.
    if (&c == &RifClass_TRifLong)
        return new TRifLong((std::int64_t{1} << 40) + seed);
    if (&c == &RifClass_TRifFloat)
        return new TRifFloat(static_cast<float>(seed) + 0.5f);
    if (&c == &RifClass_TRifDouble)
        return new TRifDouble(seed + 0.25);
    if (&c == &RifClass_TRifString)
        return new TRifString(u"s" + std::u16string(1, static_cast<char16_t>(u'A' + seed % 26)));
    std::unique_ptr<TRifTypeWrapper> o(c.Create());
    if (auto* r = dynamic_cast<TRifUserTypeWrapper*>(o.get())) {
        // Records at depths 0 to 2 are filled. One reached at depth 3 keeps its defaults, which
        // ends the recursion even for a class that contains itself.
        if (depth > 2)
            return o.release();
        // The seed moves on with the field index: with seed 1, an integer at index 2 gets seed 4
        // and the value 4 * 7 + 1 = 29.
        for (std::uint16_t i = 0; i < c.FieldCount; ++i)
            r->SetField(c.Fields[i].Number, MakeFilled(*c.Fields[i].Class, seed + i + 1, depth + 1));
    } else if (auto* a = dynamic_cast<TRifCommonArrayTypeWrapper*>(o.get())) {
        if (c.Element && depth <= 2)
            a->Add(MakeFilled(*c.Element, seed + 3, depth + 1));
    }
    return o.release();
}

bool SameWire(const TRifTypeWrapper* a, const TRifTypeWrapper* b)
{
    TRifMemoryStream sa, sb;
    RifStreamWriter::WriteFullObject(sa, a);
    RifStreamWriter::WriteFullObject(sb, b);
    return sa.Bytes() == sb.Bytes();
}

void BlankIds(TRifTypeWrapper* o)
{
    // A null object fails both casts and is passed over, so unset fields need no check.
    if (auto* r = dynamic_cast<TRifUserTypeWrapper*>(o)) {
        if (r->Is(RifClass_TRifOrder7))
            r->SetString(23, u"");
        for (int f = 1; f <= r->FieldCount(); ++f)
            BlankIds(r->Field(f));
    } else if (auto* a = dynamic_cast<TRifCommonArrayTypeWrapper*>(o)) {
        for (int i = 0; i < a->GetCount(); ++i)
            BlankIds(a->GetItem(i));
    }
}

} // namespace kolapi::test
