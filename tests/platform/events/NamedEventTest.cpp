/*
 * Exercises events that processes share by name, each backed by a file in a private folder under
 * XDG_RUNTIME_DIR. The fixture points that variable at a fresh folder, so the tests start without
 * events and can inspect the files directly. Two tests fork: the child reports through its exit
 * code, which the parent collects with waitpid after the events have done their work. The others
 * cover manual reset, timeouts, removal, name rules and the refusal of files or folders with the
 * wrong mode or type.
 */
#include "platform/events/NamedEvent.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace wyv::platform;
using namespace std::chrono_literals;
using wyv::test::ScopedEnv;

namespace {

const char* kDone = "VCS_WorkDoneEvent_500E6402-56C9-4936-A2BD-0E21924309D4";
const char* kFailed = "VCS_WorkFailedEvent_500E6402-56C9-4936-A2BD-0E21924309D4";

class NamedEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = wyv::test::freshFolder("events");
        m_runtime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", m_base.c_str());
    }
    // Uses EXPECT because ASSERT needs a function returning void. After a failure the test
    // therefore goes on with an event that may not be open.
    CNamedEvent make(const char* name)
    {
        CNamedEvent event;
        std::string error;
        EXPECT_EQ(CNamedEvent::create(name, event, &error), EventStatus::Ok) << error;
        return event;
    }
    // Declared before m_runtime so that it is destroyed after it, since m_runtime was given its
    // character pointer.
    std::string m_base;
    std::unique_ptr<ScopedEnv> m_runtime;
};

} // namespace

TEST_F(NamedEventTest, SignalsCrossProcesses)
{
    // All three events exist before the fork, so the child's open by name cannot come too early.
    CNamedEvent done = make(kDone);
    CNamedEvent failed = make(kFailed);
    CNamedEvent go = make("go");
    ASSERT_FALSE(done.isSignalled());

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit on every path, so it never returns into the test runner. Its code
    // tells which step failed: 2 for open, 3 for the wait, 4 for the signal.
    if (child == 0) {
        // The update program's side: open by name, wait to be told, answer.
        CNamedEvent start, answer;
        if (CNamedEvent::open("go", start) != EventStatus::Ok || CNamedEvent::open(kDone, answer) != EventStatus::Ok)
            ::_exit(2);
        if (start.wait(10s) != WaitResult::Signalled)
            ::_exit(3);
        ::_exit(answer.signal() ? 0 : 4);
    }
    // waitAny gives the index of a signalled event, or -1 when the time runs out.
    EXPECT_EQ(waitAny({&done, &failed}, 50ms), -1); // the child waits for us
    ASSERT_TRUE(go.signal());
    // The order is swapped from the call above, so done is now index 1 and a result of 0 would
    // mean failed.
    EXPECT_EQ(waitAny({&failed, &done}, 10s), 1);
    EXPECT_TRUE(done.isSignalled());
    EXPECT_FALSE(failed.isSignalled());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(NamedEventTest, ManualResetAndTimeouts)
{
    CNamedEvent a = make(kDone);
    CNamedEvent b;
    ASSERT_EQ(CNamedEvent::open(kDone, b), EventStatus::Ok);

    EXPECT_EQ(a.wait(0ms), WaitResult::Timeout);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(a.wait(30ms), WaitResult::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms);

    // A waiter on one handle wakes when another handle of the name signals.
    std::thread signaller([&] {
        std::this_thread::sleep_for(20ms);
        b.signal();
    });
    // A negative timeout waits without limit. The sleep in the other thread makes it likely that
    // this wait has begun, but the result doesn't depend on it, because a signal stays set.
    EXPECT_EQ(a.wait(-1ms), WaitResult::Signalled);
    signaller.join();
    for (int i = 0; i < 3; ++i) // stays signalled until reset
        EXPECT_EQ(b.wait(0ms), WaitResult::Signalled);
    ASSERT_TRUE(b.reset());
    EXPECT_EQ(a.wait(0ms), WaitResult::Timeout);

    // Creating an existing name opens it with its state.
    a.signal();
    CNamedEvent c = make(kDone);
    EXPECT_TRUE(c.isSignalled());

    // After remove the name starts afresh; old handles keep the old event.
    ASSERT_EQ(CNamedEvent::remove(kDone), EventStatus::Ok);
    EXPECT_EQ(CNamedEvent::remove(kDone), EventStatus::NotFound);
    CNamedEvent d;
    EXPECT_EQ(CNamedEvent::open(kDone, d), EventStatus::NotFound);
    d = make(kDone);
    EXPECT_FALSE(d.isSignalled());
    // a, b and c still share the removed event, which was signalled, while d belongs to the new
    // one of the same name.
    EXPECT_TRUE(a.isSignalled());

    a.close();
    EXPECT_FALSE(a.signal());
    EXPECT_EQ(a.wait(0ms), WaitResult::Error);
    // -2 is the error result, distinct from the timeout's -1: one closed handle spoils the whole
    // list, and an empty list is an error as well.
    EXPECT_EQ(waitAny({&d, &a}, 10ms), -2);
    EXPECT_EQ(waitAny({}, 10ms), -2);
}

TEST_F(NamedEventTest, NamesAreChecked)
{
    // The name is a std::string with its length, so the case with an embedded zero reaches create
    // as three characters; as a C string it would shrink to the valid name "a". The 200 and 201
    // character cases mark the length limit from both sides.
    struct Case {
        std::string name;
        EventStatus status;
    } cases[] = {
        {"", EventStatus::BadName},
        {".hidden", EventStatus::BadName},
        {"..", EventStatus::BadName},
        {"a/b", EventStatus::BadName},
        {"../../x", EventStatus::BadName},
        {"a b", EventStatus::BadName},
        {"a\\b", EventStatus::BadName},
        {std::string("a\0b", 3), EventStatus::BadName},
        {std::string(201, 'x'), EventStatus::BadName},
        {std::string(200, 'x'), EventStatus::Ok},
        {"Global.{500E6402-56C9}_x", EventStatus::Ok},
    };
    for (const Case& c : cases) {
        CNamedEvent event;
        EXPECT_EQ(CNamedEvent::create(c.name, event), c.status) << c.name;
        EXPECT_EQ(event.isOpen(), c.status == EventStatus::Ok) << c.name;
    }
    EXPECT_EQ(CNamedEvent::open("never-made", *std::make_unique<CNamedEvent>()), EventStatus::NotFound);
}

TEST_F(NamedEventTest, RefusesWhatOthersCouldReach)
{
    const std::string dir = CNamedEvent::folder();
    ASSERT_EQ(dir, m_base + "/wyv-events");
    // The returned handle is closed at once, yet the file stays, as the checks below and the later
    // open rely on.
    make("mine");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir + "/mine").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Each prepare runs just before its own case. The link points at the valid file "mine", so it
    // is refused for being a link and not for its target.
    struct Case {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"open-file",
         [&] {
             make("open-file");
             ::chmod((dir + "/open-file").c_str(), 0644);
         }},
        {"linked", [&] { std::filesystem::create_symlink(dir + "/mine", dir + "/linked"); }},
        {"folder", [&] { std::filesystem::create_directory(dir + "/folder"); }},
    };
    for (const Case& c : cases) {
        c.prepare();
        // create is tried on the same entry after open, since it must refuse an unsuitable
        // existing entry too instead of adopting it.
        for (bool create : {false, true}) {
            CNamedEvent event;
            std::string error;
            EventStatus status =
                create ? CNamedEvent::create(c.name, event, &error) : CNamedEvent::open(c.name, event, &error);
            // NotOwner also covers a wrong mode or file type: the test itself owns all three
            // entries.
            EXPECT_EQ(status, EventStatus::NotOwner) << c.name << " " << error;
            EXPECT_FALSE(event.isOpen()) << c.name;
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }

    // A folder open to others is refused for every name.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    CNamedEvent event;
    EXPECT_EQ(CNamedEvent::open("mine", event), EventStatus::NotOwner);
    EXPECT_EQ(CNamedEvent::create("other", event), EventStatus::NotOwner);
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    // Restoring the mode is enough to open "mine" again, so the refusals came from the folder
    // alone and left the event intact.
    EXPECT_EQ(CNamedEvent::open("mine", event), EventStatus::Ok);

    // A folder that is a link is refused too.
    const std::string elsewhere = m_base + "/elsewhere";
    // The real folder keeps its 0700 mode and contents when moved, so the link in its place is the
    // only difference.
    std::filesystem::rename(dir, elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, dir);
    EXPECT_EQ(CNamedEvent::open("mine", event), EventStatus::NotOwner);
}

// Two processes create the same events at once and each signals half of
// them: every signal reaches both, whichever made the file.
TEST_F(NamedEventTest, TwoProcessesCreatingAndSignallingAtOnceLoseNoSignal)
{
    constexpr int kEvents = 50;
    auto name = [](int i) { return "shared-" + std::to_string(i); };
    auto createAll = [&](std::vector<CNamedEvent>& events) {
        events.resize(kEvents);
        for (int i = 0; i < kEvents; ++i)
            if (CNamedEvent::create(name(i), events[static_cast<size_t>(i)]) != EventStatus::Ok)
                return false;
        return true;
    };
    // The pipe is a starting gate and no byte is ever written to it. The child's read returns 0
    // only once every write end is closed, so the child must first close its own copy or it would
    // block forever.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char start;
        std::vector<CNamedEvent> events;
        if (::read(go[0], &start, 1) != 0 || !createAll(events)) // both start when the pipe closes
            ::_exit(2);
        // The child signals the 25 odd events and the parent the 25 even ones.
        for (int i = 1; i < kEvents; i += 2)
            events[static_cast<size_t>(i)].signal();
        for (const CNamedEvent& e : events)
            if (e.wait(10s) != WaitResult::Signalled)
                ::_exit(3);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(go[1]);
    std::vector<CNamedEvent> events;
    ASSERT_TRUE(createAll(events));
    for (int i = 0; i < kEvents; i += 2)
        events[static_cast<size_t>(i)].signal();
    // Both sides wait for all 50, their own included. A signal from the other side arrives only if
    // both hold the same event, so a create that replaced the other's file would show up here as a
    // timeout.
    for (int i = 0; i < kEvents; ++i)
        EXPECT_EQ(events[static_cast<size_t>(i)].wait(10s), WaitResult::Signalled) << name(i);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
