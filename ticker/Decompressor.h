#pragma once
// The outside decompression library of compressed quote-server frames, loaded on
// first use: "libCX32.so" exporting
//   int CX_DECOMPRESS(void* dst, int dstCapacity, const void* src, int srcLength,
//                     void* work, int workSize)
// which returns the decompressed size (the caller keeps its low 16 bits).

#include <cstdint>

namespace wyv::ticker {

inline constexpr char kCxLibrary[] = "libCX32.so";

class CDecompressor {
public:
    ~CDecompressor();
    // The low 16 bits of the library's result, or -1 when the library cannot be loaded.
    int decompress(uint8_t* dst, int dstCapacity, const uint8_t* src, int srcLength, uint8_t* work, int workSize);

private:
    using Entry = int (*)(void*, int, const void*, int, void*, int);
    void* m_library = nullptr;
    Entry m_entry = nullptr;
    bool m_tried = false;
};

} // namespace wyv::ticker
