#pragma once
// The library's registration scripts as data: the AppID script, one script
// per coclass (ProgIDs, CLSID key, in-process server, threading model, AppID
// and type library), and the type library's own key. Rows name the
// replacements %MODULE% and %APPID%.

#include "platform/com/RegScript.h"

#include <cstddef>
#include <span>

namespace wyv::comapi {

inline constexpr const char* APP_ID = "{0BC213BE-37B4-4280-BF2C-15AA2AFB46FB}";
inline constexpr const char* LIB_ID = "{98D836E2-A14D-4E90-A925-A9605409268E}";

// Script numbers as the library knows them: 101 the AppID, 102-111 the
// coclasses (103, the user settings, is carried but never run).
std::span<const com::RegScriptRow> registrationScript(int script);
// The type library's key.
std::span<const com::RegScriptRow> typeLibraryScript();

} // namespace wyv::comapi
