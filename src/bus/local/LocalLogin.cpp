#include "bus/local/LocalLogin.h"

#include "sys/connection/FrameCheck.h"
#include "sys/connection/ProxyDef.h"
#include "sys/trace/TraceStream.h"

#include <cstring>

namespace wyv {

namespace {

enum : uint8_t {
    TAG_USER_NAME = 1,
    TAG_PASSWORD = 2,
    TAG_HOST_NAME = 3,
    TAG_VERSION_INFO = 4,
    TAG_PROXY_USER = 5,
    TAG_PROXY_PASS = 6,
    TAG_HARDWARE_ID = 7,
    TAG_TRANSACTION_ID = 8,
    TAG_WIN_AUTH_ID = 33,
    TAG_USER_MD5_HASH = 34,
};

CTraceStream& generalLine(int32_t level) { return traceStream().setArea(0).setLevel(level); }

// Copies a text attribute when the request carries a readable one.
void copyText(const CControlMessage& from, CControlMessage& to, uint8_t tag)
{
    if (const char* text = from.getString(tag))
        to.putString(text, tag);
}

void copyExact(const CControlMessage& from, CControlMessage& to, uint8_t tag, size_t n)
{
    if (const uint8_t* value = exactAttribute(from, tag, n))
        to.putAttribute(value, n, tag);
}

std::optional<uint64_t> authId(const CControlMessage& request)
{
    const uint8_t* value = exactAttribute(request, TAG_WIN_AUTH_ID, sizeof(uint64_t));
    if (!value)
        return std::nullopt;
    uint64_t id;
    std::memcpy(&id, value, sizeof id);
    return id;
}

} // namespace

const uint8_t* exactAttribute(const CControlMessage& message, uint8_t tag, size_t n)
{
    const uint8_t* a = message.findAttribute(tag);
    if (!a || CControlMessage::attributeLength(a) != n)
        return nullptr;
    const uint8_t* value = CControlMessage::attributeValue(a);
    return static_cast<size_t>(message.attributesEnd() - value) >= n ? value : nullptr;
}

CAuthIdTable& CAuthIdTable::instance()
{
    static CAuthIdTable table;
    return table;
}

bool CAuthIdTable::remember(uint64_t id, const TUserMD5Hash& hash, std::optional<uid_t> owner)
{
    LockGuard guard(m_lock);
    return m_entries.emplace(id, Entry{hash, owner}).second;
}

std::optional<CAuthIdTable::Entry> CAuthIdTable::find(uint64_t id) const
{
    LockGuard guard(m_lock);
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

void CAuthIdTable::clear()
{
    LockGuard guard(m_lock);
    m_entries.clear();
}

CLoginVerdict judgeLocalLogin(const CControlMessage& request, const std::string& versionText, CAuthIdTable& table,
                              const PeerUidLookup& peerUid, CProxyDef* proxy)
{
    CLoginVerdict verdict;
    verdict.transactionId = request.getTransactionId();

    // The client's proxy credentials are the gateway's to use, never relayed.
    if (proxy) {
        if (const char* user = request.getString(TAG_PROXY_USER))
            proxy->setUser(user);
        if (const char* password = request.getString(TAG_PROXY_PASS))
            proxy->setPassword(password);
    }

    // The digest to relay: the client's own, or the one filed for its id.
    TUserMD5Hash hash;
    const std::optional<uint64_t> id = authId(request);
    if (const uint8_t* digest = exactAttribute(request, TAG_USER_MD5_HASH, sizeof(TUserMD5Hash))) {
        std::memcpy(hash.bytes.data(), digest, hash.bytes.size());
        if (id && !table.find(*id))
            table.remember(*id, hash, peerUid ? peerUid() : std::nullopt);
    } else {
        generalLine(LOG_INFO) << "Login without MD5 hash" << CTraceStream::endLine;
        if (!id) {
            generalLine(LOG_WARN) << "Login without Windows Authentication Id" << CTraceStream::endLine;
            traceMaskedDump(request, LOG_WARN);
            return verdict;
        }
        const std::optional<CAuthIdTable::Entry> known = table.find(*id);
        if (!known) {
            generalLine(LOG_INFO) << "Windows Authentication Id is not in the list" << CTraceStream::endLine;
            return verdict;
        }
        const std::optional<uid_t> peer = peerUid ? peerUid() : std::nullopt;
        if (!known->owner || !peer || *peer != *known->owner) {
            // The id is no secret: only its owner on this machine may use it.
            generalLine(LOG_WARN) << "Windows Authentication Id used by another user or from another machine"
                                  << CTraceStream::endLine;
            return verdict;
        }
        hash = known->hash;
    }

    LMessagePtr<CWyvMessage> relayed(createLoginRequestMessage());
    auto& out = static_cast<CControlMessage&>(*relayed);
    // The digest goes first: a text of 256 bytes or more keeps only the low
    // byte of its length, and a binary value after one can read as a text's
    // end, so a lookup that steps over them may miss what follows.
    out.putAttribute(hash.bytes.data(), hash.bytes.size(), TAG_USER_MD5_HASH);
    copyText(request, out, TAG_HOST_NAME);
    if (const char* version = request.getString(TAG_VERSION_INFO))
        out.putString((versionText + ";" + version).c_str(), TAG_VERSION_INFO);
    copyExact(request, out, TAG_HARDWARE_ID, sizeof(uint64_t));
    copyExact(request, out, TAG_TRANSACTION_ID, sizeof(uint32_t));
    copyText(request, out, TAG_USER_NAME);
    copyText(request, out, TAG_PASSWORD);
    verdict.forward = relayed;
    return verdict;
}

} // namespace wyv
