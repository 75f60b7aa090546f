// WyvClient: the gateway program.
#include "app/WyvClient/ProcessEntry.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    const int code = wyv::wyvClientMain(commandLine);
    // Other threads (the I/O thread among them) still run: no static
    // destructor may run under them.
    std::fflush(nullptr);
    ::_exit(code);
}
