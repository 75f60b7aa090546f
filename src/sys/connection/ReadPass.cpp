#include "sys/connection/ReadPass.h"

#include <atomic>
#include <utility>
#include <vector>

namespace wyv {

namespace {

struct TPass {
    int depth = 0;
    bool lastFrame = false;
    std::vector<std::function<void()>> work;
    // The storage of the last flush's work, kept for the next pass's.
    std::vector<std::function<void()>> spare;
    std::vector<void (*)()> atEnd;
};

thread_local TPass t_pass;
std::atomic<uint64_t> g_passesEnded{0};

} // namespace

CReadPass::CReadPass() { ++t_pass.depth; }

CReadPass::~CReadPass()
{
    if (t_pass.depth == 1) {
        // Work that leaves more end work runs in the same end.
        for (size_t i = 0; i < t_pass.atEnd.size(); ++i)
            t_pass.atEnd[i]();
        t_pass.atEnd.clear();
        flush();
        g_passesEnded.fetch_add(1, std::memory_order_relaxed);
    }
    --t_pass.depth;
}

bool CReadPass::open() { return t_pass.depth > 0; }

void CReadPass::defer(std::function<void()> work)
{
    if (t_pass.depth == 0) {
        work();
        return;
    }
    t_pass.work.push_back(std::move(work));
}

void CReadPass::atEnd(void (*work)())
{
    if (t_pass.depth == 0) {
        work();
        return;
    }
    t_pass.atEnd.push_back(work);
}

void CReadPass::flush()
{
    // In the order it was left; work that leaves more runs in the same flush.
    while (!t_pass.work.empty()) {
        std::vector<std::function<void()>> due = std::exchange(t_pass.work, std::move(t_pass.spare));
        for (std::function<void()>& w : due)
            w();
        due.clear();
        if (t_pass.work.empty())
            t_pass.work.swap(due);
        else
            t_pass.spare = std::move(due);
    }
}

uint64_t CReadPass::passesEnded() { return g_passesEnded.load(std::memory_order_relaxed); }

bool CReadPass::lastFrame() { return t_pass.lastFrame; }

CReadPass::CFrameMark::CFrameMark(bool last) : m_outer(std::exchange(t_pass.lastFrame, last)) {}

CReadPass::CFrameMark::~CFrameMark() { t_pass.lastFrame = m_outer; }

} // namespace wyv
