// The spreadsheet's real-time-data server: a spreadsheet starts it with its
// callback, connects topics (a service name and its strings), and reads the
// changed values when told to. It shares the library's one engine
// connection; changes made during an engine pass are told in one
// notification after the pass. Every member succeeds: a failure goes to the
// crash reporter and never reaches the spreadsheet.
#pragma once

#include <functional>
#include <memory>

#include "app/kvhub2/com/connection/KvObjectBases.h"
#include "app/kvhub2/com/rtd/RtdSubscriptionUnit.h"
#include "app/kvhub2/com/types/KvComMap.h"
#include "platform/comclass/DispatchImpl.h"
#include "kvtlb/kvhub2Members.h"

namespace kvcom {

class TRtd : public TKvPlainComObject<TRtd, kvtlb::IRtdServer, &kvtlb::CLSID_Rtd> {
public:
    BEGIN_COM_MAP(TRtd)
    KVTLB_ENTRIES(IRtdServer)
    // The accessor has no members of its own.
    COM_INTERFACE_ENTRY_IID(kvtlb::IID_IRtdAccessor, kvtlb::IRtdServer)
    END_COM_MAP()

    com::HRESULT FinalConstruct();
    void FinalRelease();

    KVTLB_MEMBERS(IRtdServer)

    // VT_I8 as a currency while it fits, else as its decimal text; the rest copied.
    static void ConvertValue(const com::VARIANT& value, com::VARIANT& out);
    static void ConvertInPlace(com::VARIANT& value);

    bool Started() const { return FStarted; }
    std::size_t TopicCount() const { return FSubscriptions ? FSubscriptions->Count() : 0; }
    std::size_t ChangedCount() const { return FChanged ? FChanged->Items.size() : 0; }

private:
    void SubscriptionChanged(TRtdSubscription* subscription);
    void Log(std::int32_t msgType, const std::string& text, std::int32_t group);
    void Exercised();
    void Notify();
    void Stop();
    void Clear();
    TRtdSubscription* CreateSubscription(TRtdSubscriptionClass cls, std::int32_t topicId,
                                         std::vector<std::string> strings);
    void AddErrorSubscription(std::int32_t topicId, std::int32_t code, const std::string& text, com::VARIANT& result);

    // The shared connection's Terminated notification.
    class TTerminatedHandler : public IKvConnectionHandler {
    public:
        explicit TTerminatedHandler(TRtd& owner) : FOwner(owner) {}
        bool HandleLog(std::int32_t, double, const std::u16string&, std::int32_t) override { return false; }
        bool HandleConnectStateChange() override { return false; }
        bool HandleConnectError() override { return false; }
        bool HandleRequireWendrixUsernamePassword(std::u16string&, std::u16string&, bool&) override { return false; }
        bool HandleRequireProxyUsernamePassword(std::u16string&, std::u16string&, bool&) override { return false; }
        bool HandleProxyAuthorizationError(const std::u16string&, std::int32_t, const std::u16string&, bool&) override
        {
            return false;
        }
        bool HandleMessage(std::int32_t, const std::u16string&, bool) override { return false; }
        bool HandleUpgradeAvailable(const std::u16string&, const std::u16string&, bool, bool&) override
        {
            return false;
        }
        bool HandleTerminated(const std::u16string& reason) override;

    private:
        TRtd& FOwner;
    };

    kvtlb::IRTDUpdateEvent* FCallback = nullptr; // counted
    bool FStarted = false;
    std::unique_ptr<TRtdSortedSubscriptions> FSubscriptions;
    std::unique_ptr<TRtdSubscriptions> FChanged;
    bool FNotifyPending = false;
    TTerminatedHandler FTerminated{*this};
    std::function<void(TAdaptConnection&)> FExercised;
};

} // namespace kvcom
