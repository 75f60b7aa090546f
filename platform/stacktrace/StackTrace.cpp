#include "platform/stacktrace/StackTrace.h"

#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <unwind.h>

namespace wyv::platform {

namespace {

struct WalkState {
    StackFrame* frames;
    size_t max;
    size_t skip;
    size_t count;
};

_Unwind_Reason_Code onFrame(struct _Unwind_Context* ctx, void* arg)
{
    auto* s = static_cast<WalkState*>(arg);
    int beforeInsn = 0;
    uintptr_t pc = _Unwind_GetIPInfo(ctx, &beforeInsn);
    if (pc == 0 && s->count > 0)
        return _URC_END_OF_STACK;
    if (s->skip > 0) {
        --s->skip;
        return _URC_NO_REASON;
    }
    if (s->count >= s->max)
        return _URC_END_OF_STACK;
    StackFrame& f = s->frames[s->count++];
    f.pc = pc;
    f.cfa = _Unwind_GetCFA(ctx);
    f.signalFrame = beforeInsn != 0;
    return _URC_NO_REASON;
}

} // namespace

size_t captureStack(StackFrame* frames, size_t max, size_t skip)
{
    // One more to skip: this function's own frame.
    WalkState s{frames, max, skip + 1, 0};
    if (max == 0)
        return 0;
    _Unwind_Backtrace(onFrame, &s);
    return s.count;
}

size_t frameIndexOf(const StackFrame* frames, size_t count, uintptr_t pc)
{
    for (size_t i = 0; i < count; ++i)
        if (frames[i].pc == pc)
            return i;
    return 0;
}

std::string demangle(const char* mangled)
{
    if (!mangled)
        return {};
    int status = 0;
    char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || !out)
        return mangled;
    std::string s(out);
    std::free(out);
    return s;
}

std::string functionNameOnly(const std::string& decl)
{
    // The parameter list is the last parenthesised group; qualifiers such as
    // " const" may follow it.
    std::string head = decl;
    size_t close = decl.rfind(')');
    if (close != std::string::npos) {
        int depth = 0;
        for (size_t i = close + 1; i-- > 0;) {
            if (decl[i] == ')')
                ++depth;
            else if (decl[i] == '(' && --depth == 0) {
                head = decl.substr(0, i);
                break;
            }
        }
    }
    // A return type ends at the last blank outside template brackets, unless
    // that blank is part of an operator name ("operator new").
    int depth = 0;
    for (size_t i = head.size(); i-- > 0;) {
        char c = head[i];
        if (c == '>' || c == ')')
            ++depth;
        else if ((c == '<' || c == '(') && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            if (i >= 8 && head.compare(i - 8, 8, "operator") == 0)
                continue;
            return head.substr(i + 1);
        }
    }
    return head;
}

SymbolInfo describeAddress(uintptr_t address)
{
    SymbolInfo info;
    Dl_info dl{};
    if (::dladdr(reinterpret_cast<void*>(address), &dl) == 0)
        return info;
    if (dl.dli_fname && *dl.dli_fname) {
        info.hasModule = true;
        info.modulePath = dl.dli_fname;
        size_t slash = info.modulePath.find_last_of('/');
        info.moduleName = slash == std::string::npos ? info.modulePath : info.modulePath.substr(slash + 1);
        info.moduleBase = reinterpret_cast<uintptr_t>(dl.dli_fbase);
    }
    if (dl.dli_sname && dl.dli_saddr) {
        info.hasSymbol = true;
        info.mangled = dl.dli_sname;
        info.declaration = demangle(dl.dli_sname);
        info.name = functionNameOnly(info.declaration);
        info.displacement = address - reinterpret_cast<uintptr_t>(dl.dli_saddr);
    }
    return info;
}

} // namespace wyv::platform
