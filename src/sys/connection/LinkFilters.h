#pragma once
// The link filters (rank 0): packing of large outgoing messages, and the
// encryption of secure (flags bit 7) messages with its key exchange.
//
// Key exchange: the client end holds back its first login request and sends
// a kind-4 control message with a fresh RSA-1024 (e = 17) public key, hex
// DER; the serving end answers kind 5 with an 86-byte random secret under
// RSA-OAEP-SHA1, hex. Until the secret is known the client end blocks all
// other traffic. Bit-7 bodies are then sealed with the legacy pass-phrase
// format (DES-EDE2, SHA-1 keying, HMAC-SHA1) keyed by the secret's bytes.
// The crypto is what the peers speak; nothing here may weaken it further.

#include "platform/sync/Lockable.h"
#include "sys/connection/ConnTypes.h"

#include <string>

namespace wyv {

class CConnectionZipFilter : public CConnectionObserver {
public:
    explicit CConnectionZipFilter(int threshold) : m_threshold(threshold) {}
    int getRank() const override { return 0; }
    // A packed frame is unpacked; one that does not unpack is dropped (the
    // message becomes null) with a line naming the link and a dump.
    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final) override;
    bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }
    // Application frames longer than the threshold (0: never) are packed; one
    // that cannot be packed is blocked.
    bool onSend(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message) override;

private:
    const int m_threshold;
};

class CClientEncryptionFilter : public CConnectionObserver {
public:
    int getRank() const override { return 0; }
    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final) override;
    bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }
    bool onSend(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message) override;
    bool hasSecret();

private:
    wyv::Mutex m_lock;
    std::string m_secret WYV_GUARDED_BY(m_lock);
    std::string m_privateKeyHex WYV_GUARDED_BY(m_lock);
    LMessagePtr<CWyvMessage> m_heldLogin WYV_GUARDED_BY(m_lock);
};

class CServerEncryptionFilter : public CConnectionObserver {
public:
    int getRank() const override { return 0; }
    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final) override;
    bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }
    bool onSend(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message) override;
    bool hasSecret();

private:
    wyv::Mutex m_lock;
    std::string m_secret WYV_GUARDED_BY(m_lock);
};

} // namespace wyv
