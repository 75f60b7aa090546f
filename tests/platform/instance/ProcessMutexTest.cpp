/*
 * Checks a named lock that keeps a second holder out, within one process and between processes,
 * and the short note its holder can leave for others. Exclusion is tested between two objects and
 * against a forked child that is killed while holding. The lock lives in the instance folder, and
 * taking it fails while that folder is open to others.
 */
#include "platform/instance/ProcessMutex.h"
#include "platform/instance/RuntimeFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wyv::platform;

TEST(ProcessMutex, SecondHolderIsKeptOutUntilTheFirstReleases)
{
    // Two objects in one process exclude each other like two processes would, so the lock belongs
    // to the object. A different name is a separate lock.
    CProcessMutex first, second;
    ASSERT_EQ(first.tryAcquire("WyvClient"), MutexStatus::Acquired);
    EXPECT_EQ(second.tryAcquire("WyvClient"), MutexStatus::HeldElsewhere);
    EXPECT_FALSE(second.held());
    CProcessMutex other;
    EXPECT_EQ(other.tryAcquire("Other"), MutexStatus::Acquired);
    first.release();
    EXPECT_EQ(second.tryAcquire("WyvClient"), MutexStatus::Acquired);
}

TEST(ProcessMutex, AProcessThatEndsLeavesNoOwner)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CProcessMutex m;
        char c = m.tryAcquire("Held") == MutexStatus::Acquired ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    // Blocks until the child has tried the lock, so the checks below can't run ahead of it. The
    // child then pauses and keeps holding.
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    CProcessMutex m;
    EXPECT_EQ(m.tryAcquire("Held"), MutexStatus::HeldElsewhere);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL ran no destructor in the child, so the system itself must have given the lock up.
    // The waitpid before this makes sure that the process has ended.
    EXPECT_EQ(m.tryAcquire("Held"), MutexStatus::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(ProcessMutex, BadNamesAndAnOpenFolderAreRefused)
{
    CProcessMutex m;
    std::string error;
    for (const char* bad : {"", ".hidden", "a/b", "a b"})
        EXPECT_EQ(m.tryAcquire(bad, &error), MutexStatus::Error) << bad;
    // The folder must exist before its mode can be changed. It is set back to 0700 afterwards, as
    // other locks need it private again.
    ASSERT_TRUE(prepareInstanceFolder());
    ::chmod(instanceFolder().c_str(), 0755);
    EXPECT_EQ(m.tryAcquire("WyvClient", &error), MutexStatus::Error);
    EXPECT_NE(error.find("private"), std::string::npos) << error;
    ::chmod(instanceFolder().c_str(), 0700);
    EXPECT_EQ(m.tryAcquire("WyvClient"), MutexStatus::Acquired);
}

TEST(ProcessMutex, TheHoldersNoteIsReadByOthersAndGoesWithTheHolder)
{
    EXPECT_EQ(CProcessMutex::readNote("Noted"), "");
    CProcessMutex first, second;
    EXPECT_FALSE(first.writeNote("not held"));
    ASSERT_EQ(first.tryAcquire("Noted"), MutexStatus::Acquired);
    EXPECT_TRUE(first.writeNote("a longer note first"));
    // The second note is shorter than the first, 8 characters against 19, so leftovers of the old
    // text would show in the read below. The refused two-line note must leave this one in place.
    EXPECT_TRUE(first.writeNote("stopping"));
    EXPECT_FALSE(first.writeNote("two\nlines"));
    EXPECT_EQ(second.tryAcquire("Noted"), MutexStatus::HeldElsewhere);
    EXPECT_EQ(CProcessMutex::readNote("Noted"), "stopping");
    first.release();
    // The next holder does not inherit what the last one said.
    ASSERT_EQ(second.tryAcquire("Noted"), MutexStatus::Acquired);
    EXPECT_EQ(CProcessMutex::readNote("Noted"), "");
}
