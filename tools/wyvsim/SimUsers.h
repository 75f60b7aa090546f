#pragma once
// The simulated service's users and what their sessions may do, read from a
// small text file. One statement a line; '#' starts a comment:
//
//   user NAME md5=HEX32 [id=N] [group=N] [broker=N] [features=N] [markets=A,B]
//   user NAME password=TEXT ...         (the same; the digest is made on load)
//   refuse NAME NN                      logins of NAME fail with 0x808600NN
//   refuse NAME code=N                  logins of NAME fail with the login code N
//   permit NAME TYPE [subs=N] [filter=F] [address=A] [params=P] [allowed=0|1]
//
// md5 is the digest a local client logs in with: MD5 of the upper-cased user
// name followed by the password. TYPE is a message type name or id. Numbers
// take C notation (0x... for hex). A user without permit lines gets one entry
// that allows every subscription (MessageId 0, filter "None", address "*.*.*")
// and one that passes price history queries (369) through filter "PH".

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wyv::sim {

using Digest = std::array<uint8_t, 16>;

// MD5 of upper(name) + password, as clients send it.
Digest loginDigest(const std::string& name, const std::string& password);

struct CSimPermission {
    uint32_t messageId = 0;
    bool allowed = true;
    uint32_t subscriptions = 100;
    std::string filterType = "None";
    std::string address;
    std::string params;
};

struct CSimUser {
    std::string name;
    Digest digest{};
    uint32_t userId = 1;
    uint16_t groupId = 1;
    uint16_t brokerNumber = 1;
    uint32_t featureMask = 0;
    uint32_t featureMask2 = 0;
    std::vector<std::string> markets;
    std::vector<CSimPermission> permissions;
    uint8_t refuseCode = 0;      // 0: logins succeed
    uint32_t refuseAuthCode = 0; // a refusal's own login code, in place of 0x808600NN
};

class CSimUsers {
public:
    // Replaces the users with the file's; false with a message naming the
    // line on any malformed statement (nothing is replaced then).
    bool load(const std::string& path, std::string& error);
    bool parse(const std::string& text, std::string& error);
    // By name and digest, or by digest alone (clients that send only the
    // digest); null when nobody matches.
    const CSimUser* find(const std::string& name, const Digest& digest) const;
    const CSimUser* findByDigest(const Digest& digest) const;
    size_t size() const { return m_users.size(); }

private:
    std::vector<CSimUser> m_users;
};

} // namespace wyv::sim
