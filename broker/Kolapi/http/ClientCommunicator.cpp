/*
 * Routes server calls to the HTTP adapter and brings their completions back to the calling window.
 * A request becomes a TRifMethod with a queue and priority from the route table, and the call id
 * returned by the adapter later arrives as wParam of WM_HTTP_COMPLETION, by which WndProc finds
 * the finished method again. Ownership moves along with it: request to method, method to adapter,
 * then back to WndProc, which frees it after the callback. The error functions turn a method's
 * outcome into text and change nothing.
 */
#include "broker/Kolapi/http/ClientCommunicator.h"

#include <atomic>

#include "broker/Kolapi/rif/RifLog.h"

namespace kolapi {

namespace {

struct TRouteRow {
    std::int32_t MethodId, QueueId, Priority;
};
const TRouteRow kRoutes[] = {
#include "RifRoutes.inc"
};

struct TErrorRow {
    std::int32_t Code;
    const char* Text;
};
const TErrorRow kErrors[] = {
#include "CommunicatorErrors.inc"
};

// Does not own the communicator; its destructor withdraws the pointer.
std::atomic<TClientCommunicator*> gCommunicator{nullptr};

// Replaces the first %s only and does not scan the result again, so a %s inside a server's message
// stays as it is.
std::string Fill(const std::string& pattern, const std::string& inner)
{
    std::string out = pattern;
    const auto at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, inner);
    return out;
}

// The name consists of ASCII digits and letters, so widening it unit by unit is an exact
// conversion.
std::u16string FreshIdentifier()
{
    const std::string name = GenerateUniqueName();
    return std::u16string(name.begin(), name.end());
}

} // namespace

TMethodRoute CommunicatorRoute(std::int32_t methodId)
{
    for (const TRouteRow& r : kRoutes)
        if (r.MethodId == methodId)
            return {r.QueueId, r.Priority};
    // A method without a row goes to queue 1 at the lowest of the usual priorities, so a new
    // server method works before it has an entry.
    return {1, 0};
}

// The size of the result is also the number of threads started. Two extra workers give eleven ids,
// five of them queue 1; workers on queue 0 take methods of any queue.
std::vector<std::int32_t> CommunicatorQueueIds(int extraWorkers)
{
    std::vector<std::int32_t> ids{1, 1, 1, 2, 2, 2, 0, 0, 0};
    for (int i = 0; i < extraWorkers; ++i)
        ids.push_back(1);
    return ids;
}

TClientCommunicator::TClientCommunicator(int extraWorkers)
    : FAdapter(std::make_unique<THttpAdapter>()), FExtraWorkers(extraWorkers)
{
    // The window procedure captures this, so the object must stay at one address; that is why
    // copying is ruled out.
    FWindow = winmsg::CreateWindow(
        [this](winmsg::HWND h, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) { return WndProc(h, m, w, l); });
}

TClientCommunicator::~TClientCommunicator()
{
    // The window goes first so that no completion is dispatched to WndProc while the adapter is
    // being torn down.
    winmsg::DestroyWindow(FWindow);
    FAdapter.reset();
    TClientCommunicator* self = this;
    // Clears the global pointer only if it still names this object; a successor registered in the
    // meantime stays in place.
    gCommunicator.compare_exchange_strong(self, nullptr);
}

void TClientCommunicator::StartThreads()
{
    const auto ids = CommunicatorQueueIds(FExtraWorkers);
    FAdapter->StartThreads(static_cast<int>(ids.size()), ids);
}

bool TClientCommunicator::StopThreads() { return FAdapter->StopThreads(); }
void TClientCommunicator::ClearQueues() { FAdapter->ClearQueues(); }

void TClientCommunicator::SetUrl(const std::string& url)
{
    if (FAdapter)
        FAdapter->SetUrl(url);
}

// The adapter copies these values into each worker as it is created, so running workers keep their
// old proxy until the threads are restarted.
void TClientCommunicator::SetProxy(const std::string& server, const std::string& port, const std::string& user,
                                   const std::string& password)
{
    if (!FAdapter)
        return;
    FAdapter->ProxyServer = server;
    FAdapter->ProxyPort = port;
    FAdapter->ProxyUser = user;
    FAdapter->ProxyPassword = password;
}

void TClientCommunicator::SetTransportSettings(const THttpTransportSettings& settings)
{
    if (FAdapter)
        FAdapter->Settings = settings;
}

// Takes the method out of the adapter, so the caller must free it. A completion message arriving
// later for the same id finds nothing and is only logged.
TRifMethod* TClientCommunicator::FindMethod(std::int32_t callId) { return FAdapter->ExtractFinishedMethod(callId); }

std::int32_t TClientCommunicator::PostRequest(TRifRequest* request, winmsg::HWND window, winmsg::UINT message)
{
    // Takes ownership before the first return, so the request is freed even when there is no
    // adapter or something below throws.
    std::unique_ptr<TRifRequest> owned(request);
    if (!FAdapter)
        return -1;
    try {
        // The route is read while `owned` still holds the request; SetRequest below empties it.
        const TMethodRoute route = CommunicatorRoute(owned->GetMethodId());
        auto method = std::make_unique<TRifMethod>(route.QueueId, route.Priority);
        method->SetMessageCallBack(FWindow, window, message);
        method->SetRequest(owned.release());
        const std::int32_t id = FAdapter->PostMethod(method.get());
        // A refused push leaves the method in the adapter's hands all the same.
        (void)method.release();
        return id;
    } catch (...) {
        return -2;
    }
}

// Both an unknown id and an exception from SetParamsFrom end as -2, with the request freed by its
// unique_ptr. Once released, it is PostRequest's to free.
std::int32_t TClientCommunicator::CallById(std::int32_t methodId, std::vector<RifArg>& args, winmsg::HWND window,
                                           winmsg::UINT message)
{
    if (!FAdapter)
        return -1;
    try {
        std::unique_ptr<TRifRequest> request(RifCreateRequest(methodId));
        if (!request)
            return -2;
        request->SetParamsFrom(args);
        return PostRequest(request.release(), window, message);
    } catch (...) {
        return -2;
    }
}

std::int32_t TClientCommunicator::ModifyOrder3(std::int32_t a1, std::int32_t a3, double a4, double a5, std::int32_t a6,
                                               double a7, std::int32_t a8, std::int32_t a9, winmsg::HWND window,
                                               winmsg::UINT message)
{
    // The identifier is the request's second parameter, which is why the numbering here skips a2.
    return Call<TRifModifyOrder3Request>(window, message, a1, FreshIdentifier(), a3, a4, a5, a6, a7, a8, a9);
}

std::int32_t TClientCommunicator::CancelOrder2(std::int32_t a1, std::int32_t a3, bool a4, winmsg::HWND window,
                                               winmsg::UINT message)
{
    return Call<TRifCancelOrder2Request>(window, message, a1, FreshIdentifier(), a3, a4);
}

std::int32_t TClientCommunicator::CancelOnBehalf(std::int32_t a1, std::int32_t a2, winmsg::HWND window,
                                                 winmsg::UINT message)
{
    return Call<TRifCancelOnBehalfRequest>(window, message, a1, a2, FreshIdentifier());
}

std::int32_t TClientCommunicator::RequestTicketSwap(std::int64_t a1, std::int32_t a2, std::int32_t a3, std::int64_t a4,
                                                    winmsg::HWND window, winmsg::UINT message)
{
    return Call<TRifRequestTicketSwapRequest>(window, message, static_cast<std::int32_t>(a1), a2, a3, a4);
}

winmsg::LRESULT TClientCommunicator::WndProc(winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM)
{
    if (msg != WM_HTTP_COMPLETION)
        return 0;
    // From here the method belongs to this function and is freed on return, so a window that
    // receives its pointer through the callback must not keep it.
    std::unique_ptr<TRifMethod> method(FAdapter->ExtractFinishedMethod(static_cast<std::int32_t>(wParam)));
    if (!method) {
        TransportLog("Unassigned method in client communicator !!!");
        return 0;
    }
    if (method->CallBack) {
        try {
            method->CallBack->Execute();
        } catch (...) {
            // The method is freed all the same.
        }
    }
    return 0;
}

std::int32_t GetBusinessErrorCode(const TRifTypeWrapper* error)
{
    if (auto* b = RifCast<TRifBusinessError>(const_cast<TRifTypeWrapper*>(error)))
        return b->GetCode();
    return 0;
}

// The first row with the code wins. A code without a row gives its number, such as "Error code: 7"
// for 7.
std::string CommunicatorBusinessErrorText(std::int32_t code)
{
    for (const TErrorRow& r : kErrors)
        if (r.Code == code)
            return r.Text;
    return "Error code: " + std::to_string(code);
}

// Tests transport, then runtime, then business errors, and the first that applies decides the
// text.
std::string GetMethodErrorText(const TRifMethod* method)
{
    if (!method)
        return "Unassigned method";
    if (method->IsTransportError()) {
        std::string inner;
        if (method->GetStatus() == -2 && method->State == TRifMethod::stAnswered)
            inner = RifUtf8(method->GetExceptionMessage());
        else
            switch (method->SendFailed) {
                case -1:
                case 0: inner = "No error"; break;
                case 1: inner = "Transport error"; break;
                case 2: inner = "Serialization error"; break;
                case 3: inner = "Deserialization error"; break;
                default: inner = "Error code: " + std::to_string(method->SendFailed);
            }
        return Fill("Connectivity error message: %s. Relogin is highly recommended", inner);
    }
    if (method->IsRuntimeError()) {
        auto* e = RifCast<TRifRuntimeError>(method->GetErrorObject());
        // An error object of another class, or one with an empty message, falls back to "Runtime
        // error".
        const std::string text = e ? RifUtf8(e->Message) : std::string();
        return Fill("Server error message: %s", text.empty() ? "Runtime error" : text);
    }
    if (method->IsBusinessError())
        return Fill("Server error message: %s",
                    CommunicatorBusinessErrorText(GetBusinessErrorCode(method->GetErrorObject())));
    return "No info";
}

void SetLibraryCommunicator(TClientCommunicator* communicator) { gCommunicator.store(communicator); }
TClientCommunicator* GetLibraryCommunicator() { return gCommunicator.load(); }

} // namespace kolapi
