/*
 * Collects method completions that arrive as window messages, keyed by call id. The window
 * procedure copies what the tests need out of the method while the message is handled, so later
 * checks read the copies. Entries stay until Reset, and a second answer to the same call raises
 * its Count and overwrites its state.
 */
#include "tests/broker/Kolapi/TransportTestSupport.h"

#include "broker/Kolapi/rif/RifObjects.h"
#include "tests/broker/Kolapi/support/KolSim.h"

namespace kolapi::test {

TCompletionSink::TCompletionSink()
{
    FWindow = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM, winmsg::LPARAM l) {
        if (msg != Message)
            return winmsg::LRESULT(0);
        auto* m = reinterpret_cast<TRifMethod*>(l);
        TCompletion& c = FDone[m->Id];
        c.CallId = m->Id;
        c.State = m->State;
        c.SendFailed = m->SendFailed;
        c.Status = m->GetStatus();
        c.ErrorText = GetMethodErrorText(m);
        // Without a result, ResultClass and LongResult keep their former values, which are empty
        // and 0 for a first answer.
        if (TRifTypeWrapper* r = m->GetResult()) {
            c.ResultClass = r->ClassName();
            if (auto* v = RifCast<TRifLong>(r))
                c.LongResult = v->Value;
        }
        ++c.Count;
        FOrder.push_back(m->Id);
        return winmsg::LRESULT(0);
    });
}

TCompletionSink::~TCompletionSink() { winmsg::DestroyWindow(FWindow); }

bool TCompletionSink::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    return kolapi::test::PumpUntil(pred, timeout, std::chrono::milliseconds(10));
}

bool TCompletionSink::WaitFor(std::int32_t callId, std::chrono::milliseconds timeout)
{
    return PumpUntil([&] { return FDone.count(callId) > 0; }, timeout);
}

} // namespace kolapi::test
