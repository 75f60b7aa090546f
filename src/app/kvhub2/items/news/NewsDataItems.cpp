#include "app/kvhub2/items/news/NewsDataItems.h"

#include <limits>

#include "app/kvhub2/model/WendrixApiConversions.h"

namespace ulmar {

namespace {
constexpr const char* NewsDataItemsUnit = "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.StandardDataItems";
constexpr const char* AsxPdfBodiesAddress = "LST.NWS.AUS";

std::uint8_t RecentSourceOf(const TDataDefinition& d)
{
    const auto* r = dynamic_cast<const TDataDefinition_RecentNewsItems*>(&d);
    ULMAR_ASSERT(r != nullptr, NewsDataItemsUnit);
    return r->NewsSourceId;
}

const TDataDefinition_HistoricalNewsItems& HistoricalOf(const TDataDefinition& d)
{
    const auto* h = dynamic_cast<const TDataDefinition_HistoricalNewsItems*>(&d);
    ULMAR_ASSERT(h != nullptr, NewsDataItemsUnit);
    return *h;
}

// Fields of item that it carries, onto a new row.
void CopyInto(TNewsItems& items, int row, const TNewsItem& item)
{
    if (item.HasSourceId)
        items.SetSourceId(row, item.SourceId);
    if (item.HasReleaseDateTime)
        items.SetReleaseDateTime(row, item.ReleaseDateTime);
    if (item.HasOriginalAnnouncer)
        items.SetOriginalAnnouncer(row, item.OriginalAnnouncer);
    for (const auto& code : item.Announcers)
        items.AddAnnouncer(row, code);
    if (item.HasHeadline)
        items.SetHeadline(row, item.Headline);
    if (item.HasDocMediaType)
        items.SetDocMediaType(row, item.DocMediaType);
    if (item.HasRef)
        items.SetRef(row, item.Ref);
    if (item.HasSensitivity)
        items.SetSensitivity(row, item.Sensitivity);
    if (item.HasPageCount)
        items.SetPageCount(row, item.PageCount);
    if (item.HasUri)
        items.SetUri(row, item.Uri);
}

std::string JoinAnnouncers(const TNewsItem& item)
{
    std::string out;
    for (const auto& code : item.Announcers)
        out += (out.empty() ? "" : ", ") + code;
    return out;
}
} // namespace

// ---- news sources ----

const TNewsSourceInfos& NewsSourceInfos()
{
    static const TNewsSourceInfos table = {{
        {0, "Unknown", "", wsiUnknown},
        {1, "History", "LST.NWS.HST", 7},
        {2, "Asx", "LST.NWS.ASX", 8},
        {3, "Sfe", "LST.NWS.SFE", 9},
        {4, "AapCom", "LST.NWS.AAPCOM", 10},
        {5, "AapFin", "LST.NWS.AAPFIN", 10},
        {6, "AapGen", "LST.NWS.AAPGEN", 10},
        {7, "DowJones", "LST.NWS.DJN", 13},
        {8, "Reuters", "LST.NWS.REU", 15},
        {9, "Nsx", "LST.NWS.NSX", 19},
    }};
    return table;
}

const TNewsSourceInfo& NewsSourceInfo(int id)
{
    const auto& table = NewsSourceInfos();
    return id >= 0 && id < NewsSourceCount ? table[static_cast<std::size_t>(id)] : table[0];
}

bool HasNewsSourcePermission(const TPermissions& p, int newsSourceId)
{
    switch (newsSourceId) {
        case 2: return p.AsxNews;
        case 4:
        case 5:
        case 6: return p.AapNews;
        case 7: return p.DowJonesNews;
        case 9: return p.NsxData;
        default: return false;
    }
}

// ---- index ----

void TNewsItemsDataItemIndex::Insert(int at, int row)
{
    ULMAR_ASSERT(at >= 0 && at <= Count(), NewsDataItemsUnit);
    if (FRows.size() == FRows.capacity())
        FRows.reserve(FRows.capacity() + GrowthStep);
    FRows.insert(FRows.begin() + at, row);
}

// ---- headlines ----

TNewsItemsDataItem::TNewsItemsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                                       bool historical)
    : TInterfacedDataItem_WendrixServiced(services, time, std::move(definition), isPrivate), FNewsSourceId(1),
      FHistorical(historical)
{
    if (historical)
        HistoricalOf(DataDefinition());
    else
        FNewsSourceId = RecentSourceOf(DataDefinition());
    const TNewsSourceInfo& info = NewsSourceInfo(FNewsSourceId);
    SetServiceId(info.ServiceId);
    FSourceAddress =
        FNewsSourceId == 2 && Services().Permissions().AsxNewsPdfBodies ? AsxPdfBodiesAddress : info.Address;
}

void TNewsItemsDataItem::Start()
{
    TInterfacedDataItem_WendrixServiced::Start();
    if (Starting() && IsServiceReady())
        StartPlainServiceFeed(FSourceAddress, 0, Private() ? !AssignedFromShared() : FHistorical,
                              "Source not supported");
}

void TNewsItemsDataItem::Close()
{
    ULMAR_ASSERT(Active(), NewsDataItemsUnit);
    ReleaseFeed(!FHistorical);
    TInterfacedDataItem_WendrixServiced::Close();
}

void TNewsItemsDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    TInterfacedDataItem_WendrixServiced::ClearData(time);
    FItems = TNewsItems();
    FAnnouncerDisplay.clear();
    FRowTimes.clear();
    FIndex.Clear();
    NotifyNewsModified(time, nmtCleared, -1);
}

void TNewsItemsDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem_WendrixServiced::AssignValues(source);
    CopyMembers(*this, source, &TNewsItemsDataItem::FItems, &TNewsItemsDataItem::FAnnouncerDisplay,
                &TNewsItemsDataItem::FRowTimes, &TNewsItemsDataItem::FHistorical);
    // The copy is not subscribed: it keeps no index.
    FIndex.Clear();
}

int TNewsItemsDataItem::Less(const TNewsItem& a, const TNewsItem& b) const
{
    if (FHistorical && a.SourceId != b.SourceId)
        return a.SourceId < b.SourceId ? -1 : 1;
    const int c = a.Ref.compare(b.Ref);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool TNewsItemsDataItem::FindRow(const TNewsItem& item, int& at) const
{
    return FindSorted(
        FIndex.Count(), [&](int i) { return Less(FItems.Item(FIndex[i]), item); }, at);
}

int TNewsItemsDataItem::AppendRow(const TNewsItem& item)
{
    if (FItems.Count() == std::numeric_limits<int>::max())
        throw EUlmarConnectionException("NewsItems overflow");
    const int row = FItems.AddItem();
    CopyInto(FItems, row, item);
    if (FAnnouncerDisplay.size() == FAnnouncerDisplay.capacity()) {
        FAnnouncerDisplay.reserve(FAnnouncerDisplay.capacity() + GrowthStep);
        FRowTimes.reserve(FAnnouncerDisplay.capacity());
    }
    FAnnouncerDisplay.emplace_back();
    FRowTimes.emplace_back();
    return row;
}

void TNewsItemsDataItem::Merge(const TNewsItem& item, int row)
{
    const TNewsItem& old = FItems.Item(row);
    if (item.ReleaseDateTime > 0)
        FItems.SetReleaseDateTime(row, item.ReleaseDateTime);
    if (!item.OriginalAnnouncer.empty())
        FItems.SetOriginalAnnouncer(row, item.OriginalAnnouncer);
    for (const auto& code : item.Announcers)
        FItems.AddAnnouncer(row, code);
    if (item.HasHeadline)
        FItems.SetHeadline(row, item.Headline);
    if (item.HasRef)
        FItems.SetRef(row, item.Ref);
    // A known sensitivity is never lowered to unknown; 2 is final.
    if (old.Sensitivity == 0 || (old.Sensitivity == 1 && item.Sensitivity != 0))
        FItems.SetSensitivity(row, item.Sensitivity);
    if (item.HasPageCount)
        FItems.SetPageCount(row, item.PageCount);
    if (!item.Uri.empty()) {
        FItems.SetUri(row, item.Uri);
        FItems.SetDocMediaType(row, item.DocMediaType);
    }
    FItems.SetSourceId(row, item.SourceId);
}

void TNewsItemsDataItem::ComputeRowTimes(int row)
{
    const double release = FItems.Item(row).ReleaseDateTime;
    TRowTimes& t = FRowTimes.at(static_cast<std::size_t>(row));
    t.MachineLocal = UtcToMachineTime(release);
    t.ServiceLocal = UtcToServiceTime(release);
    t.DefaultZoneLocal = Services().Timezones().UtcToLocal(0, release);
}

void TNewsItemsDataItem::AddOrMerge(const TNewsItem& item, double time)
{
    int row = -1;
    TNewsModifiedType kind = nmtAdded;
    if (item.HasRef) {
        int at = 0;
        if (FindRow(item, at)) {
            row = FIndex[at];
            Merge(item, row);
            kind = nmtUpdated;
        } else {
            row = AppendRow(item);
            FIndex.Insert(at, row);
        }
    } else
        row = AppendRow(item);
    FAnnouncerDisplay[static_cast<std::size_t>(row)] = JoinAnnouncers(FItems.Item(row));
    if (!FHistorical) {
        FItems.SetSourceId(row, FNewsSourceId);
        ComputeRowTimes(row);
    }
    FItems.SetReceivedDateTime(row, time);
    NotifyNewsModified(time, kind, row);
}

void TNewsItemsDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    const auto* m = dynamic_cast<const TDataMessage_NewsItems*>(&message);
    ULMAR_ASSERT(m != nullptr, NewsDataItemsUnit);
    if (m->ReplacementSnapshot) {
        if (m->Preliminary)
            SetOnline(true);
        else
            SetSynchronised(true);
        if (!m->ReplacementIncrement)
            ClearData(time);
    }
    const int n = m->Items.Count();
    if (n > 0)
        NotifyNewsModified(time, nmtBeginMultipleAdd, n);
    for (int i = 0; i < n; ++i) {
        const TNewsItem& item = m->Items.Item(i);
        if (FHistorical && !(Hooks.OnIsServiceHeld && Hooks.OnIsServiceHeld(NewsSourceInfo(item.SourceId).ServiceId)))
            continue;
        AddOrMerge(item, time);
    }
    if (n > 0)
        NotifyNewsModified(time, nmtEndMultipleAdd, n);
    NotifyNewsModified(time, nmtPossibleStatusChange, -1);
    TInterfacedDataItem_WendrixServiced::ProcessDataMessage(message, time);
}

void TNewsItemsDataItem::ProcessOnlineStateMessage(const TDataMessage_OnlineState& message, double time)
{
    {
        TChangeBracket bracket(*this);
        TInterfacedDataItem_WendrixServiced::ProcessOnlineStateMessage(message, time);
    }
    NotifyNewsModified(NowDateTime(), nmtPossibleStatusChange, -1);
}

void TNewsItemsDataItem::NotifyNewsModified(double time, TNewsModifiedType kind, int idx)
{
    NotifyChange();
    FNewsModified.FireBackward(time, this, kind, idx);
}

TRecentNewsItemsDataItem::TRecentNewsItemsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                   bool isPrivate)
    : TNewsItemsDataItem(services, time, std::move(definition), isPrivate, false)
{
}

bool TRecentNewsItemsDataItem::HasPermission()
{
    return HasNewsSourcePermission(Services().Permissions(), NewsSourceId());
}

THistoricalNewsItemsDataItem::THistoricalNewsItemsDataItem(TServices& services, double time,
                                                           TDataDefinitionPtr definition, bool isPrivate)
    : TNewsItemsDataItem(services, time, std::move(definition), isPrivate, true)
{
}

bool THistoricalNewsItemsDataItem::HasPermission()
{
    const auto& d = HistoricalOf(DataDefinition());
    for (int source = 0; source < 16; ++source) {
        if ((d.Sources & (1u << source)) == 0 || HasNewsSourcePermission(Services().Permissions(), source))
            continue;
        const std::string name = NewsSourceInfo(source).Name;
        Services().Log(lmtError,
                       "Insufficient Permissions: " + d.GetDescription() + "; Unpermissioned News Source: " + name);
        SetError(decGeneral, "Insufficient Permissions: NewsSource: " + name);
        return false;
    }
    return true;
}

void THistoricalNewsItemsDataItem::Start()
{
    if (Starting() && !HasError() && !HasPermission())
        return;
    TNewsItemsDataItem::Start();
}

// ---- news body ----

TNewsBodyDataItem::TNewsBodyDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TInterfacedDataItem_WendrixServiced(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_Url*>(&DataDefinition()) != nullptr, NewsDataItemsUnit);
    SetServiceId(wsiNewsBodies);
}

void TNewsBodyDataItem::Start()
{
    TInterfacedDataItem_WendrixServiced::Start();
    if (Starting() && IsServiceReady())
        StartPlainServiceFeed("", 0, true, "Wendrix Service not supported");
}

void TNewsBodyDataItem::Close()
{
    ReleaseFeed(false);
    TInterfacedDataItem_WendrixServiced::Close();
}

void TNewsBodyDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    if (message.IsReplacementSnapshot()) {
        ClearData(time);
        ClearError();
        SetChangedTime(time);
    }
    if (!HasError()) {
        if (message.DataMessageType == dmtNewsBody) {
            const auto* m = dynamic_cast<const TDataMessage_NewsBody*>(&message);
            ULMAR_ASSERT(m != nullptr, NewsDataItemsUnit);
            if (m->Error)
                SetError(m->ErrorCode, m->ErrorText);
            else {
                NotifyChange();
                FStream = m->Stream;
                SetOnlineAfter(m->Preliminary);
            }
        } else if (message.DataMessageType == dmtProgress) {
            const auto* m = dynamic_cast<const TDataMessage_Progress*>(&message);
            ULMAR_ASSERT(m != nullptr, NewsDataItemsUnit);
            NotifyChange();
            FPosition = m->Position;
            FMax = m->Max;
            auto toInt = [](std::int64_t v) {
                if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                    throw ERangeError();
                return static_cast<int>(v);
            };
            const int position = toInt(FPosition);
            const int max = toInt(FMax);
            FProgress.FireCopy(this, position, max);
        }
        SetChangedTime(time);
    }
    TInterfacedDataItem_WendrixServiced::ProcessDataMessage(message, time);
}

} // namespace ulmar
