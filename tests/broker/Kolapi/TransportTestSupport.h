// A communicator on the test's thread and a window that collects every
// completion it sends (state, outcome and error text, read during the send).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "broker/Kolapi/http/ClientCommunicator.h"
#include "platform/winmsg/WinMsg.h"

namespace kolapi::test {

struct TCompletion {
    std::int32_t CallId = 0;
    std::int32_t State = 0;
    std::int32_t SendFailed = 0;
    std::int32_t Status = 0;
    std::string ErrorText;
    std::string ResultClass;
    std::int64_t LongResult = 0;
    int Count = 0; // how many times this call id was answered
};

class TCompletionSink {
public:
    static constexpr winmsg::UINT Message = 0x8100;
    TCompletionSink();
    ~TCompletionSink();
    winmsg::HWND Window() const { return FWindow; }
    // Pumps the thread's messages until pred holds or the timeout ends.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool WaitFor(std::int32_t callId, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const TCompletion& Of(std::int32_t callId) { return FDone[callId]; }
    std::size_t Count() const { return FDone.size(); }
    void Reset()
    {
        FDone.clear();
        FOrder.clear();
    }
    const std::vector<std::int32_t>& Order() const { return FOrder; }

private:
    winmsg::HWND FWindow = 0;
    std::map<std::int32_t, TCompletion> FDone;
    std::vector<std::int32_t> FOrder;
};

} // namespace kolapi::test
