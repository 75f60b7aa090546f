#include "platform/stacktrace/StackTrace.h"

#include "platform/folders/Folders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>
#include <vector>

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

// The function symbols of one module file's .symtab, sorted by address.
class CSymbolTable {
public:
    explicit CSymbolTable(const std::string& path) { load(path); }
    ~CSymbolTable()
    {
        if (m_map)
            ::munmap(m_map, m_size);
    }
    CSymbolTable(const CSymbolTable&) = delete;
    CSymbolTable& operator=(const CSymbolTable&) = delete;

    bool relative() const { return m_relative; }
    // The symbol that covers the file address: its name and start.
    bool find(uintptr_t address, const char*& name, uintptr_t& start) const
    {
        auto it = std::upper_bound(m_symbols.begin(), m_symbols.end(), address,
                                   [](uintptr_t a, const Symbol& s) { return a < s.value; });
        if (it == m_symbols.begin())
            return false;
        --it;
        if (it->size != 0 && address >= it->value + it->size)
            return false;
        name = it->name;
        start = it->value;
        return true;
    }

private:
    struct Symbol {
        uintptr_t value;
        uintptr_t size;
        const char* name;
    };

    void load(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr))) {
            m_size = static_cast<size_t>(st.st_size);
            void* map = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            m_map = map == MAP_FAILED ? nullptr : map;
        }
        ::close(fd);
        if (m_map)
            parse(static_cast<const unsigned char*>(m_map));
    }

    // Every offset and count is checked against the file before it is used.
    void parse(const unsigned char* base)
    {
        Elf64_Ehdr eh;
        std::memcpy(&eh, base, sizeof eh);
        if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
            eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff > m_size ||
            eh.e_shnum > (m_size - eh.e_shoff) / sizeof(Elf64_Shdr))
            return;
        m_relative = eh.e_type == ET_DYN;
        std::vector<Elf64_Shdr> sections(eh.e_shnum);
        std::memcpy(sections.data(), base + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
        for (const Elf64_Shdr& sh : sections) {
            if (sh.sh_type != SHT_SYMTAB || sh.sh_entsize != sizeof(Elf64_Sym) || sh.sh_link >= sections.size())
                continue;
            const Elf64_Shdr& strings = sections[sh.sh_link];
            if (sh.sh_offset > m_size || sh.sh_size > m_size - sh.sh_offset || strings.sh_offset > m_size ||
                strings.sh_size > m_size - strings.sh_offset || strings.sh_size == 0 ||
                base[strings.sh_offset + strings.sh_size - 1] != '\0')
                continue;
            const auto* names = reinterpret_cast<const char*>(base + strings.sh_offset);
            for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
                Elf64_Sym sym;
                std::memcpy(&sym, base + sh.sh_offset + off, sizeof sym);
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= strings.sh_size)
                    continue;
                m_symbols.push_back(
                    {static_cast<uintptr_t>(sym.st_value), static_cast<uintptr_t>(sym.st_size), names + sym.st_name});
            }
        }
        std::sort(m_symbols.begin(), m_symbols.end(),
                  [](const Symbol& a, const Symbol& b) { return a.value < b.value; });
    }

    void* m_map = nullptr;
    size_t m_size = 0;
    bool m_relative = false;
    std::vector<Symbol> m_symbols;
};

const CSymbolTable& symbolTableOf(const std::string& path)
{
    static std::mutex lock;
    static auto* tables = new std::map<std::string, std::unique_ptr<CSymbolTable>>;
    std::lock_guard<std::mutex> g(lock);
    auto& slot = (*tables)[path];
    if (!slot)
        slot = std::make_unique<CSymbolTable>(path);
    return *slot;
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
        info.modulePath = modulePath(reinterpret_cast<const void*>(address));
        if (info.modulePath.empty())
            info.modulePath = dl.dli_fname;
        size_t slash = info.modulePath.find_last_of('/');
        info.moduleName = slash == std::string::npos ? info.modulePath : info.modulePath.substr(slash + 1);
        info.moduleBase = reinterpret_cast<uintptr_t>(dl.dli_fbase);
    }
    const char* name = nullptr;
    uintptr_t start = 0;
    if (info.hasModule) {
        const CSymbolTable& table = symbolTableOf(info.modulePath);
        uintptr_t fileAddress = table.relative() ? address - info.moduleBase : address;
        if (table.find(fileAddress, name, start)) {
            info.source = SymbolInfo::FromSymbolTable;
            start = table.relative() ? start + info.moduleBase : start;
        } else {
            name = nullptr;
        }
    }
    if (!name && dl.dli_sname && dl.dli_saddr) {
        name = dl.dli_sname;
        start = reinterpret_cast<uintptr_t>(dl.dli_saddr);
        info.source = SymbolInfo::FromExports;
    }
    if (name) {
        info.hasSymbol = true;
        info.mangled = name;
        info.declaration = demangle(name);
        info.name = functionNameOnly(info.declaration);
        info.displacement = address - start;
    }
    return info;
}

} // namespace wyv::platform
