/*
 * Exercises the alert command, the XML connection and the alert settings with server addresses,
 * passwords and MD5 hashes. Most tests parse a small alert element, from text or from a file, hand
 * it to the class under test and compare its getters and the captured trace with the expected
 * values. The tests based on the fixture also start a real program and read the report it leaves.
 * One rule runs through them: the hash may reach the program on standard input, but it must not
 * show up in the parameter line or in the trace.
 */
#include "sys/command/AlertCommand.h"
#include "sys/command/AlertSettings.h"
#include "sys/command/XMLConnection.h"
#include "sys/xml/XmlFileParser.h"

#include "tests/support/ConfigFolders.h"
#include "tests/support/TraceCapture.h"
#include "CommandFixture.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

using namespace wyv;
using Lines = std::vector<std::string>;

namespace {

// Sixteen different bytes as 32 lower-case digits, so a byte that is lost or misplaced changes the
// result. Several tests also search the trace for this exact text to prove that the hash did not
// leak.
const char* const kHash = "0123456789abcdef0f1e2d3c4b5a6978";

MD5Hash hashOf(const char* hex) { return XMLConnection::parseMD5Hash(hex); }

// The element belongs to the parser's document, so the parser must outlive every use of the
// reference. Callers finish with one root before they parse the next text with the same parser.
xercesc::DOMElement& rootOf(CXmlFileParser& parser, const std::string& xml)
{
    EXPECT_EQ(parser.parseText(xml), CXmlFileParser::Result::Parsed);
    return *parser.document()->getDocumentElement();
}

} // namespace

TEST(AlertCommand, ServerAddressIsCleaned)
{
    // Two rules show in the table. Double quotes become single quotes, and exactly one CR LF pair
    // is cut from the end: "host\r\n\r\n" keeps its first pair, while a lone "\n" or a lone "\r"
    // is no pair and stays.
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {{"adm\"in\".example:80\r\n", "adm'in'.example:80"},
                 {"host\r\n\r\n", "host\r\n"},
                 {"\r\n", ""},
                 {"\n", "\n"},
                 {"x", "x"},
                 {"", ""},
                 {"a\r", "a\r"}};
    for (const Case& c : cases) {
        CAlertCommand command;
        command.setServerAddress(c.given);
        EXPECT_EQ(command.serverAddress(), c.stored) << c.given;
    }
}

TEST(AlertCommand, DescriptionMasksTheHash)
{
    CAlertCommand command;
    command.setServerAddress("admin.example:8080");
    // Without a hash the brackets stay empty, so a reader of the log can tell "not set" from
    // "set". The mask is eight asterisks for a hash of 32 digits and so does not give its length
    // away.
    EXPECT_EQ(command.describe(), "adminsvr[admin.example:8080], md5[]");
    command.setMD5Hash(hashOf(kHash));
    EXPECT_EQ(command.describe(), "adminsvr[admin.example:8080], md5[********]");
}

TEST(XMLConnection, HashTextParsesByDigitPairs)
{
    MD5Hash expected = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78};
    // Thirty digits fill bytes 0 to 14, and byte 15 keeps its zero.
    MD5Hash shortOne = expected;
    shortOne[15] = 0;
    // An odd digit at the end counts as the high half of its byte: "abc" gives 0xab and then 0xc0,
    // not 0x0c.
    MD5Hash odd{};
    odd[0] = 0xab;
    odd[1] = 0xc0;
    // Blanks and tabs are skipped even inside a pair, as in " 0 1\t23", and both letter cases are
    // accepted. Parsing stops after sixteen bytes, so the "a" in "trailing" does no harm although
    // it is a hex digit. Text without any digits gives sixteen zero bytes rather than an error.
    struct Case {
        const char* text;
        MD5Hash hash;
    } cases[] = {
        {kHash, expected},
        {"01 23 45 67 89 AB CD EF 0F 1E 2D 3C 4B 5A 69 78", expected},
        {" 0 1\t23456789abcdef0f1e2d3c4b5a6978 trailing", expected},
        {"0123456789abcdef0f1e2d3c4b5a69", shortOne},
        {"abc", odd},
        {"zz", MD5Hash{}},
        {"", MD5Hash{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XMLConnection::parseMD5Hash(c.text), c.hash) << c.text;
}

TEST(XMLConnection, ReadsTheAttributesItIsGiven)
{
    CXmlFileParser parser;
    LSmartPointer<XMLConnection> connection(new XMLConnection);
    connection->read(rootOf(parser, std::string("<alert serveraddress=\"adm:1\" loginID=\"ops\" password=\"pw1\" "
                                                "MD5Hash=\"") +
                                        kHash + "\"/>"));
    EXPECT_EQ(connection->getServerAddress(), "adm:1");
    EXPECT_EQ(connection->getLoginId(), "ops");
    EXPECT_EQ(connection->getPassword(), "pw1");
    EXPECT_EQ(connection->getMD5Hash(), hashOf(kHash));

    // Absent attributes keep what was read before; an element without any changes nothing.
    connection->read(rootOf(parser, "<alert loginID=\"\"/>"));
    connection->read(rootOf(parser, "<alert>text</alert>"));
    EXPECT_EQ(connection->getServerAddress(), "adm:1");
    // An attribute that is present but empty does overwrite: "ops" became "". Only an absent
    // attribute leaves the old value alone.
    EXPECT_EQ(connection->getLoginId(), "");
    EXPECT_EQ(connection->getPassword(), "pw1");
}

TEST(XMLConnection, CredentialsFromAFileOthersCanReadAreRefused)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    auto dir = std::filesystem::path(std::getenv("WYV_TEST_TMP")) / ("shared-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / "config.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything parses it.
    std::ofstream(path) << "<alert serveraddress=\"adm:1\" password=\"hunter2\" MD5Hash=\"" << kHash << "\"/>";

    // Read permission for the group alone (0640) or for others alone (0604) is enough to have the
    // credentials refused.
    struct Case {
        mode_t mode;
        bool accepted;
    } cases[] = {{0600, true}, {0640, false}, {0604, false}};
    for (const Case& c : cases) {
        // The mode is printed in decimal, so a failure for 0640 is reported as 416.
        SCOPED_TRACE(c.mode);
        ::chmod(path.c_str(), c.mode);
        // A capture for each case keeps the warning of one mode out of the log that is checked for
        // the next.
        test::CTraceCapture capture("alert", LOG_DEBUG, 0xffffffffu);
        CXmlFileParser parser;
        ASSERT_EQ(parser.parseFile(path.string()), CXmlFileParser::Result::Parsed);
        LSmartPointer<XMLConnection> connection(new XMLConnection);
        connection->read(*parser.document()->getDocumentElement());
        // The address is no credential and is taken whatever the mode; only the password and the
        // hash depend on it.
        EXPECT_EQ(connection->getServerAddress(), "adm:1");
        EXPECT_EQ(connection->getPassword(), c.accepted ? "hunter2" : "");
        EXPECT_EQ(connection->getMD5Hash(), c.accepted ? hashOf(kHash) : MD5Hash{});
        std::string log = capture.text();
        // The warning must appear exactly when the credentials are refused, so a missing warning
        // and a needless one both fail.
        EXPECT_EQ(log.find("Credentials ignored") != std::string::npos, !c.accepted) << log;
        EXPECT_EQ(log.find("hunter2"), std::string::npos);
        EXPECT_EQ(log.find(kHash), std::string::npos);
    }
}

TEST(AlertSettings, TheAlertElementReplacesTheCommandAndShowsInTheDump)
{
    test::CTraceCapture capture("alert", LOG_DEBUG, 0xffffffffu);
    CAlertSettings settings;
    settings.dump(traceStream().setArea(0).setLevel(LOG_INFO));
    EXPECT_EQ(settings.alertCommand(), nullptr);

    CXmlFileParser parser;
    EXPECT_TRUE(settings.readAlertElement(rootOf(parser, "<alert serveraddress=\"first:1\"/>")));
    // Checked before the second element is read and not used afterwards, because that read
    // replaces the command.
    const CAlertCommand* first = settings.alertCommand();
    ASSERT_NE(first, nullptr);
    // The parser turns &quot; into a double quote, which the command then stores as a single
    // quote. The address therefore passes through both steps: adm&quot;in:2, adm"in:2, adm'in:2.
    EXPECT_TRUE(settings.readAlertElement(rootOf(
        parser, std::string("<alert serveraddress=\"adm&quot;in:2\" password=\"pw\" MD5Hash=\"") + kHash + "\"/>")));
    ASSERT_NE(settings.alertCommand(), nullptr);
    EXPECT_EQ(settings.alertCommand()->serverAddress(), "adm'in:2");
    settings.dump(traceStream().setArea(0).setLevel(LOG_INFO));

    std::string log = capture.text();
    // This line comes from the first dump, made before there was a command. It is written as a
    // warning although the stream had been set to the info level.
    EXPECT_NE(log.find("WARN: e-mail: none, alerts will be ignored\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: alerting: adminsvr[adm'in:2], md5[********]\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(kHash), std::string::npos);
}

TEST(AlertSettings, CommandsWorkInTheDataDirectoryOfTheTimeTheyAreMade)
{
    test::CConfigFolders folders("alert-folders");
    CXmlFileParser parser;
    CAlertSettings settings;
    std::vector<std::string> seen;
    for (const char* data : {"/data1", "/data2"}) {
        // The new folder must be put and loaded before the element is read, since the command
        // takes its directory at the moment it is made.
        folders.put("DataDirectory", folders.base() + data);
        folders.init();
        ASSERT_TRUE(settings.readAlertElement(rootOf(parser, "<alert serveraddress=\"adm:1\"/>")));
        seen.push_back(settings.alertCommand()->directory());
        EXPECT_EQ(CBatchCommand().directory(), ConfigUtil::dataDirectory());
    }
    // The strings were copied out in each round, so the first entry still names /data1/ after the
    // second command has replaced the first. The data directory comes with a closing slash,
    // whereas a folder passed to the constructor, as below, is kept as given.
    EXPECT_EQ(seen, (std::vector<std::string>{folders.base() + "/data1/", folders.base() + "/data2/"}));
    // Settings given a folder of their own keep it.
    CAlertSettings own("/srv/alerts");
    ASSERT_TRUE(own.readAlertElement(rootOf(parser, "<alert serveraddress=\"adm:1\"/>")));
    EXPECT_EQ(own.alertCommand()->directory(), "/srv/alerts");
}

using AlertCommandRun = test::CommandFixture;

TEST_F(AlertCommandRun, TheHashTravelsOnStandardInputOnly)
{
    test::CTraceCapture capture("alert", LOG_DEBUG, 0xffffffffu);
    CAlertCommand command(m_dir.string());
    command.setServerAddress("adm.example:80");
    command.setMD5Hash(hashOf(kHash));
    ASSERT_TRUE(command.execute());
    Lines lines = report();
    // The argument after -md5 is a plain "-" where the hash would stand, and the hash arrives on
    // standard input as the same 32 lower-case digits. The empty last line shows that a newline
    // follows the hash; the batch command test that sends "line one" without a newline gets no
    // such line.
    EXPECT_EQ(lines, (Lines{"cwd=" + m_dir.string(), "arg=-s", "arg=adm.example:80", "arg=-md5", "arg=-", "arg=-alert",
                            "arg=time=now", "arg=svr=", "arg=svc=", "arg=loglevel=0",
                            "arg=text=", std::string("stdin=") + kHash, ""}));
    EXPECT_EQ(command.parameters().find(kHash), std::string::npos);
    EXPECT_EQ(capture.text().find(kHash), std::string::npos);
}

TEST_F(AlertCommandRun, AFailedRunShowsTheMaskedLineNeverTheHash)
{
    test::CTraceCapture capture("alert", LOG_DEBUG, 0xffffffffu);
    // The program itself was copied to m_dir, but the working directory does not exist, so the
    // start fails with ENOENT.
    CAlertCommand command((m_dir / "missing-folder").string());
    command.setServerAddress("adm.example:80");
    command.setMD5Hash(hashOf(kHash));
    EXPECT_FALSE(command.execute());
    EXPECT_EQ(command.errorCode(), static_cast<uint32_t>(ENOENT));
    std::string log = capture.text();
    EXPECT_NE(log.find("ERROR: Path: alerter\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Command attempted: -s adm.example:80 -md5 - -alert time=now svr= svc= loglevel=0 "
                       "text=\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kHash), std::string::npos) << log;
    // The absent report proves that the program did not run at all, not merely that it ended with
    // an error.
    EXPECT_FALSE(std::filesystem::exists(m_report));
}
