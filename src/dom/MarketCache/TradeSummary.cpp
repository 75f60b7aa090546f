#include "dom/MarketCache/TradeSummary.h"

#include "da/message/COptionSeriesTradeSummaryQryReq.h"
#include "da/message/COptionSeriesTradeSummaryQryResp.h"
#include "da/message/COptionSeriesTradeSummaryUpd.h"
#include "sys/EventServiceBroker/MessageBroker.h"
#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"

#include <algorithm>
#include <ctime>
#include <sstream>

namespace wyv {

namespace {

// The group entry of both the answer and the update.
LSmartPointer<CTradeSummarySnapshotData> snapshotOf(const CWyvMessage& message)
{
    LSmartPointer<CTradeSummarySnapshotData> entry;
    static_cast<const COptionSeriesTradeSummaryUpd&>(message).tryGetTradeSummarySnapshot(entry);
    return entry;
}

void take(const CTradeSummarySnapshotData& entry, uint16_t id, int32_t& into)
{
    uint32_t value = 0;
    if (field::tryGet(entry, id, value))
        into = static_cast<int32_t>(value);
}

} // namespace

CTradeSummary::CTradeSummary() : m_broker(CMessageBroker::instance())
{
    const auto now = static_cast<int32_t>(std::time(nullptr));
    m_values.initTime = m_values.summaryTime = now;
}

CTradeSummary::~CTradeSummary() = default;

MessageHandler CTradeSummary::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    return static_cast<MessageHandler>(&CTradeSummary::receiveTradeSummaryUpd);
}

MessageHandler CTradeSummary::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    return static_cast<MessageHandler>(&CTradeSummary::receiveTradeSummaryQryResp);
}

void CTradeSummary::startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    if (type.getId() == COptionSeriesTradeSummaryUpd::TYPE_ID)
        m_publishing = true;
}

void CTradeSummary::stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    if (type.getId() == COptionSeriesTradeSummaryUpd::TYPE_ID)
        m_publishing = false;
}

void CTradeSummary::unregisterBroker()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_serviceProvided)
        return;
    m_serviceProvided = false;
    m_broker->revokeServiceComponent(m_ownAddress, COptionSeriesTradeSummaryQryReq::getType(), this);
}

void CTradeSummary::apply(const CWyvMessage& message)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (LSmartPointer<CTradeSummarySnapshotData> entry = snapshotOf(message)) {
        take(*entry, 307, m_values.callsTurnover);
        take(*entry, 308, m_values.callsContracts);
        take(*entry, 309, m_values.callsTrades);
        take(*entry, 310, m_values.putsTurnover);
        take(*entry, 311, m_values.putsContracts);
        take(*entry, 312, m_values.putsTrades);
        take(*entry, 330, m_values.initTime);
        take(*entry, 331, m_values.summaryTime);
    }
    if (!m_snapshotReceived) {
        m_snapshotReceived = true;
        if (!m_serviceProvided) {
            m_serviceProvided = true;
            m_broker->provideServiceComponent(
                m_ownAddress, COptionSeriesTradeSummaryQryReq::getType(), this,
                static_cast<MessageHandler>(&CTradeSummary::receiveTradeSummaryQryReq));
        }
    }
}

void CTradeSummary::receiveTradeSummaryQryResp(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = static_cast<const CResponseMessage&>(*response).getResultCode();
    if (result != 1)
        throw CWyvBadObjectStateException("CTradeSummary::receiveTradeSummaryQryResp indicates failure: " +
                                          std::to_string(result));
    apply(*response);
}

void CTradeSummary::receiveTradeSummaryUpd(const LMessagePtr<CWyvMessage>& update) { apply(*update); }

void CTradeSummary::receiveTradeSummaryQryReq(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<COptionSeriesTradeSummaryQryResp> reply(COptionSeriesTradeSummaryQryResp::createResponseTo(request, 1));
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        wyvAssert(m_cacheMode == m_snapshotReceived,
                  "CTradeSummary::receiveTradeSummaryQryReq invoked before snapshot received.", ".\\TradeSummary",
                  __LINE__);
        LSmartPointer<CTradeSummarySnapshotData> entry = reply->addTradeSummarySnapshot();
        // Turnovers and contracts below 0 go out as 0; trade counts as they are.
        auto atLeastZero = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); };
        entry->setCallsTurnover(atLeastZero(m_values.callsTurnover));
        entry->setCallsContracts(atLeastZero(m_values.callsContracts));
        entry->setCallsTrades(static_cast<uint32_t>(m_values.callsTrades));
        entry->setPutsTurnover(atLeastZero(m_values.putsTurnover));
        entry->setPutsContracts(atLeastZero(m_values.putsContracts));
        entry->setPutsTrades(static_cast<uint32_t>(m_values.putsTrades));
        entry->setInitTime(TTime(m_values.initTime));
        entry->setSummaryTime(TTime(m_values.summaryTime));
        entry->closeGroup();
    }
    m_broker->sendQueryResponse(reply);
}

CTradeSummary::CValues CTradeSummary::values() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_values;
}

bool CTradeSummary::snapshotReceived() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_snapshotReceived;
}

std::string CTradeSummary::statusText() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::ostringstream text;
    text << "\t\tTradeSummary status: (SnapshotReceived: " << (m_snapshotReceived ? "true)" : "false)")
         << "\r\n\t\t\tCallsTurnover:  " << static_cast<uint32_t>(m_values.callsTurnover)
         << "\r\n\t\t\tCallsContracts: " << static_cast<uint32_t>(m_values.callsContracts)
         << "\r\n\t\t\tCallsTrades:   " << m_values.callsTrades
         << "\r\n\t\t\tPutsTurnover:  " << static_cast<uint32_t>(m_values.putsTurnover)
         << "\r\n\t\t\tPutsContracts: " << static_cast<uint32_t>(m_values.putsContracts)
         << "\r\n\t\t\tPutsTrades:    " << m_values.putsTrades;
    return text.str();
}

} // namespace wyv
