#include "tools/common/CodeTexts.h"

#include "platform/folders/Folders.h"
#include "sys/error/ResultCodes.h"

#include <filesystem>

#include <cstdio>

namespace wyv::tools {

namespace {

using S = ECodeSeen;
using M = ECodeMeaning;

// The codes met elsewhere than in a login's answer, whose codes and words
// are the libraries' own (sys/error/ResultCodes.h).
const CCodeText TABLE[] = {
    // The disconnect codes of ConnTypes.h on a link that was up.
    {S::LinkClosed, 0, "", "the peer closed the link", M::Unreachable, true},
    {S::LinkClosed, 0x80950004, "DISC_IO_FAILURE", "the link broke: a read or write failed", M::Unreachable, true},
    {S::LinkClosed, 0x80950001, "DISC_PROXY_AUTH",
     "the HTTP proxy asks for credentials, or the link broke while waiting for its answer", M::Unreachable, false},
    {S::LinkClosed, 0x80950002, "DISC_PROXY_REFUSED", "the HTTP proxy refused the connection", M::Unreachable, false},
    {S::LinkClosed, 0x80950098, "DISC_PROXY_OTHER", "the HTTP proxy answered with an unexpected status", M::Unreachable,
     false},
    {S::LinkClosed, 0x80950099, "DISC_LIMIT", "the link's output passed its limit, or the peer was idle too long",
     M::Unreachable, true},
    {S::LinkClosed, 0x80004005, "DISC_FORCED", "the link was closed by force", M::Unreachable, true},

    // A link that never came up: the connect failed.
    {S::Dial, 0x80950004, "DISC_IO_FAILURE", "{where} cannot be reached", M::Unreachable, false},
    {S::NotListening, 0x80950004, "DISC_IO_FAILURE", "the gateway is not running on {where}", M::Unreachable, false},

    // WyvComApi's LastError (eUserAction of its type library) after a login.
    {S::UserAction, 0, "wyvgaNone",
     "the gateway did not accept the login and gave no reason (a wrong user name or password, or no rights)",
     M::Refused, true},
    {S::UserAction, 1, "wyvgaRequireWendrixUsernamePassword", "a user name and password are needed", M::Refused, false},
    {S::UserAction, 2, "wyvgaRequireCorrectedWendrixUsernamePassword", "wrong user name or password", M::Refused,
     false},
    {S::UserAction, 3, "wyvgaRequireProxyUsernamePassword", "the HTTP proxy needs a user name and password", M::Refused,
     false},
    {S::UserAction, 4, "wyvgaRequireCorrectedProxyUsernamePassword", "wrong user name or password for the HTTP proxy",
     M::Refused, false},
    {S::UserAction, 5, "wyvgaHandleDisconnect_AccountDisabled", "the account is disabled", M::Refused, false},
    {S::UserAction, 6, "wyvgaHandleDisconnect_SoftwareUpdateMandatory",
     "the service asks for a newer version of the software", M::Refused, false},
    {S::UserAction, 7, "wyvgaHandleDisconnect_KickedOff", "the session was closed: the user logged in elsewhere",
     M::Refused, false},
    {S::UserAction, 8, "wyvgaHandleDisconnect_UnknownError",
     "the login was refused with a code the library does not know", M::Refused, true},
    {S::UserAction, 101, "wyvgaHandleOnline_NewVersionRecomended", "logged in; a newer version is recommended",
     M::Accepted, false},
    {S::UserAction, 102, "wyvgaHandleOnline_OtherSessionKickedOff", "logged in; the user's other session was closed",
     M::Accepted, false},
};

std::string hex(uint32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", code);
    return text;
}

std::string filled(const std::string& sentence, const std::string& where)
{
    std::string out = sentence;
    if (const auto at = out.find("{where}"); at != std::string::npos)
        out.replace(at, 7, where.empty() ? "its address" : where);
    return out;
}

} // namespace

CCodeText findCode(ECodeSeen seen, uint32_t code)
{
    if (seen == S::LoginAnswer) {
        const CLoginCode login = findLoginCode(code);
        return {seen,
                code,
                login.name,
                login.sentence,
                login.unreachable ? M::Unreachable : M::Refused,
                login.gatewayLogSays};
    }
    for (const CCodeText& entry : TABLE)
        if (entry.seen == seen && entry.code == code)
            return entry;
    CCodeText other{seen, code, "", "", M::Refused, true};
    if (seen == S::Dial || seen == S::NotListening) {
        other.sentence = "{where} cannot be reached";
        other.meaning = M::Unreachable;
        other.gatewayLogSays = false;
    } else if (seen == S::LinkClosed) {
        other.sentence = "the link was closed";
        other.meaning = M::Unreachable;
    } else {
        other.sentence = "the login was not accepted";
    }
    return other;
}

std::string describeCode(ECodeSeen seen, uint32_t code, const std::string& where, const std::string& logPath,
                         const std::string& detail)
{
    const CCodeText entry = findCode(seen, code);
    std::string text = seen == S::UserAction ? "LastError " + std::to_string(code) : hex(code);
    if (*entry.name)
        text += std::string(" ") + entry.name;
    // A link that failed before any code was given says only what happened;
    // an answer to a login always shows the code it carried.
    text = code == 0 && !*entry.name && seen != S::UserAction && seen != S::LoginAnswer ? std::string() : text + ": ";
    text += filled(entry.sentence, where);
    if (!detail.empty())
        text += " (" + detail + ")";
    if (entry.gatewayLogSays)
        text += logPath.empty() ? "; the gateway's log says why" : "; the gateway's log " + logPath + " says why";
    return text;
}

bool userActionNamed(const std::string& name, uint32_t& value)
{
    for (const CCodeText& entry : TABLE)
        if (entry.seen == S::UserAction && (name == entry.name || "wyvga" + name == entry.name)) {
            value = entry.code;
            return true;
        }
    return false;
}

int exitStatusFor(ECodeSeen seen, uint32_t code) { return findCode(seen, code).meaning == M::Refused ? 3 : 1; }

const char* resultCodeWords(unsigned code)
{
    static const char* const WORDS[] = {
        "no result given",
        "", // SUCCESS says it all
        "no answer came in time",
        "nobody publishes at that address",
        "no server provides that",
        "the gateway keeps no data of that kind for the address: it cannot serve the request",
        "no service serves that",
        "not found",
        "not allowed for this user",
        "it exists already",
        "the request was not well formed",
        "the service is not available",
        "the service's database could not answer",
        "the message type is not known there",
        "that transaction is not allowed",
        "busy: send it again later",
    };
    return code < sizeof WORDS / sizeof WORDS[0] ? WORDS[code] : nullptr;
}

std::string creationFailure(const std::string& progId, uint32_t code, const std::string& library)
{
    // The COM runtime's codes for a class it has no registration of: an
    // unknown ProgID, and a CLSID without a server.
    const char* name = code == 0x800401F3u ? "CO_E_CLASSSTRING" : code == 0x80040154u ? "REGDB_E_CLASSNOTREG" : "";
    std::string text = "cannot create " + progId + ": " + hex(code) + (*name ? std::string(" ") + name : "");
    if (!*name)
        return text;
    if (library.empty())
        return text + ": not registered: register the library that serves it with comreg register LIBRARY";
    // The programs sit in bin/, the libraries beside it in lib/.
    const std::filesystem::path own = platform::programFolder();
    const std::string path = (own.parent_path().empty() ? own : own.parent_path()) / "lib" / library;
    return text + ": not registered: run comreg register " + path;
}

std::string libraryOfProgId(const std::string& progId)
{
    const std::string library = progId.substr(0, progId.find('.'));
    return library == "kvhub2" || library == "WyvComApi" ? "lib" + library + ".so" : std::string();
}

} // namespace wyv::tools
