/*
 * Brings the engine's news items to COM clients and sends the engine's notifications back as COM
 * events. Subscribing needs a connection and no item already held; it obtains the engine item
 * through newsitem, keeps it with Hold, and HookItem ties the relay to it. Notifications land in a
 * plain function that finds the owner through the relay and lets it fire the event. A news record
 * keeps an index rather than data, so its entry getters fetch a fresh copy of the entry from the
 * live item. A news body remembers either the record or the URI that named it.
 */
#include "app/kvhub2/com/news/KvNewsUnit.h"

#include <limits>

#include "app/kvhub2/com/types/FieldTables.h"

namespace kvcom {

using namespace ulmar;

using TBodyRelay = TKvRelay<TKvNewsBody>;

namespace {

// The engine is given the relay and not the object itself, so a progress report that arrives once
// Owner is null is dropped.
void relayProgress(void* r, TNewsBodyDataItem*, int position, int max)
{
    if (auto* owner = static_cast<TBodyRelay*>(r)->Owner)
        owner->Progress(position, max);
}

// The cast must match the pointer that HookItem stores in the target, which is the relay and not
// its owner.
void relayModified(void* r, int kind, int idx)
{
    if (auto* owner = static_cast<TKvNewsRelay*>(r)->Owner)
        owner->Modified(kind, idx);
}

} // namespace

// Joins with commas and no blanks, quoting an announcer only when it needs it: the three texts A
// B, C and D"E give "A B",C,"D""E". An empty text among several adds nothing between its commas.
std::string KvAnnouncersCommaText(const std::vector<std::string>& announcers)
{
    // A list of one empty text would otherwise come out the same as an empty list, which gives an
    // empty result.
    if (announcers.size() == 1 && announcers[0].empty())
        return "\"\"";
    std::string out;
    for (std::size_t i = 0; i < announcers.size(); ++i) {
        if (i)
            out += ',';
        const std::string& a = announcers[i];
        bool quote = false;
        // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative,
        // count as at or below the space and force quotes on accented text.
        for (unsigned char ch : a)
            quote |= ch <= ' ' || ch == ',' || ch == '"';
        if (!quote) {
            out += a;
            continue;
        }
        out += '"';
        for (char ch : a) {
            if (ch == '"')
                out += '"';
            out += ch;
        }
        out += '"';
    }
    return out;
}

// ---- the recent news items ----

void TKvRecentNewsItems::Subscribe(std::int32_t sourceId)
{
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvRecentNewsItemsUnit");
    TNewsSourceId source{};
    if (!TryKvOleEnumToNewsSourceId(sourceId, source))
        source = TNewsSourceId(0); // the Unknown source
    TRecentNewsItemsDataItem* item = newsitem::SubscribeRecent(*UlmarConnection, static_cast<std::uint8_t>(source));
    // SubscribeRecent answers null when the engine's item is of another class, and this message
    // names that case.
    Hold(item, "Invalid data item class for recent news items");
}

// The target lives in the relay because the engine keeps its address while hooked. The same
// address is used to hook and to unhook.
void TKvRecentNewsItems::HookItem(bool on)
{
    TKvNewsRelay* relay = RelayOf();
    relay->Target = {relay, &relayModified};
    newsitem::HookModified(FItem, &relay->Target, on);
}

// Turns the store's report into an event: an entry added at 3 fires 0xC9 with AfterAdd, 3 and a
// count of 1, an update fires 0xCA with the index, and a clear fires 0xC9 with -1 for both index
// and count. Another kind fires nothing.
void TKvRecentNewsItems::Modified(int kind, int idx)
{
    if (kind == newsitem::nmAdded)
        Fire(0xC9, {vDispatch(Self()), vI4(kvtlb::kvListChangeType_AfterAdd), vI4(idx), vI4(1)});
    else if (kind == newsitem::nmUpdated)
        Fire(0xCA, {vDispatch(Self()), vI4(idx)});
    else if (kind == newsitem::nmCleared)
        Fire(0xC9, {vDispatch(Self()), vI4(kvtlb::kvListChangeType_AfterClear), vI4(-1), vI4(-1)});
}

KV_DATA_ITEM_MEMBERS(TKvRecentNewsItems, newsitem::AsItem(Held()), newsitem::ServiceId(Held()),
                     static_cast<kvtlb::kvDataItemType>(kvtlb::kvDataItemType_RecentNewsItems),
                     newsitem::AsItem(Held())->ChangedTime(), FItem != nullptr)
KV_MEMBER_GET(TKvRecentNewsItems, Count, com::LONG, 0, newsitem::Count(Held()))
KV_MEMBER_GET(
    TKvRecentNewsItems, NewsSourceId, kvtlb::kvNewsSourceId, kvtlb::kvNewsSourceId{},
    static_cast<kvtlb::kvNewsSourceId>(NewsSourceIdToKvOleEnum(TNewsSourceId(newsitem::NewsSourceId(Held())))))

KV_RECS_MEMBERS(TKvRecentNewsItems, TKvNewsItemRec, kvtlb::IKvNewsItemRec)

// ---- the news item record ----

newsitem::TEntry TKvNewsItemRec::Entry() const
{
    // The index is tested against the present count at each call, because newsitem::Entry leaves
    // that to its caller. A record standing at -1 or at the count gets the range error.
    TRecentNewsItemsDataItem* item = Live();
    if (FIndex < 0 || FIndex >= newsitem::Count(item))
        throw ERangeError();
    return newsitem::Entry(item, FIndex);
}

// Picks one of the three times the entry already carries, by the record's own timezone setting; no
// time is converted here.
double TKvNewsItemRec::ReleaseTime(const newsitem::TEntry& e) const
{
    switch (FTimezoneConversion) {
        case kvtlb::kvTimezoneConversion_Utc: return e.ReleaseUtc;
        case kvtlb::kvTimezoneConversion_Local: return e.ReleaseLocal;
        case kvtlb::kvTimezoneConversion_Source: return e.ReleaseSource;
        default: ULMAR_ASSERT(false, "KvNewsItemRecUnit");
    }
    return e.ReleaseUtc;
}

#define KV_NREC_GET(Name, Type, init, expr) KV_MEMBER_GET(TKvNewsItemRec, Name, Type, init, expr)

KV_REC_CURSOR_MEMBERS(TKvNewsItemRec, NewsItemRecFields())

namespace {

// The test is by range, so it relies on the news fields forming one unbroken run of numbers from
// ReleaseDateTime to Uri.
bool newsField(std::int32_t field) { return field >= kvtlb::kvField_ReleaseDateTime && field <= kvtlb::kvField_Uri; }

// The property is 16 bits wide: 40000 pages raise a range error instead of wrapping to -25536, and
// an unknown count reads as -1. Through get_Values the same 40000 comes back whole as a 32-bit
// value.
std::int16_t pageCount(const newsitem::TEntry& e)
{
    if (!e.HasPageCount)
        return -1;
    if (e.PageCount > std::numeric_limits<std::int16_t>::max() ||
        e.PageCount < std::numeric_limits<std::int16_t>::min())
        throw ERangeError();
    return static_cast<std::int16_t>(e.PageCount);
}

} // namespace

KV_MEMBER_FIELD_FLAG(TKvNewsItemRec, HasField, newsField(Field))

com::HRESULT TKvNewsItemRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    // Answers by the field and not by the entry, so a headline that the entry lacks still counts
    // here; HasHeadline tells the two apart.
    return HasField(Field, Result);
}

KV_NREC_GET(SourceId, kvtlb::kvNewsSourceId, kvtlb::kvNewsSourceId{},
            static_cast<kvtlb::kvNewsSourceId>(NewsSourceIdToKvOleEnum(TNewsSourceId(Entry().SourceId))))
KV_NREC_GET(ReleaseDateTime, com::DATE, 0, ReleaseTime(Entry()))
KV_NREC_GET(OriginalAnnouncer, com::BSTR, nullptr, KvBstr(Entry().OriginalAnnouncer))
KV_NREC_GET(Headline, com::BSTR, nullptr, KvBstr([&] {
                // One copy of the entry serves both the flag and the text, so the two belong
                // together. An absent headline reads as empty text.
                const auto e = Entry();
                return e.HasHeadline ? e.Headline : std::string();
            }()))
KV_NREC_GET(DocMediaType, kvtlb::kvDocMediaType, kvtlb::kvDocMediaType{},
            static_cast<kvtlb::kvDocMediaType>(DocMediaTypeToKvOleEnum(TDocMediaType(Entry().DocMediaType))))
KV_NREC_GET(Ref, com::BSTR, nullptr, KvBstr([&] {
                const auto e = Entry();
                return e.HasRef ? e.Ref : std::string();
            }()))
KV_NREC_GET(Sensitivity, kvtlb::kvNewsItemSensitivity, kvtlb::kvNewsItemSensitivity{},
            static_cast<kvtlb::kvNewsItemSensitivity>(
                NewsItemSensitivityToKvOleEnum(TNewsItemSensitivity(Entry().Sensitivity))))
KV_NREC_GET(PageCount, std::int16_t, 0, pageCount(Entry()))
KV_NREC_GET(HasHeadline, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(Entry().HasHeadline))
KV_NREC_GET(HasRef, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(Entry().HasRef))
KV_NREC_GET(HasNumberOfPages, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(Entry().HasPageCount))
KV_NREC_GET(Uri, com::BSTR, nullptr, KvBstr(Entry().Uri))
KV_MEMBER_VARIANT(TKvNewsItemRec, AllAnnouncers, StringArrayToVariant(Entry().Announcers, *Value))

KV_MEMBER_COUNTED(TKvNewsItemRec, NewsItems, kvtlb::IKvNewsItems, kvtlb::IKvNewsItems, FCreator)

com::HRESULT TKvNewsItemRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    return KvRecValues(*this, Field, Value, newsField, [&] {
        const newsitem::TEntry e = Entry();
        auto text = [&](const std::string& t) {
            Value->vt = com::VT_BSTR;
            Value->bstrVal = KvBstr(t);
        };
        auto i4 = [&](std::int32_t v) {
            Value->vt = com::VT_I4;
            Value->lVal = v;
        };
        switch (Field) {
            case kvtlb::kvField_ReleaseDateTime:
                Value->date = ReleaseTime(e);
                Value->vt = com::VT_DATE;
                break;
            case kvtlb::kvField_NewsItemOriginalAnnouncer: text(e.OriginalAnnouncer); break;
            // Here the announcers are a single comma text, while the AllAnnouncers property gives
            // them as an array.
            case kvtlb::kvField_NewsItemAllAnnouncers: text(KvAnnouncersCommaText(e.Announcers)); break;
            case kvtlb::kvField_NewsItemHeadline: text(e.HasHeadline ? e.Headline : std::string()); break;
            case kvtlb::kvField_DocMediaType: i4(DocMediaTypeToKvOleEnum(TDocMediaType(e.DocMediaType))); break;
            case kvtlb::kvField_NewsItemRef: text(e.HasRef ? e.Ref : std::string()); break;
            case kvtlb::kvField_NewsItemSensitivity:
                i4(NewsItemSensitivityToKvOleEnum(TNewsItemSensitivity(e.Sensitivity)));
                break;
            case kvtlb::kvField_PageCount: i4(e.HasPageCount ? e.PageCount : -1); break;
            case kvtlb::kvField_Uri: text(e.Uri); break;
            default: Value->vt = com::VT_NULL; break;
        }
    });
}

// ---- the news body ----

void TKvNewsBody::FinalRelease()
{
    // The item is let go before the source record. The exchange empties the field before Release,
    // so nothing that runs during Release can find the old pointer.
    DoUnsubscribe();
    if (kvtlb::IKvNewsItemRec* r = std::exchange(FSourceRec, nullptr))
        r->Release();
}

// The old source goes before the new one is examined, so a call refused for an unsuitable object
// leaves the body with neither a record nor a URI.
void TKvNewsBody::SubscribeByRec(com::IDispatch* rec)
{
    if (FSourceRec)
        std::exchange(FSourceRec, nullptr)->Release();
    FSourceUri.clear();
    // A successful query adds a reference, which FSourceRec keeps until the next subscribe call or
    // FinalRelease gives it back.
    if (rec)
        rec->QueryInterface(kvtlb::IID_IKvNewsItemRec, reinterpret_cast<void**>(&FSourceRec));
    if (!FSourceRec)
        throw KvException("Invalid NewsItemRec");
    com::BSTR uri = nullptr;
    const com::HRESULT hr = FSourceRec->get_Uri(&uri);
    const std::string text = KvText(uri);
    // The text is copied and the string freed before the result is tested, so a failing getter
    // leaks nothing.
    com::SysFreeString(uri);
    if (com::FAILED(hr))
        throw EOleSysError(hr);
    Subscribe(text);
}

void TKvNewsBody::SubscribeByUri(const std::string& uri)
{
    FSourceUri = uri;
    if (FSourceRec)
        std::exchange(FSourceRec, nullptr)->Release();
    Subscribe(uri);
}

void TKvNewsBody::Subscribe(const std::string& uri)
{
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvNewsBodyUnit");
    TNewsBodyDataItem* item = newsitem::SubscribeBody(*UlmarConnection, uri);
    Hold(item, "Invalid data item class for a news body");
}

// Unhooking passes the same pair of relay and function as hooking did, so both calls describe the
// same delegate.
void TKvNewsBody::HookItem(bool on) { newsitem::HookProgress(FItem, {RelayOf(), &relayProgress}, on); }

// Event numbers belong to each event interface: 0xC9 means progress here but a list change for the
// recent news items.
void TKvNewsBody::Progress(int position, int max) { Fire(0xC9, {vDispatch(Self()), vI4(position), vI4(max)}); }

KV_DATA_ITEM_MEMBERS(TKvNewsBody, newsitem::AsItem(Held()), newsitem::ServiceId(Held()),
                     static_cast<kvtlb::kvDataItemType>(kvtlb::kvDataItemType_NewsBody),
                     newsitem::AsItem(Held())->ChangedTime(), FItem != nullptr)
KV_MEMBER_GET(TKvNewsBody, Data, com::SAFEARRAY*, nullptr, StreamToSafeArray(newsitem::Body(Held())))
KV_MEMBER_GET(TKvNewsBody, Uri, com::BSTR, nullptr, KvBstr(FSourceUri))
KV_MEMBER_VARIANT(TKvNewsBody, DataAsVar, StreamToVariant(newsitem::Body(Held()), *Value))

KV_MEMBER_COUNTED(TKvNewsBody, NewsItemRec, kvtlb::IKvNewsItemRec, kvtlb::IKvNewsItemRec, FSourceRec)

} // namespace kvcom
