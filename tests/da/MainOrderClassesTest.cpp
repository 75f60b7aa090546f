// Every message class of the main family's class tables, built by its own
// factory, filled from the tables with edge values (every field, every nested
// group and list, one entry deep per list), sealed, received into a buffer of
// its own and dumped: the dump is rebuilt here from the tables alone, so a
// field, id, size, order, nesting or indentation that the generated code gets
// wrong shows. A response class also builds the bytes of its catalogue factory.
#include "tests/da/MainSupport.h"

#include "da/message/MainMessages.h"
#include "da/message/SystemMessages.h"
#include "sys/error/WyvException.h"
#include "sys/memory/MsgAllocator.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>

using namespace wyv;
using namespace wyv::test;

namespace {

struct CFieldDef {
    uint16_t id = 0;
    std::string kind; // fixed, var, list, group
    unsigned size = 0;
    std::string typeName;
};

struct CClassField {
    std::string name;
    uint16_t id;
    std::string label;
    std::string value; // replacing value kind, or empty
};

struct CRecordDef {
    std::string kind; // item or list
    std::string entry;
    std::string recordName;
};

// The catalogue as the tables say it: what the generated code is checked against.
class Tables {
public:
    Tables()
    {
        for (const char* leaf : {"system_fields.csv", "main_fields.csv"})
            for (auto& r : readCsv(dataFile(leaf)))
                fields.emplace(r["name"], CFieldDef{static_cast<uint16_t>(std::stoi(r["id"])), r["kind"],
                                                    static_cast<unsigned>(std::stoi(r["size"])), r["type_name"]});
        for (const char* leaf : {"system_fields.csv", "main_fields.csv"})
            for (auto& r : readCsv(dataFile(leaf)))
                nameById.emplace(static_cast<uint16_t>(std::stoi(r["id"])), r["name"]);
        for (auto& r : readCsv(dataFile("value_types.csv")))
            values[r["type_name"]] = {r["value"], r["dump"]};
        std::vector<std::string> leaves;
        for (const auto& e : std::filesystem::directory_iterator(dataFile("")))
            leaves.push_back(e.path().filename().string());
        std::sort(leaves.begin(), leaves.end());
        for (const std::string& leaf : leaves) {
            if (leaf.size() < 12 || leaf.compare(leaf.size() - 12, 12, "_classes.csv") != 0)
                continue;
            for (auto& r : readCsv(dataFile(leaf))) {
                if (r["kind"] != "message")
                    records[r["class"]] = {r["kind"], r["entry"],
                                           r["record_name"].empty() ? r["class"].substr(1) : r["record_name"]};
                else
                    confidential[r["class"]] = r["confidential"] == "yes";
            }
            for (auto& r : readCsv(dataFile(leaf.substr(0, leaf.size() - 11) + "class_fields.csv")))
                classFields[r["class"]].push_back(
                    {r["field"], static_cast<uint16_t>(std::stoi(r["id"])), r["label"], r["value"]});
        }
    }

    std::map<std::string, CFieldDef> fields;
    std::map<uint16_t, std::string> nameById; // the first registration of an id
    std::map<std::string, std::pair<std::string, std::string>> values;
    std::map<std::string, CRecordDef> records;
    std::map<std::string, bool> confidential;
    std::map<std::string, std::vector<CClassField>> classFields;

    std::pair<std::string, std::string> valueOf(const CFieldDef& d) const
    {
        auto it = values.find(d.typeName);
        if (it != values.end())
            return it->second;
        if (d.kind != "fixed")
            return {d.kind == "var" ? "text" : d.kind, ""};
        static const std::map<unsigned, std::string> bySize{
            {1, "char"}, {2, "u16"}, {4, "u32"}, {8, "u64"}, {16, "md5"}};
        return {bySize.at(d.size), ""};
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

template <typename M>
const typename M::mapped_type& at(const M& map, const std::string& what, const typename M::key_type& key)
{
    auto it = map.find(key);
    if (it == map.end())
        throw std::runtime_error("not in the tables: " + what);
    return it->second;
}
template <typename M>
const typename M::mapped_type& at(const M& map, const std::string& key)
{
    return at(map, key, key);
}

std::string indent(int level) { return std::string(size_t{2} * static_cast<size_t>(level), ' '); }

enum class EEdge { High, Low };

// The value bytes of a fixed field and the text its dump shows.
std::pair<std::vector<uint8_t>, std::string> edgeValue(const std::string& value, unsigned size, EEdge edge)
{
    std::vector<uint8_t> bytes(size, edge == EEdge::High ? 0xFF : 0x00);
    auto number = [&](bool isSigned) {
        if (isSigned)
            bytes.back() = edge == EEdge::High ? 0x7F : 0x80; // the largest and the smallest
        uint64_t u = 0;
        std::memcpy(&u, bytes.data(), size);
        char text[32];
        if (isSigned) {
            const int64_t v =
                size == 8 ? static_cast<int64_t>(u) : static_cast<int64_t>(u << (64 - 8 * size)) >> (64 - 8 * size);
            std::snprintf(text, sizeof text, "%" PRId64, v);
        } else {
            std::snprintf(text, sizeof text, "%" PRIu64, u);
        }
        return std::string(text);
    };
    if (value == "flag" || value == "byte") {
        bytes[0] = edge == EEdge::High ? 1 : 0;
        return {bytes, edge == EEdge::High ? "1" : "0"};
    }
    if (value == "char" || value == "char4") {
        std::fill(bytes.begin(), bytes.end(), 0);      // a 4-byte character field carries zeros after it
        bytes[0] = edge == EEdge::High ? '~' : '\x0B'; // a control byte prints as \xNN
        return {bytes, edge == EEdge::High ? "~" : "\\x0b"};
    }
    if (value == "f32") {
        const float f = edge == EEdge::High ? 12.25f : 0.5f;
        std::memcpy(bytes.data(), &f, 4);
        return {bytes, edge == EEdge::High ? "12.25" : "0.5"};
    }
    if (value == "md5") {
        std::string text;
        for (unsigned i = 0; i < size; ++i)
            text += i ? (edge == EEdge::High ? " FF" : " 00") : (edge == EEdge::High ? "FF" : "00");
        return {bytes, text};
    }
    const bool isSigned = value == "i16" || value == "i32" || value == "i64" || value == "time" || value == "shortdate";
    return {bytes, number(isSigned)};
}

// The lines the independent decoder prints for a fixed value.
std::string decodedFixed(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() == 16) {
        std::string text;
        char h[4];
        for (uint8_t b : bytes) {
            std::snprintf(h, sizeof h, "%02X", b);
            text += h;
        }
        return text;
    }
    uint64_t u = 0;
    std::memcpy(&u, bytes.data(), bytes.size());
    return std::to_string(u);
}

// Writes every field of a record or message class through the raw writers and
// returns the dump lines the tables promise, at the given level; appends the
// lines the decoder prints for them, under the path, to decoded.
std::string fill(CWyvMessage& m, const std::string& cls, int level, EEdge edge, std::string& decoded,
                 const std::string& path = "", int depth = 0);

std::string fillField(CWyvMessage& m, const CClassField& f, int level, EEdge edge, int depth, std::string& decoded,
                      const std::string& path, const std::function<void(uint16_t, const void*)>& put)
{
    const Tables& t = tables();
    const std::string wireName = path + at(t.nameById, std::to_string(f.id), f.id);
    const CFieldDef& d = at(t.fields, f.name);
    auto [value, dumpForm] = t.valueOf(d);
    if (!f.value.empty())
        value = f.value;
    const std::string label = indent(level + 1) + (f.label.empty() ? f.name : f.label) + ": ";
    std::string line;
    if (d.kind == "list" || d.kind == "group") {
        const std::string rec = "C" + d.typeName;
        const CRecordDef& r = at(t.records, rec);
        if (d.kind == "list") {
            CListHelper list(&m, f.id);
            std::string text = indent(level + 2) + "List:\r\n";
            // One entry per level of nesting, so recursive records stay finite.
            if (depth < 3) {
                CGroupHelper entry(&m, CGroupHelper::LIST_ENTRY_ID);
                text += indent(level + 2) + "Group: " + at(t.records, r.entry).recordName + "\r\n" +
                        fill(m, r.entry, level + 1, edge, decoded, wireName + "[0].", depth + 1);
                entry.closeGroup();
            } else {
                decoded += wireName + " = empty list\n";
            }
            list.closeGroup();
            line = label + text;
        } else {
            CGroupHelper group(&m, f.id);
            line = label + indent(level + 2) + "Group: " + r.recordName + "\r\n" +
                   fill(m, rec, level + 1, edge, decoded, wireName + ".", depth + 1);
            group.closeGroup();
        }
        return dumpForm == "hidden" ? "" : line;
    }
    if (d.kind == "var") {
        const std::string text = edge == EEdge::High ? "t" : "";
        put(f.id, text.c_str());
        decoded += wireName + " = \"" + text + "\"\n";
        line = label + (dumpForm == "masked" ? "********" : text) + "\r\n";
    } else {
        auto [bytes, text] = edgeValue(value, d.size, edge);
        put(f.id, bytes.data());
        decoded += wireName + " = " + decodedFixed(bytes) + "\n";
        line = label + (dumpForm == "masked" ? "********" : text) + "\r\n";
    }
    return dumpForm == "hidden" ? "" : line;
}

std::string fill(CWyvMessage& m, const std::string& cls, int level, EEdge edge, std::string& decoded,
                 const std::string& path, int depth)
{
    std::string expected;
    auto it = tables().classFields.find(cls);
    if (it == tables().classFields.end())
        return expected;
    for (const CClassField& f : it->second)
        expected += fillField(m, f, level, edge, depth, decoded, path,
                              [&](uint16_t id, const void* v) { m.putField(id, v, false); });
    return expected;
}

int g_responsesChecked = 0;

// The filled frames of every class, for one run of the decoder: each with the
// number of base fields it starts with and the lines its own fields decode to.
struct CGolden {
    std::string name;
    size_t baseFields;
    std::string lines;
};
std::string g_frames;
std::vector<CGolden> g_golden;

template <typename T>
void checkClass(const char* name)
{
    SCOPED_TRACE(name);
    constexpr bool response = requires { &T::createResponseTo; };
    auto build = [] {
        if constexpr (response)
            return LMessagePtr<T>(T::createFromAddressText(77, "ORD.ACC.BRK", 1, 9));
        else
            return LMessagePtr<T>(T::createFromAddressText("ORD.ACC.BRK", 9));
    };
    if constexpr (response) {
        ++g_responsesChecked;
        LMessagePtr<CWyvMessage> filed(
            CMessageTypeRegistry::instance()->getResponseFactory(T::TYPE_ID)(77, "ORD.ACC.BRK", 1, 9));
        LMessagePtr<T> own = build();
        // The used bytes: a buffer's free tail holds whatever the pool left.
        filed->seal();
        own->seal();
        ASSERT_EQ(filed->getLength(), own->getLength());
        EXPECT_EQ(std::memcmp(filed->bytes(), own->bytes(), own->getLength()), 0);
    }
    EXPECT_EQ(T::getType().getId(), T::TYPE_ID);
    for (EEdge edge : {EEdge::High, EEdge::Low}) {
        LMessagePtr<T> m = build();
        EXPECT_EQ(m->getTypeId(), T::TYPE_ID);
        EXPECT_EQ((m->getFlags() & CWyvMessage::FLAG_SECURE) != 0, at(tables().confidential, name));
        const std::string bare = m->dump(0);
        const size_t baseFields = wireFields(*m).size();
        std::string decoded;
        const std::string expected = bare + fill(*m, name, 0, edge, decoded);
        EXPECT_EQ(m->dump(0), expected);
        m->seal();
        void* copy = msgAllocatorAllocate(m->getLength());
        std::memcpy(copy, m->bytes(), m->getLength());
        // A secure frame travels without its checksum check.
        ASSERT_TRUE(isValidMessage(copy));
        LMessagePtr<T> received(wrapMessage(static_cast<CWyvMessage*>(copy)));
        EXPECT_EQ(received->dump(0), expected);
        EXPECT_STREQ(received->getAddress(), "ORD.ACC.BRK");
        if (edge == EEdge::High) {
            appendFrame(g_frames, *received);
            g_golden.push_back({name, baseFields, decoded});
        }
    }
}

#define WYV_CLASS(C) {#C, &checkClass<C>},
const std::vector<std::pair<const char*, void (*)(const char*)>> CLASSES = {
#include "main_class_list.inc"
};
#undef WYV_CLASS

} // namespace

TEST(MainOrderClasses, EveryClassBuildsFillsSealsParsesBackAndDumps)
{
    registerMainFamily();
    ASSERT_GE(CLASSES.size(), 103u);
    for (const auto& [name, check] : CLASSES) {
        try {
            check(name);
        } catch (const CWyvException& e) {
            ADD_FAILURE() << name << ": " << e.text();
        }
    }
    // Every response type of the catalogue, by its factory and by its class.
    EXPECT_EQ(g_responsesChecked, 81);

    // The decoder reads every filled frame: its header, the base fields the
    // factory wrote, then exactly the fields, groups and lists of the tables.
    const std::string folder = freshFolder("everyclass");
    std::ofstream(folder + "/frames.bin", std::ios::binary) << g_frames;
    const std::string out =
        runDecoder(folder + "/frames.bin", folder + "/decoded.txt", {"system_fields.csv", "main_fields.csv"});
    std::vector<std::vector<std::string>> blocks;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("frame ", 0) == 0)
            blocks.emplace_back();
        ASSERT_FALSE(blocks.empty()) << out.substr(0, 200);
        blocks.back().push_back(line);
    }
    ASSERT_EQ(blocks.size(), g_golden.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        const CGolden& g = g_golden[i];
        ASSERT_GT(blocks[i].size(), g.baseFields) << g.name;
        EXPECT_NE(blocks[i][0].find("checksum=ok"), std::string::npos) << g.name;
        EXPECT_EQ(blocks[i][1], "Address = \"ORD.ACC.BRK\"") << g.name;
        std::string own;
        for (size_t k = 1 + g.baseFields; k < blocks[i].size(); ++k)
            own += blocks[i][k] + "\n";
        EXPECT_EQ(own, g.lines) << g.name;
    }
}
