/*
 * Holds the recommendation and the research for one address, fed by query answers and updates and
 * read back by local queries. Incoming messages pass through takeRecommendation or takeResearch
 * into the fields, after which the object offers the matching query service on the bus. The
 * request handlers build their replies from those fields under the lock and send them after
 * releasing it. Successful answers also run through countResponse, which tells the market manager
 * when both subscriptions have been answered. setName must come before registerBroker, because the
 * subscriptions and services use the address it stores.
 */
#include "dom/broker/BrokerRecommendation.h"

#include "da/message/CBrokerRecommendationQryReq.h"
#include "da/message/CBrokerRecommendationQryResp.h"
#include "da/message/CBrokerRecommendationUpd.h"
#include "da/message/CBrokerResearchQryReq.h"
#include "da/message/CBrokerResearchQryResp.h"
#include "da/message/CBrokerResearchUpd.h"
#include "da/message/CUnSubscription.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/Assert.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <ctime>

namespace wyv {

// Fields the item lacks keep whatever this object held before, so the result mirrors the item only
// when called on a fresh estimate, as takeResearch does.
void ResearchEstimate::readFromItem(const CResearchEstimatesItem& item)
{
    if (item.hasReportDate())
        reportDate = static_cast<uint32_t>(item.getReportDate().getCount());
    if (item.hasCalcBase())
        calcBase = static_cast<char>(item.getCalcBase());
    if (item.hasProfit())
        profit = item.getProfit();
    if (item.hasAdjProfit())
        adjProfit = item.getAdjProfit();
    if (item.hasEarningsPerShare())
        earningsPerShare = item.getEarningsPerShare();
    if (item.hasAdjEarningsPerShare())
        adjEarningsPerShare = item.getAdjEarningsPerShare();
    if (item.hasCurrentDivAmount())
        currentDivAmount = item.getCurrentDivAmount();
    if (item.hasFrankedPercent())
        frankedPercent = item.getFrankedPercent();
    if (item.hasEBITDA())
        ebitda = item.getEBITDA();
    if (item.hasNetDebtEquityRatio())
        netDebtEquityRatio = item.getNetDebtEquityRatio();
    if (item.hasNetInterestCover())
        netInterestCover = item.getNetInterestCover();
    if (item.hasGeneratedCashflow())
        generatedCashflow = item.getGeneratedCashflow();
}

void ResearchEstimate::writeToItem(CResearchEstimatesItem& item) const
{
    // A default-constructed estimate supplies the unset values, so the defaults in the header are
    // the one place that defines absence. A profit of 0 is therefore written, as its unset value
    // is the int64 maximum, while a reportDate of 0 or a calcBase of 'U' is left out.
    const ResearchEstimate unset;
    if (reportDate != unset.reportDate)
        item.setReportDate(TTime(static_cast<int32_t>(reportDate)));
    if (calcBase != unset.calcBase)
        item.setCalcBase(static_cast<uint8_t>(calcBase));
    if (profit != unset.profit)
        item.setProfit(profit);
    if (adjProfit != unset.adjProfit)
        item.setAdjProfit(adjProfit);
    if (earningsPerShare != unset.earningsPerShare)
        item.setEarningsPerShare(earningsPerShare);
    if (adjEarningsPerShare != unset.adjEarningsPerShare)
        item.setAdjEarningsPerShare(adjEarningsPerShare);
    if (currentDivAmount != unset.currentDivAmount)
        item.setCurrentDivAmount(currentDivAmount);
    if (frankedPercent != unset.frankedPercent)
        item.setFrankedPercent(frankedPercent);
    if (ebitda != unset.ebitda)
        item.setEBITDA(ebitda);
    if (netDebtEquityRatio != unset.netDebtEquityRatio)
        item.setNetDebtEquityRatio(netDebtEquityRatio);
    if (netInterestCover != unset.netInterestCover)
        item.setNetInterestCover(netInterestCover);
    if (generatedCashflow != unset.generatedCashflow)
        item.setGeneratedCashflow(generatedCashflow);
}

CBrokerRecommendation::CBrokerRecommendation() = default;
CBrokerRecommendation::~CBrokerRecommendation() = default;

// Looked up on each call, so without setBroker the process's instance is not touched until the
// object first needs the bus.
CMessageBroker& CBrokerRecommendation::bus() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

std::string CBrokerRecommendation::getName() const
{
    RecursiveLockGuard guard(m_lock);
    return m_ownAddress ? m_ownAddress->withoutLastTwoParts() : std::string();
}

void CBrokerRecommendation::setName(const std::string& name)
{
    RecursiveLockGuard guard(m_lock);
    m_ownAddress = new CAddress(name);
}

void CBrokerRecommendation::markChanged()
{
    RecursiveLockGuard guard(m_lock);
    // Nothing in this class sets the flag back. It makes start fail, stops the counting of
    // answers, keeps updates from offering the recommendation service and shortens
    // unregisterBroker.
    m_cachedObject = true;
}

void CBrokerRecommendation::setMarketManager(IMarketManagerOwner* manager)
{
    RecursiveLockGuard guard(m_lock);
    m_marketManager = manager;
}

// The current time at each call, not the date of the last message taken.
TTime CBrokerRecommendation::getSeqNoDate() const { return TTime(static_cast<int32_t>(std::time(nullptr))); }

MessageHandler CBrokerRecommendation::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return handlerWhen(type.getId() == CBrokerRecommendationUpd::TYPE_ID,
                       &CBrokerRecommendation::receiveBrokerRecommendationUpd);
}

MessageHandler CBrokerRecommendation::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    // The type compared is that of the update, although the handler returned takes the query
    // answer.
    return handlerWhen(type.getId() == CBrokerRecommendationUpd::TYPE_ID,
                       &CBrokerRecommendation::receiveBrokerRecommendationQryResp);
}

void CBrokerRecommendation::start()
{
    RecursiveLockGuard guard(m_lock);
    wyvAssert(!m_cachedObject, "cached object receives 'start' signal ", "Broker\\BrokerRecommendation", 72);
}

// Each of the two subscriptions should bring one answer, which is where the starting value 2 of
// m_outstandingResponses comes from. A further counted subscription here needs that value raised,
// both in the header and in unregisterBroker.
void CBrokerRecommendation::registerBroker()
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<CWyvMessage> recommendation(CBrokerRecommendationQryReq::createFromAddress(m_ownAddress, 0));
    bus().addSubscriber(recommendation, this,
                        static_cast<MessageHandler>(&CBrokerRecommendation::receiveBrokerRecommendationUpd),
                        static_cast<MessageHandler>(&CBrokerRecommendation::receiveBrokerRecommendationQryResp), 0,
                        EBrokerMode::SecondTask);
    LMessagePtr<CWyvMessage> research(CBrokerResearchQryReq::createFromAddress(m_ownAddress, 0));
    bus().addSubscriber(research, this, static_cast<MessageHandler>(&CBrokerRecommendation::receiveBrokerResearchUpd),
                        static_cast<MessageHandler>(&CBrokerRecommendation::receiveBrokerResearchQryResp), 0,
                        EBrokerMode::SecondTask);
}

void CBrokerRecommendation::unregisterBroker()
{
    RecursiveLockGuard guard(m_lock);
    // Refilled so that a later registerBroker again waits for two answers before it reports ready.
    m_outstandingResponses = 2;
    if (!m_cachedObject) {
        // The two subscriptions are told apart by their update type, so each needs its own
        // unsubscription message.
        for (const CMessageTypeDef* type : {&CBrokerRecommendationUpd::getType(), &CBrokerResearchUpd::getType()}) {
            LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddress(m_ownAddress));
            off->setSubsType(*type);
            bus().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
        }
        if (m_recommendationServiceProvided) {
            bus().revokeServiceComponent(m_ownAddress, CBrokerRecommendationQryReq::getType(), this);
            bus().unregisterPublisherComponent(m_ownAddress, CBrokerRecommendationUpd::getType(), this);
            m_recommendationServiceProvided = false;
        }
    } else if (m_recommendationServiceProvided) {
        // In cache mode receiveBrokerRecommendationUpd registers no publisher, so the query
        // service is all there is to withdraw here. The subscriptions are left alone, too.
        bus().revokeServiceComponent(m_ownAddress, CBrokerRecommendationQryReq::getType(), this);
        m_recommendationServiceProvided = false;
    }
    // Checked apart from the mode, because provideResearch offers the service without looking at
    // m_cachedObject. Clearing the flag lets the next research message offer it again.
    if (m_researchServiceProvided) {
        bus().revokeServiceComponent(m_ownAddress, CBrokerResearchQryReq::getType(), this);
        m_researchServiceProvided = false;
    }
}

void CBrokerRecommendation::checkSequenceNumber(uint32_t sequenceNumber)
{
    // A lower number is logged but still accepted, and the caller goes on to take the values, so
    // the message that arrives last wins. After 10, a 7 gives a warning and becomes the new mark,
    // and an 8 then passes silently. An equal number passes as well.
    if (sequenceNumber < m_lastSequenceNumber) {
        WYV_TRACE(0, LOG_WARN) << "incorrect broker recommendation sequence number:" << sequenceNumber
                               << " old number:" << m_lastSequenceNumber << CTraceStream::endLine;
    }
    m_lastSequenceNumber = sequenceNumber;
}

void CBrokerRecommendation::countResponse()
{
    // A cached object has no readiness to report, so its counter stays as it is.
    if (m_cachedObject)
        return;
    --m_outstandingResponses;
    // The test is for exactly 0, so the count going 2, 1, 0 reports once; a third answer takes it
    // to -1 and is logged instead.
    if (m_outstandingResponses == 0 && m_marketManager)
        m_marketManager->componentReady(*this);
    if (m_outstandingResponses < 0) {
        WYV_TRACE(0, LOG_ERROR) << "Error in calculating valid number of responses" << CTraceStream::endLine;
    }
}

// A template because the update and the query answer are separate message classes with the same
// getters. Fields missing from the message leave the stored value alone: with price 250 and action
// 1 in memory, a message carrying just price 260 leaves 260 and 1.
template <typename Message>
void CBrokerRecommendation::takeRecommendation(const Message& message)
{
    checkSequenceNumber(message.getSeqNumber());
    int32_t price = 0;
    if (message.tryGetTargetPrice(price))
        m_targetPrice = price;
    uint8_t action = 0;
    if (message.tryGetRecommendTradeAction(action))
        m_recommendTradeAction = action;
}

void CBrokerRecommendation::receiveBrokerRecommendationUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    takeRecommendation(*message_downcast<CBrokerRecommendationUpd>(message));
    // In component mode an update that overtakes the first answer is enough to start answering
    // queries. A cached object takes the values but leaves offering the service to
    // receiveBrokerRecommendationQryResp.
    if (!m_cachedObject && !m_recommendationServiceProvided) {
        m_recommendationServiceProvided = true;
        bus().provideServiceComponent(
            m_ownAddress, CBrokerRecommendationQryReq::getType(), this,
            static_cast<MessageHandler>(&CBrokerRecommendation::receiveBrokerRecommendationQryReq));
        bus().registerPublisherComponent(m_ownAddress, CBrokerRecommendationUpd::getType(), this);
    }
}

void CBrokerRecommendation::receiveBrokerRecommendationQryResp(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    const auto& response = static_cast<const CResponseMessage&>(*message);
    // A failed answer leaves before countResponse, so it neither changes the values nor brings the
    // component closer to ready.
    if (!response.isSuccess()) {
        WYV_TRACE(0, LOG_ERROR) << "CBrokerRecommendationQryResp:request error:"
                                << resultCodeName(response.getResultCode()) << " " << response.dump(0)
                                << CTraceStream::endLine;
        return;
    }
    countResponse();
    // A successful answer of another type has already been counted towards readiness, but it
    // carries no recommendation to store and does not start the service.
    if (message->getTypeId() != CBrokerRecommendationQryResp::TYPE_ID)
        return;
    takeRecommendation(*message_downcast<CBrokerRecommendationQryResp>(message));
    if (!m_recommendationServiceProvided) {
        m_recommendationServiceProvided = true;
        bus().provideServiceComponent(
            m_ownAddress, CBrokerRecommendationQryReq::getType(), this,
            static_cast<MessageHandler>(&CBrokerRecommendation::receiveBrokerRecommendationQryReq));
    }
}

void CBrokerRecommendation::receiveBrokerRecommendationQryReq(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CBrokerRecommendationQryResp> reply;
    {
        // The lock covers the copying of the fields, so price, action and sequence number in one
        // reply belong together. Sealing and sending happen after its release, so other handlers
        // need not wait for the bus.
        RecursiveLockGuard guard(m_lock);
        reply = CBrokerRecommendationQryResp::createResponseTo(request, 1, m_lastSequenceNumber);
        // Zero doubles as "not received" for the price and the action, so both are omitted then
        // and the reader sees an absent field instead of a 0. The sequence number is passed in
        // either case.
        if (m_targetPrice != 0)
            reply->setTargetPrice(m_targetPrice);
        if (m_recommendTradeAction != 0)
            reply->setRecommendTradeAction(m_recommendTradeAction);
    }
    reply->seal();
    bus().sendQueryResponse(reply);
}

template <typename Message>
void CBrokerRecommendation::takeResearch(const Message& message)
{
    const char* analyst = nullptr;
    // Without an analyst field the former name stays. The assignment copies the text into the
    // string, so it does not depend on the message's lifetime.
    if (message.tryGetAnalyst(analyst))
        m_analyst = analyst;
    LSmartPointer<CResearchEstimatesList> list = message.getResearchEstimates(); // required
    // The new list is built aside and moved in once every entry has been read, so an exception on
    // the way leaves the former estimates whole. Estimates are replaced, not merged: a list with
    // no entries clears them.
    std::vector<ResearchEstimate> estimates;
    while (LSmartPointer<CResearchEstimatesItem> item = list->nextEntry()) {
        // A fresh estimate per entry keeps values of the previous entry from showing through where
        // this one lacks a field.
        ResearchEstimate estimate;
        estimate.readFromItem(*item);
        estimates.push_back(estimate);
    }
    m_researchEstimates = std::move(estimates);
}

void CBrokerRecommendation::provideResearch()
{
    // Both the answer and the update handler call this each time, so the flag keeps the service
    // from being offered twice.
    if (m_researchServiceProvided)
        return;
    m_researchServiceProvided = true;
    bus().provideServiceComponent(m_ownAddress, CBrokerResearchQryReq::getType(), this,
                                  static_cast<MessageHandler>(&CBrokerRecommendation::receiveBrokerResearchQryReq));
}

void CBrokerRecommendation::receiveBrokerResearchQryResp(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    const auto& response = static_cast<const CResponseMessage&>(*message);
    if (!response.isSuccess()) {
        WYV_TRACE(0, LOG_ERROR) << "BrokerResearchQryResp:request error:" << resultCodeName(response.getResultCode())
                                << " " << response.dump(0) << CTraceStream::endLine;
        return;
    }
    countResponse();
    // As with the recommendation, a successful answer of another type is counted but stores
    // nothing.
    if (message->getTypeId() != CBrokerResearchQryResp::TYPE_ID)
        return;
    takeResearch(*message_downcast<CBrokerResearchQryResp>(message));
    provideResearch();
}

void CBrokerRecommendation::receiveBrokerResearchUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    // If the estimates are missing, the exception leaves before provideResearch, so the service is
    // not offered on the strength of an incomplete message. Updates do not go through
    // countResponse.
    takeResearch(*message_downcast<CBrokerResearchUpd>(message));
    provideResearch();
}

void CBrokerRecommendation::receiveBrokerResearchQryReq(const LMessagePtr<CWyvMessage>& request)
{
    // The reply gets the room its analyst and estimates need; estimates past
    // the largest message are left out with a line.
    constexpr uint32_t MAX_ROOM = 0xFFFF - CWyvMessage::HEADER_SIZE - CWyvMessage::TRAILER_SIZE;
    constexpr uint32_t BASE_ROOM = CBrokerResearchQryResp::CAPACITY;
    LMessagePtr<CBrokerResearchQryResp> reply;
    size_t left = 0;
    {
        RecursiveLockGuard guard(m_lock);
        // Every estimate is reckoned at its largest size, whatever fields it really has. An
        // analyst of 20 characters and 3 estimates need BASE_ROOM + 20 + 3 * 128, that is
        // BASE_ROOM + 404 bytes.
        const uint32_t needed = BASE_ROOM + static_cast<uint32_t>(m_analyst.size()) +
                                static_cast<uint32_t>(m_researchEstimates.size()) * ResearchEstimate::MAX_ENTRY_SIZE;
        // The minimum is taken before the cast, since a larger need would otherwise be cut to its
        // low 16 bits.
        const auto room = static_cast<uint16_t>(std::min(MAX_ROOM, needed));
        // When the need exceeds MAX_ROOM, the analyst's share comes off first and whole entries
        // fill the rest: 1000 bytes left hold 7 estimates (896 bytes). The inner minimum keeps the
        // unsigned subtraction from wrapping when the analyst alone is longer than the space,
        // which gives 0 estimates.
        const size_t fits = needed <= MAX_ROOM
                                ? m_researchEstimates.size()
                                : (room - BASE_ROOM - std::min<size_t>(m_analyst.size(), room - BASE_ROOM)) /
                                      ResearchEstimate::MAX_ENTRY_SIZE;
        left = m_researchEstimates.size() - fits;
        reply = buildMessage<CBrokerResearchQryResp>(room, [&](CBrokerResearchQryResp* m) {
            m->initResponseTo(CBrokerResearchQryResp::getType(), *request, 0, 1);
        });
        reply->setAnalyst(m_analyst.c_str());
        // Added even when there are no estimates, because a receiver reading like takeResearch
        // requires the list. Each entry is closed before the next is opened, and the list after
        // its last entry.
        LSmartPointer<CResearchEstimatesList> list = reply->addResearchEstimates();
        for (size_t i = 0; i < fits; ++i) {
            LSmartPointer<CResearchEstimatesItem> item = list->addEntry();
            m_researchEstimates[i].writeToItem(*item);
            item->closeGroup();
        }
        list->closeGroup();
    }
    // The count was carried out of the locked block, so the warning is written without holding the
    // lock.
    if (left != 0) {
        WYV_TRACE(0, LOG_WARN) << "BrokerResearchQryResp: " << left << " estimates do not fit one answer, left out ("
                               << request->getAddress() << ")" << CTraceStream::endLine;
    }
    reply->seal();
    bus().sendQueryResponse(reply);
}

int32_t CBrokerRecommendation::targetPrice() const
{
    RecursiveLockGuard guard(m_lock);
    return m_targetPrice;
}

uint8_t CBrokerRecommendation::recommendTradeAction() const
{
    RecursiveLockGuard guard(m_lock);
    return m_recommendTradeAction;
}

uint32_t CBrokerRecommendation::lastSequenceNumber() const
{
    RecursiveLockGuard guard(m_lock);
    return m_lastSequenceNumber;
}

std::string CBrokerRecommendation::analyst() const
{
    RecursiveLockGuard guard(m_lock);
    return m_analyst;
}

// Returns a copy, so the caller can walk the estimates while a later message replaces the stored
// ones.
std::vector<ResearchEstimate> CBrokerRecommendation::researchEstimates() const
{
    RecursiveLockGuard guard(m_lock);
    return m_researchEstimates;
}

// Signed, because a surplus answer takes the count below zero.
int16_t CBrokerRecommendation::outstandingResponses() const
{
    RecursiveLockGuard guard(m_lock);
    return m_outstandingResponses;
}

bool CBrokerRecommendation::providesRecommendation() const
{
    RecursiveLockGuard guard(m_lock);
    return m_recommendationServiceProvided;
}

bool CBrokerRecommendation::providesResearch() const
{
    RecursiveLockGuard guard(m_lock);
    return m_researchServiceProvided;
}

} // namespace wyv
