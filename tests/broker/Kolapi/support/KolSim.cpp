#include "tests/broker/Kolapi/support/KolSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "broker/Kolapi/http/HttpClient.h"
#include "platform/widetext/Utf16.h"
#include "platform/winmsg/WinMsg.h"
#include "tests/support/LoopbackPorts.h"

namespace kolapi::test {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool CanConnect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::string Program(const char* name)
{
    const char* bin = std::getenv("WYV_BINARY_DIR");
    return (bin ? std::string(bin) : std::string(".")) + "/bin/" + name;
}

void StopChild(wyv::platform::CChildProcess& child)
{
    if (child.pid() <= 0)
        return;
    wyv::platform::ExitStatus st;
    if (child.wait(std::chrono::milliseconds(0), st))
        return;
    ::kill(child.pid(), SIGTERM);
    if (!child.wait(std::chrono::milliseconds(3000), st)) {
        ::kill(child.pid(), SIGKILL);
        child.wait(std::chrono::milliseconds(-1), st);
    }
}

std::string Control(int port, const std::string& path, const std::string* body)
{
    THttpClientSettings s;
    s.FrontEndHeaders = false;
    s.Cookies = false;
    THttpClient client(s, nullptr);
    std::vector<std::uint8_t> answer;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    if (body)
        client.Post(url, body->data(), body->size(), "text/plain", answer);
    else
        client.Get(url, answer);
    return std::string(answer.begin(), answer.end());
}

// Starts the child with its standard output and error in a file of the
// folder, so that a child outliving a crashed test holds no pipe of the
// test runner's.
bool StartQuiet(wyv::platform::CChildProcess& child, const wyv::platform::SpawnRequest& req, const fs::path& log,
                std::string& error)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        return child.start(req, error);
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    ::dup2(out, 1);
    ::dup2(out, 2);
    const bool ok = child.start(req, error);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(out);
    return ok;
}

} // namespace

bool RunProgram(const std::vector<std::string>& argv, const fs::path& folder, std::string& error)
{
    wyv::platform::SpawnRequest req;
    req.program = argv.at(0);
    req.args.assign(argv.begin() + 1, argv.end());
    req.searchPath = true;
    req.workingFolder = folder.string();
    wyv::platform::CChildProcess child;
    if (!StartQuiet(child, req, folder / "programs.log", error))
        return false;
    wyv::platform::ExitStatus st;
    child.wait(std::chrono::milliseconds(-1), st);
    if (st.signalled || st.code != 0) {
        error = argv.at(0) + " failed with " + std::to_string(st.code);
        return false;
    }
    return true;
}

TKolSim::TKolSim(const fs::path& folder, const TKolSimOptions& options) : FFolder(folder)
{
    fs::create_directories(folder);
    const fs::path ready = folder / "kolsim.ready";
    fs::remove(ready);
    wyv::platform::SpawnRequest req;
    req.program = Program("kolsim");
    req.args = {"--ready-file", ready.string()};
    std::string error;
    if (!StartQuiet(FSim, req, folder / "kolsim.log", error))
        throw std::runtime_error(error);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(ready)) {
        wyv::platform::ExitStatus st;
        if (FSim.wait(std::chrono::milliseconds(0), st) || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("kolsim did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::istringstream lines(ReadFile(ready));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("http=", 0) == 0)
            FHttpPort = std::stoi(line.substr(5));
        if (line.rfind("notify=", 0) == 0)
            FNotifyPort = std::stoi(line.substr(7));
    }
    if (options.Nginx) {
        MakeCertificates();
        StartNginx(options);
    }
}

TKolSim::~TKolSim()
{
    StopChild(FNginx);
    StopChild(FSim);
}

void TKolSim::MakeCertificates()
{
    const fs::path d = FFolder;
    std::ofstream(d / "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                       "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
    std::ofstream(d / "other.ext") << "subjectAltName=DNS:other.invalid\nbasicConstraints=CA:FALSE\n"
                                      "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto run = [&](const std::vector<std::string>& argv) {
        std::string error;
        if (!RunProgram(argv, d, error))
            throw std::runtime_error("openssl: " + error);
    };
    auto ca = [&](const std::string& name, const std::string& cn) {
        std::vector<std::string> a = {"openssl", "req", "-x509"};
        a.insert(a.end(), ec.begin(), ec.end());
        a.insert(a.end(),
                 {"-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + cn, "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        run(a);
    };
    auto leaf = [&](const std::string& name, const std::string& cn) {
        std::vector<std::string> a = {"openssl", "req"};
        a.insert(a.end(), ec.begin(), ec.end());
        a.insert(a.end(), {"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + cn});
        run(a);
        run({"openssl", "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"});
    };
    ca("ca", "Kolsim Test CA");
    ca("wrongca", "Unrelated Test CA");
    leaf("server", "localhost");
    leaf("other", "other.invalid");
}

void TKolSim::StartNginx(const TKolSimOptions& options)
{
    const std::string d = FFolder.string();
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::vector<int> ports = wyv::test::freeLoopbackPorts(3);
        FTlsPort = ports[0];
        FOtherPort = ports[1];
        FPlainPort = ports[2];
        const std::string location =
            "    location / {\n"
            "      proxy_pass http://kolsim;\n"
            "      proxy_http_version 1.1;\n"
            "      proxy_set_header Connection \"\";\n"
            "      proxy_read_timeout 300s;\n"
            "      proxy_next_upstream off;\n"
            "    }\n";
        std::ofstream conf(FFolder / "nginx.conf");
        conf << "master_process off;\ndaemon off;\nworker_processes 1;\n"
             << "error_log " << d << "/nginx-error.log warn;\npid " << d << "/nginx.pid;\n"
             << "events { worker_connections 512; }\n"
             << "http {\n  access_log off;\n"
             << "  client_body_temp_path " << d << "/nginx-body;\n  proxy_temp_path " << d << "/nginx-proxy;\n"
             << "  fastcgi_temp_path " << d << "/nginx-fastcgi;\n  uwsgi_temp_path " << d << "/nginx-uwsgi;\n"
             << "  scgi_temp_path " << d << "/nginx-scgi;\n"
             << "  keepalive_timeout " << options.KeepAliveSeconds << "s;\n  keepalive_requests 1000000;\n"
             << "  upstream kolsim { server 127.0.0.1:" << FHttpPort << "; keepalive 64; }\n"
             << "  server {\n    listen 127.0.0.1:" << FTlsPort << " ssl;\n"
             << "    ssl_certificate " << d << "/server.pem;\n    ssl_certificate_key " << d << "/server.key;\n"
             << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
             << location << "  }\n"
             << "  server {\n    listen 127.0.0.1:" << FOtherPort << " ssl;\n"
             << "    ssl_certificate " << d << "/other.pem;\n    ssl_certificate_key " << d << "/other.key;\n"
             << location << "  }\n"
             << "  server {\n    listen 127.0.0.1:" << FPlainPort << ";\n"
             << location << "  }\n}\n";
        conf.close();
        wyv::platform::SpawnRequest req;
        req.program = "nginx";
        req.searchPath = true;
        if (!fs::exists("/usr/sbin/nginx") && !fs::exists("/usr/bin/nginx"))
            throw std::runtime_error("nginx is not installed");
        req.program = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "/usr/bin/nginx";
        req.args = {"-e", d + "/nginx-error.log", "-p", d, "-c", d + "/nginx.conf"};
        std::string error;
        if (!StartQuiet(FNginx, req, FFolder / "nginx-output.log", error))
            throw std::runtime_error(error);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool exited = false;
        while (std::chrono::steady_clock::now() < deadline) {
            wyv::platform::ExitStatus st;
            if (FNginx.wait(std::chrono::milliseconds(0), st)) {
                exited = true;
                break;
            }
            if (CanConnect(FTlsPort) && CanConnect(FOtherPort) && CanConnect(FPlainPort))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!exited)
            StopChild(FNginx);
        FNginx = wyv::platform::CChildProcess();
    }
    throw std::runtime_error("nginx did not start: " + ReadFile(FFolder / "nginx-error.log"));
}

std::string TKolSim::HttpsUrl(const std::string& path) const
{
    return "https://localhost:" + std::to_string(FTlsPort) + path;
}
std::string TKolSim::OtherHostUrl(const std::string& path) const
{
    return "https://localhost:" + std::to_string(FOtherPort) + path;
}
std::string TKolSim::PlainUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(FPlainPort) + path;
}
std::string TKolSim::DirectUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(FHttpPort) + path;
}

std::string TKolSim::Script(const std::string& lines) const { return Control(FHttpPort, "/control/script", &lines); }
std::string TKolSim::Notify(const std::string& lines) const { return Control(FHttpPort, "/control/notify", &lines); }
std::string TKolSim::Get(const std::string& controlPath) const { return Control(FHttpPort, controlPath, nullptr); }

std::vector<std::string> TKolSim::Requests() const
{
    std::vector<std::string> out;
    std::istringstream in(Get("/control/requests"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

bool TKolSim::WaitNotifyClients(int count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::stoi(Get("/control/notify-clients")) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string WriteEmulationSettings(const std::filesystem::path& root, const std::string& damp, const std::string& emul,
                                   int rrPort, int nPort)
{
    std::string ini = (root / "emul.ini").string();
    std::ofstream(ini) << "[DAMP_RR_N]\nPATH_TO_DAMP=" << (root / "rec").string() << "\nDAMP=" << damp
                       << "\n[EMULATION]\nSERVER_RR_ADDRESS=http://127.0.0.1/fe\nSERVER_RR_PORT=" << rrPort
                       << "\nSERVER_N_PORT=" << nPort << "\nSERVER_N_ADDRESS=127.0.0.1\nEMUL=" << emul
                       << "\nACCOUNT_TIME_EXECUTION_METOD=0\nPATH_TO_FILE_EMUL=" << (root / "emul").string() << "\n";
    ::chmod(ini.c_str(), 0600);
    return ini;
}

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout, std::chrono::milliseconds step)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        winmsg::PumpMessages(step);
    }
    return true;
}

std::string Utf16Text(const void* text)
{
    std::u16string out;
    for (const auto* p = static_cast<const std::uint8_t*>(text);; p += 2) {
        char16_t c;
        std::memcpy(&c, p, 2);
        if (!c)
            break;
        out += c;
    }
    return widetext::toUtf8(out);
}

} // namespace kolapi::test
