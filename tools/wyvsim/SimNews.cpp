#include "tools/wyvsim/SimNews.h"

#include "da/message/CBrokerRecommendationQryReq.h"
#include "da/message/CBrokerRecommendationQryResp.h"
#include "da/message/CBrokerRecommendationUpd.h"
#include "da/message/CBrokerResearchQryReq.h"
#include "da/message/CBrokerResearchQryResp.h"
#include "da/message/CBrokerResearchUpd.h"
#include "da/message/CNewsListQryReq.h"
#include "da/message/CNewsListQryResp.h"
#include "da/message/CNewsListUpd.h"

#include <atomic>
#include <ctime>
#include <sstream>

namespace wyv::sim {

namespace {

std::atomic<int> g_items{10};
std::atomic<int> g_briefBytes{40};
constexpr int32_t FIRST_RELEASE = 1700000000;
// A part of the list is closed past this many bytes.
constexpr uint16_t PART_BYTES = 20000;

std::string briefOf(uint32_t key, int bytes)
{
    std::string brief = "News " + std::to_string(key) + " ";
    if (static_cast<int>(brief.size()) < bytes)
        brief.append(static_cast<size_t>(bytes) - brief.size(), 'n');
    return brief;
}

// Item k (from 1) of every list: released a minute after item k - 1.
template <typename Target>
void fillItem(Target& t, uint32_t key, int32_t released, const std::string& brief)
{
    t.setNewsKey(key);
    t.setNewsRef(("R" + std::to_string(key)).c_str());
    t.setNewsCode("ANN");
    t.setNewsReleaseTime(TTime(released));
    t.setNewsBrief(brief.c_str());
    t.setNewsPages(1);
    t.setNewsSource(1);
}

std::vector<Message> newsParts(const CWyvMessage& request)
{
    const int items = g_items.load();
    const int bytes = g_briefBytes.load();
    std::vector<LMessagePtr<CNewsListQryResp>> parts;
    LSmartPointer<CNewsListList> list;
    for (int k = 1; k <= items; ++k) {
        if (!list) {
            parts.emplace_back(
                CNewsListQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
            list = parts.back()->addNewsListQryData();
        }
        auto entry = list->addEntry();
        const auto key = static_cast<uint32_t>(k);
        fillItem(*entry, key, FIRST_RELEASE + 60 * k, briefOf(key, bytes));
        entry->closeGroup();
        if (parts.back()->getUsedLength() > PART_BYTES || k == items) {
            list->closeGroup();
            list = LSmartPointer<CNewsListList>();
        }
    }
    if (parts.empty())
        parts.emplace_back(
            CNewsListQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
    std::vector<Message> out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts.size() > 1)
            parts[i]->setPartialResponse(i == 0 ? 0 : i + 1 == parts.size() ? 2 : 1, false);
        out.push_back(sealed(parts[i]));
    }
    return out;
}

template <typename T>
void fillRecommendation(T& m, const std::string& address, uint32_t n)
{
    m.setTargetPrice(simPrice(address, n) + 100);
    m.setRecommendTradeAction(n % 2 == 0 ? 'B' : 'H');
}

template <typename T>
void fillResearch(T& m, uint32_t n)
{
    m.setAnalyst(("Analyst " + std::to_string(n % 3)).c_str());
    auto list = m.addResearchEstimates();
    for (uint32_t i = 0; i < 3; ++i) {
        auto item = list->addEntry();
        item->setReportDate(TTime(static_cast<int32_t>(FIRST_RELEASE + 86400 * i)));
        item->setCalcBase('A');
        item->setProfit(1000000 + 1000 * static_cast<int64_t>(n + i));
        item->setEarningsPerShare(50 + n + i);
        item->closeGroup();
    }
    list->closeGroup();
}

} // namespace

std::vector<CSimFeed> newsFeeds()
{
    return {
        {CNewsListQryReq::TYPE_ID, "news", [](const CWyvMessage& request) { return newsParts(request).front(); },
         [](const std::string& address, uint32_t n) {
             LMessagePtr<CNewsListUpd> m(CNewsListUpd::createFromAddressText(address.c_str(), n));
             const uint32_t key = 1000000 + n;
             fillItem(*m, key, static_cast<int32_t>(std::time(nullptr)), briefOf(key, 20));
             return sealed(m);
         },
         newsParts},
        {CBrokerRecommendationQryReq::TYPE_ID, "recommendation",
         [](const CWyvMessage& request) {
             LMessagePtr<CBrokerRecommendationQryResp> r(CBrokerRecommendationQryResp::createFromAddressText(
                 request.getTransactionId(), request.getAddress(), 1, 0));
             fillRecommendation(*r, request.getAddress(), 0);
             return sealed(r);
         },
         [](const std::string& address, uint32_t n) {
             LMessagePtr<CBrokerRecommendationUpd> m(
                 CBrokerRecommendationUpd::createFromAddressText(address.c_str(), n));
             fillRecommendation(*m, address, n);
             return sealed(m);
         }},
        {CBrokerResearchQryReq::TYPE_ID, "research",
         [](const CWyvMessage& request) {
             LMessagePtr<CBrokerResearchQryResp> r(
                 CBrokerResearchQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
             fillResearch(*r, 0);
             return sealed(r);
         },
         [](const std::string& address, uint32_t n) {
             LMessagePtr<CBrokerResearchUpd> m(CBrokerResearchUpd::createFromAddressText(address.c_str(), n));
             fillResearch(*m, n);
             return sealed(m);
         }},
    };
}

std::optional<std::string> newsControl(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    int items = -1, bytes = -1;
    if (!(in >> command) || command != "news")
        return std::nullopt;
    if (!(in >> items >> bytes) || items < 0 || bytes < 0 || items > 100000 || bytes > 30000)
        return std::string("error: news takes ITEMS BYTES");
    g_items = items;
    g_briefBytes = bytes;
    return "ok news " + std::to_string(items) + " " + std::to_string(bytes);
}

} // namespace wyv::sim
