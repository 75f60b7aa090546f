/*
 * Turns the price messages of one security into a stored record and answers price queries from it.
 * The broker asks for a handler by update type, and streamHandler gives the update or the answer
 * handler of that stream. Updates go through priceUpd into applyPrices and change part of the
 * record, while a snapshot group taken by priceQryResp replaces it. That first answer also puts
 * priceQryReq into service, which writes the record back out through writePrices. These steps
 * share one recursive lock, so they can call one another while holding it.
 */
#include "dom/security/Security.h"

#include "dom/orderbook/CacheBroker.h"
#include "dom/security/TradeBudget.h"

#include "da/message/CClearFieldItem.h"
#include "da/message/CClearFieldList.h"
#include "da/message/CPriceItem.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/CPriceQryResp.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeUpd.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <array>

namespace wyv {

namespace {
constexpr uint16_t FIELD_CLEAR_INFO = 529;
constexpr uint16_t FIELD_PRICE_GROUP = 361;
constexpr uint16_t FIELD_CLEAR_FIELDS = 555;

// The fields an update is read for. applyPrices finds them in one walk of
// the entry's decoded fields where its view holds them all, not in one
// lookup each.
enum EPriceSlot : uint8_t {
    SLOT_OPENING,
    SLOT_HIGH,
    SLOT_LOW,
    SLOT_LAST,
    SLOT_VWAP,
    SLOT_INDICATIVE,
    SLOT_CLOSING,
    SLOT_VOLUME,
    SLOT_TRADES,
    SLOT_SURPLUS,
    SLOT_EQUILIBRIUM,
    SLOT_TURNOVER,
    SLOT_MOVEMENT,
    SLOT_STATUS,
    SLOT_BASIS,
    SLOT_NOTE,
    SLOT_INTEREST,
    SLOT_COUNT
};
constexpr uint16_t PRICE_FIELD_IDS[SLOT_COUNT] = {273, 277, 276, 16,  551, 374, 275, 371, 295,
                                                  373, 462, 372, 375, 377, 376, 515, 296};
static_assert(SLOT_COUNT <= 32, "slots are marked in one word");

// Each id's slot by a table, not a switch: the switch's search cost about
// 16 instructions an entry of every update.
constexpr size_t SLOT_TABLE_SIZE = 1024;
// Built while compiling, so an id of 1024 or more in PRICE_FIELD_IDS stops the build instead of
// writing past the table.
constexpr std::array<int8_t, SLOT_TABLE_SIZE> SLOT_BY_ID = [] {
    std::array<int8_t, SLOT_TABLE_SIZE> table{};
    // Slot 0 is a real slot, so ids without one need -1 and not the zero the table starts with.
    table.fill(-1);
    for (int s = 0; s < SLOT_COUNT; ++s)
        table[PRICE_FIELD_IDS[s]] = static_cast<int8_t>(s);
    return table;
}();

constexpr int slotOfField(uint16_t id) { return id < SLOT_TABLE_SIZE ? SLOT_BY_ID[id] : -1; }

constexpr bool slotsMatchIds()
{
    for (int s = 0; s < SLOT_COUNT; ++s)
        if (slotOfField(PRICE_FIELD_IDS[s]) != s)
            return false;
    return true;
}
static_assert(slotsMatchIds(), "every slot's id maps back to it, so no two slots share an id");

// Each field's value as the entry's first lookup of it finds it, null when
// absent.
std::array<const uint8_t*, SLOT_COUNT> findPriceFields(const CPriceItem& group)
{
    std::array<const uint8_t*, SLOT_COUNT> at{};
    const uint16_t* ids = nullptr;
    const CFieldValue* values = nullptr;
    size_t count = 0;
    if (!group.indexedFields(ids, values, count)) {
        for (int s = 0; s < SLOT_COUNT; ++s)
            at[s] = group.findField(PRICE_FIELD_IDS[s]);
        return at;
    }
    uint32_t seen = 0; // the first entry of an id wins, as in a lookup
    // With ids 16, 277, 16 the third entry is passed over, since bit 3 is set by then. An id
    // without a slot, such as 529, gives -1 and has to be sorted out before the shift by s.
    for (size_t k = 0; k < count; ++k) {
        const int s = slotOfField(ids[k]);
        if (s < 0 || (seen & (1u << s)))
            continue;
        seen |= 1u << s;
        at[s] = values[k].data;
    }
    return at;
}

// Null leaves out as it was, which is how a partial update keeps earlier values. V is deduced from
// the target, so the type of a record field decides how its bytes are decoded and must fit the
// field in the message.
template <typename V>
bool take(const uint8_t* at, V& out)
{
    if (!at)
        return false;
    out = field::decode<V>(at);
    return true;
}

// The prices kept with a presence flag: each is taken when an entry carries
// it and dropped by a ClearField naming its field.
struct CFlaggedPrice {
    EPriceSlot slot;
    int32_t CPriceRecord::*value;
    bool CPriceRecord::*present;
};
// One table serves both taking and clearing in applyPrices. writePrices does not use it, so a new
// row needs its own lines there.
const CFlaggedPrice FLAGGED_PRICES[] = {
    {SLOT_OPENING, &CPriceRecord::openingPrice, &CPriceRecord::hasOpeningPrice},
    {SLOT_HIGH, &CPriceRecord::highPrice, &CPriceRecord::hasHighPrice},
    {SLOT_LOW, &CPriceRecord::lowPrice, &CPriceRecord::hasLowPrice},
    {SLOT_LAST, &CPriceRecord::lastPrice, &CPriceRecord::hasLastPrice},
    {SLOT_VWAP, &CPriceRecord::vwap, &CPriceRecord::hasVwap},
    {SLOT_INDICATIVE, &CPriceRecord::indicativePrice, &CPriceRecord::hasIndicativePrice},
};
} // namespace

const char* tradeStateToString(uint8_t state)
{
    switch (state) {
        case 0: return "NEW";
        case 1: return "REVERSING";
        case 2: return "CANCELLED";
        case 3: return "EXISTING";
        case 4: return "CHANGE";
        case 255: return "NO_STATE";
        default: return "error, unknown TradeState";
    }
}

CSecurity::CSecurity() { clearMarketData(); }

CSecurity::~CSecurity()
{
    RecursiveLockGuard guard(m_lock);
    // Takes this security's trades out of the shared budget's count, which would otherwise go on
    // including them.
    CTradeBudget::instance().changed(m_trades.size(), 0);
}

void CSecurity::provide(const CMessageTypeDef& requestType, MessageHandler handler)
{
    cacheBroker().provideServiceComponent(m_address, requestType, provider(), handler);
}

std::string CSecurity::getName() const
{
    RecursiveLockGuard guard(m_lock);
    return m_code;
}

void CSecurity::setName(const std::string& name)
{
    RecursiveLockGuard guard(m_lock);
    m_address = LSmartPointer<CAddress>(new CAddress(name));
    m_code = m_address->withoutLastTwoParts();
}

void CSecurity::markChanged()
{
    RecursiveLockGuard guard(m_lock);
    m_fullSnapshot = false;
    m_cached = true;
}

MessageHandler CSecurity::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return streamHandler(type.getId(), false);
}

MessageHandler CSecurity::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return streamHandler(type.getId(), true);
}

MessageHandler CSecurity::pickHandler(std::span<const CStreamHandlers> streams, uint16_t typeId, bool response,
                                      MessageHandler fallback)
{
    // The type is that of the updates even when the answer handler is wanted, so one row serves
    // both.
    for (const CStreamHandlers& stream : streams)
        if (stream.typeId == typeId)
            return response ? stream.response : stream.update;
    return fallback;
}

MessageHandler CSecurity::streamHandler(uint16_t typeId, bool response)
{
    static const CStreamHandlers streams[] = {
        {CPriceUpd::TYPE_ID, handlerOf(&CSecurity::priceUpd), handlerOf(&CSecurity::priceQryResp)},
        {CTradeUpd::TYPE_ID, handlerOf(&CSecurity::tradeUpd), handlerOf(&CSecurity::tradeQryResp)},
    };
    return pickHandler(streams, typeId, response, nullptr);
}

void CSecurity::startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    RecursiveLockGuard guard(m_lock);
    if (type.getId() == CPriceUpd::TYPE_ID)
        subscribeUpdates();
}

void CSecurity::stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    RecursiveLockGuard guard(m_lock);
    if (type.getId() == CPriceUpd::TYPE_ID)
        unsubscribeUpdates();
}

void CSecurity::subscribeUpdates()
{
    RecursiveLockGuard guard(m_lock);
    cacheSubscribeOnce<CPriceQryReq>(m_pricesSubscribed, m_address, this, handlerOf(&CSecurity::priceUpd),
                                     handlerOf(&CSecurity::priceQryResp));
}

void CSecurity::unsubscribeUpdates()
{
    RecursiveLockGuard guard(m_lock);
    cacheUnsubscribeOnce(m_pricesSubscribed, m_address, CPriceUpd::getType(), this);
}

void CSecurity::unregisterBroker()
{
    RecursiveLockGuard guard(m_lock);
    // An object marked by markChanged keeps its subscription here. In component mode it ends and
    // the count restarts, so that a new registration counts its snapshots afresh.
    if (!m_cached) {
        unsubscribeUpdates();
        m_snapshots = 0;
    }
    // The address is null until setName has run. The call is virtual, so a kind can also revoke
    // the services it added.
    if (m_address)
        unregisterServices(m_address);
}

void CSecurity::unregisterServices(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(m_lock);
    revokeOnce(m_priceServices, address, CPriceQryReq::getType());
    revokeOnce(m_tradeServices, address, CTradeQryReq::getType());
}

void CSecurity::clearMarketData()
{
    // Also runs from the constructor and as the first step of a full snapshot. Trades and sequence
    // numbers stay. The text of the status note may stay too, as m_hasStatusNote alone decides
    // whether writePrices sends it.
    RecursiveLockGuard guard(m_lock);
    m_prices = CPriceRecord();
    m_openInterest = 0;
    m_quotationBasis.clear();
    m_hasQuotationBasis = false;
    m_hasStatusNote = false;
    m_lastTradeTime = TTime(0);
}

void CSecurity::priceUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    // The three fields in one walk of the message, not a scan each (a quote
    // has its Address and PriceGroup only, so two of the scans went to the
    // end: about 200 instructions a quote). A walk that stops short leaves
    // it to the scans, which refuse the message as they always did.
    // The view message_downcast gave, without its copy of the pointer: its
    // check is of the static types, which hold here.
    const auto& update = static_cast<const CPriceUpd&>(*message);
    CFieldValue found[3];
    if (!update.findFieldValues<FIELD_PRICE_GROUP, FIELD_CLEAR_FIELDS, FIELD_CLEAR_INFO>(found)) {
        priceUpdScanned(update);
        return;
    }
    // Without a price group the message ends here: its sequence number is not adopted, and a clear
    // flag in it has no effect.
    if (!found[0].data)
        return;
    // As the typed lookups make their views of the two.
    LSmartPointer<CPriceItem> group =
        CPriceItem::createForRead(&update, CGroupHelper::recordData(found[0], FIELD_PRICE_GROUP), FIELD_PRICE_GROUP);
    LSmartPointer<CClearFieldList> clear;
    if (found[1].data)
        clear = CClearFieldList::createForRead(&update, CGroupHelper::recordData(found[1], FIELD_CLEAR_FIELDS),
                                               FIELD_CLEAR_FIELDS);
    checkPriceSeqNo(update.getSeqNumber());
    // The clear flag wins over prices sent with it: the record is emptied and the group is not
    // applied.
    if (found[2].data) {
        clearMarketData();
        return;
    }
    applyPrices(*group, false, clear);
}

void CSecurity::priceUpdScanned(const CPriceUpd& update)
{
    // Keeps the same order of steps as priceUpd, which calls it with the lock held. A change to
    // one has to be made in the other, or the outcome would depend on which way the message was
    // read.
    LSmartPointer<CPriceItem> group;
    if (!update.tryGetPriceGroup(group))
        return;
    LSmartPointer<CClearFieldList> clear;
    update.tryGetClearFields(clear);
    checkPriceSeqNo(update.getSeqNumber());
    if (update.hasField(FIELD_CLEAR_INFO)) {
        clearMarketData();
        return;
    }
    applyPrices(*group, false, clear);
}

void CSecurity::priceQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    // A failed or mistyped answer returns before the service is provided and before the snapshot
    // is counted, so neither happens until a proper answer comes.
    if (requestFailed(response, "PriceQryResp:request error:"))
        return;
    if (response->getTypeId() != CPriceQryResp::TYPE_ID)
        return;
    auto typed = message_downcast<CPriceQryResp>(response);
    checkPriceSeqNo(response->getSeqNumber());
    // Without prices yet the service may leave the group out: nothing to take.
    LSmartPointer<CPriceItem> prices;
    if (typed->tryGetPriceGroup(prices))
        applyPrices(*prices, true, LSmartPointer<CClearFieldList>());
    // Comes after the prices are in, so a local query is not answered from a record still waiting
    // for its snapshot.
    provideOnce(m_priceServices, CPriceQryReq::getType(), handlerOf(&CSecurity::priceQryReq));
    snapshotCounted();
}

void CSecurity::priceQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    // Sequence number and prices are read under one lock, so no update can come between them.
    LMessagePtr<CPriceQryResp> answer(CPriceQryResp::createResponseTo(request, 1, m_priceSeqNo));
    auto group = answer->addPriceGroup();
    writePrices(*group);
    group->closeGroup();
    answer->seal();
    cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
}

void CSecurity::applyPrices(const CPriceItem& group, bool full, const LSmartPointer<CClearFieldList>& clear)
{
    RecursiveLockGuard guard(m_lock);
    // Clearing has to come before the fields are taken: what a snapshot leaves out is absent,
    // while what an update leaves out is unchanged.
    if (full)
        clearMarketData();
    CPriceRecord& p = m_prices;
    const std::array<const uint8_t*, SLOT_COUNT> at = findPriceFields(group);
    for (const CFlaggedPrice& f : FLAGGED_PRICES)
        if (take(at[f.slot], p.*f.value))
            p.*f.present = true;
    // The closing price and the amounts below have no presence flag. One left out keeps its last
    // value, and a ClearField naming it has no effect.
    take(at[SLOT_CLOSING], p.closingPrice);
    take(at[SLOT_VOLUME], p.totalTradedVolume);
    take(at[SLOT_TRADES], p.numberOfTrades);
    take(at[SLOT_SURPLUS], p.surplusVolume);
    take(at[SLOT_EQUILIBRIUM], p.equilibriumVolume);
    take(at[SLOT_TURNOVER], p.turnover);
    // Unlike the rest, the movement lasts for one entry only. After a last price of 1010 with
    // movement 1, an update with just a volume keeps 1010 but sets the movement to 255, which
    // writePrices leaves out.
    if (!take(at[SLOT_MOVEMENT], p.lastPriceMovement))
        p.lastPriceMovement = 255;
    take(at[SLOT_STATUS], p.securityStatus);
    const char* text = nullptr;
    if (take(at[SLOT_BASIS], text)) {
        m_quotationBasis = text;
        m_hasQuotationBasis = !m_quotationBasis.empty();
    }
    if (take(at[SLOT_NOTE], text)) {
        m_statusNote = text;
        m_hasStatusNote = !m_statusNote.empty();
    }
    take(at[SLOT_INTEREST], m_openInterest);
    if (!clear)
        return;
    // Runs after the fields are taken, so clearing wins: an entry with 277 = 1050 and a ClearField
    // of 277 ends with highPrice 0 and hasHighPrice false.
    while (LSmartPointer<CClearFieldItem> entry = clear->nextEntry()) {
        const auto id = entry->getClearField();
        for (const CFlaggedPrice& f : FLAGGED_PRICES)
            if (PRICE_FIELD_IDS[f.slot] == id) {
                p.*f.value = 0;
                p.*f.present = false;
            }
    }
}

void CSecurity::writePrices(CPriceItem& group) const
{
    RecursiveLockGuard guard(m_lock);
    const CPriceRecord& p = m_prices;
    // A flagged price goes out even when it is 0, as the flag tells it apart from one not
    // received. Those without a flag, such as closingPrice, count 0 as absent and are left out.
    if (p.hasOpeningPrice)
        group.setOpeningPrice(p.openingPrice);
    if (p.hasHighPrice)
        group.setHighPrice(p.highPrice);
    if (p.hasLowPrice)
        group.setLowPrice(p.lowPrice);
    if (p.closingPrice != 0)
        group.setClosingPrice(p.closingPrice);
    if (p.hasLastPrice)
        group.setLastPrice(p.lastPrice);
    if (m_lastTradeTime.getCount() > 0)
        group.setLastTradedTime(m_lastTradeTime);
    if (p.hasVwap)
        group.setVWAP(p.vwap);
    if (p.totalTradedVolume)
        group.setTotalTradedVolume(p.totalTradedVolume);
    if (p.numberOfTrades)
        group.setNumberOfTrades(p.numberOfTrades);
    if (m_openInterest)
        group.setOpenInterest(m_openInterest);
    if (p.surplusVolume)
        group.setSurplusVolume(p.surplusVolume);
    if (p.equilibriumVolume)
        group.setEquilibriumVolume(p.equilibriumVolume);
    if (p.turnover)
        group.setTurnover(p.turnover);
    if (p.hasIndicativePrice)
        group.setIndicativePrice(p.indicativePrice);
    if (p.lastPriceMovement != 255)
        group.setLastPriceMovement(p.lastPriceMovement);
    if (m_hasQuotationBasis)
        group.setQuotationBasis(m_quotationBasis.c_str());
    if (m_hasStatusNote)
        group.setStatusNote(m_statusNote.c_str());
    group.setSecurityStatus(p.securityStatus);
}

} // namespace wyv
