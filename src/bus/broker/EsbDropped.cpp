// Subscribers of events the queue's hard limit dropped: told, so that they
// ask again, and what missed the events goes.
#include "bus/broker/EventServiceBroker.h"

#include "bus/broker/BrokerCodes.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CQryFailResponse.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <set>
#include <utility>

namespace wyv {

namespace {

// The text a client shows with the answer.
constexpr uint16_t FIELD_ERROR_TEXT = 194;
using namespace bus;

CTraceStream& esbLine(int32_t level) { return bus::line(level); }
constexpr const char* DROPPED_TEXT = "events of this subscription were dropped under load: subscribe again";

} // namespace

CEventServiceBroker::CTold CEventServiceBroker::endDropped(const std::vector<std::pair<std::string, uint16_t>>& keys,
                                                           const std::vector<uint16_t>& types)
{
    struct CSubscriber {
        CAddressTypeKey key;
        LSmartPointer<IServiceRequestor> requestor;
        MessageHandler handler;
        uint32_t transactionId;
    };
    std::vector<CSubscriber> told;
    std::set<std::pair<const CRefCounter*, std::string>> seen;
    std::set<std::string> caches;
    const auto collect = [&](const CAddressTypeKey& key, const CSubscriptionEntry& entry) {
        if (entry.isCache()) {
            caches.insert(key.address->text());
            return;
        }
        // A link's client asks again on the answer; a subscriber inside the
        // process takes a failure after its answer for no end, and keeps it.
        if (!isLink(entry.getRequestor()))
            return;
        if (seen.emplace(identityOf(entry.getRequestor()), key.toString()).second)
            told.push_back({key, entry.getRequestor(), entry.getResponseHandler(), entry.getTransactionId()});
    };
    const CMessageTypeRegistry& registry = *CMessageTypeRegistry::instance();
    for (const auto& [text, typeId] : keys) {
        const CMessageTypeDef* type = registry.findType(typeId);
        if (!type)
            continue;
        const LSmartPointer<CAddress> address(new CAddress(text.c_str()));
        // A subscriber of an ancestor type had it as that type.
        std::vector<uint16_t> kinds{typeId};
        kinds.insert(kinds.end(), type->ancestorIds().begin(), type->ancestorIds().end());
        for (const uint16_t kind : kinds) {
            const CMessageTypeDef* as = registry.findType(kind);
            if (!as || kind == CWyvMessage::getType().getId())
                continue;
            const CAddressTypeKey key{address, as};
            for (const CSubscriptionEntry& entry : exactEntries(key))
                collect(key, entry);
        }
    }
    if (!types.empty()) {
        m_exactSubscriptions.forEach([&](const CAddressTypeKey& key, const CSubscriptionEntry& entry) {
            const uint16_t kind = key.type->getId();
            if (std::any_of(types.begin(), types.end(), [&](uint16_t id) {
                    const CMessageTypeDef* type = registry.findType(id);
                    return type && kind != CWyvMessage::getType().getId() && type->isKindOf(kind);
                }))
                collect(key, entry);
        });
    }
    CTold result;
    for (const CSubscriber& t : told) {
        const auto held = m_outstanding.find(t.transactionId);
        const bool onItsWay =
            held != m_outstanding.end() && identityOf(held->second.requestor) == identityOf(t.requestor);
        const LMessagePtr<CWyvMessage> answer(buildMessage<CQryFailResponse>(256, [&](CQryFailResponse* m) {
            if (onItsWay) {
                // Its request names what its client matches the answer by:
                // its original id and session (a link adds them to the others).
                const CWyvMessage& request = *held->second.request;
                m->initResponseTo(CQryFailResponse::getType(), request, 0, RETRY_OPERATION);
                uint64_t session = 0;
                if (field::tryGet(request, CResponseMessage::FIELD_SESSION_ID, session))
                    field::set<uint64_t>(*m, CResponseMessage::FIELD_SESSION_ID, session);
            } else {
                m->initFromAddressText(CQryFailResponse::getType(), t.transactionId, t.key.address->c_str(), 0,
                                       RETRY_OPERATION);
            }
            m->putField(FIELD_ERROR_TEXT, DROPPED_TEXT);
        }));
        bool reached = true;
        // Its snapshot still on its way: it fails as a subscription whose
        // answer failed, and the snapshot finds nobody. A link's entry that
        // stayed live for the subscribers beyond it goes all the same: the
        // events they follow were dropped too.
        if (onItsWay) {
            bool failed = false;
            response(answer, false, &failed);
            reached = !failed;
            const std::span<CSubscriptionEntry> entries = exactEntries(t.key);
            if (std::any_of(entries.begin(), entries.end(), [&](const CSubscriptionEntry& e) {
                    return identityOf(e.getRequestor()) == identityOf(t.requestor);
                }))
                removeSubscription(unsubscriptionFor(t.key), t.requestor, {.mode = taskMode()});
        } else {
            reached = endTold(t.key, t.requestor, t.handler, answer, false);
        }
        ++(reached ? result.sent : result.failed);
    }
    for (const std::string& address : caches)
        cleanCache(LSmartPointer<CAddress>(new CAddress(address.c_str())));
    return result;
}

EBrokerMode CEventServiceBroker::taskMode() const
{
    return &m_broker.secondTask().engine() == this ? EBrokerMode::SecondTask : EBrokerMode::Ordinary;
}

bool CEventServiceBroker::endTold(const CAddressTypeKey& key, const LSmartPointer<IServiceRequestor>& requestor,
                                  MessageHandler handler, const LMessagePtr<CWyvMessage>& answer, bool endedUpstream)
{
    removeSubscription(unsubscriptionFor(key), requestor, {.mode = taskMode(), .endedUpstream = endedUpstream});
    return runGuarded("in broker dropped", LOG_ERROR, [&] { invokeHandler(requestor.raw(), handler, answer); });
}

void CEventServiceBroker::endAnsweredSubscription(const LMessagePtr<CWyvMessage>& answer)
{
    const uint32_t transactionId = answer->getTransactionId();
    if (transactionId == 0)
        return;
    const LSmartPointer<CAddress> address(new CAddress(answer->getAddress()));
    // Only the types subscribed here are looked up at the address: a peer's
    // answers cost no walk of the table.
    for (size_t word = 0; word < m_interest.size(); ++word) {
        for (uint64_t bits = m_interest[word].load(std::memory_order_relaxed); bits != 0; bits &= bits - 1) {
            const auto typeId = static_cast<uint16_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
            const CMessageTypeDef* type = CMessageTypeRegistry::instance()->findType(typeId);
            if (!type)
                continue;
            const CAddressTypeKey found{address, type};
            for (const CSubscriptionEntry& entry : exactEntries(found)) {
                if (entry.isCache() || entry.getTransactionId() != transactionId)
                    continue;
                const LSmartPointer<IServiceRequestor> requestor = entry.getRequestor();
                const MessageHandler handler = entry.getResponseHandler();
                esbLine(LOG_INFO) << "Subscription ended by the server (RETRY_OPERATION): " << found.address->text()
                                  << ", " << typeLabel(*found.type) << CTraceStream::endLine;
                endTold(found, requestor, handler, answer, true);
                return;
            }
        }
    }
}

} // namespace wyv
