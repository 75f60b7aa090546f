/*
 * Adapts the engine's recent-news list and news-body items to free functions that return plain
 * entries and strings. A caller subscribes an item, hooks its events with a target it owns, reads
 * from the item, and unhooks with the same target.
 */
#include "app/kvhub2/com/news/KvNewsItems.h"

#include "app/kvhub2/items/news/NewsDataItems.h"
#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvcom::newsitem {

using namespace ulmar;

// The callback below passes the engine's kind on untranslated, so the two enums must agree in
// number; renumbering one stops the build here.
static_assert(int(nmAdded) == int(nmtAdded) && int(nmUpdated) == int(nmtUpdated) && int(nmCleared) == int(nmtCleared));

namespace {

void modified(void* data, double, TNewsItemsDataItem*, TNewsModifiedType kind, int idx)
{
    // This is the pointer given to HookModified, so the target must outlive its hook.
    auto* target = static_cast<TModifiedTarget*>(data);
    // Other kinds are dropped, as only these three have a checked counterpart.
    if (kind == nmtAdded || kind == nmtUpdated || kind == nmtCleared)
        target->Code(target->Relay, kind, idx);
}

} // namespace

TRecentNewsItemsDataItem* SubscribeRecent(TUlmarConnection& engine, std::uint8_t source)
{
    return engine.SubscribeDataItemAs<TRecentNewsItemsDataItem>(
        std::make_unique<TDataDefinition_RecentNewsItems>(source), false);
}

TNewsBodyDataItem* SubscribeBody(TUlmarConnection& engine, const std::string& uri)
{
    return engine.SubscribeDataItemAs<TNewsBodyDataItem>(std::make_unique<TDataDefinition_NewsBody>(uri), false);
}

// An upcast keeps null as null, so a caller can still test the result.
TInterfacedDataItem* AsItem(TRecentNewsItemsDataItem* item) { return item; }
TInterfacedDataItem* AsItem(TNewsBodyDataItem* item) { return item; }

void HookModified(TRecentNewsItemsDataItem* item, TModifiedTarget* target, bool on)
{
    // Unhooking builds an equal pair of target and function, so it needs the target used for
    // hooking.
    const TNewsItemsDataItem::TNotifyNewsModifiedProc d{target, &modified};
    if (on)
        item->SubscribeNewsModifiedEvent(d);
    else
        item->UnsubscribeNewsModifiedEvent(d);
}

void HookProgress(TNewsBodyDataItem* item, const TProgressDelegate& d, bool on)
{
    if (on)
        item->SubscribeProgressEvent(d);
    else
        item->UnsubscribeProgressEvent(d);
}

std::uint8_t ServiceId(const TRecentNewsItemsDataItem* item) { return item->GetServiceId(); }
std::uint8_t ServiceId(const TNewsBodyDataItem* item) { return item->GetServiceId(); }
std::uint8_t NewsSourceId(const TRecentNewsItemsDataItem* item) { return item->NewsSourceId(); }
int Count(const TRecentNewsItemsDataItem* item) { return item->Items().Count(); }

TEntry Entry(const TRecentNewsItemsDataItem* item, int index)
{
    const TNewsItem& n = item->Items().Item(index);
    // Runs parallel to the items: the same index gives the row's two local times, while UTC comes
    // from the item.
    const auto& times = item->RowTimes(index);
    TEntry e;
    e.SourceId = n.SourceId;
    e.ReleaseUtc = n.ReleaseDateTime;
    e.ReleaseLocal = times.MachineLocal;
    e.ReleaseSource = times.ServiceLocal;
    e.OriginalAnnouncer = n.OriginalAnnouncer;
    e.Announcers = n.Announcers;
    e.Headline = n.Headline;
    e.HasHeadline = n.HasHeadline;
    e.DocMediaType = n.DocMediaType;
    e.Ref = n.Ref;
    e.HasRef = n.HasRef;
    e.Sensitivity = n.Sensitivity;
    e.PageCount = n.PageCount;
    e.HasPageCount = n.HasPageCount;
    e.Uri = n.Uri;
    return e;
}

std::string Body(const TNewsBodyDataItem* item)
{
    const auto& s = item->Stream();
    // Copied by range, so zero bytes survive and the string outlives the item.
    return std::string(s.begin(), s.end());
}

} // namespace kvcom::newsitem
