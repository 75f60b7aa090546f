#include "broker/Kolapi/RifLog.h"

#include <atomic>
#include <cstdio>

#include "tools/logger/LoggerProxy.h"

namespace kolapi {

namespace {
std::atomic<TLoggerProxy*> gRifLogger{nullptr};
}

void SetRifLogger(TLoggerProxy* logger) { gRifLogger.store(logger, std::memory_order_release); }
TLoggerProxy* GetRifLogger() { return gRifLogger.load(std::memory_order_acquire); }

void RifLog(const std::string& text) {
    if (TLoggerProxy* logger = GetRifLogger()) {
        logger->Log(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

std::string RifUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace kolapi
