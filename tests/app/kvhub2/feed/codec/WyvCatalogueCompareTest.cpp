// kvhub2's gateway message tables against the gateway's own catalogue data
// (src/da/message/data): every field and message by name, with its id, data
// type, kind and size. The tables differ only where listed here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/kvhub2/feed/codec/WyvMessageTables.h"

using namespace ulmar;

namespace {

using TRow = std::map<std::string, std::string>;

// A CSV file of the catalogue (no quoted cells), rows by name; the first row of a name wins.
std::map<std::string, TRow> ReadByName(const std::vector<std::string>& files)
{
    // Where files share a name, the order of the list decides, since emplace keeps the row already
    // there.
    std::map<std::string, TRow> out;
    for (const auto& path : files) {
        std::ifstream in(path);
        EXPECT_TRUE(in) << path;
        std::string line;
        // The first line names the columns; each later cell is stored under the name at its
        // position, so columns may be reordered freely.
        std::getline(in, line);
        std::vector<std::string> header;
        std::stringstream h(line);
        for (std::string cell; std::getline(h, cell, ',');)
            header.push_back(cell);
        while (std::getline(in, line)) {
            TRow row;
            // Empty cells inside a line are kept as empty text, but one at the very end yields no
            // entry. Cells beyond the header are dropped.
            std::stringstream s(line);
            std::size_t i = 0;
            for (std::string cell; std::getline(s, cell, ',') && i < header.size(); ++i)
                row[header[i]] = cell;
            out.emplace(row["name"], row);
        }
    }
    return out;
}

// Needs WYV_SOURCE_DIR to be set to the root of the source tree.
std::string Data(const char* file)
{
    return std::string(std::getenv("WYV_SOURCE_DIR")) + "/src/da/message/data/" + file;
}

TEST(WyvCatalogueCompareTest, FieldsDifferOnlyInTheReservedIds)
{
    const auto catalogue = ReadByName({Data("system_fields.csv"), Data("main_fields.csv")});
    std::set<std::string> differences;
    // Goes from the table to the catalogue, so a catalogue field that the table lacks is not
    // reported.
    for (int i = 0; i < WyvRealFieldCount; ++i) {
        const auto& f = WyvStaticFields[i];
        auto it = catalogue.find(f.Name);
        if (it == catalogue.end()) {
            differences.insert(std::string(f.Name) + " missing");
            continue;
        }
        const TRow& r = it->second;
        // The table has no kind column; it is derived from type, Multiplicity and the sign of Size
        // to match the catalogue's words.
        std::string kind;
        if (f.DataType == wyvdtGroup)
            kind = f.Multiplicity ? "list" : "group";
        else
            kind = f.Size < 0 ? "var" : "fixed";
        // Groups are compared by kind alone, and sizes only for fixed fields, because a negative
        // Size is a marker and not a length.
        const bool typeDiffers = f.DataType != wyvdtGroup && r.at("type_name") != DataTypeStrLookup[f.DataType].Name;
        const bool sizeDiffers = kind == "fixed" && std::stoi(r.at("size")) != f.Size;
        // The entry shows the table's id, then the catalogue's. If only type, kind or size
        // differs, the two numbers are equal.
        if (std::stoi(r.at("id")) != f.FieldId || r.at("kind") != kind || typeDiffers || sizeDiffers)
            differences.insert(std::string(f.Name) + " " + std::to_string(f.FieldId) + "/" + r.at("id"));
    }
    // The match is exact: a difference that disappears must also leave this list.
    const std::set<std::string> expected = {
        "reserved1byte1 559/1096",  "reserved1byte3 546/1098",  "reserved8byte1 534/1091",  "reserved8byte2 535/1099",
        "reserved8byte3 536/1100",  "reserved8byte4 8385/1101", "reserved8byte5 8386/1102", "reserved8byte6 1069/1103",
        "reserved8byte7 1070/1104", "reservedvar3 553/1093",    "reservedvar4 554/1097"};
    EXPECT_EQ(differences, expected);
}

TEST(WyvCatalogueCompareTest, MessagesHaveTheSameTypeIds)
{
    const auto catalogue = ReadByName({Data("system_types.csv"), Data("main_types.csv")});
    for (const auto& m : WyvStaticMessages) {
        auto it = catalogue.find(m.Name);
        // Stops at the first missing name, because the next line reads through the iterator. A
        // wrong id lets the loop go on and show the others.
        ASSERT_NE(it, catalogue.end()) << m.Name;
        EXPECT_EQ(std::stoi(it->second.at("id")), m.TypeId) << m.Name;
    }
}

} // namespace
