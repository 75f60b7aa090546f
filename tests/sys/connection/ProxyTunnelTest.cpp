// The CONNECT tunnel through a scripted proxy: every reply the handler has
// to judge, and frames through the tunnel once it is up.
#include "tests/sys/connection/LinkTransport.h"
#include "tests/sys/connection/ProxyPeer.h"

#include "sys/connection/ConnectionManager.h"
#include "sys/connection/HttpHelpers.h"
#include "tests/support/TraceCapture.h"
#include "tests/sys/message/FixtureCatalogue.h"

#include <gtest/gtest.h>

namespace wyv::test {
namespace {

const std::string P407 = "HTTP/1.1 407 Proxy Authentication Required\\r\\n";
// A type-2 message: server challenge 0123456789abcdef, target info of
// "Domain" and "Server".
const std::string CHALLENGE =
    "TlRMTVNTUAACAAAAAAAAADAAAAAFgggAASNFZ4mrze8AAAAAAAAAACQAJAAwAAAAAgAMAEQAbwBtAGEAaQBuAAEADABTAGUAcgB2AGUAcgAAAAAA";
const std::string END = "Content-Length: 0\\r\\n\\r\\n";

struct TunnelCase {
    const char* name;
    std::vector<std::string> replies;
    int code;                        // -1: the tunnel comes up
    std::vector<std::string> logged; // texts the trace must hold
    size_t requests;                 // CONNECT requests the proxy read
};

std::string basicOf(const std::string& pair)
{
    return "Proxy-Authorization: Basic " + base64Encode(pair.data(), pair.size());
}

TEST(ProxyTunnelTest, RepliesTable)
{
    fixture::registerCatalogue();
    const std::string ok = "TUNNEL:HTTP/1.1 200 Connection established\\r\\n\\r\\n";
    const std::vector<TunnelCase> cases = {
        {"200 at once", {ok}, -1, {"Response Header: HTTP/1.1 200"}, 1},
        {"Basic after 407",
         {P407 + "Proxy-Authenticate: Basic realm=\"r\"\\r\\n" + END, ok},
         -1,
         {"Found proxy authentication types: Basic realm=\"r\" "},
         2},
        {"Basic refused twice",
         {P407 + "Proxy-Authenticate: Basic realm=\"r\"\\r\\n" + END,
          P407 + "Proxy-Authenticate: Basic realm=\"r\"\\r\\n" + END},
         static_cast<int>(DISC_PROXY_AUTH),
         {"Failed to log-in to proxy using Basic authentication.",
          "No suitable authentication scheme was found in HTTP Proxy challenge", "HTTP request failed, code: 407"},
         2},
        {"Digest is not answered",
         {P407 + "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"\\r\\n" + END},
         static_cast<int>(DISC_PROXY_AUTH),
         {"Unsupported proxy authentication scheme received: \"Digest realm"},
         1},
        {"NTLM listed before Basic",
         {P407 + "Proxy-Authenticate: NTLM\\r\\nProxy-Authenticate: Basic realm=\"r\"\\r\\n" + END,
          P407 + "Proxy-Authenticate: NTLM " + CHALLENGE + "\\r\\n" + END,
          "CHECKNTLM:user:DOM:pa:ss:" + CHALLENGE + ";" + ok},
         -1,
         {"scheme: \"NTLM\", phase: 1", "scheme: \"NTLM\", phase: 2"},
         3},
        {"403",
         {"HTTP/1.1 403 Forbidden\\r\\n" + END},
         static_cast<int>(DISC_PROXY_REFUSED),
         {"HTTP connect failure:403: Forbidden"},
         1},
        {"502", {"HTTP/1.1 502 Bad Gateway\\r\\n" + END}, static_cast<int>(DISC_PROXY_OTHER), {}, 1},
        {"504", {"HTTP/1.1 504 Gateway Timeout\\r\\n" + END}, static_cast<int>(DISC_IO_FAILURE), {}, 1},
        {"a reply header split over two reads", {"TUNNEL:HTTP/1.1 200 Connection||established\\r\\n\\r\\n"}, -1, {}, 1},
        {"bytes before HTTP", {"TUNNEL:junk\\r\\nHTTP/1.1 200 OK\\r\\n\\r\\n"}, -1, {}, 1},
        {"closed in the middle of the reply", {"HTTP/1.1 200 Conn||<CLOSE>"}, static_cast<int>(DISC_PROXY_AUTH), {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTraceCapture capture("tunnel", LOG_DEBUG, 0xffffffffu);
        CScriptedProxy proxy(freshFolder("proxy"), c.replies);
        ASSERT_NE(0, proxy.port());
        LSmartPointer<CConnectionManager> manager(new CConnectionManager);
        manager->addProxy("*.*.*.*", "127.0.0.1:" + std::to_string(proxy.port()), "DOM\\user", "pa:ss");
        LSmartPointer<CRecorder> owner(new CRecorder);
        auto link = manager->connect("127.0.0.9:5110", owner.raw());
        if (c.code == -1) {
            ASSERT_TRUE(owner->waitState(CONN_CONNECTED_NO_LOGIN));
            LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
            ASSERT_TRUE(link->send(keepAlive));
            ASSERT_TRUE(owner->waitMessages(1)); // echoed through the tunnel
            EXPECT_EQ(keepAliveFrame(), owner->received()[0]);
        } else {
            ASSERT_TRUE(owner->waitState(CONN_DISCONNECTED));
            EXPECT_EQ(c.code, owner->valueOf(CONN_DISCONNECTED));
        }
        const auto requests = proxy.requests();
        EXPECT_EQ(c.requests, requests.size());
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(0u, requests[0].find("CONNECT 127.0.0.9:5110 HTTP/1.1\\r\\n"));
        EXPECT_NE(std::string::npos, requests[0].find("\\r\\nHost: 127.0.0.9\\r\\n"));
        if (std::string(c.name) == "NTLM listed before Basic") {
            EXPECT_NE(std::string::npos, requests[1].find("Proxy-Authorization: NTLM TlRMTVNTUAABAAAA"));
        }
        if (std::string(c.name) == "Basic after 407") {
            EXPECT_NE(std::string::npos, requests[1].find(basicOf("DOM\\user:pa:ss") + "\\r\\n\\r\\n"));
        }
        const std::string text = capture.text();
        for (const auto& line : c.logged)
            EXPECT_NE(std::string::npos, text.find(line)) << line;
        EXPECT_EQ(std::string::npos, text.find("pa:ss")); // the password is never logged
        manager->closeAllConnections();
    }
}

TEST(ProxyTunnelTest, StatusCodeMap)
{
    const std::pair<int, uint32_t> table[] = {{200, 0},
                                              {403, DISC_PROXY_REFUSED},
                                              {407, DISC_PROXY_AUTH},
                                              {504, DISC_IO_FAILURE},
                                              {502, DISC_PROXY_OTHER},
                                              {500, DISC_PROXY_OTHER}};
    for (auto [status, code] : table)
        EXPECT_EQ(static_cast<int>(code), CConnectionHandler::proxyStatusToCode(status)) << status;
}

} // namespace
} // namespace wyv::test
