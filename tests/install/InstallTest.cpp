// The tree make install writes runs without the build tree: every installed
// program and library finds what it links inside the tree, and the gateway
// between the installed simulated service and client works after the tree
// has been moved to another folder.
#include "tests/app/WyvClient/e2e/E2eFixture.h"

#include <cstdio>

using namespace wyv::test;

namespace {

class Installed : public E2eFixture {
protected:
    // Installs into a folder and renames it: nothing may point at where it was put.
    std::string install()
    {
        const std::string staged = m_root + "/staged";
        std::string prefix = m_root + "/moved";
        const std::string command = std::string(std::getenv("WYV_CMAKE")) + " --install '" +
                                    std::getenv("WYV_BINARY_DIR") + "' --prefix '" + staged + "' > '" + m_root +
                                    "/install.out' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << readFile(m_root + "/install.out");
        std::filesystem::rename(staged, prefix);
        return prefix;
    }

    // A path inside the build or the source tree, or the folder the tree was installed to.
    bool outside(const std::string& text) const
    {
        for (const char* tree : {std::getenv("WYV_BINARY_DIR"), std::getenv("WYV_SOURCE_DIR")})
            if (text.find(std::string(tree) + "/") != std::string::npos)
                return false;
        return text.find(m_root + "/staged") == std::string::npos;
    }

    static std::string commandOutput(const std::string& command)
    {
        std::string text;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
                text.append(buf, n);
            ::pclose(p);
        }
        return text;
    }
};

TEST_F(Installed, RunsWithoutTheBuildTree)
{
    ScopedEnv noPath("LD_LIBRARY_PATH", nullptr);
    const std::string prefix = install();

    // Programs and libraries, the stand-ins they load by name among them.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().string();
        const std::string linked = commandOutput("ldd '" + path + "' 2>&1");
        EXPECT_EQ(linked.find("not found"), std::string::npos) << path << "\n" << linked;
        EXPECT_TRUE(outside(linked)) << path << "\n" << linked;
    }
    for (const char* file : {"bin/WyvClient", "bin/wyvcli", "bin/wyvsim", "bin/wyvreg", "bin/comreg", "bin/kvhost",
                             "bin/Update/Update.exe", "lib/libWyvComApi.so", "lib/libkvhub2.so", "lib/libOstrapi.so",
                             "lib/libZd.so", "lib/libKolapi.so", "lib/libKivoapi.so", "lib/libLogger.so",
                             "lib/libCX32.so", "lib/libLqd.so", "share/doc/wyv/README.md"})
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + file)) << file;
    // The help that points to the README names the installed one.
    const std::string help = commandOutput("'" + prefix + "/bin/wyvsim' --help");
    EXPECT_NE(help.find(prefix + "/share/doc/wyv/README.md\n"), std::string::npos) << help;

    // The README's install list names every program, library and data file
    // the tree holds: a library as its file or by its name (libZd.so: Zd).
    const std::string readme = readFile(std::string(std::getenv("WYV_SOURCE_DIR")) + "/README.md");
    const size_t begin = readme.find("## Installing");
    ASSERT_NE(begin, std::string::npos);
    const std::string section = readme.substr(begin, readme.find("\n## ", begin + 1) - begin);
    for (const char* folder : {"bin", "lib", "etc"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix + "/" + folder)) {
            if (!entry.is_regular_file())
                continue;
            const std::string file = entry.path().filename().string();
            std::string name = entry.path().stem().string();
            if (name.rfind("lib", 0) == 0)
                name = name.substr(3);
            EXPECT_TRUE(section.find("`" + file + "`") != std::string::npos || section.find(name) != std::string::npos)
                << entry.path() << " is installed, and the README's install list does not name it";
        }

    ScopedEnv gateway("WYV_CLIENT_PROGRAM", (prefix + "/bin/WyvClient").c_str());
    ScopedEnv sim("WYV_SIM", (prefix + "/bin/wyvsim").c_str());
    ScopedEnv cli("WYV_CLI", (prefix + "/bin/wyvcli").c_str());
    CSim& service = startSim();
    writeAddressList({service.port});
    startGateway();
    auto client = startCli({"--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(client->readUntil("Message: PriceUpd:0x134 Address: BHP.EQ.ASX")) << client->all() << log();
    // What the running processes have mapped comes from the installed tree and the system.
    for (pid_t pid : {m_gateway->pid(), service.process->pid(), client->process->pid()}) {
        const std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
        EXPECT_NE(maps.find(prefix + "/"), std::string::npos) << maps;
        EXPECT_TRUE(outside(maps)) << maps;
    }
    client->process->stop();
    client->finish(2000);
}

} // namespace
