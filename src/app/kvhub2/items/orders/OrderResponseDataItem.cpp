/*
 * Carries one order command from its start to its answers, and keeps a list of time-stamped
 * entries that expire. Start checks permission, definition and feed in turn before it subscribes;
 * ProcessDataMessage then merges the answers into the stored fields and fires the values event
 * when one differs; Close releases the feed. In the list, Clear, Expire and Delete all leave open
 * entries in place, and listeners hear of each removal by index or of one clear.
 */
#include "app/kvhub2/items/orders/OrderResponseDataItem.h"

namespace ulmar {

namespace {
constexpr const char* OrderResponseDataItemUnit = "Tessaron.Ulmar.Connection.OrderResponseDataItem";
constexpr const char* ListUnit = "Tessaron.Ulmar.Connection.OrderResponses";
} // namespace

TOrderResponseDataItem::TOrderResponseDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                               bool isPrivate)
    : TDataItem_WendrixServiced(services, time, std::move(definition), isPrivate)
{
    SetServiceId(wsiOms);
    FRequest = DefinitionOf<TDataDefinition_OrderResponse>(*this);
}

void TOrderResponseDataItem::Start()
{
    // Refused here, so that nothing leaves the engine for a user who may not trade.
    if (Starting() && !HasError() && !HasPermission()) {
        SetError(decGeneral, "Cannot subscribe to OrderCommand as Trading not enabled");
        return;
    }
    TDataItem_WendrixServiced::Start();
    // Only an item that is still starting, with its service ready, goes on; otherwise Start ends
    // here without reaching StartDone.
    if (!Starting() || !IsServiceReady())
        return;
    if (!FRequest.Valid || !FRequest.Has(ocRequestType) || !FRequest.Has(ocProductIdentificationType)) {
        SetError(decGeneral, "Invalid Order Request");
        return;
    }
    TFeedSvc* feed = GetFeedSvc(GetServiceId());
    if (!feed || !feed->IsSourceSupported(GetServiceId())) {
        SetGeneralError("Wendrix Service not supported");
        return;
    }
    TakeFeedSvc(GetServiceId());
    // A non-private item for which AssignedFromShared holds skips the subscription, yet still
    // completes its start below.
    if (Private() || !AssignedFromShared())
        SubscribeFeed(GetServiceId(), "", 0, false);
    StartDone();
}

void TOrderResponseDataItem::Close()
{
    ULMAR_ASSERT(Active(), OrderResponseDataItemUnit);
    ReleaseFeed(Private());
    TDataItem_WendrixServiced::Close();
}

void TOrderResponseDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    FRequestId.clear();
    // Back to the "no answer" mark, so a first answer with code 0 still counts as a change.
    FResponseCode = -1;
    FResponseErrorText.clear();
    FOrderStatus = 0;
    TDataItem_WendrixServiced::ClearData(time);
}

void TOrderResponseDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    // A replacement snapshot must clear the error as well as the values, since the test below
    // ignores the content of a message while an error stands.
    if (message.IsReplacementSnapshot()) {
        ClearData(time);
        ClearError();
    }
    if (!HasError()) {
        if (message.Error) {
            SetError(message.ErrorCode ? message.ErrorCode : decGeneral, message.ErrorText);
            SetChangedTime(time);
        } else {
            const auto* m = dynamic_cast<const TDataMessage_OrderResponse*>(&message);
            ULMAR_ASSERT(m != nullptr, OrderResponseDataItemUnit);
            SetStatus(message.Preliminary ? TDataItemStatus::NotSynchronised : TDataItemStatus::Synchronised);
            bool changed = false;
            // An empty id keeps the one already known, while the code, text and status below are
            // taken as they come, even when empty or zero.
            if (!m->ClOrdId.empty() && m->ClOrdId != FRequestId) {
                FRequestId = m->ClOrdId;
                changed = true;
            }
            if (m->SeatsErrorCode != FResponseCode) {
                FResponseCode = m->SeatsErrorCode;
                changed = true;
            }
            if (m->ResponseErrorText != FResponseErrorText) {
                FResponseErrorText = m->ResponseErrorText;
                changed = true;
            }
            if (m->OrderStatus != FOrderStatus) {
                FOrderStatus = m->OrderStatus;
                changed = true;
            }
            // However many fields differ, listeners get one event; a repeated answer fires none
            // but still moves the changed time.
            if (changed) {
                NotifyChange();
                FValuesChange.FireCopy();
            }
            SetChangedTime(time);
        }
    }
    TDataItem_WendrixServiced::ProcessDataMessage(message, time);
}

void TOrderResponseDataItem::AssignValues(const TDataItem& source)
{
    TDataItem_WendrixServiced::AssignValues(source);
    const auto& s =
        SourceAs<TOrderResponseDataItem>(source, "TOrderRequestDataItem.AssignValues: Incompatible source type.");
    FRequest = s.FRequest;
    FRequestId = s.FRequestId;
    FResponseCode = s.FResponseCode;
    FResponseErrorText = s.FResponseErrorText;
    FOrderStatus = s.FOrderStatus;
}

// ---- the order-response list ----

TWendrixOrderResponses::TWendrixOrderResponses(TServices& services, TDataMgr& dataMgr, double now)
    : TServicedObject(services), FDataMgr(dataMgr), FNextExpiry(now + ExpiryIntervalDays)
{
}

// Listeners may already be gone while the list is destroyed, so nothing is announced.
TWendrixOrderResponses::~TWendrixOrderResponses() { FEntries.clear(); }

void TWendrixOrderResponses::Remove(int idx)
{
    // Announced before the erase, so idx still finds the entry while listeners run; afterwards the
    // later entries move down by one.
    FListChange.FireCopy(this, orlcDelete, idx);
    FEntries.erase(FEntries.begin() + idx);
}

void TWendrixOrderResponses::Clear()
{
    bool anyOpen = false;
    for (const auto& e : FEntries)
        anyOpen = anyOpen || e->Open();
    // With nothing open, a single orlcClear with index -1 follows the emptying; otherwise each
    // closed entry gets its own orlcDelete.
    if (!anyOpen) {
        FEntries.clear();
        FListChange.FireCopy(this, orlcClear, -1);
        return;
    }
    // Runs from the end because Remove shifts what follows: taking out index 3 leaves 0 to 2,
    // still to be visited, where they were.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (!FEntries[static_cast<std::size_t>(i)]->Open())
            Remove(i);
}

void TWendrixOrderResponses::Expire(double now)
{
    if (now < FNextExpiry)
        return;
    for (int i = GetCount() - 1; i >= 0; --i) {
        const TEntry& e = *FEntries[static_cast<std::size_t>(i)];
        // 0.0020833333 days is three minutes, and sweeps are at least one minute apart, so a
        // closed entry can outlast its three minutes until the next sweep. An open one stays,
        // whatever its age.
        if (e.TimeStamp < now - RetentionDays && !e.Open())
            Remove(i);
    }
    FNextExpiry = now + ExpiryIntervalDays;
}

void TWendrixOrderResponses::Delete(int idx)
{
    if (idx < 0 || idx >= GetCount())
        throw EUlmarConnectionException("OrderResponses Delete Index out of range");
    if (FEntries[static_cast<std::size_t>(idx)]->Open())
        throw EAssertionFailed(std::string("Tried to Delete an Opened OrderRequest (") + ListUnit + ")");
    Remove(idx);
}

} // namespace ulmar
