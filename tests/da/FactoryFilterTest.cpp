// Keyed creator registries and the request filters of the message core.
#include "tests/da/Support.h"

#include "da/message/SystemMessages.h"
#include "sys/message/Factory.h"
#include "sys/message/RequestFilters.h"
#include "testfamily/TestFamilyMessages.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace wyv;
using namespace wyv::test;

namespace {

class IProduct : public CRefCounter {
public:
    virtual int kind() const = 0;
};

std::atomic<int> g_creatorsAlive{0};

template <int Kind>
class CProduct : public IProduct {
public:
    explicit CProduct(int arg = 0) : m_arg(arg) {}
    int kind() const override { return Kind * 100 + m_arg; }

private:
    int m_arg;
};

using Product = LSmartPointer<IProduct>;
using CreatorPtr = LSmartPointer<IBaseCreator<Product>>;

template <int Kind, int... Args>
class CCountedCreator : public LStandardCreator<Product, CProduct<Kind>, Args...> {
public:
    CCountedCreator() { ++g_creatorsAlive; }
    ~CCountedCreator() override { --g_creatorsAlive; }
};

} // namespace

TEST(Factory, KeysAreExactAndTheFirstCreatorStays)
{
    {
        LFactory<Product> factory;
        EXPECT_FALSE(factory.create("PH"));
        EXPECT_TRUE(factory.registerCreator("PH", CreatorPtr(new CCountedCreator<1>)));
        EXPECT_FALSE(factory.registerCreator("PH", CreatorPtr(new CCountedCreator<2>)));
        EXPECT_EQ(g_creatorsAlive, 1); // the refused one went with its last pointer
        EXPECT_EQ(factory.create("PH")->kind(), 100);
        for (const char* unknown : {"ph", "PH ", "P", ""})
            EXPECT_FALSE(factory.create(unknown)) << unknown;

        Product a = factory.create("PH"), b = factory.create("PH");
        EXPECT_NE(a.raw(), b.raw());

        EXPECT_TRUE(factory.registerCreator("PH", CreatorPtr(new CCountedCreator<3, 7>), true));
        EXPECT_EQ(g_creatorsAlive, 1);
        EXPECT_EQ(factory.create("PH")->kind(), 307);
        EXPECT_TRUE(factory.registerCreator("EQ", CreatorPtr(new CCountedCreator<4>)));
        EXPECT_EQ(g_creatorsAlive, 2);
        // Products outlive the factory and its creators.
        auto* keep = new LFactory<Product>;
        keep->registerCreator("X", CreatorPtr(new CCountedCreator<5>));
        Product survivor = keep->create("X");
        EXPECT_EQ(g_creatorsAlive, 3);
        delete keep;
        EXPECT_EQ(g_creatorsAlive, 2);
        EXPECT_EQ(survivor->kind(), 500);
    }
    EXPECT_EQ(g_creatorsAlive, 0);

    TString_hashCode hash;
    EXPECT_EQ(hash("PH"), 5u * 'P' + 'H');
    EXPECT_EQ(hash("\xff"), 0xFFFFFFFFu);
    EXPECT_EQ(hash(std::string("A\0B", 3)), static_cast<size_t>('A'));
}

namespace {

class Filters : public ::testing::Test {
protected:
    void SetUp() override { registerFamilies(); }
};

template <typename T>
LMessagePtr<CWyvMessage> request(const char* address = "ACC.RPT.ASX", uint32_t sequence = 3)
{
    return LMessagePtr<CWyvMessage>(T::createFromAddressText(address, sequence));
}

} // namespace

TEST_F(Filters, PriceHistoryCacheTakesOnlyDefaultLimits)
{
    CPriceHistCacheFilter filter;
    const std::pair<int64_t, bool> limits[] = {{-2, true}, {400, true},  {0xFFFFFFFF, true}, {0, false},
                                               {1, false}, {399, false}, {401, false}};
    for (const auto& [limit, eligible] : limits) {
        LMessagePtr<testfamily::CHistoricalPriceQryReq> m(
            testfamily::CHistoricalPriceQryReq::createFromAddressText("BHP.PH.ASX", 0));
        if (limit >= 0)
            m->setLimitNumItems(static_cast<uint32_t>(limit));
        LMessagePtr<CWyvMessage> generic(m);
        EXPECT_EQ(filter.filterRequest(generic), eligible) << limit;
        EXPECT_EQ(generic.block(), m.block()); // never replaced
    }
    LMessagePtr<CWyvMessage> derived = request<testfamily::CHistoricalPriceRangeQryReq>();
    EXPECT_TRUE(filter.filterRequest(derived));
    LMessagePtr<CWyvMessage> other = request<CLoginQryReq>();
    EXPECT_FALSE(filter.filterRequest(other));

    EXPECT_EQ(filter.describe(), "Price History Request Filter");
    EXPECT_TRUE(filter.filterEvent(other));
    EXPECT_FALSE(filter.flag());
}

TEST_F(Filters, BrokerNumberRequestsAreRebuiltForTheSession)
{
    using Filter = LBrokerIdRequestFilter<testfamily::CBrokerActivityReportQryReq>;
    CFilterFactory* factory = filterFactoryInstance();
    EXPECT_EQ(factory, filterFactoryInstance());
    factory->registerCreator("BR", LSmartPointer<IBaseCreator<LSmartPointer<IFilter>>>(
                                       new LStandardCreator<LSmartPointer<IFilter>, Filter>));
    LSmartPointer<IFilter> filter = factory->create("BR");
    ASSERT_TRUE(filter);
    filter->setId(nullptr, 42);
    filter->setParameter("ignored");
    EXPECT_EQ(filter->describe(), "BrokerID BrokerActivityReportQryReq filter ID = 42");
    EXPECT_FALSE(filter->flag());

    LMessagePtr<testfamily::CBrokerActivityReportQryReq> in(
        testfamily::CBrokerActivityReportQryReq::createFromAddressText("ACC.RPT.ASX", 3));
    in->setAccountCode("A1");
    in->setMyBrokerNumber(17);
    in->setReportDate(TTime(20240101));
    LMessagePtr<CWyvMessage> m(in);
    ASSERT_TRUE(filter->filterRequest(m));
    ASSERT_NE(m.block(), in.block());
    LMessagePtr<testfamily::CBrokerActivityReportQryReq> out =
        message_downcast<testfamily::CBrokerActivityReportQryReq>(m);
    EXPECT_EQ(out->getTypeId(), 272);
    EXPECT_STREQ(out->getAddress(), "ACC.RPT.ASX");
    EXPECT_EQ(out->getSeqNumber(), 3u);
    EXPECT_EQ(out->getTransactionId(), in->getTransactionId());
    EXPECT_EQ(out->getMyBrokerNumber(), 42);
    std::vector<uint16_t> order;
    for (const auto& [id, value] : wireFields(*out))
        order.push_back(id);
    EXPECT_EQ(order, (std::vector<uint16_t>{1, 3, 4100, 4101, 526}));

    LMessagePtr<CWyvMessage> without = request<testfamily::CBrokerActivityReportQryReq>();
    ASSERT_TRUE(filter->filterRequest(without));
    EXPECT_EQ(message_downcast<testfamily::CBrokerActivityReportQryReq>(without)->getMyBrokerNumber(), 42);

    // Other types pass unchanged.
    for (LMessagePtr<CWyvMessage> other :
         {request<testfamily::CStockActivityReportQryReq>(), request<CLoginQryReq>()}) {
        WYV_Data_Block* before = other.block();
        EXPECT_TRUE(filter->filterRequest(other));
        EXPECT_EQ(other.block(), before);
    }
    EXPECT_TRUE(filter->filterEvent(m));
}
