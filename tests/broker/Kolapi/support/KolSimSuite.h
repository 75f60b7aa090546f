// A test suite that shares one simulated front end: started before the
// suite's first test in the test root's folder Suite::kSimFolder, with
// Suite::SimOptions() when the suite gives them, and stopped after its last.
// The library started in the suite trusts the simulator's CA (KOLAPI_CA_FILE).
//
//   class MyTest : public kolapi::test::TKolSimSuite<MyTest> {
//   public:
//       static constexpr const char* kSimFolder = "kolsim-mine";
//   };
#pragma once

#include <gtest/gtest.h>

#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/support/TestEnv.h"

namespace kolapi::test {

template <class Suite>
class TKolSimSuite : public ::testing::Test {
public:
    static TKolSimOptions SimOptions() { return {}; }
    static void SetUpTestSuite()
    {
        Sim = new TKolSim(wyv::test::testRoot() / Suite::kSimFolder, Suite::SimOptions());
        Ca = new wyv::test::ScopedEnv("KOLAPI_CA_FILE", Sim->CaFile().c_str());
    }
    static void TearDownTestSuite()
    {
        delete Ca;
        Ca = nullptr;
        delete Sim;
        Sim = nullptr;
    }

protected:
    static inline TKolSim* Sim = nullptr;
    static inline wyv::test::ScopedEnv* Ca = nullptr;
};

} // namespace kolapi::test
