// The items of the back-office login and of the customer-management web
// service: the back-office login state with a notification when it changes,
// the user's customer-management messages with list-change notifications,
// and a generated token. They serve engine clients that subscribe these
// channels. Pump thread only.
#pragma once

#include "KvEngineEnums.h"

#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/model/ClientFeedMessages.h"

namespace ulmar {

// Mirrors the login state reported by the back-office feed. Its event is tied to LoginState: a
// change of Connected or RetryTime alone does not fire it, so a client interested in those has to
// read them by other means.
class TBackOfficeConnectionDataItem : public TInterfacedDataItem {
public:
    using TConnectStateChangeDelegate = TDelegate<>;

    TBackOfficeConnectionDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void Open() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ChangeDataDefinition(TDataDefinitionPtr definition, double time) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;

    bool Connected() const { return FConnected; }
    std::uint8_t LoginState() const { return FLoginState; }
    // Taken from the last message without an error; 0 before the first one.
    double RetryTime() const { return FRetryTime; }
    // Does not call the delegate at once, so a new subscriber reads LoginState itself for the
    // starting value. Duplicates are kept and each is called.
    void SubscribeConnectStateChangeEvent(const TConnectStateChangeDelegate& d) { FConnectStateChange.push_back(d); }
    void UnsubscribeConnectStateChangeEvent(const TConnectStateChangeDelegate& d);

private:
    // Last to first over a copy taken first.
    void NotifyConnectStateChange();

    bool FConnected = false;
    // 0 is both the initial value and the value Close falls back to.
    std::uint8_t FLoginState = 0;
    double FRetryTime = 0;
    std::vector<TConnectStateChangeDelegate> FConnectStateChange;
};

// Collects messages by appending until ClearData empties the list. List events carry a change
// type, the first index and a count.
class TCustomerManagementMessagesDataItem : public TDataItem_WendrixServiced {
public:
    struct TMessage {
        std::int32_t Id = 0;
        // 0 exempts a message from the duplicate check, so several entries may carry the same Id.
        std::uint8_t Classification = 0;
        std::string Text;
        std::string Url;
    };
    using TListChangeDelegate = TDelegate<int, int, int>; // ListChangeType, Idx, Count

    TCustomerManagementMessagesDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                        bool isPrivate);

    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    int Count() const { return static_cast<int>(FMessages.size()); }
    // An index outside the list, including a negative one, throws std::out_of_range. The reference
    // holds until the list is cleared or assigned.
    const TMessage& Message(int idx) const { return *FMessages.at(idx); }
    int IndexOfId(std::int32_t id) const;
    // Looks at the id alone; the classification plays no part.
    bool HasId(std::int32_t id) const { return IndexOfId(id) >= 0; }
    void SubscribeListChangeEvent(const TListChangeDelegate& d) { FListChange.Subscribe(d); }
    void UnsubscribeListChangeEvent(const TListChangeDelegate& d)
    {
        FListChange.Unsubscribe(d, "Unsubscribe CustomerManagementMessages ListChange Event Overflow");
    }

private:
    void NotifyListChange(int type, int idx, int count) { FListChange.FireCopy(type, idx, count); }

    // Each message is its own heap object, so growth of the vector does not move messages that
    // callers still refer to.
    std::vector<std::unique_ptr<TMessage>> FMessages;
    TDelegates<int, int, int> FListChange;
};

// Holds the token from the last accepted message. It has no Close of its own, as it takes no feed
// that it would have to release.
class TCustomerManagementGenerateTokenDataItem : public TDataItem_WendrixServiced {
public:
    TCustomerManagementGenerateTokenDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                             bool isPrivate);

    void Start() override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;

    // Empty until a message has been accepted.
    const std::string& Token() const { return FToken; }

private:
    std::string FToken;
};

} // namespace ulmar
