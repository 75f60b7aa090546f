#pragma once
// The I/O plug-in. The connection layer's one I/O thread (an epoll reactor)
// is started here; every socket of the gateway completes on it. It is not
// ended at stop: links closed during the shutdown still complete on it, and
// the process ends right after.

#include "app/WyvClient/SvcPlugin.h"

namespace wyv {

class CIOProcessor : public ISvcPlugin {
public:
    void init() override {}
    void start() override;
    void stop() override;
    void teardown() override;
};

} // namespace wyv
