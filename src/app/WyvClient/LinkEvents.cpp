// The host's link-event subscriptions and handlers.
#include "app/WyvClient/WyvClient.h"

#include "da/message/CConnectionClosed.h"
#include "da/message/CConnectionClosedReq.h"
#include "da/message/CConnectionFailed.h"
#include "da/message/CConnectionFailedReq.h"
#include "da/message/CConnectionOpened.h"
#include "da/message/CConnectionOpenedReq.h"
#include "da/message/CUnSubscription.h"
#include "bus/broker/MessageBroker.h"
#include "sys/trace/ConsoleEcho.h"
#include "sys/trace/TraceStream.h"

#include <ios>

namespace wyv {

namespace {

struct CLinkEventRow {
    const char* address;
    WYV_Data_Block* (*subscription)(const char*, uint32_t);
    uint16_t eventType;
    void (CWyvClient::*handler)(const LMessagePtr<CWyvMessage>&);
};

const CLinkEventRow kRows[] = {
    {"OPENED.NET.ADM", &CConnectionOpenedReq::createFromAddressText, CConnectionOpened::TYPE_ID,
     &CWyvClient::onConnectionOpened},
    {"CLOSED.NET.ADM", &CConnectionClosedReq::createFromAddressText, CConnectionClosed::TYPE_ID,
     &CWyvClient::onConnectionClosed},
    {"STATUS.NET.ADM", &CConnectionFailedReq::createFromAddressText, CConnectionFailed::TYPE_ID,
     &CWyvClient::onConnectionFailed},
};

std::string hostOf(const CWyvMessage& event)
{
    const char* host = nullptr;
    if (event.hasField(51) && (host = field::get<const char*>(event, 51)) != nullptr)
        return host;
    return "Unknown Host";
}

// The direction is required: an event without it fails here, on the broker thread.
bool incoming(const CWyvMessage& event) { return field::get<bool>(event, 64); }

} // namespace

void CWyvClient::registerBroker()
{
    for (const CLinkEventRow& row : kRows) {
        LMessagePtr<CWyvMessage> request(row.subscription(row.address, 0));
        m_bus.broker.addSubscriber(request, this, static_cast<MessageHandler>(row.handler),
                                   static_cast<MessageHandler>(&CWyvClient::onLinkEventSnapshot), 0,
                                   EBrokerMode::SecondTask);
    }
}

void CWyvClient::unregisterBroker()
{
    for (const CLinkEventRow& row : kRows) {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(row.address));
        off->setSubsType(typeDefinition(row.eventType));
        m_bus.broker.removeSubscriber(off, this, 0, EBrokerMode::SecondTask);
    }
}

// The answer to a subscription's snapshot query: the host keeps no link state.
void CWyvClient::onLinkEventSnapshot(const LMessagePtr<CWyvMessage>&) {}

void CWyvClient::onConnectionOpened(const LMessagePtr<CWyvMessage>& event)
{
    if (!incoming(*event))
        setupDefaultRoutes();
    else
        consoleEcho::serving();
}

void CWyvClient::onConnectionClosed(const LMessagePtr<CWyvMessage>& event)
{
    const std::string host = hostOf(*event);
    const bool in = incoming(*event);
    WYV_TRACE(0, LOG_INFO) << "Connection Closed " << host << (in ? " incoming" : " outgoing") << CTraceStream::endLine;
    if (!in) {
        WYV_TRACE(0, LOG_INFO) << "Outgoing Connection Closed " << host << CTraceStream::endLine;
    }
}

void CWyvClient::onConnectionFailed(const LMessagePtr<CWyvMessage>& event)
{
    const std::string host = hostOf(*event);
    const bool in = incoming(*event);
    const uint32_t code = event->hasField(63) ? field::get<uint32_t>(*event, 63) : 0;
    WYV_TRACE(0, LOG_INFO) << "Connection Failed " << host << " error code " << std::hex << code << std::dec
                           << CTraceStream::endLine;
    if (!in) {
        WYV_TRACE(0, LOG_INFO) << "Outgoing Connection Failed " << host << " error code " << std::hex << code
                               << std::dec << CTraceStream::endLine;
    }
}

} // namespace wyv
