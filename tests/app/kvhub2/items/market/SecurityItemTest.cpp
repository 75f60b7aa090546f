// The security item over scripted feeds: symbol resolution through leaf and
// composite lists, the subscription it makes, and the application of its
// data messages with the derived fields and one values-change per message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/kvhub2/support/WyvTestSupport.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

// Keeps the field set of each call as its own entry, so a test can check both how often the event
// fired and which fields it named.
struct TValuesLog {
    std::vector<TSecurityFieldIdSet> Calls;
    void Changed(TSecurity*, const TSecurityFieldIdSet& fields) { Calls.push_back(fields); }
};

TSecurityFieldIdSet Set(std::initializer_list<int> ids)
{
    TSecurityFieldIdSet s;
    for (int id : ids)
        s.Include(id);
    return s;
}

class SecurityItemTest : public ::testing::Test, public TEngineFixture {
protected:
    SecurityItemTest()
    {
        auto& p = Services.Permissions();
        p.AsxEquitiesData = p.AsxEtoData = true;
    }
    TDataItem_Symbols* List(std::uint8_t source)
    {
        return dynamic_cast<TDataItem_Symbols*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(source), false));
    }
    // Replaces the whole content of the list with the given symbols. The address is made from the
    // symbol, BHP giving BHP.EQ.ASX, whatever the source of the list. An empty vector is still
    // sent as a snapshot, which is how a test gives a leaf list an answer without symbols.
    void Fill(TScriptedFeed& feed, TDataItem_Symbols& list, const std::vector<std::string>& symbols)
    {
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        for (const auto& s : symbols) {
            const int i = m->Symbols->Append(s);
            m->Symbols->SetName(i, s + " Ltd");
            m->Symbols->SetWendrixSecurityName(i, s + " Ltd");
            m->Symbols->SetWendrixSecurityAddress(i, s + ".EQ.ASX");
            m->Symbols->SetWendrixSecurityType(i, 1);
        }
        m->ReplacementSnapshot = true;
        feed.Send(list.Id(), std::move(m));
        Pass();
    }
    TSecurity* Security(const std::string& symbol, std::uint8_t source, bool isPrivate = false)
    {
        auto* s = dynamic_cast<TSecurity*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Security>(symbol, source), isPrivate));
        // The log is attached once the manager has returned the item, so changes raised during the
        // subscription itself are not in it. The event must be unsubscribed with the same method
        // and object.
        s->SubscribeValuesChangeEvent(MethodDelegate<&TValuesLog::Changed>(&Values));
        return s;
    }
    // An ASX equities list with BHP and a subscribed BHP security.
    TSecurity* Bhp()
    {
        // The order matters: the service and the list come first, so that the security can resolve
        // its symbol as soon as it is subscribed.
        ServiceOnline(5);
        Fill(*Raw, *List(3), {"BHP"});
        TSecurity* s = Security("BHP", 3);
        // Starts the log empty, so that a test counts only the changes of its own messages.
        Values.Calls.clear();
        return s;
    }
    void Send(TSecurity& s, std::unique_ptr<TDataMessage_Security> m)
    {
        Raw->Send(s.Id(), std::move(m));
        Pass();
    }
    static std::unique_ptr<TDataMessage_Security> Msg()
    {
        return std::make_unique<TDataMessage_Security>(NowDateTime());
    }
    TValuesLog Values;
};

TEST_F(SecurityItemTest, NewItemHasOnlyItsSymbolAndResolvesToItsLeafSubscription)
{
    // Built without the manager and never activated, so nothing has been resolved and the symbol
    // from its definition is the one assigned field.
    TSecurity loose(Services, 0, std::make_unique<TDataDefinition_Security>("ABC", 3), false);
    for (int id = 0; id < SecurityFieldIdCount; ++id)
        EXPECT_EQ(loose.IsFieldAssigned(id), id == siSymbol) << id;
    com::VARIANT v{};
    // An unassigned field reads as VT_EMPTY, which differs from the VT_NULL of a field that was
    // set to null. As a double the unassigned date gives -1, so callers can't take 0 for the
    // missing value.
    loose.GetFieldAsVariant(siExpiryDate, v);
    EXPECT_EQ(v.vt, com::VT_EMPTY);
    EXPECT_EQ(loose.GetDouble(siExpiryDate), -1.0);

    TSecurity* s = Bhp();
    EXPECT_EQ(s->Status(), S::Offline); // subscribed, no data yet
    const auto* sub = Raw->Of(5);
    ASSERT_NE(sub, nullptr);
    // The address is the one stored in the list entry, not the symbol the caller asked for; the
    // name comes from the same entry.
    EXPECT_EQ(sub->Address, "BHP.EQ.ASX");
    EXPECT_EQ(sub->Source, 3);
    EXPECT_EQ(sub->ItemId, s->Id());
    EXPECT_FALSE(sub->QueryOnly);
    EXPECT_EQ(s->Name(), "BHP Ltd");
    EXPECT_TRUE(s->IsFieldAssigned(siSecurityDescription));
    EXPECT_TRUE(s->SourceHasVolume());
}

TEST_F(SecurityItemTest, ResolutionFailuresPutTheItemInErrorWithoutASubscription)
{
    ServiceOnline(5);
    Fill(*Raw, *List(3), {"BHP"});
    ReferenceNameLists();
    Fill(*Ref, *List(8), {"REFONLY"});
    struct TCase {
        std::string Symbol;
        std::uint8_t Source;
        std::string Error;
    };
    // The lower-case bhp shows that the lookup is case-sensitive, since the list holds BHP.
    // REFONLY is found in list 8 but leads to no leaf that could supply data, hence the other
    // text.
    for (const TCase& c : {TCase{"NOPE", 3, "Symbol not found"}, TCase{"bhp", 3, "Symbol not found"},
                           TCase{"REFONLY", 8, "No realtime or Routable reference Leaf SymbolSource found"}}) {
        // Counted over both feeds, so a request sent to the wrong one would be noticed too.
        const auto before = Raw->Subscriptions.size() + Ref->Subscriptions.size();
        TSecurity* s = Security(c.Symbol, c.Source);
        EXPECT_EQ(s->Status(), S::Error) << c.Symbol;
        EXPECT_EQ(s->ErrorText(), c.Error) << c.Symbol;
        EXPECT_EQ(Raw->Subscriptions.size() + Ref->Subscriptions.size(), before) << c.Symbol;
    }
    // Here the symbol does resolve, and it is the feed that refuses the subscription. The item
    // must pass on that refusal as its error text.
    Raw->Unsupported[5] = true;
    Fill(*Raw, *List(11), {"XJO"});
    TSecurity* refused = Security("BHP", 3, true);
    EXPECT_EQ(refused->ErrorText(), "Source not supported");
}

TEST_F(SecurityItemTest, AnAsxSecurityResolvesThroughTheCompositeOnceEveryLeafIsSynchronised)
{
    ServiceOnline(5);
    ServiceOnline(6);
    // Source 1 is the composite. No leaf list is filled yet, so the item can only wait and stays
    // Offline.
    TSecurity* s = Security("BHP", 1);
    EXPECT_EQ(s->Status(), S::Offline);
    // Only leaf 3 gets BHP; the others get a symbol of their own, such as X4. The resolution then
    // has one realtime candidate.
    for (std::uint8_t leaf : {3, 4, 5, 6, 11})
        Fill(*Raw, *List(leaf),
             leaf == 3 ? std::vector<std::string>{"BHP"} : std::vector<std::string>{"X" + std::to_string(leaf)});
    // BHP is already present in leaf 3 here, but resolving early could miss an entry in a list
    // that has not answered.
    for (const auto& sub : Raw->Subscriptions)
        EXPECT_NE(sub.ItemId, s->Id()); // not yet: the reference leaves are missing
    // Leaf 8 holds BHP as well, yet the subscription must still go to leaf 3, the realtime one.
    // The other three lists answer with no symbols, and an empty snapshot is enough to count as
    // synchronised.
    for (std::uint8_t leaf : {8, 9, 10, 12})
        Fill(*Ref, *List(leaf), leaf == 8 ? std::vector<std::string>{"BHP"} : std::vector<std::string>{});
    const auto* sub = Raw->Of(5);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->ItemId, s->Id());
    EXPECT_EQ(sub->Address, "BHP.EQ.ASX");
    EXPECT_EQ(s->LeafSymbolSourceId(), 3);

    auto m = Msg();
    // The first complete data message is what takes the item from Offline to Synchronised; the
    // subscription alone does not.
    m->Assign(siLast, 41.5);
    m->Assign(siVolume, std::int64_t{1200});
    Send(*s, std::move(m));
    EXPECT_EQ(s->Status(), S::Synchronised);
}

// Values gives a coded reference field as its display text; a code past
// the table as its number.
TEST_F(SecurityItemTest, SecurityAndExerciseTypesGiveTheirDisplayTexts)
{
    struct TCase {
        std::string Symbol;
        std::uint8_t SecurityType, ExerciseType;
        std::u16string SecurityText, ExerciseText;
    };
    // Code 0 is a table entry of its own with the text Unknown. 250 and 9 lie past the end of
    // their tables and come back as digits, so an unfamiliar code stays visible.
    const TCase cases[] = {{"ORD", 1, 1, u"Ordinary", u"American"},
                           {"RES", 2, 2, u"Restricted Ordinary", u"European"},
                           {"UNK", 0, 0, u"Unknown", u"Unknown"},
                           {"PAST", 250, 9, u"250", u"9"}};
    ServiceOnline(5);
    ServiceOnline(6);
    std::vector<std::string> codes;
    for (const TCase& c : cases)
        codes.push_back(c.Symbol);
    Fill(*Raw, *List(3), codes);
    for (std::uint8_t leaf : {4, 5, 6, 11})
        Fill(*Raw, *List(leaf), {"X" + std::to_string(leaf)});
    // The type codes come from the reference list 8, while the securities resolve to leaf 3. The
    // two entries are joined by symbol, so both lists must hold the same codes. Fill can't be
    // used, as it builds an array of another type and sets neither code.
    auto reference = std::make_unique<TDataMessage_Symbols>(NowDateTime());
    reference->Symbols = std::make_unique<TSymbolsDataArray_NameUnderlyingSecurityType>();
    for (const TCase& c : cases) {
        const int i = reference->Symbols->Append(c.Symbol);
        reference->Symbols->SetName(i, c.Symbol);
        reference->Symbols->SetSecurityType(i, c.SecurityType);
        reference->Symbols->SetExerciseType(i, c.ExerciseType);
    }
    reference->ReplacementSnapshot = true;
    Ref->Send(List(8)->Id(), std::move(reference));
    Pass();
    for (std::uint8_t leaf : {9, 10, 12})
        Fill(*Ref, *List(leaf), {});
    auto text = [](const TSecurity& s, TSecurityFieldId id) {
        com::VARIANT v{};
        s.GetFieldAsVariant(id, v);
        // The text is copied before VariantClear, which frees the string the view points to. The
        // marker makes a field that comes back as a plain number fail the comparison instead of
        // being read as a string pointer.
        std::u16string out = v.vt == com::VT_BSTR ? std::u16string(com::bstrView(v.bstrVal)) : u"(not a text)";
        com::VariantClear(&v);
        return out;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Symbol);
        TSecurity* s = Security(c.Symbol, 1);
        // Stops here if the symbol did not resolve, and prints the item's own error.
        ASSERT_EQ(s->LeafSymbolSourceId(), 3) << s->ErrorText();
        EXPECT_EQ(text(*s, siSecurityType), c.SecurityText);
        EXPECT_EQ(text(*s, siExerciseType), c.ExerciseText);
    }
}

TEST_F(SecurityItemTest, EachMessageFiresOneValuesChangeWithExactlyItsFieldsAndTheDerivedOnes)
{
    TSecurity* s = Bhp();
    auto m = Msg();
    // Change is last minus close, 10.005 - 10.0 = 0.005, and the percent is 0.005 / 10.0 * 100 =
    // 0.05. Both derived fields are reported in the same call as the two fields sent.
    m->Assign(siClose, 10.0);
    m->Assign(siLast, 10.005);
    Send(*s, std::move(m));
    ASSERT_EQ(Values.Calls.size(), 1u);
    EXPECT_EQ(Values.Calls[0], Set({siClose, siLast, siChange, siPercentChange}));
    EXPECT_DOUBLE_EQ(s->GetDouble(siChange), 0.005);
    EXPECT_DOUBLE_EQ(s->GetDouble(siPercentChange), 0.05);
    EXPECT_EQ(s->Status(), S::Synchronised);

    Values.Calls.clear();
    auto volume = Msg();
    // Volume feeds neither change nor percent, so those two must not be reported again.
    volume->Assign(siVolume, std::int64_t{500});
    Send(*s, std::move(volume));
    ASSERT_EQ(Values.Calls.size(), 1u);
    EXPECT_EQ(Values.Calls[0], Set({siVolume}));

    Values.Calls.clear();
    auto zero = Msg();
    // With a close of 0 the change is still defined, 10.005 - 0, but the percent has no base to
    // divide by and becomes null.
    zero->Assign(siClose, 0.0);
    Send(*s, std::move(zero));
    EXPECT_DOUBLE_EQ(s->GetDouble(siChange), 10.005);
    EXPECT_TRUE(s->IsFieldNull(siPercentChange));

    Values.Calls.clear();
    Send(*s, Msg()); // nothing assigned or cleared
    EXPECT_TRUE(Values.Calls.empty());
    EXPECT_EQ(s->Status(), S::Synchronised);
    auto cap = Msg();
    // The capitalisation uses the last price kept from the first message: 1000 * 10.005 = 10005.
    cap->Assign(siTotalClassIssue, std::int64_t{1000});
    Send(*s, std::move(cap));
    EXPECT_DOUBLE_EQ(s->GetDouble(siMarketCapitalisation), 10005.0);
    EXPECT_EQ(Values.Calls.back(), Set({siTotalClassIssue, siMarketCapitalisation}));
}

// The percents follow their base: an equal change over another close (or an
// equal indicative change over another last) is another percent, whatever
// came before.
TEST_F(SecurityItemTest, AnEqualChangeOverAnotherBaseIsAnotherPercent)
{
    TSecurity* s = Bhp();
    auto first = Msg();
    // The change is 11 - 10 = 1, or 10 percent of the close. The indicative price of 120000 units
    // is 12.0, so its change over the last is also 1, and 1 / 11 is 9.0909 percent, rounded to
    // 9.09.
    first->Assign(siClose, 10.0);
    first->Assign(siLast, 11.0);
    first->Assign(siIndicativePrice, TCurrency{120000});
    Send(*s, std::move(first));
    EXPECT_DOUBLE_EQ(s->GetDouble(siPercentChange), 10.0);
    EXPECT_DOUBLE_EQ(s->GetDouble(siIndicativePricePercentChange), 9.09);
    auto second = Msg();
    // Both changes are 1 again while their bases moved: 1 / 20 is 5 percent and 1 / 21 is 4.76.
    // Skipping the percent because the change is equal would leave the old 10.0 and 9.09 in place.
    second->Assign(siClose, 20.0);
    second->Assign(siLast, 21.0);
    second->Assign(siIndicativePrice, TCurrency{220000});
    Send(*s, std::move(second));
    EXPECT_DOUBLE_EQ(s->GetDouble(siChange), 1.0);
    EXPECT_DOUBLE_EQ(s->GetDouble(siPercentChange), 5.0);
    EXPECT_DOUBLE_EQ(s->GetDouble(siIndicativePriceChange), 1.0);
    EXPECT_DOUBLE_EQ(s->GetDouble(siIndicativePricePercentChange), 4.76);
}

TEST_F(SecurityItemTest, MessageEdgeCases)
{
    TSecurity* s = Bhp();
    // A best-buy type other than Limit nulls the price, in the item and in the message.
    auto limit = Msg();
    // With type 1 the price is kept: 105000 units, or 10.5, read back as VT_CY.
    limit->Assign(siBestBuyOrderType, std::uint8_t{1});
    limit->Assign(siBestBuyPrice, TCurrency{105000});
    Send(*s, std::move(limit));
    com::VARIANT v{};
    s->GetFieldAsVariant(siBestBuyPrice, v);
    EXPECT_EQ(v.vt, com::VT_CY);
    EXPECT_EQ(v.cyVal.int64, 105000);
    // Looks at the message that the item hands to its any-change listeners. The cast is unchecked,
    // so the listener may be attached only while security messages are sent.
    struct TSeen {
        bool PriceCleared = false;
        void Any(TDataItem*, const TDataMessage* m)
        {
            PriceCleared = static_cast<const TDataMessage_Security*>(m)->Cleared().Contains(siBestBuyPrice);
        }
    } seen;
    s->SubscribeAnyChangeEvent(MethodDelegate<&TSeen::Any>(&seen));
    auto market = Msg();
    // The message does not mention the price. The item adds it to the cleared fields itself, so
    // that listeners who follow only the message also drop the old price.
    market->Assign(siBestBuyOrderType, std::uint8_t{0});
    Send(*s, std::move(market));
    EXPECT_TRUE(s->IsFieldNull(siBestBuyPrice));
    EXPECT_TRUE(seen.PriceCleared);
    // Detached before the online-state message further down, which is not a security message and
    // would not fit the cast.
    s->UnsubscribeAnyChangeEvent(MethodDelegate<&TSeen::Any>(&seen));

    auto suspended = Msg();
    suspended->Assign(siSecurityMarketStatus, std::uint8_t{9});
    suspended->Assign(siSuspended, false);
    Send(*s, std::move(suspended));
    EXPECT_EQ(s->GetMarketStatusText(), "Normal");

    auto traded = Msg();
    traded->Assign(siLastTradedTime, 46000.5);
    // The basis arrives as one string and is shown in pairs: CDXD becomes CD XD.
    traded->Assign(siQuotationBasis, std::string("CDXD"));
    Send(*s, std::move(traded));
    s->GetFieldAsVariant(siLastTradedTime, v);
    EXPECT_EQ(v.vt, com::VT_NULL);
    EXPECT_EQ(s->GetQuotationBasisText(), "CD XD");

    // Built here but sent only after the item has been taken offline. Its Preliminary flag then
    // brings the status to NotSynchronised, not Synchronised, although its open of 9.0 is applied.
    auto partial = Msg();
    partial->Preliminary = true;
    partial->Assign(siOpen, 9.0);
    auto offline = std::make_unique<TDataMessage_OnlineState>(0, "", false, s->Id(), NowDateTime());
    Raw->Send(s->Id(), std::move(offline));
    Pass();
    EXPECT_EQ(s->Status(), S::Offline);
    Send(*s, std::move(partial));
    EXPECT_EQ(s->Status(), S::NotSynchronised);

    auto error = Msg();
    error->SetErrorCode(decWendrix, "no such security", false);
    Send(*s, std::move(error));
    EXPECT_EQ(s->ErrorText(), "no such security");
    // Once in error the item drops further data, so the open stays at the 9.0 of the preliminary
    // message.
    auto ignored = Msg();
    ignored->Assign(siOpen, 1.0);
    Send(*s, std::move(ignored));
    EXPECT_DOUBLE_EQ(s->GetDouble(siOpen), 9.0);

    // The method is the same but the object is another one, so this delegate was never subscribed.
    // Removing it throws instead of passing silently.
    TValuesLog other;
    EXPECT_EQ(thrownText<EUlmarConnectionException>(
                  [&] { s->UnsubscribeValuesChangeEvent(MethodDelegate<&TValuesLog::Changed>(&other)); }),
              "Unsubscribe Security Values Change Event Overflow");
}

TEST_F(SecurityItemTest, APrivateItemCopiesASynchronisedShareAndSubscribesNothing)
{
    // The shared item needs its data before the private one is opened, since the private item
    // takes over what the shared one holds at that moment.
    TSecurity* shared = Bhp();
    auto m = Msg();
    m->Assign(siLast, 12.0);
    Send(*shared, std::move(m));
    // Taken after the shared item's own subscription, so an unchanged count means that the copy
    // added none.
    const auto before = Raw->Subscriptions.size();
    TSecurity* copy = Security("BHP", 3, true);
    EXPECT_EQ(copy->Status(), S::Synchronised);
    EXPECT_DOUBLE_EQ(copy->GetDouble(siLast), 12.0);
    EXPECT_EQ(Raw->Subscriptions.size(), before);
}

} // namespace
} // namespace ulmar::test
