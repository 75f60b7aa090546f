#include "sys/runtime/CatchLadder.h"

#include "sys/error/SEException.h"
#include "sys/error/WyvException.h"
#include "sys/runtime/ExceptionRate.h"
#include "sys/trace/TraceStream.h"

#include <cstdio>
#include <exception>
#include <string>

namespace wyv {

namespace {

std::string pointerText(const void* p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

std::string faultHead(const SEException::exception& e) { return std::to_string(e.getCode()) + ", " + e.what(); }

// The line for the exception in flight; numbers are built here so that the
// thread's stream keeps whatever number base its own statements left.
std::string describeCurrent()
{
    try {
        throw;
    } catch (const CWyvException& e) {
        return "EXCEPT: WyvException :" + e.fullText();
    } catch (const SEException::no_memory& e) {
        return "EXCEPT: SE No memory exception : " + faultHead(e) + " at " + pointerText(e.getAddress()) +
               ", req size: " + std::to_string(e.getParameter());
    } catch (const SEException::access_violation& e) {
        return "EXCEPT: SE Access Violation exception : " + faultHead(e) + (e.isRead() ? " reading " : " writing ") +
               std::to_string(e.getTargetAddress()) + " at " + pointerText(e.getAddress());
    } catch (const SEException::exception& e) {
        return "EXCEPT: SE Exception : " + faultHead(e) + " at " + pointerText(e.getAddress());
    } catch (const std::exception& e) {
        return std::string("EXCEPT: STL Exception ") + e.what();
    } catch (const char* text) {
        return std::string("EXCEPT: Exception :") + (text ? text : "");
    } catch (std::string text) {
        return "EXCEPT: Exception :" + text;
    } catch (int value) {
        return "EXCEPT: Uncaught SE Exception :" + std::to_string(static_cast<uint32_t>(value));
    } catch (...) {
        return "EXCEPT: Unknown exception";
    }
}

// A queue's bound met (a link cut off at its limit, say): the load's limit,
// which its thrower has logged and acted on, not a fault.
bool isLimit()
{
    try {
        throw;
    } catch (const CWyvMessageLimitError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void logCaughtException(const char* words, int32_t level)
{
    std::string line = describeCurrent();
    if (words && *words)
        line.append(" ").append(words);
    traceStream().setLevel(level) << line << CTraceStream::endLine;
    if (!isLimit())
        checkExceptionRate();
}

} // namespace wyv
