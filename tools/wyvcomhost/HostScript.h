#pragma once
// The harness's command script, one command a line ('#' starts a comment):
//
//   init [IPLIST]            IWyvCom.Init
//   login USER [APP [VER]]   IWyvCom.Login; the password comes from the
//                            password source (never the script)
//   wait STATUS [MS]         pumps until an OnConnectionStatus STATUS event;
//                            waiting for 2 (online), a session that follows
//                            an order system also waits for its first
//                            OnOMSStatusChanged (10 s at most), so that
//                            OnlineStatus reads the same after it; after a
//                            login, a refusal
//                            ends the wait at once ("login refused: ..."),
//                            and so does a gateway that reached no server
//                            ("login not completed: ...", from the library's
//                            log: the library gives no event for it)
//   wait-event PREFIX [MS]   pumps until a new event line starts with PREFIX
//   pump MS                  pumps events for MS milliseconds
//   props                    prints the session's properties
//   raw HEX                  sends a frame through RawMessageInterface
//   replace HEX              ReplaceSessionId on the frame; prints the result
//   order | online           asks the session for that object
//   order SUB ...            the order commands of HostOrders.h
//   view, authorise, holdings, status, brokerage: see HostViews.h
//   disconnect               IWyvCom.Disconnect
//   pause MS                 waits MS milliseconds without pumping (a busy
//                            host: events for it wait)
//   exit [STATUS]            ends the process at once with STATUS (0..255,
//                            0 by default), nothing released; or hands
//                            STATUS to whoever ends it (CHostOptions::exit)
//                            and goes on with the script
//
// Every member's failure is printed as "failed <member> 0x<hr> <text>".
// Late binding (IDispatch by name) unless vtable binding is asked for.
// SIGINT, SIGTERM or SIGQUIT ends the script at once ("stopped by SIGINT"), every
// wait included (tools/common/StopSignals.h).

#include "tools/wyvcomhost/HostOrders.h"
#include "tools/wyvcomhost/HostSinks.h"
#include "tools/wyvcomhost/HostViews.h"

#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wyv::tools {
class CGatewayWatch;
}

namespace wyvhost {

struct CHostOptions {
    bool vtable = false;
    // The password for "login"; nothing when no source gives one (the
    // reason already said), which ends the script as a usage error.
    std::function<std::optional<std::string>()> password;
    // Where "exit" hands its status, when another thread ends the process.
    std::function<void(int status)> exit;
};

class CHostScript {
public:
    // How long a wait for Online waits on for the order system's first status.
    static constexpr std::chrono::milliseconds ORDER_SYSTEM_WAIT{10000};

    CHostScript(wyvcom::IWyvCom* session, CEventLog& log, CHostOptions options);
    ~CHostScript();
    // 0 when every command ran, 1 at the first that failed or timed out, 2
    // when that was a login without a password, 3 a refused login, 128 + the
    // signal's number after a stop by SIGINT or SIGTERM.
    int run(std::istream& script);

private:
    bool command(const std::string& line);
    // One per verb; false ends the script.
    bool init(const std::string& verb, std::istream& in);
    bool login(const std::string& verb, std::istream& in);
    bool wait(const std::string& verb, std::istream& in);
    bool pump(const std::string& verb, std::istream& in);
    bool props(const std::string& verb, std::istream& in);
    bool raw(const std::string& verb, std::istream& in);
    bool replace(const std::string& verb, std::istream& in);
    bool create(const std::string& verb, std::istream& in);
    bool pause(const std::string& verb, std::istream& in);
    bool exit(const std::string& verb, std::istream& in);
    bool disconnect(const std::string& verb, std::istream& in);
    // The next word as hex bytes; false, and "bad hex: ..." logged, when it is not.
    bool hexArgument(std::istream& in, std::vector<unsigned char>& bytes);
    bool check(const char* member, com::HRESULT hr);
    com::HRESULT invoke(const char16_t* name, com::WORD flags, com::VARIANT* args, unsigned count,
                        com::VARIANT* result);
    bool waitFor(const std::string& prefix, size_t already, int ms);
    // After Online: the order system's first status, for a session that follows one.
    void awaitOrderSystem();
    // After a login: whether its answer, come meanwhile, refused it (then said so).
    bool loginRefused();
    bool rawInterface();

    wyvcom::IWyvCom* m_session;
    CEventLog& m_log;
    CHostOptions m_options;
    wyvcom::IRawMessageI* m_raw = nullptr;
    com::IUnknown* m_rawSink = nullptr;
    CHostOrders m_orders;
    CHostViews m_views{m_log};
    bool m_loginOpen = false;      // a login is out and not yet online
    size_t m_loginOfflines = 0;    // "OnConnectionStatus 1" lines once the login returned
    size_t m_loginDisconnects = 0; // and "OnConnectionStatus 0" lines
    size_t m_loginOmsChanges = 0;  // and "OnOMSStatusChanged" lines, at the login
    bool m_refused = false;
    bool m_noPassword = false;
    // What the library's log tells of the last login (made at each login).
    std::unique_ptr<wyv::tools::CGatewayWatch> m_gateway;
};

} // namespace wyvhost
