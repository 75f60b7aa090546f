// The main family as registered behind the system family: the counts that the
// wire protocol fixes, every row of the data files found by id and by name,
// the relations of representative types, and the empty-response factories.
#include "tests/da/MainSupport.h"

#include "sys/error/WyvException.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/TypeDictionary.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <map>
#include <set>

using namespace wyv;
using namespace wyv::test;

namespace {

// Checks the registered main family against its data files and against counts and rows written out
// here. The tests ask two process-wide singletons, the type registry and the field dictionary, and
// compare the answers with the CSV rows and with the definition objects in each family's own map.
// Comparing addresses shows which family answered, because the system family is looked up first.
// One test fills a registry of its own, so that a registration that stops halfway leaves the
// shared one untouched. The last one builds, seals and rereads a message from every response
// factory.
class MainCatalogue : public ::testing::Test {
protected:
    // Runs before each test, so within one process the registration is asked for repeatedly on the
    // same singletons and must leave the counts as they are.
    void SetUp() override { registerMainFamily(); }
    // Bound when the fixture is constructed, before SetUp() runs: the tests rely on registration
    // filling this object, not replacing it.
    CMessageTypeRegistry& registry = *CMessageTypeRegistry::instance();
    CTypeDictionary& dictionary = *CTypeDictionary::instance();
};

// Splits a cell of ids parted by white space, keeping their order: "84 2 1" gives {84, 2, 1}, and
// an empty cell gives an empty vector.
std::vector<uint16_t> idList(const std::string& cell)
{
    std::vector<uint16_t> out;
    std::istringstream in(cell);
    // Extraction into an int ends the loop at the end of the cell or at the first text that is not
    // a number, so a malformed cell yields a shorter list and shows up as a wrong parent count.
    for (int id; in >> id;)
        out.push_back(static_cast<uint16_t>(id));
    return out;
}

} // namespace

TEST_F(MainCatalogue, TypeCountsKindsAndRelations)
{
    // The loop walks the main family's own map, while the related and response types come from the
    // registry, where a system row of the same id answers first.
    const CTypeIdMap& types = mainTypesById();
    ASSERT_EQ(types.size(), 237u);
    int requests = 0, responses = 0, events = 0, parentSlots = 0, updates = 0, answered = 0, factories = 0;
    for (const auto& [id, def] : types) {
        // The three bools add up to 1 only if the type descends from exactly one of request (3),
        // response (4) and event (2). That is why the totals below, 108 + 81 + 48, come to 237.
        const int kinds = def->isKindOf(3) + def->isKindOf(4) + def->isKindOf(2);
        EXPECT_EQ(kinds, 1) << def->getName();
        requests += def->isKindOf(3);
        responses += def->isKindOf(4);
        events += def->isKindOf(2);
        // Counts direct parents only, so a type with two parents adds 2.
        parentSlots += static_cast<int>(def->parentCount());
        const CMessageTypeDef& related = registry.getRelatedType(id);
        // A registered type without an update type answers with a definition of id 0 and does not
        // throw; only an unregistered id throws.
        if (related.getId() != 0) {
            ++updates;
            EXPECT_TRUE(def->isKindOf(9)) << "only subscriptions name an update type: " << def->getName();
            // Also holds for type 73, whose related type is 2 itself: a type counts as a kind of
            // itself.
            EXPECT_TRUE(related.isKindOf(2)) << "an update type is an event: " << related.getName();
        }
        // Responses and the other kinds are filed differently: a response has a factory, and
        // asking for its response type throws instead of answering with id 0.
        if (def->isKindOf(4)) {
            ++factories;
            EXPECT_NE(registry.getResponseFactory(id), nullptr) << def->getName();
            EXPECT_THROW(registry.getResponseType(id), CWyvMessageError) << "a response files no response type";
        } else {
            const CMessageTypeDef& response = registry.getResponseType(id);
            if (response.getId() != 0) {
                ++answered;
                EXPECT_TRUE(def->isKindOf(3) && response.isKindOf(4)) << def->getName();
            }
        }
    }
    EXPECT_EQ(requests, 108);
    EXPECT_EQ(responses, 81);
    EXPECT_EQ(events, 48);
    EXPECT_EQ(parentSlots, 249);
    EXPECT_EQ(updates, 39);
    // Counts the requests that name a response, not distinct responses; the other 28 of the 108
    // requests answer with id 0.
    EXPECT_EQ(answered, 80);
    EXPECT_EQ(factories, 81);
}

TEST_F(MainCatalogue, EveryTypeRowIsFoundWithItsParents)
{
    const auto rows = readCsv(dataFile("main_types.csv"));
    ASSERT_EQ(rows.size(), 237u);
    std::set<std::string> names;
    // The set drops repeated names, so its size equals the number of types only if each name is
    // unique.
    for (const auto& [id, def] : mainTypesById())
        names.insert(def->getName());
    EXPECT_EQ(names.size(), 237u) << "no name twice";
    for (const auto& row : rows) {
        const auto id = static_cast<uint16_t>(std::stoi(row.at("id")));
        // The name and parents are checked on whatever the registry returns, so for the ids both
        // families hold, the system's definition has to agree with the main row too.
        const CMessageTypeDef& def = registry.getType(id);
        EXPECT_EQ(def.getName(), row.at("name"));
        const std::vector<uint16_t> parents = idList(row.at("parents"));
        // Must stop the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(def.parentCount(), parents.size()) << def.getName();
        for (uint32_t i = 0; i < parents.size(); ++i)
            EXPECT_EQ(def.parent(i)->getId(), parents[i]) << def.getName() << " slot " << i;
        // The three types the system family files first keep its definitions.
        const bool shared = id == 73 || id == 169 || id == 170;
        // Compares addresses, not contents. For id 73 the main map has a definition of its own,
        // but the registry returns the system's object, so the left side is false and shared is
        // true; for id 283 it is the other way round.
        EXPECT_EQ(&def == mainTypesById().at(id), !shared) << id;
        if (shared) {
            EXPECT_EQ(&def, systemTypesById().at(id));
        }
    }
}

TEST_F(MainCatalogue, RelationsOfRepresentativeTypes)
{
    // One row of expected answers for a type; the sets name only the relations worth checking, not
    // all ancestors.
    struct Case {
        uint16_t type;
        std::set<uint16_t> is, isNot;
        int related;  // -1: not asked
        int response; // -1: a response type (files a factory instead)
    };
    // In the columns for the related and the response type, 0 means that the type has none: {335,
    // {9}, {}, 334, 0} is a subscription with updates of type 334 and no response.
    const Case cases[] = {
        // sessions, market information and symbols
        {283, {9, 5, 3}, {2, 4}, 285, 284}, // HeartBeatQryReq
        {73, {9, 5}, {2}, 2, 0},            // ConnectionPriorityQryReq: the system's row
        {169, {5}, {9}, 0, 0},              // UserSessionStateChangeQryReq
        {265, {84, 2, 1}, {3}, 0, 0},       // ConfigManagedComponent
        {304, {84, 2}, {7}, 0, 0},          // EquitySymbolUpd
        {305, {9}, {}, 304, 517},           // EquitySymbolQryReq
        {368, {9}, {}, 361, 0},             // FutureSymbolQryReq
        {256, {9}, {}, 257, 0},             // ClearMarketInfoQryReq
        {279, {113, 7, 4}, {3}, 0, -1},     // GetTradeHistoryQryResp
        {402, {5, 3}, {9}, 0, 403},         // CombinationSymbolCreateQryReq
        {277, {131, 6, 3}, {5}, 0, 0},      // AddTradeHistory
        // prices, trades, depth, news, research
        {338, {9}, {}, 337, 339}, // SecurityQryReq
        {335, {9}, {}, 334, 0},   // RawOrderBookQryReq
        {354, {9}, {}, 353, 0},   // EquityPriceQryReq
        // orders, executions, holdings
        {4123, {4104, 4105, 4112, 4106, 2, 1}, {4102, 4114, 4113, 7}, 0, 0}, // ExecutionReportLinkedFillUpd
        {4126, {4104, 4106}, {4105, 4112}, 0, 0},                            // ExecutionReportWorkedUpd
        {4113, {4104, 4105}, {4112, 4106}, 0, 0},                            // ExecutionReportStatusUpd
        {4103, {4104, 4105, 4106}, {4112}, 0, 0},                            // OrderCancelRejectUpd
        {4104, {2}, {4114}, 0, 0},          // OrderAuditUpd: parents only, never children
        {8341, {8193, 7, 4}, {3}, 0, -1},   // WorkOrderQryResp
        {8193, {7}, {8341}, 0, -1},         // NewOrderSingleResp
        {8342, {4097, 5, 3}, {9}, 0, 8341}, // WorkOrderQryReq
        {8196, {9}, {}, 4102, 8197},        // ExecutionReportQryReq
        {8198, {9}, {}, 4103, 8199},        // OrderCancelRejectQryReq
        {513, {9}, {}, 512, 514},           // HoldingsQryReq
        {4101, {5}, {9}, 0, 0},             // NewOrderCrossQryReq
        {8383, {131, 6}, {5}, 0, 0},        // AddPriceHistory
        // back office, recovery, administration
        {8256, {113, 7, 4}, {3}, 0, -1},   // AccountTypesSPQryResp
        {8257, {104, 5, 3}, {9}, 0, 8256}, // AccountTypesSPQryReq
        {8364, {104}, {}, 0, 8375},        // OrderReqRecoverySPQryReq
        {8360, {104}, {}, 0, 8363},        // RetrieveEmailTemplatesQryReq
        {8381, {104}, {}, 0, 8382},        // ReadRequestSPQryReq
        {411, {9}, {}, 409, 410},          // AdminAlertQryReq
        {420, {9}, {}, 418, 419},          // AlgoOrdersQryReq
        {8380, {6, 3}, {5}, 0, 0},         // RegisterMarketActReq
    };
    for (const Case& c : cases) {
        const CMessageTypeDef& t = registry.getType(c.type);
        // The ancestors are found at any depth and through several parents: 4123 is a 4112 and a
        // 4106, and by way of 4104 also a 2.
        for (uint16_t id : c.is)
            EXPECT_TRUE(t.isKindOf(id)) << t.getName() << " is " << id;
        // Uses isA() with a definition where the loop above uses isKindOf() with an id, so both
        // forms of the question are covered.
        for (uint16_t id : c.isNot)
            EXPECT_FALSE(t.isA(registry.getType(id))) << t.getName() << " is not " << id;
        EXPECT_EQ(registry.getRelatedType(c.type).getId(), c.related) << t.getName();
        if (c.response < 0) {
            EXPECT_THROW(registry.getResponseType(c.type), CWyvMessageError) << t.getName();
        } else {
            EXPECT_EQ(registry.getResponseType(c.type).getId(), c.response) << t.getName();
        }
    }
}

TEST_F(MainCatalogue, UnknownTypesFailWithTheirIdInHex)
{
    // Gaps between registered ids. Both lookups throw, each with its own text, and the id is
    // printed without padding: 264 becomes 0x108.
    for (uint16_t id : {264, 276, 362, 0x100d, 0x100e, 0x100f, 329}) {
        EXPECT_EQ(thrownText<CWyvMessageError>([&] { registry.getType(id); }),
                  "CMessageTypeRegistry::getType() - no type for message ID: 0x" + lowerHex(id));
        EXPECT_EQ(thrownText<CWyvMessageError>([&] { registry.getRelatedType(id); }),
                  "CMessageTypeRegistry::getRelatedType() - no related type for message ID: 0x" + lowerHex(id));
    }
    // The 32 ids from 8358 to 8389 have no gap. findType() reports a missing type by a null
    // pointer, which lets the loop name each id that fails.
    for (uint16_t id = 0x20a6; id <= 0x20c5; ++id)
        EXPECT_NE(registry.findType(id), nullptr) << id;
}

TEST_F(MainCatalogue, ARowBeforeWhatItNamesStopsAtThatLookup)
{
    // A private registry with the system family and the heartbeat's update type.
    CMessageTypeRegistry fresh;
    // Each family has its own map, as in the shared registry; the order in which the maps join the
    // registry is the order in which they are searched.
    CTypeIdMap systemMap, mainMap;
    registerSystemMessageTypes(fresh, systemMap);
    // The empty map joins before its rows are registered, so that later rows can find the earlier
    // ones through the registry.
    fresh.appendIdMap(mainMap);
    fresh.registerType(mainMap, CTypeCatalogueEntry{285, "HeartBeatUpd", {2}, 0, 0, nullptr});
    // Names update type 285, which is registered just above, and response type 284, which is not.
    // The lookup that fails is therefore the last one, and its text carries 0x11c (284), not 0x11b
    // (283).
    const CTypeCatalogueEntry request{283, "HeartBeatQryReq", {9}, 285, 284, nullptr};
    EXPECT_EQ(thrownText<CWyvMessageError>([&] { fresh.registerType(mainMap, request); }),
              "CMessageTypeRegistry::getType() - no type for message ID: 0x11c");
    // Filed before the failing lookup: the definition and its update type.
    EXPECT_EQ(fresh.getType(283).getName(), "HeartBeatQryReq");
    // Shows the order of work in registerType(): definition, update type, response type. Nothing
    // is rolled back when a step throws.
    EXPECT_EQ(fresh.getRelatedType(283).getId(), 285);
    // A fully registered request without a response would answer with id 0; the throw shows that
    // the entry for 283 was never filed.
    EXPECT_THROW(fresh.getResponseType(283), CWyvMessageError);
}

TEST_F(MainCatalogue, EveryFieldRowIsFoundByNameAndTheFirstRegistrationByIdWins)
{
    const auto systemRows = readCsv(dataFile("system_fields.csv"));
    const auto mainRows = readCsv(dataFile("main_fields.csv"));
    ASSERT_EQ(mainRows.size(), 1079u);
    // Six fewer ids than rows: four ids have two rows and one has three, which makes 4 + 2 rows
    // beyond the first. Names do not repeat, so the map by name has all 1079.
    EXPECT_EQ(mainFieldsById().size(), 1073u);
    EXPECT_EQ(mainFieldsByName().size(), 1079u);

    // Points into the two row lists, which are const and outlive the map.
    std::map<uint16_t, const std::map<std::string, std::string>*> firstById;
    // The system rows must come first: emplace() keeps the entry already there, which is the same
    // rule by which the dictionary answers for an id.
    for (const auto* rows : {&systemRows, &mainRows})
        for (const auto& row : *rows)
            firstById.emplace(static_cast<uint16_t>(std::stoi(row.at("id"))), &row);
    std::map<std::string, const std::map<std::string, std::string>*> systemByName;
    for (const auto& row : systemRows)
        systemByName.emplace(row.at("name"), &row);

    std::map<std::string, int> kinds;
    std::map<uint16_t, int> fixedSizes, repeats;
    int repeatsSystem = 0;
    std::set<uint16_t> repeatedSystemIds;
    for (const auto& row : mainRows) {
        const auto id = static_cast<uint16_t>(std::stoi(row.at("id")));
        const auto size = static_cast<uint16_t>(std::stoi(row.at("size")));
        ++kinds[row.at("kind")];
        if (row.at("kind") == "fixed")
            ++fixedSizes[size];
        ++repeats[id];
        const CFieldDef& byName = dictionary.getInfo(row.at("name"));
        EXPECT_EQ(byName.getId(), id) << row.at("name");
        EXPECT_EQ(byName.getTypeName(), row.at("type_name")) << row.at("name");
        EXPECT_EQ(byName.getKind(), row.at("kind")) << row.at("name");
        EXPECT_EQ(byName.getSize(), size) << row.at("name");
        // May be the definition of another row with the same id, so the name is compared with the
        // first row's, while size and kind must match this row as well.
        const CFieldDef& byId = dictionary.getInfo(id);
        EXPECT_EQ(byId.getName(), firstById.at(id)->at("name")) << id;
        EXPECT_EQ(byId.getSize(), size) << "one id, one size: " << id;
        EXPECT_EQ(byId.getKind(), row.at("kind")) << "one id, one kind: " << id;
        // Decided by name, not by id: a main row may share its id with a system row and still have
        // a name of its own.
        if (auto s = systemByName.find(row.at("name")); s != systemByName.end()) {
            // A row that repeats the system family's answers from the system's map.
            const auto& sys = *s->second;
            EXPECT_TRUE(sys.at("id") == row.at("id") && sys.at("type_name") == row.at("type_name") &&
                        sys.at("kind") == row.at("kind") && sys.at("size") == row.at("size"))
                << row.at("name");
            // Equal contents would not be enough here; the address proves that the system's object
            // answers, by name and by id.
            EXPECT_EQ(&byName, systemFieldsByName().at(row.at("name")));
            EXPECT_EQ(&byId, systemFieldsById().at(id));
            ++repeatsSystem;
            repeatedSystemIds.insert(id);
        } else {
            EXPECT_EQ(&byName, mainFieldsByName().at(row.at("name")));
        }
    }
    // The four kinds add up to the 1079 rows, and the four sizes below to the 884 fixed ones.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"fixed", 884}, {"var", 116}, {"list", 51}, {"group", 28}}));
    EXPECT_EQ(fixedSizes, (std::map<uint16_t, int>{{1, 123}, {2, 53}, {4, 305}, {8, 403}}));
    // Keeps only the ids with more than one row. Id 1091 has three: LongOrderVolume,
    // LongTotalManaged and reserved8byte1.
    std::map<uint16_t, int> repeated;
    for (auto [id, n] : repeats)
        if (n > 1)
            repeated[id] = n;
    EXPECT_EQ(repeated, (std::map<uint16_t, int>{{324, 2}, {423, 2}, {547, 2}, {1091, 3}, {1092, 2}}));
    // The tables repeat 44 system ids in 45 rows (324 twice).
    EXPECT_EQ(repeatsSystem, 45);
    EXPECT_EQ(repeatedSystemIds.size(), 44u);

    // No two names differ only in letter case, so a lookup that ignored case
    // would find what the exact one finds.
    std::set<std::string> exact, folded;
    for (const auto* rows : {&systemRows, &mainRows})
        for (const auto& row : *rows) {
            std::string name = row.at("name");
            exact.insert(name);
            // The cast to unsigned char is needed because tolower() is undefined for a negative
            // char.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // From here on, name is in lower case, so the lookup below really asks with other
            // letters than the row has.
            folded.insert(name);
            // So the lookup that ignores case finds every row's own answer.
            EXPECT_EQ(&dictionary.getInfo(name, false), &dictionary.getInfo(row.at("name"))) << row.at("name");
        }
    // Two names that differ only in case would fold into one and make this set smaller.
    EXPECT_EQ(folded.size(), exact.size());
}

TEST_F(MainCatalogue, SharedIdsAndTheLookupsTheFiltersMake)
{
    // A lookup by name and the answer expected for it; firstName differs from name where an
    // earlier row holds the same id.
    struct Lookup {
        const char* name;
        uint16_t id;
        const char* typeName;
        const char* kind;
        uint16_t size;
        const char* firstName; // what the id finds
    };
    const Lookup lookups[] = {
        {"MarketTimeZone", 324, "TTimeZone", "fixed", 2, "MarketTimeZoneOffset"},
        {"LongTotalManaged", 1091, "TInt64", "fixed", 8, "LongOrderVolume"},
        {"reserved8byte1", 1091, "TTurnover", "fixed", 8, "LongOrderVolume"},
        {"LongAvailableTrading", 1092, "TInt64", "fixed", 8, "LongTradeVolume"},
        {"reserved1byte4", 547, "TBool", "fixed", 1, "WorkingIndicator"},
        {"OrderVolume", 38, "TVolume", "fixed", 4, "OrderVolume"},
        {"TradeVolume", 290, "TSignedVolume", "fixed", 4, "TradeVolume"},
        {"reservedvar1", 1049, "TMessageText", "var", 0, "reservedvar1"},
        {"StrPrice", 5153, "TCChar", "var", 0, "StrPrice"},
        {"Description", 8312, "TCChar", "var", 0, "Description"},
        {"GroupId", 87, "TGroupId", "fixed", 2, "GroupId"},
        {"SubsAddress", 5, "CAddress", "var", 0, "SubsAddress"},
        {"DilutionFactor", 8319, "TFloat32", "fixed", 4, "DilutionFactor"},
        {"TotalTradedValue", 8419, "TLargeDollarValue", "fixed", 8, "TotalTradedValue"},
        {"ClOrdID", 4107, "TCChar", "var", 0, "ClOrdID"},
    };
    for (const Lookup& l : lookups) {
        const CFieldDef& def = dictionary.getInfo(std::string(l.name));
        EXPECT_EQ(def.getId(), l.id) << l.name;
        EXPECT_EQ(def.getTypeName(), l.typeName) << l.name;
        EXPECT_EQ(def.getKind(), l.kind) << l.name;
        EXPECT_EQ(def.getSize(), l.size) << l.name;
        // Going from name to id and back need not return the same name: reserved8byte1 gives 1091,
        // and 1091 gives LongOrderVolume.
        EXPECT_EQ(dictionary.getName(l.id), l.firstName) << l.id;
    }
    EXPECT_EQ(dictionary.getName(423), "LastQuoted");
    for (const char* name : {"HighPrice", "LowPrice", "OpeningPrice", "ClosingPrice", "VWAP", "TotalTradedVolume",
                             "BrokerNumber", "CrossReference", "UndisclosedVolume", "HiddenVolume", "OrderBookList",
                             "BuyBrokerNumber", "BuyXReference", "SellBrokerNumber", "SellXReference"})
        EXPECT_NO_THROW(dictionary.getFieldId(name)) << name;

    // Fields and message types are numbered separately: 2 and 338 are registered message types,
    // yet no field has these ids.
    for (uint16_t id : {2, 267, 272, 280, 294, 321, 338, 1039, 0xfeed}) {
        EXPECT_EQ(thrownText<CWyvMessageError>([&] { dictionary.getInfo(id); }),
                  "CTypeDictionary::getInfo - no type for field ID: 0x" + lowerHex(id));
    }
    // Without the second argument the case must match, so "address" misses the field Address.
    EXPECT_EQ(thrownText<CWyvMessageError>([&] { dictionary.getInfo(std::string("address")); }),
              "CTypeDictionary::getInfo - no type for name: address");

    // Letter case ignored: the system family still answers first, and an
    // unknown name fails with the text as asked.
    EXPECT_EQ(&dictionary.getInfo("address", false), systemFieldsById().at(1));
    EXPECT_EQ(dictionary.getFieldId("MARKETTIMEZONE", false), 324);
    // The type name proves that the row MarketTimeZone itself was found, not MarketTimeZoneOffset,
    // the first row of the shared id 324.
    EXPECT_EQ(dictionary.getInfo("marketTimeZone", false).getTypeName(), "TTimeZone");
    EXPECT_EQ(dictionary.getInfo("RESERVED8BYTE1", false).getTypeName(), "TTurnover");
    EXPECT_EQ(thrownText<CWyvMessageError>([&] { dictionary.getInfo("NoSuchField", false); }),
              "CTypeDictionary::getInfo - no type for name: NoSuchField");
}

TEST_F(MainCatalogue, EveryResponseFactoryBuildsSealsParsesBackAndDumps)
{
    const auto rows = readCsv(dataFile("response_factories.csv"));
    ASSERT_EQ(rows.size(), 81u);
    for (const auto& row : rows) {
        const auto id = static_cast<uint16_t>(std::stoi(row.at("type_id")));
        const std::string& name = row.at("name");
        // The arguments are transaction id, address, result code and sequence number; the checks
        // below find each of them again.
        LMessagePtr<CWyvMessage> built(registry.getResponseFactory(id)(77, "A.B.C", 1, 9));
        EXPECT_EQ(built->getTypeId(), id) << name;
        // Before seal() the length covers the whole body capacity, used or not.
        EXPECT_EQ(built->getLength(), 11 + std::stoi(row.at("body_capacity")) + 7) << name;
        EXPECT_EQ((built->getFlags() & CWyvMessage::FLAG_SECURE) != 0, row.at("header_flag_0x80") == "yes") << name;
        // The address is stored with its closing zero byte, and the transaction id 77 (0x4D) as
        // four bytes, lowest first. The sequence number is not among the body's fields.
        EXPECT_EQ(wireFields(*built), (std::vector<std::pair<uint16_t, std::string>>{
                                          {1, "41 2E 42 2E 43 00"}, {3, "4D 00 00 00"}, {7, "01"}}))
            << name;
        // Must come before the copy, which takes its length and its bytes from the finished frame.
        built->seal();

        // The sealed frame, received into a buffer of its own.
        void* copy = msgAllocatorAllocate(built->getLength());
        std::memcpy(copy, built->bytes(), built->getLength());
        ASSERT_TRUE(isValidMessage(copy)) << name;
        LMessagePtr<CResponseMessage> received(wrapMessage(static_cast<CWyvMessage*>(copy)));
        EXPECT_EQ(received->getSeqNumber(), 9u);
        EXPECT_EQ(received->getTransactionId(), 77u);
        EXPECT_STREQ(received->getAddress(), "A.B.C");

        // The general response dump gives the header and the result code only; the line with a
        // class's own name is missing here even for types that have a class.
        EXPECT_EQ(received->dump(0),
                  "\r\nMessage: " + name + ":0x" + lowerHex(id) + " Address: A.B.C\r\n  ResultCode: SUCCESS\n")
            << name;
    }
    // Without an address the factories write none.
    LMessagePtr<CWyvMessage> bare(registry.getResponseFactory(284)(1, nullptr, 2, 0));
    EXPECT_FALSE(bare->hasField(1));
}
