/*
 * Turns read and write requests into accessors and runs them one at a time for each file. A
 * request is first mapped to a file name; a refused name is answered with a failure at once, and
 * any other becomes a reader or writer appended to m_accessors. startNextAccess runs after each
 * such append and after each removal, and picks what may run for that file. A started accessor
 * works on its own until its completion request reaches onAccessComplete, which removes it and
 * lets the next one start.
 */
#include "dom/diskcache/DiskCache.h"

#include "da/message/CFailResponse.h"
#include "da/message/CReadDiskCacheQryReq.h"
#include "da/message/CReadDiskCacheQryResp.h"
#include "da/message/CSuccessResponse.h"
#include "da/message/CWriteDiskCacheActReq.h"
#include "da/message/DiskAccessCompleteActReq.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageKinds.h"
#include "sys/trace/TraceStream.h"

#include <cctype>

namespace wyv {

namespace {

constexpr uint8_t SERVICE_UNAVAILABLE = 11;
constexpr uint16_t SOURCE_QUERY_ROOM = 50;

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test must come first: the subtraction is unsigned, so for "Req" and "QryReq" 3 - 6
    // would wrap to a huge position and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A request of the type with no fields but its header ones.
LMessagePtr<CWyvMessage> makeRequestOfType(const CMessageTypeDef& type, const char* address)
{
    return LMessagePtr<CWyvMessage>(
        buildMessage<CRequestMessage>(SOURCE_QUERY_ROOM, [&](CRequestMessage* m) { m->initText(type, address, 0); }));
}

} // namespace

CDiskCache::CDiskCache(CMessageBroker* broker) : m_broker(broker) {}

CDiskCache::~CDiskCache() = default;

LSmartPointer<IComponent> CDiskCache::create()
{
    // CDiskCache has two interface bases, and the cast picks the one through which the object is
    // handed out as an IComponent.
    return LSmartPointer<IComponent>(static_cast<IServiceProvider*>(new CDiskCache));
}

CMessageBroker& CDiskCache::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

void CDiskCache::registerBroker()
{
    const LSmartPointer<CAddress> any(new CAddress("*.DC.DSK"));
    broker().provideServiceComponent(any, CReadDiskCacheQryReq::getType(), this,
                                     static_cast<MessageHandler>(&CDiskCache::onReadRequest));
    broker().provideServiceComponent(any, CWriteDiskCacheActReq::getType(), this,
                                     static_cast<MessageHandler>(&CDiskCache::onWriteRequest));
    // These texts must stay equal to the own addresses that CDiskReader and CDiskWriter give their
    // base class. A completion sent to another address would not reach onAccessComplete, and its
    // accessor would stay in the list.
    for (const char* own : {"READ.DC.DSK", "WRITE.DC.DSK"})
        broker().provideServiceComponent(LSmartPointer<CAddress>(new CAddress(own)),
                                         CDiskAccessCompleteActReq::getType(), this,
                                         static_cast<MessageHandler>(&CDiskCache::onAccessComplete));
}

void CDiskCache::setName(const std::string& name)
{
    m_address = LSmartPointer<CAddress>(new CAddress(name));
    m_name = m_address->withoutLastTwoParts();
}

std::string CDiskCache::makeFileName(const CMessageTypeDef& type, const LSmartPointer<CAddress>& address)
{
    // For a type named "FooQryReq" and the address "ABC.DC.DSK", the last 6 of 9 characters go and
    // the result is "FooABC". A type name with neither ending is used whole.
    std::string name = type.getName();
    if (endsWith(name, "QryReq"))
        name.resize(name.size() - 6);
    else if (endsWith(name, "QryResp"))
        name.resize(name.size() - 7);
    return name + address->withoutLastTwoParts();
}

bool CDiskCache::isSafeFileName(const std::string& name)
{
    // The leading dot rule also refuses "." and "..", which the character test below would let
    // through.
    if (name.empty() || name[0] == '.')
        return false;
    // The cast matters because isalnum is undefined for negative values, which a plain char above
    // 127 can have.
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

std::string CDiskCache::fileFor(const LMessagePtr<CWyvMessage>& request, uint16_t typeId, bool action)
{
    std::string name;
    try {
        const CMessageTypeDef& type = CMessageTypeRegistry::instance()->getType(typeId);
        name = makeFileName(type, LSmartPointer<CAddress>(new CAddress(request->getAddress())));
    } catch (const std::exception&) {
        name.clear(); // a type the registry does not know names no file
    }
    if (isSafeFileName(name))
        return name;
    traceStream().setLevel(LOG_ERROR) << "Disk cache: refused file name \"" << name << "\" for "
                                      << request->getAddress() << CTraceStream::endLine;
    // The answer has to be of the kind the requester waits for: an action response for a write
    // request, a query response for a read request. The empty name returned afterwards tells the
    // caller that the request is already answered.
    const LMessagePtr<CWyvMessage> answer(action
                                              ? CFailResponse::createResponseTo(request, SERVICE_UNAVAILABLE)
                                              : CReadDiskCacheQryResp::createResponseTo(request, SERVICE_UNAVAILABLE));
    if (action)
        broker().sendActionResponse(answer);
    else
        broker().sendQueryResponse(answer);
    return std::string();
}

void CDiskCache::onReadRequest(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CReadDiskCacheQryReq> read = message_downcast<CReadDiskCacheQryReq>(request);
    uint16_t typeId = 0;
    if (!read->tryGetMessageType(typeId)) {
        traceStream().setLevel(LOG_ERROR)
            << "ReadDiskCacheQryReq did not include message type" << CTraceStream::endLine;
        return;
    }
    const std::string name = fileFor(request, typeId, false);
    if (name.empty())
        return;
    // The accessor keeps the transaction id of the request, so what it sends later is matched to
    // this requester.
    m_accessors.push_back(LSmartPointer<IDiskAccessor>(new CDiskReader(name, request->getTransactionId(), m_broker)));
    startNextAccess(name);
}

void CDiskCache::onWriteRequest(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CWriteDiskCacheActReq> write = message_downcast<CWriteDiskCacheActReq>(request);
    uint16_t typeId = 0;
    if (!write->tryGetMessageType(typeId)) {
        traceStream().setLevel(LOG_ERROR)
            << "WriteDiskCacheActReq did not include message type" << CTraceStream::endLine;
        return;
    }
    const char* source = nullptr;
    if (!write->tryGetSourceAddress(source)) {
        traceStream().setLevel(LOG_ERROR)
            << "WriteDiskCacheActReq did not include source address" << CTraceStream::endLine;
        return;
    }
    const std::string name = fileFor(request, typeId, true);
    if (name.empty())
        return;
    // This lookup stands outside a try block because fileFor has already made it for the same id;
    // an id that the registry does not know gave an empty name above.
    LMessagePtr<CWyvMessage> query = makeRequestOfType(CMessageTypeRegistry::instance()->getType(typeId), source);
    m_accessors.push_back(
        LSmartPointer<IDiskAccessor>(new CDiskWriter(name, request->getTransactionId(), query, m_broker)));
    startNextAccess(name);
}

// An active accessor of the file ends the search with nothing started, even if a waiting one was
// found before it. With A active and B, then C waiting, A's completion starts C, and C's
// completion starts B. An accessor that fails in start is inactive but stays listed until its own
// completion is handled.
void CDiskCache::startNextAccess(const std::string& fileName)
{
    LSmartPointer<IDiskAccessor> next;
    for (const auto& accessor : m_accessors) {
        if (accessor->getFileName() != fileName)
            continue;
        if (accessor->isActive())
            return;
        next = accessor; // the last that arrived starts first
    }
    if (next)
        next->start();
}

void CDiskCache::onAccessComplete(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CDiskAccessCompleteActReq> done = message_downcast<CDiskAccessCompleteActReq>(request);
    const LSmartPointer<IDiskAccessor> accessor = done->getDiskAccessor<IDiskAccessor>();
    auto it = m_accessors.begin();
    // Accessors are matched by identity, since several may share one file name. A request that
    // carries no accessor matches none and ends in the error line.
    while (it != m_accessors.end() && !(accessor && it->raw() == accessor.raw()))
        ++it;
    if (it != m_accessors.end()) {
        // The name is taken before erase, which makes the iterator invalid.
        const std::string name = (*it)->getFileName();
        m_accessors.erase(it);
        startNextAccess(name);
    } else {
        traceStream().setLevel(LOG_ERROR) << "Tried to clear non-existant disk access" << CTraceStream::endLine;
    }
    broker().sendActionResponse(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request)));
}

} // namespace wyv
