#pragma once
// The user's private folder for the files that stand for process-wide names
// (mutexes, windows found by class): $XDG_RUNTIME_DIR/wyv-instance, else
// /tmp/wyv-instance-<uid>. It is created owner-only and refused when it is a
// link, another user's, or open to group or others, so that no other user can
// take our names or listen in our place.

#include <string>

namespace wyv::platform {

std::string instanceFolder();
// Creates the folder when missing and checks it; false (with a reason in
// error) when it cannot be used.
bool prepareInstanceFolder(std::string* error = nullptr);
// Names are 1 to 100 characters of letters, digits and "_-.", not starting with ".".
bool goodInstanceName(const std::string& name);

} // namespace wyv::platform
