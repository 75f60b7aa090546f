// Stand-in for the "alerter" program. It records how it was started in the
// file named by WYV_ALERTER_REPORT: its working directory, each argument and
// its standard input, one per line ("cwd=", "arg=", "stdin="). The report is
// written to a temporary name and renamed, so a reader never sees half of it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* report = std::getenv("WYV_ALERTER_REPORT");
    if (!report)
        return 2;
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd))
        return 3;

    std::string temporary = std::string(report) + ".part";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out)
        return 4;
    std::fprintf(out, "cwd=%s\n", cwd);
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "arg=%s\n", argv[i]);
    std::fprintf(out, "stdin=%s\n", input.c_str());
    std::fclose(out);
    return std::rename(temporary.c_str(), report) == 0 ? 0 : 5;
}
