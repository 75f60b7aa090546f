// Successful answers of business calls in their flat form.
#include <cstring>
#include <stdexcept>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/flat/KolapiErrors.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/engine/TableCall.h"

namespace kolapi {

namespace {

constexpr std::int32_t kPageSize = 1000;

template <typename T>
void* ValueBlock(T v)
{
    void* b = KolapiAlloc(sizeof v);
    std::memcpy(b, &v, sizeof v);
    return b;
}

TFlatList* NewList(std::int32_t count, std::size_t width)
{
    auto* h = static_cast<TFlatList*>(KolapiAlloc(sizeof(TFlatList)));
    h->Count = count;
    h->Items = KolapiAlloc(static_cast<std::size_t>(count) * width);
    return h;
}

} // namespace

void* ConvertCallResult(std::int32_t code, const RifClass& cls, const TRifTypeWrapper* result)
{
    if (!result)
        return nullptr;
    if (!result->Is(cls))
        throw std::invalid_argument(std::string("Answer of class ") + result->ClassName() + " where " + cls.Name +
                                    " was expected");
    switch (code) {
        case 8: return ValueBlock(static_cast<const TRifInteger*>(result)->Value);
        case 12: return ValueBlock(static_cast<const TRifLong*>(result)->Value);
        case 16: return ValueBlock(static_cast<const TRifDouble*>(result)->Value);
        case -9: {
            const auto& a = static_cast<const TRifIntegerArray&>(*result);
            if (a.GetCount() == 0)
                return nullptr;
            TFlatList* h = NewList(a.GetCount(), 4);
            for (int i = 0; i < a.GetCount(); ++i) {
                const std::int32_t v = a.Item(i) ? a.Item(i)->Value : 0;
                std::memcpy(static_cast<std::uint8_t*>(h->Items) + 4 * static_cast<std::size_t>(i), &v, 4);
            }
            return h;
        }
        case -192: {
            // Texts of at most 256 units in 512-byte slots.
            const auto& a = static_cast<const TRifCommonArrayTypeWrapper&>(*result);
            if (a.GetCount() == 0)
                return nullptr;
            TFlatList* h = NewList(a.GetCount(), 512);
            for (int i = 0; i < a.GetCount(); ++i) {
                const auto* s = static_cast<const TRifString*>(a.GetItem(i));
                if (!s)
                    continue;
                const std::size_t n = std::min<std::size_t>(s->Value.size(), 256);
                std::memcpy(static_cast<std::uint8_t*>(h->Items) + 512 * static_cast<std::size_t>(i), s->Value.data(),
                            n * 2);
            }
            return h;
        }
        default: break;
    }
    const FlatCodeDesc* c = FindFlatCode(code);
    if (!c)
        throw std::logic_error("no conversion for record type " + std::to_string(code));
    switch (c->Shape) {
        case FlatShape::Record: return FlatBlockFromRif(*c->Record, result);
        case FlatShape::List: return FlatListFromRif(*c->Record, result);
        case FlatShape::QuoteList: return FlatQuoteListFromRif(*c->Record, result);
    }
    return nullptr;
}

void* ConvertPagedResult(const TRifTypeWrapper* result)
{
    const FlatCodeDesc* c = FindFlatCode(-248);
    if (!c)
        throw std::logic_error("no conversion for record type -248");
    TFlatList* all = FlatListFromRif(*c->Record, result);
    if (!all)
        return nullptr;
    const std::size_t width = c->Record->Size;
    const std::int32_t pages = (all->Count + kPageSize - 1) / kPageSize;
    // The outer record: page count, then the pointer to the page pointers.
    auto* outer = static_cast<std::uint8_t*>(KolapiAlloc(4 + sizeof(void*)));
    auto** slots = static_cast<TKolapiResultHeader**>(KolapiAlloc(static_cast<std::size_t>(pages) * sizeof(void*)));
    std::memcpy(outer, &pages, 4);
    std::memcpy(outer + 4, &slots, sizeof slots);
    for (std::int32_t p = 0; p < pages; ++p) {
        const std::int32_t first = p * kPageSize;
        const std::int32_t n = std::min(kPageSize, all->Count - first);
        // The entries move into the page: their blocks change owner, not place.
        TFlatList* page = NewList(n, width);
        std::memcpy(page->Items, static_cast<std::uint8_t*>(all->Items) + static_cast<std::size_t>(first) * width,
                    static_cast<std::size_t>(n) * width);
        TKolapiResultHeader* h = NewResultHeader();
        h->RecordType = -248;
        h->Data = page;
        slots[p] = h;
    }
    KolapiFree(all->Items);
    KolapiFree(all);
    return outer;
}

} // namespace kolapi
