// Every class of the market-data and symbol tables built, sealed, read back from a
// copy of its frame and dumped, with no field, with every field at zero and empty,
// at its type's largest and at its smallest value (cases written from the data by
// gen_class_cases.py); and all their frames read by the independent decoder.
#include "tests/da/ClassCases.h"
#include "tests/da/MainSupport.h"

#include <fstream>

using namespace wyv;
using namespace wyv::test;

TEST(MainClassCases, EveryClassRoundTripsAtTheEdgesOfItsTypes)
{
    registerMainFamily();
    CCaseRun run;
    for (const CClassCase& c : classCases()) {
        SCOPED_TRACE(c.name);
        c.run(run);
    }
    const std::string folder = freshFolder("classcases");
    std::ofstream(folder + "/frames.bin", std::ios::binary) << run.frames;
    EXPECT_EQ(runDecoder(folder + "/frames.bin", folder + "/decoded.txt", {"system_fields.csv", "main_fields.csv"}),
              run.decoded);
    // One frame per class that carries records, kept as the fuzz target's seeds.
    const std::string seeds = folder + "/seeds/";
    std::filesystem::create_directories(seeds);
    for (const auto& [name, frame] : run.seeds)
        std::ofstream(seeds + name, std::ios::binary) << frame;
}
