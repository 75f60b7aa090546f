#pragma once
// A stand-in for the session that lends its raw-message interface to the raw
// feed service: it keeps the frames sent and fires the session's events.

#include <memory>
#include <vector>

#include "app/kvhub2/feed/services/WendrixCommunicator.h"

namespace ulmar::test {

class FakeSession : public TWendrixSessionHost {
public:
    struct Sender : TRawMessageSender {
        std::vector<TBytes>* sent = nullptr;
        bool refuse = false;
        void SendWyvMessage(const TBytes& bytes) override
        {
            if (refuse)
                throw EOleException("Connection lost");
            sent->push_back(bytes);
        }
    };
    FakeSession() { sender->sent = &sent; }
    int GetLastError() override { return lastError; }
    TRawMessageSenderPtr GetRawMessageInterface() override { return hasRaw ? sender : nullptr; }
    void NoteBadMessage() override { ++badMessages; }

    void Status(int status, std::int64_t session = -1) { OnConnectionStatus(status, session); }
    void Deliver(const TBytes& bytes) { OnRawMessage(bytes); }
    // Type ids of the frames sent since the last call.
    std::vector<int> TakeSentTypes()
    {
        std::vector<int> out;
        for (const auto& f : sent)
            out.push_back(f[5] | (f[6] << 8));
        sent.clear();
        return out;
    }

    std::vector<TBytes> sent;
    std::shared_ptr<Sender> sender = std::make_shared<Sender>();
    bool hasRaw = true;
    int lastError = 0;
    int badMessages = 0;
};

} // namespace ulmar::test
