#pragma once
// A processor fault becomes an exception only in code whose compiler lets a
// trapping instruction unwind: g++ with -fnon-call-exceptions. Clang takes
// loads, stores and divisions as unable to throw and drops the handlers
// around them, so in its builds the translation has nowhere to land; the
// tests of it run in the g++ builds.

#include <gtest/gtest.h>

#if defined(__clang__)
#define WYV_SKIP_WITHOUT_FAULT_UNWINDING() GTEST_SKIP() << "clang's code cannot unwind from a trapping instruction"
#else
#define WYV_SKIP_WITHOUT_FAULT_UNWINDING() static_cast<void>(0)
#endif
