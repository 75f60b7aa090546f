#include "KolapiEngineSupport.h"

#include "KolapiApi.h"
#include "RifTestSupport.h"

namespace kolapi::test {

THostWindow::THostWindow()
{
    FWindow = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM, winmsg::LPARAM lp) {
        FMessages.push_back(m);
        FHeaders.push_back(reinterpret_cast<TKolapiResultHeader*>(lp));
        return winmsg::LRESULT(0);
    });
}

THostWindow::~THostWindow()
{
    winmsg::DestroyWindow(FWindow);
    ReleaseAll();
}

bool THostWindow::WaitFor(std::size_t count, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (FHeaders.size() < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        winmsg::PumpMessages(std::chrono::milliseconds(5));
    }
    return true;
}

void THostWindow::Settle(std::chrono::milliseconds time) { winmsg::PumpMessages(time); }

int THostWindow::ReleaseAll()
{
    int refused = 0;
    for (TKolapiResultHeader* h : FHeaders)
        if (h && !IsAcceptedRecordType(h->RecordType))
            ++refused;
    for (TKolapiResultHeader* h : FHeaders)
        ReleaseData(h);
    FHeaders.clear();
    FMessages.clear();
    return refused;
}

std::int32_t TEchoPort::PostRequest(std::unique_ptr<TRifRequest> request, winmsg::HWND completionWindow,
                                    winmsg::UINT completionMessage)
{
    std::lock_guard<std::mutex> l(FLock);
    if (FRefuse != 0)
        return FRefuse;
    auto method = std::make_unique<TRifMethod>(1, 0);
    method->Id = FNextId++;
    const RifClass* expected = request->ExpectedResultClass();
    method->SetRequest(request.release());
    method->State = TRifMethod::stAnswered;
    method->Response->Status = 0;
    if (expected)
        method->Response->Result.reset(MakeFilled(*expected, method->Id));
    if (FScript)
        FScript(*method);
    const std::int32_t id = method->Id;
    // Completed from the business thread's queue, after the call knows its id.
    if (!FHold)
        winmsg::PostMessage(completionWindow, completionMessage, static_cast<winmsg::WPARAM>(method->State),
                            reinterpret_cast<winmsg::LPARAM>(method.get()));
    FMethods.push_back(std::move(method));
    return id;
}

void TEchoPort::SetScript(Script script)
{
    std::lock_guard<std::mutex> l(FLock);
    FScript = std::move(script);
}

std::vector<const TRifRequest*> TEchoPort::Requests()
{
    std::lock_guard<std::mutex> l(FLock);
    std::vector<const TRifRequest*> r;
    for (auto& m : FMethods)
        r.push_back(m->Request.get());
    return r;
}

} // namespace kolapi::test
