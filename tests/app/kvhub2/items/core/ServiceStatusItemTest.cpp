// Service-status items and the gateway-serviced item base.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/app/kvhub2/support/WyvTestSupport.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

// Counts the events and writes t, d or r into Order for the zone, data and received-messages
// events, so a test can check their sequence. Begin and any-change events are counted but leave no
// letter, which keeps Order to those three.
struct TCounts {
    int Tz = 0, Data = 0, Received = 0, Begin = 0, Any = 0;
    std::string Order;
    void OnTz() { ++Tz, Order += "t"; }
    void OnData() { ++Data, Order += "d"; }
    void OnReceived() { ++Received, Order += "r"; }
    void OnBegin(TDataItem*) { ++Begin; }
    void OnAny(TDataItem*, const TDataMessage*) { ++Any; }
    void Attach(TWendrixServiceStatusDataItem& item)
    {
        item.SubscribeTimezoneChangeEvent(MethodDelegate<&TCounts::OnTz>(this));
        item.SubscribeStatusDataChangeEvent(MethodDelegate<&TCounts::OnData>(this));
        item.SubscribeReceivedMessagesDataChangeEvent(MethodDelegate<&TCounts::OnReceived>(this));
        item.SubscribeBeginChangesEvent(MethodDelegate<&TCounts::OnBegin>(this));
        item.SubscribeAnyChangeEvent(MethodDelegate<&TCounts::OnAny>(this));
    }
};

// A serviced item that completes its start once its service is ready.
class TServicedProbe : public TDataItem_WendrixServiced {
public:
    TServicedProbe(TServices& s, double t, TDataDefinitionPtr d, bool p)
        : TDataItem_WendrixServiced(s, t, std::move(d), p)
    {
    }
    // Runs more than once: the base start may leave the item waiting, and Start is called again
    // when the service's status changes. Starting is checked because the base may also have failed
    // the item, and StartDone must not follow an error.
    void Start() override
    {
        TDataItem_WendrixServiced::Start();
        if (Starting() && IsServiceReady()) {
            ++Started;
            StartDone();
        }
    }
    bool HasPermission() override { return Permitted; }
    void Assign(std::uint8_t id) { SetServiceId(id); }
    bool HoldsStatusItem() const { return StatusItem() != nullptr; }
    int Started = 0;
    bool Permitted = true;
};

class ServiceStatusItemTest : public ::testing::Test, public TEngineFixture {
protected:
    // The probe is built outside the manager, so the hooks pass its requests for a status item on
    // to the manager. They have to be in place before the first usage, since a private item starts
    // inside AddUsage. With assign false the item has no service id yet.
    std::unique_ptr<TServicedProbe> Probe(std::uint8_t serviceId, bool assign = true)
    {
        auto p =
            std::make_unique<TServicedProbe>(Services, 0, std::make_unique<TDataDefinition_Security>("X", 3), true);
        p->Hooks.OnSubscribeDataItem = [this](TDataDefinitionPtr d, bool pr) {
            return Mgr.SubscribeDataItem(std::move(d), pr);
        };
        p->Hooks.OnUnsubscribeDataItem = [this](TDataItem& i) { Mgr.UnsubscribeDataItem(i); };
        if (assign)
            p->Assign(serviceId);
        return p;
    }
};

TEST_F(ServiceStatusItemTest, StateRecordsFireTheirEventsInOrderAndEqualOnesOnlySynchronise)
{
    TWendrixServiceStatusDataItem* item = StatusItem(5);
    ASSERT_NE(Raw->Of(5), nullptr);
    EXPECT_EQ(item->Status(), S::Offline);
    // NaN marks the clock difference as unknown until the first record arrives. Compare it with
    // isnan, as NaN is not equal even to itself.
    EXPECT_TRUE(std::isnan(item->StateData().UtcClockDifference));
    TCounts c;
    c.Attach(*item);
    auto first = std::make_unique<TDataMessage_ExtServiceStatus>(NowDateTime());
    // State and message counts travel in one message, so all three events fire, in the order t, d,
    // r, inside a single begin.
    first->SetStateInfo(OnlineState());
    first->SetMessageInfo(1.5, 2, 3);
    Raw->Send(item->Id(), std::move(first));
    Pass();
    EXPECT_EQ(item->Status(), S::Synchronised);
    EXPECT_EQ(c.Order, "tdr");
    EXPECT_EQ(item->ResponseMessageCount(), 2);
    EXPECT_EQ(c.Begin, 1);

    // An equal record changes nothing, so neither a data event nor a begin is fired. The
    // any-change event still fires for each message, which makes it 2 by now.
    SendState(item->Id(), OnlineState()); // the same record again
    Pass();
    EXPECT_EQ(c.Order, "tdr");
    EXPECT_EQ(c.Begin, 1);
    EXPECT_EQ(c.Any, 2);

    // A record with no zone name and an id of -1 must not leave the item without a zone: it ends
    // up with the default name and a valid id. The online flag did change, so Order grows by d
    // alone.
    TExtServiceStatusData keep = OnlineState(false);
    keep.TimezoneName.clear();
    keep.TimezoneId = -1;
    SendState(item->Id(), keep);
    Pass();
    EXPECT_EQ(c.Order, "tdrd"); // no zone change
    EXPECT_EQ(item->StateData().TimezoneName, TTimezones::GetDefaultTimezoneName());
    EXPECT_GE(item->StateData().TimezoneId, 0);

    // This message carries counts and no state, so r is the one event added.
    auto counts = std::make_unique<TDataMessage_ExtServiceStatus>(NowDateTime());
    counts->SetMessageInfo(2.5, 4, 5);
    Raw->Send(item->Id(), std::move(counts));
    Pass();
    EXPECT_EQ(c.Order, "tdrdr");
    TCounts other;
    EXPECT_EQ(thrownText<EUlmarConnectionException>(
                  [&] { item->UnsubscribeTimezoneChangeEvent(MethodDelegate<&TCounts::OnTz>(&other)); }),
              "Unsubscribe WendrixServiceStatusDataItem TimezoneChange Event Overflow");
}

TEST_F(ServiceStatusItemTest, ServicesWithoutAFeedAreSynchronisedAtOnceAndOmsUsesTheRawFeed)
{
    // These ids get a ready-made online state during the start. Both feeds are checked for
    // requests before id 17 is started, as that one does subscribe to the raw feed.
    for (std::uint8_t id : {1, 20, 21, 22}) {
        TWendrixServiceStatusDataItem* item = StatusItem(id);
        EXPECT_EQ(item->Status(), S::Synchronised) << int(id);
        EXPECT_TRUE(item->StateData().Online);
        EXPECT_EQ(item->StateData().TimezoneName, "AUS-East");
        EXPECT_EQ(item->StateData().ServiceStatus, gssNormal);
    }
    EXPECT_TRUE(Raw->Subscriptions.empty());
    EXPECT_TRUE(Ref->Subscriptions.empty());
    StatusItem(17);
    ASSERT_NE(Raw->Of(17), nullptr);
    // Id 0 is refused by an exception that reaches the caller, unlike a serviced item with id 0,
    // which turns into an error item.
    EXPECT_EQ(thrownText<EUlmarConnectionException>([&] { StatusItem(0); }),
              "Cannot start TWendrixServiceStatusDataItem with Id smUnknown");
}

TEST_F(ServiceStatusItemTest, ServicedItemWaitsForItsServiceAndReleasesTheStatusItemOnceStarted)
{
    // Without a service id the item goes on starting, and it asks for no status item because it
    // cannot know which one it needs.
    auto unassigned = Probe(5, false);
    unassigned->AddUsage();
    EXPECT_TRUE(unassigned->Starting());
    EXPECT_FALSE(unassigned->HoldsStatusItem());

    auto p = Probe(5);
    p->AddUsage();
    EXPECT_TRUE(p->Starting());
    EXPECT_TRUE(p->HoldsStatusItem());
    EXPECT_EQ(p->Status(), S::Offline);
    // Gets the same shared status item that p already uses. This second usage also keeps it alive
    // after p lets go, so the last message below still has a receiver.
    TWendrixServiceStatusDataItem* status = StatusItem(5);
    SendState(status->Id(), OnlineState(false)); // synchronised but offline: still waiting
    Pass();
    EXPECT_EQ(p->Started, 0);
    // Both conditions are now met, synchronised and online. The waiting item starts by itself,
    // keeps the zone it learned and gives the status item back.
    SendState(status->Id(), OnlineState(true));
    Pass();
    EXPECT_EQ(p->Started, 1);
    EXPECT_FALSE(p->Starting());
    EXPECT_FALSE(p->HoldsStatusItem());
    EXPECT_GE(p->TimezoneId(), 0);
    SendState(status->Id(), OnlineState(false));
    Pass();
    EXPECT_EQ(p->Started, 1); // no longer follows the service

    // A service-day boundary: the last third of a second counts for the next day.
    const double day = 46000;
    const double late = p->ServiceTimeToUtc(day + (86400 - 0.2) / 86400);
    const double earlier = p->ServiceTimeToUtc(day + (86400 - 1.0) / 86400);
    // The tolerance 1/259200 of a day is a third of a second. The first time lies 0.2 seconds
    // before midnight, inside it, and counts as 46001. The second lies a full second before,
    // outside it, and stays at 46000.
    EXPECT_EQ(p->UtcToServiceDate(late, 1.0 / 259200), day + 1);
    EXPECT_EQ(p->UtcToServiceDate(earlier, 1.0 / 259200), day);
    p->ReleaseUsage();
    unassigned->ReleaseUsage();
}

TEST_F(ServiceStatusItemTest, UnknownServiceAndMissingPermissionFailWithoutAStatusItem)
{
    auto unknown = Probe(0);
    unknown->AddUsage();
    EXPECT_EQ(unknown->ErrorText(), "Unknown WendrixServiceId");
    auto refused = Probe(5);
    // Has to be set before AddUsage, because the permission is asked for during the start.
    refused->Permitted = false;
    refused->AddUsage();
    EXPECT_EQ(refused->ErrorText(), "Insufficient Permissions");
    EXPECT_FALSE(refused->HoldsStatusItem());
    // Covers both items: an unknown id and a missing permission are each found before any status
    // request reaches the raw feed.
    EXPECT_TRUE(Raw->Subscriptions.empty());
}

} // namespace
} // namespace ulmar::test
