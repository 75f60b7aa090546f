#pragma once
// The data objects' tests without a gateway: the shared connection with its
// engine in the test's own folder, objects made as the library makes them,
// and the error text of the thread's last failing call.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "platform/com/AnsiText.h"
#include "platform/com/ErrorInfo.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/support/TestEnv.h"

namespace kvtest {

template <class T, class I>
I* create()
{
    I* out = nullptr;
    EXPECT_EQ(T::_CreatorCreateInstance(nullptr, com::uuidof<I>(), reinterpret_cast<void**>(&out)), com::S_OK);
    return out;
}

// Queries q for I; the caller releases it.
template <class I>
I* as(com::IUnknown* q)
{
    I* out = nullptr;
    EXPECT_EQ(q->QueryInterface(com::uuidof<I>(), reinterpret_cast<void**>(&out)), com::S_OK);
    return out;
}

inline std::u16string errorText()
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

// The text of b, which it frees.
inline std::string Text(com::BSTR b)
{
    std::string out = com::wideToAnsi(com::bstrView(b));
    com::SysFreeString(b);
    return out;
}

// The shared connection without its own exercise, its data in dir (dataHome
// points there until the caller drops it, after EndObjects), its reports kept
// in reports; connection, a main connection object on it.
inline void StartObjects(const std::string& dir, std::unique_ptr<wyv::test::ScopedEnv>& dataHome, std::string& reports,
                         kvtlb::IKvMainConnection*& connection)
{
    dataHome = std::make_unique<wyv::test::ScopedEnv>("XDG_DATA_HOME", (dir + "/data").c_str());
    kvcom::InitInternalServices();
    kvcom::InitMainConnection();
    kvcom::InternalServices().SetReportLog([&reports](const std::string& t) { reports += t; });
    kvcom::MainConnection().SetInternalExerciseEnabled(false);
    ASSERT_EQ(kvcom::TKvMainConnection::_CreatorCreateInstance(nullptr, com::uuidof<kvtlb::IKvMainConnection>(),
                                                               reinterpret_cast<void**>(&connection)),
              com::S_OK);
}

// connection released: the engine must be gone with it.
inline void EndObjects(kvtlb::IKvMainConnection* connection)
{
    if (connection)
        connection->Release();
    EXPECT_FALSE(kvcom::MainConnection().EngineExists());
    kvcom::FreeMainConnection();
    kvcom::FreeInternalServices();
}

class KvObjectFixture : public ::testing::Test {
protected:
    void SetUp() override { StartObjects(Dir, DataHome, Reports, Connection); }
    void TearDown() override
    {
        kvcom::KvRunPassEndCleanups();
        EndObjects(Connection);
    }
    ulmar::TUlmarConnection& Engine() { return *kvcom::MainConnection().Engine(); }
    // The default interface the connection handed out, as I.
    template <class I>
    static I* As(com::IDispatch* object)
    {
        I* out = nullptr;
        if (object) {
            EXPECT_EQ(object->QueryInterface(com::uuidof<I>(), reinterpret_cast<void**>(&out)), com::S_OK);
            object->Release();
        }
        return out;
    }
    static std::u16string ErrorText() { return errorText(); }
    // The error text of a call made with internal exception handling off.
    template <class Call>
    static std::u16string FailureOf(Call&& call)
    {
        kvcom::InternalServices().InternalExceptionHandling = false;
        const com::HRESULT hr = call();
        kvcom::InternalServices().InternalExceptionHandling = true;
        return com::FAILED(hr) ? ErrorText() : u"(succeeded)";
    }

    std::string Dir = wyv::test::freshFolder("kvobjects");
    std::unique_ptr<wyv::test::ScopedEnv> DataHome;
    std::string Reports;
    kvtlb::IKvMainConnection* Connection = nullptr;
};

} // namespace kvtest
