// The COM layer's settings, the application key, the crash report and the
// failure path of a COM method with internal exception handling on and off.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "kvtlb/kvhub2.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

using namespace kvcom;

namespace {

// Made with the openssl command: AES-192 in 8-bit CFB under SHA-1 of the
// phrase and four zero bytes, the vector being a zero block encrypted under it.
constexpr const char* kPhrase = "Test pass phrase of 28 chars";
constexpr const char* kChartHostKey = "rSI3WSfi/6G6";
constexpr const char* kControlCharKey = "rIuQcvS2F9s="; // "Bad\x01Name"

// Sets the phrase and the log hook after freeing the old settings, as both belong to them. The
// hook captures the fixture, so TearDown frees the settings while the fixture still exists.
struct Services : ::testing::Test {
    void SetUp() override
    {
        FreeInternalServices();
        InternalServices().SetKeyPassPhrase(kPhrase);
        InternalServices().SetReportLog([this](const std::string& text) { logged += text; });
    }
    void TearDown() override { FreeInternalServices(); }
    std::string logged;
};

std::string errorDescription(std::u16string* source = nullptr)
{
    com::IErrorInfo* info = nullptr;
    // Without a recorded error the result is a marker text, so a failed comparison shows a
    // readable value.
    if (com::GetErrorInfo(0, &info) != com::S_OK || !info)
        return "<none>";
    com::BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string d(com::bstrView(text));
    com::SysFreeString(text);
    if (source) {
        info->GetSource(&text);
        *source = com::bstrView(text);
        com::SysFreeString(text);
    }
    info->Release();
    return std::string(d.begin(), d.end());
}

} // namespace

TEST_F(Services, Defaults)
{
    TInternalServices& s = InternalServices();
    EXPECT_TRUE(s.InternalExceptionHandling);
    EXPECT_TRUE(s.Int64Supported);
    EXPECT_EQ(s.KeyApplicationName, "User");
    EXPECT_EQ(s.GetApplicationName(), "Not Specified");
    EXPECT_FALSE(s.GetModuleFilePath().empty());
    // The folder keeps its trailing slash, so a file name can be appended directly and the folder
    // is a true prefix of the file path.
    EXPECT_EQ(s.GetModuleFolderPath().back(), '/');
    EXPECT_EQ(s.GetModuleFilePath().rfind(s.GetModuleFolderPath(), 0), 0u);
}

TEST_F(Services, ApplicationKey)
{
    TInternalServices& s = InternalServices();
    s.SetKey(kChartHostKey);
    EXPECT_EQ(s.KeyApplicationName, "ChartHost");
    EXPECT_EQ(s.Key, kChartHostKey);
    // Each refused key follows an accepted one, so User and the empty Key show a reset, not a
    // default that was never changed.
    for (const char* key : {"", kControlCharKey, "@@@@"}) {
        s.SetKey(kChartHostKey);
        s.SetKey(key);
        EXPECT_EQ(s.KeyApplicationName, "User") << key;
        EXPECT_EQ(s.Key, "") << key;
    }
    // A key read under another phrase gives an empty name, not damaged text.
    EXPECT_EQ(DecodeApplicationKey(kChartHostKey, "another phrase of 28 letters"), "");
}

TEST_F(Services, CrashReportTexts)
{
    TInternalServices& s = InternalServices();
    TCrashReport report = s.CrashReport("Boom");
    EXPECT_EQ(report.Message, "A \"kvhub\" error occurred within Not Specified.\n\nBoom");
    EXPECT_EQ(report.CloseCaption, "Close Not Specified");
    // Stops here on a wrong count, since Headers[5] could be out of range.
    ASSERT_EQ(report.Headers.size(), 6u);
    EXPECT_EQ(report.Headers[0].first, "kvhub version");
    EXPECT_EQ(report.Headers[0].second, "2.3.0.0");
    EXPECT_EQ(report.Headers[5], (std::pair<std::string, std::string>{"wendrix address", "Not detected yet"}));
    // With an empty name the message says "this application", but the caption keeps only "Close"
    // and a space. The empty error text also drops the blank line after the first sentence.
    s.SetApplicationName("");
    report = s.CrashReport("");
    EXPECT_EQ(report.Message, "A \"kvhub\" error occurred within this application.");
    EXPECT_EQ(report.CloseCaption, "Close ");
}

TEST_F(Services, FailingMemberWithHandlingOnSucceedsAndReports)
{
    // Starts non-empty, so the empty string afterwards shows that the body ran up to its throw.
    std::string out = "set";
    com::HRESULT hr = KvCall(u"kvhub2.KvIntServices", kvtlb::IID_IKvIntServices, [&] {
        out.clear();
        throw KvException("Invalid OrderStatus value: -1");
    });
    EXPECT_EQ(hr, com::S_OK);
    EXPECT_EQ(out, "");
    EXPECT_NE(logged.find("A \"kvhub\" error occurred within Not Specified.\n\nInvalid OrderStatus value: -1"),
              std::string::npos);
    EXPECT_NE(logged.find("kvhub application name: Not Specified"), std::string::npos);

    // With a file path set, the report goes to the file instead of the log. The log is cleared
    // first so that its emptiness at the end means something.
    InternalServices().SetBugReportFilePath("bugreport.txt");
    logged.clear();
    EXPECT_EQ(KvCall(u"kvhub2.KvIntServices", kvtlb::IID_IKvIntServices, [] { throw ERangeError(); }), com::S_OK);
    std::ifstream file("bugreport.txt");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("Range check error"), std::string::npos);
    EXPECT_EQ(logged, "");
}

TEST_F(Services, FailingMemberWithHandlingOffGivesItsResult)
{
    // With handling off a failure reaches the caller as an HRESULT plus error info, and nothing is
    // logged.
    InternalServices().InternalExceptionHandling = false;
    std::u16string source;
    com::HRESULT hr = KvCall(u"kvhub2.KvIntServices", kvtlb::IID_IKvIntServices,
                             [] { throw KvException("Invalid OrderStatus value: -1"); });
    EXPECT_EQ(hr, com::E_UNEXPECTED);
    EXPECT_EQ(errorDescription(&source), "Invalid OrderStatus value: -1");
    EXPECT_EQ(source, u"kvhub2.KvIntServices");

    // EOleSysError carries its own HRESULT, which passes through unchanged; 8007000E is
    // E_OUTOFMEMORY in hexadecimal.
    hr = KvCall(u"kvhub2.KvIntServices", kvtlb::IID_IKvIntServices, [] { throw EOleSysError(com::E_OUTOFMEMORY); });
    EXPECT_EQ(hr, com::E_OUTOFMEMORY);
    EXPECT_EQ(errorDescription(), "OLE error 8007000E");
    EXPECT_EQ(KvCall(u"kvhub2.KvIntServices", kvtlb::IID_IKvIntServices, [] { throw EAbort(); }), kAbortResult);
    // Even a thrown int is caught and becomes E_UNEXPECTED, so the caller gets an HRESULT and no
    // C++ exception.
    EXPECT_EQ(KvCall(u"kvhub2.KvIntServices", kvtlb::IID_IKvIntServices, [] { throw 42; }), com::E_UNEXPECTED);
    EXPECT_EQ(errorDescription(), "Unknown exception");
    EXPECT_EQ(KvCall(u"kvhub2.KvIntServices", kvtlb::IID_IKvIntServices, [] {}), com::S_OK);
    EXPECT_EQ(logged, "");
}
