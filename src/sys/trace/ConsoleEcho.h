#pragma once
// What a person who starts a program by hand sees on standard error:
//
//   WyvClient: Unable to accept connection on 127.0.0.1:5110, error = 98 (Address already in use). Retrying in 0.5 seconds.
//   WyvClient: the log is /home/u/.local/share/Tessaron/Wendrix/Logs/WyvClientWin.log
//   WyvClient: detected SHUTDOWN request, EXITING
//
// Every entry the process log takes at LOG_ERROR or above until the program
// serves, and the reason it ends. Each text goes out once: a retry that logs
// the same line again is not repeated. The log's path follows the first line.
//
// Off until a program's entry turns it on: the libraries that share the trace
// log never write to their host's standard error. Any thread may call these.

#include <string>
#include <string_view>

namespace wyv::consoleEcho {

// Turns the echo on; every line starts with "<program>: ".
void enable(std::string_view program);
bool enabled();

// The program serves now: from here only the reason it ends is written.
void serving();

// The reason the process ends. Only the first reason given is written.
void ending(std::string_view reason);
// Ends with the last error entry logged as its reason (nothing when there was
// none); a level digit and line ends are taken off.
void endingOnLastError();
// The reason given to the first ending (kept with the echo off too), else ""
// until one is given.
std::string endingReason();

// A line of the program's own, written at once, without the log's path.
void say(std::string_view text);

// The log file cannot be written (the log calls it once a run of failed
// writes): said with why, and the log's path is not named after it (it
// would name a log that is not there).
void logUnwritable(std::string_view path, std::string_view reason);

// An entry of the process log as it is submitted: its level digit, then
// "[thread] ERROR: text" and a line end.
void observe(std::string_view entry);

} // namespace wyv::consoleEcho
