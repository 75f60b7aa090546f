/*
 * Checks how the field dictionary and the message type registry resolve ids when several families
 * of definitions file the same one. A family is a set of maps owned by the caller; appending them
 * fixes the search order, and registrations go into the map named in the call, before or after it
 * is appended. Lookups walk the maps in order of appending, and asking for an unknown id or name
 * throws a CWyvMessageError whose exact text is compared. The registry tests add inheritance
 * between types, the relations between requests and responses, and response factories.
 */
#include "tests/sys/message/FixtureCatalogue.h"

#include "sys/error/WyvException.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/TypeDictionary.h"

#include <gtest/gtest.h>

#include <memory>

using namespace wyv;

namespace {

// One family's maps. Entries filed after the maps were appended are still found, so a family has
// to stay alive for as long as its dictionary or registry is asked.
struct CFamily {
    CFieldIdMap byId;
    CFieldNameMap byName;
    CTypeIdMap types;
};

template <typename Fn>
std::string errorOf(Fn fn)
{
    // Gives back the text of the error thrown by fn, so that a whole message can be compared in
    // one line.
    return fixture::thrownText<CWyvMessageError>(fn);
}

} // namespace

TEST(TypeDictionary, EarlierFamilyAndFirstRegistrationWin)
{
    auto dictionary = std::make_unique<CTypeDictionary>();
    CTypeDictionary& d = *dictionary;
    CFamily system, main;
    d.appendIdMap(system.byId);
    d.appendNameMap(system.byName);
    d.appendIdMap(main.byId);
    d.appendNameMap(main.byName);

    d.registerField(system.byId, system.byName, "TransactionId", "TTransactionId", 3, "fixed", 4);
    d.registerField(main.byId, main.byName, "MainTransactionId", "TInt16", 3, "fixed", 2);
    // The main family files an id first that the system family files later.
    d.registerField(main.byId, main.byName, "Late", "TInt16", 500, "fixed", 2);
    // The system maps were appended first, so this entry takes id 500 although the main family
    // filed it earlier. What counts is the order of appending, not of registration.
    d.registerField(system.byId, system.byName, "SystemLate", "char*", 500, "var", 0);
    // Two names for one id within a family.
    d.registerField(system.byId, system.byName, "Price", "TPrice", 21, "fixed", 4);
    // Within one family the first entry keeps the id, so 21 still means Price with 4 bytes. The
    // second stays reachable by its name, with its own size of 8.
    d.registerField(system.byId, system.byName, "OtherPrice", "TInt64", 21, "fixed", 8);

    EXPECT_EQ(d.getInfo(3).getName(), "TransactionId");
    EXPECT_EQ(d.getFieldSize(3), 4);
    EXPECT_EQ(d.getName(500), "SystemLate");
    EXPECT_EQ(d.getKind(500), "var");
    EXPECT_EQ(d.getName(21), "Price");
    EXPECT_EQ(d.getInfo("OtherPrice").getSize(), 8);
    EXPECT_EQ(d.getFieldId("MainTransactionId"), 3);
    // Losing the id does not hide the name: Late still gives its own type, while id 500 leads to
    // SystemLate.
    EXPECT_EQ(d.getInfo("Late").getTypeName(), "TInt16");

    EXPECT_EQ(errorOf([&] { d.getInfo(0x1ab); }), "CTypeDictionary::getInfo - no type for field ID: 0x1ab");
    // Names are compared with case, so this spelling of TransactionId is unknown.
    EXPECT_EQ(errorOf([&] { d.getInfo("transactionid"); }),
              "CTypeDictionary::getInfo - no type for name: transactionid");
}

TEST(TypeDictionary, MapAppendedAfterItsRegistrationsStillCounts)
{
    auto dictionary = std::make_unique<CTypeDictionary>();
    CTypeDictionary& d = *dictionary;
    CFamily late;
    d.registerField(late.byId, late.byName, "Volume", "TLongVolume", 22, "fixed", 8);
    // Registering only files the entry in the given map; the dictionary does not see it before
    // that map is appended. findInfo() reports this with null where getInfo() would throw.
    EXPECT_EQ(d.findInfo(22), nullptr);
    d.appendIdMap(late.byId);
    EXPECT_EQ(d.getFieldSize(22), 8);
}

// A parent given to a type after its children were made reaches them all,
// a type that has it through two parents among them.
TEST(MessageTypeRegistry, LaterParentReachesEveryDescendant)
{
    CMessageTypeDef root(1, "Root"), middle(2, "Middle"), left(3, "Left"), right(4, "Right"), leaf(5, "Leaf");
    left.addParent(middle);
    right.addParent(middle);
    leaf.addParent(left);
    leaf.addParent(right);
    // Middle has no parent yet, so nothing leads from the leaf to the root. This shows that the
    // answers after the next line come from the late link.
    EXPECT_FALSE(leaf.isKindOf(1));
    middle.addParent(root);
    for (const CMessageTypeDef* type : {&middle, &left, &right, &leaf})
        EXPECT_TRUE(type->isKindOf(1)) << type->getName();
    EXPECT_TRUE(leaf.isKindOf(2));
    EXPECT_TRUE(leaf.isA(right));
    EXPECT_FALSE(left.isA(right));
    EXPECT_FALSE(root.isKindOf(2));
}

TEST(MessageTypeRegistry, HierarchyAndRelations)
{
    CMessageTypeRegistry r;
    CFamily system, main;
    r.appendIdMap(system.types);
    r.appendIdMap(main.types);
    // The bodies do not matter here, as the test only compares which of the two functions the
    // registry returns.
    auto response = [](uint32_t, const char*, uint8_t, uint32_t) -> WYV_Data_Block* { return nullptr; };
    auto other = [](uint32_t, const char*, uint8_t, uint32_t) -> WYV_Data_Block* { return nullptr; };
    // A row holds the id, name, parents, related type, response type and factory, with 0 or null
    // for none. Order matters: a parent has to be registered before the rows that name it, as the
    // Orphan case at the end shows.
    const CTypeCatalogueEntry rows[] = {
        {0, "NoMessage", {}, 0, 0, nullptr},
        {1, "WyvMessage", {}, 0, 0, nullptr},
        {2, "EventMessage", {1}, 0, 0, nullptr},
        {3, "RequestMessage", {1}, 0, 0, nullptr},
        {7, "QueryResponse", {1}, 0, 0, nullptr},
        {9, "Subscription", {3}, 0, 0, nullptr},
        {128, "ConnectionOpened", {2}, 0, 0, nullptr},
        {129, "ConnectionOpenedSub", {9}, 128, 7, nullptr},
        {130, "ConnectionOpenedResp", {7}, 0, 0, response},
        {131, "Many", {2, 3, 7, 9, 128}, 0, 0, nullptr},
    };
    for (const auto& row : rows)
        r.registerType(system.types, row);
    // Id 2 is already taken in the system map, which was appended first, so lookups go on
    // returning EventMessage.
    r.registerType(main.types, {2, "MainEvent", {}, 0, 0, nullptr});

    EXPECT_EQ(r.getType(0).getName(), "NoMessage");
    EXPECT_EQ(r.getType(2).getName(), "EventMessage");
    EXPECT_TRUE(r.getType(128).isKindOf(1));
    EXPECT_TRUE(r.getType(128).isA(r.getType(2)));
    EXPECT_FALSE(r.getType(128).isA(r.getType(3)));
    EXPECT_TRUE(r.getType(0).isKindOf(0));
    EXPECT_FALSE(r.getType(128).isKindOf(0));

    // getType() returns a const type, and adding a parent needs a mutable one. This row already
    // has five parents, the most a type keeps.
    CMessageTypeDef& many = const_cast<CMessageTypeDef&>(r.getType(131));
    many.addParent(r.getType(130)); // a sixth parent is dropped
    EXPECT_EQ(many.parentCount(), 5u);
    EXPECT_FALSE(many.isKindOf(130));
    EXPECT_TRUE(many.isKindOf(9));

    EXPECT_EQ(r.getRelatedType(129).getName(), "ConnectionOpened");
    // A registered type without a relation answers with type 0, not with an error; an id that was
    // never registered throws, as checked below.
    EXPECT_EQ(r.getRelatedType(128).getName(), "NoMessage");
    EXPECT_EQ(r.getResponseType(129).getName(), "QueryResponse");
    r.addResponseType(129, 130); // the first relation stays
    EXPECT_EQ(r.getResponseType(129).getName(), "QueryResponse");
    // The plus turns the lambda into a plain function pointer, which can be compared with the
    // stored one.
    EXPECT_EQ(r.getResponseFactory(130), +response);
    r.addResponseFactory(130, other); // the last factory wins
    EXPECT_EQ(r.getResponseFactory(130), +other);

    EXPECT_EQ(errorOf([&] { r.getType(0x2af); }), "CMessageTypeRegistry::getType() - no type for message ID: 0x2af");
    EXPECT_EQ(errorOf([&] { r.getRelatedType(0x3e8); }),
              "CMessageTypeRegistry::getRelatedType() - no related type for message ID: 0x3e8");
    // The first id exists and the second does not, so the error names 999, which is 0x3e7.
    EXPECT_EQ(errorOf([&] { r.addRelatedType(128, 999); }),
              "CMessageTypeRegistry::getType() - no type for message ID: 0x3e7");
    // A parent has to exist at registration: 77 is unknown, and the error gives it as 0x4d and not
    // the id 140 of the new type.
    EXPECT_EQ(errorOf([&] {
                  r.registerType(system.types, {140, "Orphan", {77}, 0, 0, nullptr});
              }),
              "CMessageTypeRegistry::getType() - no type for message ID: 0x4d");
}
