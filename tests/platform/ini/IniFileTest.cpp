/*
 * Checks reading, editing and writing of ini files, comparing exact file bytes as well as the
 * values returned. Reads go both through a loaded CIniFile and through the one-shot functions,
 * which must agree. Writes must change one line and keep the rest, refuse input that would break
 * the line structure, and replace the file as a whole. One test forks two writers onto the same
 * file to show that the read-change-write cycle is not interleaved between processes.
 */
#include "platform/ini/IniFile.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace wyv::platform;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = wyv::test::freshFolder("ini"); }
    std::string put(const std::string& text, const char* name = "Update.Ini")
    {
        std::string path = m_dir + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before the path is handed out.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string m_dir;
};

// Only the permission bits are kept; 0 means that stat failed, and no test expects that value.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

TEST_F(IniFileTest, ReadsWithDefaults)
{
    // The sample mixes a byte order mark, CRLF and LF endings, a key before the first section,
    // duplicates, unbalanced quotes, a section name differing only in case and a last line without
    // a newline.
    const std::string path =
        put("\xEF\xBB\xBF; leading comment\r\n"
            "orphan=nowhere\r\n"
            "[UpdateInfo]\r\n"
            "  AutoupdateURL =  https://h/u?a=b  \r\n"
            "Mandatory=1\r\n"
            "# another comment\r\n"
            "Quoted=\"  spaced  \"\r\n"
            "Single='x'\r\n"
            "Half=\"x\r\n"
            "Empty=\r\n"
            "garbage line\r\n"
            "Dup=first\r\n"
            "Dup=second\r\n"
            "[ EMULATION ]\n"
            "EMUL = -12abc\n"
            "Port=+443\n"
            "Big=99999999999999999999\n"
            "Text=abc\n"
            "[updateinfo]\n"
            "Later=hidden\n"
            "[Last]\n"
            "NoEol=end");
    CIniFile ini;
    ASSERT_EQ(CIniFile::load(path, ini), IniStatus::Ok);
    // "DEFAULT" marks a lookup that must find nothing, which sets a missing key apart from
    // "Empty", whose value is truly empty. Matching ignores case, blanks around names and values
    // go, and one pair of matching quotes is stripped, while the lone quote of "Half" stays.
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"UpdateInfo", "AutoupdateURL", "https://h/u?a=b"},
        {"UPDATEINFO", "autoupdateurl", "https://h/u?a=b"},
        {"UpdateInfo", "Mandatory", "1"},
        {"UpdateInfo", "Quoted", "  spaced  "},
        {"UpdateInfo", "Single", "x"},
        {"UpdateInfo", "Half", "\"x"},
        {"UpdateInfo", "Empty", ""},
        {"UpdateInfo", "Dup", "first"},
        {"UpdateInfo", "Later", "DEFAULT"}, // only the first section of a name counts
        {"UpdateInfo", "garbage line", "DEFAULT"},
        {"UpdateInfo", "orphan", "DEFAULT"},
        {"", "orphan", "DEFAULT"},
        {"UpdateInfo", "Missing", "DEFAULT"},
        {"Missing", "Mandatory", "DEFAULT"},
        {"emulation", "EMUL", "-12abc"},
        {"Last", "NoEol", "end"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.readString(c.section, c.key, "DEFAULT"), c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(iniReadString(path, c.section, c.key, "DEFAULT"), c.expected) << c.section << "/" << c.key;
    }
    // A leading number is enough, so "-12abc" gives -12, and a plus sign is accepted. Text without
    // digits, a missing key and a number too large for int64_t give the default 7.
    struct IntCase {
        const char* key;
        int64_t expected;
    } ints[] = {{"EMUL", -12}, {"Port", 443}, {"Big", 7}, {"Text", 7}, {"Missing", 7}};
    for (const IntCase& c : ints)
        EXPECT_EQ(iniReadInt(path, "EMULATION", c.key, 7), c.expected) << c.key;
    // sections() lists both spellings of the repeated name, but keys() looks only into the first,
    // so "Later" is absent. Both "Dup" entries are listed although a read returns the first.
    // Comments and the line without '=' are no keys.
    EXPECT_EQ((ini.sections()), (std::vector<std::string>{"UpdateInfo", "EMULATION", "updateinfo", "Last"}));
    EXPECT_EQ((ini.keys("updateInfo")), (std::vector<std::string>{"AutoupdateURL", "Mandatory", "Quoted", "Single",
                                                                  "Half", "Empty", "Dup", "Dup"}));

    // A missing file, or one below a missing folder, reads as defaults.
    EXPECT_EQ(iniReadString(m_dir + "/none.ini", "UpdateInfo", "Mandatory", "d"), "d");
    EXPECT_EQ(iniReadInt(m_dir + "/no/such/file.ini", "UpdateInfo", "Mandatory", -3), -3);
}

TEST_F(IniFileTest, WritesKeepEverythingElse)
{
    // A null `before` means that the file does not exist yet; `after` is the complete expected
    // content. Replacing keeps the key's spelling in the file but rewrites the rest of the line,
    // so "MANDATORY = 0 ; no" becomes "MANDATORY=1". New lines take the file's own ending, and an
    // unterminated last line is ended before a section is appended.
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"new file", nullptr, "UpdateInfo", "Mandatory", "1", "[UpdateInfo]\nMandatory=1\n"},
        {"replace keeps spelling", "; c\r\n[updateinfo]\r\nMANDATORY = 0 ; no\r\n\r\n", "UpdateInfo", "mandatory", "1",
         "; c\r\n[updateinfo]\r\nMANDATORY=1\r\n\r\n"},
        {"add after last key", "[A]\nx=1\n; note\n\n[B]\ny=2\n", "a", "z", "3", "[A]\nx=1\nz=3\n; note\n\n[B]\ny=2\n"},
        {"add to empty section", "[A]\n; only comment\n[B]\n", "A", "k", "v", "[A]\nk=v\n; only comment\n[B]\n"},
        {"new section appended", "[A]\r\nx=1", "B", "k", "v w", "[A]\r\nx=1\r\n[B]\r\nk=v w\r\n"},
        {"first of duplicates", "[A]\nk=1\nk=2\n", "A", "K", "9", "[A]\nk=9\nk=2\n"},
        {"unparsed lines kept", "[A\nno equals\n[A]\n", "A", "k", "", "[A\nno equals\n[A]\nk=\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = m_dir + "/w.ini";
        // All cases share one file name, so the last result must go first; the "new file" case
        // depends on there being none.
        std::filesystem::remove(path);
        if (c.before)
            put(c.before, "w.ini");
        std::string error;
        ASSERT_EQ(iniWriteString(path, c.section, c.key, c.value, &error), IniStatus::Ok) << error;
        EXPECT_EQ(slurp(path), c.after);
        EXPECT_EQ(iniReadString(path, c.section, c.key, "DEFAULT"), c.value);
    }
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldAddLines)
{
    // A line break in a value would become a line of its own: the first case would otherwise add a
    // section [Evil] to the file. Names are refused when they would read back differently, such as
    // a key that holds '=' or begins like a comment or a section.
    const std::string path = put("[A]\nk=1\n");
    struct Case {
        const char* section;
        const char* key;
        // A std::string with an explicit length, because building it from a plain literal would
        // stop at the embedded NUL and lose the byte under test.
        std::string value;
    } cases[] = {
        {"A", "k", "1\n[Evil]\nx=1"},
        {"A", "k", "1\r2"},
        {"A", "k", std::string("a\0b", 3)},
        {"A]x", "k", "v"},
        {"A\n", "k", "v"},
        {"", "k", "v"},
        {"A", "", "v"},
        {"A", "k=x", "v"},
        {"A", ";k", "v"},
        {"A", " k", "v"},
        {"A", "[k", "v"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iniWriteString(path, c.section, c.key, c.value), IniStatus::BadName) << c.section << "/" << c.key;
    // One comparison after all the attempts suffices, since a single accepted write would have
    // altered the text.
    EXPECT_EQ(slurp(path), "[A]\nk=1\n");
}

TEST_F(IniFileTest, FilesAreOwnerOnlyAndReplacedWhole)
{
    const std::string path = m_dir + "/Update.Ini";
    ASSERT_EQ(iniWriteString(path, "UpdateInfo", "CurrentVersion", "1.2"), IniStatus::Ok);
    EXPECT_EQ(modeOf(path), 0600u);

    // Opens the file to everyone first. The rewrite must carry the mode over but strip write
    // permission for group and others: 0666 without 0022 is 0644.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_EQ(iniWriteString(path, "UpdateInfo", "LatestVersion", "1.3"), IniStatus::Ok);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // a new file renamed over the old one
    EXPECT_EQ(after.st_mode & 0777, 0644u); // nobody else may write it
    EXPECT_EQ(slurp(path), "[UpdateInfo]\nCurrentVersion=1.2\nLatestVersion=1.3\n");

    // No temporary file is left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir))
        ++entries;
    EXPECT_EQ(entries, 1u);

    // Without the folder the write fails with a reason and creates nothing.
    std::string error;
    EXPECT_EQ(iniWriteString(m_dir + "/Update/Update.Ini", "UpdateInfo", "k", "v", &error), IniStatus::IoError);
    // The message has to name the file it could not write.
    EXPECT_NE(error.find("Update.Ini"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/Update"));
}

// Two processes write keys of their own to one file at once: every write
// of both is there afterwards.
TEST_F(IniFileTest, TwoProcessesWritingAtOnceLoseNothing)
{
    const std::string path = m_dir + "/Shared.ini";
    constexpr int kKeys = 100;
    // The pipe is a starting gate. Nobody writes to it; each child blocks in read until the last
    // write end is closed, and then sees end of file.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> writers;
    for (const char* who : {"a", "b"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char start;
            // The child had to close its inherited write end before this read, or it would hold
            // the gate shut itself and wait forever. A result other than 0 means a stray byte or a
            // failed read.
            if (::read(go[0], &start, 1) != 0) // both start when the pipe closes
                ::_exit(2);
            for (int i = 0; i < kKeys; ++i)
                if (iniWriteString(path, "Keys", std::string(who) + std::to_string(i), std::to_string(i)) !=
                    IniStatus::Ok)
                    ::_exit(3);
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Exit status 2 means the gate failed and 3 that a write was refused; the raw status is
        // printed to tell them apart.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    CIniFile file;
    ASSERT_EQ(CIniFile::load(path, file), IniStatus::Ok);
    // 2 * 100 = 200 keys: a lost update would give fewer, and a key added twice would give more.
    // Reading with the default -1 then tells a missing key from the value 0 that both writers
    // store first.
    EXPECT_EQ(file.keys("Keys").size(), 2u * kKeys);
    for (const char* who : {"a", "b"})
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(file.readInt("Keys", std::string(who) + std::to_string(i), -1), i) << who << i;
}

TEST_F(IniFileTest, RemovingKeysAndSections)
{
    const std::string path = put("[A]\nx=1\ny=2\n[B]\nz=3\n");
    CIniFile ini;
    ASSERT_EQ(CIniFile::load(path, ini), IniStatus::Ok);
    // The edits work on the loaded object, and names ignore case. Each returns whether something
    // was removed, so the same call gives false the second time. The file is compared after
    // save().
    EXPECT_TRUE(ini.removeKey("a", "X"));
    EXPECT_FALSE(ini.removeKey("a", "X"));
    EXPECT_TRUE(ini.removeSection("b"));
    EXPECT_FALSE(ini.hasSection("B"));
    EXPECT_FALSE(ini.removeSection("B"));
    ASSERT_EQ(ini.save(path), IniStatus::Ok);
    EXPECT_EQ(slurp(path), "[A]\ny=2\n");
}
