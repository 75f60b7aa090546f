// Price steps: the calculator's tables and step moves, and the item that
// picks the table from the leaf source, the address and the status note.
#include <gtest/gtest.h>

#include <cmath>

#include "app/kvhub2/items/market/PriceStepsDataItem.h"
#include "app/kvhub2/model/WendrixApiConversions.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

// Prices are whole ten-thousandths, so 0.1025 becomes 1025. The product is rounded, not truncated,
// because a decimal such as 0.0051 has no exact double and its product could land just under the
// whole number.
std::int64_t Cur(double v) { return static_cast<std::int64_t>(std::llround(v * 10000)); }

TEST(PriceStepsCalculator, StepsAndMovesWorkedByHand)
{
    struct TMove {
        int Type;
        double Price;
        bool Up;
        bool Ok;
        // Read only when Ok is true; a refused move has no result to compare.
        double Expected;
    };
    // In type 0 the step at a boundary depends on the direction: from 0.100 up adds 0.005, down
    // takes off 0.001; from 2.000 down gives 1.995, up gives 2.01. A price between steps goes to
    // the neighbouring step, not a full step away: 0.1025 down is 0.100, and in type 5 0.0051 up
    // is 0.010. Type 5 may step down to 0 but not below it.
    for (const TMove& m :
         {TMove{0, 0.099, true, true, 0.100}, TMove{0, 0.100, true, true, 0.105}, TMove{0, 0.100, false, true, 0.099},
          TMove{0, 0.1025, false, true, 0.100}, TMove{0, 1.9975, true, true, 2.000},
          TMove{0, 2.000, false, true, 1.995}, TMove{0, 2.00, true, true, 2.01}, TMove{5, 0.005, false, true, 0},
          TMove{5, 0, false, false, 0}, TMove{5, 0.0051, true, true, 0.010}}) {
        const TPriceStepSegmentsCalculator c(static_cast<std::uint8_t>(m.Type));
        // A marker no move in the table produces. A refused move must leave it in place, which
        // shows that the output is written only on success.
        std::int64_t out = -7;
        const bool ok = m.Up ? c.StepUp(Cur(m.Price), out) : c.StepDown(Cur(m.Price), out);
        EXPECT_EQ(ok, m.Ok) << m.Type << " " << m.Price;
        EXPECT_EQ(out, m.Ok ? Cur(m.Expected) : -7) << m.Type << " " << m.Price;
    }
    const TPriceStepSegmentsCalculator zero(0);
    EXPECT_TRUE(zero.IsOnStep(Cur(0.099)));
    // 1025 lies between the steps 1000 and 1050 of the middle segment.
    EXPECT_FALSE(zero.IsOnStep(Cur(0.1025)));
    EXPECT_EQ(zero.SegmentCount(), 3);
    const TPriceStepSegmentsCalculator four(4);
    int idx = -1;
    // A boundary price belongs to the segment above it: 99 is still in segment 0, 100 is already
    // in segment 1. A negative price is not refused but falls into segment 0.
    ASSERT_TRUE(four.FindSegment(Cur(0.0099), idx));
    EXPECT_EQ(idx, 0);
    ASSERT_TRUE(four.FindSegment(Cur(0.01), idx));
    EXPECT_EQ(idx, 1);
    ASSERT_TRUE(four.FindSegment(-5, idx));
    EXPECT_EQ(idx, 0);
    for (int t : {1, 3, 6})
        EXPECT_EQ(TPriceStepSegmentsCalculator(static_cast<std::uint8_t>(t)).Segments().at(0).IntStep, 10);
    // Step type 6 is accepted above; 7 has no table, so the constructor itself throws and no
    // half-built calculator exists.
    EXPECT_THROW(TPriceStepSegmentsCalculator(7), EAssertionFailed);
    // Outside 32 bits: a range error, never a wrong answer.
    std::int64_t out = 0;
    EXPECT_THROW(zero.IsOnStep(std::int64_t{1} << 40), ERangeError);
    EXPECT_THROW(zero.StepUp(-(std::int64_t{1} << 40), out), ERangeError);
}

TEST(PriceStepsCalculator, EqCliAddressForm)
{
    // The suffix matches in either case and the symbol before it may hold dots itself, as in A.B.
    // It must not be empty, though, so both .EQ.CLI and EQ.CLI are refused.
    EXPECT_TRUE(IsEqCliWendrixAddress("BHP.eq.cli"));
    EXPECT_TRUE(IsEqCliWendrixAddress("A.B.EQ.CLI"));
    EXPECT_FALSE(IsEqCliWendrixAddress(".EQ.CLI"));
    EXPECT_FALSE(IsEqCliWendrixAddress("BHP.EQ.ASX"));
    EXPECT_FALSE(IsEqCliWendrixAddress("EQ.CLI"));
    EXPECT_FALSE(IsEqCliWendrixAddress("BHP.EQ."));
}

class PriceStepsItemTest : public ::testing::Test, public TEngineFixture {
protected:
    PriceStepsItemTest()
    {
        auto& p = Services.Permissions();
        p.AsxEquitiesData = p.AsxEtoData = true;
    }
    // Sends a replacement snapshot with one symbol to the list of that source. The list has to be
    // subscribed first, because the message is addressed by its id. The reference flag chooses the
    // feed that carries it.
    void Fill(std::uint8_t source, const std::string& symbol, const std::string& address, bool reference = false)
    {
        auto* list = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(source), false);
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        const int i = m->Symbols->Append(symbol);
        m->Symbols->SetName(i, symbol);
        m->Symbols->SetWendrixSecurityName(i, symbol);
        m->Symbols->SetWendrixSecurityAddress(i, address);
        m->Symbols->SetWendrixSecurityType(i, 1);
        m->ReplacementSnapshot = true;
        (reference ? Ref : Raw)->Send(list->Id(), std::move(m));
        Pass();
    }
    // The cast gives null if the manager returns another type of item, and the tests use the
    // result without checking.
    TPriceStepSegmentsDataItem* Steps(const std::string& symbol, std::uint8_t source)
    {
        return dynamic_cast<TPriceStepSegmentsDataItem*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_PriceStepSegments>(symbol, source), false));
    }
    // Not private, so asking for the same symbol and source reaches the security that a
    // price-steps item is already waiting for.
    TSecurity* Security(const std::string& symbol, std::uint8_t source)
    {
        return dynamic_cast<TSecurity*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Security>(symbol, source), false));
    }
};

TEST_F(PriceStepsItemTest, TheStepTypeFollowsSourceAddressAndStatusNote)
{
    ServiceOnline(5);
    ServiceOnline(6);
    Fill(3, "CLIEQ", "CLIEQ.eq.cli");
    Fill(4, "WAR", "WAR.WT.ASX");
    Fill(11, "XJO", "XJO.IX.ASX"); // the option list waits for the index list
    Fill(5, "OPT", "OPT.OP.CLI");
    // An EQ/CLI equity and an option: at once, without a security.
    for (auto [symbol, source, type] : {std::tuple{"CLIEQ", 3, 6}, std::tuple{"OPT", 5, 4}}) {
        // The address decides for CLIEQ, which gets type 6, and the option source alone is enough
        // for OPT, which gets type 4.
        auto* s = Steps(symbol, static_cast<std::uint8_t>(source));
        ASSERT_EQ(s->Status(), TDataItemStatus::Synchronised) << symbol << " " << s->ErrorText();
        ASSERT_NE(s->Calculator(), nullptr);
        EXPECT_EQ(s->Calculator()->StepType(), type) << symbol;
        EXPECT_FALSE(s->HoldsSecurity());
    }
    // A warrant waits for its security's status note, then gives it back.
    auto* warrant = Steps("WAR", 4);
    // While it waits the item stays usable: no calculator, zero segments, and a step move that
    // returns false instead of throwing.
    EXPECT_EQ(warrant->Calculator(), nullptr);
    EXPECT_TRUE(warrant->HoldsSecurity());
    EXPECT_EQ(warrant->SegmentCount(), 0);
    std::int64_t out = 0;
    EXPECT_FALSE(warrant->StepUp(Cur(1), out));
    auto m = std::make_unique<TDataMessage_Security>(NowDateTime());
    m->Assign(siStatusNote, std::string("XS1"));
    // The note goes to the security's id, not to the warrant item, which has to pick it up from
    // the security it holds.
    Raw->Send(Security("WAR", 4)->Id(), std::move(m));
    Pass();
    ASSERT_NE(warrant->Calculator(), nullptr);
    EXPECT_EQ(warrant->Calculator()->StepType(), 3);
    EXPECT_EQ(warrant->Status(), TDataItemStatus::Synchronised);
    EXPECT_FALSE(warrant->HoldsSecurity());
    EXPECT_TRUE(warrant->StepUp(Cur(1), out));
    // Type 3 has a step of 10 units at this price: 10000 + 10 is 10010, or 1.001.
    EXPECT_EQ(out, Cur(1.001));

    // A copy takes the source's table; a source without one leaves the copy's own.
    TPriceStepSegmentsDataItem copy(Services, 0, std::make_unique<TDataDefinition_PriceStepSegments>("WAR", 4), true);
    copy.AssignValues(*warrant);
    ASSERT_NE(copy.Calculator(), nullptr);
    EXPECT_EQ(copy.Calculator()->StepType(), 3);
    // Built directly and never given a list or a status note, so it has no calculator to hand
    // over.
    TPriceStepSegmentsDataItem empty(Services, 0, std::make_unique<TDataDefinition_PriceStepSegments>("X", 3), true);
    copy.AssignValues(empty);
    ASSERT_NE(copy.Calculator(), nullptr);
    EXPECT_EQ(copy.Calculator()->StepType(), 3);
}

// REF is filled only in list 8, through the reference feed. The symbol is therefore found, yet
// there is no realtime leaf whose address could choose a table.
TEST_F(PriceStepsItemTest, ASymbolWithoutRealtimeSourceIsAnError)
{
    ReferenceNameLists();
    Fill(8, "REF", "REF.EQ.ASX", true);
    auto* s = Steps("REF", 8);
    Pass();
    EXPECT_EQ(s->Status(), TDataItemStatus::Error);
    EXPECT_EQ(s->ErrorText(), "No realtime Leaf SymbolSource found");
}

} // namespace
} // namespace ulmar::test
