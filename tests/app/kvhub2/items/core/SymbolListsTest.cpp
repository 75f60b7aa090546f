// Symbol lists: the base's merge and removal runs, the leaf lists fed by
// scripted feeds, and the composite lists over their leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/kvhub2/support/WyvTestSupport.h"
#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

// Feeds symbol lists with scripted messages and checks their rows, status and events. Send turns
// TSym rows into one symbols message, delivers it under the list's id and runs a Pass, so a test
// can check the result on the next line. List and Composite both subscribe through the shared
// manager, so a leaf fetched by source id is the same item a composite reads. TListLog writes the
// events into one string, which lets a test compare their order as well as their content. The
// reference tests add a second sender, because their names are composed from other lists that must
// be filled as well.
struct TSym {
    std::string Symbol;
    std::string Name = "";
    std::string Address = "";
    std::int64_t ExercisePrice = -1;
};

// Records list events as "i<idx>,<count>" and the like, and begin/end changes.
struct TListLog {
    // Every token ends in a space, so the expected strings do too. An append of two rows at 3
    // followed by an update of row 1 reads "B i3,2 u1 E " when both fall inside one change.
    std::string Seen;
    void List(TDataItem_Symbols*, int type, int idx, int count)
    {
        // The event type indexes this table directly, so the order here must stay that of the
        // numeric list event types. Type 3 at index 2 with count 2 is logged as "r2,2 "; a leading
        // b marks the event sent before the change.
        static const char* names[] = {"bi", "i", "br", "r", "bc", "c"};
        Seen += std::string(names[type]) + std::to_string(idx) + "," + std::to_string(count) + " ";
    }
    void Rec(TDataItem_Symbols*, int idx) { Seen += "u" + std::to_string(idx) + " "; }
    void Begin(TDataItem*) { Seen += "B "; }
    void End(TDataItem*) { Seen += "E "; }
    // Records only what happens from this call on. Tests that want just a later change fill the
    // list first and attach afterwards.
    void Attach(TDataItem_Symbols& l)
    {
        l.SubscribeListChangeEvent(MethodDelegate<&TListLog::List>(this));
        l.SubscribeRecChangeEvent(MethodDelegate<&TListLog::Rec>(this));
        l.SubscribeBeginChangesEvent(MethodDelegate<&TListLog::Begin>(this));
        l.SubscribeEndChangesEvent(MethodDelegate<&TListLog::End>(this));
    }
};

class SymbolListsTest : public ::testing::Test, public TEngineFixture {
protected:
    // The permissions are granted here because the test bodies subscribe their lists later, when
    // the fixture is already built.
    SymbolListsTest()
    {
        auto& p = Services.Permissions();
        p.AsxEquitiesData = p.AsxEtoData = p.NsxData = true;
    }
    // Subscribes as a shared item, so asking again for the same source gives the list already in
    // use. Tests rely on this when they call List(17) after a composite has opened that leaf, or
    // List(5) just to get the id to send to.
    TDataItem_Symbols* List(std::uint8_t source)
    {
        return dynamic_cast<TDataItem_Symbols*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(source), false));
    }
    // The sources go into a set, so their order in the braces means nothing: {3, 11} and {11, 3}
    // ask for the same composite. The order of the leaves comes from the composite's own ranking.
    TDataItem_Symbols* Composite(std::initializer_list<int> sources)
    {
        auto d = std::make_unique<TDataDefinition_Symbols>();
        TSymbolSourceIds ids;
        for (int s : sources)
            ids.set(s);
        d->SetSymbolSourceIds(ids);
        return dynamic_cast<TDataItem_Symbols*>(Mgr.SubscribeDataItem(std::move(d), false));
    }
    // A symbols message for a list; actions when given, one per symbol.
    void Send(TScriptedFeed& feed, TDataItem& list, const std::vector<TSym>& symbols,
              const std::vector<int>& actions = {}, bool replacement = true, bool preliminary = false,
              bool increment = false)
    {
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        // This array type serves every list filled through Send, since it has room for the Wendrix
        // name and address as well as the exercise price.
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        for (const TSym& s : symbols) {
            const int i = m->Symbols->Append(s.Symbol);
            // The name is stored under both name fields, so a list that reads either one gets the
            // same text. With no name given, "BHP" becomes "BHP name".
            m->Symbols->SetWendrixSecurityName(i, s.Name.empty() ? s.Symbol + " name" : s.Name);
            m->Symbols->SetName(i, s.Name.empty() ? s.Symbol + " name" : s.Name);
            // The default address ends in .EQ.ASX whatever the list, so an index such as XJO gets
            // "XJO.EQ.ASX" too. The composite test counts on that when it checks every row's
            // address in one loop.
            m->Symbols->SetWendrixSecurityAddress(i, s.Address.empty() ? s.Symbol + ".EQ.ASX" : s.Address);
            m->Symbols->SetWendrixSecurityType(i, 1);
            // A negative price is never written, so the field stays unset; a price of 0 would be
            // sent.
            if (s.ExercisePrice >= 0)
                m->Symbols->SetExercisePrice(i, s.ExercisePrice);
        }
        // Without actions the message carries no action array at all, and the list adds unknown
        // symbols and updates known ones. With actions, entry i belongs to symbol i, so both
        // vectors need the same length.
        if (!actions.empty()) {
            m->ListActions = std::make_unique<TListActionDataArray>();
            for (int a : actions)
                m->ListActions->Append(static_cast<std::uint8_t>(a));
        }
        // The defaults describe a complete snapshot in one message. A snapshot in parts sets
        // preliminary on every part but the last, and increment on every part but the first.
        m->ReplacementSnapshot = replacement;
        m->ReplacementIncrement = increment;
        m->Preliminary = preliminary;
        // The message is handed over to the feed here, and the Pass after it lets the engine work
        // through it before the caller checks anything.
        feed.Send(list.Id(), std::move(m));
        Pass();
    }
    std::vector<std::string> Symbols(const TDataItem_Symbols& l)
    {
        std::vector<std::string> out;
        out.reserve(static_cast<size_t>(l.Count()));
        for (int i = 0; i < l.Count(); ++i)
            out.push_back(l.GetSymbol(i));
        return out;
    }
    // The ASX equities list, online and subscribed at the raw feed.
    TDataItem_Symbols* Equities()
    {
        // The service goes online before the list is subscribed, so the subscription is expected
        // at the raw feed as soon as List returns.
        ServiceOnline(5);
        TDataItem_Symbols* l = List(3);
        EXPECT_NE(Raw->Of(5), nullptr);
        return l;
    }
};

TEST_F(SymbolListsTest, GatewayListSubscribesItsAddressAndSynchronisesOnACompleteSnapshot)
{
    TDataItem_Symbols* l = Equities();
    EXPECT_EQ(Raw->Subscriptions.back().Address, "ALLSYMB.EQSM.ASX");
    // Being online and subscribed is not enough: the list counts as synchronised once a complete
    // snapshot has arrived, which the next Send delivers.
    EXPECT_NE(l->Status(), S::Synchronised);
    Send(*Raw, *l, {{"BHP"}, {"NAB"}});
    EXPECT_EQ(l->Status(), S::Synchronised);
    EXPECT_EQ(Symbols(*l), (std::vector<std::string>{"BHP", "NAB"}));
    EXPECT_EQ(l->GetName(0), "BHP name");
    int idx = -1;
    EXPECT_TRUE(l->FindSymbol("NAB", idx));
    EXPECT_EQ(idx, 1);
    EXPECT_FALSE(l->FindSymbol("nab", idx)); // the list holds another case
    EXPECT_TRUE(l->HasField(0, sfWendrixSecurityAddress));
    EXPECT_TRUE(l->HasField(0, sfRootId));

    // Source ids and service ids are separate numbers. Source 3 was served by service 5 above,
    // while source 5 is served by service 6, which therefore has to be online here.
    ServiceOnline(6);
    List(5);
    EXPECT_EQ(Raw->Subscriptions.back().Address, "ALLSYMB.OPSM.CLI");
    EXPECT_EQ(Raw->Subscriptions.back().ServiceId, 6);
}

TEST_F(SymbolListsTest, RemovalRunsAppendsAndClearsGiveTheirListEvents)
{
    TDataItem_Symbols* l = Equities();
    Send(*Raw, *l, {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}, {"F"}});
    TListLog log;
    log.Attach(*l);
    // C, D and F sit at 2, 3 and 5. The removals run from the back, F first as a run of one and
    // then C and D as a run of two, so the indexes of runs still to be removed stay valid. Each
    // run is announced before and after.
    Send(*Raw, *l, {{"C"}, {"D"}, {"F"}}, {2, 2, 2}, false);
    EXPECT_EQ(log.Seen, "B br5,1 r5,1 br2,2 r2,2 E ");
    EXPECT_EQ(Symbols(*l), (std::vector<std::string>{"A", "B", "E"}));

    log.Seen.clear();
    // B is known at index 1 and is updated, while G and H are new and go in as one run at 3. The
    // insert is reported before the update although B comes first in the message.
    Send(*Raw, *l, {{"B", "renamed"}, {"G"}, {"H"}}, {}, false);
    EXPECT_EQ(log.Seen, "B i3,2 u1 E ");

    log.Seen.clear();
    // Removing every row is reported as a clear instead of a removal run: first "bc0,5" with the
    // old count, then "c-1,-1", which names no rows.
    Send(*Raw, *l, {{"A"}, {"B"}, {"E"}, {"G"}, {"H"}}, {2, 2, 2, 2, 2}, false);
    EXPECT_EQ(log.Seen, "B bc0,5 c-1,-1 E ");
    EXPECT_EQ(l->Count(), 0);
}

// A symbol leaves this list through an explicit remove action. Its absence from a later snapshot
// is no removal, so a snapshot merges into the rows instead of replacing them.
TEST_F(SymbolListsTest, ListActionsApplyInRunsAndSnapshotsKeepMissingSymbols)
{
    TDataItem_Symbols* l = Equities();
    Send(*Raw, *l, {{"X"}});
    // The list starts with X alone. Action 1 adds A and B, 2 removes X, 0 leaves Y out and the
    // last 1 adds C, which gives A, B, C.
    Send(*Raw, *l, {{"A"}, {"B"}, {"X"}, {"Y"}, {"C"}}, {1, 1, 2, 0, 1}, false);
    EXPECT_EQ(Symbols(*l), (std::vector<std::string>{"A", "B", "C"}));
    Send(*Raw, *l, {{"A"}}); // replacement without B and C
    EXPECT_EQ(Symbols(*l), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(SymbolListsTest, PreliminarySnapshotPartsReachObserversAsOneChange)
{
    TDataItem_Symbols* l = Equities();
    TListLog log;
    log.Attach(*l);
    // The first part opens the change, so observers get "B " at once, but the inserts are held
    // back until the part that is not preliminary. Four parts of one symbol each then arrive as
    // the single run "i0,4".
    Send(*Raw, *l, {{"A"}}, {}, true, true);
    Send(*Raw, *l, {{"B"}}, {}, true, true, true);
    Send(*Raw, *l, {{"C"}}, {}, true, true, true);
    EXPECT_EQ(log.Seen, "B ");
    EXPECT_NE(l->Status(), S::Synchronised);
    Send(*Raw, *l, {{"D"}}, {}, true, false, true);
    EXPECT_EQ(log.Seen, "B i0,4 E ");
    EXPECT_EQ(l->Status(), S::Synchronised);
}

TEST_F(SymbolListsTest, ReferenceListsKeepRemovedSymbolsAndErrorsStopUpdates)
{
    TDataItem_Symbols* l = List(17);
    ASSERT_NE(Ref->Of(20), nullptr);
    EXPECT_EQ(Ref->Subscriptions.back().Address, "");
    Send(*Ref, *l, {{"NSX1"}, {"NSX2"}});
    // The same remove action that takes rows out of the equities list has no effect on this
    // reference list, so NSX1 stays and the count is still 2.
    Send(*Ref, *l, {{"NSX1"}}, {2}, false);
    EXPECT_EQ(Symbols(*l), (std::vector<std::string>{"NSX1", "NSX2"}));

    auto error = std::make_unique<TDataMessage_Symbols>(NowDateTime());
    error->SetErrorCode(decWendrix, "feed says no", false);
    Ref->Send(l->Id(), std::move(error));
    Pass();
    EXPECT_EQ(l->Status(), S::Error);
    // While the list is in error a plain update is dropped. A replacement is accepted, and it
    // merges with the two rows kept through the error, which gives 3 rows.
    Send(*Ref, *l, {{"NSX3"}}, {}, false);
    EXPECT_EQ(l->Count(), 2); // not applied while in error
    Send(*Ref, *l, {{"NSX3"}});
    EXPECT_EQ(l->Status(), S::Synchronised); // a replacement clears the error first
    EXPECT_EQ(l->Count(), 3);
}

// This source is synchronised with no data sent, and a lookup is what fills it. FindSymbol adds
// the missing symbol in upper case, keeps the text as typed for the name and reports success, so
// here a search changes the list.
TEST_F(SymbolListsTest, IncompleteListLearnsTheSymbolsThatAreAskedFor)
{
    TDataItem_Symbols* l = List(23);
    EXPECT_EQ(l->Status(), S::Synchronised);
    int idx = -1;
    EXPECT_TRUE(l->FindSymbol("aapl", idx));
    EXPECT_EQ(l->GetSymbol(idx), "AAPL");
    EXPECT_EQ(l->GetName(idx), "aapl");
    EXPECT_EQ(l->Count(), 1);
}

TEST_F(SymbolListsTest, CompositeOrdersItsLeavesByRank)
{
    // Built directly instead of through the manager, since only the choice and order of the leaves
    // matter. Source 1 expands into nine leaves.
    TCompositeSymbolsDataItem asx(Services, 0, std::make_unique<TDataDefinition_Symbols>(1), false);
    std::vector<int> order;
    for (const auto& e : asx.LeafEntries())
        order.push_back(e.SymbolSourceId);
    EXPECT_EQ(order, (std::vector<int>{12, 11, 8, 9, 10, 3, 4, 5, 6}));
    // Switched off before the second composite is built. Sources 11, 3, 4, 5 and 6 then drop out,
    // and the remaining four keep their relative order.
    Services.SetWendrixDataInUse(false);
    TCompositeSymbolsDataItem refOnly(Services, 0, std::make_unique<TDataDefinition_Symbols>(1), false);
    order.clear();
    for (const auto& e : refOnly.LeafEntries())
        order.push_back(e.SymbolSourceId);
    EXPECT_EQ(order, (std::vector<int>{12, 8, 9, 10}));
}

TEST_F(SymbolListsTest, CompositeFollowsItsLeavesAndItsLinksStayRightAfterALeafRemoves)
{
    ServiceOnline(5);
    TDataItem_Symbols* eq = List(3);
    TDataItem_Symbols* ix = List(11);
    TDataItem_Symbols* c = Composite({3, 11});
    Send(*Raw, *eq, {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}});
    EXPECT_EQ(c->Status(), S::NotSynchronised); // the index list is not complete yet
    Send(*Raw, *ix, {{"C", "C index"}, {"XJO"}});
    EXPECT_EQ(c->Status(), S::Synchronised);
    // C is in both leaves but appears once, at the place the equities gave it, and XJO follows at
    // the end. The row carries both source ids.
    EXPECT_EQ(Symbols(*c), (std::vector<std::string>{"A", "B", "C", "D", "E", "XJO"}));
    int idx = -1;
    ASSERT_TRUE(c->FindSymbol("C", idx));
    EXPECT_EQ(c->GetSymbolSourceIds(idx), TSymbolSourceIds().set(3).set(11));
    EXPECT_EQ(c->GetName(idx), "C index"); // indices rank before equities

    TListLog log;
    log.Attach(*c);
    // In the leaf, B and C go from 1 and 2, so D and E move from 3 and 4 to 1 and 2. The
    // composite's links to those leaf rows must move with them, or D and E would show another
    // row's name and address. In the composite itself only B disappears, hence a single run of
    // one.
    Send(*Raw, *eq, {{"B"}, {"C"}}, {2, 2}, false);                                // from the middle of the leaf
    EXPECT_EQ(Symbols(*c), (std::vector<std::string>{"A", "C", "D", "E", "XJO"})); // C stays: the index has it
    EXPECT_EQ(log.Seen, "B br1,1 r1,1 E ");
    for (int i = 0; i < c->Count(); ++i) {
        const std::string symbol = c->GetSymbol(i);
        EXPECT_EQ(c->GetWendrixSecurityAddress(i), symbol + ".EQ.ASX") << symbol;
        // C still reads its name from the index leaf while the others read theirs from the
        // equities, so a link to the wrong leaf or the wrong row shows up as a different name.
        const std::string expected = symbol == "C" ? "C index" : symbol + " name";
        EXPECT_EQ(c->GetName(i), expected) << symbol;
    }
    ASSERT_TRUE(c->FindSymbol("C", idx));
    EXPECT_EQ(c->GetSymbolSourceIds(idx), TSymbolSourceIds().set(11));

    // One leaf going offline is enough to take the composite out of Synchronised, even though the
    // equities leaf has not changed.
    auto offline = std::make_unique<TDataMessage_OnlineState>(0, "", false, ix->Id(), NowDateTime());
    Raw->Send(ix->Id(), std::move(offline));
    Pass();
    EXPECT_NE(c->Status(), S::Synchronised);
}

TEST_F(SymbolListsTest, CompositeStatusIsTheWorstOfItsLeaves)
{
    ServiceOnline(5);
    TDataItem_Symbols* eq = List(3);
    TDataItem_Symbols* c = Composite({3, 17});
    // Fetched after the composite was made, yet it is the composite's own leaf, so what is sent to
    // it must show in the composite's status.
    TDataItem_Symbols* ref = List(17);
    Send(*Raw, *eq, {{"A"}});
    Send(*Ref, *ref, {{"B"}});
    EXPECT_EQ(c->Status(), S::Synchronised);
    auto error = std::make_unique<TDataMessage_Symbols>(NowDateTime());
    error->SetError("gone");
    Ref->Send(ref->Id(), std::move(error));
    Pass();
    EXPECT_EQ(c->Status(), S::Error);
    // A new snapshot clears the leaf's error, and the composite's status recovers with it.
    Send(*Ref, *ref, {{"B"}});
    EXPECT_EQ(c->Status(), S::Synchronised);
}

// A reference list row: symbol, source name, underlying, expiry, exercise
// price (x 10000), call or put (-1: none), warrants per share (-1: none).
struct TRefRow {
    std::string Symbol;
    std::string Name;
    std::string Underlying = "";
    // 0 means no expiry, and SendRef then leaves out the exercise price as well, so an Exercise
    // without an Expiry never reaches the list.
    double Expiry = 0;
    std::int64_t Exercise = 0;
    int CallOrPut = -1;
    double WarrantsPerShare = -1;
    // Always sent, even when 0. The composed name shows it when an option came without call or
    // put: type 7 gives "?7" where "Call" or "Put" would stand.
    std::uint8_t SecurityType = 0;
};

class ReferenceNamesTest : public SymbolListsTest {
protected:
    // Always sends through the reference feed. The two flags are opposites here: with replacement
    // false the message is marked as an increment, which Send does not do by itself.
    void SendRef(TDataItem& list, const std::vector<TRefRow>& rows, bool replacement = true)
    {
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_NameUnderlyingSecurityType>();
        for (const TRefRow& r : rows) {
            const int i = m->Symbols->Append(r.Symbol);
            m->Symbols->SetName(i, r.Name);
            m->Symbols->SetSecurityType(i, r.SecurityType);
            if (!r.Underlying.empty())
                m->Symbols->SetUnderlyingSymbol(i, r.Underlying);
            if (r.Expiry != 0) {
                m->Symbols->SetExpiryDate(i, r.Expiry);
                m->Symbols->SetExercisePrice(i, r.Exercise);
            }
            if (r.CallOrPut >= 0)
                m->Symbols->SetCallOrPut(i, static_cast<std::uint8_t>(r.CallOrPut));
            if (r.WarrantsPerShare >= 0)
                m->Symbols->SetWarrantsPerShare(i, r.WarrantsPerShare);
        }
        m->ReplacementSnapshot = replacement;
        m->ReplacementIncrement = !replacement;
        Ref->Send(list.Id(), std::move(m));
        Pass();
    }
    std::string NameOf(TDataItem_Symbols& l, const std::string& symbol)
    {
        int idx = -1;
        // A symbol that is not found gives a readable text, so a failed comparison prints
        // "(missing)" instead of reading a name at index -1.
        return l.SymbolIndex().Find(symbol, idx) ? l.GetName(idx) : "(missing)";
    }
    // The issuers and indices the names come from.
    void Dependencies()
    {
        // Service 5 is needed for the indices, which come through the raw feed, while the issuers
        // come through the reference feed. Lists that compose names from the two stay
        // unsynchronised until both have arrived.
        ServiceOnline(5);
        SendRef(*List(12), {{"BHP", "BHP GROUP"}, {"CBA", "COMMONWEALTH BANK"}});
        Send(*Raw, *List(11), {{"XJO", "S&P/ASX 200"}});
    }
};

TEST_F(ReferenceNamesTest, NamesAreComposedFromTheUnderlyingAndTheSourceName)
{
    TDataItem_Symbols* equities = List(8);
    // The three rows show how the source name is used. "ORDINARY FULLY PAID" adds nothing to the
    // issuer's name, "NOTES" is appended to it, and ZZZ has no issuer, so its symbol stands in for
    // the name.
    SendRef(*equities, {{"BHP", "ORDINARY FULLY PAID"}, {"BHPN", "NOTES"}, {"ZZZ", "ORDINARY"}});
    EXPECT_EQ(equities->Status(), S::NotSynchronised) << "synchronised only with its issuers and indices";
    Dependencies();
    EXPECT_EQ(equities->Status(), S::Synchronised);
    TDataItem_Symbols* warrants = List(9);
    // Warrants per share end the name as "R10" or "R0.5". The third row leaves them at -1, so they
    // are not sent and the name stops after "CALL".
    SendRef(*warrants, {{"BHPKOA", "MINI LONG", "BHP", 0, 0, -1, 10},
                        {"BHPKOB", "MINI SHORT", "BHP", 0, 0, -1, 0.5},
                        {"BHPKOC", "CALL", "BHP"}});
    TDataItem_Symbols* options = List(10);
    // Prices are in ten-thousandths. 7000 times 10000 is shown as 7000 points for the index
    // option, while 455000 is 45.50 and is shown as 4550 cents for BHP. The half day in 46464.5
    // does not change the month in the name.
    SendRef(*options, {{"XJOAB1", "", "XJO", 46191, 7000LL * 10000, 0},
                       {"BHPZZ9", "", "BHP", 46464.5, 455000, 1},
                       {"BHPZZ8", "", "BHP", 46464, 455000, -1, -1, 7}});
    struct TCase {
        TDataItem_Symbols* List;
        std::string Symbol, Name;
        // The source id of the list the underlying belongs to: 11 when it is an index, otherwise
        // 8, even for ZZZ, which has no issuer.
        std::uint8_t UnderlyingId;
    };
    for (const TCase& c : {
             TCase{equities, "BHP", "BHP GROUP", 8},
             TCase{equities, "BHPN", "BHP GROUP NOTES", 8},
             TCase{equities, "ZZZ", "ZZZ", 8}, // no issuer: the symbol
             TCase{warrants, "BHPKOA", "BHP GROUP MINI LONG R10", 8},
             TCase{warrants, "BHPKOB", "BHP GROUP MINI SHORT R0.5", 8},
             TCase{warrants, "BHPKOC", "BHP GROUP CALL", 8},
             TCase{options, "XJOAB1", "S&P/ASX 200 Jun-26 7000 Call", 11}, // index options in points
             TCase{options, "BHPZZ9", "BHP GROUP Mar-27 4550 Put", 8},     // others in cents
             TCase{options, "BHPZZ8", "BHP GROUP Mar-27 4550 ?7", 8},
         }) {
        int idx = -1;
        ASSERT_TRUE(c.List->SymbolIndex().Find(c.Symbol, idx)) << c.Symbol;
        EXPECT_EQ(c.List->GetName(idx), c.Name) << c.Symbol;
        EXPECT_EQ(c.List->GetUnderlyingId(idx), c.UnderlyingId) << c.Symbol;
    }
    int idx = -1;
    ASSERT_TRUE(equities->SymbolIndex().Find("BHPN", idx));
    EXPECT_EQ(equities->GetSecurityIssueName(idx), "NOTES");
}

// A reference list offers each instrument the fields its source gave it:
// an equity has no expiry, exercise price or call-or-put (a security would
// read them as a date of 0 and Call), an option has what it came with; the
// equities' issuer and underlying, made from the symbol, are always there.
TEST_F(ReferenceNamesTest, AnInstrumentHasTheFieldsItsSourceGaveIt)
{
    TDataItem_Symbols* equities = List(8);
    SendRef(*equities, {{"BHP", "ORDINARY FULLY PAID"}});
    TDataItem_Symbols* options = List(10);
    // The second row leaves call-or-put at -1, so SendRef skips it and the field must be reported
    // as missing, not as a default value. Both rows have an expiry, so both also carry an exercise
    // price.
    SendRef(*options, {{"BHPZZ9", "", "BHP", 46464.5, 455000, 1}, {"BHPZZ8", "", "BHP", 46464, 455000}});
    Dependencies();
    struct TCase {
        TDataItem_Symbols* List;
        const char* Symbol;
        int Field;
        bool Has;
    };
    for (const TCase& c : {
             TCase{equities, "BHP", sfExpiryDate, false},
             TCase{equities, "BHP", sfCallOrPut, false},
             TCase{equities, "BHP", sfExercisePrice, false},
             TCase{equities, "BHP", sfExerciseType, false},
             TCase{equities, "BHP", sfSecurityType, true},
             TCase{equities, "BHP", sfIssuerSymbol, true},
             TCase{equities, "BHP", sfUnderlyingSymbol, true},
             TCase{equities, "BHP", sfName, true},
             TCase{options, "BHPZZ9", sfExpiryDate, true},
             TCase{options, "BHPZZ9", sfCallOrPut, true},
             TCase{options, "BHPZZ8", sfCallOrPut, false},
             TCase{options, "BHPZZ8", sfExercisePrice, true},
         }) {
        int idx = -1;
        ASSERT_TRUE(c.List->SymbolIndex().Find(c.Symbol, idx)) << c.Symbol;
        EXPECT_EQ(c.List->HasField(idx, c.Field), c.Has) << c.Symbol << " field " << c.Field;
    }
}

TEST_F(ReferenceNamesTest, ARenamedIssuerRenamesItsInstrumentsInOneChange)
{
    // The issuers and indices come first here, so the names are already composed when the log is
    // attached and the rename is the only change it sees.
    Dependencies();
    TDataItem_Symbols* equities = List(8);
    SendRef(*equities, {{"BHP", "ORDINARY"}, {"CBA", "ORDINARY"}, {"CBAPD", "PERLS"}});
    TListLog log;
    log.Attach(*equities);
    TDataItem_Symbols* issuers = List(12);
    // CBA is the issuer of rows 1 and 2, so both are updated inside one begin and end. BHP at row
    // 0 has another issuer and gets no event.
    SendRef(*issuers, {{"CBA", "CBA LTD"}}, false);
    EXPECT_EQ(log.Seen, "B u1 u2 E ");
    EXPECT_EQ(NameOf(*equities, "CBA"), "CBA LTD");
    EXPECT_EQ(NameOf(*equities, "CBAPD"), "CBA LTD PERLS");
    EXPECT_EQ(NameOf(*equities, "BHP"), "BHP GROUP");
    // An issuer that becomes an index takes the index's name.
    log.Seen.clear();
    // CBA is now known both as an issuer and as an index, and the index wins: the name changes to
    // "CBA INDEX" and the underlying id from 8 to 11.
    Send(*Raw, *List(11), {{"XJO", "S&P/ASX 200"}, {"CBA", "CBA INDEX"}});
    EXPECT_EQ(NameOf(*equities, "CBA"), "CBA INDEX");
    int idx = -1;
    ASSERT_TRUE(equities->SymbolIndex().Find("CBA", idx));
    EXPECT_EQ(equities->GetUnderlyingId(idx), 11);
    Mgr.UnsubscribeDataItem(*issuers);
    Mgr.UnsubscribeDataItem(*equities);
    Pass();
}

TEST_F(SymbolListsTest, CompositeTakesTheExercisePriceFromTheRealtimeOptionList)
{
    Services.Permissions().AsxEtoData = true;
    ServiceOnline(5);
    ServiceOnline(6);
    TDataItem_Symbols* opt = List(5);
    TDataItem_Symbols* ix = List(11);
    TDataItem_Symbols* ref = List(10);
    TDataItem_Symbols* c = Composite({5, 10});
    Send(*Raw, *ix, {{"XJO"}});
    Send(*Ref, *ref, {{"BHPO", "", "", 350000}});
    Send(*Raw, *opt, {{"BHPO", "", "", 360000}});
    int idx = -1;
    ASSERT_TRUE(c->FindSymbol("BHPO", idx));
    EXPECT_EQ(static_cast<TCompositeSymbolsDataItem*>(c)->LeafEntries().front().SymbolSourceId, 10); // reference first
    // The exercise price does not follow the leaf order. The reference leaf ranks first and has
    // 350000, yet the composite gives the 360000 of the realtime list.
    EXPECT_EQ(c->GetExercisePrice(idx), 360000);
}

TEST_F(SymbolListsTest, TmcMultiplierComesFromItsOptionLegsWhenTheyAgree)
{
    ServiceOnline(5);
    ServiceOnline(6);
    TDataItem_Symbols* tmc = List(6);
    Send(*Raw, *List(3), {{"BHP"}});
    Send(*Raw, *List(11), {{"XJO"}});
    // Built by hand because Send has no way to set a contract size, and the sizes are what the
    // multiplier is taken from.
    auto options = std::make_unique<TDataMessage_Symbols>(NowDateTime());
    options->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
    for (auto [code, size] : {std::pair{"BHPA", 100.0}, {"BHPB", 1000.0}, {"BHPC", 100.0}}) {
        const int i = options->Symbols->Append(code);
        options->Symbols->SetContractSize(i, size);
    }
    options->ReplacementSnapshot = true;
    Raw->Send(List(5)->Id(), std::move(options));
    Pass();

    auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
    auto legs = std::make_unique<TSymbolsDataArray_WendrixTmc>();
    // T1 has two legs of size 100 and gets 100. T2 mixes 100 and 1000, so no multiplier is set. T3
    // has an equity leg only and gets 1. A leg names its option by full address, such as
    // "BHPA.OP.CLI", while the options list holds the row as "BHPA".
    for (auto [code, codes] : {std::pair<const char*, std::vector<const char*>>{"T1", {"BHPA.OP.CLI", "BHPC.OP.CLI"}},
                               {"T2", {"BHPA.OP.CLI", "BHPB.OP.CLI"}},
                               {"T3", {"BHP.EQ.ASX"}}}) {
        const int i = legs->Append(code);
        TTmcLegs l(codes.size());
        for (std::size_t k = 0; k < codes.size(); ++k)
            l[k].SetWendrixAddress(codes[k]);
        legs->SetTmcLegs(i, l);
    }
    m->Symbols = std::move(legs);
    m->ReplacementSnapshot = true;
    Raw->Send(tmc->Id(), std::move(m));
    Pass();
    EXPECT_EQ(tmc->Status(), S::Synchronised);
    int idx = -1;
    ASSERT_TRUE(tmc->FindSymbol("T1", idx));
    EXPECT_EQ(tmc->GetContractMultiplier(idx), 100.0);
    ASSERT_TRUE(tmc->FindSymbol("T2", idx));
    EXPECT_FALSE(tmc->HasField(idx, sfContractMultiplier)); // 100 and 1000: left as it was
    ASSERT_TRUE(tmc->FindSymbol("T3", idx));
    EXPECT_EQ(tmc->GetContractMultiplier(idx), 1.0); // no option legs
}

TEST_F(SymbolListsTest, TheIndexOptionAnswerAndStatusFollowTheIndicesList)
{
    ServiceOnline(5);
    auto* eto = dynamic_cast<TIsAsxIndexEtoDataItem*>(
        Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_IsAsxIndexEto>(), false));
    ASSERT_NE(eto, nullptr);
    // The item opens the indices list itself and hands it out, so the test feeds the very list the
    // answers depend on.
    TDataItem_Symbols* ix = eto->IndexSymbols();
    ASSERT_NE(ix, nullptr);
    // The answers seen in this test are 0 while the indices are not known yet, 1 for an index
    // option, 2 for anything else and 3 once the indices list has failed.
    EXPECT_EQ(eto->IsAsxIndexEto("XJOK19", 3), 2); // an equity source never asks the list
    EXPECT_EQ(eto->IsAsxIndexEto("XJOK19", 5), 0);
    EXPECT_FALSE(eto->Synchronised());
    struct TSeen {
        std::vector<TDataItemStatus> Statuses;
        // Stores the status at the moment of the event, so the test can tell that there was
        // exactly one change and that the new status was already in place when it was raised.
        void Changed(TDataItem* item) { Statuses.push_back(item->Status()); }
    } seen;
    eto->SubscribeStatusChangeEvent(MethodDelegate<&TSeen::Changed>(&seen));
    Send(*Raw, *ix, {{"XJO"}});
    EXPECT_EQ(seen.Statuses, (std::vector<TDataItemStatus>{TDataItemStatus::Synchronised}));
    // "XJOK19" counts because it begins with the index code XJO. "BHPK19" begins with no known
    // index, and "XJ" is shorter than the code, so both give 2.
    EXPECT_EQ(eto->IsAsxIndexEto("XJOK19", 5), 1);
    EXPECT_EQ(eto->IsAsxIndexEto("BHPK19", 5), 2);
    EXPECT_EQ(eto->IsAsxIndexEto("XJ", 1), 2);
    auto failed = std::make_unique<TDataMessage_Symbols>(NowDateTime());
    failed->Error = true;
    failed->ErrorCode = decWendrix;
    failed->ErrorText = "Indices gone";
    Raw->Send(ix->Id(), std::move(failed));
    Pass();
    EXPECT_EQ(eto->IsAsxIndexEto("XJOK19", 5), 3);
    EXPECT_EQ(eto->Status(), TDataItemStatus::Error);
    EXPECT_EQ(eto->ErrorText(), "Indices gone");
    // The log is a local of this test, so it is detached before the item is released. A newly made
    // delegate matches the registered one because it has the same method and the same object.
    eto->UnsubscribeStatusChangeEvent(MethodDelegate<&TSeen::Changed>(&seen));
    Mgr.UnsubscribeDataItem(*eto);
}

} // namespace
} // namespace ulmar::test
