// What the in-process benchmarks of kvhub2's COM objects share: the shared
// connection without its own exercise (each benchmark delivers its messages
// itself), a main connection object on it, and a host's sink that only
// counts its calls.
#pragma once

#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "tools/kvhost/EventSink.h"

namespace kvbench {

class TCountingSink : public kvhost::TEventSink {
public:
    using TEventSink::TEventSink;
    long Calls = 0;
    com::HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS*, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        ++Calls;
        return com::S_OK;
    }
};

// Once a process: the shared connection, and the main connection object the benchmark subscribes through.
inline kvtlb::IKvMainConnection* StartConnection()
{
    kvcom::InitInternalServices();
    kvcom::InitMainConnection();
    kvcom::MainConnection().SetInternalExerciseEnabled(false);
    kvtlb::IKvMainConnection* connection = nullptr;
    kvcom::TKvMainConnection::_CreatorCreateInstance(nullptr, kvtlb::IID_IKvMainConnection,
                                                     reinterpret_cast<void**>(&connection));
    return connection;
}

} // namespace kvbench
