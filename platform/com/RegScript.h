// HKEY_CLASSES_ROOT and registration scripts.
//
// The classes root is the key "Software\Classes" of the registry store, in
// the current user's hive unless the process chose the machine hive.
//
// A registration script is a table of rows, run by RegisterScript and undone
// by UnregisterScript. Every text of a row (key, value name, value) may hold
// replacements "%NAME%", taken from the given map ("%%" is one '%'); an
// unknown replacement fails the run with E_INVALIDARG before anything is
// written. Rows:
// - a key row (name null): the key, below the classes root. ForceRemove: an
//   earlier key of that path is deleted with its subkeys before it is
//   written, and unregistering deletes the whole key. NoRemove: unregistering
//   never deletes the key. Otherwise unregistering deletes the key once it has
//   neither values nor subkeys left.
// - a value row (name set; "" is the key's default value): a text value of
//   the key (or a DWORD when `dword` is set, its text then decimal), written
//   when registering, deleted when unregistering.
// Unregistering ends by deleting, deepest first, every key a row names that
// is left with neither values nor subkeys, unless a row marks it NoRemove.
// Registering writes the rows in order; unregistering undoes them in reverse
// order and ignores what is already missing. A failed write answers
// REGDB_E_WRITEREGDB (and logs the key).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/com/ComApi.h"
#include "platform/com/HResult.h"
#include "platform/registry/Registry.h"

namespace com {

COMRT_API void SetClassesRootHive(wyv::platform::RegistryHive hive);
COMRT_API wyv::platform::RegistryHive ClassesRootHive();
// "Software\Classes" followed by `subkey` (joined with '\' when not empty).
COMRT_API std::string ClassesRootPath(std::string_view subkey = {});

enum RegRowFlags : unsigned { RegNone = 0, RegForceRemove = 1, RegNoRemove = 2 };

struct RegScriptRow {
    const char* key = nullptr;   // path below the classes root
    const char* name = nullptr;  // null for a key row
    const char* value = nullptr; // the value's text (value rows)
    unsigned flags = RegNone;    // key rows
    bool dword = false;          // value rows: a DWORD given as decimal text
};

using RegReplacements = std::map<std::string, std::string>;

COMRT_API HRESULT RegisterScript(const RegScriptRow* rows, std::size_t count, const RegReplacements& replacements);
COMRT_API HRESULT UnregisterScript(const RegScriptRow* rows, std::size_t count, const RegReplacements& replacements);

// The replacements applied to `text`; false for an unknown name or an
// unterminated '%'.
COMRT_API bool ExpandReplacements(std::string_view text, const RegReplacements& replacements, std::string& out);

// The full path of the loaded library that holds `address` (a function of
// the library): what %MODULE% stands for. Empty when unknown.
COMRT_API std::string ModulePathOf(const void* address);

} // namespace com
