// A local client's login request off the wire through the gateway's login
// judgement: whatever the frame holds, the judgement reads only inside it,
// relays a well-formed request or refuses, and never relays the proxy
// credentials or the authentication id.
#include "bus/local/LocalLogin.h"
#include "sys/connection/ProxyDef.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/WireFrame.h"

#include <cstdint>
#include <vector>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || size > 0xFFFF)
        return 0;
    // No log: the judgement's lines and dumps would only cost time here.
    static const bool quiet = (CTraceLog::instance()->setLevel(LOG_OFF), true);
    (void)quiet;
    const std::vector<uint8_t> frame = fuzz::wireFrame(data, size);
    const auto* request = reinterpret_cast<const CControlMessage*>(frame.data());

    // One id filed beforehand (the seeds' id), so that id-only logins reach
    // both answers; a table per input keeps the runs independent.
    CAuthIdTable table;
    TUserMD5Hash filed;
    filed.bytes.fill(7);
    table.remember(0x77, filed, 1000u);
    static LSmartPointer<CProxyDef> proxy(new CProxyDef("*.*.*.*", "127.0.0.1:3128", "", ""));
    const bool sameUser = size % 2 == 0;
    const CLoginVerdict verdict = judgeLocalLogin(
        *request, "IFVer=2.1", table, [sameUser]() -> std::optional<uid_t> { return sameUser ? 1000u : 1001u; },
        proxy.raw());
    if (verdict.forward) {
        const auto& out = static_cast<const CControlMessage&>(*verdict.forward);
        if (out.findAttribute(5) || out.findAttribute(6) || out.findAttribute(33))
            fuzz::fail("relayed a proxy credential or the authentication id");
        if (!exactAttribute(out, 34, 16))
            fuzz::fail("relayed without a digest");
    }
    return 0;
}
