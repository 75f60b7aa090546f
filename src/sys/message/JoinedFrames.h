#pragma once
// The frames of a run of messages joined in one buffer, for the links that
// send the very same run: each writes the one buffer, a single piece, rather
// than a piece per frame. The first link to send a run leaves the run here;
// a link that sends it after joins the frames once, for itself and the rest.
// Lives for one pass over the links, on one thread.

#include "sys/memory/DataBlock.h"
#include "sys/message/MessagePtr.h"

#include <cstddef>
#include <vector>

namespace wyv {

class CJoinedFrames {
public:
    CJoinedFrames() = default;
    ~CJoinedFrames() { setJoined(nullptr, 0); }
    CJoinedFrames(const CJoinedFrames&) = delete;
    CJoinedFrames& operator=(const CJoinedFrames&) = delete;

    // Whether these are the messages of the run, in its order. The run holds
    // its messages, so a block of theirs is not another's at the same place.
    bool isRun(const std::vector<LMessagePtr<CWyvMessage>>& messages) const
    {
        if (messages.size() != m_run.size())
            return false;
        for (size_t i = 0; i < messages.size(); ++i)
            if (messages[i].block() != m_run[i].block())
                return false;
        return true;
    }
    // These messages are the run from now on; nothing joined yet.
    void startRun(const std::vector<LMessagePtr<CWyvMessage>>& messages)
    {
        setJoined(nullptr, 0);
        m_run = messages;
    }
    // The run's frames joined (null until a link joined them), with one
    // reference of this object's.
    WYV_Data_Block* joined() const { return m_joined; }
    size_t bytes() const { return m_bytes; }
    // Takes over a reference to the block.
    void setJoined(WYV_Data_Block* block, size_t bytes)
    {
        if (m_joined)
            m_joined->releaseReference();
        m_joined = block;
        m_bytes = bytes;
    }

private:
    std::vector<LMessagePtr<CWyvMessage>> m_run;
    WYV_Data_Block* m_joined = nullptr;
    size_t m_bytes = 0;
};

} // namespace wyv
