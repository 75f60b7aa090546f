/*
 * Builds the help text as one string, with three values of the current run set into fixed wording.
 * It reads no settings itself: the caller works out the folders and the file name first and passes
 * them in. The defaults in the wording, such as port 5110 or the 1 s stop, are typed in here, so a
 * change to one of them in the program has to be repeated in this text.
 */
#include "app/WyvClient/Usage.h"

namespace wyv {

// The parameters do not follow the order of the text: dataFolder is printed first, then
// addressList, and logPath last. All three have the same type, so swapped arguments compile and
// simply print under the wrong label. With "/d", "IPList.xml" and "/l" for folder, list and log,
// the text reads "Data folder: /d", then "its address list IPList.xml names the servers", then
// "Log: /l". An empty value leaves its label with nothing after it.
std::string usageText(const std::string& logPath, const std::string& dataFolder, const std::string& addressList)
{
    // Neighbouring literals are joined by the compiler into one, so a "+" is needed only around
    // the three values. Each "+" must have a std::string on one side, because two literals cannot
    // be added. Every output line carries its own "\n", and a forgotten one runs two lines
    // together. A doubled backslash prints as one, so the registry key shows single separators.
    // Continuation lines are padded with blanks to the column of the explanations, which a longer
    // setting name would push out of line.
    return "Usage: WyvClient [-k | -h | --help | --version]\n"
           "\n"
           "The gateway: keeps the logged-in, compressed and encrypted links to the\n"
           "market-data and order service of its address list and serves local clients\n"
           "on 127.0.0.1, port 5110, with the same framed messages. One gateway runs per\n"
           "user. It runs until it is asked to stop, and by default stops 1 s after its\n"
           "last local client leaves. A start that finds this user's gateway running\n"
           "asks it to serve on (it then runs as if just started) and ends; one that\n"
           "finds it stopping waits for it to end and serves in its place.\n"
           "\n"
           "  -k         ask this user's running gateway to stop and return at once\n"
           "             (exit status 1 when none runs)\n"
           "  -h, --help print this text\n"
           "  --version  print the product version\n"
           "Other arguments are ignored.\n"
           "\n"
           "Settings: values of the user's registry key SOFTWARE\\TESSARON\\WENDRIX\n"
           "(wyvreg shows and changes them); a variable, when set, outranks its value.\n"
           "  WYV_PORT, LocalPort (DWORD)          local port, default 5110; 0: any free port\n"
           "  WYV_LISTEN_ALL, ListenAllAddresses   1: local clients on every address,\n"
           "                                       not only 127.0.0.1\n"
           "  WYV_DATA_DIR, DataDirectory          data folder (address list, user data); with\n"
           "                                       neither, data/ below Directory, else the\n"
           "                                       default below WYV_COMMON_DATA or XDG_DATA_HOME\n"
           "  WYV_LOG_DIR, LogDirectory            log folder\n"
           "  Directory                            application folder: its etc/TZDB.xml, the\n"
           "                                       time-zone database, else the etc/ beside\n"
           "                                       this program's folder (leave it unset for an\n"
           "                                       installed tree: its data/ would be the data folder)\n"
           "  IPList                               address list in the data folder,\n"
           "                                       default IPList.xml\n"
           "  NoConnectionTimeout (DWORD)          seconds after the last local client\n"
           "                                       leaves before it stops, default 1; 0: never\n"
           "  LogLevel, LogAreaMask, FileSize      the log's level, areas and size limit\n"
           "  DefaultServer                        host checked against the proxy bypass list\n"
           "  http_proxy, https_proxy, no_proxy    the HTTP proxy; when none is set, the values\n"
           "                                       ProxyEnable, ProxyServer and ProxyOverride of\n"
           "                                       Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\n"
           "  WYV_COMMON_DATA, XDG_DATA_HOME       base of the default data and log folders\n"
           "  XDG_CONFIG_HOME                      the registry store (wyv/registry below it)\n"
           "  XDG_RUNTIME_DIR                      the one-gateway-per-user lock and the stop channel\n"
           "  WYV_HEARTBEAT_PERIOD, WYV_STATUS_RETRY,\n"
           "  WYV_LOGIN_SECONDS, WYV_QUEUE_BYTES, WYV_BROKER_QUEUE,\n"
           "  WYV_HELD_BYTES, WYV_LOAD_CUTS,\n"
           "  WYV_TRADE_BYTES                      for test runs\n"
           "\n"
           "Data folder: " +
           dataFolder +
           "\n"
           "  its address list " +
           addressList +
           " names the servers to reach, in a file only you may\n"
           "  write (chmod 600): <route><entry ipaddr=\"HOST\" port=\"PORT\"/></route>\n"
           "Log: " +
           logPath +
           "\n"
           "Errors before the first local client is served, and the reason it ends, also\n"
           "go to standard error. Shutdown.log, in the working folder, is written only\n"
           "after a stop that went wrong: a failed start, a fatal fault, or a stop that\n"
           "did not end within 5 s.\n"
           "Exit status: 0 after an orderly stop and when another gateway of this user\n"
           "runs, 1 when it cannot serve, 2 when it cannot check for another gateway,\n"
           "255 on SIGINT, SIGTERM, SIGHUP or SIGQUIT.\n";
}

} // namespace wyv
