// The session filters over random order-book, trade and price-history
// messages: what they hand on parses, the session's own entries pass
// unchanged and no other broker's number or cross reference survives.
#include "tests/fuzz/order_filters/FuzzBytes.h"

#include "da/message/CHistoricalPriceQryResp.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrdersList.h"
#include "da/message/CPriceHistList.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CTradeUpd.h"
#include "da/message/CTradesList.h"
#include "da/message/MainMessageSet.h"
#include "dom/orders/BrokerIdFilters.h"
#include "dom/orders/FilterSupport.h"
#include "dom/orders/PriceHistRequestFilter.h"

#include <vector>

using namespace wyv;
using wyv::fuzz::CChoices;
using wyv::fuzz::require;

namespace {

constexpr uint16_t OWN = 120;

// The first byte gives OWN when it divides by 3; otherwise a second byte is read for the number.
// Bytes 4, 7 give 7, and 4, 120 give OWN again. Past the end of the input next() returns 0, so the
// result is OWN.
uint16_t broker(CChoices& c) { return c.below(3) == 0 ? OWN : static_cast<uint16_t>(c.below(200)); }

template <typename T>
LMessagePtr<T> open(uint16_t room)
{
    return LMessagePtr<T>(buildMessage<T>(room, [](T* m) { m->initFromAddressText(T::getType(), "X.EQ.ASX", 1); }));
}

// Builds one order book, filters it, then walks the entries as built and as filtered in step. The
// match is by position, so the filter must keep the order and the count of entries.
void orders(CChoices& c)
{
    LMessagePtr<COrderBookFullUpd> u = open<COrderBookFullUpd>(20000);
    const bool pt = c.flag();
    auto list = u->addOrderBookList();
    const int n = c.below(40);
    for (int i = 0; i < n; ++i) {
        auto e = list->addEntry();
        e->setOrderPrice(c.next());
        const uint8_t bits = c.next();
        if (bits & 1)
            e->setBrokerNumber(broker(c));
        if (bits & 2)
            e->setCrossReference("XR");
        // The added 1 keeps the volume between 1 and 256, so a 0 seen after filtering can only
        // have come from the filter.
        if (bits & 4)
            e->setUndisclosedVolume(c.next() + 1u);
        if (bits & 8)
            e->setHiddenVolume(c.next() + 1u);
        e->closeGroup();
    }
    list->closeGroup();
    u->seal();
    LMessagePtr<CWyvMessage> source(u), event = source;
    CBrokerIdOrderFilter filter;
    filter.setId(nullptr, OWN);
    filter.setParameter(pt ? "Pt" : "");
    require(filter.filterEvent(event));
    LSmartPointer<COrdersList> before = message_downcast<COrderBookFullUpd>(source)->getOrderBookList();
    // Each entry keeps its price, so only an empty list leaves none behind.
    LSmartPointer<COrdersList> after;
    if (!message_downcast<COrderBookFullUpd>(event)->tryGetOrderBookList(after)) {
        require(n == 0);
        return;
    }
    for (int i = 0; i < n; ++i) {
        auto b = before->nextEntry();
        const std::vector<uint8_t> original(b->groupStart() - 2, b->groupEnd());
        uint16_t number = 0;
        // An entry without a broker number counts as foreign and is held to the same checks as
        // another broker's.
        const bool own = b->tryGetBrokerNumber(number) && number == OWN;
        auto a = after->nextEntry();
        require(static_cast<bool>(a));
        if (own) {
            require(std::vector<uint8_t>(a->groupStart() - 2, a->groupEnd()) == original);
            continue;
        }
        // Pt spares field 360 only; 369 and 520 have to go in either mode. The undisclosed volume
        // may be missing or be present as 0.
        uint64_t volume = 0;
        require(pt || !a->hasField(360));
        require(!a->hasField(369) && !a->hasField(520));
        require(!a->tryGetUndisclosedVolume(volume) || volume == 0);
    }
    require(!after->nextEntry());
}

// The price is set on every trade because checkTrade reads it back without testing for it. Bits 5,
// for example, gives both sides a broker number and neither a cross reference.
void writeTrade(CTradeItem& t, CChoices& c)
{
    const uint8_t bits = c.next();
    t.setTradePrice(c.next());
    if (bits & 1)
        t.setBuyBrokerNumber(broker(c));
    if (bits & 2)
        t.setBuyXReference("B");
    if (bits & 4)
        t.setSellBrokerNumber(broker(c));
    if (bits & 8)
        t.setSellXReference("S");
}

// Every side that is not the session's lost its cross reference (and its
// number, unless Pt); a trade of the session on both sides is whole.
void checkTrade(const CTradeItem& before, const CTradeItem& after, bool pt)
{
    uint16_t buy = 0, sell = 0;
    const bool ownBuy = before.tryGetBuyBrokerNumber(buy) && buy == OWN;
    const bool ownSell = before.tryGetSellBrokerNumber(sell) && sell == OWN;
    if (!ownBuy)
        require(!after.hasField(383) && (pt || !after.hasField(379)));
    if (!ownSell)
        require(!after.hasField(384) && (pt || !after.hasField(380)));
    // Only here can the whole group be compared: with one foreign side, the bytes differ as soon
    // as that side loses a field.
    if (ownBuy && ownSell)
        require(std::vector<uint8_t>(before.groupStart(), before.groupEnd()) ==
                std::vector<uint8_t>(after.groupStart(), after.groupEnd()));
    require(after.getTradePrice() == before.getTradePrice());
}

void trades(CChoices& c)
{
    const bool pt = c.flag();
    CBrokerIdTradeFilter filter;
    filter.setId(nullptr, OWN);
    filter.setParameter(pt ? "Pt" : "");
    LMessagePtr<CTradeUpd> u(CTradeUpd::createFromAddressText("X.EQ.ASX", 1));
    auto t = u->addTradeGroup();
    writeTrade(*t, c);
    t->closeGroup();
    u->seal();
    LMessagePtr<CWyvMessage> source(u), event = source;
    require(filter.filterEvent(event));
    checkTrade(*message_downcast<CTradeUpd>(source)->getTradeGroup(),
               *message_downcast<CTradeUpd>(event)->getTradeGroup(), pt);

    LMessagePtr<CTradeQryResp> r(CTradeQryResp::createFromAddressText(7, "X.EQ.ASX", 1, 0));
    auto list = r->addCOS();
    const int n = c.below(30);
    for (int i = 0; i < n; ++i) {
        auto e = list->addEntry();
        writeTrade(*e, c);
        e->closeGroup();
    }
    list->closeGroup();
    r->seal();
    LMessagePtr<CWyvMessage> answer(r), original = answer;
    filter.filterResponse(answer);
    auto before = message_downcast<CTradeQryResp>(original)->getCOS();
    auto after = message_downcast<CTradeQryResp>(answer)->getCOS();
    for (int i = 0; i < n; ++i) {
        auto b = before->nextEntry();
        auto a = after->nextEntry();
        require(static_cast<bool>(a));
        checkTrade(*b, *a, pt);
    }
    require(!after->nextEntry());
}

// Sends one query and one to three answers through the same filter and checks, for each answer,
// how many price points come out. The request goes first, as the answers reuse its transaction id.
void prices(CChoices& c)
{
    CPriceHistRequestFilter filter;
    LMessagePtr<CWyvMessage> query(buildMessage<CRequestMessage>(100, [&](CRequestMessage* m) {
        m->initText(typeDefinition(CPriceHistRequestFilter::HISTORICAL_PRICE_QRY_REQ), "X.HST.ASX", 0);
        const uint8_t adjusted = c.flag();
        m->putField(CPriceHistRequestFilter::FIELD_ADJUSTED, &adjusted);
    }));
    require(filter.filterRequest(query));
    const int parts = 1 + c.below(3);
    for (int part = 0; part < parts; ++part) {
        LMessagePtr<CHistoricalPriceQryResp> r(
            CHistoricalPriceQryResp::createFromAddressText(query->getTransactionId(), "X.HST.ASX", 1, 0));
        auto list = r->addPriceHist();
        const int n = c.below(30);
        int pointsIn = 0;
        for (int i = 0; i < n; ++i) {
            auto e = list->addEntry();
            const uint8_t bits = c.next();
            e->setPriceDate(TTime(i));
            // A row with the mark is not a price point: it is left out of pointsIn and must not
            // come out. Its factor runs from 0 to about 3.98.
            if (bits & 1) {
                e->setClosingPrice(CPriceHistRequestFilter::DILUTION_MARK);
                e->setDilutionFactor(static_cast<float>(c.next()) / 64.0f);
            } else {
                if (bits & 2)
                    e->setClosingPrice(static_cast<int8_t>(c.next()) * 1000);
                if (bits & 4)
                    e->setVWAP(c.next() * 10);
                if (bits & 8)
                    e->setTotalTradedVolume(uint64_t{c.next()} * 100u);
                if (bits & 16)
                    e->setDilutionFactor(1.0f);
                // A row counts once if it has a closing price or a volume. Bits 10 has both and
                // adds 1; bits 20 has only a VWAP and a factor of 1, adds 0, and the filter has to
                // drop it.
                pointsIn += (bits & 2) || (bits & 8);
            }
            e->closeGroup();
        }
        list->closeGroup();
        // The first part is marked 0, a middle one 1 and the last 2, so two parts give 0, 2 and
        // three give 0, 1, 2. A lone answer gets no mark.
        if (parts > 1)
            r->setPartialResponse(part == 0 ? 0 : part + 1 == parts ? 2 : 1, false);
        r->seal();
        LMessagePtr<CWyvMessage> answer(r);
        filter.filterResponse(answer);
        auto out = message_downcast<CHistoricalPriceQryResp>(answer)->getPriceHist();
        int pointsOut = 0;
        while (auto e = out->nextEntry()) {
            int32_t closing = 0;
            require(!e->tryGetClosingPrice(closing) || closing != CPriceHistRequestFilter::DILUTION_MARK);
            ++pointsOut;
        }
        // Counted part by part, so the filter can't hold rows back for a later part.
        require(pointsOut == pointsIn);
    }
    // Once the last of several parts has passed, the filter must have let go of the query.
    require(filter.trackedQueries() == 0 || parts == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs for the first input only; the set-up then serves every later input in the process.
    static const bool ready = [] {
        mainMessageSetInstance();
        initTradeFilterFields();
        initOrderFilterFields();
        initPriceHistFilterFields();
        return true;
    }();
    (void)ready;
    CChoices choices(data, size);
    // The first byte picks the scenario; an empty input reads as 0 and runs orders with an empty
    // book.
    switch (choices.below(3)) {
        case 0: orders(choices); break;
        case 1: trades(choices); break;
        default: prices(choices); break;
    }
    return 0;
}
