// The topics of the spreadsheet server: one subscription per topic id, made
// by the class its service name selects ("ConnectDataError", "Test",
// "Security"), and the two lists the server keeps them in (the owning one
// sorted by topic id, and the changed ones in order of first change).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/core/DataItem.h"
#include "platform/com/Variant.h"
#include "platform/winmsg/WinMsg.h"

namespace ulmar {
class TSecurity;
class TUlmarConnection;
} // namespace ulmar

namespace kvcom {

// Message type and group are the type library's values.
using TRtdLogEvent = std::function<void(std::int32_t msgType, const std::string& text, std::int32_t group)>;

class TRtdSubscription {
public:
    TRtdSubscription(std::int32_t topicId, ulmar::TUlmarConnection* connection, std::vector<std::string> strings);
    virtual ~TRtdSubscription() = default;
    TRtdSubscription(const TRtdSubscription&) = delete;
    TRtdSubscription& operator=(const TRtdSubscription&) = delete;

    // The topic's current value; `out` is taken as uninitialised.
    virtual void GetValue(com::VARIANT& out) = 0;
    virtual void Start() {}

    std::int32_t TopicId;
    std::vector<std::string> Strings;
    ulmar::TUlmarConnection* Connection; // not counted
    bool InChangedList = false;
    std::function<void(TRtdSubscription*)> OnChanged;
    TRtdLogEvent OnLog;

protected:
    void Changed();
    void Log(std::int32_t msgType, const std::string& text, std::int32_t group);
};

using TRtdSubscriptionPtr = std::unique_ptr<TRtdSubscription>;
// A subscription class: its virtual constructor.
using TRtdSubscriptionClass = TRtdSubscriptionPtr (*)(std::int32_t topicId, ulmar::TUlmarConnection* connection,
                                                      std::vector<std::string> strings);

// The class of a service name (ignoring case), or null.
TRtdSubscriptionClass RtdServiceNameToClass(const std::string& name);

// Does not own its items.
class TRtdSubscriptions {
public:
    TRtdLogEvent OnLog;
    std::vector<TRtdSubscription*> Items;
};

// Owns its items, sorted by topic id.
class TRtdSortedSubscriptions {
public:
    TRtdLogEvent OnLog;

    // Found, or not and `index` is where the id would go.
    bool Find(std::int32_t topicId, std::size_t& index) const;
    // The stored subscription: the new one, or the one that already had its id (the new one is freed).
    TRtdSubscription* Add(TRtdSubscriptionPtr subscription);
    // Frees the subscription at `index`.
    void Delete(std::size_t index);
    void Clear();
    std::size_t Count() const { return FItems.size(); }
    TRtdSubscription* At(std::size_t index) const { return FItems[index].get(); }

private:
    std::vector<TRtdSubscriptionPtr> FItems;
};

class TRtdSubscription_ConnectDataError : public TRtdSubscription {
public:
    using TRtdSubscription::TRtdSubscription;
    static TRtdSubscriptionPtr Create(std::int32_t topicId, ulmar::TUlmarConnection* connection,
                                      std::vector<std::string> strings);
    void GetValue(com::VARIANT& out) override;

    std::int32_t ErrorCode = 0;
    std::string ErrorText;
};

// One field of one security item.
class TRtdSubscription_Security : public TRtdSubscription {
public:
    using TRtdSubscription::TRtdSubscription;
    ~TRtdSubscription_Security() override;
    static TRtdSubscriptionPtr Create(std::int32_t topicId, ulmar::TUlmarConnection* connection,
                                      std::vector<std::string> strings);
    void Start() override;
    void GetValue(com::VARIANT& out) override;

    // The id of a security field name (ignoring case), with "TradedValue" for "ValueTraded".
    static bool TryFieldNameToId(const std::string& name, std::uint8_t& id);

    // The item's events are fired over copies of their lists, which can still
    // name a topic that went in the same firing: the item holds this relay,
    // which outlives the topic until the engine's pass has ended.
    struct TRelay {
        TRtdSubscription_Security* Owner = nullptr;
        void StatusChange(ulmar::TDataItem* item);
        void ValuesChange(ulmar::TSecurity* item, const ulmar::TSecurityFieldIdSet& changed);
    };

    ulmar::TSecurity* Security() const { return FSecurity; }
    std::uint8_t FieldId() const { return FFieldId; }
    bool Errored() const { return FErrored; }

private:
    void SetError(std::int32_t code, const std::string& text);

    ulmar::TSecurity* FSecurity = nullptr;
    TRelay* FRelay = nullptr;
    std::shared_ptr<void> FRelayKeep; // owns FRelay until it is retired
    std::uint8_t FFieldId = 0;
    bool FErrored = false;
    std::int32_t FErrorCode = 0;
};

// A counter that changes on every tick of the test topics' timer.
class TRtdSubscription_Test : public TRtdSubscription {
public:
    TRtdSubscription_Test(std::int32_t topicId, ulmar::TUlmarConnection* connection, std::vector<std::string> strings);
    ~TRtdSubscription_Test() override;
    static TRtdSubscriptionPtr Create(std::int32_t topicId, ulmar::TUlmarConnection* connection,
                                      std::vector<std::string> strings);
    void GetValue(com::VARIANT& out) override;
    void Tick() { Changed(); }

    std::int32_t Count = 0;
};

// The live test topics and their timer (on the thread that made the first
// topic), running only while the list is not empty.
class TRtdSubscription_Tests {
public:
    static constexpr unsigned kInterval = 5000;
    ~TRtdSubscription_Tests();
    void Add(TRtdSubscription_Test* topic);
    void Remove(TRtdSubscription_Test* topic);
    // One tick: every live topic changes.
    void Tick();
    bool TimerEnabled() const { return FTimer != 0; }
    std::size_t Count() const { return FItems.size(); }

private:
    std::vector<TRtdSubscription_Test*> FItems;
    winmsg::HWND FWindow = 0;
    winmsg::UINT_PTR FTimer = 0;
};

TRtdSubscription_Tests& RtdTestSubscriptions();

} // namespace kvcom
