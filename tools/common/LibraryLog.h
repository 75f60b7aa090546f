#pragma once
// What WyvComApi wrote to its log from this process, read back by a host of
// the library. The library tells its host nothing of a login the gateway
// refused because it reached no server (no event: it logs
// "WYV_CONN_ERR_FAIL_REMOTE_DOWN - retrying login..." and logs in again
// every 10 s), nor of a link to the gateway that found nothing listening;
// the host names them from the log and the gateway's port. Only the lines of
// this process's threads count: other processes of the user share the file.

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace wyv::tools {

// The library's log: WyvApi.log beside the gateway's (gatewayLogPath()).
std::string libraryLogPath();

// Why the gateway did not take a login, as far as the library's log tells.
enum class EGatewayAnswer {
    None,        // nothing seen yet
    NoServer,    // the gateway took the link and refused: it reached no server
    NotListening // the library's link to the gateway was down: nothing took it
};

class CGatewayWatch {
public:
    // Reads the log from its end as it is now.
    CGatewayWatch();
    // Reads what came since the last look; the latest refusal seen since the
    // watch began (or since reset()). A refusal counts as the gateway's own
    // when the library's link to the gateway was up before it came (a link
    // that was down gives the same code at once, as its lines show). The
    // file is read at most every 20 ms, however often it is asked.
    EGatewayAnswer look();
    void reset() { m_seen = EGatewayAnswer::None; }
    uint16_t port() const { return m_port; }
    // Whether the gateway's port listens now.
    bool listening() const;

private:
    bool ourLine(const std::string& line) const;
    // The line names the gateway's address, 127.0.0.1:PORT, after `what`.
    bool aboutGateway(const std::string& line, const char* what) const;

    std::string m_path;
    off_t m_offset = 0;
    std::string m_partial;
    uint16_t m_port;
    bool m_linkUp = false;
    std::chrono::steady_clock::time_point m_lastRead{};
    EGatewayAnswer m_seen = EGatewayAnswer::None;
};

} // namespace wyv::tools
