/*
 * Runs a market manager against a private broker whose other ends are all played by scripts, so
 * that a caller can drive it step by step and look at the state afterwards. A request of the
 * manager travels through the broker to a scripted peer, which records it and hands it to the
 * script registered for the request's address; requests for addresses without a peer go to the
 * feed link. Answers and published updates are queued on the broker's two tasks and move only when
 * pump() drains them. The database script keeps the symbols table as the manager's actions change
 * it, so later selects return what was stored. A run normally goes startRecovery(), then symbol
 * updates, then load().
 */
#pragma once
// A host for one market manager on a broker of its own, pumped on the
// caller's thread, with scripted peers:
//   the history database  (stored queries and the symbols table's actions)
//   the market's control  (clear-market subscription, symbol lists, actions)
//   the online statuses   (the feed and the history database)
// and the creators of the securities by address kind. Timers and the clock
// are manual. Used by the tests, the fuzz target and the benchmark, so no
// test framework here.

#include "dom/market/manager/MarketManager.h"
#include "dom/orderbook/CacheBroker.h"
#include "dom/security/Equity.h"
#include "dom/security/Kinds.h"
#include "dom/security/TopOfBookInstrument.h"
#include "dom/security/Warrant.h"
#include "tests/dom/market/status/ManualTimers.h"
#include "sys/runtime/ExceptionRate.h"

#include "da/message/CClearMarketInfoUpd.h"
#include "da/message/CCombinationSymbolItem.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "da/message/CCurrencySymbolUpd.h"
#include "da/message/CEquityPropertiesItem.h"
#include "da/message/CEquityPropertiesList.h"
#include "da/message/CEquityPropertiesQryResp.h"
#include "da/message/CEquitySymbolUpd.h"
#include "da/message/CIndexSymbolUpd.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/COptionSymbolUpd.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CRawOrderBookUpd.h"
#include "da/message/CQrySuccessResponse.h"
#include "da/message/CSuccessResponse.h"
#include "da/message/CSymbolDeleteSPActReq.h"
#include "da/message/CSymbolInsertSPActReq.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolLegItem.h"
#include "da/message/CSymbolLegList.h"
#include "da/message/CSymbolList.h"
#include "da/message/CSymbolQryReq.h"
#include "da/message/CSymbolSelectSPQryReq.h"
#include "da/message/CSymbolSelectSPQryResp.h"
#include "da/message/CSymbolUpdSeqNoSPQryReq.h"
#include "da/message/CSymbolUpdSeqNoSPQryResp.h"
#include "da/message/CSymbolUpdateSPActReq.h"
#include "da/message/CWarrantPropertiesList.h"
#include "da/message/CWarrantPropertiesQryResp.h"
#include "da/message/CWarrantSymbolUpd.h"
#include "da/message/MainMessageSet.h"
#include "bus/broker/BrokerLinks.h"
#include "bus/broker/MessageBroker.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wyv::test {

// A provider and subscriber whose requests and events go to functions.
class CScriptedPeer : public ISubscriber, public IPublisher {
public:
    // The cast turns a member of this class into the broker's general handler type, so the handler
    // may only be paired with a subscriber that really is a CScriptedPeer.
    static MessageHandler requestHandler() { return static_cast<MessageHandler>(&CScriptedPeer::onRequest); }
    static MessageHandler answerHandler() { return static_cast<MessageHandler>(&CScriptedPeer::onAnswer); }

    void registerBroker() override {}
    void unregisterBroker() override {}
    std::string getName() const override { return "peer"; }
    void setName(const std::string&) override {}
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}

    // The request is recorded before the hook runs, so a script that looks at requests or count()
    // finds the current one already included.
    void onRequest(const LMessagePtr<CWyvMessage>& request)
    {
        requests.push_back(request);
        if (onRequestHook)
            onRequestHook(request);
    }
    // Answers are kept in order of arrival; query() reads them from here.
    void onAnswer(const LMessagePtr<CWyvMessage>& answer) { answers.push_back(answer); }
    // Adds 1 for each recorded request with exactly this type id. Requests count whether or not a
    // hook answered them, and nothing here clears the list, so a test interested in one phase
    // compares the counts before and after it.
    size_t count(uint16_t type) const
    {
        size_t n = 0;
        for (const auto& r : requests)
            n += r->getTypeId() == type;
        return n;
    }

    std::function<void(const LMessagePtr<CWyvMessage>&)> onRequestHook;
    std::vector<LMessagePtr<CWyvMessage>> requests;
    // Filled only when the peer acts as a client, as in query(); a peer that provides a service
    // fills requests instead.
    std::vector<LMessagePtr<CWyvMessage>> answers;
};

// The remote link: every request that reaches it is answered by a function.
class CFeedLink : public IBrokerLinkManager, public IBrokerLink {
public:
    // Whatever the address and flags, the same object is handed out as the link, so one answer
    // function covers everything that has no peer on the broker.
    LSmartPointer<IBrokerLink> manageProxies(const LSmartPointer<CAddress>&, bool, bool, uint8_t,
                                             const LMessagePtr<CWyvMessage>&) override
    {
        return LSmartPointer<IBrokerLink>(this);
    }
    void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) override
    {
        // Only requests are answered; other messages sent over the link are dropped, as is
        // everything while no function is set.
        if (answer && message->getMessageType().isA(CRequestMessage::getType()))
            answer(message);
    }
    std::function<void(const LMessagePtr<CWyvMessage>&)> answer;
};

// One row of the history database's symbols table.
struct CTableRow {
    std::string code;
    std::string address;
    std::string name;
    // Numbered as symbol() and combination() write it: 1 for EQ, 2 for OP, 3 for WR, 4 for IX, 5
    // for the remaining kinds of symbol(), 6 for a combination.
    uint16_t type = 1;
    uint32_t seqNo = 0;
    // A deleted row stays in the table. Selects still return it, with list action 1, while the
    // properties answers leave it out.
    bool deleted = false;
};

// The methods that publish or query pump before they return, so the caller sees the manager's
// reaction at once, except for what waits on a manual timer. The broker's hooks hold a pointer to
// this object, so a host must stay where it was built.
class CMarketHost {
public:
    static constexpr const char* MARKET = "CTRL.MC.ASX";
    static constexpr const char* DATABASE = "HIST.DB.ASX";
    static constexpr const char* FEED_STATUS = "FEED.MKTST.ASX";
    static constexpr const char* HISTDB_STATUS = "HIST.MKTST.HDB";

    // The comma expression in the initialiser makes the message set exist before the broker is
    // constructed; only the value of settings() is passed on. The manager is created here but not
    // registered with the broker: startRecovery() does that, which leaves room to change scripts
    // and codes first.
    explicit CMarketHost(uint32_t kinds, bool loadProperties = true, bool withHistDbStatus = true)
        : broker((mainMessageSetInstance(), settings()))
    {
        // Each host is a run of its own: exceptions of earlier ones (a fuzzer
        // makes thousands) must not add up to the process's rate limit.
        resetExceptionRate();
        // There is one cache broker for all code that asks for it, not one per host. Hosts should
        // therefore live one after another: a second one would replace this broker, and whichever
        // is destroyed first would reset it to null for both.
        setCacheBroker(&broker);
        manager = LSmartPointer<CMarketManager>(new CMarketManager(
            addr(MARKET), addr(DATABASE), withHistDbStatus ? addr(HISTDB_STATUS) : LSmartPointer<CAddress>(), kinds,
            loadProperties, &timers));
        manager->setFeedStatusAddress(addr(FEED_STATUS));
        // The keys are the middle part of a security's address: "ABC.EQ.ASX" belongs to "EQ", and
        // the addresses combination() builds belong to "TMC".
        auto& factory = manager->componentFactory();
        factory.registerCreator("EQ", creator<CEquity>());
        factory.registerCreator("OP", creator<COptionSeries>());
        factory.registerCreator("WR", creator<CWarrant>());
        factory.registerCreator("IX", creator<CIndex>());
        factory.registerCreator("CR", creator<CCurrency>());
        factory.registerCreator("FT", creator<CFuture>());
        factory.registerCreator("TMC", creator<CTailorMadeCombo>());
        provide(database, DATABASE, [this](const LMessagePtr<CWyvMessage>& r) { answerDatabase(r); });
        provide(control, MARKET, [this](const LMessagePtr<CWyvMessage>& r) { answerControl(r); });
        // The market publishes its clear-market information and symbol lists.
        for (const CMessageTypeDef* type :
             {&CClearMarketInfoUpd::getType(), &CEquitySymbolUpd::getType(), &COptionSymbolUpd::getType(),
              &CWarrantSymbolUpd::getType(), &CIndexSymbolUpd::getType(), &CCurrencySymbolUpd::getType(),
              &CCombinationSymbolUpd::getType()})
            broker.registerPublisher(addr(MARKET), *type, control);
        // The same peer serves a second address with the same script, so its recorded requests and
        // the controlCodes lists are shared between the two.
        provide(control, "MKCTRL.IFC.CL2", [this](const LMessagePtr<CWyvMessage>& r) { answerControl(r); });
        // The feed, behind the link, answers what has no peer here: the
        // securities' own subscriptions (prices, raw order books).
        feed->answer = [this](const LMessagePtr<CWyvMessage>& r) { succeed(r); };
        // The broker gets a bare pointer here while the feed member keeps the object alive, so the
        // destructor has to take it back.
        broker.setLinkManager(feed.raw());
        for (const char* at : {FEED_STATUS, HISTDB_STATUS})
            provide(statuses, at, [this](const LMessagePtr<CWyvMessage>& r) {
                // Whoever asks for a status first hears 1. Later values come from status(), which
                // publishes updates and does not change this answer.
                LMessagePtr<CMarketOnlineStatusQryResp> answer(CMarketOnlineStatusQryResp::createResponseTo(r, 1));
                answer->setMarketOnline(1);
                answer->seal();
                broker.sendQueryResponse(answer.copyOut<CWyvMessage>());
            });
    }
    ~CMarketHost()
    {
        // The manager is let go first, while the broker, timers and peers it uses still exist. The
        // link manager is cleared next because feed is declared after broker and so is destroyed
        // before it; the broker would otherwise be left with a pointer to a dead object.
        manager = LSmartPointer<CMarketManager>();
        broker.setLinkManager(nullptr);
        setCacheBroker(nullptr);
        resetExceptionRate();
    }

    static CMessageBroker::CSettings settings()
    {
        CMessageBroker::CSettings s;
        s.timerCapacity = 1024;
        return s;
    }
    static LSmartPointer<CAddress> addr(const std::string& text) { return LSmartPointer<CAddress>(new CAddress(text)); }
    template <typename T>
    static LSmartPointer<IBaseCreator<CComponentManager::Component>> creator()
    {
        return LSmartPointer<IBaseCreator<CComponentManager::Component>>(
            new LStandardCreator<CComponentManager::Component, T>);
    }

    // Handling a message on one task may queue new ones on either, so both are drained again until
    // their counts add up to 0. One pass would leave, for example, an answer sent by the second
    // task's work waiting in the first. A script that provokes a new request with each answer
    // would keep this from ever returning.
    void pump()
    {
        while (broker.firstTask().queuedCount() + broker.secondTask().queuedCount() > 0) {
            broker.firstTask().drainQueue();
            broker.secondTask().drainQueue();
        }
    }
    void publish(const LMessagePtr<CWyvMessage>& event)
    {
        broker.publish(event);
        pump();
    }

    // ---- the peers' scripts ----

    void status(const char* at, uint8_t value)
    {
        LMessagePtr<CMarketOnlineStatusUpd> update(CMarketOnlineStatusUpd::createFromAddressText(at, 0));
        update->setMarketOnline(value);
        update->seal();
        publish(update.copyOut<CWyvMessage>());
    }
    void clearMarket(uint8_t state)
    {
        LMessagePtr<CClearMarketInfoUpd> update(CClearMarketInfoUpd::createFromAddressText(MARKET, 0));
        update->setClearMarketState(state);
        update->seal();
        publish(update.copyOut<CWyvMessage>());
    }
    // A symbol update of the market: code.kind.ASX with its name.
    void symbol(const std::string& code, const std::string& kind, const std::string& name)
    {
        // The update itself is addressed to the market; the security's own address travels inside
        // as the config address. Code "ABC" and kind "EQ" give "ABC.EQ.ASX".
        const std::string at = code + "." + kind + ".ASX";
        // Generic because each kind has its own message class with the same setters. The order
        // matters: the item is closed before the message is sealed, and the message is sealed
        // before it is published.
        const auto fill = [&](auto& update, uint16_t type) {
            update->setConfigAddress(at.c_str());
            LSmartPointer<CSymbolItem> item = update->addSymbolGroup();
            item->setSecurityCode(code.c_str());
            item->setMarketID("ASX");
            item->setSecurityName(name.c_str());
            item->setSecurityType(type);
            item->closeGroup();
            update->seal();
            publish(update.template copyOut<CWyvMessage>());
        };
        if (kind == "EQ") {
            LMessagePtr<CEquitySymbolUpd> u(CEquitySymbolUpd::createFromAddressText(MARKET, 0));
            fill(u, 1);
        } else if (kind == "OP") {
            LMessagePtr<COptionSymbolUpd> u(COptionSymbolUpd::createFromAddressText(MARKET, 0));
            fill(u, 2);
        } else if (kind == "WR") {
            LMessagePtr<CWarrantSymbolUpd> u(CWarrantSymbolUpd::createFromAddressText(MARKET, 0));
            fill(u, 3);
        } else if (kind == "IX") {
            LMessagePtr<CIndexSymbolUpd> u(CIndexSymbolUpd::createFromAddressText(MARKET, 0));
            fill(u, 4);
        } else {
            // Every kind not named above is sent as a currency update of type 5, while the address
            // keeps the kind as given: "CR" yields "X.CR.ASX". Combinations have legs and go
            // through combination().
            LMessagePtr<CCurrencySymbolUpd> u(CCurrencySymbolUpd::createFromAddressText(MARKET, 0));
            fill(u, 5);
        }
    }
    // The namespace applies to the combination's own address only: code "C1" with the default
    // gives "C1.TMC.ASX". Legs are complete addresses and are passed through unchanged, each as a
    // buy with ratio 1. Groups are closed from the inside out, each leg before the list and the
    // list before the item, and the message is sealed last.
    void combination(const std::string& code, const std::vector<std::string>& legs, const std::string& ns = "ASX")
    {
        const std::string at = code + ".TMC." + ns;
        LMessagePtr<CCombinationSymbolUpd> update(CCombinationSymbolUpd::createFromAddressText(MARKET, 0));
        update->setConfigAddress(at.c_str());
        LSmartPointer<CCombinationSymbolItem> item = update->addCombinationSymbolGroup();
        LSmartPointer<CSymbolItem> group = item->addSymbolGroup();
        group->setSecurityCode(code.c_str());
        group->setSecurityAddress(at.c_str());
        group->setSecurityType(6);
        group->closeGroup();
        LSmartPointer<CSymbolLegList> list = item->addSymbolLegs();
        for (const std::string& leg : legs) {
            LSmartPointer<CSymbolLegItem> entry = list->addEntry();
            entry->setSecurityAddress(leg.c_str());
            entry->setLegsRatio(1);
            entry->setBuyOrSell(true);
            entry->closeGroup();
        }
        list->closeGroup();
        item->closeGroup();
        update->seal();
        publish(update.copyOut<CWyvMessage>());
    }

    // A client's one-off query; its answers in order.
    std::vector<LMessagePtr<CWyvMessage>> query(const LMessagePtr<CWyvMessage>& request)
    {
        // A new client for each query keeps the answers of earlier queries out of the result. The
        // request is sealed here, so the caller sets its fields beforehand. Only answers that
        // arrive during this pump are returned; one that waits for a timer is not among them.
        LSmartPointer<CScriptedPeer> client(new CScriptedPeer);
        request->seal();
        broker.sendQueryRequest(request, LSmartPointer<IFilter>(), client, CScriptedPeer::answerHandler(),
                                EBrokerMode::Ordinary);
        pump();
        return client->answers;
    }
    // Without a value the sequence number field is left out of the request altogether, which is
    // not the same as asking from 0.
    std::vector<LMessagePtr<CWyvMessage>> symbolQuery(const std::string& at, std::optional<uint32_t> from)
    {
        LMessagePtr<CSymbolQryReq> request(CSymbolQryReq::createFromAddressText(at.c_str(), 0));
        if (from)
            request->setUpdSeqNo(*from);
        return query(request.copyOut<CWyvMessage>());
    }

    // OFFLINE to LOAD_SYMBOLS with the components cleared, ready for the
    // market's symbol updates; then load() runs the rest.
    void startRecovery()
    {
        // Registering and pumping come first so that the manager's opening requests are answered
        // before any status is published. Each call below pumps as well, so the manager has dealt
        // with one step before the next is sent.
        manager->registerBroker();
        pump();
        status(FEED_STATUS, 4);
        // Published even when the host was built without a history database status; the manager
        // was then not given this address.
        status(HISTDB_STATUS, 4);
        clearMarket(1); // RECOVERY_START
        clearMarket(2); // RECOVERY_READY
        clearMarket(3); // RECOVERY_START_INIT
    }
    // LOAD_SYMBOLS to ONLINE_STATE.
    void load()
    {
        // The states are not sent in numeric order: 6 starts the load and 4 finishes it. Only the
        // feed's status changes afterwards; the history database's last published value stays 4.
        clearMarket(6); // RECOVERY_START_LOAD
        clearMarket(4); // RECOVERY_FINISH
        status(FEED_STATUS, 2);
    }

    // The history database's answers. A test may replace any of them.
    std::function<uint32_t(uint16_t type)> dbSeqNo = [](uint16_t) { return 0u; };
    // When set, it takes every request to the database, and nothing is passed on: it has to send
    // the answer itself, and table and priceHistory are no longer updated. controlOverride differs
    // in that it can decline a request by returning false.
    std::function<void(const LMessagePtr<CWyvMessage>&)> dbOverride;
    bool selectRowsWithoutType = false; // the select answer's rows leave SecurityType out
    // Result codes the control peer answers a request type with, one each, in
    // order; success once none is left.
    std::map<uint16_t, std::vector<uint8_t>> controlCodes;
    // Answers a control request itself when it returns true.
    std::function<bool(const LMessagePtr<CWyvMessage>&)> controlOverride;
    std::vector<std::string> priceHistory; // Symbol of each end-of-day record, in order

    // Members are destroyed in reverse order, so the broker and the timers outlive the manager and
    // the peers declared below them. Keep them in front.
    CMessageBroker broker;
    CManualTimers timers;
    LSmartPointer<CMarketManager> manager;
    // Being ordered by code, the map also fixes the order of rows in the select and properties
    // answers.
    std::map<std::string, CTableRow> table; // by code
    LSmartPointer<CScriptedPeer> database{new CScriptedPeer};
    LSmartPointer<CScriptedPeer> control{new CScriptedPeer};
    LSmartPointer<CScriptedPeer> statuses{new CScriptedPeer};
    LSmartPointer<CFeedLink> feed{new CFeedLink};

private:
    // Stores the script under its address and offers the peer there for every request type. Since
    // the final pump handles the registration, the service is in place when this returns.
    void provide(const LSmartPointer<CScriptedPeer>& peer, const char* at,
                 std::function<void(const LMessagePtr<CWyvMessage>&)> script)
    {
        scripts[at] = std::move(script);
        // The script is looked up by the request's address when the request arrives, so one peer
        // can serve several addresses: installing the hook again for the second address does not
        // disturb the first. The address must match the registered text exactly, as at() throws
        // for an unknown one.
        peer->onRequestHook = [this](const LMessagePtr<CWyvMessage>& r) { scripts.at(r->getAddress())(r); };
        broker.provideService(addr(at), CRequestMessage::getType(), peer, CScriptedPeer::requestHandler());
        pump();
    }

    // Queries and actions are answered by different messages over different broker calls, so the
    // request's type decides which pair is used.
    void succeed(const LMessagePtr<CWyvMessage>& request)
    {
        if (request->getMessageType().isA(CQueryRequest::getType()))
            broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQrySuccessResponse::createResponseTo(request, 0)));
        else
            broker.sendActionResponse(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request)));
    }

    void answerControl(const LMessagePtr<CWyvMessage>& request)
    {
        // The override is asked first. A request it handles does not use up an entry of
        // controlCodes.
        if (controlOverride && controlOverride(request))
            return;
        std::vector<uint8_t>& codes = controlCodes[request->getTypeId()];
        // With the codes {4, 1} for a type, its first request fails with 4, the second takes the 1
        // and succeeds, and the third succeeds because the list is empty. A 1 in the list thus
        // lets a request through before a later failure. The code is copied before its entry is
        // erased.
        const uint8_t code = codes.empty() ? 1 : codes.front();
        if (!codes.empty())
            codes.erase(codes.begin());
        if (code == 1) {
            succeed(request);
            return;
        }
        broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(request, code, 0)));
    }

    // Fills an entry but leaves closing it to the caller. The type and the list action are
    // omitted, not written as 0, when they do not apply, so a reader can meet rows without these
    // fields.
    static void writeRow(const LSmartPointer<CSymbolItem>& item, const CTableRow& row, bool withType = true)
    {
        if (withType)
            item->setSecurityType(row.type);
        item->setSecurityAddress(row.address.c_str());
        item->setSecurityCode(row.code.c_str());
        item->setMarketID("ASX");
        item->setSecurityName(row.name.c_str());
        item->setUpdSeqNo(row.seqNo);
        if (row.deleted)
            item->setListAction(1);
    }

    void answerDatabase(const LMessagePtr<CWyvMessage>& request)
    {
        // Each request gets one answer below: the cases that return have sent their own, and those
        // that break go on to the plain success at the end.
        if (dbOverride) {
            dbOverride(request);
            return;
        }
        switch (request->getTypeId()) {
            case CSymbolUpdSeqNoSPQryReq::TYPE_ID: {
                // Field 420 carries the security type in the requests handled here; it selects
                // which of the sequence numbers supplied by dbSeqNo is reported.
                const uint16_t type = field::get<uint16_t>(*request, 420);
                LMessagePtr<CSymbolUpdSeqNoSPQryResp> answer(CSymbolUpdSeqNoSPQryResp::createResponseTo(request, 1));
                LSmartPointer<CSymbolList> list = answer->addSymbolUpdSeqNoSPQryData();
                LSmartPointer<CSymbolItem> item = list->addEntry();
                item->setMarketID("ASX");
                item->setUpdSeqNo(dbSeqNo(type));
                item->closeGroup();
                list->closeGroup();
                answer->seal();
                broker.sendQueryResponse(answer.copyOut<CWyvMessage>());
                return;
            }
            case CSymbolSelectSPQryReq::TYPE_ID: {
                const uint16_t type = field::get<uint16_t>(*request, 420);
                LMessagePtr<CSymbolSelectSPQryResp> answer(CSymbolSelectSPQryResp::createResponseTo(request, 1));
                LSmartPointer<CSymbolList> list = answer->addSymbolSelectSPQryData();
                // Rows of the requested type are sent whether deleted or not. If none match, the
                // answer still goes out, with an empty list.
                for (const auto& [code, row] : table)
                    if (row.type == type) {
                        LSmartPointer<CSymbolItem> item = list->addEntry();
                        writeRow(item, row, !selectRowsWithoutType);
                        item->closeGroup();
                    }
                list->closeGroup();
                answer->seal();
                broker.sendQueryResponse(answer.copyOut<CWyvMessage>());
                return;
            }
            case CSymbolInsertSPActReq::TYPE_ID:
            case CSymbolUpdateSPActReq::TYPE_ID: {
                // Insert and update are treated alike: a new row replaces the stored one whole. An
                // update without a name therefore leaves the name empty, and any insert or update
                // of a deleted code makes it undeleted again.
                CTableRow row;
                // The code and the sequence number are read as required fields, while address,
                // name and type may be absent.
                row.code = field::get<const char*>(*request, 1314);
                const char* text = nullptr;
                if (field::tryGet(*request, 399, text))
                    row.address = text;
                if (field::tryGet(*request, 394, text))
                    row.name = text;
                field::tryGet(*request, 420, row.type);
                row.seqNo = field::get<uint32_t>(*request, 4647);
                table[row.code] = row;
                break;
            }
            case CSymbolDeleteSPActReq::TYPE_ID: {
                // The row is marked, not removed, and takes the delete's sequence number, so a
                // later select reports the deletion under its new number. A code not yet in the
                // table gets a row here, with type 1 and empty texts.
                CTableRow& row = table[field::get<const char*>(*request, 1314)];
                row.deleted = true;
                row.seqNo = field::get<uint32_t>(*request, 4647);
                break;
            }
            case 8383: // an end-of-day record
                priceHistory.push_back(field::get<const char*>(*request, 562));
                break;
            case 348: // equity properties: one row for every equity of the table
            case 400:
            case 528: {
                // Only 400 asks for warrants; 348 and 528 both get the equity answer. The flag
                // picks the message class, the row type (3 or 1), the zero fields and the cast
                // further down, and these have to agree.
                const bool warrant = request->getTypeId() == 400;
                LMessagePtr<CWyvMessage> answer(warrant ? CWarrantPropertiesQryResp::createResponseTo(request, 1)
                                                        : CEquityPropertiesQryResp::createResponseTo(request, 1));
                // Generic because the two lists are different classes that share the setters used
                // here.
                auto rows = [&](auto list) {
                    for (const auto& [code, row] : table)
                        if (row.type == (warrant ? 3 : 1) && !row.deleted) {
                            auto item = list->addEntry();
                            item->setSector(1);
                            item->setIndustryGroup(2);
                            item->setSecurityType(row.type);
                            // The name sent is the table's code, not the row's name, so a test can
                            // tell a name that came from the properties from one that came from
                            // the symbols.
                            item->setSecurityName(code.c_str());
                            // The fields copied when not 0 must be there.
                            static const uint8_t zero[8] = {};
                            // These are set by number from one shared buffer of zero bytes.
                            // putField is given no length, so a field wider than eight bytes would
                            // need a larger buffer.
                            static const uint16_t equityZeros[] = {413, 415, 426, 427, 428, 459, 435, 436,
                                                                   440, 441, 442, 443, 444, 445, 446};
                            if (warrant)
                                item->putField(415, zero);
                            else
                                for (const uint16_t id : equityZeros)
                                    item->putField(id, zero);
                            item->closeGroup();
                        }
                    list->closeGroup();
                };
                // The answer is held as a base message, so the cast relies on the flag that chose
                // the class when it was created.
                if (warrant)
                    rows(static_cast<CWarrantPropertiesQryResp&>(*answer).addWarrantPropertiesQryData());
                else
                    rows(static_cast<CEquityPropertiesQryResp&>(*answer).addEquityPropertiesQryData());
                answer->seal();
                broker.sendQueryResponse(answer);
                return;
            }
            // Request types without a script of their own still get a success, so the manager is
            // not left waiting for them.
            default: break;
        }
        succeed(request);
    }

    // Keyed by address text. Entries are called through the hooks that provide() installs, and
    // registering an address again replaces its script.
    std::map<std::string, std::function<void(const LMessagePtr<CWyvMessage>&)>> scripts;
};

} // namespace wyv::test
