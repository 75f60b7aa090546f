#include "dom/orders/HoldingCache.h"

#include "da/message/CHoldingItem.h"
#include "da/message/CHoldingList.h"
#include "da/message/CHoldingsQryReq.h"
#include "da/message/CHoldingsQryResp.h"
#include "da/message/CHoldingsUpd.h"
#include "dom/orders/AnswerParts.h"
#include "dom/orders/CacheSupport.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/message/TypeDictionary.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace wyv {

using orders::EHoldingKind;
using orders::HOLDING_STORE_FIELDS;

namespace {

// The table places in answer order, each place's alternatives in table order.
const std::vector<std::vector<size_t>>& writePlan()
{
    static const std::vector<std::vector<size_t>> plan = [] {
        std::map<uint8_t, std::vector<size_t>> byPosition;
        for (size_t i = 0; i < CHoldingStore::FIELD_COUNT; ++i)
            byPosition[HOLDING_STORE_FIELDS[i].write].push_back(i);
        std::vector<std::vector<size_t>> p;
        p.reserve(byPosition.size());
        for (auto& [position, places] : byPosition)
            p.push_back(places);
        return p;
    }();
    return plan;
}

bool isText(uint16_t id) { return (CTypeDictionary::instance()->stepOf(id) & CTypeDictionary::STEP_TEXT) != 0; }

} // namespace

void CHoldingStore::updateFromItem(const CGroupHelper& item, EMode mode)
{
    for (size_t i = 0; i < FIELD_COUNT; ++i) {
        const auto& f = HOLDING_STORE_FIELDS[i];
        const CFieldValue v = item.findFieldValue(f.id);
        if (!v.data) {
            if (f.kind == EHoldingKind::Flagged || (f.kind == EHoldingKind::Delta && mode == EMode::Snapshot))
                m_flags[i] = false;
            continue;
        }
        std::string value(reinterpret_cast<const char*>(v.data), v.length);
        if (f.kind == EHoldingKind::Delta && mode == EMode::Update && value.size() == 4) {
            int32_t kept = 0, change = 0;
            if (m_values[i].size() == 4)
                std::memcpy(&kept, m_values[i].data(), 4);
            std::memcpy(&change, value.data(), 4);
            const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(kept) + static_cast<uint32_t>(change));
            std::memcpy(value.data(), &sum, 4);
        }
        m_values[i] = std::move(value);
        m_flags[i] = true;
    }
}

void CHoldingStore::writeToItem(CGroupHelper& item) const
{
    static const std::string emptyText(1, '\0');
    for (const auto& places : writePlan()) {
        for (size_t i : places) {
            const auto& f = HOLDING_STORE_FIELDS[i];
            if (f.kind != EHoldingKind::Plain && !m_flags[i])
                continue;
            if (!m_values[i].empty()) {
                item.putField(f.id, m_values[i].data());
            } else if (isText(f.id)) {
                item.putField(f.id, emptyText.data());
            } else {
                const uint64_t zero = 0;
                item.putField(f.id, &zero);
            }
            break;
        }
    }
}

std::string CHoldingCache::getName() const
{
    if (!m_address)
        return std::string();
    const std::string text = m_address->text();
    const size_t last = text.rfind('.');
    if (last == std::string::npos || last == 0)
        return std::string();
    const size_t second = text.rfind('.', last - 1);
    return second == std::string::npos ? std::string() : text.substr(0, second);
}

MessageHandler CHoldingCache::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return handlerWhen(type.getId() == CHoldingsUpd::TYPE_ID, &CHoldingCache::holdingUpd);
}

MessageHandler CHoldingCache::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return handlerWhen(type.getId() == CHoldingsUpd::TYPE_ID, &CHoldingCache::holdingQryResp);
}

void CHoldingCache::unregisterBroker()
{
    if (!m_providing)
        return;
    broker().revokeServiceComponent(m_address, CHoldingsQryReq::getType(), static_cast<IPublisher*>(this));
    m_providing = false;
}

void CHoldingCache::updateHoldings(CHoldingList& list, CHoldingStore::EMode mode)
{
    while (LSmartPointer<CHoldingItem> item = list.nextEntry()) {
        const CFieldValue code = item->findFieldValue(FIELD_SECURITY_CODE);
        if (!code.data) {
            WYV_TRACE(orders::LOG_AREA, LOG_ERROR)
                << "CHoldingCache: recieved a holding item with no security code. Ignored." << CTraceStream::endLine;
            continue;
        }
        const char* text = reinterpret_cast<const char*>(code.data);
        LSmartPointer<CHoldingStore>& store = m_storesByCode[std::string(text, ::strnlen(text, code.length))];
        if (!store)
            store = LSmartPointer<CHoldingStore>(new CHoldingStore);
        store->updateFromItem(*item, mode);
    }
}

void CHoldingCache::holdingUpd(const LMessagePtr<CWyvMessage>& update)
{
    LMessagePtr<CHoldingsUpd> typed = message_downcast<CHoldingsUpd>(update);
    LSmartPointer<CHoldingList> list;
    if (typed->tryGetHoldingAcctList(list)) // an update without its list changes nothing
        updateHoldings(*list, CHoldingStore::EMode::Update);
}

void CHoldingCache::holdingQryResp(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = orders::resultOf(*response);
    if (result != orders::SUCCESS) {
        WYV_TRACE(orders::LOG_AREA, LOG_ERROR) << "holdingQryResp:request error:" << resultCodeName(result) << " "
                                               << orders::dumpOf(*response) << CTraceStream::endLine;
        return;
    }
    if (response->getTypeId() == CHoldingsQryResp::TYPE_ID) {
        LSmartPointer<CHoldingList> list;
        if (field::tryGetRecord(*response, FIELD_HOLDING_ACCT_LIST, list)) {
            updateHoldings(*list, CHoldingStore::EMode::Snapshot);
        } else {
            WYV_TRACE(orders::LOG_AREA, LOG_ERROR)
                << "Got HoldingQryResp with no list! Addr="
                << (response->hasField(CWyvMessage::FIELD_ADDRESS) ? response->getAddress() : "")
                << CTraceStream::endLine;
        }
    } else {
        WYV_TRACE(orders::LOG_AREA, LOG_ERROR) << "empty snapshot in HoldingQryResp" << CTraceStream::endLine;
    }
    if (!m_providing && m_address) {
        m_providing = true;
        broker().provideServiceComponent(m_address, CHoldingsQryReq::getType(), static_cast<IPublisher*>(this),
                                         static_cast<MessageHandler>(&CHoldingCache::answerQuery));
    }
}

void CHoldingCache::answerQuery(const LMessagePtr<CWyvMessage>& request)
{
    std::vector<const CHoldingStore*> stores;
    stores.reserve(m_storesByCode.size());
    for (const auto& [code, store] : m_storesByCode)
        stores.push_back(store.raw());
    CAnswerParts answer;
    answer.newResponse = [&] {
        return LMessagePtr<CWyvMessage>(CHoldingsQryResp::createResponseTo(request, orders::SUCCESS, 0));
    };
    answer.listId = FIELD_HOLDING_ACCT_LIST;
    answer.count = stores.size();
    answer.write = [&](size_t i, CGroupHelper& entry) { stores[i]->writeToItem(entry); };
    answer.increment = true;
    for (const auto& part : buildAnswerParts(answer))
        broker().sendQueryResponse(part);
}

} // namespace wyv
