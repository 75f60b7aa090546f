// The harness prints each event argument by its name, an absent value empty,
// statuses and other enumerations by name, amounts as decimals and dates as
// local time.
#include "tools/wyvcomhost/HostValues.h"

#include "platform/com/Bstr.h"
#include "tests/support/TestEnv.h"
#include "wyvcom/WyvComApi.h"

#include <gtest/gtest.h>

#include <ctime>

namespace wyv::test {
namespace {

com::VARIANT text(const char16_t* value)
{
    com::VARIANT v{};
    v.vt = com::VT_BSTR;
    v.bstrVal = com::bstrFrom(value);
    return v;
}

com::VARIANT number(com::LONG value)
{
    com::VARIANT v{};
    v.vt = com::VT_I4;
    v.lVal = value;
    return v;
}

com::VARIANT empty() { return com::VARIANT{}; }

com::VARIANT flag(bool value)
{
    com::VARIANT v{};
    v.vt = com::VT_BOOL;
    v.boolVal = value ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return v;
}

com::VARIANT date(com::DATE value)
{
    com::VARIANT v{};
    v.vt = com::VT_DATE;
    v.date = value;
    return v;
}

TEST(HostValues, EachArgumentReadsByItsName)
{
    ScopedEnv zone("TZ", "UTC");
    ::tzset();
    struct Case {
        const char* name;
        com::VARIANT value;
        const char* shown;
    };
    Case cases[] = {
        {"AccountId", text(u"FLOW1"), "AccountId='FLOW1'"},
        {"Text", text(u""), "Text=''"},
        {"XRef", text(wyvhost::NULL_MARKER), "XRef=null"},
        {"TransactTime", empty(), "TransactTime=empty"},
        {"TransactTime", date(0), "TransactTime=unset"},
        {"TradeDate", date(46384.5), "TradeDate=2026-12-28 12:00:00 UTC"},
        // Order statuses by the data file's names, then the enumeration's.
        {"OrdStatus", number('0'), "OrdStatus=New"},
        {"OrdStatus", number('1'), "OrdStatus=PartiallyFilled"},
        {"OrdStatus", number('4'), "OrdStatus=Cancelled"},
        {"OrdStatus", number('Z'), "OrdStatus=RequestComplete"},
        {"OrdStatus", number(127), "OrdStatus=null"},
        // A fresh order's first request has no status yet.
        {"Status", number(-1), "Status=unset"},
        {"OrdStatus", number(-1), "OrdStatus=unset"},
        {"ExecType", number('F'), "ExecType=Trade"},
        {"ExecType", number('K'), "ExecType=RequestStatusNew"},
        {"ExecType", number('L'), "ExecType=RequestStatusAmend"},
        {"ExecType", number('1'), "ExecType=PartiallyFilled"},
        {"ExecType", number(127), "ExecType=null"},
        // Spelt as the order statuses spell it.
        {"ExecType", number('4'), "ExecType=Cancelled"},
        {"Side", number('1'), "Side=Buy"},
        {"Side", number(127), "Side=null"},
        {"WorkingIndicator", number(27), "WorkingIndicator=unset"},
        {"WorkingIndicator", number(1), "WorkingIndicator=True"},
        {"ViewStatus", number(3), "ViewStatus=Synchronised"},
        {"ViewStatus", number(9), "ViewStatus=9"},
        // Thousandths of the currency unit; -1 for none.
        {"Price", number(1200), "Price=1.200"},
        {"Price", number(-1), "Price=unset"},
        {"LastPx", number(0), "LastPx=0.000"},
        {"Brokerage", number(29950), "Brokerage=29.950"},
        {"OrderQty", number(100), "OrderQty=100"},
        // Counts and the order type a view's row lacks: unset; others by value or name.
        {"MaxFloor", number(-1), "MaxFloor=unset"},
        {"MaxFloor", number(500), "MaxFloor=500"},
        {"LeavesQty", number(-1), "LeavesQty=unset"},
        {"CumQty", number(-1), "CumQty=unset"},
        {"CumQty", number(0), "CumQty=0"},
        {"OrdType", number(0), "OrdType=unset"},
        {"OrdType", number('2'), "OrdType=Limit"},
        // The session's states by their enumerations' names.
        {"ConnectionStatus", number(0), "ConnectionStatus=Disconnected"},
        {"ConnectionStatus", number(1), "ConnectionStatus=Offline"},
        {"ConnectionStatus", number(2), "ConnectionStatus=Online"},
        {"OnlineStatus", number(2), "OnlineStatus=Online"},
        {"OnlineStatus", number(4), "OnlineStatus=StartRecovery"},
        {"OnlineStatus", number(5), "OnlineStatus=Disconnected"},
        {"LastError", number(0), "LastError=wyvgaNone"},
        {"bCleanupView", flag(true), "bCleanupView=true"},
        {"bCleanupView", flag(false), "bCleanupView=false"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.shown, wyvhost::namedArgument(c.name, c.value)) << c.name;
        com::VariantClear(&c.value);
    }
    ::tzset();
}

// The session's own events and properties, which the harness prints
// without the type library's event table, name their values all the same.
TEST(HostValues, TheSessionsStatesReadByTheirNames)
{
    EXPECT_EQ("OnConnectionStatus ConnectionStatus=Online", wyvhost::connectionStatusLine(2));
    EXPECT_EQ("OnConnectionStatus ConnectionStatus=Disconnected", wyvhost::connectionStatusLine(0));
    EXPECT_EQ("OnConnectionStatus ConnectionStatus=7", wyvhost::connectionStatusLine(7));
    EXPECT_EQ("Online", wyvhost::enumerationText("ConnectionStatus", 2));
    EXPECT_EQ("Recovery", wyvhost::enumerationText("OnlineStatus", 3));
    EXPECT_EQ("1001", wyvhost::enumerationText("UserId", 1001));
}

// A feature mask by the rights its bits grant, as the data file names them.
TEST(HostValues, AFeatureMaskReadsAsTheRightsOfItsBits)
{
    // wyvsim's features=0x188140E of the demonstrations.
    EXPECT_EQ(
        "0x188140E (AsxBrokerReports AsxTrading AsxTradingInfo ViewWorkOrders RecordOfAdvice AsxNews "
        "AsxEquitiesData AsxEtoData)",
        wyvhost::enumerationText("FeatureMask", 25695246));
    EXPECT_EQ("0x0 (none)", wyvhost::enumerationText("FeatureMask", 0));
    // A bit the file does not name, by its number.
    EXPECT_EQ("0x80000001 (bit0 bit31)", wyvhost::enumerationText("FeatureMask", static_cast<long>(0x80000001u)));
    EXPECT_EQ("0x5 (SupervisorOrderAuthorisation AsxOrderAlgos)", wyvhost::enumerationText("FeatureMask2", 5));
}

TEST(HostValues, AnEventLineNamesTheEventAndItsArgumentsFromTheTypeLibrary)
{
    // Arguments come last to first, as an Invoke gets them.
    com::VARIANT two[] = {text(u"ERR"), number(5)};
    com::VARIANT one[] = {number(3)};
    struct Case {
        const com::IID& events;
        com::DISPID id;
        com::VARIANT* args;
        com::UINT count;
        const char* shown;
    } cases[] = {
        {wyvcom::DIID__IOrderViewEvents, 4, one, 1, "OnStatusChanged ViewStatus=Synchronised"},
        {wyvcom::DIID__IHoldingsEvents, 2, two, 2, "OnCommandError ErrorCode=5 ErrorString='ERR'"},
        {wyvcom::DIID__IOrderViewEvents, 9, one, 1, "event9 3"},
        {wyvcom::DIID__IBrokerageEvents, 4, nullptr, 0, "OnStatusChanged"},
    };
    for (const Case& c : cases) {
        com::DISPPARAMS params{c.args, nullptr, c.count, 0};
        EXPECT_EQ(c.shown, wyvhost::eventLine(c.events, c.id, &params));
    }
    for (com::VARIANT& v : two)
        com::VariantClear(&v);
}

} // namespace
} // namespace wyv::test
