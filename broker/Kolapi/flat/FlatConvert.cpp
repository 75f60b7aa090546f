#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/rif/RifAccessors.h"

namespace kolapi {

namespace {

template <typename T>
void Put(std::uint8_t* at, T v)
{
    std::memcpy(at, &v, sizeof v);
}

void PutText(std::uint8_t* at, int units, const std::u16string& text)
{
    const std::size_t n = text.size() < static_cast<std::size_t>(units) ? text.size() : units;
    if (n)
        std::memcpy(at, text.data(), n * 2);
}

const TRifCommonArrayTypeWrapper* AsArray(const TRifTypeWrapper* v)
{
    return v && v->Is(RifClass_TRifCommonArrayTypeWrapper) ? static_cast<const TRifCommonArrayTypeWrapper*>(v)
                                                           : nullptr;
}

// A new block of `unit` bytes per element of the array, each written by
// write(slot, element); none without an array (allocated even for 0).
template <class Write>
std::uint8_t* ElementBlock(const TRifCommonArrayTypeWrapper* a, std::size_t unit, Write&& write)
{
    if (!a)
        return nullptr;
    auto* block = static_cast<std::uint8_t*>(KolapiAlloc(static_cast<std::size_t>(a->GetCount()) * unit));
    for (int e = 0; e < a->GetCount(); ++e)
        write(block + static_cast<std::size_t>(e) * unit, a->GetItem(e));
    return block;
}

// count elements of d into a new block (allocated even for 0).
std::uint8_t* Elements(const FlatRecordDesc& d, const TRifCommonArrayTypeWrapper& a)
{
    auto* block = static_cast<std::uint8_t*>(KolapiAlloc(static_cast<std::size_t>(a.GetCount()) * d.Size));
    for (int i = 0; i < a.GetCount(); ++i)
        FlatRecordFromRif(d, a.GetItem(i), block + static_cast<std::size_t>(i) * d.Size);
    return block;
}

TFlatList* Header(std::int32_t count, void* items)
{
    auto* h = static_cast<TFlatList*>(KolapiAlloc(sizeof(TFlatList)));
    h->Count = count;
    h->Items = items;
    return h;
}

// The list of `d` gathered from every element of `outer`: an element's field
// of class d's source gives one entry, a field holding an array of it gives
// all of that array's elements, one element after the other.
TFlatList* Gather(const FlatRecordDesc& d, const TRifCommonArrayTypeWrapper* outer)
{
    if (!outer)
        return nullptr;
    std::vector<const TRifTypeWrapper*> items;
    for (int i = 0; i < outer->GetCount(); ++i) {
        const auto* e = dynamic_cast<const TRifUserTypeWrapper*>(outer->GetItem(i));
        if (!e)
            continue;
        if (e->Is(*d.Source)) {
            items.push_back(e);
            continue;
        }
        for (int f = 1; f <= e->FieldCount(); ++f) {
            const TRifTypeWrapper* v = e->Field(f);
            if (!v)
                continue;
            if (v->Is(*d.Source))
                items.push_back(v);
            else if (const auto* a = AsArray(v); a && a->ClassType().Element == d.Source)
                for (int k = 0; k < a->GetCount(); ++k)
                    items.push_back(a->GetItem(k));
        }
    }
    if (items.empty())
        return Header(0, nullptr);
    auto* block = static_cast<std::uint8_t*>(KolapiAlloc(items.size() * d.Size));
    for (std::size_t k = 0; k < items.size(); ++k)
        FlatRecordFromRif(d, items[k], block + k * d.Size);
    return Header(static_cast<std::int32_t>(items.size()), block);
}

} // namespace

void* FlatNotificationRecord(const std::int32_t values[8], std::int32_t* code)
{
    struct Kind {
        std::int32_t Kind, Code, Count, Values[3];
    };
    static const Kind kKinds[] = {
#include "FlatNotifications.inc"
    };
    for (const Kind& k : kKinds)
        if (k.Kind == values[0]) {
            auto* block = static_cast<std::int32_t*>(KolapiAlloc(static_cast<std::size_t>(k.Count) * 4));
            for (std::int32_t i = 0; i < k.Count; ++i)
                block[i] = values[k.Values[i]];
            *code = k.Code;
            return block;
        }
    return nullptr;
}

const FlatRecordDesc* FindFlatRecord(const char* name)
{
    for (int i = 0; i < kFlatAllRecordCount; ++i)
        if (std::strcmp(kFlatAllRecords[i]->Name, name) == 0)
            return kFlatAllRecords[i];
    return nullptr;
}

void FlatRecordFromRif(const FlatRecordDesc& d, const TRifTypeWrapper* record, void* dest)
{
    if (!record)
        return;
    if (!record->Is(*d.Source))
        throw std::invalid_argument(std::string(d.Name) + " cannot be built from " + record->ClassName());
    const auto& r = static_cast<const TRifUserTypeWrapper&>(*record);
    auto* base = static_cast<std::uint8_t*>(dest);
    std::memset(base, 0, d.Size);
    for (std::uint16_t i = 0; i < d.FieldCount; ++i) {
        const FlatFieldDesc& f = d.Fields[i];
        for (std::uint16_t k = 0; k < f.Count; ++k) {
            std::uint8_t* at = base + f.Offset + static_cast<std::size_t>(k) * f.Width;
            const TRifTypeWrapper* v = f.From > 0 && f.From + k <= r.FieldCount() ? r.Field(f.From + k) : nullptr;
            switch (f.Enc) {
                case FlatEnc::Int32: Put(at, RifIntegerValue(v)); break;
                case FlatEnc::Int64: Put(at, RifLongValue(v)); break;
                case FlatEnc::Double: Put(at, RifDoubleValue(v)); break;
                case FlatEnc::Float: Put(at, static_cast<float>(RifDoubleValue(v))); break;
                case FlatEnc::Bool8: Put<std::uint8_t>(at, RifBooleanValue(v) ? 1 : 0); break;
                case FlatEnc::UInt8: Put(at, RifByteValue(v)); break;
                case FlatEnc::Side32: Put(at, RifSideValue(v)); break;
                case FlatEnc::Text: PutText(at, f.Units, RifStringValue(v)); break;
                case FlatEnc::Zero: break;
                case FlatEnc::List: Put<void*>(at, FlatListFromRif(*f.Target, v)); break;
                case FlatEnc::SubList:
                    if (const auto* a = AsArray(v))
                        Put<void*>(at, Header(a->GetCount(), a->GetCount() > 0 ? Elements(*f.Target, *a) : nullptr));
                    break;
                case FlatEnc::BalanceList: {
                    const auto* a = AsArray(v);
                    Put<void*>(at, Header(a ? a->GetCount() : 0, a ? Elements(*f.Target, *a) : nullptr));
                    break;
                }
                case FlatEnc::Gather: Put<void*>(at, Gather(*f.Target, AsArray(v))); break;
                case FlatEnc::Block: Put(at, FlatBlockFromRif(*f.Target, v)); break;
                case FlatEnc::TextBlock: {
                    const std::u16string t = RifStringValue(v);
                    void* block = nullptr;
                    if (!t.empty()) {
                        block = KolapiAlloc(t.size() * 2 + 2);
                        std::memcpy(block, t.data(), t.size() * 2);
                    }
                    Put(at, block);
                    break;
                }
                case FlatEnc::Inline: FlatRecordFromRif(*f.Target, v, at); break;
                case FlatEnc::InlineCount: {
                    const auto* a = AsArray(v);
                    Put<std::int32_t>(at, a ? a->GetCount() : 0);
                    break;
                }
                case FlatEnc::InlineInt32s:
                    Put(at, ElementBlock(AsArray(v), 4, [](std::uint8_t* slot, const TRifTypeWrapper* e) {
                            Put<std::int32_t>(slot, RifIntegerValue(e));
                        }));
                    break;
                case FlatEnc::InlineTexts:
                    Put(at, ElementBlock(AsArray(v), 512, [](std::uint8_t* slot, const TRifTypeWrapper* e) {
                            PutText(slot, 256, RifStringValue(e));
                        }));
                    break;
                case FlatEnc::InlineRecords:
                case FlatEnc::InlineRecordsNil: {
                    const auto* a = AsArray(v);
                    const bool none = !a || (f.Enc == FlatEnc::InlineRecordsNil && a->GetCount() == 0);
                    Put<void*>(at, none ? nullptr : Elements(*f.Target, *a));
                    break;
                }
            }
        }
    }
}

void* FlatBlockFromRif(const FlatRecordDesc& d, const TRifTypeWrapper* record)
{
    if (!record)
        return nullptr;
    void* block = KolapiAlloc(d.Size);
    try {
        FlatRecordFromRif(d, record, block);
    } catch (...) {
        KolapiFree(block);
        throw;
    }
    return block;
}

TFlatList* FlatListFromRif(const FlatRecordDesc& d, const TRifTypeWrapper* array)
{
    const auto* a = AsArray(array);
    if (!a || a->GetCount() < 1)
        return nullptr;
    TFlatList* h = Header(a->GetCount(), nullptr);
    h->Items = Elements(d, *a);
    return h;
}

TFlatQuoteList* FlatQuoteListFromRif(const FlatRecordDesc& d, const TRifTypeWrapper* array)
{
    const auto* a = AsArray(array);
    if (!a || a->GetCount() < 1)
        return nullptr;
    auto* h = static_cast<TFlatQuoteList*>(KolapiAlloc(sizeof(TFlatQuoteList)));
    h->Count = a->GetCount();
    h->Items = Elements(d, *a);
    return h;
}

} // namespace kolapi
