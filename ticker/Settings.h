#pragma once
// Where the links go and how long they wait. The defaults are the feed's own;
// the environment can move the endpoints so that several feeds (and tests) can
// run on one machine:
//   WYV_KIVO_FEED_HOST     feed-server address (default: the host name's first IPv4 address)
//   WYV_KIVO_FEED_PORT     feed-server TCP port (default 1347)
//   WYV_KIVO_RPC_PATH      feed-server RPC endpoint (default: the interface's per-user endpoint)
//   WYV_KIVO_TRANSFER_DIR  folder that receives pushed files (default: the current folder)

#include <cstdint>
#include <string>

namespace wyv::ticker {

struct CKivoSettings {
    std::string feedHost;
    uint16_t feedPort = 1347;
    std::string rpcEndpoint;
    std::string transferFolder;

    static CKivoSettings fromEnvironment();
};

struct CLinkTimings {
    unsigned pollSleepMs = 20;
    unsigned feedConnectPolls = 500;
    uint64_t feedSilenceMs = 30000;
    uint64_t feedKeepAliveMs = 5000;
    uint64_t quoteLoginWaitMs = 20000;
    uint64_t quoteSilenceMs = 30000;
    uint64_t quoteIdleMs = 15001;
    uint64_t quoteKeepAliveMs = 10001;
};

// The first IPv4 address of the local host name as dotted text; 127.0.0.1 when it has none.
std::string firstLocalAddress();

} // namespace wyv::ticker
