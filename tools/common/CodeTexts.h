#pragma once
// The result codes a person meets in the tools' output, each with its own
// name (the name the code has where it is defined) and one sentence saying
// what it means for them. One table for every tool, so the same code reads
// the same everywhere.

#include <cstdint>
#include <string>

namespace wyv::tools {

// Where the code was met: the answer to a login, the close of a link after
// it was up, a link that never came up (the dial failed; NotListening: the
// connection was refused), or WyvComApi's LastError (eUserAction) after a
// login.
enum class ECodeSeen { LoginAnswer, LinkClosed, Dial, NotListening, UserAction };

// What the code tells the user to do: check the credentials or rights
// (exit status 3), or get the gateway or server going (exit status 1).
enum class ECodeMeaning { Refused, Unreachable, Accepted };

struct CCodeText {
    ECodeSeen seen;
    uint32_t code;
    const char* name;
    // May hold "{where}", the address the tool used.
    const char* sentence;
    ECodeMeaning meaning;
    // The gateway's log holds the reason behind the code.
    bool gatewayLogSays;
};

// The entry for the code, or a general one (its name "", or for a bus result
// code the code's own name) for a code the table does not hold.
CCodeText findCode(ECodeSeen seen, uint32_t code);

// "0x80860008 DENIED: wrong user name or password", with "{where}" filled in
// (a code 0 without a name gives the sentence alone, but for a login's
// answer, which always shows its code: "0x00000000: no reason given");
// a code whose reason is in the gateway's log ends with "; the gateway's log
// LOGPATH says why" (LOGPATH empty: "the gateway's log says why"). detail,
// when given, follows the sentence in parentheses.
std::string describeCode(ECodeSeen seen, uint32_t code, const std::string& where = {}, const std::string& logPath = {},
                         const std::string& detail = {});

// The eUserAction value of a name, with or without its "wyvga" prefix
// ("None", "wyvgaNone"); false for a name the table does not hold.
bool userActionNamed(const std::string& name, uint32_t& value);

// The exit status for a run that ended on this code: 3 refused, 1 otherwise.
int exitStatusFor(ECodeSeen seen, uint32_t code);

// What a bus result code (the ResultCode of an answer, 0 to 15) means for
// the one who asked ("" for SUCCESS, which says it all); null for a code
// past the table.
const char* resultCodeWords(unsigned code);

// Why a host could not create the COM object progId, served by the library
// file library (libWyvComApi.so): "cannot create WyvComApi.WyvCom:
// 0x800401f3 CO_E_CLASSSTRING: not registered: run comreg register
// /PREFIX/lib/libWyvComApi.so", the library beside the program's own
// folder; another code with its name when it has one. With library ""
// (a class of a library this project does not make) it says to register
// the class's library with comreg.
std::string creationFailure(const std::string& progId, uint32_t code, const std::string& library);

// The file of this project's library that serves progId ("kvhub2.Rtd":
// "libkvhub2.so", "WyvComApi.WyvCom": "libWyvComApi.so"); "" for another.
std::string libraryOfProgId(const std::string& progId);

} // namespace wyv::tools
