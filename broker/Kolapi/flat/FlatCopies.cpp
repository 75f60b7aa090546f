#include "broker/Kolapi/flat/FlatCopies.h"

#include <cstring>

#include "broker/Kolapi/flat/KolapiMemory.h"

namespace kolapi {

namespace {

void* Ptr(const std::uint8_t* at)
{
    void* p;
    std::memcpy(&p, at, sizeof p);
    return p;
}
void SetPtr(std::uint8_t* at, void* p) { std::memcpy(at, &p, sizeof p); }

std::int32_t CountOf(const FlatRecordDesc& d, const std::uint8_t* base, std::int16_t from)
{
    for (std::uint16_t i = 0; i < d.FieldCount; ++i)
        if (d.Fields[i].Enc == FlatEnc::InlineCount && d.Fields[i].From == from) {
            std::int32_t n;
            std::memcpy(&n, base + d.Fields[i].Offset, 4);
            return n;
        }
    return 0;
}

// count elements of d, each deep-copied.
void* CopyElements(const FlatRecordDesc& d, const void* items, std::int32_t count, const FlatCopyRule& rule)
{
    auto* block = static_cast<std::uint8_t*>(KolapiAlloc(static_cast<std::size_t>(count) * d.Size));
    for (std::int32_t i = 0; i < count; ++i)
        FlatDeepCopyInto(d, static_cast<const std::uint8_t*>(items) + static_cast<std::size_t>(i) * d.Size,
                         block + static_cast<std::size_t>(i) * d.Size, rule);
    return block;
}

TFlatList* CopyList(const FlatRecordDesc& d, const TFlatList* src, const FlatCopyRule& rule)
{
    if (!src && !rule.AlwaysHeader)
        return nullptr;
    auto* h = static_cast<TFlatList*>(KolapiAlloc(sizeof(TFlatList)));
    const std::int32_t count = src ? src->Count : 0;
    h->Count = count;
    void* items = src ? src->Items : nullptr;
    h->Items = count >= 1 && items ? CopyElements(d, items, count, rule) : nullptr;
    return h;
}

} // namespace

void FlatDeepCopyInto(const FlatRecordDesc& d, const void* src, void* dest, const FlatCopyRule& rule)
{
    const auto* s = static_cast<const std::uint8_t*>(src);
    auto* t = static_cast<std::uint8_t*>(dest);
    std::memcpy(t, s, d.Size);
    ForEachFlatElement(d, [&](const FlatFieldDesc& f, std::size_t off) {
        switch (f.Enc) {
            case FlatEnc::List:
            case FlatEnc::SubList:
            case FlatEnc::BalanceList:
            case FlatEnc::Gather:
                SetPtr(t + off, CopyList(*f.Target, static_cast<const TFlatList*>(Ptr(s + off)), rule));
                break;
            case FlatEnc::Block: {
                const void* p = Ptr(s + off);
                void* copy = nullptr;
                if (p)
                    copy = FlatDeepCopy(*f.Target, p, rule);
                else if (rule.AlwaysBlock)
                    copy = KolapiAlloc(f.Target->Size);
                SetPtr(t + off, copy);
                break;
            }
            case FlatEnc::TextBlock: {
                const auto* p = static_cast<const char16_t*>(Ptr(s + off));
                void* copy = nullptr;
                if (p) {
                    std::size_t n = 0;
                    while (p[n])
                        ++n;
                    copy = KolapiAlloc(2 * n + 2);
                    std::memcpy(copy, p, 2 * n);
                }
                SetPtr(t + off, copy);
                break;
            }
            case FlatEnc::InlineInt32s:
            case FlatEnc::InlineTexts: {
                const void* p = Ptr(s + off);
                const std::int32_t count = CountOf(d, s, f.From);
                const std::size_t unit = f.Enc == FlatEnc::InlineInt32s ? 4 : 512;
                void* copy = nullptr;
                if (rule.ValuesEvenEmpty || (p && count >= 1)) {
                    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
                    copy = KolapiAlloc(n * unit);
                    if (p && n)
                        std::memcpy(copy, p, n * unit);
                }
                SetPtr(t + off, copy);
                break;
            }
            case FlatEnc::InlineRecords:
            case FlatEnc::InlineRecordsNil: {
                const void* p = Ptr(s + off);
                const std::int32_t count = CountOf(d, s, f.From);
                SetPtr(t + off, p && count >= 1 ? CopyElements(*f.Target, p, count, rule) : nullptr);
                break;
            }
            case FlatEnc::Inline: FlatDeepCopyInto(*f.Target, s + off, t + off, rule); break;
            default: break;
        }
    });
}

void* FlatDeepCopy(const FlatRecordDesc& d, const void* src, const FlatCopyRule& rule)
{
    if (!src)
        return nullptr;
    void* copy = KolapiAlloc(d.Size);
    FlatDeepCopyInto(d, src, copy, rule);
    return copy;
}

void FlatReleaseCopy(const FlatRecordDesc& d, void* copy)
{
    if (!copy)
        return;
    FlatReleaseFields(d, copy);
    KolapiFree(copy);
}

namespace {
const FlatRecordDesc& D(const char* name) { return *FindFlatRecord(name); }
} // namespace

TFlatOrder7* CopyOrder7Record(const TFlatOrder7* src)
{
    return static_cast<TFlatOrder7*>(FlatDeepCopy(D("TFlatOrder7"), src, {}));
}
TFlatList* CopyOrder7List(const TFlatList* src) { return src ? CopyList(D("TFlatOrder7"), src, {}) : nullptr; }
TFlatProfile* CopyProfileRecord(const TFlatProfile* src)
{
    return static_cast<TFlatProfile*>(FlatDeepCopy(D("TFlatProfile"), src, {true, false, false}));
}
TFlatAccountDetails2* CopyAccountDetails2Record(const TFlatAccountDetails2* src, TFlatAccountDetails2* dest)
{
    if (!src)
        return nullptr;
    if (!dest)
        return static_cast<TFlatAccountDetails2*>(FlatDeepCopy(D("TFlatAccountDetails2"), src, {true, false, false}));
    FlatDeepCopyInto(D("TFlatAccountDetails2"), src, dest, {true, false, false});
    return dest;
}
TFlatUserDetails4* CopyUserDetails4Record(const TFlatUserDetails4* src)
{
    return static_cast<TFlatUserDetails4*>(FlatDeepCopy(D("TFlatUserDetails4"), src, {true, false, true}));
}
TFlatNAGui* CopyNAGuiRecord(const TFlatNAGui* src)
{
    return static_cast<TFlatNAGui*>(FlatDeepCopy(D("TFlatNAGui"), src, {false, true, false}));
}
TFlatWeekHours* CopyWeekHoursRecord(const TFlatWeekHours* src)
{
    return static_cast<TFlatWeekHours*>(FlatDeepCopy(D("TFlatWeekHours"), src, {false, true, false}));
}
void CopyExecutionReportRecord(const TFlatExecutionReport* src, TFlatExecutionReport* dest)
{
    std::memset(static_cast<void*>(dest), 0, sizeof *dest);
    if (src)
        std::memcpy(static_cast<void*>(dest), src, sizeof *dest);
}

void ReleaseOrder7Copy(TFlatOrder7* c) { FlatReleaseCopy(D("TFlatOrder7"), c); }
void ReleaseOrder7ListCopy(TFlatList* c)
{
    if (!c)
        return;
    const FlatRecordDesc& d = D("TFlatOrder7");
    void* items = c->Items;
    for (std::int32_t i = 0; items && i < c->Count; ++i)
        FlatReleaseFields(d, static_cast<std::uint8_t*>(items) + static_cast<std::size_t>(i) * d.Size);
    KolapiFree(items);
    KolapiFree(c);
}
void ReleaseProfileCopy(TFlatProfile* c) { FlatReleaseCopy(D("TFlatProfile"), c); }
void ReleaseAccountDetails2Copy(TFlatAccountDetails2* c) { FlatReleaseCopy(D("TFlatAccountDetails2"), c); }
void ReleaseUserDetails4Copy(TFlatUserDetails4* c) { FlatReleaseCopy(D("TFlatUserDetails4"), c); }
void ReleaseNAGuiCopy(TFlatNAGui* c) { FlatReleaseCopy(D("TFlatNAGui"), c); }
void ReleaseWeekHoursCopy(TFlatWeekHours* c) { FlatReleaseCopy(D("TFlatWeekHours"), c); }

} // namespace kolapi
