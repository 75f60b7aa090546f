#pragma once
// A service plug-in of the host: made when the process object is built, then
// initialised and started in list order before the host's own set-up, and
// stopped and torn down in reverse order when it shuts down.

#include "sys/smartptr/RefCounter.h"

namespace wyv {

class ISvcPlugin : public virtual CRefCounter {
public:
    ~ISvcPlugin() override = default;
    virtual bool configure(int, char**, void*) { return true; }
    virtual void init() = 0;
    virtual void start() = 0;
    // Must return promptly and tolerate a second call.
    virtual void stop() = 0;
    virtual void teardown() = 0;
};

} // namespace wyv
