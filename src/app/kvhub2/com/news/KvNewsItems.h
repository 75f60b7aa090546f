// The engine's news items (recent news of a source, one news body) as the COM
// layer reaches them (apart from the COM conversion tables, which name the
// engine's enumerations alike).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/items/core/DataItem.h"

namespace ulmar {
class TRecentNewsItemsDataItem;
class TNewsBodyDataItem;
class TUlmarConnection;
} // namespace ulmar

namespace kvcom::newsitem {

// What the store reports: an added, updated or cleared entry (other kinds are not passed on).
enum TModified { nmAdded = 0, nmUpdated = 1, nmCleared = 2 };
struct TModifiedTarget {
    void* Relay = nullptr;
    void (*Code)(void* relay, int kind, int idx) = nullptr;
};
using TProgressDelegate = ulmar::TDelegate<ulmar::TNewsBodyDataItem*, int, int>;

// One entry of the store.
struct TEntry {
    std::uint8_t SourceId = 0;
    double ReleaseUtc = 0, ReleaseLocal = 0, ReleaseSource = 0;
    std::string OriginalAnnouncer;
    std::vector<std::string> Announcers;
    std::string Headline;
    bool HasHeadline = false;
    std::uint8_t DocMediaType = 0;
    std::string Ref;
    bool HasRef = false;
    std::uint8_t Sensitivity = 0;
    int PageCount = 0;
    bool HasPageCount = false;
    std::string Uri;
};

// Null (and nothing held) when the engine gave another class.
ulmar::TRecentNewsItemsDataItem* SubscribeRecent(ulmar::TUlmarConnection& engine, std::uint8_t source);
ulmar::TNewsBodyDataItem* SubscribeBody(ulmar::TUlmarConnection& engine, const std::string& uri);
ulmar::TInterfacedDataItem* AsItem(ulmar::TRecentNewsItemsDataItem* item);
ulmar::TInterfacedDataItem* AsItem(ulmar::TNewsBodyDataItem* item);
// The target must stay where it is while hooked.
void HookModified(ulmar::TRecentNewsItemsDataItem* item, TModifiedTarget* target, bool on);
void HookProgress(ulmar::TNewsBodyDataItem* item, const TProgressDelegate& d, bool on);

std::uint8_t ServiceId(const ulmar::TRecentNewsItemsDataItem* item);
std::uint8_t ServiceId(const ulmar::TNewsBodyDataItem* item);
std::uint8_t NewsSourceId(const ulmar::TRecentNewsItemsDataItem* item);
int Count(const ulmar::TRecentNewsItemsDataItem* item);
// The entry at index (checked by the caller).
TEntry Entry(const ulmar::TRecentNewsItemsDataItem* item, int index);
std::string Body(const ulmar::TNewsBodyDataItem* item);

} // namespace kvcom::newsitem
