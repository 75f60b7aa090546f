#pragma once
// The market-data object tests' fixture: the shared connection without a
// gateway in a fresh folder and a main connection object to subscribe
// through (the steps and helpers are KvObjectFixture.h's).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/app/kvhub2/com/support/KvObjectFixture.h"

namespace kvtest {

// The object a Subscribe member handed out, as its own interface.
template <class I>
I* As(com::IDispatch* object)
{
    I* out = nullptr;
    if (object)
        object->QueryInterface(com::uuidof<I>(), reinterpret_cast<void**>(&out));
    return out;
}

class TMarketObjectTest : public ::testing::Test {
protected:
    void SetUp() override { StartObjects(Dir, DataHome, Reports, Connection); }
    void TearDown() override
    {
        kvcom::InternalServices().InternalExceptionHandling = true;
        EndObjects(Connection);
    }
    std::string Dir = wyv::test::freshFolder("kvmarket");
    std::unique_ptr<wyv::test::ScopedEnv> DataHome;
    std::string Reports;
    kvtlb::IKvMainConnection* Connection = nullptr;
};

} // namespace kvtest
