/*
 * Keeps the error state of data messages, the field values of a security update, and the locked
 * queue that passes messages between threads. A security message holds values in slots, while its
 * assigned and cleared sets decide which of them count. Only the queue locks; a message itself
 * must stay with one thread at a time.
 */
#include "app/kvhub2/model/DataMessages.h"

#include "app/kvhub2/services/Services.h"

namespace ulmar {

namespace {
constexpr const char* Unit = "DataMessages";
// Lives as long as the program, so Value can return a reference to it when a field has no value.
const TSecurityValue NoValue;
} // namespace

std::string DataMessageErrorCodeName(std::uint8_t code)
{
    switch (code) {
        case 0:
        case 1: return "";
        case 2: return "Expired";
        case 3: return "Wendrix";
        default: AssertionFailure(Unit, __LINE__);
    }
}

void TDataMessage::SetError(const std::string& text)
{
    ErrorText = text;
    Error = true;
    // A code set earlier is kept: 3 stays 3, and only 0, which stands for no error, becomes 1.
    if (ErrorCode == 0)
        ErrorCode = 1;
}

void TDataMessage::SetErrorCode(std::uint8_t code, const std::string& text, bool withName)
{
    // Code 0 resets the whole error state and ignores the text.
    if (code == 0) {
        Error = false;
        ErrorCode = 0;
        ErrorText.clear();
        return;
    }
    Error = true;
    ErrorCode = code;
    // With the name, code 2 and text "late" give "Expired: late"; with empty text, just "Expired".
    if (withName) {
        ErrorText = DataMessageErrorCodeName(code);
        if (!text.empty())
            ErrorText += ": " + text;
    } else {
        ErrorText = text;
    }
}

TDataMessage_OnlineState::TDataMessage_OnlineState(std::int32_t feedSubscriptionNr, const std::string& text,
                                                   bool online, std::int64_t dataItemId, double time)
    : TDataMessage(dmtOnlineState, time), Online(online)
{
    FeedSubscriptionNr = feedSubscriptionNr;
    DataItemId = dataItemId;
    // Set directly and not through SetError, so the text alone does not mark the message as an
    // error.
    ErrorText = text;
}

TDataMessage_Security::TSlot* TDataMessage_Security::Find(TSecurityFieldId id)
{
    // Only the first FInlineCount inline slots are in use; the others hold default ids that must
    // not match.
    for (int i = 0; i < FInlineCount; ++i)
        if (FInline[i].first == id)
            return &FInline[i];
    for (auto& v : FMore)
        if (v.first == id)
            return &v;
    return nullptr;
}

const TDataMessage_Security::TSlot* TDataMessage_Security::Find(TSecurityFieldId id) const
{
    return const_cast<TDataMessage_Security*>(this)->Find(id);
}

void TDataMessage_Security::ClearField(TSecurityFieldId id)
{
    // The slot keeps its old value; Value hides it by testing the assigned set first, and a later
    // Assign reuses the slot.
    FCleared.Include(id);
    FAssigned.Exclude(id);
}

const TSecurityValue& TDataMessage_Security::Value(TSecurityFieldId id) const
{
    if (!FAssigned.Contains(id))
        return NoValue;
    const TSlot* slot = Find(id);
    return slot ? slot->second : NoValue;
}

void TDataMessage_Security::DeriveBestOrderTypes()
{
    auto side = [this](TSecurityFieldId price, TSecurityFieldId quantity, TSecurityFieldId orderType) {
        if (FCleared.Contains(price) || FCleared.Contains(quantity))
            ClearField(orderType);
        else if (FAssigned.Contains(price) || FAssigned.Contains(quantity))
            Assign(orderType, static_cast<std::uint8_t>(FAssigned.Contains(price) ? 1 : 0));
    };
    side(siBestBuyPrice, siBuyQuantity, siBestBuyOrderType);
    side(siBestSellPrice, siSellQuantity, siBestSellOrderType);
}

void TThreadSafeDataMessages::Add(TDataMessagePtr message)
{
    wyv::LockGuard lock(FLock);
    FList.push_back(std::move(message));
}

void TThreadSafeDataMessages::AddList(TDataMessages messages)
{
    // One lock for the whole list keeps its messages together and in order, with none from another
    // thread in between.
    wyv::LockGuard lock(FLock);
    for (auto& m : messages)
        FList.push_back(std::move(m));
}

TDataMessages TThreadSafeDataMessages::TakeAll()
{
    wyv::LockGuard lock(FLock);
    TDataMessages out;
    // Swapping keeps the lock short: the caller works through the messages after it is released.
    out.swap(FList);
    return out;
}

std::size_t TThreadSafeDataMessages::Count() const
{
    wyv::LockGuard lock(FLock);
    // Other threads may add or take messages as soon as the lock is released, so the count is only
    // a momentary figure.
    return FList.size();
}

} // namespace ulmar
