/*
 * Turns plain item values into sealed messages and reads a client's answers back as messages or
 * keys. Both message builders write their fields through fillNews, so an answer's entries and a
 * single update leave out missing fields in the same way. A test passes the built messages to a
 * list; those that use the bus then query it with ask, which goes through the broker, and may
 * reduce the parts to their keys with keysOf. Items only borrow their texts, so the strings must
 * live at least until the message has been built.
 */
#pragma once
// The news tests' builders: items as the server or a feed sends them, in a
// NewsListQryResp or a NewsListUpd, and the answers a client gets.

#include "da/message/CNewsListQryReq.h"
#include "da/message/CNewsListQryResp.h"
#include "tests/support/ListAnswers.h"
#include "da/message/CNewsListUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/news/NewsList.h"
#include "tests/bus/broker/BusTestSupport.h"

#include <optional>
#include <string>
#include <vector>

namespace wyv::test {

struct CNewsItem {
    // The arguments go by position and may stop early: {7, nullptr, "Changed brief", std::nullopt,
    // nullptr, 3} sets key, brief and pages and leaves the other fields out of the message.
    CNewsItem(std::optional<uint32_t> k = {}, const char* r = nullptr, const char* b = nullptr,
              std::optional<int32_t> t = {}, const char* c = nullptr, std::optional<uint16_t> p = {})
        : key(k), ref(r), brief(b), time(t), code(c), pages(p)
    {
    }
    std::optional<uint32_t> key;
    const char* ref = nullptr;
    const char* brief = nullptr;
    std::optional<int32_t> time;
    const char* code = nullptr;
    std::optional<uint16_t> pages;
};

// Works on an answer's entry as well as on an update, since it needs only the setters they have in
// common. It asks whether a value is there, not what it is, so a key of 0 or an empty text is
// still written.
template <typename Target>
void fillNews(Target& target, const CNewsItem& item)
{
    if (item.key)
        target.setNewsKey(*item.key);
    if (item.ref)
        target.setNewsRef(item.ref);
    if (item.brief)
        target.setNewsBrief(item.brief);
    if (item.time)
        target.setNewsReleaseTime(TTime(*item.time));
    if (item.code)
        target.setNewsCode(item.code);
    if (item.pages)
        target.setNewsPages(*item.pages);
}

// part: PartialResponse when 0..2.
inline LMessagePtr<CWyvMessage> newsAnswer(const char* at, const std::vector<CNewsItem>& items, int part = -1,
                                           uint8_t result = 1)
{
    LMessagePtr<CNewsListQryResp> answer(CNewsListQryResp::createFromAddressText(0, at, result, 0));
    // Without items the list field itself is left out, which a reader sees as missing data and not
    // as a list of length zero.
    if (!items.empty())
        writeEntries(*answer->addNewsListQryData(), items,
                     [](auto& entry, const CNewsItem& item) { fillNews(entry, item); });
    return sealedPart(answer, part);
}

inline LMessagePtr<CWyvMessage> newsUpdate(const char* at, const CNewsItem& item)
{
    LMessagePtr<CNewsListUpd> update(CNewsListUpd::createFromAddressText(at, 1));
    fillNews(*update, item);
    // The message is sealed last, after all its fields are in.
    update->seal();
    return update;
}

class CNewsBusTest : public CBusTest {
protected:
    // Gets the main message set in place before a test builds or casts its first message.
    CNewsBusTest() { mainMessageSetInstance(); }

    // Every answer part a client gets to a query of the address.
    std::vector<LMessagePtr<CNewsListQryResp>> ask(const char* at)
    {
        auto who = recorder("client");
        LMessagePtr<CWyvMessage> query(CNewsListQryReq::createFromAddressText(at, 0));
        broker.sendQueryRequest(query, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                                EBrokerMode::Ordinary);
        // The responses are read only after the pump, because the query is answered through the
        // broker and the recorder has nothing complete to show before that.
        pump();
        std::vector<LMessagePtr<CNewsListQryResp>> parts;
        for (const auto& r : who->responses())
            parts.push_back(message_downcast<CNewsListQryResp>(r));
        return parts;
    }
    // The keys of the answer's entries, in answer order.
    static std::vector<uint32_t> keysOf(const std::vector<LMessagePtr<CNewsListQryResp>>& parts)
    {
        std::vector<uint32_t> keys;
        for (const auto& p : parts) {
            LSmartPointer<CNewsListList> list;
            // A part without news data, such as the answer of an empty list, adds no keys and does
            // not end the loop.
            if (!p->tryGetNewsListQryData(list))
                continue;
            while (auto e = list->nextEntry())
                keys.push_back(e->getNewsKey());
        }
        return keys;
    }
};

} // namespace wyv::test
