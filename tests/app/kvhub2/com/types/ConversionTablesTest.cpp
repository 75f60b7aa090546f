// Conversions between the engine's enumerations and the type library's
// values, the data-item-type registry and the start-up check of the tables.
#include <gtest/gtest.h>

#include "app/kvhub2/com/types/TypesUnit.h"
#include "kvtlb/kvhub2.h"

using namespace kvcom;
using namespace ulmar;

// Covers the real tables; the next two tests provoke the faults with small tables of their own.
TEST(KvConversionTables, StartUpCheckPasses) { EXPECT_NO_THROW(CheckKvInfos()); }

TEST(KvConversionTables, TableOutOfOrderNamesItself)
{
    // In each row the first number is the engine's value and the second the type library's. A
    // row's engine value must equal its position, as the tables are indexed by it; here position 1
    // holds 2.
    const TKvInfo rows[] = {{0, 16, "Unknown", "", 0}, {2, 0, "Buy", "Buy", 0}};
    try {
        CheckKvInfoOrder("SideKvInfos", rows, 2);
        FAIL() << "no exception";
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "SideKvInfos out of order");
    }
}

TEST(KvConversionTables, ConversionBackFaultsNameTheirFunction)
{
    // Gives the text of the check's exception, or an empty string when the check passes.
    auto message = [](const TKvInfoCheck& check) {
        try {
            RunKvInfoCheck(check);
        } catch (const KvException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // Both tables are in order, so only the conversion back can fail. The library value 5 converts
    // to a side other than row 1, a mismatch, while 99 converts to none and is missing. Row 0
    // passes in both, because 16 converts back to the unknown side.
    const TKvInfo mismatched[] = {{0, 16, "Unknown", "", 0}, {1, 5, "Buy", "Buy", 0}};
    const TKvInfo missing[] = {{0, 16, "Unknown", "", 0}, {1, 99, "Buy", "Buy", 0}};
    TKvInfoCheck check{"SideKvInfos",
                       mismatched,
                       2,
                       &tryRow<TSide, TryOleEnumToSide>,
                       "TryOleEnumToSide missing OleEnum",
                       "TryOleEnumToSide mismatched OleEnum"};
    EXPECT_EQ(message(check), "TryOleEnumToSide mismatched OleEnum");
    check.Rows = missing;
    EXPECT_EQ(message(check), "TryOleEnumToSide missing OleEnum");
    // Texts that carry a number: the type-library value when it is missing, the row when it differs.
    check.Missing = "TryKvOleEnumToConditionCode missing OleEnum: ";
    check.Mismatched = "TryKvOleEnumToConditionCode mismatched OleEnum: ";
    check.Suffix = sfRow;
    // The suffix differs by fault: a missing value is named by its library number, 99, but a
    // mismatch by its row, 1.
    EXPECT_EQ(message(check), "TryKvOleEnumToConditionCode missing OleEnum: 99");
    check.Rows = mismatched;
    EXPECT_EQ(message(check), "TryKvOleEnumToConditionCode mismatched OleEnum: 1");
    // Exempts row 1 from the conversion back, so the same mismatched table now passes. This serves
    // rows that are known not to convert back to themselves.
    check.OrderOnlyRow = 1;
    EXPECT_EQ(message(check), "");
}

// The unknown side is 0 in the engine but 16 in the type library, so the two numberings can't be
// cast into each other. The variable starts as another side to prove that success really writes
// it.
TEST(KvConversionTables, UnknownSideTravelsAs16)
{
    EXPECT_EQ(SideToKvOleEnum(sdUnknown), 16);
    TSide side = sdBorrow;
    EXPECT_TRUE(TryOleEnumToSide(16, side));
    EXPECT_EQ(side, sdUnknown);
    EXPECT_TRUE(TryOleEnumToSide(kvtlb::kvSide_Buy, side));
    EXPECT_EQ(side, sdBuy);
    side = sdSell;
    EXPECT_FALSE(TryOleEnumToSide(17, side));
    EXPECT_EQ(side, sdSell); // untouched
}

// These conversions are neither casts nor fixed offsets, and some values have no way back. Order
// status shows it: 0 gives 1, 25 stays 25 and 34 gives 0, while the rejected status is refused.
TEST(KvConversionTables, TryFunctionsFollowTheirFixedMappings)
{
    TOrderStatus status{};
    EXPECT_TRUE(TryOleEnumToOrderStatus(0, status));
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(TryOleEnumToOrderStatus(25, status));
    EXPECT_EQ(status, 25);
    EXPECT_TRUE(TryOleEnumToOrderStatus(34, status));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(TryOleEnumToOrderStatus(kvtlb::kvOrderStatus_OrderRejected, status));

    TOrderType type{};
    EXPECT_FALSE(TryOleEnumToOrderType(2, type));
    EXPECT_FALSE(TryOleEnumToOrderType(3, type));
    EXPECT_TRUE(TryOleEnumToOrderType(22, type));
    EXPECT_EQ(type, 20);

    std::uint8_t state = 0;
    EXPECT_TRUE(TryOleEnumToUlmarConnectState(5, state));
    EXPECT_EQ(state, 3);

    TWendrixServiceId service{};
    // The service mapping is not symmetric. 3014 gives the internal service, which goes out as
    // 3000, and 3000 comes back as unknown, so a round trip from 3014 does not return to it.
    EXPECT_TRUE(TryKvOleEnumToWendrixServiceId(3014, service));
    EXPECT_EQ(service, wsiInternal);
    EXPECT_TRUE(TryKvOleEnumToWendrixServiceId(3019, service));
    EXPECT_EQ(service, 20);
    EXPECT_TRUE(TryKvOleEnumToWendrixServiceId(3000, service));
    EXPECT_EQ(service, wsiUnknown);
    EXPECT_EQ(WendrixServiceIdToKvOleEnum(wsiInternal), 3000);

    TSymbolSourceId source{};
    EXPECT_EQ(SymbolSourceIdToKvOleEnum(static_cast<TSymbolSourceId>(15)), 1002);
    EXPECT_TRUE(TryKvOleEnumToSymbolSourceId(1002, source));
    EXPECT_EQ(source, 15);
    EXPECT_FALSE(TryKvOleEnumToSymbolSourceId(kvtlb::kvSymbolSourceId_SesReference, source));

    std::uint8_t code = 0;
    // Two engine codes share the library value 14, and the way back must choose one: 13 goes out
    // as 14 and returns as 42.
    EXPECT_EQ(ConditionCodeToKvOleEnum(13), 14);
    EXPECT_EQ(ConditionCodeToKvOleEnum(42), 14);
    EXPECT_TRUE(TryKvOleEnumToConditionCode(14, code));
    EXPECT_EQ(code, 42);
    EXPECT_TRUE(TryKvOleEnumToConditionCode(39, code));
    EXPECT_EQ(code, 49);

    TMarketMoversSymbolSortType sort{};
    // The first two sort types are crosswise, 1 to 1 and 2 to 0, and the others are one lower. The
    // values on either side, 0 and 5, are refused.
    const std::pair<int, int> sorts[] = {{1, 1}, {2, 0}, {3, 2}, {4, 3}};
    for (auto [ole, row] : sorts) {
        EXPECT_TRUE(TryKvOleEnumToMarketMoversSymbolSortType(ole, sort));
        EXPECT_EQ(sort, row);
    }
    EXPECT_FALSE(TryKvOleEnumToMarketMoversSymbolSortType(0, sort));
    EXPECT_FALSE(TryKvOleEnumToMarketMoversSymbolSortType(5, sort));

    TTimezoneConversion tz{};
    EXPECT_TRUE(TryKvOleEnumToTimezoneConversion(3, tz));
    EXPECT_EQ(tz, tzcSource);
}

TEST(KvConversionTables, DisplayTexts)
{
    EXPECT_EQ(ExecTypeToKvDisplay(etUnknown), "");
    EXPECT_EQ(OrderStatusToKvDisplay(static_cast<TOrderStatus>(31)), "Request Needs Supervisor Approval");
    EXPECT_EQ(KvOleEnumToUlmarConnectStateDisplay(2), "Wait Login");
    // A number without a state gives empty text and does not throw.
    EXPECT_EQ(KvOleEnumToUlmarConnectStateDisplay(3), "");
    EXPECT_EQ(KvOleEnumToUlmarConnectStateName(6), "Finalise");
    EXPECT_EQ(OrderPriceUnitIdToKvDisplay(opuiPercentChange), "+%");
    EXPECT_EQ(SecurityTypeIdToKvDisplay(stiReservedNz), "Reserved (N.Z.)");
    EXPECT_EQ(SecurityTypeIdToCode(stiOptions), 340);
    // An unknown security type gives -1, not an exception.
    EXPECT_EQ(SecurityTypeIdToCode(stiUnknown), -1);
    std::int32_t ole = 0;
    EXPECT_TRUE(TrySymbolSourceDisplayToKvOleEnum("asx reference", ole));
    EXPECT_EQ(ole, 1009);
    // The whole text must match: one letter short finds nothing.
    EXPECT_FALSE(TrySymbolSourceDisplayToKvOleEnum("asx referenc", ole));
}

// Engine values index the tables, so one past the end must throw and not read beyond it. There are
// 17 sides, 0 to 16, which makes 17 the first bad one. The Try functions instead answer false for
// a bad library value.
TEST(KvConversionTables, EngineValueBeyondItsTableIsARangeError)
{
    EXPECT_THROW(SideToKvOleEnum(static_cast<TSide>(17)), ERangeError);
    EXPECT_THROW(TradeAttributeToCode(15), ERangeError);
}

TEST(KvConversionTables, SetsAndArrays)
{
    TLogGroups groups = KvOleEnumToLogGroups(9);
    EXPECT_TRUE(groups.test(lgGeneral));
    EXPECT_TRUE(groups.test(lgDebug));
    EXPECT_EQ(groups.count(), 2u);
    // Bits beyond the four known groups are dropped: 16 gives an empty set, and the full set gives
    // 1 + 2 + 4 + 8 = 15.
    EXPECT_TRUE(KvOleEnumToLogGroups(16).none());
    EXPECT_EQ(LogGroupsToKvOleEnum(TLogGroups().set()), 15);

    EXPECT_EQ(MonthArrayToKvDisplay({mthMarch, mthSeptember}), "Mar,Sep");
    EXPECT_EQ(MonthArrayToKvDisplay({}), "");
    EXPECT_EQ(TradeAttributesToCodes({0, 9}), "C S");
    EXPECT_EQ(TradeAttributeToDisplay(14), "Closed");
    // Codes are joined by single spaces, and entries without a code keep their place: "XT" and two
    // empty codes leave two trailing spaces.
    EXPECT_EQ(ConditionCodesToCodes({2, 49, 0}), "XT  ");

    TOleEnumDynArray values;
    // An array keeps the caller's order, giving 15 before 11. The output is replaced, not appended
    // to, as the reuse of values below relies on.
    TradeAttributesToKvOleEnums({10, 11}, values);
    EXPECT_EQ(values, (TOleEnumDynArray{15, 11}));
    TSymbolSourceIdSet set;
    // A set comes out by ascending engine id, whatever order the bits were set in: 1 gives 1001,
    // then 15 gives 1002.
    set.set(15).set(1);
    SymbolSourceIdSetToKvOleEnums(set, values);
    EXPECT_EQ(values, (TOleEnumDynArray{1001, 1002}));
    SideKvOleEnums(values);
    ASSERT_EQ(values.size(), 17u);
    EXPECT_EQ(values[0], 16);
}

TEST(KvConversionTables, DataItemTypeRegistry)
{
    // The registry is shared by the whole process, so the test clears it before filling it and
    // again at the end, to keep its entries from other tests.
    ResetDataItemTypeKvInfos();
    const char* names[] = {"Security",
                           "CourseOfSales",
                           "PriceHistory",
                           "BrokerBuySellTradeActivity",
                           "StockBuySellTradeActivity",
                           "Brokers",
                           "RecentNewsItems",
                           "NewsBody",
                           "EndOfDayHistory",
                           "Custom",
                           "Depth",
                           "OrderResponse",
                           "Orders",
                           "Accounts",
                           "Holdings",
                           "AdviserHoldings"};
    for (int i = 0; i < 16; ++i)
        RegisterDataItemTypeKvInfo(i, names[i], names[i], names[i], {});
    // Ids 16 and 18 are left out on purpose. The registry is indexed by id, so registering 19
    // makes 20 rows, and the skipped rows read as 0, the same as the id of the first type.
    RegisterDataItemTypeKvInfo(17, "Symbols", "Symbols", "Symbols", {0, 1});
    RegisterDataItemTypeKvInfo(19, "AccountAggregations", "AccountAggregations", "AccountAggregations", {});
    TOleEnumDynArray values;
    DataItemTypeKvOleEnums(values);
    ASSERT_EQ(values.size(), 20u);
    EXPECT_EQ(values[15], 15);
    EXPECT_EQ(values[16], 0);
    EXPECT_EQ(values[17], 17);
    EXPECT_EQ(values[18], 0);
    EXPECT_EQ(DataItemTypeKvInfos()[17].Fields, (std::vector<std::int32_t>{0, 1}));
    // Registering 22 extends the table to 23 rows and fills 20 and 21 with default entries.
    RegisterDataItemTypeKvInfo(22, "Later", "Later", "Later", {});
    EXPECT_EQ(DataItemTypeKvInfos().size(), 23u);
    EXPECT_EQ(DataItemTypeKvInfos()[21].Id, 0);
    ResetDataItemTypeKvInfos();
}

// The text joins the type's name and the offending number, with the sign kept for negative values.
TEST(KvConversionTables, InvalidValueText)
{
    try {
        RaiseInvalidValue("OrderStatus", -1);
        FAIL() << "no exception";
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "Invalid OrderStatus Value: -1");
    }
}
