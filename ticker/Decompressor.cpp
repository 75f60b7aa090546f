#include "ticker/Decompressor.h"

#include <dlfcn.h>

namespace wyv::ticker {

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
        m_library = ::dlopen(kCxLibrary, RTLD_NOW | RTLD_LOCAL);
        if (m_library)
            m_entry = reinterpret_cast<Entry>(::dlsym(m_library, "CX_DECOMPRESS"));
    }
    if (!m_entry)
        return -1;
    return m_entry(dst, dstCapacity, src, srcLength, work, workSize) & 0xFFFF;
}

}  // namespace wyv::ticker
