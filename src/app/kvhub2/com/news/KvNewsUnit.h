// The news objects: the recent news items of one source as a table with its
// records, and the news body, the downloaded document of one item named by
// its record or by its URI. A record keeps its object alive and answers only
// while that object still holds the item the record was made on.
#pragma once

#include <memory>

#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/news/KvNewsItems.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvRecentNewsItems;
// The recent news items' relay, and the target their item's modifications go to.
struct TKvNewsRelay {
    TKvRecentNewsItems* Owner = nullptr;
    newsitem::TModifiedTarget Target;
};

class TKvRecentNewsItems
    : public TKvRelayedItemObject<TKvRecentNewsItems, kvtlb::IKvRecentNewsItems, &kvtlb::CLSID_KvRecentNewsItems,
                                  &kvtlb::IID_IKvRecentNewsItems, &kvtlb::DIID_IKvRecentNewsItemsEvents,
                                  ulmar::TRecentNewsItemsDataItem, TKvNewsRelay> {
public:
    KV_EVENT_COM_MAP(TKvRecentNewsItems, IKvRecentNewsItems)

    // A source without an engine counterpart subscribes the Unknown source.
    void Subscribe(std::int32_t sourceId);
    void InternalUnsubscribe() override;

    static constexpr const char16_t* kProgId = u"kvhub2.KvRecentNewsItems";
    static constexpr const char* kItemName = "RecentNewsItems";
    static constexpr com::DISPID kBeginChanges = 0xCB;
    static ulmar::TInterfacedDataItem* AsItem(ulmar::TRecentNewsItemsDataItem* item) { return newsitem::AsItem(item); }

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvTableDataItem)
    KVTLB_MEMBERS(IKvNewsItems)
    KVTLB_MEMBERS(IKvRecentNewsItems)

    void Modified(int kind, int idx);

private:
    friend TKvRelayedItemObject;
    void HookItem(bool on);
};

class TKvNewsItemRec
    : public TKvItemRec<TKvNewsItemRec, kvtlb::IKvNewsItemRec, &kvtlb::CLSID_KvNewsItemRec, &kvtlb::IID_IKvNewsItemRec,
                        TKvRecentNewsItems, kvtlb::IKvNewsItems, ulmar::TRecentNewsItemsDataItem> {
public:
    KV_COM_MAP(TKvNewsItemRec, IKvNewsItemRec)

    static constexpr const char16_t* kProgId = u"kvhub2.KvNewsItemRec";
    static constexpr const char* kClassName = "KvNewsItemRec";
    static constexpr const char* kLost = "the news items are no longer subscribed";

    KVTLB_MEMBERS(IKvRec)

    KVTLB_MEMBERS(IKvNewsItemRec)

private:
    // The entry at the record's index, else a range error.
    newsitem::TEntry Entry() const;
    double ReleaseTime(const newsitem::TEntry& e) const;
    int Count() const { return newsitem::Count(Live()); }
};

class TKvNewsBody
    : public TKvRelayedItemObject<TKvNewsBody, kvtlb::IKvNewsBody, &kvtlb::CLSID_KvNewsBody, &kvtlb::IID_IKvNewsBody,
                                  &kvtlb::DIID_IKvNewsBodyEvents, ulmar::TNewsBodyDataItem> {
public:
    KV_EVENT_COM_MAP(TKvNewsBody, IKvNewsBody)

    void FinalRelease();

    void SubscribeByRec(com::IDispatch* rec);
    void SubscribeByUri(const std::string& uri);
    void InternalUnsubscribe() override;

    static constexpr const char16_t* kProgId = u"kvhub2.KvNewsBody";
    static constexpr const char* kItemName = "NewsBody";
    static constexpr com::DISPID kBeginChanges = 0xCA;
    static ulmar::TInterfacedDataItem* AsItem(ulmar::TNewsBodyDataItem* item) { return newsitem::AsItem(item); }

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvNewsBody)

    void Progress(int position, int max);

private:
    friend TKvRelayedItemObject;
    void Subscribe(const std::string& uri);
    void HookItem(bool on);

    kvtlb::IKvNewsItemRec* FSourceRec = nullptr; // counted
    std::string FSourceUri;
};

// The announcers as one comma text: a text with a character at or below the
// space, a comma or a double quote goes in double quotes (its own doubled).
std::string KvAnnouncersCommaText(const std::vector<std::string>& announcers);

} // namespace kvcom
