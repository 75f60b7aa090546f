// The order record and its container over random ClOrdID and StrOrderID
// mixes: never two records of one order, walks in effective-key order, and a
// record written back reads as the report it came from.
#include "tests/fuzz/order_filters/FuzzBytes.h"

#include "da/message/COrderViewUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/orders/OrderSet.h"

#include <vector>

using namespace wyv;
using wyv::fuzz::CChoices;
using wyv::fuzz::require;

// Turns the input into a run of execution reports, each drawn from a small pool of ids so that
// reports often collide on one order. Each report is closed, sealed and read into a record, which
// is written to a second message and read again for comparison before it is filed. One bit sends
// the record to either container, and both are walked only after the last step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma operator drops the call's result; the static makes it run once per process, before
    // any message is made.
    static const bool ready = (mainMessageSetInstance(), true);
    (void)ready;
    CChoices c(data, size);
    COrderSet orders;
    CClOrdIDSet requests;
    const int n = c.below(200);
    for (int i = 0; i < n; ++i) {
        LMessagePtr<COrderViewUpd> u(COrderViewUpd::createFromAddressText("A.ORD.OMS_1", 1));
        auto e = u->addExecutionReportGroup();
        const uint8_t bits = c.next();
        // Both ids are drawn even when unused, so only the price bit changes how many draws a step
        // makes.
        const std::string cl = "C" + std::to_string(c.below(8));
        const std::string str = "S" + std::to_string(c.below(8));
        // With bits 5 the report has a ClOrdID and a price but no StrOrderID, and its record goes
        // to orders; 13 sends it to requests.
        if (bits & 1)
            e->setClOrdID(cl.c_str());
        if (bits & 2)
            e->setStrOrderID(str.c_str());
        if (bits & 4)
            e->setPrice(c.next());
        e->closeGroup();
        u->seal();
        LSmartPointer<CExecutionReportItem> item = u->getExecutionReportGroup();
        LSmartPointer<COrderStore> record(new COrderStore);
        record->updateFromReport(*item);
        // The casts are needed: bits & 2 gives 2, which never equals true.
        require(record->hasClOrdID() == bool(bits & 1) && record->hasStrOrderID() == bool(bits & 2));
        // Written back, the record reads the same.
        LMessagePtr<COrderViewUpd> back(COrderViewUpd::createFromAddressText("A.ORD.OMS_1", 2));
        auto w = back->addExecutionReportGroup();
        record->writeToReport(*w);
        w->closeGroup();
        back->seal();
        LSmartPointer<COrderStore> again(new COrderStore);
        again->updateFromReport(*back->getExecutionReportGroup());
        require(again->clOrdID() == record->clOrdID() && again->strOrderID() == record->strOrderID() &&
                again->size() == record->size());
        if (bits & 8)
            requests.file(record);
        else
            orders.file(record);
    }
    std::vector<LSmartPointer<COrderStore>> all;
    orders.forEach([&](const LSmartPointer<COrderStore>& r) { all.push_back(r); });
    for (size_t a = 0; a < all.size(); ++a) {
        // Equal neighbouring keys pass here; the pairwise loop decides whether they are one order.
        if (a > 0)
            require(all[a - 1]->effectiveKey() <= all[a]->effectiveKey());
        for (size_t b = a + 1; b < all.size(); ++b)
            require(!sameOrder(*all[a], *all[b]));
    }
    std::vector<std::string> keys;
    requests.forEach([&](const LSmartPointer<COrderStore>& r) { keys.push_back(r->clOrdID()); });
    // Strictly less, so a repeated ClOrdID fails as well as a misplaced one.
    for (size_t a = 1; a < keys.size(); ++a)
        require(keys[a - 1] < keys[a]);
    return 0;
}
