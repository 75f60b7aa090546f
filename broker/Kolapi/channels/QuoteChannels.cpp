/*
 * Gathers converted items in growing byte buffers, one per kind, and posts them to a host window
 * as array records, while single notifications are posted at once. Adding an item and the timer's
 * flush meet at the channel's lock; a successful post passes the buffer itself to the receiver,
 * and filling goes on in a new one. ProcessObject decides by class whether an object is posted
 * directly or added to a channel of the set. Start must supply the target first: until then the
 * channels only buffer and the notification channel refuses records.
 */
#include "broker/Kolapi/channels/QuoteChannels.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/flat/KolapiErrors.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/rif/RifUserTypes.h"

namespace kolapi {

namespace {

// The set that Current answers. Each constructor overwrites it, so the newest set wins.
std::atomic<TKolapiChannel*> gChannels{nullptr};

void* NewBuffer(std::int32_t capacity, std::size_t itemSize)
{
    return KolapiAlloc(static_cast<std::size_t>(capacity) * itemSize);
}

// The array record of a buffer: the quote list (-198) holds the element
// pointer first, every other list its count first.
void* ArrayRecord(std::int32_t code, void* items, std::int32_t count)
{
    if (code == -198) {
        auto* l = static_cast<TFlatQuoteList*>(KolapiAlloc(sizeof(TFlatQuoteList)));
        l->Items = items;
        l->Count = count;
        return l;
    }
    auto* l = static_cast<TFlatList*>(KolapiAlloc(sizeof(TFlatList)));
    l->Count = count;
    l->Items = items;
    return l;
}

// Ownership turns on the answer: after true the receiver of the message owns header and data,
// after false the header is already gone but the data is still the caller's to free.
bool PostHeader(const TDeliveryTarget& t, std::int32_t code, void* data, std::int32_t callId)
{
    TKolapiResultHeader* h = NewResultHeader();
    h->CallerTag = static_cast<std::uint32_t>(t.Tag);
    h->RecordType = code;
    h->Data = data;
    h->CallId = callId;
    if (winmsg::PostMessage(t.Window, t.Message, 0, reinterpret_cast<winmsg::LPARAM>(h)))
        return true;
    // Detached first, because ReleaseResult would free the data along with the header and the
    // caller would then free it again.
    h->Data = nullptr;
    ReleaseResult(h);
    return false;
}

} // namespace

TKolapiChannelBase::TKolapiChannelBase(std::int32_t recordType, std::size_t itemSize, std::int32_t capacity)
    : FRecordType(recordType), FItemSize(itemSize), FCapacity(capacity)
{
    FBuffer = static_cast<std::uint8_t*>(NewBuffer(FCapacity, FItemSize));
}

TKolapiChannelBase::~TKolapiChannelBase() { KolapiFree(FBuffer); }

void TKolapiChannelBase::SetTarget(const TDeliveryTarget& target)
{
    wyv::LockGuard l(FLock);
    FTarget = target;
}

std::int32_t TKolapiChannelBase::Count()
{
    wyv::LockGuard l(FLock);
    return FCount;
}

std::int32_t TKolapiChannelBase::Capacity()
{
    wyv::LockGuard l(FLock);
    return FCapacity;
}

const void* TKolapiChannelBase::Buffer()
{
    wyv::LockGuard l(FLock);
    return FBuffer;
}

void TKolapiChannelBase::Add(const void* item)
{
    wyv::LockGuard l(FLock);
    // Tested before the copy: with a capacity of 1000 and 1000 items held, the next item would
    // land at index 1000, one past the end.
    if (FCapacity <= FCount)
        Grow();
    std::memcpy(FBuffer + static_cast<std::size_t>(FCount) * FItemSize, item, FItemSize);
    ++FCount;
}

// FlushLocked allocates its replacement at FCapacity, so the doubling has to come first: a full
// channel of 1000 posts its 1000 items and goes on with an empty buffer of 2000. The capacity is
// never reduced again.
void TKolapiChannelBase::Grow()
{
    FCapacity *= 2;
    if (FTarget.Window != 0) {
        FlushLocked();
        return;
    }
    // No target yet: keep every item in a buffer twice as large.
    auto* bigger = static_cast<std::uint8_t*>(NewBuffer(FCapacity, FItemSize));
    std::memcpy(bigger, FBuffer, static_cast<std::size_t>(FCount) * FItemSize);
    KolapiFree(FBuffer);
    FBuffer = bigger;
}

void TKolapiChannelBase::Flush()
{
    wyv::LockGuard l(FLock);
    FlushLocked();
}

void TKolapiChannelBase::FlushLocked()
{
    if (FCount <= 0 || FTarget.Window == 0)
        return;
    auto* fresh = static_cast<std::uint8_t*>(NewBuffer(FCapacity, FItemSize));
    // The record takes over the pointer FBuffer, so a successful post gives both away and neither
    // may be touched afterwards.
    void* record = ArrayRecord(FRecordType, FBuffer, FCount);
    if (!PostHeader(FTarget, FRecordType, record, 0)) {
        // The window is gone: the items are dropped, not leaked.
        KolapiFree(record);
        // Freed on its own, because the array record holds just a pointer to it.
        KolapiFree(FBuffer);
    }
    FBuffer = fresh;
    FCount = 0;
}

TKolapiChannel::TKolapiChannel()
{
    struct Spec {
        std::int32_t Code;
        std::size_t Size;
        std::int32_t Capacity;
    };
    // The position of a row is its channel index, so the rows must stay in the order of the kCh
    // constants. Size is in bytes, capacity in items: row 2, kChUniQuote, starts with 1113 * 1000
    // = 1,113,000 bytes.
    constexpr Spec specs[kChannelCount] = {{-198, 28, 1000}, {-213, 40, 1000}, {-154, 1113, 1000}, {-236, 593, 1000},
                                           {-232, 536, 100}, {-250, 28, 100},  {-253, 118, 100}};
    for (int i = 0; i < kChannelCount; ++i)
        FChannels[static_cast<std::size_t>(i)] =
            std::make_unique<TKolapiChannelBase>(specs[i].Code, specs[i].Size, specs[i].Capacity);
    gChannels = this;
}

TKolapiChannel::~TKolapiChannel()
{
    // The tick calls FlushAll on this object, so the timer has to go before the channels do.
    FTimer.reset();
    TKolapiChannel* self = this;
    // Clears the global only if it still names this set; a newer set stays registered.
    gChannels.compare_exchange_strong(self, nullptr);
}

TKolapiChannel* TKolapiChannel::Current() { return gChannels.load(); }

void TKolapiChannel::StartTimer()
{
    // Assigning also replaces a running timer, which is how SetInterval puts a new period into
    // effect.
    FTimer =
        std::make_unique<wyv::platform::CThreadTimer>([this] { FlushAll(); }, static_cast<std::uint32_t>(FInterval));
    FTimer->setEnabled(true);
}

std::int32_t TKolapiChannel::Start(const TDeliveryTarget& target, std::int32_t intervalMs)
{
    // Targets go in before the timer starts, so the first tick can already post what was buffered
    // earlier.
    for (auto& c : FChannels)
        c->SetTarget(target);
    FInterval = intervalMs < 1 ? 1000 : intervalMs;
    StartTimer();
    return 0;
}

void TKolapiChannel::SetInterval(std::int32_t intervalMs)
{
    if (intervalMs == FInterval)
        return;
    FInterval = intervalMs < 1 ? 1000 : intervalMs;
    // Without a timer, before Start or after Stop, the value is merely stored, and the next Start
    // overwrites it.
    if (FTimer)
        StartTimer();
}

// Posts nothing: items still held wait for a later flush or a full buffer, or are freed with their
// channel.
void TKolapiChannel::Stop() { FTimer.reset(); }

void TKolapiChannel::FlushAll()
{
    for (auto& c : FChannels)
        c->Flush();
}

std::int32_t TKolapiNotificationChannel::Start(const TDeliveryTarget& target)
{
    // Written before the flag, so that on a first start a thread that sees FStarted true also
    // finds the target.
    FTarget = target;
    FStarted = true;
    return FValue;
}

bool TKolapiNotificationChannel::PostRecord(std::int32_t recordType, void* record)
{
    if (!FStarted)
        return false;
    return PostHeader(FTarget, recordType, record, FValue);
}

void TKolapiNotificationChannel::ProcessRecord(const std::int32_t record[8])
{
    if (!FStarted || record[0] < -35 || record[0] > -1)
        return;
    std::int32_t code = 0;
    void* r = FlatNotificationRecord(record, &code);
    // PostRecord can still refuse, after a Stop in between or when the window takes no message,
    // and then the record must be freed here.
    if (r && !PostRecord(code, r))
        KolapiFree(r);
}

namespace {

// Converts into a temporary record of the channel's item and adds it.
void AddConverted(TKolapiChannelBase& ch, const char* flat, const TRifTypeWrapper& object, const char* failure)
{
    // Nothing raised here reaches the caller: the item is lost with a line on stderr, and in a
    // pack the remaining items are still added.
    try {
        const FlatRecordDesc* d = FindFlatRecord(flat);
        // Zeroed, so bytes the conversion does not write go out as 0. Add reads the channel's
        // ItemSize bytes from here, so the record named in the table must be at least that large.
        std::unique_ptr<std::uint8_t[]> item(new std::uint8_t[d->Size]());
        FlatRecordFromRif(*d, &object, item.get());
        ch.Add(item.get());
    } catch (...) {
        std::fprintf(stderr, "%s\n", failure);
    }
}

// What the notification channel does with an object of a class it takes.
enum class TNotificationAction { Post, Add, AddPack };

struct TNotificationClass {
    const RifClass* Class;
    TNotificationAction Action;
    std::int32_t Code;   // Post: the record type code
    int Channel;         // Add, AddPack: the quote channel's index
    const char* Record;  // Add, AddPack: the channel's element record
    const char* Failure; // Add, AddPack: the debugger line when converting or adding raises
};

// The first row for a class decides, since each action returns from the search.
const TNotificationClass kNotificationClasses[] = {
#include "NotificationClasses.inc"
};

// Converts into the flat record of the code and posts it; false for a code
// without a record.
bool PostConverted(TKolapiNotificationChannel& channel, std::int32_t code, const TRifTypeWrapper& object)
{
    const FlatCodeDesc* c = FindFlatCode(code);
    if (!c)
        return false;
    void* record = nullptr;
    if (c->Shape == FlatShape::List) {
        // The instrument notifications carry their list in field 1.
        record = FlatListFromRif(*c->Record, static_cast<const TRifUserTypeWrapper&>(object).Field(1));
    } else {
        record = FlatBlockFromRif(*c->Record, &object);
    }
    if (!channel.PostRecord(code, record)) {
        // Not started meanwhile: the record is freed by its code.
        TKolapiResultHeader* h = NewResultHeader();
        h->RecordType = code;
        h->Data = record;
        ReleaseResult(h);
    }
    // True even when the post was refused: false is kept for a code without a record.
    return true;
}

} // namespace

bool TKolapiNotificationChannel::ProcessObject(const TRifTypeWrapper* object, TKolapiChannel* channels)
{
    if (!FStarted || !object)
        return false;
    const RifClass& cls = object->ClassType();
    for (const TNotificationClass& n : kNotificationClasses) {
        // Compares the class descriptor's address, so an object of a derived class does not match
        // the row of its base.
        if (n.Class != &cls)
            continue;
        switch (n.Action) {
            case TNotificationAction::Post: return PostConverted(*this, n.Code, *object);
            case TNotificationAction::Add:
                // Without a channel set the object is dropped, yet it still counts as taken.
                if (channels)
                    AddConverted(channels->GetChannel(n.Channel), n.Record, *object, n.Failure);
                return true;
            case TNotificationAction::AddPack: {
                const auto* pack = static_cast<const TRifUserTypeWrapper*>(object);
                const auto* items = dynamic_cast<const TRifCommonArrayTypeWrapper*>(pack->Field(1));
                // Null entries are skipped; with no channel set, or when field 1 is not an array,
                // the loop does not run at all.
                for (int i = 0; channels && items && i < items->GetCount(); ++i)
                    if (items->GetItem(i))
                        AddConverted(channels->GetChannel(n.Channel), n.Record, *items->GetItem(i), n.Failure);
                return true;
            }
        }
    }
    return false;
}

} // namespace kolapi
