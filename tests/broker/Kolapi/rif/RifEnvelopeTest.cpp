// The call frame: request heads, response bodies with their checks and log
// lines, the status queries of a method and the completion callback.
#include <gtest/gtest.h>

#include "tests/broker/Kolapi/RifTestSupport.h"
#include "broker/Kolapi/rif/RifRequests.h"

using namespace kolapi;
using kolapi::test::FromHex;
using kolapi::test::Hex;
using kolapi::test::RifLogCapture;

namespace {

std::string Body(const TRifRequest& r)
{
    TRifMemoryStream s;
    r.Serialize(s);
    return Hex(s);
}

TEST(RifEnvelope, RequestHeads)
{
    TRifListExpireTimesRequest none;
    EXPECT_EQ(Body(none), "00 00 00 00 29 FF FF FF F6 00 00 00 00");
    TRifCloseTicketRequest absent; // three integers, never set
    EXPECT_EQ(Body(absent), "00 00 00 00 B9 FF FF FF F6 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00");
    TRifAcceptOrderRequest accept;
    accept.SetParams(1, 2, 3, 4, 1.5, 6);
    EXPECT_EQ(Body(accept),
              "00 00 00 00 09 FF FF FF F6 00 00 00 06 00 00 00 05 00 00 00 01 00 00 00 05 00 00 00 02 00 00 00 05 "
              "00 00 00 03 00 00 00 05 00 00 00 04 00 00 00 08 3F F8 00 00 00 00 00 00 00 00 00 05 00 00 00 06");
    // Refilling frees the earlier parameters.
    accept.SetParams(0, 0, 0, 0, 0, 7);
    EXPECT_NE(Body(accept).find("00 00 00 05 00 00 00 07"), std::string::npos);
}

struct ResponseCase {
    const char* name;
    const char* body;
    std::int32_t status;
    bool transport, business, runtime, result;
    const char* error; // expected ERifException text, "" for none
};

TEST(RifEnvelope, ResponseBodies)
{
    const ResponseCase cases[] = {
        {"null result", "00 00 00 00 00 00 00 00 00", 0, false, false, false, false, ""},
        // Bytes after the object mean it was misread: refused, so the worker
        // fails the call instead of handing out what was read.
        {"integer result and extra bytes", "00 00 00 00 00 00 00 00 05 00 00 00 07 EE EE", 0, false, false, false, true,
         "Incorrect response. 2 bytes left after the stored object."},
        {"flag 1", "01 00 00 00 00 00 00 00 05 00 00 00 07", 0, false, false, false, true, ""},
        {"business 17", "00 FF FF FF FF 00 00 00 65 00 00 00 01 00 00 00 11", -1, false, true, false, false, ""},
        {"runtime", "00 FF FF FF FF 00 00 00 0D 00 00 00 09 00 00 00 01 00 6D 00 00 00 00", -1, false, false, true,
         false, ""},
        {"no error object", "00 FF FF FF FF 00 00 00 00", -1, false, false, false, false,
         "Incorrect response. No error object for exception."},
        {"string as error object", "00 FF FF FF FF 00 00 00 09 00 00 00 00", -1, false, false, false, false,
         "Incorrect response. No error object for exception."},
        {"exception -2", "00 FF FF FF FE 00 00 00 09 00 00 00 01 00 78", -2, true, false, false, false, ""},
        // Another status is a server exception too: it must not pass as success.
        {"status 7", "00 00 00 00 07 00 00 00 09 00 00 00 01 00 78", 7, true, false, false, false, ""},
        {"unregistered result", "00 00 00 00 00 00 00 00 94 00 00 00 01", 0, false, false, false, false,
         "Incorrect response. 4 bytes left after the stored object."},
        {"unregistered element of a list", "00 00 00 00 00 FF FF FF F6 00 00 00 01 00 00 00 94 00 00 00 01", 0, false,
         false, false, true, "Incorrect response. 4 bytes left after the stored object."},
    };
    for (const auto& c : cases) {
        TRifMethod m(0, 0);
        auto bytes = FromHex(c.body);
        TRifMemoryStream s(bytes.data(), bytes.size());
        std::string error;
        try {
            m.Response->Deserialize(s);
        } catch (const ERifException& e) {
            error = e.what();
        }
        m.State = TRifMethod::stAnswered;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(m.GetStatus(), c.status) << c.name;
        EXPECT_EQ(m.IsTransportError(), c.transport) << c.name;
        EXPECT_EQ(m.IsBusinessError(), c.business) << c.name;
        EXPECT_EQ(m.IsRuntimeError(), c.runtime) << c.name;
        EXPECT_EQ(m.GetResult() != nullptr, c.result) << c.name;
        EXPECT_EQ(m.HasError(), c.transport || c.business || c.runtime) << c.name;
    }
}

// Every status but 0 (success) and -1 (error object) is a server exception
// with the text of its string object; it never reads as a success without a
// result, whether the status is -2 or one no server should send.
TEST(RifEnvelope, StatusTable)
{
    struct Case {
        std::int32_t status;
        bool transport;
    };
    const Case cases[] = {{0, false}, {-1, false}, {-2, true},        {1, true},        {-3, true},
                          {7, true},  {100, true}, {INT32_MIN, true}, {INT32_MAX, true}};
    for (const Case& c : cases) {
        for (const bool text : {true, false}) {
            TRifMemoryStream s;
            RifStreamWriter::WriteByte(s, 0);
            RifStreamWriter::WriteInteger(s, c.status);
            if (c.status == -1) {
                TRifBusinessError(3).WriteFull(s);
            } else if (text) {
                TRifString(u"boom").WriteFull(s);
            } else {
                TRifInteger(9).WriteFull(s);
            }
            s.SetPosition(0);
            TRifMethod m(0, 0);
            m.Response->Deserialize(s);
            const std::string name = std::to_string(c.status) + (text ? " string" : " integer");
            EXPECT_EQ(m.GetStatus(), c.status) << name;
            EXPECT_TRUE(m.IsTransportError()) << name << ": not answered yet";
            m.State = TRifMethod::stAnswered;
            EXPECT_EQ(m.IsTransportError(), c.transport) << name;
            EXPECT_EQ(m.HasError(), c.status != 0) << name;
            EXPECT_EQ(m.IsBusinessError(), c.status == -1) << name;
            EXPECT_FALSE(m.IsRuntimeError()) << name;
            EXPECT_EQ(m.GetResult() != nullptr, c.status == 0) << name;
            EXPECT_EQ(m.GetExceptionMessage(), c.transport && text ? u"boom" : u"") << name;
        }
    }
}

TEST(RifEnvelope, ResponseLogLinesAndTexts)
{
    RifLogCapture log;
    TRifMethod m(0, 0);
    auto bytes = FromHex("00 FF FF FF FE 00 00 00 09 00 00 00 02 00 68 00 69");
    TRifMemoryStream s(bytes.data(), bytes.size());
    m.Response->Deserialize(s);
    EXPECT_EQ(m.GetExceptionMessage(), u"hi");
    auto rt = FromHex("00 FF FF FF FF 00 00 00 0D 00 00 00 09 00 00 00 01 00 6D 00 00 00 09 00 00 00 01 00 73");
    TRifMethod r(0, 0);
    TRifMemoryStream s2(rt.data(), rt.size());
    r.Response->Deserialize(s2);
    const std::vector<std::string> want = {"EXCEPTION RifResponse.DeSerialize: hi", "RUNTIME EXCEPTION in RifResponse",
                                           "RUNTIME EXCEPTION message:m", "RUNTIME EXCEPTION stack:s"};
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NE(lines[i].find(want[i]), std::string::npos) << lines[i];
}

TEST(RifEnvelope, ShortBodyKeepsWhatWasRead)
{
    auto bytes = FromHex("00 FF FF FF FF 00 00 00 65 00 00");
    TRifMethod m(0, 0);
    TRifMemoryStream s(bytes.data(), bytes.size());
    EXPECT_THROW(m.Response->Deserialize(s), ERifReadException);
    EXPECT_EQ(m.GetStatus(), -1);
    EXPECT_EQ(m.GetErrorObject(), nullptr);
}

TEST(RifEnvelope, MethodStates)
{
    TRifMethod m(2, 5);
    EXPECT_EQ(m.Id, -1);
    EXPECT_EQ(m.State, TRifMethod::stCreated);
    EXPECT_EQ(m.SendFailed, -1);
    EXPECT_EQ(m.GetQueueId(), 2);
    EXPECT_TRUE(m.IsTransportError()); // not answered yet
    EXPECT_EQ(m.GetStatus(), 0);
    EXPECT_FALSE(m.IsIssuingCall());
    m.SetRequest(new TRifIssueExecutionReportRequest());
    EXPECT_TRUE(m.IsIssuingCall());
    for (std::int32_t st : {2, 3, 4, 5}) {
        m.State = st;
        EXPECT_TRUE(m.HasError()) << st;
    }
    m.State = TRifMethod::stAnswered;
    EXPECT_FALSE(m.HasError());
    m.Response.reset();
    EXPECT_EQ(m.GetStatus(), TRifMethod::NoResponseStatus);
    EXPECT_EQ(m.GetResult(), nullptr);
}

TEST(RifEnvelope, CallbackSendsStateAndMethod)
{
    struct Seen {
        winmsg::WPARAM w = 0;
        winmsg::LPARAM l = 0;
        int count = 0;
    };
    static Seen seen;
    seen = {};
    winmsg::HWND wnd =
        winmsg::CreateWindow([](winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM w, winmsg::LPARAM l) -> winmsg::LRESULT {
            if (msg == winmsg::WM_USER + 9) {
                seen.w = w;
                seen.l = l;
                ++seen.count;
            }
            return 0;
        });
    TRifMethod m(0, 0);
    m.State = TRifMethod::stAnswered;
    m.SetMessageCallBack(1, wnd, winmsg::WM_USER + 9);
    m.CallBack->Execute();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.w, 6u);
    EXPECT_EQ(seen.l, reinterpret_cast<winmsg::LPARAM>(&m));

    RifLogCapture log;
    m.SetMessageCallBack(1, static_cast<winmsg::HWND>(-1), winmsg::WM_USER + 9);
    m.CallBack->Execute();
    EXPECT_EQ(seen.count, 1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("TMessageCallBack.Failed "), std::string::npos);
    winmsg::DestroyWindow(wnd);
}

} // namespace
