#pragma once
// Commands that start an external program. The program gets an argument
// vector and is started directly (never through a shell), so no text of an
// argument can change what runs. execute() does not wait for the program.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wyv {

class CCommand {
public:
    virtual ~CCommand();
    virtual bool execute() = 0;
    virtual std::string describe() const = 0;
};

class CBatchCommand : public CCommand {
public:
    // Works in the data directory (ConfigUtil) as it is when the command is
    // made; empty there keeps the caller's working directory.
    CBatchCommand();
    // directory: the program's working directory; empty keeps the caller's.
    explicit CBatchCommand(std::string directory);

    // The program: a name without '/' is looked for in the working directory
    // first, then on PATH; a path with '/' is taken relative to the working
    // directory.
    void setFile(std::string file) { m_file = std::move(file); }
    // An argument line: blanks separate arguments, double quotes group blanks
    // into one; nothing else has a meaning.
    void setParameters(std::string_view line);
    void setArguments(std::vector<std::string> arguments);
    void setDirectory(std::string directory) { m_directory = std::move(directory); }
    // Bytes written to the program's standard input (otherwise /dev/null);
    // the way to hand over a secret without putting it on a command line.
    void setStandardInput(std::string input) { m_input = std::move(input); }

    // Starts the program; false (with errorCode set and three ERROR lines)
    // when it cannot be started. Updates succeeded() and errorCode() each run.
    bool execute() override;
    std::string describe() const override { return m_file; }

    const std::string& file() const { return m_file; }
    const std::string& directory() const { return m_directory; }
    const std::vector<std::string>& arguments() const { return m_arguments; }
    // The argument line as traces show it.
    std::string parameters() const;
    bool succeeded() const { return m_succeeded; }
    uint32_t errorCode() const { return m_errorCode; }
    // The system's message for errorCode().
    std::string errorText() const;

    static std::vector<std::string> splitArguments(std::string_view line);

private:
    int spawn();

    std::vector<std::string> m_arguments;
    std::string m_file;
    std::string m_directory;
    std::string m_input;
    bool m_succeeded = false;
    uint32_t m_errorCode = 0;
};

} // namespace wyv
