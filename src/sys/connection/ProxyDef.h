#pragma once
// A proxy definition: destinations matching a host pattern are reached
// through one HTTP proxy, with optional credentials and the authentication
// scheme the last exchange ended with (0 none, 1 Basic, 2 Digest, 3 NTLM).
//
// Patterns are dot-separated labels, "*" standing for exactly one label on
// either side: "*.b.c" matches "a.b.c" but neither "b.c" nor "x.a.b.c".

#include "platform/sync/Lockable.h"
#include "sys/smartptr/RefCounter.h"

#include <netinet/in.h>

#include <string>
#include <vector>

namespace wyv {

class CProxyDef : public virtual CRefCounter {
public:
    enum EScheme : int { SCHEME_NONE = 0, SCHEME_BASIC = 1, SCHEME_DIGEST = 2, SCHEME_NTLM = 3 };

    CProxyDef(std::string destination, std::string proxyAddress, std::string user, std::string password);

    const std::string& getDestination() const { return m_destination; }
    const std::string& getProxyAddress() const { return m_proxyAddress; }
    // User, password and scheme change after the definition is shared, so
    // they are read and written under the definition's lock.
    std::string getUser() const;
    std::string getPassword() const;
    void setUser(const std::string& user);
    void setPassword(const std::string& password);
    int getAuthScheme() const;
    void setAuthScheme(int scheme);

private:
    const std::string m_destination;
    const std::string m_proxyAddress;
    mutable wyv::Mutex m_lock;
    std::string m_user WYV_GUARDED_BY(m_lock);
    std::string m_password WYV_GUARDED_BY(m_lock);
    int m_scheme WYV_GUARDED_BY(m_lock) = SCHEME_NONE;
};

using CProxyList = std::vector<LSmartPointer<CProxyDef>>;

bool hostMatchesPattern(const std::string& host, const std::string& pattern);
void appendProxyDef(CProxyList& list, const LSmartPointer<CProxyDef>& definition);
// The first definition whose pattern matches the destination's host (the
// text before its first ':'), or null.
LSmartPointer<CProxyDef> findProxyDef(const CProxyList& list, const std::string& destination);
LSmartPointer<CProxyDef> findProxyDefForAddress(const CProxyList& list, const sockaddr_in& address);

} // namespace wyv
