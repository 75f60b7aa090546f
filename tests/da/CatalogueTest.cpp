// The system family as registered: the counts, ids and relations that the wire
// protocol fixes, checked against the registry rather than the data files.
#include "tests/da/Support.h"

#include "sys/error/WyvException.h"
#include "sys/message/TypeDictionary.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace wyv;
using wyv::test::registerFamilies;

namespace {

class SystemCatalogue : public ::testing::Test {
protected:
    void SetUp() override { registerFamilies(); }
    CMessageTypeRegistry& registry = *CMessageTypeRegistry::instance();
    CTypeDictionary& dictionary = *CTypeDictionary::instance();
};

bool hasRelation(const CMessageTypeRegistry& r, uint16_t id, bool response)
{
    try {
        (void)(response ? r.getResponseType(id) : r.getRelatedType(id));
        return true;
    } catch (const CWyvMessageError&) {
        return false;
    }
}

bool hasFactory(const CMessageTypeRegistry& r, uint16_t id)
{
    try {
        return r.getResponseFactory(id) != nullptr;
    } catch (const CWyvMessageError&) {
        return false;
    }
}

} // namespace

TEST_F(SystemCatalogue, TypeCountsParentsAndRelations)
{
    const CTypeIdMap& types = systemTypesById();
    ASSERT_EQ(types.size(), 117u);
    EXPECT_EQ(types.begin()->first, 0);
    EXPECT_EQ(types.rbegin()->first, 288);

    std::map<uint32_t, int> parentCounts;
    int related = 0, responses = 0, factories = 0;
    for (const auto& [id, def] : types) {
        EXPECT_EQ(&registry.getType(id), def) << id; // the system definition answers
        ++parentCounts[def->parentCount()];
        if (id != 0 && registry.getRelatedType(id).getId() != 0)
            ++related;
        if (hasRelation(registry, id, true) && registry.getResponseType(id).getId() != 0)
            ++responses;
        if (hasFactory(registry, id)) {
            ++factories;
            EXPECT_FALSE(hasRelation(registry, id, true)) << "a factory row files no response type: " << id;
        }
    }
    EXPECT_EQ(parentCounts, (std::map<uint32_t, int>{{0, 2}, {1, 114}, {2, 1}}));
    EXPECT_EQ(related, 14);
    EXPECT_EQ(responses, 8);
    EXPECT_EQ(factories, 24);

    // NoMessage files nothing; the repeated SystemResponse row changes nothing.
    EXPECT_FALSE(hasRelation(registry, 0, false));
    EXPECT_FALSE(hasRelation(registry, 0, true));
    const CMessageTypeDef& systemResponse = registry.getType(24);
    EXPECT_EQ(systemResponse.getName(), "SystemResponse");
    ASSERT_EQ(systemResponse.parentCount(), 1u);
    EXPECT_EQ(systemResponse.parent(0)->getId(), 8);
}

TEST_F(SystemCatalogue, KindTestsFollowTheTree)
{
    struct Case {
        uint16_t type;
        std::set<uint16_t> is, isNot;
    };
    const Case cases[] = {
        {135, {113, 7, 4, 1}, {3, 2}}, {96, {87, 86, 2, 1}, {4}}, {286, {73, 9, 5, 3}, {2, 7}},
        {148, {84, 2}, {3}},           {10, {1}, {3, 2, 4}},
    };
    for (const Case& c : cases) {
        const CMessageTypeDef& t = registry.getType(c.type);
        for (uint16_t id : c.is)
            EXPECT_TRUE(t.isKindOf(id)) << c.type << " is " << id;
        for (uint16_t id : c.isNot)
            EXPECT_FALSE(t.isKindOf(id)) << c.type << " is not " << id;
    }
    EXPECT_EQ(registry.getType(96).parentCount(), 2u);
    EXPECT_EQ(registry.getType(96).parent(0)->getId(), 87);
}

TEST_F(SystemCatalogue, RelationsNamedByTheTables)
{
    const std::pair<uint16_t, uint16_t> relatedPairs[] = {{9, 2}, {286, 288}, {97, 96}, {110, 45}, {3, 0}};
    for (auto [id, want] : relatedPairs)
        EXPECT_EQ(registry.getRelatedType(id).getId(), want) << id;
    const std::pair<uint16_t, uint16_t> responsePairs[] = {{33, 41}, {105, 135}, {156, 157}, {151, 0}, {118, 0}};
    for (auto [id, want] : responsePairs)
        EXPECT_EQ(registry.getResponseType(id).getId(), want) << id;
    EXPECT_EQ(registry.getRelatedType(3).getName(), "NoMessage");
}

TEST_F(SystemCatalogue, EveryFactoryBuildsAnEmptyResponseOfItsCapacity)
{
    // Response type id to the body capacity of the empty response its factory builds.
    const std::map<uint16_t, uint16_t> capacities = {
        {98, 47},     {113, 300},  {135, 49000}, {41, 49000}, {155, 49000}, {154, 49000}, {42, 49000},  {44, 49000},
        {114, 49000}, {119, 300},  {165, 50},    {127, 50},   {130, 50},    {134, 100},   {143, 1000},  {146, 50},
        {150, 400},   {152, 1024}, {111, 5000},  {170, 100},  {172, 100},   {287, 70},    {157, 49000}, {161, 50},
    };
    std::map<uint16_t, uint16_t> seen;
    for (const auto& [id, def] : systemTypesById()) {
        if (!hasFactory(registry, id))
            continue;
        LMessagePtr<CWyvMessage> m(registry.getResponseFactory(id)(77, "A.B.C", 1, 9));
        EXPECT_EQ(m->getTypeId(), id);
        EXPECT_EQ(m->getSeqNumber(), 9u);
        EXPECT_EQ(m->getTransactionId(), 77u);
        EXPECT_EQ(m->getUsedLength(), 2 + 1 + 6 + 2 + 4 + 2 + 1)
            << def->getName();                                     // Address, TransactionId, ResultCode
        seen[id] = static_cast<uint16_t>(m->getLength() - 11 - 7); // header and building trailer
    }
    EXPECT_EQ(seen, capacities);
}

TEST_F(SystemCatalogue, FieldCountsAndSharedIds)
{
    const CFieldIdMap& byId = systemFieldsById();
    const CFieldNameMap& byName = systemFieldsByName();
    EXPECT_EQ(byId.size(), 137u);
    EXPECT_EQ(byName.size(), 140u);
    std::map<std::string, int> kinds;
    std::map<uint16_t, int> fixedSizes;
    for (const auto& [name, def] : byName) {
        ++kinds[def->getKind()];
        if (def->getKind() == "fixed")
            ++fixedSizes[def->getSize()];
    }
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"fixed", 88}, {"var", 40}, {"list", 11}, {"group", 1}}));
    EXPECT_EQ(fixedSizes, (std::map<uint16_t, int>{{1, 19}, {2, 30}, {4, 35}, {8, 3}, {16, 1}}));

    struct Shared {
        uint16_t id;
        const char* first;
        const char* second;
        const char* secondType;
    };
    for (const Shared& s :
         {Shared{24, "TableName", "AppWhatsNewURL", "TCChar"}, Shared{28, "Note", "AppDownloadURL", "TCChar"},
          Shared{324, "MarketTimeZoneOffset", "MarketTimeZone", "TTimeZone"}}) {
        EXPECT_EQ(dictionary.getName(s.id), s.first);
        const CFieldDef& second = dictionary.getInfo(std::string(s.second));
        EXPECT_EQ(second.getId(), s.id);
        EXPECT_EQ(second.getTypeName(), s.secondType);
        EXPECT_EQ(second.getKind(), dictionary.getKind(s.id));
        EXPECT_EQ(second.getSize(), dictionary.getFieldSize(s.id));
    }
    EXPECT_EQ(dictionary.getFieldSize(78), 16);
    for (uint16_t id : {67, 70, 79})
        EXPECT_EQ(dictionary.getFieldSize(id), 8) << id;
}

TEST_F(SystemCatalogue, StartsOnceAndStaysFirst)
{
    const CTypeIdMap* types = &systemTypesById();
    const CFieldIdMap* fields = &systemFieldsById();
    EXPECT_EQ(&systemMessageSetInstance(), &systemMessageSetInstance());
    EXPECT_EQ(&systemTypesById(), types);
    EXPECT_EQ(&systemFieldsById(), fields);

    // A later family that files ids of the system family again does not
    // change what they answer.
    static CTypeIdMap later;
    registry.appendIdMap(later);
    registry.addType(later, 73, "OtherName");
    EXPECT_EQ(registry.getType(73).getName(), "ConnectionPriorityQryReq");
    EXPECT_EQ(registry.getType(369).getName(), "HistoricalPriceQryReq"); // the test family's own

    for (uint16_t unused : {26, 31, 34, 38})
        EXPECT_THROW(registry.getType(unused), CWyvMessageError) << unused;
    EXPECT_FALSE(isComparedField(3));
}
