// The six requests only the COM library sends: their types, flag bytes,
// capacities, what a fresh one holds, and the fixed order of their dumps.
#include "da/message/CAppConfigQryReq.h"
#include "da/message/CNewOrderMultiLegQryReq.h"
#include "da/message/CNewOrderSingleQryReq.h"
#include "da/message/COrderAuthoriseQryReq.h"
#include "da/message/COrderRequestChangeQryReq.h"
#include "da/message/COrderStatusQryReq.h"
#include "sys/error/WyvException.h"
#include "tests/da/MainSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace wyv::test {
namespace {

class OrderRequestMessages : public ::testing::Test {
protected:
    // Registration runs once for the whole suite, before the first test creates a message, so a
    // new test in this fixture need not repeat it.
    static void SetUpTestSuite() { registerMainFamily(); }
};

struct RequestCase {
    const char* name;
    uint16_t typeId;
    uint16_t capacity;
    uint8_t flags; // 0x82: application family and cipher mark; 0x02: the family alone
    // Each factory is a static function of its own class. The lambdas bring them to one signature,
    // so a single loop can build every request and check it.
    std::function<WYV_Data_Block*(const char*)> create;
};

const RequestCase REQUESTS[] = {
    {"NewOrderSingleQryReq", 4097, 3000, 0x82,
     [](const char* a) { return CNewOrderSingleQryReq::createFromAddressText(a, 0); }},
    {"NewOrderMultiLegQryReq", 4124, 3000, 0x82,
     [](const char* a) { return CNewOrderMultiLegQryReq::createFromAddressText(a, 0); }},
    {"OrderStatusQryReq", 4100, 200, 0x82,
     [](const char* a) { return COrderStatusQryReq::createFromAddressText(a, 0); }},
    {"OrderRequestChangeQryReq", 559, 3000, 0x02,
     [](const char* a) { return COrderRequestChangeQryReq::createFromAddressText(a, 0); }},
    {"OrderAuthoriseQryReq", 8216, 500, 0x82,
     [](const char* a) { return COrderAuthoriseQryReq::createFromAddressText(a, 0); }},
    {"AppConfigQryReq", 413, 100, 0x02, [](const char* a) { return CAppConfigQryReq::createFromAddressText(a, 0); }},
};

TEST_F(OrderRequestMessages, FreshRequestsCarryTheirTypeFlagsAndOnlyAddressAndTransaction)
{
    for (const RequestCase& c : REQUESTS) {
        SCOPED_TRACE(c.name);
        // The request is looked at through the base message class, so type, flags and name must
        // come from the message itself and not from the static type the test happens to use.
        auto m = make<CWyvMessage>(c.create("ACC1.ORD.OMS_9"));
        EXPECT_EQ(m->getTypeId(), c.typeId);
        EXPECT_EQ(m->getFlags(), c.flags);
        EXPECT_EQ(m->getMessageType().getName(), std::string(c.name));
        EXPECT_STREQ(m->getAddress(), "ACC1.ORD.OMS_9");
        EXPECT_TRUE(m->hasField(CWyvMessage::FIELD_TRANSACTION_ID));
        // The body holds the address and the transaction id (and, for the
        // stored query, nothing more yet), so the rest of the capacity is free.
        const size_t used = c.capacity - m->getFreeSpace();
        // The address takes 14 of these bytes. For the smallest request, capacity 100, more than
        // 60 bytes must be free. A free space above the capacity would wrap this unsigned
        // difference to a huge number and fail here too.
        EXPECT_LT(used, 40u);
        EXPECT_GT(m->getFreeSpace(), c.capacity - 40u);
    }
}

TEST_F(OrderRequestMessages, TheSmallRequestsRefuseAFieldThatDoesNotFit)
{
    // This request holds 200 bytes in all, and the address and transaction id already take some of
    // them, so the fill length is computed from the free space and not from the capacity.
    auto status = make<COrderStatusQryReq>(COrderStatusQryReq::createFromAddressText("A.ORD.OMS_1", 0));
    // A text of the free space less its key and prefix fills the body exactly.
    status->setClOrdID(std::string(static_cast<size_t>(status->getFreeSpace()) - 5, 'c').c_str());
    EXPECT_EQ(status->getFreeSpace(), 0);
    // With 0 bytes left even a one-character text is refused. The setter has to throw before it
    // marks the field as present, which the next check verifies.
    EXPECT_THROW(status->setStrOrderID("s"), CWyvMessageError);
    EXPECT_FALSE(status->hasStrOrderID()); // the message is left as it was
    auto config = make<CAppConfigQryReq>(CAppConfigQryReq::createFromAddressText("SVR.DB.USR", 0));
    try {
        // The text alone is as long as the whole body, which already holds the address and
        // transaction id, so it cannot fit whatever the size of its key and prefix.
        config->setVersionInfo(std::string(100, 'v').c_str());
        FAIL() << "a 100-character version fits a 100-byte body";
    } catch (const CWyvMessageError& e) {
        // The whole text is compared, key number included, so rewording the error in putField()
        // breaks this test.
        EXPECT_EQ(e.text(),
                  "Failed to add data to base message in putField() for: 0x58. Maybe the message size "
                  "definition was too small?");
    }
}

TEST_F(OrderRequestMessages, DumpsFollowTheFixedFieldOrderWhateverTheWritingOrder)
{
    auto single = make<CNewOrderSingleQryReq>(CNewOrderSingleQryReq::createFromAddressText("A.ORD.OMS_9", 0));
    // The setters run in an order unlike the expected dump: InstructionTime is written first and
    // printed fourth, AccountCode is written last and printed first.
    single->setInstructionTime(TTime{-5});
    single->setWyvUserId(1001);
    single->setHandlInst('1');
    single->setSide('1');
    single->setWorkingIndicator(true);
    single->setAccountCode("A");
    EXPECT_EQ(single->dump(0), base("NewOrderSingleQryReq", 4097, "A.ORD.OMS_9") +
                                   " NewOrderSingleQryReq\r\n  AccountCode: A\r\n  HandlInst: 1\r\n"
                                   "  WyvUserId: 1001\r\n  InstructionTime: -5\r\n  Side: 1\r\n"
                                   "  WorkingIndicator: 1\r\n");

    auto legs = make<CNewOrderMultiLegQryReq>(CNewOrderMultiLegQryReq::createFromAddressText("A.ORD.OMS_9", 0));
    legs->setTargetStrategy(2000);
    // The group is closed without any leg in it, so that StopPrice is written to the request
    // itself. Even an empty group must show up in the dump.
    legs->addSymbolLegs()->closeGroup();
    legs->setStopPrice(-1);
    const std::string text = legs->dump(0);
    const size_t stop = text.find("StopPrice: -1");
    const size_t symbolLegs = text.find("SymbolLegs: ");
    const size_t strategy = text.find("TargetStrategy: 2000");
    // npos is the largest size_t, so without this check a missing group would satisfy the first
    // comparison below.
    ASSERT_NE(symbolLegs, std::string::npos) << text;
    EXPECT_LT(stop, symbolLegs);
    EXPECT_LT(symbolLegs, strategy);

    auto authorise = make<COrderAuthoriseQryReq>(COrderAuthoriseQryReq::createFromAddressText("A.OAU.OMS_9", 0));
    authorise->setRejectReason("late");
    // Accepted takes the byte 1, not the character '1', so the dump shows it escaped as \x01,
    // while HandlInst above, set to '1', prints as 1.
    authorise->setAccepted(1);
    EXPECT_EQ(authorise->dump(0), base("OrderAuthoriseQryReq", 8216, "A.OAU.OMS_9") +
                                      " OrderAuthoriseQryReq\r\n  Accepted: \\x01\r\n  RejectReason: late\r\n");
}

} // namespace
} // namespace wyv::test
