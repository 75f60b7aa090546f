// The tree make install writes runs without the build tree and without a
// setting: every installed program and library finds what it links inside
// the tree, the gateway between the installed simulated service and client
// works after the tree has been moved to another folder, with the user's own
// data folder, kvhost with kvhub2 reads the tree's time-zone database, and
// rtdclient plays kvhub2's spreadsheet server as a person runs it by hand.
#include "tests/app/WyvClient/e2e/E2eFixture.h"

#include <algorithm>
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
    // No setting: the data folder is the user's default one, the time-zone
    // database the tree's own etc/TZDB.xml (below), and the tree is not
    // written to.
    ScopedEnv noData("WYV_DATA_DIR", nullptr);
    const std::string data = m_root + "/data/Tessaron/Wendrix/Data/";
    std::filesystem::create_directories(data);
    const auto treeFiles = [&] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
            files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<std::string> installed = treeFiles();
    CSim& service = startSim();
    std::ofstream(data + "IPList.xml") << "<?xml version=\"1.0\"?>\n<route><entry ipaddr=\"127.0.0.1\" port=\""
                                       << service.port << "\"/></route>\n";
    std::filesystem::permissions(data + "IPList.xml",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    startGateway();
    auto client = startCli({"--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(client->readUntil("Message: PriceUpd:0x134 Address: BHP.EQ.ASX")) << client->all() << log();
    EXPECT_NE(log().find("Data folder: " + data + " (from default)"), std::string::npos) << log();
    // What the running processes have mapped comes from the installed tree and the system.
    for (pid_t pid : {m_gateway->pid(), service.process->pid(), client->process->pid()}) {
        const std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
        EXPECT_NE(maps.find(prefix + "/"), std::string::npos) << maps;
        EXPECT_TRUE(outside(maps)) << maps;
    }
    client->process->stop();
    client->finish(2000);
    m_gateway->stop();

#ifndef WYV_SANITIZE // a host of kvhub2 under the address sanitizer: see KvEndToEndFixture
    // kvhub2 by hand, as the README gives it: registered with the tree's
    // comreg, its session library starting the tree's gateway, its markets'
    // zone read from the tree's database (it fell back to a zone of its own,
    // with "Cannot find timezone DB" in its log).
    std::ofstream(m_root + "/sim/users.txt", std::ios::trunc)
        << "user alice password=secret id=1001 group=1 broker=1 features=0x188140E markets=FIX.MKTST.ASX\n";
    std::ofstream(m_root + "/sim/scenario.txt")
        << "zone FEED.MKTST.ASX AUS-East 600\nzone FEED.MKTST.CLI AUS-East 600\nzone FEED.MKTST.HST AUS-East 600\n"
           "zone FEED.NWSST.AUS AUS-East 600\n";
    CSim& markets = startSim({"--symbols", "5", "--scenario", m_root + "/sim/scenario.txt"});
    std::ofstream(data + "IPList.xml", std::ios::trunc)
        << "<?xml version=\"1.0\"?>\n<route><entry ipaddr=\"127.0.0.1\" port=\"" << markets.port << "\"/></route>\n";
    for (const char* library : {"libWyvComApi.so", "libkvhub2.so"}) {
        CChildProcess reg({prefix + "/bin/comreg", "register", prefix + "/lib/" + library});
        EXPECT_EQ(reg.wait(20000), 0) << library;
    }
    // The session library dials the gateway it starts at the port both read.
    ScopedEnv port("WYV_PORT", std::to_string(freeLoopbackPort()).c_str());
    {
        CChildProcess host({prefix + "/bin/kvhost", "--seconds", "3", "EQ100001"},
                           {"KVHOST_USERNAME=alice", "KVHOST_PASSWORD=secret"});
        host.closeInput();
        std::string all;
        for (std::string line; host.readLine(line, 60000);)
            all += line + "\n";
        EXPECT_EQ(host.wait(20000), 0) << all;
        EXPECT_NE(all.find("EQ100001 OnValuesChange"), std::string::npos) << all;
    }
    const std::string library = readFile(m_root + "/logs/kvhub2.log");
    EXPECT_NE(library, "");
    EXPECT_EQ(library.find("Cannot find timezone DB"), std::string::npos) << library;
    // The gateway the library started, stopped and gone (-k answers 1 once none runs).
    EXPECT_TRUE(waitUntil([&] {
        return CChildProcess({prefix + "/bin/WyvClient", "-k"}).wait(10000) == 1;
    })) << "the gateway the library started still runs";

    // rtdclient by hand, as make run-kvhub runs it: it loads kvhub2 by path
    // and kvhub2 loads the session library by path, neither linked into the
    // program nor preloaded (each loads with dlopen: no static TLS).
    const std::string credentials = m_root + "/rtd-credentials";
    std::ofstream(credentials) << "username=alice\npassword=secret\n";
    std::filesystem::permissions(credentials, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        ScopedEnv noPreload("LD_PRELOAD", nullptr);
        CChildProcess client({prefix + "/bin/rtdclient", "--login", "kvhub2.KvMainLogin", "--login-events",
                              "{3D892774-5FE7-4BCD-9038-9D9AB419797D}", "--login-request", "204", "--login-ready",
                              "201:5", "--credentials", credentials, "--updates", "2", "--timeout-ms", "30000",
                              "kvhub2.Rtd", "Security,EQ100001,Last"},
                             {}, true);
        client.closeInput();
        std::string all;
        for (std::string line; client.readLine(line, 60000);)
            all += line + "\n";
        EXPECT_EQ(client.wait(20000), 0) << all << client.errors();
        EXPECT_NE(all.find("login ready\nconnect 1 "), std::string::npos) << all << client.errors();
        EXPECT_NE(all.find("\nupdate 1 "), std::string::npos) << all << client.errors();
        EXPECT_EQ(client.errors().find("static TLS"), std::string::npos) << client.errors();
        EXPECT_EQ(client.errors().find("Assertion failure"), std::string::npos) << client.errors();
    }
    EXPECT_TRUE(waitUntil([&] {
        return CChildProcess({prefix + "/bin/WyvClient", "-k"}).wait(10000) == 1;
    })) << "the gateway rtdclient's session started still runs";
#endif
    EXPECT_EQ(treeFiles(), installed) << "a program wrote into the installed tree";
}

} // namespace
