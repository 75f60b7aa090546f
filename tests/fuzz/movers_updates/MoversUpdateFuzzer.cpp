// Market movers updates with random positions, actions and field mixes into
// a cache-mode list: no position outside the 20 is ever written, an entry
// without the fields its action reads ends the update with the field error
// (what was applied stays), and the answer is built from whatever the list
// holds.
#include "bus/broker/MessageBroker.h"
#include "da/message/CVolumeMarketMoversQryReq.h"
#include "da/message/CVolumeMarketMoversQryResp.h"
#include "da/message/CVolumeMarketMoversUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/marketcache/MarketMovers.h"
#include "sys/error/WyvException.h"
#include "tests/fuzz/support/FuzzBroker.h"

#include <cstdint>
#include <string>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (mainMessageSetInstance(), true);
    (void)registered;
    CMessageBroker* broker = &fuzz::unstartedBroker(); // answers stay queued
    LSmartPointer<CMarketMovers> movers(new CMarketMovers(false));
    movers->setBroker(*broker);
    movers->markChanged();
    movers->setName("TOP.MKTMVR.ASX");
    LMessagePtr<CVolumeMarketMoversUpd> update(CVolumeMarketMoversUpd::createFromAddressText("TOP.MKTMVR.ASX", 1));
    auto list = update->addVolumeMarketMoversUpdData();
    for (size_t at = 0; at + 4 <= size; at += 4) {
        const uint8_t flags = data[at + 3];
        try {
            auto entry = list->addEntry();
            if (flags & 1)
                entry->setListAction(data[at] % 5);
            if (flags & 2)
                entry->setPosition(static_cast<uint16_t>(data[at + 1] | (data[at + 2] << 8)) % 48);
            if (flags & 4)
                entry->setSecurityAddress(("S" + std::to_string(data[at + 1]) + ".EQ.ASX").c_str());
            if (flags & 8)
                entry->setTradedVolume(static_cast<uint64_t>(data[at + 2]) << (flags >> 4));
            entry->closeGroup();
        } catch (const CWyvMessageError&) {
            break; // the body is full
        }
    }
    list->closeGroup();
    try {
        movers->receiveVolumeMarketMoversUpd(update);
    } catch (const CMessageFieldException&) {
    } catch (const CWyvMessageError&) {
        // a list whose last entry was cut where the body filled up: the
        // broker's handler drops such a message, as here
    }
    for (uint16_t position = 0; position < CMarketMovers::POSITIONS; ++position)
        (void)movers->entryAt(position);
    LMessagePtr<CWyvMessage> request(CVolumeMarketMoversQryReq::createFromAddressText("TOP.MKTMVR.ASX", 0));
    movers->receiveVolumeMarketMoversQryResp(
        LMessagePtr<CWyvMessage>(CVolumeMarketMoversQryResp::createResponseTo(request, 1)));
    movers->receiveVolumeMarketMoversQryReq(request);
    movers->unregisterBroker();
    // Nobody asked: the queued answer and registrations go nowhere.
    broker->firstTask().drainQueue();
    broker->secondTask().drainQueue();
    return 0;
}
