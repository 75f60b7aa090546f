// A build of the library with one conversion table out of order: loading it
// reports "SideKvInfos out of order" as a crash report, and it still loads
// and answers its entry points.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

TEST(KvMisorderedTable, LibraryLoadsAndReportsTheTable)
{
    const char* path = std::getenv("KVHUB2_MISORDERED_LIBRARY");
    ASSERT_NE(path, nullptr);
    // With no bug-report file set, the report goes to the log (standard error here).
    std::fflush(stderr);
    int saved = dup(2);
    int file = open("report.txt", O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    std::fflush(stderr);
    dup2(saved, 2);
    close(file);
    close(saved);
    ASSERT_NE(library, nullptr) << dlerror();
    std::ifstream in("report.txt");
    std::stringstream report;
    report << in.rdbuf();
    EXPECT_NE(report.str().find("A \"kvhub\" error occurred within Not Specified.\n\nSideKvInfos out of order"),
              std::string::npos)
        << report.str();
    EXPECT_NE(dlsym(library, "DllGetClassObject"), nullptr);
    // The export returns an HRESULT, a 32-bit number.
    auto canUnload = reinterpret_cast<std::int32_t (*)()>(dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), 0); // S_OK: nothing alive
#if !(defined(__clang__) && defined(WYV_SANITIZE))
    // Clang's leak check at exit faults on the records of a library unloaded
    // before it (g++'s does not): there the library stays until the end.
    dlclose(library);
#endif
}
