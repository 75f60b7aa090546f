#include <algorithm>
#include <utility>

#include "app/kvhub2/com/rtd/RtdSubscriptionUnit.h"

namespace kvcom {

namespace {

constexpr std::int32_t kMaxCount = 1073741823;
constexpr winmsg::UINT_PTR kTimerId = 1;

} // namespace

TRtdSubscription_Test::TRtdSubscription_Test(std::int32_t topicId, ulmar::TUlmarConnection* connection,
                                             std::vector<std::string> strings)
    : TRtdSubscription(topicId, connection, std::move(strings))
{
    RtdTestSubscriptions().Add(this);
}

TRtdSubscription_Test::~TRtdSubscription_Test() { RtdTestSubscriptions().Remove(this); }

TRtdSubscriptionPtr TRtdSubscription_Test::Create(std::int32_t topicId, ulmar::TUlmarConnection* connection,
                                                  std::vector<std::string> strings)
{
    return std::make_unique<TRtdSubscription_Test>(topicId, connection, std::move(strings));
}

// The first value of topic n is n, then n + 1 and so on, one step per read.
void TRtdSubscription_Test::GetValue(com::VARIANT& out)
{
    com::VariantInit(&out);
    out.vt = com::VT_I4;
    out.lVal = TopicId < kMaxCount ? TopicId + Count : TopicId;
    if (Count < kMaxCount)
        ++Count;
}

// ---- the live test topics ----

TRtdSubscription_Tests::~TRtdSubscription_Tests()
{
    // At unload the thread that owned the window may be gone: the window table is the thread's own.
    FItems.clear();
}

void TRtdSubscription_Tests::Add(TRtdSubscription_Test* topic)
{
    FItems.push_back(topic);
    if (FTimer)
        return;
    if (!FWindow)
        FWindow = winmsg::CreateWindow([this](winmsg::HWND h, winmsg::UINT msg, winmsg::WPARAM w, winmsg::LPARAM l) {
            if (msg != winmsg::WM_TIMER)
                return winmsg::DefWindowProc(h, msg, w, l);
            Tick();
            return winmsg::LRESULT{0};
        });
    FTimer = winmsg::SetTimer(FWindow, kTimerId, kInterval);
}

void TRtdSubscription_Tests::Remove(TRtdSubscription_Test* topic)
{
    auto it = std::find(FItems.begin(), FItems.end(), topic);
    if (it != FItems.end())
        FItems.erase(it);
    if (!FItems.empty())
        return;
    if (FTimer)
        winmsg::KillTimer(FWindow, FTimer);
    FTimer = 0;
    if (FWindow)
        winmsg::DestroyWindow(FWindow);
    FWindow = 0;
}

void TRtdSubscription_Tests::Tick()
{
    // A topic's change can end topics (the spreadsheet disconnects from its notify).
    const auto topics = FItems;
    for (auto* topic : topics)
        if (std::find(FItems.begin(), FItems.end(), topic) != FItems.end())
            topic->Tick();
}

TRtdSubscription_Tests& RtdTestSubscriptions()
{
    static TRtdSubscription_Tests tests; // lives until the library is unloaded
    return tests;
}

} // namespace kvcom
