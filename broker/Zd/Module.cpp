// Part of the shared library only: a library unloaded while started
// finishes itself first.
#include "broker/Zd/library/Library.h"

namespace {
__attribute__((destructor)) void FinalizeOnUnload()
{
    try {
        if (zd::Library().Initialized)
            zd::Finalize();
    } catch (...) {
    }
}
} // namespace
