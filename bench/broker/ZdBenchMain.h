// The main of the Zd benchmarks: they run inside a temporary folder of their
// own, with the logger's folder, the user dump and the state folder pointed
// into it, so that nothing lands in the checkout or the caller's folder. And
// the instrument they trade.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "broker/Zd/library/ZdApi.h"

inline int RunZdBenchmarks(int argc, char** argv)
{
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/zdbench.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("WYV_LOGGER_DIR", folder.c_str(), 1);
    ::setenv("ZD_USER_DUMP_FILE", (folder + "/userdump.txt").c_str(), 1);
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    const std::filesystem::path caller = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        status = 1;
    } else {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::filesystem::current_path(caller);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}

// Instrument `id` as the benchmarks trade it: type 1, four decimals, quoted in
// 30001, in the portfolio when `inPortfolio`.
inline zd::ZdIInstrument BenchInstrument(std::int32_t id, bool inPortfolio)
{
    zd::ZdIInstrument r{};
    r.InstrumentId = id;
    r.InstrumentType = 1;
    r.Decimals = 4;
    r.SecondCurrencyId = 30001;
    r.ContractSize = 1;
    r.PortfolioStatus = inPortfolio ? 1 : 0;
    r.Version = 1;
    return r;
}
