// Stand-in of the outside update program ("Update.exe"): appends its
// arguments, one a line, to "update-args.txt" in its working folder, then
// does what $KOLUPDATE_OUTCOME says: "done" (default) or "failed" signals
// that named event; "exit" just ends; "hang" waits to be killed.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/events/NamedEvent.h"

int main(int argc, char** argv)
{
    {
        std::ofstream out("update-args.txt", std::ios::app);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
        out << "--\n";
    }
    const char* outcome = std::getenv("KOLUPDATE_OUTCOME");
    const std::string what = outcome ? outcome : "done";
    if (what == "exit")
        return 0;
    if (what == "hang") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const char* name = what == "failed" ? "VCS_WorkFailedEvent_500E6402-56C9-4936-A2BD-0E21924309D4"
                                        : "VCS_WorkDoneEvent_500E6402-56C9-4936-A2BD-0E21924309D4";
    wyv::platform::CNamedEvent event;
    if (wyv::platform::CNamedEvent::open(name, event) != wyv::platform::EventStatus::Ok)
        return 2;
    event.signal();
    // Stay a moment, as an installer would, so the waiter sees the event first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
