#include <iostream>

#include "tools/common/StopSignals.h"
#include "tools/rtdclient/RtdClient.h"

int main(int argc, char** argv)
{
    rtdclient::Options options;
    if (const int status = rtdclient::parseOptions(argc, argv, options); status >= 0)
        return status;
    // SIGINT, SIGTERM and SIGQUIT end the run as its time-out does.
    wyv::tools::catchStopSignals("rtdclient");
    return rtdclient::run(options, std::cout, std::cerr);
}
