#pragma once
// The standard catch ladder of every thread body and guarded step. It logs
// what was caught in one fixed form at the site's level, followed by a blank
// and the site's words, and counts it in the exception-rate guard, all but a
// queue's limit met (CWyvMessageLimitError): that is the load's bound, not a
// fault, and a crowd of links cut off at theirs must not end the process:
//
//   EXCEPT: WyvException :<full text>                      CWyvException
//   EXCEPT: SE No memory exception : <code>, No Memory at <pc>, req size: <n>
//   EXCEPT: SE Access Violation exception : <code>, Access Violation reading|writing <addr> at <pc>
//   EXCEPT: SE Exception : <code>, <what> at <pc>           other processor faults
//   EXCEPT: STL Exception <what>                            std::exception
//   EXCEPT: Exception :<text>                               const char*, std::string
//   EXCEPT: Uncaught SE Exception :<n>                      int
//   EXCEPT: Unknown exception                               anything else
//
// Codes are decimal; addresses of data in decimal, of instructions in hex.

#include <cstdint>
#include <utility>

namespace wyv {

// Call only from inside a catch handler: it rethrows the exception in flight
// to sort it. Steps that catch CWyvMessageHardLimitError themselves put that
// handler before their catch (...).
void logCaughtException(const char* words, int32_t level);

// Runs the step inside the ladder; false when it ended with an exception.
template <typename Step>
bool runGuarded(const char* words, int32_t level, Step&& step)
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (...) {
        logCaughtException(words, level);
        return false;
    }
}

} // namespace wyv
