#pragma once
// The main message set: the object whose creation fills the message schema of
// the process, in this order: the system message set (its fields, then its
// types), the main family's field dictionary, the main family's types. Both
// the gateway and the COM library obtain it first thing, on their main
// thread, before any other thread runs or any message is built.
//
// A construction that throws (a catalogue row naming a type not registered
// yet) passes the exception on; the next call starts the construction again.
// What the failed attempt filed stays filed.

#include "da/message/MainCatalogue.h"

#include <string>

namespace wyv {

class CMainMessageSet {
public:
    // Where the process's settings live: the machine's hive when localMachine
    // is set, else the user's, under registryRoot. Handed to the system set.
    void setRegistryRoot(bool localMachine, const std::string& registryRoot);

    CMainMessageSet(const CMainMessageSet&) = delete;
    CMainMessageSet& operator=(const CMainMessageSet&) = delete;

private:
    CMainMessageSet();
    ~CMainMessageSet() = default; // never destroyed
    friend CMainMessageSet* mainMessageSetInstance();
};

// The process's main message set, created (and the schema registered) by the
// first call; never destroyed.
CMainMessageSet* mainMessageSetInstance();

} // namespace wyv
