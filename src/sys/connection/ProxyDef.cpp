/*
 * Holds what is known of each proxy and picks the one for a destination: the host is cut from the
 * destination and compared, label by label, with each definition's pattern in list order. The
 * definition found is shared with the list and not copied, so credentials or a scheme set through
 * one pointer are seen through the others.
 */
#include "sys/connection/ProxyDef.h"

#include "sys/connection/ConnTypes.h"
#include "sys/connection/ConnectionHandler.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

CProxyDef::CProxyDef(std::string destination, std::string proxyAddress, std::string user, std::string password)
    : m_destination(std::move(destination)), m_proxyAddress(std::move(proxyAddress)), m_user(std::move(user)),
      m_password(std::move(password))
{
}

std::string CProxyDef::getUser() const
{
    // Returns a copy made under the lock, so the caller's text stays whole while another thread
    // sets a new one.
    wyv::LockGuard guard(m_lock);
    return m_user;
}
std::string CProxyDef::getPassword() const
{
    wyv::LockGuard guard(m_lock);
    return m_password;
}
void CProxyDef::setUser(const std::string& user)
{
    wyv::LockGuard guard(m_lock);
    m_user = user;
}
void CProxyDef::setPassword(const std::string& password)
{
    wyv::LockGuard guard(m_lock);
    m_password = password;
}
int CProxyDef::getAuthScheme() const
{
    wyv::LockGuard guard(m_lock);
    return m_scheme;
}
void CProxyDef::setAuthScheme(int scheme)
{
    wyv::LockGuard guard(m_lock);
    m_scheme = scheme;
}

namespace {

// Cuts the first label off the text: "a.b.c" gives "a" and leaves "b.c"; a text without a dot is
// given whole and leaves nothing.
std::string takeLabel(std::string& text)
{
    const size_t dot = text.find('.');
    std::string label = text.substr(0, dot);
    text = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    return label;
}

} // namespace

bool hostMatchesPattern(const std::string& host, const std::string& pattern)
{
    if (host == pattern)
        return true;
    std::string h = host, p = pattern;
    do {
        const std::string a = takeLabel(h), b = takeLabel(p);
        if (a != b && a != "*" && b != "*")
            return false;
    } while (!h.empty() && !p.empty());
    // Both must run out together: against "*", the host "a.b" still has "b" left and does not
    // match.
    return h.empty() && p.empty();
}

void appendProxyDef(CProxyList& list, const LSmartPointer<CProxyDef>& definition) { list.push_back(definition); }

LSmartPointer<CProxyDef> findProxyDef(const CProxyList& list, const std::string& destination)
{
    CTraceStream& s = traceStream().setArea(CONNECTION_AREA).setLevel(LOG_DEBUG);
    s << "Finding proxy for: " << destination << CTraceStream::endLine;
    const std::string host = destination.substr(0, destination.find(':'));
    // Order decides: a narrow pattern has to stand before a wider one that also matches.
    for (const auto& definition : list) {
        if (hostMatchesPattern(host, definition->getDestination())) {
            s << "Found: " << definition->getProxyAddress() << CTraceStream::endLine;
            return definition;
        }
    }
    s << "Not found." << CTraceStream::endLine;
    return {};
}

LSmartPointer<CProxyDef> findProxyDefForAddress(const CProxyList& list, const sockaddr_in& address)
{
    // Patterns meet the address as addressText writes it.
    return findProxyDef(list, addressText(address));
}

} // namespace wyv
