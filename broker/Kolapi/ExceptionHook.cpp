#include "broker/Kolapi/ExceptionHook.h"

#include <atomic>
#include <cstdio>

#include "broker/Kolapi/KolapiBaseWorker.h"

namespace kolapi {

const char* ExceptionCodeName(std::uint32_t code)
{
    switch (code) {
        case 0xC0000005: return "ACCESS_VIOLATION";
        case 0xC000008C: return "ARRAY_BOUNDS_EXCEEDED";
        case 0xC000008D:
        case 0xC0000093: return "FLOAT_DENORMAL_OPERAND";
        case 0xC000008E: return "FLOAT_DIVIDE_BY_ZERO";
        case 0xC000008F:
        case 0xC0000090:
        case 0xC0000092: return "FLOAT_INVALID_OPERATION";
        case 0xC0000091: return "FLOAT_OVERFLOW";
        case 0xC0000094: return "INTEGER_DIVIDE_BY_ZERO";
        case 0xC0000095: return "INTEGER_OVERFLOW";
        case 0xC0000096: return "PRIVILEGED_INSTRUCTION";
        case 0xC00000FD: return "STACK_OVERFLOW";
        case 0xC000013A: return "CONTROL_C_EXIT";
        default: return "EXTERNAL EXCEPTION";
    }
}

namespace {

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

} // namespace

std::string ReformatTrace(const std::string& trace)
{
    std::string out, line;
    auto flush = [&] {
        if (line.find("NO RTLI AVAILABLE") != std::string::npos ||
            line.find("Brute-force trace") != std::string::npos ||
            line.find("Stackframe-based trace") != std::string::npos || line.size() < 17)
            out += line;
        else
            out += line.substr(0, 17) + "  " + Trim(line.substr(17));
        out += "\r\n";
        line.clear();
    };
    for (char c : trace) {
        if (c == '\n')
            flush();
        else if (c != '\r')
            line += c;
    }
    if (!line.empty())
        flush();
    return out;
}

void LogKolapiException(TKolapiBaseWorkingThread& worker, const char* errorClass, std::uint32_t code,
                        const std::string& trace)
{
    worker.LogText(std::string("KOLAPI EXCEPTION: GNE : ") + (errorClass ? errorClass : ExceptionCodeName(code)));
    worker.LogText("KOLAPI EXCEPTION: " + ReformatTrace(trace));
}

EKolapiFault::EKolapiFault(std::uint32_t code, std::uintptr_t address, std::string trace)
    : std::runtime_error(ExceptionCodeName(code)), FCode(code), FAddress(address), FTrace(std::move(trace))
{
}

namespace {

std::atomic<TKolapiBaseWorkingThread*> gLogWorker{nullptr};

// Runs on the faulting thread's signal stack; the throw unwinds from the
// faulting instruction into the thread's own handlers.
[[noreturn]] void TranslateFault(const wyv::platform::FaultRecord& record)
{
    char line[96];
    std::snprintf(line, sizeof line, "Stackframe-based trace\n%016llX  fault at the instruction address\n",
                  static_cast<unsigned long long>(record.address));
    throw EKolapiFault(record.code, record.address, line);
}

} // namespace

wyv::platform::FaultTranslator GuardKolapiThread() { return wyv::platform::installFaultTranslator(&TranslateFault); }

TKolapiBaseWorkingThread* SetExceptionLogWorker(TKolapiBaseWorkingThread* worker)
{
    return gLogWorker.exchange(worker);
}

void LogKolapiFault(const EKolapiFault& fault)
{
    if (TKolapiBaseWorkingThread* worker = gLogWorker.load())
        LogKolapiException(*worker, nullptr, fault.Code(), fault.Trace());
}

} // namespace kolapi
