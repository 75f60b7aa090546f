/*
 * Checks how a batch command cuts its parameter line into arguments, starts a program in a given
 * directory, passes it standard input and reports a failed start. The fixture supplies a folder
 * with a program that writes its directory, arguments and input to a report, which the tests
 * compare line by line. No shell may take part in any of this.
 */
#include "sys/command/Command.h"

#include "tests/support/TraceCapture.h"
#include "CommandFixture.h"

#include <cerrno>

using namespace wyv;
using Lines = std::vector<std::string>;

TEST(BatchCommand, ParameterLinesSplitWithoutAnyShellMeaning)
{
    // Blanks separate arguments, and quotes only group. Quotes are removed, may open in the middle
    // of a word, and an empty pair yields an empty argument instead of nothing. Characters such as
    // $, backquote, ; and > are ordinary text.
    struct Case {
        const char* line;
        Lines arguments;
    } cases[] = {
        {"", {}},
        {"  -a  b ", {"-a", "b"}},
        {"-s \"two words\" x", {"-s", "two words", "x"}},
        {"\"\" end", {"", "end"}},
        {"$(rm -rf /) `id` a;b|c > out", {"$(rm", "-rf", "/)", "`id`", "a;b|c", ">", "out"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBatchCommand::splitArguments(c.line), c.arguments) << c.line;
}

using BatchCommandRun = test::CommandFixture;

TEST_F(BatchCommandRun, StartsTheProgramInItsDirectoryWithTheArgumentsVerbatim)
{
    CBatchCommand command(m_dir.string());
    command.setFile("alerter");
    // A shell would run both touch commands and create the two files looked for below. Here the
    // text is only cut at blanks, so "$(touch injected)" becomes the two arguments "$(touch" and
    // "injected)".
    command.setParameters("plain \"with blanks\" $(touch injected) ;touch injected2");
    EXPECT_EQ(command.describe(), "alerter");
    ASSERT_TRUE(command.execute());
    EXPECT_TRUE(command.succeeded());
    EXPECT_EQ(command.errorCode(), 0u);
    EXPECT_EQ(report(), (Lines{"cwd=" + m_dir.string(), "arg=plain", "arg=with blanks", "arg=$(touch", "arg=injected)",
                               "arg=;touch", "arg=injected2", "stdin="}));
    // Looked for only after the report has been read, when the program has already run.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "injected"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "injected2"));
}

TEST_F(BatchCommandRun, AProgramThatCannotStartFailsWithTheSystemError)
{
    // An unknown program, a missing working directory and an empty name must all end in the same
    // error, ENOENT.
    struct Case {
        const char* file;
        std::string directory;
    } cases[] = {{"no-such-program-here", m_dir.string()},
                 {"./alerter", (m_dir / "missing-folder").string()},
                 {"", m_dir.string()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        test::CTraceCapture capture("command", LOG_DEBUG, 0xffffffffu);
        CBatchCommand command(c.directory);
        command.setFile(c.file);
        command.setParameters("-x \"y z\"");
        EXPECT_FALSE(command.execute());
        EXPECT_FALSE(command.succeeded());
        EXPECT_EQ(command.errorCode(), static_cast<uint32_t>(ENOENT));
        std::string log = capture.text();
        EXPECT_NE(log.find("External command called: " + std::string(c.file)), std::string::npos) << log;
        EXPECT_NE(log.find("ERROR: External command execution failed: " + command.errorText() + "\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("ERROR: Path: " + std::string(c.file) + "\r\n"), std::string::npos) << log;
        // The trace shows the parameter line as it was set, with its quotes, not the split
        // arguments.
        EXPECT_NE(log.find("ERROR: Command attempted: -x \"y z\"\r\n"), std::string::npos) << log;
    }
    EXPECT_FALSE(std::filesystem::exists(m_report));
}

TEST_F(BatchCommandRun, StandardInputReachesTheProgram)
{
    CBatchCommand command(m_dir.string());
    command.setFile("alerter");
    command.setStandardInput("line one");
    ASSERT_TRUE(command.execute());
    // The input is passed on without an added newline, so it is the last line of the report.
    EXPECT_EQ(report().back(), "stdin=line one");
}
