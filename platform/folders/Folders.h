#pragma once
// Where things live on this machine: the XDG base directories, the running
// program and the module that holds a given address. Paths come back without
// a trailing "/"; an empty text means the place could not be found.

#include <string>
#include <vector>

namespace wyv::platform {

// $HOME, else the password database's home of the current user.
std::string homeFolder();

// The XDG base directories: the variable when it holds an absolute path, else
// the default below the home folder (~/.config, ~/.local/share, ~/.local/state,
// ~/.cache). The runtime folder has no default and may be empty.
std::string xdgConfigHome();
std::string xdgDataHome();
std::string xdgStateHome();
std::string xdgCacheHome();
std::string xdgRuntimeDir();
// $XDG_CONFIG_DIRS / $XDG_DATA_DIRS split at ":" (relative entries dropped),
// else /etc/xdg and /usr/local/share:/usr/share.
std::vector<std::string> xdgConfigDirs();
std::vector<std::string> xdgDataDirs();

// The data location that all of this user's programs of the system share:
// $WYV_COMMON_DATA when absolute, else the XDG data home. Created (owner-only)
// when missing; empty when it cannot be created.
std::string commonDataFolder();
// The same place, created nothing: for a text that only names it.
std::string commonDataFolderPath();

// Full path of the running executable (/proc/self/exe) and its folder.
std::string programPath();
std::string programFolder();
// Full path of the executable or shared library that contains the address.
std::string modulePath(const void* address);

std::string currentFolder();

// Creates one folder level when nothing exists at the path; true when a folder
// is there afterwards. Missing parents are not created.
bool makeFolder(const std::string& path, unsigned mode = 0777);
// Creates every missing level of the path.
bool makeFolders(const std::string& path, unsigned mode = 0777);

} // namespace wyv::platform
