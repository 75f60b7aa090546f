// The classes kvhub2 serves and what registration writes for them: the four
// creatable coclasses under ProgIDs "kvhub2." + coclass, and the type library.
// Internal classes are served to the library alone and get no entries.
#pragma once

#include <span>

#include "platform/com/Guid.h"
#include "platform/com/RegScript.h"

namespace kvcom {

// The registration script of a creatable coclass; empty for any other.
std::span<const com::RegScriptRow> coclassRegistration(const com::CLSID& clsid);
std::span<const com::RegScriptRow> typeLibraryRegistration();

bool isCreatable(const com::CLSID& clsid);

// The library's start-up: the table checks (a fault is reported and loading
// goes on), the internal services, the data-item types known without the
// engine's record classes.
void KvLibraryStartUp() noexcept;

} // namespace kvcom
