#pragma once
// How the gateway judges a local client's login request before it relays it
// to the servers. The gateway does not check user names or passwords (the
// servers do); it decides what the servers get:
//
//   - a request with a credentials digest (attribute 34) is relayed with it;
//     with an authentication id (33) too, the id is remembered for that
//     digest (first one wins, never replaced);
//   - a request with only a remembered id is relayed with the remembered
//     digest, but only when it comes from a loopback peer of the same OS user
//     that brought the digest: the id alone is no secret;
//   - anything else is refused with 0x80070539 and the link stays open.
//
// The relayed request carries the host name, the gateway's version text then
// ";" and the client's, the hardware id, the transaction id, the user name and
// the password; never the proxy credentials (they update the gateway's own
// proxy definition), the authentication id or the client's route entries.
//
// Every reader here takes frames from outside: a value of the wrong length
// counts as absent, and nothing reads past the frame.

#include "platform/sync/Lockable.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/FieldValues.h"
#include "sys/message/MessagePtr.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace wyv {

class CProxyDef;

// Authentication id -> the digest that came with it and the OS user of the
// peer that brought it (none: not a loopback peer of known user, so the id
// alone never logs anyone in). Shared by all local-client links of the
// process; entries live as long as the process.
class CAuthIdTable {
public:
    struct Entry {
        TUserMD5Hash hash;
        std::optional<uid_t> owner;
    };

    static CAuthIdTable& instance();

    // False (and nothing changes) when the id is known already.
    bool remember(uint64_t id, const TUserMD5Hash& hash, std::optional<uid_t> owner);
    std::optional<Entry> find(uint64_t id) const;
    // Tests only.
    void clear();

private:
    mutable Mutex m_lock;
    std::unordered_map<uint64_t, Entry> m_entries WYV_GUARDED_BY(m_lock);
};

struct CLoginVerdict {
    static constexpr uint32_t REFUSED_CODE = 0x80070539; // invalid security id

    // Set: relay this request; empty: refuse.
    LMessagePtr<CWyvMessage> forward;
    // The request's transaction id (0 without one), for the refusal.
    uint32_t transactionId = 0;
};

// The OS user of the peer, asked only when a decision needs it; none when
// the peer is not on the loopback or its user cannot be found.
using PeerUidLookup = std::function<std::optional<uid_t>()>;

// Judges the client's login request (a control message of kind 1). proxy:
// the gateway's definition for "*.*.*.*", whose credentials the request's
// proxy attributes replace; may be null. Logs as the gateway does ("Login
// without MD5 hash", ...), with passwords and digests masked in dumps.
CLoginVerdict judgeLocalLogin(const CControlMessage& request, const std::string& versionText, CAuthIdTable& table,
                              const PeerUidLookup& peerUid, CProxyDef* proxy);

// The attribute's value when it has exactly n bytes, else null.
const uint8_t* exactAttribute(const CControlMessage& message, uint8_t tag, size_t n);

} // namespace wyv
