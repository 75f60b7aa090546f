/*
 * Keeps business calls from queuing to their answer. Add numbers and stores a call, RunPending
 * sends those still queued, and a Take method later removes the call so that DeliverResult or
 * DeliverFailure can post a header to the caller's window. Removal is what prevents a second
 * answer: whoever takes a call out owns it, and a later message for it finds nothing.
 */
#include "broker/Kolapi/engine/BusinessCall.h"

#include "broker/Kolapi/flat/KolapiErrors.h"
#include "broker/Kolapi/rif/RifLog.h"

namespace kolapi {

TKolapiBusinessCall::TKolapiBusinessCall(const TDeliveryTarget& target)
    : ResultMessage(target.Message), ResultWindow(target.Window), CallerTag(static_cast<std::uint32_t>(target.Tag))
{
}

// The order of the tests matters: a method that passes both the runtime and the transport test
// gets detail 1, and -1 is looked for only after both are ruled out. Kind 0 remains when no test
// matches.
void FillResultKind(const TRifMethod* method, TKolapiResultHeader& h)
{
    h.Kind = 0;
    h.Detail = 0;
    if (!method) {
        h.Kind = 2;
        h.Detail = 3;
    } else if (method->State == TRifMethod::stAnswered && method->IsRuntimeError()) {
        h.Kind = 2;
        h.Detail = 1;
    } else if (method->IsTransportError()) {
        // Not answered, or any status but 0 and -1: never a success.
        h.Kind = 2;
        h.Detail = 2;
    } else if (method->GetStatus() == -1) {
        const TRifTypeWrapper* e = method->GetErrorObject();
        h.Kind = 3;
        // The class is checked before the cast, so detail 0 can also mean that the error object is
        // missing or of another class.
        h.Detail = e && e->Is(RifClass_TRifBusinessError) ? static_cast<const TRifBusinessError*>(e)->GetCode() : 0;
    }
}

bool MethodSucceeded(const TRifMethod* method) { return method && !method->HasError() && method->GetStatus() == 0; }

TKolapiResultHeader* TKolapiBusinessCall::MakeResult(const TRifMethod* method)
{
    TKolapiResultHeader* h = NewResultHeader();
    h->CallerTag = CallerTag;
    h->CallId = static_cast<std::int32_t>(CallId);
    FillResultKind(method, *h);
    return h;
}

std::int64_t TKolapiBusinessCallQueue::Add(std::unique_ptr<TKolapiBusinessCall> call)
{
    call->CompletionWindow = FThreadWindow;
    call->CompletionMessage = KM_METHOD_DONE;
    // Ids count from 0, so 0 names a real call, the first one.
    call->CallId = static_cast<std::int64_t>(FCounter++);
    const std::int64_t id = call->CallId;
    FCalls.push_back(std::move(call));
    return id;
}

void TKolapiBusinessCallQueue::RunPending(TKolapiCallPort* communicator)
{
    for (auto& call : FCalls) {
        if (call->State != TKolapiBusinessCall::csQueued)
            continue;
        // Set before the attempt, so a further KM_RUN_PENDING cannot send the call again, even
        // after a failure.
        call->SetState(TKolapiBusinessCall::csSent);
        bool sent = false;
        try {
            sent = call->Invoke(communicator);
        } catch (const std::exception& e) {
            RifLog(std::string("Business call not sent: ") + e.what());
        }
        // The failed call stays in the list, since erasing it here would invalidate the loop's
        // iterator. The message carries its id, by which the handler takes it out and answers it.
        if (!sent)
            winmsg::PostMessage(FThreadWindow, KM_CALL_FAILED, 0,
                                static_cast<winmsg::LPARAM>(static_cast<std::int32_t>(call->CallId)));
    }
}

namespace {

template <typename Pred>
std::unique_ptr<TKolapiBusinessCall> TakeFirst(std::list<std::unique_ptr<TKolapiBusinessCall>>& calls, Pred pred)
{
    for (auto it = calls.begin(); it != calls.end(); ++it)
        if (pred(**it)) {
            // Moved out before the erase, which would otherwise destroy the call along with its
            // list node.
            std::unique_ptr<TKolapiBusinessCall> call = std::move(*it);
            calls.erase(it);
            return call;
        }
    return nullptr;
}

} // namespace

std::unique_ptr<TKolapiBusinessCall> TKolapiBusinessCallQueue::TakeByMethodId(std::int64_t methodId)
{
    return TakeFirst(FCalls, [&](const TKolapiBusinessCall& c) { return c.MethodId == methodId; });
}

std::unique_ptr<TKolapiBusinessCall> TKolapiBusinessCallQueue::TakeByCallId(std::int64_t callId)
{
    return TakeFirst(FCalls, [&](const TKolapiBusinessCall& c) { return c.CallId == callId; });
}

// Calls still csQueued keep their place for the next RunPending. A call whose send failed is
// csSent as well, so it is taken too, and its pending KM_CALL_FAILED then finds nothing.
std::list<std::unique_ptr<TKolapiBusinessCall>> TKolapiBusinessCallQueue::TakeSent()
{
    std::list<std::unique_ptr<TKolapiBusinessCall>> sent;
    for (auto it = FCalls.begin(); it != FCalls.end();) {
        if ((*it)->State == TKolapiBusinessCall::csSent) {
            sent.push_back(std::move(*it));
            it = FCalls.erase(it);
        } else {
            ++it;
        }
    }
    return sent;
}

namespace {

void Post(TKolapiBusinessCall& call, TKolapiResultHeader* h)
{
    if (!winmsg::PostMessage(call.ResultWindow, call.ResultMessage, 0, reinterpret_cast<winmsg::LPARAM>(h)))
        ReleaseResult(h);
}

} // namespace

void DeliverResult(TKolapiBusinessCall& call, const TRifMethod* method)
{
    call.SetState(TKolapiBusinessCall::csCompleting);
    TKolapiResultHeader* h = nullptr;
    try {
        h = call.MakeResult(method);
    } catch (const std::exception& e) {
        // A record that cannot be built still answers the caller.
        RifLog(std::string("Result of call ") + std::to_string(call.CallId) + " not converted: " + e.what());
        h = nullptr;
    }
    // Covers both a conversion that raised and a MakeResult that answered null.
    if (!h) {
        DeliverFailure(call, 3);
        return;
    }
    Post(call, h);
}

void DeliverFailure(TKolapiBusinessCall& call, std::int32_t detail)
{
    call.SetState(TKolapiBusinessCall::csCompleting);
    TKolapiResultHeader* h = nullptr;
    try {
        h = NewResultHeader();
    } catch (const std::bad_alloc&) {
        // Without memory for a header there is nothing to post; returning keeps the exception from
        // leaving DeliverResult, which also ends here.
        return;
    }
    h->CallerTag = call.CallerTag;
    h->CallId = static_cast<std::int32_t>(call.CallId);
    h->Kind = 2;
    h->Detail = detail;
    Post(call, h);
}

} // namespace kolapi
