// Groups and lists in the message buffer: the layout byte for byte, the
// limits of opening and closing, lookups confined to an entry, and received
// lengths that would lead a reader out of its container.
#include "tests/da/Support.h"

#include "da/message/CDAQueryTickResp.h"
#include "da/message/CLogoutActionReq.h"
#include "da/message/CSvrDirContentsQryResp.h"
#include "da/message/CUpdateDirectoryActReq.h"
#include "da/message/CUserAccQryResp.h"
#include "sys/error/WyvException.h"
#include "sys/message/GroupHelper.h"

#include <gtest/gtest.h>

using namespace wyv;
using namespace wyv::test;

namespace {

class Groups : public ::testing::Test {
protected:
    void SetUp() override { registerFamilies(); }

    // An open message without Address whose body holds capacity bytes.
    static LMessagePtr<CWyvMessage> bare(uint16_t capacity)
    {
        CWyvMessage* m = allocateMessage(CWyvMessage::HEADER_SIZE, capacity, true);
        m->initText(typeDefinition(7), nullptr, 0);
        return LMessagePtr<CWyvMessage>(wrapMessage(m));
    }
};

constexpr uint16_t NOTE = 28;        // var
constexpr uint16_t LOAD = 47;        // fixed 2
constexpr uint16_t SERVER_NAME = 44; // var

void putText(CGroupHelper& g, uint16_t id, size_t length, char fill = 'x')
{
    const std::string text(length, fill);
    g.putField(id, text.c_str());
}

} // namespace

TEST_F(Groups, RouteListIsTheDocumentedBytes)
{
    LMessagePtr<CLogoutActionReq> m(CLogoutActionReq::createFromAddressText(nullptr, 0));
    const uint16_t before = m->getUsedLength();
    LSmartPointer<CRemoteIpAddrList> list = m->addClientRoute();
    LSmartPointer<CRemoteIpAddrItem> entry = list->addEntry();
    entry->setRemoteAddr(0x7F000001);
    entry->setRemotePort(5110);
    entry->closeGroup();
    list->closeGroup();
    EXPECT_EQ(hex(m->getFieldsBegin() + before, m->getUsedLength() - before),
              "4C 00 00 0C 00 0A 48 00 01 00 00 7F 34 00 F6 13");

    LSmartPointer<CRemoteIpAddrList> read = m->getClientRoute();
    ASSERT_TRUE(read->hasMoreEntries());
    LSmartPointer<CRemoteIpAddrItem> first = read->nextEntry();
    EXPECT_EQ(first->getRemoteAddr(), 0x7F000001u);
    EXPECT_EQ(first->getRemotePort(), 5110);
    EXPECT_FALSE(read->hasMoreEntries());
    EXPECT_FALSE(read->nextEntry());
}

TEST_F(Groups, EmptyListsAndEntries)
{
    LMessagePtr<CLogoutActionReq> m(CLogoutActionReq::createFromAddressText(nullptr, 0));
    const uint16_t before = m->getUsedLength();
    LSmartPointer<CRemoteIpAddrList> list = m->addClientRoute();
    EXPECT_EQ(hex(list->groupStart() - 2, 2), "D0 D0"); // open
    list->addEntry()->closeGroup();
    list->closeGroup();
    EXPECT_EQ(hex(m->getFieldsBegin() + before, m->getUsedLength() - before), "4C 00 00 02 00 00");
    LSmartPointer<CRemoteIpAddrItem> entry = m->getClientRoute()->nextEntry();
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->hasRemoteAddr());

    LMessagePtr<CLogoutActionReq> empty(CLogoutActionReq::createFromAddressText(nullptr, 0));
    empty->addClientRoute()->closeGroup();
    LSmartPointer<CRemoteIpAddrList> none = empty->getClientRoute();
    EXPECT_FALSE(none->hasMoreEntries());
    EXPECT_FALSE(none->nextEntry());
}

TEST_F(Groups, OpeningNeedsRoomForThePrefix)
{
    LMessagePtr<CWyvMessage> m = bare(3);
    EXPECT_EQ(m->getFreeSpace(), 3);
    EXPECT_EQ(thrownText<CWyvMessageError>([&] { CGroupHelper(m.buffer(), 0x00FE); }),
              "Failed to add data group data, no more room in buffer for: 0xfe. Maybe the message size definition "
              "was too small?");
    EXPECT_EQ(m->getUsedLength(), 0); // nothing written
    CGroupHelper entry(m.buffer(), CGroupHelper::LIST_ENTRY_ID);
    EXPECT_EQ(m->getUsedLength(), 2);
    EXPECT_EQ(thrownText<CWyvMessageError>([&] { CGroupHelper(m.buffer(), CGroupHelper::LIST_ENTRY_ID); }),
              "Failed to add data group data, no more room in buffer for: 0xfeed. Maybe the message size definition "
              "was too small?");

    // The reserve is not free space.
    LMessagePtr<CWyvMessage> reserved = bare(10);
    reserved->reserve(7);
    EXPECT_THROW(CGroupHelper(reserved.buffer(), 5), CWyvMessageError);
}

TEST_F(Groups, IdAndLengthByteOrder)
{
    LMessagePtr<CWyvMessage> m = bare(400);
    CGroupHelper group(m.buffer(), 0x00FE);
    putText(group, NOTE, 253); // 2 id + 2 prefix + 254 value bytes
    group.closeGroup();
    EXPECT_EQ(group.groupLength(), 258);
    EXPECT_EQ(hex(m->getFieldsBegin(), 4), "FE 00 01 02");
}

TEST_F(Groups, LookupsStayInsideTheEntry)
{
    LMessagePtr<CWyvMessage> m = bare(200);
    const uint16_t outside = 7;
    m->putField(LOAD, &outside);
    CGroupHelper group(m.buffer(), 0x00FE);
    group.putField(SERVER_NAME, "first");
    group.putField(SERVER_NAME, "second");
    group.closeGroup();
    m->putField(NOTE, "after");

    CGroupHelper read(m.buffer(), group.groupStart(), 0x00FE);
    EXPECT_STREQ(reinterpret_cast<const char*>(read.getField(SERVER_NAME)), "first");
    EXPECT_FALSE(read.hasField(LOAD));
    EXPECT_EQ(read.findField(NOTE), nullptr);
    EXPECT_EQ(thrownText<CMessageFieldException>([&] { read.getField(NOTE); }),
              "CWyvMessage::getField - Field not found for key: 0x1c");
}

TEST_F(Groups, ClosingLimitAndNesting)
{
    // One text field of 4 + n bytes makes the entry exactly that long.
    for (const auto& [length, fits] : {std::pair{32766, true}, std::pair{32767, false}}) {
        LMessagePtr<CWyvMessage> m = bare(33000);
        CGroupHelper entry(m.buffer(), CGroupHelper::LIST_ENTRY_ID);
        putText(entry, NOTE, static_cast<size_t>(length - 4 - 1));
        EXPECT_EQ(entry.groupLength(), length);
        if (fits) {
            entry.closeGroup();
            EXPECT_EQ(hex(entry.groupStart() - 2, 2), "7F FE");
        } else {
            EXPECT_EQ(
                thrownText<CWyvLogicError>([&] { entry.closeGroup(); }).rfind("Precondition violated on line: ", 0),
                0u);
            EXPECT_EQ(hex(entry.groupStart() - 2, 2), "D0 D0");
        }
    }

    LMessagePtr<CUpdateDirectoryActReq> m(CUpdateDirectoryActReq::createFromAddressText("A.B.C", 0));
    LSmartPointer<CServerRecItem> record = m->addServerRecGroup();
    record->setLoad(3);                                                 // 4 bytes
    LSmartPointer<CServiceRecordList> services = record->addServices(); // 4-byte prefix
    services->closeGroup();
    record->closeGroup();
    EXPECT_EQ(record->groupLength(), 4 + 4);
    EXPECT_EQ(hex(record->groupStart() - 4, 4), "29 00 00 08");
}

TEST_F(Groups, ReceivedLengthsAreCheckedAgainstTheirContainer)
{
    LMessagePtr<CSvrDirContentsQryResp> m(CSvrDirContentsQryResp::createFromAddressText(1, "A.B.C", 1, 0));
    LSmartPointer<CServerRecordList> servers = m->addServers();
    LSmartPointer<CServerRecItem> server = servers->addEntry();
    server->setServerName("one");
    server->closeGroup();
    servers->closeGroup();
    m->seal();
    uint8_t* list = const_cast<uint8_t*>(m->getServers()->groupStart());
    uint8_t* entryLength = list;

    // An entry longer than its list.
    entryLength[1] = static_cast<uint8_t>(entryLength[1] + 1);
    LSmartPointer<CServerRecordList> read = m->getServers();
    EXPECT_TRUE(read->hasMoreEntries());
    EXPECT_EQ(thrownText<CWyvMessageError>([&] { read->nextEntry(); }),
              "Group data runs past its container for: 0xfeed");
    entryLength[1] = static_cast<uint8_t>(entryLength[1] - 1);

    // A list longer than the message (the field scan refuses it first), and a
    // read view made over bytes that do not lie inside the field area.
    list[-1] = 0x7F;
    EXPECT_THROW(m->getServers(), CWyvMessageError);
    list[-1] = static_cast<uint8_t>(m->getFieldsEnd() - list + 1);
    EXPECT_THROW(CServerRecordList::createForRead(m.buffer(), list, 59), CWyvMessageError);
    EXPECT_THROW(CServerRecordList::createForRead(m.buffer(), m->getFieldsBegin() + 1, 59), CWyvMessageError);

    // A list field whose length is in the one-byte form: the field ends after
    // it, but the bytes before its data read as a longer big-endian length.
    for (const bool withList : {true, false}) {
        LMessagePtr<CSvrDirContentsQryResp> odd(CSvrDirContentsQryResp::createFromAddressText(1, "A.B.C", 1, 0));
        if (withList) {
            const uint8_t shortForm[] = {59, 0, 0x80}; // Servers, no entries
            ASSERT_TRUE(odd->append(shortForm, sizeof shortForm));
        }
        const std::string note(200, 'n');
        odd->putField(NOTE, note.c_str());
        odd->seal();
        if (withList) {
            EXPECT_EQ(thrownText<CWyvMessageError>([&] { odd->getServers(); }),
                      "Group data runs past its container for: 0x3b");
            LSmartPointer<CServerRecordList> none;
            EXPECT_THROW(odd->tryGetServers(none), CWyvMessageError);
            EXPECT_FALSE(none);
            EXPECT_THROW(odd->dump(0), CWyvMessageError);
        } else {
            LSmartPointer<CServerRecordList> none;
            EXPECT_FALSE(odd->tryGetServers(none));
        }
    }
}

TEST_F(Groups, IndexedLookupsFindWhatAScanFinds)
{
    // Entries of 1, INDEX_SIZE and more than INDEX_SIZE fields, a repeated
    // id, and a last entry whose length is cut short in the buffer.
    const size_t counts[] = {1, CGroupHelper::INDEX_SIZE, CGroupHelper::INDEX_SIZE + 5};
    for (size_t count : counts) {
        LMessagePtr<CWyvMessage> m = bare(2000);
        CGroupHelper group(m.buffer(), 0x00FE);
        for (size_t i = 0; i < count; ++i)
            group.putField(static_cast<uint16_t>(i % 2 ? NOTE : SERVER_NAME),
                           std::string(1 + i, char('a' + i % 26)).c_str());
        const uint16_t load = 9;
        group.putField(LOAD, &load);
        group.closeGroup();

        CGroupHelper read(m.buffer(), group.groupStart(), 0x00FE);
        for (int pass = 0; pass < 2; ++pass) { // building the index, then using it
            EXPECT_STREQ(reinterpret_cast<const char*>(read.getField(SERVER_NAME)), "a") << count;
            if (count > 1) {
                EXPECT_STREQ(reinterpret_cast<const char*>(read.findFieldValue(NOTE).data), "bb") << count;
            } else {
                EXPECT_EQ(read.findField(NOTE), nullptr);
            }
            EXPECT_EQ(wire::load16(read.getField(LOAD)), 9) << count;
            EXPECT_EQ(read.findField(1), nullptr);
            EXPECT_THROW(read.getField(1), CMessageFieldException);
        }
    }

    // A field whose length runs past the entry: fields before it are found,
    // a lookup that reaches it is refused as a scan refuses it.
    LMessagePtr<CWyvMessage> m = bare(200);
    CGroupHelper group(m.buffer(), 0x00FE);
    const uint16_t load = 4;
    group.putField(LOAD, &load);
    group.putField(NOTE, "abcdef");
    group.closeGroup();
    uint8_t* lengthSlot = const_cast<uint8_t*>(group.groupStart()) - 2;
    lengthSlot[1] = static_cast<uint8_t>(lengthSlot[1] - 3); // the entry now ends inside NOTE
    CGroupHelper read(m.buffer(), group.groupStart(), 0x00FE);
    EXPECT_EQ(wire::load16(read.getField(LOAD)), 4);
    EXPECT_THROW(read.findField(SERVER_NAME), CWyvMessageError);
}

TEST_F(Groups, ATextWithoutItsNullIsRefusedOnlyWhereALookupReachesIt)
{
    LMessagePtr<CWyvMessage> m = bare(200);
    CGroupHelper group(m.buffer(), 0x00FE);
    const uint16_t load = 4;
    group.putField(LOAD, &load);
    group.putField(NOTE, "abc");
    group.putField(SERVER_NAME, "x");
    group.closeGroup();
    const CFieldValue note = group.findFieldValue(NOTE);
    const_cast<uint8_t*>(note.data)[note.length - 1] = '!';

    CGroupHelper read(m.buffer(), group.groupStart(), 0x00FE);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(wire::load16(read.getField(LOAD)), 4);
        EXPECT_THROW(read.getField(NOTE), CWyvMessageError);
        EXPECT_THROW(read.findFieldValue(NOTE), CWyvMessageError);
        EXPECT_STREQ(reinterpret_cast<const char*>(read.getField(SERVER_NAME)), "x");
        EXPECT_EQ(read.findField(1), nullptr);
    }
}

TEST_F(Groups, AListWalkReusesItsViewOnlyWhenNoCallerHoldsIt)
{
    LMessagePtr<CLogoutActionReq> m(CLogoutActionReq::createFromAddressText(nullptr, 0));
    LSmartPointer<CRemoteIpAddrList> list = m->addClientRoute();
    for (uint32_t i = 0; i < 3; ++i) {
        LSmartPointer<CRemoteIpAddrItem> entry = list->addEntry();
        entry->setRemoteAddr(100 + i);
        entry->setRemotePort(static_cast<uint16_t>(5000 + i));
        entry->closeGroup();
    }
    list->closeGroup();

    std::vector<uint32_t> walked;
    const CRemoteIpAddrItem* view = nullptr;
    LSmartPointer<CRemoteIpAddrList> read = m->getClientRoute();
    while (LSmartPointer<CRemoteIpAddrItem> entry = read->nextEntry()) {
        if (view) {
            EXPECT_EQ(entry.raw(), view); // one view, rebound
        }
        view = entry.raw();
        walked.push_back(entry->getRemoteAddr() * 10000 + entry->getRemotePort());
    }
    EXPECT_EQ(walked, (std::vector<uint32_t>{1005000, 1015001, 1025002}));

    // Entries held at once stay what they were.
    LSmartPointer<CRemoteIpAddrList> again = m->getClientRoute();
    LSmartPointer<CRemoteIpAddrItem> first = again->nextEntry();
    LSmartPointer<CRemoteIpAddrItem> second = again->nextEntry();
    EXPECT_NE(first.raw(), second.raw());
    EXPECT_EQ(first->getRemoteAddr(), 100u);
    EXPECT_EQ(second->getRemoteAddr(), 101u);
    first = LSmartPointer<CRemoteIpAddrItem>();
    LSmartPointer<CRemoteIpAddrItem> third = again->nextEntry();
    EXPECT_EQ(third->getRemoteAddr(), 102u);
    EXPECT_EQ(second->getRemoteAddr(), 101u);
}

TEST_F(Groups, AListWalkReadsEntriesOfAnyShapeAsAScanDoes)
{
    // Entries of the item's declared shape (address, port) among entries of
    // other shapes: reordered, short of a field, with one more, with a
    // repeated id (the first one wins). Each is read as a scan reads it.
    constexpr uint16_t ADDR = 72, PORT = 52;
    struct Put {
        uint16_t id;
        uint32_t value;
    };
    const std::vector<std::vector<Put>> rows = {
        {{ADDR, 1}, {PORT, 11}},
        {{ADDR, 2}, {PORT, 12}},
        {{PORT, 13}, {ADDR, 3}},
        {{ADDR, 4}},
        {{ADDR, 5}, {PORT, 15}, {NOTE, 0}},
        {{ADDR, 6}, {PORT, 16}, {ADDR, 99}},
        {{ADDR, 7}, {PORT, 17}},
        {{PORT, 18}},
        {{ADDR, 9}, {PORT, 19}},
    };
    LMessagePtr<CUserAccQryResp> m(CUserAccQryResp::createFromAddressText(1, "A", 1, 0));
    LSmartPointer<CRemoteIpAddrList> list = m->addClientRoute();
    for (const std::vector<Put>& row : rows) {
        LSmartPointer<CRemoteIpAddrItem> entry = list->addEntry();
        for (const Put& put : row) {
            if (put.id == NOTE) {
                entry->putField(NOTE, "note");
            } else if (put.id == PORT) {
                const auto port = static_cast<uint16_t>(put.value);
                entry->putField(PORT, &port);
            } else {
                entry->putField(ADDR, &put.value);
            }
        }
        entry->closeGroup();
    }
    list->closeGroup();

    for (int walk = 0; walk < 2; ++walk) { // the second over the view's rebinds from a matched entry on
        LSmartPointer<CRemoteIpAddrList> read = m->getClientRoute();
        size_t i = 0;
        while (LSmartPointer<CRemoteIpAddrItem> entry = read->nextEntry()) {
            ASSERT_LT(i, rows.size());
            const std::vector<Put>& row = rows[i++];
            const auto first = [&](uint16_t id) -> const Put* {
                for (const Put& put : row)
                    if (put.id == id)
                        return &put;
                return nullptr;
            };
            for (int pass = 0; pass < 2; ++pass) {
                if (const Put* addr = first(ADDR)) {
                    EXPECT_EQ(entry->getRemoteAddr(), addr->value) << i;
                } else {
                    EXPECT_THROW(entry->getRemoteAddr(), CMessageFieldException) << i;
                }
                if (const Put* port = first(PORT)) {
                    EXPECT_EQ(entry->getRemotePort(), port->value) << i;
                } else {
                    EXPECT_THROW(entry->getRemotePort(), CMessageFieldException) << i;
                    EXPECT_FALSE(entry->hasRemotePort()) << i;
                }
                EXPECT_EQ(entry->hasField(NOTE), first(NOTE) != nullptr) << i;
            }
        }
        EXPECT_EQ(i, rows.size());
    }
}

TEST_F(Groups, AListEntryOfTheDeclaredShapeIsStillChecked)
{
    // Rows of the tick item's exact shape, one of them with a note that lost
    // its null: that note is refused, as in any other entry, and the row's
    // other fields are read.
    LMessagePtr<CDAQueryTickResp> m(CDAQueryTickResp::createFromAddressText(1, "T", 1, 0));
    LSmartPointer<CTickRowList> rows = m->addDAQueryTickData();
    std::vector<const uint8_t*> notes;
    for (int i = 0; i < 4; ++i) {
        LSmartPointer<CTickRow> row = rows->addEntry();
        row->setField1(i);
        row->setNote("ab");
        row->setShortDate(CShortDate(20240101 + i));
        row->setTickSymbol("XYZ");
        row->setVolume(static_cast<uint32_t>(10 * i));
        row->closeGroup();
        notes.push_back(row->getField(28));
    }
    rows->closeGroup();
    const_cast<uint8_t*>(notes[2])[2] = '!'; // the third row's note has no null
    for (int walk = 0; walk < 2; ++walk) {
        LSmartPointer<CTickRowList> read = m->getDAQueryTickData();
        for (int i = 0; i < 4; ++i) {
            LSmartPointer<CTickRow> row = read->nextEntry();
            ASSERT_TRUE(row);
            EXPECT_EQ(row->getField1(), i);
            if (i == 2) {
                EXPECT_THROW(row->getNote(), CWyvMessageError);
            } else {
                EXPECT_STREQ(row->getNote(), "ab");
            }
            EXPECT_STREQ(row->getTickSymbol(), "XYZ");
            EXPECT_EQ(row->getVolume(), static_cast<uint32_t>(10 * i));
            EXPECT_EQ(row->getShortDate().getValue(), CShortDate(20240101 + i).getValue());
        }
        EXPECT_FALSE(read->nextEntry());
    }
}

TEST_F(Groups, MalformedTickRowsAreRefusedWhereALookupReachesThem)
{
    // Tick rows written byte by byte, each between two rows of the declared
    // shape, so a walk goes from a matched row to the case and back: every
    // getter reads what a scan of the entry reads.
    constexpr uint16_t FIELD1 = 12, DATE = 27, SYMBOL = 26, VOLUME = 32;
    const auto id = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    const auto fixed = [&](uint16_t field, uint32_t v) {
        return id(field) + std::string(reinterpret_cast<const char*>(&v), 4);
    };
    const auto text = [&](uint16_t field, const std::string& s) {
        return id(field) + static_cast<char>(0x80 | (s.size() + 1)) + s + '\0';
    };
    const std::string field1 = fixed(FIELD1, 7), note = text(NOTE, "trade"), date = fixed(DATE, 20240105),
                      symbol = text(SYMBOL, "BHP"), volume = fixed(VOLUME, 99);
    const std::string good = field1 + note + date + symbol + volume;

    enum Read : char { V = 'v', MISSING = 'm', BAD = 'b' }; // the value, CMessageFieldException, CWyvMessageError
    struct Case {
        const char* what;
        std::string bytes;
        const char* reads; // Field1, Note, ShortDate, TickSymbol, Volume
    };
    const Case cases[] = {
        {"declared order", good, "vvvvv"},
        {"two-byte note length",
         field1 + id(NOTE) + std::string("\x00\x06", 2) + "trade" + '\0' + date + symbol + volume, "vvvvv"},
        {"out of order", volume + symbol + field1 + date + note, "vvvvv"},
        {"repeated field", field1 + note + date + symbol + volume + fixed(FIELD1, 8), "vvvvv"},
        {"one more field", good + fixed(LOAD, 3).substr(0, 4), "vvvvv"},
        {"no volume", field1 + note + date + symbol, "vvvvm"},
        {"note without its null", field1 + id(NOTE) + "\x86trade!" + date + symbol + volume, "vbvvv"},
        {"empty note", field1 + id(NOTE) + "\x80" + date + symbol + volume, "vbvvv"},
        {"symbol longer than the row", field1 + note + date + id(SYMBOL) + "\x94" + "BHP" + '\0' + volume, "vvvbb"},
        {"volume cut short", field1 + note + date + symbol + volume.substr(0, 4), "vvvvb"},
        {"note's length cut off", field1 + id(NOTE), "vbbbb"},
        {"a stray byte after the row", good + 'x', "vvvvv"},
    };

    LMessagePtr<CDAQueryTickResp> m(CDAQueryTickResp::createFromAddressText(1, "T", 1, 0));
    LSmartPointer<CTickRowList> list = m->addDAQueryTickData();
    const auto putRow = [&](const std::string& bytes) {
        LSmartPointer<CTickRow> row = list->addEntry();
        ASSERT_TRUE(m->append(bytes.data(), bytes.size()));
        row->closeGroup();
    };
    for (const Case& c : cases) {
        putRow(good);
        putRow(c.bytes);
    }
    putRow(good);
    list->closeGroup();
    m->seal();

    const auto check = [](const CTickRow& row, const char* reads, const char* what) {
        const auto expect = [&](char read, auto get, auto value) {
            if (read == V) {
                EXPECT_EQ(get(), value) << what;
            } else if (read == MISSING) {
                EXPECT_THROW(get(), CMessageFieldException) << what;
            } else {
                EXPECT_THROW(get(), CWyvMessageError) << what;
            }
        };
        expect(
            reads[0], [&] { return row.getField1(); }, 7);
        expect(
            reads[1], [&] { return std::string(row.getNote()); }, std::string("trade"));
        expect(
            reads[2], [&] { return row.getShortDate().getValue(); }, 20240105);
        expect(
            reads[3], [&] { return std::string(row.getTickSymbol()); }, std::string("BHP"));
        expect(
            reads[4], [&] { return row.getVolume(); }, 99u);
    };
    for (int walk = 0; walk < 2; ++walk) {
        LSmartPointer<CTickRowList> read = m->getDAQueryTickData();
        for (const Case& c : cases) {
            LSmartPointer<CTickRow> before = read->nextEntry();
            ASSERT_TRUE(before);
            check(*before, "vvvvv", c.what);
            before = LSmartPointer<CTickRow>(); // the walk rebinds its one view
            LSmartPointer<CTickRow> row = read->nextEntry();
            ASSERT_TRUE(row);
            for (int pass = 0; pass < 2; ++pass)
                check(*row, c.reads, c.what);
        }
        LSmartPointer<CTickRow> last = read->nextEntry();
        ASSERT_TRUE(last);
        check(*last, "vvvvv", "last");
        last = LSmartPointer<CTickRow>();
        EXPECT_FALSE(read->nextEntry());
    }
}
