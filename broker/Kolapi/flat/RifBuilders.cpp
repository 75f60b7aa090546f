/*
 * Converts flat host records into Rif objects by walking a FlatRecordDesc table, so the layout
 * knowledge sits in the tables and the code here only knows encodings. RifFillFromFlat is the
 * centre: it resets the target, handles one table entry at a time and calls itself, directly or
 * through FillArray, for blocks, inline records and list elements. The flat side is only read.
 * Generated identifiers are written after the table walk, so they replace whatever the flat record
 * carried in that field.
 */
#include "broker/Kolapi/flat/RifBuilders.h"

#include <cstring>
#include <random>

#include "broker/Kolapi/rif/RifAccessors.h"

namespace kolapi {

std::string GenerateUniqueName()
{
    // 32 symbols, one for each value of a 5-bit digit, so the mask 31 cannot index past the last
    // one.
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuv";
    std::random_device rd;
    std::uint64_t halves[2];
    for (auto& h : halves)
        h = (static_cast<std::uint64_t>(rd()) << 32) | rd();
    std::string out;
    for (std::uint64_t h : halves)
        for (int i = 0; i < 13; ++i) {
            // The lowest five bits come out first. Thirteen digits would take 65 bits, so the last
            // digit of each half holds just the top 4 of its 64 bits and lies between 0 and f.
            out += kAlphabet[h & 31];
            h >>= 5;
        }
    return out;
}

namespace {

// Reads through memcpy because a field may sit at an address not aligned for T, where a cast and
// dereference would be undefined.
template <typename T>
T Get(const std::uint8_t* at)
{
    T v;
    std::memcpy(&v, at, sizeof v); // NOLINT(bugprone-sizeof-expression): T may be a pointer the record holds
    return v;
}

// Stops at the first zero unit or after `units` units, so a text that fills its whole slot needs
// no terminator.
std::u16string FixedText(const std::uint8_t* at, int units)
{
    std::u16string s;
    for (int i = 0; i < units; ++i) {
        const char16_t c = Get<char16_t>(at + 2 * static_cast<std::size_t>(i));
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

// An inline list keeps its length in a separate InlineCount entry of the same record, paired with
// it by an equal From number. The first match decides; without one the list counts as empty.
std::int32_t CountOf(const FlatRecordDesc& d, const std::uint8_t* base, std::int16_t from)
{
    for (std::uint16_t i = 0; i < d.FieldCount; ++i)
        if (d.Fields[i].Enc == FlatEnc::InlineCount && d.Fields[i].From == from)
            return Get<std::int32_t>(base + d.Fields[i].Offset);
    return 0;
}

// Replaces the array's contents. The clearing comes first, so a nil items pointer or a count of
// zero or less leaves an empty array, not the old one.
void FillArray(TRifCommonArrayTypeWrapper& a, const FlatRecordDesc& d, const void* items, std::int32_t count)
{
    a.Clear();
    const auto* p = static_cast<const std::uint8_t*>(items);
    for (std::int32_t i = 0; p && i < count; ++i) {
        TRifTypeWrapper* e = d.Source->Create();
        a.Add(e);
        // Records lie d.Size bytes apart: with Size 40, element 3 starts at byte 120.
        RifFillFromFlat(d, p + static_cast<std::size_t>(i) * d.Size, static_cast<TRifUserTypeWrapper&>(*e));
    }
}

} // namespace

void RifFillFromFlat(const FlatRecordDesc& d, const void* flat, TRifUserTypeWrapper& r)
{
    // Fields that no table entry covers therefore end at their reset values and keep nothing from
    // an earlier use of the record.
    r.Reset();
    const auto* base = static_cast<const std::uint8_t*>(flat);
    for (std::uint16_t i = 0; i < d.FieldCount; ++i) {
        const FlatFieldDesc& f = d.Fields[i];
        for (std::uint16_t k = 0; k < f.Count; ++k) {
            const std::uint8_t* at = base + f.Offset + static_cast<std::size_t>(k) * f.Width;
            // A repeated entry covers neighbouring fields: From 5, Count 3, Width 8 at Offset 16
            // fills fields 5, 6 and 7 from bytes 16, 24 and 32.
            const int n = f.From + k;
            // Field numbers start at 1, so an entry with From 0 or below has no target; numbers
            // past the record's last field are passed over too.
            if (f.From <= 0 || n > r.FieldCount())
                continue;
            switch (f.Enc) {
                case FlatEnc::Int32: r.SetInteger(n, Get<std::int32_t>(at)); break;
                case FlatEnc::Int64: r.SetLong(n, Get<std::int64_t>(at)); break;
                case FlatEnc::Double: r.SetDouble(n, Get<double>(at)); break;
                case FlatEnc::Float: r.SetDouble(n, static_cast<double>(Get<float>(at))); break;
                case FlatEnc::Bool8: r.SetBoolean(n, Get<std::uint8_t>(at) != 0); break;
                case FlatEnc::UInt8: r.SetByte(n, Get<std::uint8_t>(at)); break;
                case FlatEnc::Side32: {
                    const std::int32_t side = Get<std::int32_t>(at);
                    r.SetString(n, side == 1 ? u"B" : side == 2 ? u"S" : u"");
                    break;
                }
                case FlatEnc::Text: r.SetString(n, FixedText(at, f.Units)); break;
                case FlatEnc::List:
                case FlatEnc::SubList:
                case FlatEnc::BalanceList:
                case FlatEnc::Gather:
                    if (auto* a = r.Get<TRifCommonArrayTypeWrapper>(n)) {
                        // The flat record holds a pointer to a list header. Nil still goes on to
                        // FillArray, because the array has to be cleared.
                        const auto* h = Get<const TFlatList*>(at);
                        FillArray(*a, *f.Target, h ? h->Items : nullptr, h ? h->Count : 0);
                    }
                    break;
                case FlatEnc::Block:
                    // A nil block leaves the field's default record.
                    if (const void* p = Get<const void*>(at); p && r.Field(n))
                        RifFillFromFlat(*f.Target, p, *r.Get<TRifUserTypeWrapper>(n));
                    break;
                case FlatEnc::TextBlock:
                    if (const auto* p = Get<const char16_t*>(at))
                        r.SetString(n, p);
                    break;
                case FlatEnc::Inline:
                    if (auto* nested = r.Get<TRifUserTypeWrapper>(n)) {
                        // Account profiles whose pair list is nil keep their defaults.
                        if (f.Target->Source == &RifClass_TRifAccountProfiles) {
                            const FlatFieldDesc* pairs = nullptr;
                            for (std::uint16_t j = 0; j < f.Target->FieldCount; ++j)
                                if (f.Target->Fields[j].Enc == FlatEnc::InlineRecords ||
                                    f.Target->Fields[j].Enc == FlatEnc::List)
                                    pairs = &f.Target->Fields[j];
                            // This break leaves the switch: the nested record is then neither
                            // reset nor filled. With several list entries in the table, the loop
                            // above settles on the last.
                            if (pairs && !Get<const void*>(at + pairs->Offset))
                                break;
                        }
                        RifFillFromFlat(*f.Target, at, *nested);
                    }
                    break;
                case FlatEnc::InlineInt32s: {
                    const auto* p = Get<const std::uint8_t*>(at);
                    // The count is looked up from base, the start of the record, since its entry
                    // has an offset of its own.
                    const std::int32_t count = p ? CountOf(d, base, f.From) : 0;
                    auto* a = r.Get<TRifCommonArrayTypeWrapper>(n);
                    if (!a)
                        break;
                    a->Clear();
                    const bool intervals = a->ClassType().Element == &RifClass_TRifDayTimeInterval;
                    for (std::int32_t e = 0; e < count; ++e) {
                        if (intervals) {
                            // A packed interval: its four bytes are the four fields.
                            auto* iv = new TRifDayTimeInterval();
                            a->Add(iv);
                            for (int b = 0; b < 4; ++b)
                                iv->SetByte(b + 1, p[e * 4 + b]);
                        } else {
                            a->Add(new TRifInteger(Get<std::int32_t>(p + 4 * static_cast<std::size_t>(e))));
                        }
                    }
                    break;
                }
                case FlatEnc::InlineTexts: {
                    const auto* p = Get<const std::uint8_t*>(at);
                    const std::int32_t count = p ? CountOf(d, base, f.From) : 0;
                    if (auto* a = r.Get<TRifCommonArrayTypeWrapper>(n)) {
                        a->Clear();
                        // Each text has a 512-byte slot, 256 units of two bytes, so text 2 begins
                        // at byte 1024 however short the earlier ones are.
                        for (std::int32_t e = 0; e < count; ++e)
                            a->Add(new TRifString(FixedText(p + 512 * static_cast<std::size_t>(e), 256)));
                    }
                    break;
                }
                case FlatEnc::InlineRecords:
                case FlatEnc::InlineRecordsNil:
                    if (auto* a = r.Get<TRifCommonArrayTypeWrapper>(n)) {
                        const void* p = Get<const void*>(at);
                        FillArray(*a, *f.Target, p, p ? CountOf(d, base, f.From) : 0);
                    }
                    break;
                // A count sets no field itself; CountOf reads it when the matching inline list is
                // handled.
                case FlatEnc::Zero:
                case FlatEnc::InlineCount: break;
            }
        }
    }
    if (r.Is(RifClass_TRifOrder7)) {
        const std::string id = GenerateUniqueName();
        r.SetString(23, std::u16string(id.begin(), id.end()));
    }
}

void RifFillArrayFromFlat(const FlatRecordDesc& d, const void* items, std::int32_t count,
                          TRifCommonArrayTypeWrapper& array)
{
    // Unlike FillArray this does not clear the array first, so repeated calls accumulate elements.
    const auto* p = static_cast<const std::uint8_t*>(items);
    for (std::int32_t i = 0; p && i < count; ++i) {
        TRifTypeWrapper* e = d.Source->Create();
        array.Add(e);
        RifFillFromFlat(d, p + static_cast<std::size_t>(i) * d.Size, static_cast<TRifUserTypeWrapper&>(*e));
    }
}

std::unique_ptr<TRifOCOGroupArray> RifOCOGroupsFromFlat(const TFlatOCOGroup* groups, std::int32_t count)
{
    auto a = std::make_unique<TRifOCOGroupArray>();
    a->Reserve(count > 0 ? count : 0);
    for (std::int32_t i = 0; groups && i < count; ++i) {
        auto* g = new TRifOCOGroup();
        a->Add(g);
        RifFillFromFlat(*FindFlatRecord("TFlatOCOGroup"), &groups[i], *g);
    }
    return a;
}

std::unique_ptr<TRifRfq3> RifRfq3FromFlat(const TFlatRfq3* rfq)
{
    auto r = RifFromFlat<TRifRfq3>(*FindFlatRecord("TFlatRfq3"), rfq);
    if (!r)
        return r;
    // Has to follow the fill, which resets the record and would wipe an identifier set earlier.
    const std::string id = GenerateUniqueName();
    r->SetString(14, std::u16string(id.begin(), id.end()));
    return r;
}

} // namespace kolapi
