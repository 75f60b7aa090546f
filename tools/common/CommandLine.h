#pragma once
// The command line of a tool: options declared once, with their help text,
// and parsed the same way in every tool.
//
//   --help, -h    usage on standard output, exit status 0
//   --version     the product version on standard output, exit status 0
//   an unknown option, a missing or bad value
//                 "PROGRAM: <why>" and the usage on standard error, exit 2
//
// "--" ends the options; every later word is an operand. A value is the
// next word ("--count 5"); "--count=5" is taken too.

#include <csignal>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wyv::tools {

// Thrown by an option's or operand's handler for a value it cannot take; the
// text says why ("not a number", ...).
class CBadValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A whole decimal number in [min, max]; CBadValue otherwise.
long long parseInteger(const std::string& text, long long min, long long max);
// A decimal number of at least min; CBadValue otherwise.
double parseDecimal(const std::string& text, double min);

class CCommandLine {
public:
    // synopsis: the usage lines after "usage: " (the first names the
    // program); description: what the tool does, before the options;
    // epilogue: text after the options (operands, exit status, ...).
    CCommandLine(std::string program, std::string synopsis, std::string description = {}, std::string epilogue = {});

    // An option without a value.
    CCommandLine& flag(const std::string& name, const std::string& help, std::function<void()> apply);
    // An option with a value, shown as `meta` in the help.
    CCommandLine& option(const std::string& name, const std::string& meta, const std::string& help,
                         std::function<void(const std::string&)> apply);
    // A name that is not an option and why, said in place of "unknown option"
    // (e.g. "--password": never on the command line). Not shown in the help.
    CCommandLine& refuse(const std::string& name, const std::string& why);
    // Another name of an option declared before it (e.g. "-h" for "--help").
    CCommandLine& alias(const std::string& name, const std::string& of);
    // Words that are not options, in order; false from the handler when one
    // is too many. Without a handler an operand is an error.
    CCommandLine& operands(std::function<bool(const std::string&)> take);

    // Where --help, --version and usage errors are written (standard output
    // and error unless a tool run in process gives its own).
    CCommandLine& streams(std::ostream& out, std::ostream& err);

    // Parses argv. Returns -1 when the tool should run, else the exit status
    // to return at once (0 after --help or --version, 2 after an error, both
    // already printed).
    int parse(int argc, char** argv);
    // Reports a usage error found after parsing: "PROGRAM: why" and the usage
    // on standard error; returns 2.
    int usageError(const std::string& why) const;

    std::string usage() const;
    const std::string& program() const { return m_program; }

private:
    struct COption {
        std::string name, meta, help;
        std::function<void()> flag;
        std::function<void(const std::string&)> value;
    };
    const COption* find(const std::string& name) const;

    std::string m_program, m_synopsis, m_description, m_epilogue;
    std::vector<COption> m_options;
    std::vector<std::pair<std::string, std::string>> m_aliases;
    std::vector<std::pair<std::string, std::string>> m_refused;
    std::function<bool(const std::string&)> m_operands;
    std::ostream* m_out = &std::cout;
    std::ostream* m_err = &std::cerr;
};

// "PROGRAM (PRODUCT) MAJOR.MINOR.BUILD.REVISION" of the running build.
std::string versionLine(const std::string& program);

// The README for a help text to point to: the one make install puts at
// PREFIX/share/doc/wyv/README.md for a program in PREFIX/bin; for a program
// run from the build tree, the source tree's.
std::string readmePath();

// Blocks SIGINT and SIGTERM (and SIGQUIT with quit: a tool a person runs
// in the foreground, whose Ctrl-\ stops it so) in the calling thread, and so
// in the threads it starts after, for the tool to take them with sigwait;
// ignores SIGPIPE. Returns the blocked set.
sigset_t blockStopSignals(bool quit = false);

} // namespace wyv::tools
