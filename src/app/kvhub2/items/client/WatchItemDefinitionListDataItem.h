// A named watch list kept on the server: an ordered list of symbols with
// their sources, fetched through the session service. The last complete
// list is kept in a cache file, which stands in when the server does not
// answer within 15 seconds or answers with an error. Pump thread only.
#pragma once

#include "KvEngineEnums.h"

#include <memory>
#include <string>

#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/model/ClientFeedMessages.h"

namespace ulmar {

// Seconds from Open to the start check.
inline constexpr double WatchListStartTimeoutSeconds = 15;

class TWatchItemDefinitionListDataItem : public TDataItem_WendrixServiced {
public:
    using TListChangeDelegate = TDelegate<int, int, int>; // ListChangeType, Idx, Count
    using TDataItem_WendrixServiced::TDataItem_WendrixServiced;

    virtual int Count() const = 0;
    void SubscribeListChangeEvent(const TListChangeDelegate& d) { FListChange.Subscribe(d); }
    void UnsubscribeListChangeEvent(const TListChangeDelegate& d)
    {
        FListChange.Unsubscribe(d, "Unsubscribe WatchItemDefinitionList ListChange Event Overflow");
    }

protected:
    void NotifyListChange(int type, int idx, int count) { FListChange.FireCopy(type, idx, count); }

private:
    TDelegates<int, int, int> FListChange;
};

class TServerWatchItemDefinitionListDataItem : public TWatchItemDefinitionListDataItem {
public:
    using TWatchItemDefinitionListDataItem::TWatchItemDefinitionListDataItem;
};

class TSymbolAndSourceServerWatchItemDefinitionListDataItem : public TServerWatchItemDefinitionListDataItem {
public:
    TSymbolAndSourceServerWatchItemDefinitionListDataItem(TServices& services, double time,
                                                          TDataDefinitionPtr definition, bool isPrivate);
    ~TSymbolAndSourceServerWatchItemDefinitionListDataItem() override;

    void Open() override;
    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;
    int Count() const override { return static_cast<int>(FRecords.size()); }

    const TSymbolAndSourceRecs& Records() const { return FRecords; }
    const std::string& ListName() const;
    // The cache file of the list; "" when the list name cannot name a file or no folder is set.
    std::string CachePath() const;

private:
    void ProcessList(const TDataMessage& message, double time, bool fromCache);
    // The cached list as a snapshot message, or null.
    std::unique_ptr<TDataMessage_SymbolAndSourceWatchItemDefinitionList> LoadCache(double time);
    void SaveCache();

    TSymbolAndSourceRecs FRecords;
};

// True when name can be a file name of its own: not empty, no path separator,
// no "..", no NUL and no control character.
bool IsCacheableListName(const std::string& name);

} // namespace ulmar
