#include "ticker/Decompressor.h"

#include <dlfcn.h>

#include <string>

namespace wyv::ticker {

namespace {

// By name first, as the system's library search finds it; then beside this
// library, which a loader that ignores our run path (a sanitizer's) would miss.
void* openLibrary()
{
    if (void* h = ::dlopen(kCxLibrary, RTLD_NOW | RTLD_LOCAL))
        return h;
    Dl_info self{};
    if (!::dladdr(reinterpret_cast<void*>(&openLibrary), &self) || !self.dli_fname)
        return nullptr;
    std::string path = self.dli_fname;
    path = path.substr(0, path.rfind('/') + 1) + kCxLibrary;
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

CDecompressor::~CDecompressor()
{
    if (m_library)
        ::dlclose(m_library);
}

int CDecompressor::decompress(uint8_t* dst, int dstCapacity, const uint8_t* src, int srcLength, uint8_t* work,
                              int workSize)
{
    if (!m_tried) {
        m_tried = true;
        m_library = openLibrary();
        if (m_library)
            m_entry = reinterpret_cast<Entry>(::dlsym(m_library, "CX_DECOMPRESS"));
    }
    if (!m_entry)
        return -1;
    return m_entry(dst, dstCapacity, src, srcLength, work, workSize) & 0xFFFF;
}

} // namespace wyv::ticker
