// The simulated dealer front end over HTTP/1.1 (kept-alive connections, one
// thread each): the settings GET, the version-control POST, the front-end
// POSTs answered by method id with Rif bodies, and the control paths the
// tests script it through ("/control/...", plain text, one command a line).
//
// Control commands (POST /control/script):
//   fail <method id|*> <count> <kind> [argument]   the next count matching
//        calls: http500 | short | garbled | delay <ms> | drop | cut | status <n> |
//        business <code> | runtime <text> | text <text>
//        (short: half the body under its own length; cut: the whole length
//        announced, half the body sent, the connection closed)
//   answer <method id> <hex body>   answer every call of that method with it
//   login <user id> <online id>     the Login4 answer's values
//   book                            answer the instrument, account and order
//                                   lists with the demonstration book of the
//                                   user of the last "login" (SimBook.h)
//   cookie <name=value>             set by Login4, required on later calls (403)
//   idleclose <ms>                  close a kept-alive connection idle that long
//   settings <key=value>            a line of the settings answer (GET)
//   vcs <key=value>                 a line of the version-control answer
//   reset                           forget scripts and logs
// GET /control/requests: "<method id>|<parameters>|<body hex>" per call
// (the echo of what reached the server; /control/last: the latest only);
// every call not scripted is answered with status 0 and an empty object of
// the class its method expects (an empty list for the List calls, a fresh
// number for the calls that answer an Integer, the time for ObtainServerTime);
// GET /control/vcs-forms: the version-control form bodies; POST
// /control/notify: notification server commands; GET /control/notify-logins.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/kolsim/SimNotify.h"

namespace kolsim {

struct THttpRequest {
    std::string Method, Path, Body;
    std::map<std::string, std::string> Headers; // names in lower case
};

class TSimFrontEnd {
public:
    explicit TSimFrontEnd(TSimNotify& notify, int notifyPort) : FNotify(notify), FNotifyPort(notifyPort) {}
    bool Listen(int& port);
    void Run();

private:
    struct Failure {
        std::int32_t MethodId = 0; // -1: any
        int Count = 0;
        std::string Kind, Argument;
    };
    void Serve(int fd);
    // The answer bytes, or drop = true to close without one.
    std::string Handle(const THttpRequest& req, bool& drop);
    std::string Control(const THttpRequest& req);
    std::string FrontEnd(const THttpRequest& req, bool& drop);
    std::string RifAnswer(std::int32_t methodId, const std::string& body, std::int32_t selector,
                          const std::string& cookieHeader);

    TSimNotify& FNotify;
    int FNotifyPort;
    int FListen = -1;
    std::mutex FLock;
    std::vector<Failure> FFailures;
    std::map<std::int32_t, std::string> FAnswers;
    std::int32_t FUserId = 7;
    std::int64_t FOnlineId = 1001;
    std::string FCookie;
    int FIdleCloseMs = 0;
    std::vector<std::string> FSettings, FVcs, FRequests, FVcsForms;
    std::int32_t FNextId = 5000;
};

} // namespace kolsim
