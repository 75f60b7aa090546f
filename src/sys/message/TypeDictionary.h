#pragma once
// The field dictionary: for each field id its name, kind and fixed size.
// Every field scan asks it how far to step over a field, so lookups by id go
// through a dense table (IdIndex.h) rather than the families' maps.
//
// Filled once on the main thread at start-up (the system family first, then
// the main family), read without locks afterwards. Register only through
// registerField: the dense table follows the maps through it.

#include "sys/message/IdIndex.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace wyv {

enum class EFieldKind : uint8_t { Fixed, Var, List, Group, Other };

class CFieldDef {
public:
    CFieldDef(std::string name, std::string typeName, uint16_t id, std::string kind, uint16_t size);

    const std::string& getName() const { return m_name; }
    const std::string& getTypeName() const { return m_typeName; }
    uint16_t getId() const { return m_id; }
    const std::string& getKind() const { return m_kind; }
    EFieldKind kindCode() const { return m_kindCode; }
    // Value bytes of a fixed field; 0 for var, list and group fields.
    uint16_t getSize() const { return m_size; }
    // A "var" value is text and must end with its NUL.
    bool isText() const { return m_kindCode == EFieldKind::Var; }

private:
    std::string m_name;
    std::string m_typeName;
    uint16_t m_id;
    std::string m_kind;
    EFieldKind m_kindCode;
    uint16_t m_size;
};

using CFieldIdMap = std::map<uint16_t, CFieldDef*>;
using CFieldNameMap = std::map<std::string, CFieldDef*>;

class CTypeDictionary {
public:
    static CTypeDictionary* instance()
    {
        static CTypeDictionary* const dictionary = createInstance();
        return dictionary;
    }

    CTypeDictionary(); // a private dictionary; the process uses instance()
    CTypeDictionary(const CTypeDictionary&) = delete;
    CTypeDictionary& operator=(const CTypeDictionary&) = delete;

    // A family's maps, appended at the end of the lists. Maps are the
    // family's; they must outlive the dictionary's use.
    void appendIdMap(CFieldIdMap& map);
    void appendNameMap(CFieldNameMap& map);

    // Files a new definition under its id and its name; an id or name the
    // map already holds keeps its first definition (silently).
    const CFieldDef& registerField(CFieldIdMap& byId, CFieldNameMap& byName, std::string name, std::string typeName,
                                   uint16_t id, std::string kind, uint16_t size);

    // The first family's definition; CWyvMessageError when none holds the id.
    const CFieldDef& getInfo(uint16_t id) const
    {
        if (const CFieldDef* def = m_byId.find(id))
            return *def;
        throwNoField(id);
    }
    const CFieldDef* findInfo(uint16_t id) const noexcept { return m_byId.find(id); }

    // What a scan needs of an id in one word: 0 when unknown, else
    // STEP_KNOWN | (STEP_TEXT for "var") | fixed size (0 for variable fields).
    static constexpr uint32_t STEP_KNOWN = 0x80000000u;
    static constexpr uint32_t STEP_TEXT = 0x10000u;
    uint32_t stepOf(uint16_t id) const noexcept { return m_steps[id]; }
    // By name, letter case counting unless exact is clear (then each family's
    // names are compared in key order ignoring ASCII case, the first equal one
    // answering); CWyvMessageError when no family has it.
    const CFieldDef& getInfo(const std::string& name, bool exact = true) const;

    uint16_t getFieldId(const std::string& name, bool exact = true) const { return getInfo(name, exact).getId(); }
    uint16_t getFieldSize(uint16_t id) const { return getInfo(id).getSize(); }
    const std::string& getName(uint16_t id) const { return getInfo(id).getName(); }
    const std::string& getKind(uint16_t id) const { return getInfo(id).getKind(); }

    [[noreturn]] static void throwNoField(uint16_t id);

private:
    static CTypeDictionary* createInstance();
    void refreshStep(uint16_t id);

    LIdIndex<CFieldDef> m_byId;
    uint32_t m_steps[65536] = {}; // in the object: one load less on every field step
    std::vector<CFieldNameMap*> m_nameMaps;
    std::deque<CFieldDef> m_definitions; // every registration, winners or not
};

} // namespace wyv
