/*
 * Folds nested BeginUpdate and EndUpdate calls into one bracket and reports the changes inside it
 * as at most one begin and one end event. SetState stores a new status, marks the bracket through
 * Changing and then calls StateChanged. The refreshed listeners are a separate path that takes no
 * part in the bracket.
 */
#include "app/kvhub2/engine/Accessor.h"

namespace ulmar {

namespace {
constexpr const char* AccessorUnit = "Tessaron.Ulmar.Connection.Accessor.Base";
}

TAccessor::TAccessor(TServices& services, TDataMgr& dataMgr)
    : TServicedObject(services), FId(services.NewDataItemId()), FDataMgr(&dataMgr)
{
}

TAccessor::~TAccessor()
{
    FRefreshed.clear();
    OnBeginChanges = nullptr;
    OnEndChanges = nullptr;
    OnStateChange = nullptr;
}

void TAccessor::StateChanged()
{
    if (OnStateChange)
        OnStateChange(*this);
}

void TAccessor::BeginUpdate()
{
    ULMAR_ASSERT(FUpdateCount >= 0, AccessorUnit);
    if (FUpdateCount++ == 0)
        FChangedInUpdate = false;
}

void TAccessor::EndUpdate()
{
    --FUpdateCount;
    if (FUpdateCount == 0 && FChangedInUpdate) {
        // Cleared before the event, so an update opened by the handler starts without a leftover
        // change.
        FChangedInUpdate = false;
        if (OnEndChanges)
            OnEndChanges(*this);
    }
}

void TAccessor::Changing()
{
    // Outside a bracket this does nothing, so SetState there goes straight on to StateChanged.
    if (FUpdateCount > 0 && !FChangedInUpdate) {
        FChangedInUpdate = true;
        if (OnBeginChanges)
            OnBeginChanges(*this);
    }
}

void TAccessor::SetState(TDataItemStatus status)
{
    if (status == FState)
        return;
    FState = status;
    FInError = status == TDataItemStatus::Error;
    Changing();
    StateChanged();
}

void TAccessor::NotifyRefreshed()
{
    // Last registered first; a listener may remove itself.
    for (int i = static_cast<int>(FRefreshed.size()) - 1; i >= 0; --i)
        if (i < static_cast<int>(FRefreshed.size()) && FRefreshed[i].Code)
            FRefreshed[i](this);
}

void TAccessor::UnsubscribeRefreshedEvent(const TAccessorRefreshedEvent& listener)
{
    for (std::size_t i = 0; i < FRefreshed.size(); ++i)
        if (FRefreshed[i] == listener) {
            // The last listener fills the gap: removing A from A, B, C leaves C, B.
            // NotifyRefreshed walks downwards and has already called C by then, so C is not called
            // twice.
            FRefreshed[i] = FRefreshed.back();
            FRefreshed.pop_back();
            return;
        }
    throw EUlmarConnectionException("Unsubscribe Refreshed Change Event Overflow");
}

} // namespace ulmar
