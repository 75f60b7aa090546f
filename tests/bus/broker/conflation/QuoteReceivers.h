#pragma once
// The receivers of the state updates that conflate, each the real one: the
// gateway's caches (an equity's prices and properties, a live depth's and a
// derivative's top of book) and kvhub2's parser and security item. A
// runTwins takes updates one by one on one side and conflated on the others,
// through each place that conflates with the gateway's policy: the broker
// queue's conflation map and a link's outbox; their states tell whether they
// ended alike. WyvComApi reads none of these types (it hands a
// client's messages through as they are), so it holds no state of them.
//
// Steps are made of the catalogue's fields: the group's fields by the merge
// rules' table, with values sized by the dictionary.

#include "bus/broker/ConflationRules.h"
#include "bus/broker/QuoteConflation.h"
#include "dom/orderbook/CacheBroker.h"
#include "dom/orderbook/LiveDepth.h"
#include "dom/security/Equity.h"
#include "dom/security/Kinds.h"

#include "app/kvhub2/feed/codec/WendrixMessageParser.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/model/MarketDataMessages.h"
#include "app/kvhub2/services/Services.h"

#include "bus/broker/MessageBroker.h"
#include "da/message/CClearFieldList.h"
#include "da/message/CEquityPropertiesItem.h"
#include "da/message/CEquityPropertyUpd.h"
#include "da/message/COrderBookTopSummaryItem.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/CPriceItem.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CTradeItem.h"
#include "da/message/CTradeUpd.h"
#include "da/message/MainMessageSet.h"
#include "sys/connection/LinkOutbox.h"
#include "sys/message/ConflationMap.h"
#include "sys/message/TypeDictionary.h"
#include "sys/message/GroupHelper.h"
#include "sys/message/TypedMessage.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace wyv::test {

// One update: the fields of its group (a value, or a text for a text field),
// the prices it clears and the rest.
struct CQuoteStep {
    std::vector<std::pair<uint16_t, int64_t>> fields;
    std::vector<std::pair<uint16_t, std::string>> texts = {};
    std::vector<uint16_t> clears = {}; // ClearFields (a price update's)
    bool clearInfo = false;
    bool noGroup = false;
};

constexpr uint16_t CLEAR_INFO = 529;

inline const conflation::CTypeRules& rulesOf(uint16_t type)
{
    for (const conflation::CTypeRules& rules : conflation::TYPES)
        if (rules.type == type)
            return rules;
    std::abort();
}

inline LMessagePtr<CWyvMessage> quoteUpdate(uint16_t type, const std::string& at, const CQuoteStep& step,
                                            uint32_t sequence)
{
    LMessagePtr<CWyvMessage> m(buildMessage<CWyvMessage>(2000, [&](CWyvMessage* u) {
        u->initText(CMessageTypeRegistry::instance()->getType(type), at.c_str(), sequence);
        if (!step.noGroup) {
            CGroupHelper group(u, rulesOf(type).group);
            for (const auto& [id, value] : step.fields)
                u->putField(id, &value);
            for (const auto& [id, text] : step.texts)
                u->putField(id, text.c_str());
            group.closeGroup();
        }
        if (!step.clears.empty()) {
            auto list = static_cast<CPriceUpd*>(u)->addClearFields();
            for (const uint16_t id : step.clears) {
                auto item = list->addEntry();
                item->setClearField(id);
                item->closeGroup();
            }
            list->closeGroup();
        }
        if (step.clearInfo) {
            const uint8_t no = 0;
            u->putField(CLEAR_INFO, &no);
        }
    }));
    m->seal();
    return m;
}

// The bytes of a group as a cache writes what it holds: its fields in one
// order, so equal bytes are equal state.
template <typename Fill>
std::string written(uint16_t type, uint16_t group, Fill fill)
{
    LMessagePtr<CWyvMessage> m(buildMessage<CWyvMessage>(2000, [&](CWyvMessage* u) {
        u->initText(CMessageTypeRegistry::instance()->getType(type), "W", 0);
        fill(*u);
    }));
    const CFieldValue v = m->findFieldValue(group);
    std::string out;
    char hex[4];
    for (uint16_t i = 0; v.data && i < v.length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", v.data[i]);
        out += hex;
    }
    return out;
}

// The gateway's caches of one address.
class CGatewayCaches {
public:
    explicit CGatewayCaches(const std::string& at)
    {
        broker();
        m_equity->setName(at);
        m_option->setName(at);
        m_depth->setAddress(LSmartPointer<CAddress>(new CAddress(at.c_str())));
    }
    // As the broker runs a handler: what it throws is logged and the
    // message is gone.
    void apply(const LMessagePtr<CWyvMessage>& m)
    {
        try {
            dispatch(m);
        } catch (const std::exception&) {
            ++m_refused;
        }
    }
    void dispatch(const LMessagePtr<CWyvMessage>& m)
    {
        switch (m->getTypeId()) {
            case CPriceUpd::TYPE_ID: m_equity->priceUpd(m); break;
            case CTradeUpd::TYPE_ID: m_equity->tradeUpd(m); break;
            case CEquityPropertyUpd::TYPE_ID: m_equity->equityPropertyUpd(m); break;
            case COrderBookTopSummaryUpd::TYPE_ID:
                m_depth->orderBookTopSummaryUpd(m);
                m_option->orderBookTopSummaryUpd(m);
                break;
            default: break;
        }
    }
    std::string state() const
    {
        std::string out = "prices " + written(CPriceUpd::TYPE_ID, 361, [&](CWyvMessage& u) {
                              auto group = static_cast<CPriceUpd&>(u).addPriceGroup();
                              m_equity->writePrices(*group);
                              group->closeGroup();
                          });
        out += "\nproperties " + written(CEquityPropertyUpd::TYPE_ID, 410, [&](CWyvMessage& u) {
                   auto group = static_cast<CEquityPropertyUpd&>(u).addEquityPropertiesGroup();
                   m_equity->properties().write(*group);
                   group->closeGroup();
               });
        out += "\nlive depth " + written(COrderBookTopSummaryUpd::TYPE_ID, 363, [&](CWyvMessage& u) {
                   auto group = static_cast<COrderBookTopSummaryUpd&>(u).addOrderBookTopSummaryGroup();
                   m_depth->writeTopSummary(*group, true, true);
                   group->closeGroup();
               });
        out += "\nderivative " + written(COrderBookTopSummaryUpd::TYPE_ID, 363, [&](CWyvMessage& u) {
                   auto group = static_cast<COrderBookTopSummaryUpd&>(u).addOrderBookTopSummaryGroup();
                   m_option->topOfBook().write(*group, true, true);
                   group->closeGroup();
               });
        return out;
    }
    size_t refused() const { return m_refused; }

private:
    struct CContainer : IModelContainer {};
    // The caches reach the broker for their services: one for the process.
    static CMessageBroker& broker()
    {
        static std::unique_ptr<CMessageBroker> broker = [] {
            mainMessageSetInstance();
            CMessageBroker::CSettings settings;
            settings.timerCapacity = 16;
            auto b = std::make_unique<CMessageBroker>(settings);
            setCacheBroker(b.get());
            return b;
        }();
        return *broker;
    }
    LSmartPointer<CEquity> m_equity{new CEquity};
    LSmartPointer<COptionSeries> m_option{new COptionSeries};
    CContainer m_owner;
    LSmartPointer<CLiveDepth> m_depth{new CLiveDepth(&m_owner)};
    size_t m_refused = 0;
};

// kvhub2's parser and security item of one address.
class CKvhub2Security {
public:
    CKvhub2Security()
        : m_parser(m_services), m_item(m_services, 0, std::make_unique<ulmar::TDataDefinition_Security>("X", 3), false)
    {
    }
    void apply(const LMessagePtr<CWyvMessage>& m)
    {
        const uint8_t* b = m->bytes();
        const ulmar::TBytes bytes(b, b + m->getLength());
        // As its gateway reader does: a message it cannot parse is dropped.
        ulmar::TWyvMessagePtr parsed;
        try {
            parsed = m_parser.CheckRawMessage(bytes);
        } catch (const ulmar::EMessageParseError&) {
        }
        if (!parsed)
            return;
        auto data = parsed->TakeDataMessage();
        // A trade is another item's.
        if (dynamic_cast<const ulmar::TDataMessage_Security*>(data.get()))
            m_item.ProcessDataMessage(*data, ++m_time);
    }
    std::string state() const
    {
        std::string out;
        for (int id = 0; id < ulmar::SecurityFieldIdCount; ++id) {
            out += std::to_string(id) + "=";
            if (m_item.IsFieldNull(id)) {
                out += "null ";
                continue;
            }
            std::visit([&](const auto& v) { out += text(v) + " "; },
                       m_item.Value(static_cast<ulmar::TSecurityFieldId>(id)));
        }
        out += "status=" + std::to_string(static_cast<int>(m_item.Status()));
        return out;
    }

private:
    static std::string text(std::monostate) { return "-"; }
    static std::string text(const std::string& v) { return "'" + v + "'"; }
    static std::string text(const ulmar::TCurrency& v) { return std::to_string(v.Scaled) + "c"; }
    static std::string text(const ulmar::TMonthArray& v)
    {
        std::string out = "[";
        for (const uint8_t m : v)
            out += std::to_string(m) + ",";
        return out + "]";
    }
    template <typename T>
    static std::string text(const T& v)
    {
        return std::to_string(v);
    }
    ulmar::TServices m_services;
    ulmar::TMessageParser m_parser;
    ulmar::TSecurity m_item;
    double m_time = 0;
};

// Random steps of a type from a source of bytes (a fuzzer's input, or a
// seeded generator): fields of the group by the rules' table, clears,
// ClearInfo, ClearRow, an empty group and none.
template <typename Next>
CQuoteStep randomStep(uint16_t type, Next next)
{
    const conflation::CTypeRules& rules = rulesOf(type);
    CQuoteStep step;
    const uint8_t kind = next();
    if (kind % 16 == 0)
        step.clearInfo = true;
    if (kind % 16 == 1)
        step.noGroup = true;
    const size_t count = kind % 16 == 2 ? 0 : 1 + next() % 6;
    for (size_t n = 0; n < count; ++n) {
        const conflation::CFieldRule& field = rules.fields[next() % rules.fieldCount];
        bool twice = false;
        for (const auto& [id, value] : step.fields)
            twice |= id == field.id;
        for (const auto& [id, text] : step.texts)
            twice |= id == field.id;
        if (twice && next() % 8 != 0)
            continue; // a field twice now and then
        const uint32_t dictionaryStep = CTypeDictionary::instance()->stepOf(field.id);
        if (dictionaryStep & CTypeDictionary::STEP_TEXT) {
            static const char* const texts[] = {"", "A", "XD"};
            step.texts.push_back({field.id, texts[next() % 3]});
        } else {
            // Few values, so that equal ones come often.
            step.fields.push_back({field.id, int64_t{1} + next() % 4});
        }
    }
    if (type == CPriceUpd::TYPE_ID && next() % 6 == 0)
        for (size_t n = 1 + next() % 2; n > 0; --n)
            step.clears.push_back(rules.fields[next() % rules.fieldCount].id);
    return step;
}

// A step as a line of text, for a failure's message.
inline std::string describe(const CQuoteStep& step)
{
    std::string out = step.noGroup ? "(no group)" : "{";
    for (const auto& [id, value] : step.fields)
        out += " " + CTypeDictionary::instance()->getInfo(id).getName() + "=" + std::to_string(value);
    for (const auto& [id, text] : step.texts)
        out += " " + CTypeDictionary::instance()->getInfo(id).getName() + "='" + text + "'";
    out += step.noGroup ? "" : " }";
    for (const uint16_t id : step.clears)
        out += " clear " + CTypeDictionary::instance()->getInfo(id).getName();
    return out + (step.clearInfo ? " ClearInfo" : "");
}

inline std::string describe(const std::vector<CQuoteStep>& steps)
{
    std::string out;
    for (const CQuoteStep& step : steps)
        out += describe(step) + "\n";
    return out;
}

// Every receiver of one address.
class CQuoteReceivers {
public:
    explicit CQuoteReceivers(const std::string& at) : m_gateway(at) {}
    void apply(const LMessagePtr<CWyvMessage>& m)
    {
        m_gateway.apply(m);
        m_kvhub2.apply(m);
    }
    std::string gatewayState() const { return m_gateway.state(); }
    std::string kvhub2State() const { return m_kvhub2.state(); }

private:
    CGatewayCaches m_gateway;
    CKvhub2Security m_kvhub2;
};

// The updates one by one on one side and conflated on the others; the
// messages before and the base steps go to all one by one first.
struct CTwinResult {
    std::string oneByOneGateway, conflatedGateway, oneByOneKvhub2, conflatedKvhub2;
    std::string outboxGateway, outboxKvhub2; // conflated in a link's outbox
    size_t sent = 0;                         // messages the map let out
    size_t outboxSent = 0;                   // and the outbox
    bool equal() const
    {
        return oneByOneGateway == conflatedGateway && oneByOneKvhub2 == conflatedKvhub2 &&
               oneByOneGateway == outboxGateway && oneByOneKvhub2 == outboxKvhub2;
    }
};

inline CTwinResult runTwins(uint16_t type, const std::vector<CQuoteStep>& base, const std::vector<CQuoteStep>& steps,
                            const IConflationPolicy& policy, const std::vector<LMessagePtr<CWyvMessage>>& before = {})
{
    const std::string at = "X.EQ.ASX";
    CQuoteReceivers each(at), conflated(at), outboxed(at);
    const auto toAll = [&](const LMessagePtr<CWyvMessage>& m) {
        each.apply(m);
        conflated.apply(m);
        outboxed.apply(m);
    };
    for (const auto& m : before)
        toAll(m);
    uint32_t sequence = 1;
    for (const CQuoteStep& step : base)
        toAll(quoteUpdate(type, at, step, sequence++));
    CConflationMap pending(policy);
    CLinkOutbox outbox(&policy, SIZE_MAX, 0);
    for (const CQuoteStep& step : steps) {
        const auto m = quoteUpdate(type, at, step, sequence++);
        each.apply(m);
        pending.offer(m);
        outbox.offer(m, true);
    }
    std::vector<LMessagePtr<CWyvMessage>> out, outOfBox;
    pending.drain(out);
    for (const auto& m : out)
        conflated.apply(m);
    outbox.take(outOfBox, SIZE_MAX);
    for (const auto& m : outOfBox)
        outboxed.apply(m);
    return {each.gatewayState(),     conflated.gatewayState(), each.kvhub2State(), conflated.kvhub2State(),
            outboxed.gatewayState(), outboxed.kvhub2State(),   out.size(),         outOfBox.size()};
}

} // namespace wyv::test
