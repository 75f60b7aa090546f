// The one entry point through which the engine calls the dealer's front end.
// Each operation builds a server method with its request, attaches a
// completion callback naming the caller's window and message, and posts it
// to the HTTP adapter, answering the call id at once (-1 without adapter,
// -2 when building or posting raised). When a worker reports the end of a
// call (1144), the communicator sends the caller's message synchronously
// (wParam the method's state, lParam the TRifMethod*), then frees the method.
//
// All operations run on the thread that created the communicator, which must
// dispatch window messages.
//
// Operations: Call<TRif<Name>Request>(window, message, the request's
// SetParams arguments) for every server method; queue and priority come
// from the method's entry in data/CommunicatorQueues.txt (queue 2 priority 1
// for trading calls, queue 1 priority 1 for the urgent ones, else queue 1
// priority 0). ModifyOrder3, CancelOrder2 and CancelOnBehalf generate their
// client identifier and have operations of their own; so has RequestTicketSwap
// (64-bit first argument).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "broker/Kolapi/http/HttpAdapter.h"
#include "broker/Kolapi/rif/RifEnvelope.h"
#include "broker/Kolapi/rif/RifRequests.h"
#include "platform/winmsg/WinMsg.h"

namespace kolapi {

struct TMethodRoute {
    std::int32_t QueueId;
    std::int32_t Priority;
};
// The queue and priority the communicator gives a server method.
TMethodRoute CommunicatorRoute(std::int32_t methodId);

// Queue ids of the pool: 1,1,1, 2,2,2, 0,0,0, then 1 for every extra worker.
std::vector<std::int32_t> CommunicatorQueueIds(int extraWorkers);

class TClientCommunicator {
public:
    explicit TClientCommunicator(int extraWorkers = 0);
    ~TClientCommunicator();
    TClientCommunicator(const TClientCommunicator&) = delete;
    TClientCommunicator& operator=(const TClientCommunicator&) = delete;

    void StartThreads();
    bool StopThreads();
    void ClearQueues();
    void SetUrl(const std::string& url);
    void SetProxy(const std::string& server, const std::string& port, const std::string& user,
                  const std::string& password);
    // CA file and time-outs for workers created from now on.
    void SetTransportSettings(const THttpTransportSettings& settings);
    TRifMethod* FindMethod(std::int32_t callId);
    THttpAdapter* Adapter() { return FAdapter.get(); }
    winmsg::HWND Window() const { return FWindow; }

    // Posts a built request (owned from here on) with its route.
    std::int32_t PostRequest(TRifRequest* request, winmsg::HWND window, winmsg::UINT message);

    template <typename Request, typename... Args>
    std::int32_t Call(winmsg::HWND window, winmsg::UINT message, Args&&... args)
    {
        if (!FAdapter)
            return -1;
        try {
            auto request = std::make_unique<Request>();
            request->SetParams(std::forward<Args>(args)...);
            return PostRequest(request.release(), window, message);
        } catch (...) {
            return -2;
        }
    }

    // By method id, arguments as the request's table gives them (echo tests,
    // recording replay); -2 for an unknown id or mismatched arguments.
    std::int32_t CallById(std::int32_t methodId, std::vector<RifArg>& args, winmsg::HWND window, winmsg::UINT message);

    // The operations that fill in a fresh identifier (GenerateUniqueName).
    std::int32_t ModifyOrder3(std::int32_t a1, std::int32_t a3, double a4, double a5, std::int32_t a6, double a7,
                              std::int32_t a8, std::int32_t a9, winmsg::HWND window, winmsg::UINT message);
    std::int32_t CancelOrder2(std::int32_t a1, std::int32_t a3, bool a4, winmsg::HWND window, winmsg::UINT message);
    std::int32_t CancelOnBehalf(std::int32_t a1, std::int32_t a2, winmsg::HWND window, winmsg::UINT message);
    // The first argument travels as its low 32 bits.
    std::int32_t RequestTicketSwap(std::int64_t a1, std::int32_t a2, std::int32_t a3, std::int64_t a4,
                                   winmsg::HWND window, winmsg::UINT message);

private:
    winmsg::LRESULT WndProc(winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam);

    std::unique_ptr<THttpAdapter> FAdapter;
    winmsg::HWND FWindow = 0;
    int FExtraWorkers;
};

// The code of a TRifBusinessError, 0 for anything else.
std::int32_t GetBusinessErrorCode(const TRifTypeWrapper* error);
// The communicator's text for a failed (or successful) method.
std::string GetMethodErrorText(const TRifMethod* method);
// The communicator's own table of business error texts.
std::string CommunicatorBusinessErrorText(std::int32_t code);

// The one communicator of the library (set by the connectivity layer).
void SetLibraryCommunicator(TClientCommunicator* communicator);
TClientCommunicator* GetLibraryCommunicator();

} // namespace kolapi
