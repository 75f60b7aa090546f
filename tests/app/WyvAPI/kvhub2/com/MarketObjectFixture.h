#pragma once
// The market-data object tests' fixture: the shared connection without a
// gateway in a fresh folder, a main connection object to subscribe through,
// and the error text of the last failing call.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/WyvAPI/kvhub2/com/KvMainConnectionUnit.h"
#include "platform/com/AnsiText.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/TestEnv.h"

namespace kvtest {

inline std::u16string LastErrorText()
{
    com::IErrorInfo* info = nullptr;
    if (com::GetErrorInfo(0, &info) != com::S_OK || !info)
        return u"";
    com::BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string out(com::bstrView(text));
    com::SysFreeString(text);
    info->Release();
    return out;
}

// The object a Subscribe member handed out, as its own interface.
template <class I>
I* As(com::IDispatch* object)
{
    I* out = nullptr;
    if (object)
        object->QueryInterface(com::uuidof<I>(), reinterpret_cast<void**>(&out));
    return out;
}

inline std::string Text(com::BSTR b)
{
    std::string out = com::wideToAnsi(com::bstrView(b));
    com::SysFreeString(b);
    return out;
}

class TMarketObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", (Dir + "/data").c_str(), 1);
        kvcom::InitInternalServices();
        kvcom::InitMainConnection();
        kvcom::InternalServices().SetReportLog([this](const std::string& t) { Reports += t; });
        kvcom::MainConnection().SetInternalExerciseEnabled(false);
        ASSERT_EQ(kvcom::TKvMainConnection::_CreatorCreateInstance(nullptr, com::uuidof<kvtlb::IKvMainConnection>(),
                                                                   reinterpret_cast<void**>(&Connection)),
                  com::S_OK);
    }
    void TearDown() override
    {
        kvcom::InternalServices().InternalExceptionHandling = true;
        if (Connection)
            Connection->Release();
        EXPECT_FALSE(kvcom::MainConnection().EngineExists());
        kvcom::FreeMainConnection();
        kvcom::FreeInternalServices();
    }
    std::string Dir = wyv::test::freshFolder("kvmarket");
    std::string Reports;
    kvtlb::IKvMainConnection* Connection = nullptr;
};

} // namespace kvtest
