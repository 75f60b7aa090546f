#pragma once
// Shared by the typed-message tests of both families: a stand-in bus address,
// the bytes and entries of a message's field area, hex texts, thrown texts,
// the catalogue data files and the independent frame decoder.

#include "sys/message/MessagePtr.h"
#include "sys/message/WyvMessage.h"
#include "sys/smartptr/RefCounter.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

extern char** environ;

namespace wyv::test {

// What the typed classes need of a bus address: its text.
class CTestAddress : public CRefCounter {
public:
    explicit CTestAddress(std::string text) : m_text(std::move(text)) {}
    std::string str() const { return m_text; }

private:
    std::string m_text;
};

// The bytes of the field area of a message (after the 11-byte header).
inline std::string fieldBytes(const CWyvMessage& m)
{
    return hex(m.getFieldsBegin(), static_cast<size_t>(m.getFieldsEnd() - m.getFieldsBegin()));
}

// Fields of a message in wire order, as (id, value bytes).
inline std::vector<std::pair<uint16_t, std::string>> wireFields(const CWyvMessage& m)
{
    std::vector<std::pair<uint16_t, std::string>> out;
    for (CFieldIterator it(&m); it.next();)
        out.emplace_back(it.getId(), hex(it.value().data, it.value().length));
    return out;
}

// An id as the error and dump texts write it: lower-case hex, no leading zeros.
inline std::string lowerHex(unsigned id)
{
    char text[12];
    std::snprintf(text, sizeof text, "%x", id);
    return text;
}

// A file of the catalogue data (src/da/message/data).
inline std::string dataFile(const std::string& leaf)
{
    const char* source = std::getenv("WYV_SOURCE_DIR");
    return std::string(source ? source : ".") + "/src/da/message/data/" + leaf;
}

// The rows of a catalogue data file, each as column name -> cell. The data
// files quote no cell; a quote would be read wrongly here, so it is refused.
inline std::vector<std::map<std::string, std::string>> readCsv(const std::string& path)
{
    std::istringstream in(readFile(path));
    auto cells = [](const std::string& line) {
        if (line.find('"') != std::string::npos)
            throw std::runtime_error("quoted cell in " + line);
        std::vector<std::string> out;
        std::string cell;
        std::istringstream row(line);
        while (std::getline(row, cell, ','))
            out.push_back(cell);
        if (!line.empty() && line.back() == ',')
            out.emplace_back();
        return out;
    };
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = cells(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> values = cells(line);
        if (values.size() != header.size())
            throw std::runtime_error(std::string("short row in ").append(path).append(": ").append(line));
        auto& row = rows.emplace_back();
        for (size_t i = 0; i < header.size(); ++i)
            row[header[i]] = values[i];
    }
    return rows;
}

// The line the decoder of tests/tools prints ahead of a sealed frame's fields.
inline std::string decodedHeader(const CWyvMessage& m)
{
    char flags[8];
    std::snprintf(flags, sizeof flags, "0x%02x", m.getFlags());
    return "frame type=" + std::to_string(m.getTypeId()) + " seq=" + std::to_string(m.getSeqNumber()) +
           " flags=" + flags + " length=" + std::to_string(m.getLength()) + " checksum=ok\n";
}

// The decoder of tests/tools over the frames file, with the dictionaries (data
// file leaves, in search order); its output, or a text saying why there is none.
inline std::string runDecoder(const std::string& frames, const std::string& output,
                              const std::vector<std::string>& dictionaries)
{
    const char* python = std::getenv("WYV_PYTHON");
    const char* source = std::getenv("WYV_SOURCE_DIR");
    if (!python || !source)
        return "<decoder not configured>";
    const std::string decoder = std::string(source) + "/tests/tools/wyvdecode.py";
    std::vector<std::string> args{python, decoder, frames};
    for (const std::string& leaf : dictionaries)
        args.push_back(dataFile(leaf));
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, python, &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<decoder failed>";
    return readFile(output);
}

inline void appendFrame(std::string& frames, const CWyvMessage& m)
{
    frames.append(reinterpret_cast<const char*>(m.bytes()), m.getLength());
}

} // namespace wyv::test
