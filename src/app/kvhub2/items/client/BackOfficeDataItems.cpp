/*
 * Keeps the back-office login state, the customer-management messages and a generated token up to
 * date from feed messages. Each item asserts its definition type when built, subscribes to its
 * feed once it is starting, and then takes its values from ProcessDataMessage, which ends in the
 * base class's handling. The login item begins in Open, while the two customer-management items
 * begin in Start and wait until their service is ready. Listeners of the login state and of the
 * message list are told of changes from within the message handling and also when the data is
 * reset.
 */
#include "app/kvhub2/items/client/BackOfficeDataItems.h"

namespace ulmar {

namespace {
// Unit names handed to ULMAR_ASSERT, to tell where a failed check belongs; the two
// customer-management items share one.
constexpr const char* BackOfficeUnit = "Tessaron.Ulmar.Connection.BackOfficeConnectionDataItem";
constexpr const char* CustomerUnit = "Tessaron.Ulmar.Connection.CustomerManagementDataItems";
} // namespace

// ---- back office ----

TBackOfficeConnectionDataItem::TBackOfficeConnectionDataItem(TServices& services, double time,
                                                             TDataDefinitionPtr definition, bool isPrivate)
    : TInterfacedDataItem(services, time, std::move(definition), isPrivate)
{
    // The parameter has already been moved into the base class, so the check reads the stored
    // definition. A pointer cast gives null on a wrong type instead of throwing.
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_BackOfficeConnection*>(&DataDefinition()) != nullptr,
                 BackOfficeUnit);
}

void TBackOfficeConnectionDataItem::Open()
{
    // Without this check a call outside the starting phase would subscribe a second time.
    if (!Starting())
        return;
    TakeFeedSvc(wsiBackOffice);
    SubscribeFeed(wsiBackOffice, "", 0, false);
    StartDone();
}

void TBackOfficeConnectionDataItem::ChangeDataDefinition(TDataDefinitionPtr definition, double /*time*/)
{
    // The new definition is stored first so that the resubscription runs with it in place.
    // Connection and login state keep their old values until the next message brings new ones.
    SetDataDefinition(std::move(definition));
    ResubscribeFeed("", 0);
}

void TBackOfficeConnectionDataItem::Close()
{
    ULMAR_ASSERT(Active(), BackOfficeUnit);
    // The state is reset only if ReleaseFeed reports true, and listeners hear of it only if the
    // login state really changes: from 2 to 0 gives one call, from 0 to 0 none. They are called
    // before the base class closes the item.
    if (ReleaseFeed()) {
        FConnected = false;
        if (FLoginState != 0) {
            FLoginState = 0;
            NotifyConnectStateChange();
        }
    }
    TInterfacedDataItem::Close();
}

void TBackOfficeConnectionDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    // An error leaves the connection and login fields as they were and notifies no login listener.
    // The cast to the concrete message type is made only in the other branch, so an error may
    // arrive as a different message type.
    if (message.Error)
        SetError(message.ErrorCode, message.ErrorText);
    else {
        ClearData(time);
        ClearError();
        const auto* m = dynamic_cast<const TDataMessage_BackOfficeConnection*>(&message);
        ULMAR_ASSERT(m != nullptr, BackOfficeUnit);
        FConnected = m->Connected;
        FRetryTime = m->RetryTime;
        // Has to be compared before the assignment below. Example: state 1 followed by 1 fires
        // nothing, even if Connected has flipped; 1 followed by 2 fires once.
        const bool stateChanged = FLoginState != m->LoginState;
        FLoginState = m->LoginState;
        SetChangedTime(m->Time);
        SetOnlineAfter(m->Preliminary);
        // Comes after the fields are set, so that a listener reading the item sees the new state.
        if (stateChanged)
            NotifyConnectStateChange();
    }
    TInterfacedDataItem::ProcessDataMessage(message, time);
}

// Removes one matching entry by overwriting it with the last one, which changes the order:
// removing A from A, B, C leaves C, B. A delegate subscribed twice needs two calls. An unknown
// delegate throws.
void TBackOfficeConnectionDataItem::UnsubscribeConnectStateChangeEvent(const TConnectStateChangeDelegate& d)
{
    for (auto& entry : FConnectStateChange)
        if (entry == d) {
            entry = FConnectStateChange.back();
            FConnectStateChange.pop_back();
            // The loop must end here, because pop_back has invalidated its end iterator.
            return;
        }
    throw EUlmarConnectionException("Unsubscribe BackOfficeConnection ConnectStateChange Event Overflow");
}

void TBackOfficeConnectionDataItem::NotifyConnectStateChange()
{
    // A listener may subscribe or unsubscribe while it is being called; on the live vector that
    // would invalidate the iterators. The change takes effect with the next notification, so a
    // delegate removed halfway through is still called this time.
    const auto copy = FConnectStateChange;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
        (*it)();
}

void TBackOfficeConnectionDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem::AssignValues(source);
    CopyMembers(*this, source, &TBackOfficeConnectionDataItem::FConnected, &TBackOfficeConnectionDataItem::FLoginState);
}

// ---- customer-management messages ----

TCustomerManagementMessagesDataItem::TCustomerManagementMessagesDataItem(TServices& services, double time,
                                                                         TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_WendrixServiced(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_CustomerManagementMessages*>(&DataDefinition()) != nullptr,
                 CustomerUnit);
    // Set during construction, so that the id is in place before Start asks whether the service is
    // ready.
    SetServiceId(wsiCustomerManagement);
}

void TCustomerManagementMessagesDataItem::Start()
{
    TDataItem_WendrixServiced::Start();
    // Evaluated left to right: the feed is taken only when the item is starting and the service is
    // ready. An early return skips StartDone.
    if (!Starting() || !IsServiceReady() ||
        !TakeServiceFeed(wsiCustomerManagement, "Wendrix Service not supported", true))
        return;
    SubscribeFeed(wsiCustomerManagement, "", 0, false);
    StartDone();
}

void TCustomerManagementMessagesDataItem::Close()
{
    ULMAR_ASSERT(Active(), CustomerUnit);
    ReleaseFeed();
    TDataItem_WendrixServiced::Close();
}

// Returns the first match, thus the oldest entry if an id is stored more than once, or -1 if there
// is none.
int TCustomerManagementMessagesDataItem::IndexOfId(std::int32_t id) const
{
    for (int i = 0; i < Count(); ++i)
        if (FMessages[i]->Id == id)
            return i;
    return -1;
}

void TCustomerManagementMessagesDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    if (AcceptMessage(message, time, message.Time)) {
        const auto* m = dynamic_cast<const TDataMessage_CustomerManagementMessages*>(&message);
        ULMAR_ASSERT(m != nullptr, CustomerUnit);
        // New messages go to the end, so the old count is also the index of the first new one.
        // With 3 stored and 4 arriving, one of them skipped, listeners get a single event with
        // index 3 and count 3.
        const int before = Count();
        // HasId also sees entries added earlier in this loop, so repeats within one message are
        // dropped too. With id 7 stored, an incoming 7 of classification 0 is appended, a 7 of
        // classification 3 is skipped and a new id 9 is appended.
        for (const auto& r : m->Messages) {
            // Renewal notices repeat under one id; the others are kept once.
            if (r.Classification != 0 && HasId(r.Id))
                continue;
            NotifyChange();
            FMessages.push_back(std::make_unique<TMessage>(TMessage{r.Id, r.Classification, r.Text, r.Url}));
        }
        if (Count() > before)
            NotifyListChange(blctAfterInsert, before, Count() - before);
        SetChangedTime(m->Time);
        SetOnlineAfter(m->Preliminary);
    }
    TDataItem_WendrixServiced::ProcessDataMessage(message, time);
}

void TCustomerManagementMessagesDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (!FMessages.empty()) {
        NotifyChange();
        // Remembered because Count() is 0 after the clear, while the second event still reports
        // how many entries went.
        const int count = Count();
        NotifyListChange(blctBeforeClear, 0, count);
        FMessages.clear();
        NotifyListChange(blctAfterClear, 0, count);
    }
    TDataItem_WendrixServiced::ClearData(time);
}

void TCustomerManagementMessagesDataItem::AssignValues(const TDataItem& source)
{
    TDataItem_WendrixServiced::AssignValues(source);
    const auto& s = CopyMembers(*this, source);
    // The entries are held by unique_ptr and cannot be shared, so each one is copied into a new
    // object. No list event is fired here.
    FMessages.clear();
    for (const auto& m : s.FMessages)
        FMessages.push_back(std::make_unique<TMessage>(*m));
}

// ---- customer-management token ----

TCustomerManagementGenerateTokenDataItem::TCustomerManagementGenerateTokenDataItem(TServices& services, double time,
                                                                                   TDataDefinitionPtr definition,
                                                                                   bool isPrivate)
    : TDataItem_WendrixServiced(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_CustomerManagementGenerateToken*>(&DataDefinition()) != nullptr,
                 CustomerUnit);
    SetServiceId(wsiCustomerManagement);
}

void TCustomerManagementGenerateTokenDataItem::Start()
{
    TDataItem_WendrixServiced::Start();
    if (!Starting() || !IsServiceReady())
        return;
    // This item talks to the feed directly and passes its own subscription number and Id(),
    // instead of using the SubscribeFeed helper as the other two do. Support is checked before
    // subscribing; if it is lacking, the item gets an error and StartDone is not reached.
    TFeedSvc* feed = GetFeedSvc(wsiCustomerManagement);
    ULMAR_ASSERT(feed != nullptr, CustomerUnit);
    if (!feed->IsSourceSupported(wsiCustomerManagement)) {
        SetGeneralError("Wendrix Service not supported");
        return;
    }
    feed->Subscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), wsiCustomerManagement, "", 0,
                    true, Id());
    StartDone();
}

void TCustomerManagementGenerateTokenDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    // A message that is not accepted leaves the token as it was, though the base class still
    // handles it. An accepted one replaces the token as a whole.
    if (AcceptMessage(message, time, message.Time)) {
        const auto* m = dynamic_cast<const TDataMessage_CustomerManagementGenerateToken*>(&message);
        ULMAR_ASSERT(m != nullptr, CustomerUnit);
        FToken = m->Token;
        SetChangedTime(m->Time);
        SetOnlineAfter(m->Preliminary);
    }
    TDataItem_WendrixServiced::ProcessDataMessage(message, time);
}

} // namespace ulmar
