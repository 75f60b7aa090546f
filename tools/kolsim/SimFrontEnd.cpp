#include "tools/kolsim/SimFrontEnd.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "broker/Kolapi/rif/RifEnvelope.h"
#include "broker/Kolapi/rif/RifRequests.h"
#include "broker/Kolapi/rif/RifStream.h"
#include "broker/Kolapi/rif/RifUserTypes.h"
#include "tools/kolsim/SimBook.h"
#include "tools/kolsim/SimNet.h"

using namespace kolapi;

namespace kolsim {

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string HttpAnswer(int status, const std::string& body, const std::string& type = "application/octet-stream",
                       const std::string& extra = {})
{
    const char* reason = status == 200   ? "OK"
                         : status == 403 ? "Forbidden"
                         : status == 404 ? "Not Found"
                                         : "Internal Server Error";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

std::string Bytes(const TRifMemoryStream& s)
{
    return std::string(reinterpret_cast<const char*>(s.Memory()), s.Size());
}

std::string Envelope(std::int32_t status, const TRifTypeWrapper* object)
{
    TRifMemoryStream s;
    RifStreamWriter::WriteByte(s, 0);
    RifStreamWriter::WriteInteger(s, status);
    RifStreamWriter::WriteFullObject(s, object);
    return Bytes(s);
}

// Reads one request; false at the end of the connection or after idleMs of silence.
bool ReadRequest(int fd, std::string& buffer, THttpRequest& req, int idleMs)
{
    auto fill = [&]() {
        if (idleMs > 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, idleMs) <= 0)
                return false;
        }
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (buffer.size() > 65536 || !fill())
            return false;
    std::istringstream head(buffer.substr(0, end));
    std::string line;
    std::getline(head, line);
    std::istringstream first(line);
    std::string version;
    first >> req.Method >> req.Path >> version;
    req.Headers.clear();
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        req.Headers[Lower(line.substr(0, colon))] = value;
    }
    std::size_t length = 0;
    if (auto it = req.Headers.find("content-length"); it != req.Headers.end())
        length = static_cast<std::size_t>(std::stoul(it->second));
    buffer.erase(0, end + 4);
    while (buffer.size() < length)
        if (!fill())
            return false;
    req.Body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

} // namespace

bool TSimFrontEnd::Listen(int& port)
{
    FListen = ListenLoopback(0, port);
    return FListen >= 0;
}

void TSimFrontEnd::Run()
{
    AcceptEach(FListen, [this](int fd) { std::thread([this, fd] { Serve(fd); }).detach(); });
}

void TSimFrontEnd::Serve(int fd)
{
    std::string buffer;
    THttpRequest req;
    for (;;) {
        int idle;
        {
            std::lock_guard<std::mutex> g(FLock);
            idle = FIdleCloseMs;
        }
        if (!ReadRequest(fd, buffer, req, idle))
            break;
        bool drop = false;
        const std::string answer = Handle(req, drop);
        if ((!answer.empty() && !WriteAll(fd, answer.data(), answer.size())) || drop)
            break;
        if (Lower(req.Headers["connection"]) == "close")
            break;
    }
    ::close(fd);
}

std::string TSimFrontEnd::Handle(const THttpRequest& req, bool& drop)
{
    if (req.Path.rfind("/control/", 0) == 0)
        return HttpAnswer(200, Control(req), "text/plain");
    if (req.Method == "GET") {
        std::lock_guard<std::mutex> g(FLock);
        std::string text;
        for (auto& l : FSettings)
            text += l + "\r\n";
        return HttpAnswer(200, text, "text/plain");
    }
    if (req.Path.find("vcs") != std::string::npos) {
        std::lock_guard<std::mutex> g(FLock);
        FVcsForms.push_back(req.Body);
        std::string text;
        for (auto& l : FVcs)
            text += l + "\r\n";
        return HttpAnswer(200, text, "text/plain");
    }
    return FrontEnd(req, drop);
}

std::string TSimFrontEnd::Control(const THttpRequest& req)
{
    std::lock_guard<std::mutex> g(FLock);
    auto joined = [](const std::vector<std::string>& v) {
        std::string out;
        for (auto& l : v)
            out += l + "\n";
        return out;
    };
    if (req.Path == "/control/requests")
        return joined(FRequests);
    if (req.Path == "/control/last")
        return FRequests.empty() ? std::string() : FRequests.back() + "\n";
    if (req.Path == "/control/vcs-forms")
        return joined(FVcsForms);
    if (req.Path == "/control/notify-logins")
        return FNotify.Logins();
    if (req.Path == "/control/notify-clients")
        return std::to_string(FNotify.ClientCount()) + "\n";
    std::istringstream lines(req.Body);
    std::string line, out;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (req.Path == "/control/notify") {
            out += FNotify.Command(line);
            continue;
        }
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::string rest;
        std::getline(in, rest);
        rest.erase(0, rest.find_first_not_of(' '));
        std::istringstream args(rest);
        if (cmd == "fail") {
            Failure f;
            std::string id;
            args >> id >> f.Count >> f.Kind;
            std::getline(args, f.Argument);
            f.Argument.erase(0, f.Argument.find_first_not_of(' '));
            f.MethodId = id == "*" ? -1 : std::stoi(id);
            FFailures.push_back(f);
        } else if (cmd == "answer") {
            std::int32_t id;
            std::string hex;
            args >> id >> hex;
            FAnswers[id] = FromHex(hex);
        } else if (cmd == "login") {
            args >> FUserId >> FOnlineId;
        } else if (cmd == "book") {
            for (auto& [method, answer] : DemoBookAnswers(FUserId))
                FAnswers[method] = std::move(answer);
        } else if (cmd == "cookie") {
            FCookie = rest;
        } else if (cmd == "idleclose") {
            args >> FIdleCloseMs;
        } else if (cmd == "settings") {
            FSettings.push_back(rest);
        } else if (cmd == "vcs") {
            FVcs.push_back(rest);
        } else if (cmd == "reset") {
            FFailures.clear();
            FAnswers.clear();
            FUserId = 7;
            FOnlineId = 1001;
            FCookie.clear();
            FIdleCloseMs = 0;
            FSettings.clear();
            FVcs.clear();
            FRequests.clear();
            FVcsForms.clear();
        } else if (!cmd.empty()) {
            out += "unknown command " + cmd + "\n";
            continue;
        }
        out += "ok\n";
    }
    return out;
}

std::string TSimFrontEnd::FrontEnd(const THttpRequest& req, bool& drop)
{
    // The request: 00 | method id | FF FF FF F6 | count | parameters.
    TRifMemoryStream s(req.Body.data(), req.Body.size());
    std::int32_t methodId = -1;
    std::string described;
    std::int32_t selector = 0;
    try {
        RifStreamReader::ReadByte(s);
        methodId = RifStreamReader::ReadInteger(s);
        RifStreamReader::ReadInteger(s);
        const std::int32_t count = RifStreamReader::ReadInteger(s);
        std::unique_ptr<TRifRequest> shape(RifCreateRequest(methodId));
        for (std::int32_t i = 0; i < count && i < 64; ++i) {
            TRifTypeWrapper* p = RifStreamReader::ReadObject(s);
            if (i == 0)
                if (auto* v = RifCast<TRifInteger>(p))
                    selector = v->Value;
            if (shape && i < shape->GetParamCount())
                shape->SetParam(i, p);
            else
                delete p;
        }
        described = shape ? shape->Describe() : "unknown method";
    } catch (const std::exception& e) {
        return HttpAnswer(500, std::string("unreadable request: ") + e.what(), "text/plain");
    }
    Failure failure{0, 0, {}, {}};
    {
        std::lock_guard<std::mutex> g(FLock);
        FRequests.push_back(std::to_string(methodId) + "|" + described + "|" + ToHex(req.Body));
        for (auto it = FFailures.begin(); it != FFailures.end(); ++it)
            if (it->MethodId == -1 || it->MethodId == methodId) {
                failure = *it;
                if (--it->Count <= 0)
                    FFailures.erase(it);
                break;
            }
    }
    const std::string& kind = failure.Kind;
    if (kind == "delay") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(failure.Argument)));
    } else if (kind == "drop") {
        drop = true;
        return {};
    } else if (kind == "http500") {
        return HttpAnswer(500, "simulated server failure", "text/plain");
    } else if (kind == "garbled") {
        // A string whose length is negative.
        return HttpAnswer(200, FromHex("00 00000000 00000009 ffffffff"));
    } else if (kind == "status") {
        TRifString text(u"simulated status");
        return HttpAnswer(200, Envelope(std::stoi(failure.Argument), &text));
    } else if (kind == "business") {
        TRifBusinessError e(std::stoi(failure.Argument));
        return HttpAnswer(200, Envelope(-1, &e));
    } else if (kind == "runtime") {
        TRifRuntimeError e;
        e.Message = std::u16string(failure.Argument.begin(), failure.Argument.end());
        return HttpAnswer(200, Envelope(-1, &e));
    } else if (kind == "text") {
        TRifString text(std::u16string(failure.Argument.begin(), failure.Argument.end()));
        return HttpAnswer(200, Envelope(-2, &text));
    }
    std::string cookieHeader;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (!FCookie.empty() && methodId != RifMethod_Login4.Id) {
            const std::string sent = req.Headers.count("cookie") ? req.Headers.at("cookie") : "";
            if (sent.find(FCookie) == std::string::npos)
                return HttpAnswer(403, "session cookie missing", "text/plain");
        }
        if (!FCookie.empty() && methodId == RifMethod_Login4.Id)
            cookieHeader = "Set-Cookie: " + FCookie + "; Path=/\r\n";
    }
    std::string body = RifAnswer(methodId, req.Body, selector, cookieHeader);
    if (kind == "short")
        body.resize(body.size() / 2);
    std::string answer = HttpAnswer(200, body, "application/octet-stream", cookieHeader);
    if (kind == "cut") {
        // The whole length announced, half the body sent, then the close.
        answer.resize(answer.size() - (body.size() + 1) / 2);
        drop = true;
    }
    return answer;
}

std::string TSimFrontEnd::RifAnswer(std::int32_t methodId, const std::string&, std::int32_t selector,
                                    const std::string&)
{
    std::lock_guard<std::mutex> g(FLock);
    if (auto it = FAnswers.find(methodId); it != FAnswers.end())
        return it->second;
    if (methodId == RifMethod_Login4.Id) {
        TRifLoginInfo4 info;
        info.SetInteger(1, FUserId);
        info.SetString(2, u"127.0.0.1");
        info.SetInteger(3, FNotifyPort);
        info.SetLong(4, FOnlineId);
        info.SetInteger(6, 0);
        info.SetBoolean(7, true);
        info.SetString(8, u"127.0.0.1");
        info.SetInteger(9, 0);
        return Envelope(0, &info);
    }
    if (methodId == RifMethod_ObtainServerTime.Id) {
        TRifLong now(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        return Envelope(0, &now);
    }
    const RifMethodDesc* desc = nullptr;
    for (int i = 0; i < RifAllMethodCount; ++i)
        if (RifAllMethods[i]->Id == methodId)
            desc = RifAllMethods[i];
    if (!desc || !desc->Results[0])
        return Envelope(0, nullptr);
    const RifClass* cls = desc->Results[0];
    if (desc->Results[1] && desc->Results[1]->TypeId == selector)
        cls = desc->Results[1];
    if (cls == &RifClass_TRifInteger) {
        TRifInteger id(++FNextId);
        return Envelope(0, &id);
    }
    // Every other call: an empty object of the class it expects (an empty
    // list for the List calls), which the echo tests convert.
    std::unique_ptr<TRifTypeWrapper> empty(cls->Create ? cls->Create() : nullptr);
    return Envelope(0, empty.get());
}

} // namespace kolsim
