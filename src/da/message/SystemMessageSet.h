#pragma once
// The system message set: the first of the two message families. Its first use
// registers the family's field dictionary, then its message types, then makes
// TransactionId exempt from content comparison; the main family registers
// only after it, so the system definitions answer first for shared ids.
//
// The first call happens on the main thread before any other thread exists;
// afterwards the family is only read. If the start-up throws, nothing is
// recorded and the next call starts again.

#include "da/message/SystemCatalogue.h"

#include <cstdint>
#include <string>

namespace wyv {

class CSystemMessageSet {
public:
    // Hands both values unchanged to ConfigUtil::init (true flag: the machine
    // hive of the settings store).
    void configureDirectories(uint8_t rootFlag, const std::string& registryPath);

    CSystemMessageSet(const CSystemMessageSet&) = delete;
    CSystemMessageSet& operator=(const CSystemMessageSet&) = delete;

private:
    CSystemMessageSet();
    friend CSystemMessageSet& systemMessageSetInstance();
};

// The process's system message set, created (and the family registered) by
// the first call; never destroyed.
CSystemMessageSet& systemMessageSetInstance();

} // namespace wyv
