#include "ticker/DumpFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <ctime>

#include "ticker/RecordLayout.h"
#include "platform/text/ErrnoText.h"

namespace wyv::ticker {

namespace {

bool usablePath(const char* path) { return path && *path && std::strlen(path) < PATH_MAX; }

} // namespace

void CDumpWriter::setSaving(bool on, const char* path)
{
    if (!on) {
        close();
        m_saving = false;
        return;
    }
    if (usablePath(path))
        m_path = path;
    m_saving = true;
}

void CDumpWriter::write(const uint8_t* message, size_t length)
{
    if (!m_saving || length > 0xFFFF)
        return;
    if (!m_file) {
        m_file = std::fopen(m_path.c_str(), "wb");
        if (!m_file)
            return;
        uint8_t header[kDumpHeaderSize];
        storeU16(header, kDumpMagic);
        storeU16(header + 2, kDumpVersion);
        storeU32(header + 4, kDumpHeaderSize);
        storeU32(header + 8, kDumpLengthPrefix);
        storeU32(header + 12, uint32_t(std::time(nullptr)));
        if (std::fwrite(header, 1, sizeof header, m_file) != sizeof header)
            return fail(errno);
    }
    uint8_t prefix[2];
    storeU16(prefix, uint16_t(length));
    if (std::fwrite(prefix, 1, sizeof prefix, m_file) != sizeof prefix ||
        std::fwrite(message, 1, length, m_file) != length)
        fail(errno);
}

void CDumpWriter::close()
{
    if (!m_file)
        return;
    FILE* file = std::exchange(m_file, nullptr);
    if (std::fclose(file) != 0)
        fail(errno);
}

void CDumpWriter::fail(int error)
{
    if (m_file) {
        std::fclose(m_file); // what it could not write is lost either way
        m_file = nullptr;
    }
    m_saving = false;
    if (m_failure) {
        std::string text = "Dump file " + m_path + " : " + wyv::errnoText(error ? error : EIO) + "; recording stopped";
        m_failure(text.c_str());
    }
}

bool CDumpReader::choose(const char* path)
{
    close();
    if (usablePath(path))
        m_path = path;
    FILE* f = std::fopen(m_path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

CDumpReader::Open CDumpReader::open(uint64_t nowMs)
{
    close();
    m_file = std::fopen(m_path.c_str(), "rb");
    if (!m_file)
        return Open::Failed;
    uint8_t header[kDumpHeaderSize];
    size_t n = std::fread(header, 1, sizeof header, m_file);
    if (n < sizeof header || loadU16(header) != kDumpMagic) {
        m_flags = kDumpLengthPrefix;
        m_firstOffset = 0;
    } else if (loadU16(header + 2) != kDumpVersion) {
        close();
        return Open::WrongVersion;
    } else {
        m_firstOffset = loadU32(header + 4);
        m_flags = loadU32(header + 8);
    }
    std::clearerr(m_file);
    std::fseek(m_file, long(m_firstOffset), SEEK_SET);
    m_lastReadMs = nowMs;
    return Open::Opened;
}

void CDumpReader::close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_flags = 0;
    m_firstOffset = 0;
}

size_t CDumpReader::read(uint8_t* buffer, size_t capacity, uint64_t nowMs)
{
    if (m_delayMs && nowMs - m_lastReadMs < m_delayMs)
        return 0;
    if (!m_file)
        return 0;
    size_t length = 0;
    bool complete = true;
    for (;;) {
        length = 0;
        uint8_t word[4];
        if (m_flags & kDumpLengthPrefix) {
            complete = std::fread(word, 1, 2, m_file) == 2;
            length = complete ? loadU16(word) : 0;
        }
        if (complete && (m_flags & kDumpTimeStamp))
            complete = std::fread(word, 1, 4, m_file) == 4;
        if (complete && length > capacity) {
            // Longer than any raw message: step over it rather than cut it.
            m_trace("Dump message of %lu bytes skipped\n", (unsigned long)length);
            if (std::fseek(m_file, long(length), SEEK_CUR) == 0)
                continue;
            complete = false;
        }
        if (complete && length > 0)
            complete = std::fread(buffer, 1, length, m_file) == length;
        break;
    }
    if (!complete || std::feof(m_file)) {
        length = 0; // a message cut short by the end of the file is not delivered
        if (m_flags & kDumpLoop) {
            std::clearerr(m_file);
            std::fseek(m_file, long(m_firstOffset), SEEK_SET);
            m_trace("Rewinding dump file %s\n", m_path.c_str());
        } else {
            m_trace("EOF dump file %s reached\n", m_path.c_str());
            close();
        }
    }
    if (m_delayMs)
        m_lastReadMs = nowMs;
    return length;
}

} // namespace wyv::ticker
