/*
 * Runs a status against a scripted server and a clock the test controls. A request that leaves the
 * broker reaches answerUpstream through the link double, is logged in asked, and is answered from
 * the upstream table back into the same broker. push and closeLink play the server's side, ask and
 * watch that of a local client; all four pump the broker before they return, so the caller sees
 * the settled result. The table and the silent flag are read when a request arrives, so a test
 * sets them before the step that sends it.
 */
#pragma once
// The upstream of the status tests: a remote-link stand-in that answers
// MarketOnlineStatusQryReq by (source, connection priority) from a table,
// NOTFOUND where the table has nothing, and leaves every other request
// unanswered; with the manual timers of the statuses.

#include "ManualTimers.h"
#include "da/message/CConnectionClosed.h"
#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/MainMessageSet.h"
#include "tests/bus/broker/BusTestSupport.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wyv::test {

class CStatusBusTest : public CBusTest {
protected:
    // A table value answered with TIMEOUT.
    static constexpr uint8_t TIMED_OUT = 0xFF;

    CStatusBusTest()
    {
        mainMessageSetInstance(); // the heartbeat and registration messages
        // The callback captures this, and the broker gets only a raw pointer to the double, so
        // both must be undone before the fixture's members go.
        links->answer = [this](const LMessagePtr<CWyvMessage>& message) { answerUpstream(message); };
        broker.setLinkManager(links.raw());
    }
    // links is destroyed before the base class, so the broker must let go of its pointer first.
    ~CStatusBusTest() override { broker.setLinkManager(nullptr); }

    void answerUpstream(const LMessagePtr<CWyvMessage>& message)
    {
        if (message->getTypeId() != CMarketOnlineStatusQryReq::TYPE_ID)
            return;
        auto request = message_downcast<CMarketOnlineStatusQryReq>(message);
        const int priority = request->getConnectionPriority();
        const std::string at = request->getAddress();
        // Logged before the silent check, so a test can count requests that get no answer. An
        // entry reads "FEED.MKTST.ASX 1 subs", or "req" for a plain query.
        asked.push_back(at + " " + std::to_string(priority) + (request->getSubscribe() ? " subs" : " req"));
        if (silent)
            return;
        // The pair must match exactly: a source entered at priority 1 is not found at priority 2.
        auto it = upstream.find({at, priority});
        if (it == upstream.end()) {
            broker.sendQueryResponse(
                LMessagePtr<CWyvMessage>(CMarketOnlineStatusQryResp::createResponseTo(message, 7)));
            return;
        }
        // The marker is never sent as a state; it selects result code 2 instead.
        if (it->second == TIMED_OUT) {
            broker.sendQueryResponse(
                LMessagePtr<CWyvMessage>(CMarketOnlineStatusQryResp::createResponseTo(message, 2)));
            return;
        }
        LMessagePtr<CMarketOnlineStatusQryResp> answer(CMarketOnlineStatusQryResp::createResponseTo(message, 1));
        answer->setMarketOnline(it->second);
        // Apart from the state, each successful answer has the same content, and tests rely on the
        // 16 and on the time 1000.
        answer->setMarketStatus(16);
        answer->setMarketClosed(false);
        answer->setMarketTime(TTime(1000));
        answer->setMarketTimeZoneId("Australia/Sydney");
        broker.sendQueryResponse(answer);
    }

    // A source's update as the server pushes it.
    void push(const char* source, uint8_t state)
    {
        LMessagePtr<CMarketOnlineStatusUpd> update(CMarketOnlineStatusUpd::createFromAddressText(source, 1));
        // Only the online state is set; a test that needs a market status in an update builds its
        // own.
        update->setMarketOnline(state);
        broker.publish(update);
        pump();
    }
    void closeLink(const char* wildcard, bool incoming)
    {
        LMessagePtr<CConnectionClosed> closed(CConnectionClosed::createFromAddressText("CLOSED.NET.ADM", 1));
        closed->setAddressWildcard(wildcard);
        closed->setIsIncoming(incoming);
        broker.publish(closed);
        pump();
    }
    // The answer a client gets to a query of the address.
    LMessagePtr<CMarketOnlineStatusQryResp> ask(const char* at)
    {
        auto who = recorder("client");
        LMessagePtr<CWyvMessage> query(CMarketOnlineStatusQryReq::createFromAddressText(at, 0));
        broker.sendQueryRequest(query, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                                EBrokerMode::Ordinary);
        pump();
        // Anything but exactly one response yields a null pointer, which callers must check before
        // reading the answer.
        if (who->responses().size() != 1)
            return LMessagePtr<CMarketOnlineStatusQryResp>();
        return message_downcast<CMarketOnlineStatusQryResp>(who->responses()[0]);
    }
    // A local subscriber of the address's updates.
    LSmartPointer<CRecorder> watch(const char* at)
    {
        auto who = recorder("watcher");
        // The subscription names the query's type, but what arrives at the recorder are the
        // updates.
        subscribe(who, CMarketOnlineStatusQryReq::TYPE_ID, at);
        pump();
        return who;
    }
    static std::vector<int> statesOf(const LSmartPointer<CRecorder>& who)
    {
        // Each event is cast to the update type, so the recorder should be one that watch
        // returned.
        std::vector<int> states;
        for (const auto& event : who->events())
            states.push_back(message_downcast<CMarketOnlineStatusUpd>(event)->getMarketOnline());
        return states;
    }

    LSmartPointer<CLinkDouble> links{new CLinkDouble};
    std::map<std::pair<std::string, int>, uint8_t> upstream;
    // In order of arrival and not cleared between steps, so later checks compare the whole list or
    // skip its start.
    std::vector<std::string> asked;
    bool silent = false;
    // Declared in the base fixture so that it outlives the statuses a derived fixture holds.
    CManualTimers timers;
};

} // namespace wyv::test
