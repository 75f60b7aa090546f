/*
 * Turns address and port texts into CIPInfo entries and collects them in a CIPList from single
 * texts, XML files and a response message, checking the result at each stage. The first tests
 * parse and compare single entries; the next walks the list's cursor, whose position decides what
 * getCurrent hands out. The file tests share a fixture that prepares a data folder, and judge a
 * failure by the return value, the state of the list and the captured trace together. The last
 * test fills a list from a message and shows that a refused message leaves the entries alone.
 */
#include "bus/remote/IPList.h"
#include "da/message/CRemoteIpAddrList.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/SystemMessageSet.h"
#include "tests/support/ConfigFolders.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace wyv::test {
namespace {

// One row of the address table: with ok false the last two fields are not looked at, and number
// counts only when host is empty.
struct AddressCase {
    const char* text;
    bool ok;
    const char* host; // empty: numeric
    uint32_t number;
};

TEST(IPInfo, AddressTexts)
{
    const AddressCase cases[] = {
        {"10.1.2.3", true, "", 0x0A010203},  {"alpha.beta", true, "alpha.beta", 0},
        {"1.2.3.300", true, "1.2.3.300", 0}, {"a.b.c.d", true, "a.b.c.d", 0},
        {"1.2.3.4.5", true, "", 0x01020304}, {"", false, "", 0},
        {" 7.8.9.10", true, "", 0x0708090A}, {"0.0.0.0", true, "", 0},
    };
    for (const AddressCase& c : cases) {
        CIPInfo info;
        ASSERT_EQ(info.setAddress(c.text), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(info.hostName(), c.host) << c.text;
        if (!*c.host) {
            EXPECT_EQ(info.numericAddress(), c.number) << c.text;
        }
    }
    CIPInfo info;
    info.setAddress("10.1.2.3");
    EXPECT_EQ(info.addressText(), "10.1.2.3");
}

TEST(IPInfo, PortsAndParse)
{
    CIPInfo info;
    // "5110" has to stay last: the check after the refused ports expects the value set here to be
    // still in place.
    for (const char* good : {"0", "65535", "5110"})
        EXPECT_TRUE(info.setPort(good)) << good;
    for (const char* bad : {"65536", "-1", "x", ""})
        EXPECT_FALSE(info.setPort(bad)) << bad;
    EXPECT_EQ(info.port(), 5110); // a refused port leaves the old one
    // Both the colon and a port after it are required; an empty port does not count as 0.
    EXPECT_FALSE(CIPInfo().parse("10.1.2.3"));
    EXPECT_FALSE(CIPInfo().parse("10.1.2.3:"));
    CIPInfo host;
    ASSERT_TRUE(host.parse("feed.example:80"));
    EXPECT_EQ(host.toString(), "feed.example:80");
}

TEST(IPInfo, EqualsNeverMixesHostNamesAndQuads)
{
    CIPInfo a, b, c, d;
    a.parse("10.1.2.3:80");
    b.parse("10.1.2.3:80");
    c.parse("10.1.2.3:81");
    // Same port as the first entry, so the address alone makes the two differ, and the comparison
    // is tried from both sides.
    d.parse("ten.one:80");
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(c));
    EXPECT_FALSE(a.equals(d));
    EXPECT_FALSE(d.equals(a));
}

TEST(IPList, CursorWalk)
{
    CIPList list;
    LSmartPointer<CIPInfo> current;
    EXPECT_FALSE(list.getCurrent(current));
    ASSERT_TRUE(list.setSingle("10.0.0.1:1"));
    ASSERT_TRUE(list.setSingle("host.two:2"));
    // Without a colon the text does not parse, and nothing is added: the size stays 2.
    EXPECT_FALSE(list.setSingle("bad"));
    EXPECT_EQ(list.size(), 2);
    list.reset();
    ASSERT_TRUE(list.getCurrent(current));
    EXPECT_EQ(current->toString(), "10.0.0.1:1");
    // The result tells whether the cursor now stands on an entry: with two entries the first step
    // reaches the second, and the next one leaves the list.
    EXPECT_TRUE(list.moveNext());
    EXPECT_FALSE(list.moveNext()); // past the last entry
    EXPECT_FALSE(list.moveNext()); // and stays there
    EXPECT_FALSE(list.getCurrent(current));
    // The search finds its entry even though the cursor stands past the end, and moves the cursor
    // there.
    EXPECT_TRUE(list.locate("host.two:2"));
    ASSERT_TRUE(list.getCurrent(current));
    EXPECT_EQ(current->toString(), "host.two:2");
    EXPECT_FALSE(list.locate("10.0.0.2:1"));
    ASSERT_TRUE(list.getCurrent(current)); // a failed locate keeps the cursor
    EXPECT_EQ(current->toString(), "host.two:2");
}

// Points DataDirectory at a folder under the fixture's base, so the bare names given to readXML
// and writeXML mean the same files as path() does.
class IPListFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folders.put("DataDirectory", m_folders.base() + "/data");
        std::filesystem::create_directories(m_folders.base() + "/data");
        m_folders.init();
    }
    std::string path(const std::string& name) { return m_folders.base() + "/data/" + name; }
    void write(const std::string& name, const std::string& text, mode_t mode = 0600)
    {
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the mode is set. The chmod makes the mode exact whatever the umask; the default
        // 0600 matters because readXML refuses a file that others may write.
        std::ofstream(path(name)) << text;
        ::chmod(path(name).c_str(), mode);
    }

    CConfigFolders m_folders{"iplist"};
};

TEST_F(IPListFile, ReadsEntriesSkipsNodesWithoutAttributes)
{
    // Entries are recognised by their attributes, not by element name: "anything" is read like
    // "entry", while "other", the comment and the bare text add nothing.
    write("IPList.xml",
          "<?xml version=\"1.0\"?>\n<config><!-- c --><route>\n<entry ipaddr=\"10.1.2.3\" port=\"5111\"/>"
          "<other/>text<anything ipaddr=\"feed.example\" port=\"80\"/></route></config>");
    CIPList list;
    ASSERT_TRUE(list.readXML("IPList.xml"));
    EXPECT_FALSE(list.isReadOnly());
    ASSERT_EQ(list.size(), 2);
    LSmartPointer<CIPInfo> current;
    // No reset is needed after a successful read: the cursor already stands on the first entry.
    ASSERT_TRUE(list.getCurrent(current));
    EXPECT_EQ(current->toString(), "10.1.2.3:5111");
    list.moveNext();
    list.getCurrent(current);
    EXPECT_EQ(current->toString(), "feed.example:80");
}

TEST_F(IPListFile, Failures)
{
    CTraceCapture trace("iplist-failures");
    write("only-text.xml", "<route>\n</route>");
    CIPList empty;
    // A route without entries is a successful read that leaves the list empty.
    EXPECT_TRUE(empty.readXML("only-text.xml"));
    LSmartPointer<CIPInfo> current;
    EXPECT_FALSE(empty.getCurrent(current));

    write("bad-ip.xml", "<route><entry ipaddr=\"1.2.3.4\" port=\"1\"/><entry ipaddr=\"\" port=\"1\"/></route>");
    CIPList badIp;
    EXPECT_FALSE(badIp.readXML("bad-ip.xml"));
    EXPECT_EQ(badIp.size(), 1); // what was read before the bad entry stays
    // After a failed read there is no current entry, even though one is stored.
    EXPECT_FALSE(badIp.getCurrent(current));

    write("bad-port.xml", "<route><entry ipaddr=\"1.2.3.4\" port=\"70000\"/></route>");
    EXPECT_FALSE(CIPList().readXML("bad-port.xml"));

    // Its caller says there is none; there is nothing to parse.
    CIPList missing;
    EXPECT_FALSE(missing.readXML("absent.xml"));
    EXPECT_TRUE(missing.isReadOnly());
    EXPECT_TRUE(missing.fileMissing());

    write("broken.xml", "<route><entry");
    CIPList broken;
    EXPECT_FALSE(broken.readXML("broken.xml"));
    // Tells a file that exists but does not parse from one that is absent.
    EXPECT_FALSE(broken.fileMissing());

    // Others could point the gateway's credentials elsewhere.
    write("shared.xml", "<route><entry ipaddr=\"1.2.3.4\" port=\"1\"/></route>", 0666);
    EXPECT_FALSE(CIPList().readXML("shared.xml"));

    const std::string text = trace.text();
    EXPECT_NE(text.find("Read invalid IP: "), std::string::npos);
    EXPECT_NE(text.find("Read invalid Port: 70000"), std::string::npos);
    EXPECT_NE(text.find("Refusing ip-list that other users may change"), std::string::npos);
    // The file is named on the line of the parse, and on the parser's own.
    EXPECT_NE(text.find("An error occurred during parsing " + path("broken.xml")), std::string::npos) << text;
    EXPECT_NE(text.find(" (in " + path("broken.xml") + ")"), std::string::npos) << text;
    EXPECT_EQ(text.find("An error occurred during parsing " + path("absent.xml")), std::string::npos);
}

// A save that fails says why, naming the file.
TEST_F(IPListFile, AFailedSaveNamesItsReason)
{
    // A folder that is not empty takes the target's name, so the temporary file can be written but
    // not moved into place; the other case fails earlier, at creating it.
    std::filesystem::create_directories(path("taken.xml/inside"));
    const struct {
        const char* name;
        std::string said;
    } cases[] = {
        {"no-folder/IPList.xml", "cannot create " + path("no-folder/IPList.xml") + ".tmp: No such file or directory"},
        {"taken.xml", "cannot replace " + path("taken.xml") + ": Is a directory"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so the message of one cannot satisfy the check of the
        // other.
        CTraceCapture trace("iplist-save");
        CIPList list;
        list.setSingle("10.9.8.7:5111");
        EXPECT_FALSE(list.writeXML(c.name));
        EXPECT_NE(trace.text().find("Unknown XML error when saving: " + path(c.name) + ": " + c.said),
                  std::string::npos)
            << trace.text();
        // A failed save leaves no temporary file behind.
        EXPECT_FALSE(std::filesystem::exists(path(std::string(c.name) + ".tmp")));
    }
}

TEST_F(IPListFile, WriteReadBackOwnerOnly)
{
    CIPList list;
    list.setSingle("10.9.8.7:5111");
    list.setSingle("feed.example:5112");
    // Port 0 is a valid value and has to survive the round trip.
    list.setSingle("127.0.0.1:0");
    ASSERT_TRUE(list.writeXML("IPList.xml"));
    struct stat st {};
    ASSERT_EQ(::stat(path("IPList.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = readFile(path("IPList.xml"));
    EXPECT_NE(text.find("<route>"), std::string::npos);
    EXPECT_NE(text.find("ipaddr=\"feed.example\""), std::string::npos);

    CIPList back;
    ASSERT_TRUE(back.readXML("IPList.xml"));
    ASSERT_EQ(back.size(), 3);
    for (const char* expected : {"10.9.8.7:5111", "feed.example:5112", "127.0.0.1:0"}) {
        LSmartPointer<CIPInfo> entry;
        ASSERT_TRUE(back.getCurrent(entry));
        EXPECT_EQ(entry->toString(), expected);
        back.moveNext();
    }
}

TEST(IPList, PushedList)
{
    systemMessageSetInstance();
    LMessagePtr<CUserAccQryResp> response(CUserAccQryResp::createFromAddressText(1, "S1.AUTH.USR", 1, 0));
    LSmartPointer<CRemoteIpAddrList> routes = response->addClientRoute();
    for (uint32_t i = 0; i < 3; ++i) {
        LSmartPointer<CRemoteIpAddrItem> item = routes->addEntry();
        item->setRemoteAddr(0x7F000001);
        // Leaves ports 6000 and 6002, hence the size of 2 below.
        if (i != 1) // the middle item lacks its port and is skipped
            item->setRemotePort(static_cast<uint16_t>(6000 + i));
        item->closeGroup();
    }
    routes->closeGroup();
    CIPList list;
    // Must be gone after the read: a message that is accepted replaces the entries instead of
    // adding to them, or the size would be 3.
    list.setSingle("old:1");
    ASSERT_TRUE(list.readFromMessage(*response->getClientRoute()));
    ASSERT_EQ(list.size(), 2);
    LSmartPointer<CIPInfo> current;
    ASSERT_TRUE(list.getCurrent(current));
    EXPECT_EQ(current->toString(), "127.0.0.1:6000");

    LMessagePtr<CUserAccQryResp> portless(CUserAccQryResp::createFromAddressText(2, "S1.AUTH.USR", 1, 0));
    LSmartPointer<CRemoteIpAddrList> none = portless->addClientRoute();
    LSmartPointer<CRemoteIpAddrItem> item = none->addEntry();
    item->setRemoteAddr(1);
    item->closeGroup();
    none->closeGroup();
    // With no usable item the message is refused, and the two entries from the earlier one stay.
    EXPECT_FALSE(list.readFromMessage(*portless->getClientRoute()));
    EXPECT_EQ(list.size(), 2);
}

} // namespace
} // namespace wyv::test
