/*
 * Runs a script against one session, line by line, and turns the outcome into an exit status. The
 * first word of a line picks a handler here, in the order commands or in the views; a handler that
 * returns false ends the run. Session calls go through the interface or by name, as the options
 * say, and failed ones are logged with the thread's error text. Waits work on the event log shared
 * with the sinks: they compare how many matching lines it holds with a count taken earlier. Login
 * takes such counts, and later waits use them to tell its answer from older events.
 */
#include "tools/wyvcomhost/HostScript.h"

#include "platform/com/AnsiText.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/winmsg/WinMsg.h"
#include "tools/common/CodeTexts.h"
#include "tools/common/Gateway.h"
#include "tools/common/LibraryLog.h"
#include "tools/common/StopSignals.h"
#include "tools/common/WaitNotice.h"
#include "tools/wyvcomhost/HostValues.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace wyvhost {

namespace {

using namespace std::chrono;

// GetErrorInfo hands over the thread's error object and clears it, so the text can be fetched
// once, and before another COM call replaces it. With no error object it returns S_FALSE, which
// SUCCEEDED would let through; hence the comparison with S_OK. The result is then empty.
std::string errorText()
{
    com::IErrorInfo* info = nullptr;
    std::string text;
    if (com::GetErrorInfo(0, &info) == com::S_OK && info) {
        com::BSTR description = nullptr;
        if (com::SUCCEEDED(info->GetDescription(&description)))
            text = com::wideToAnsi(com::bstrView(description));
        com::SysFreeString(description);
        info->Release();
    }
    return text;
}

// The variant returned owns a new BSTR, so whoever takes it has to call VariantClear on it.
com::VARIANT bstrArg(const std::string& text)
{
    com::VARIANT v{};
    com::VariantInit(&v);
    v.vt = com::VT_BSTR;
    v.bstrVal = com::bstrFrom(com::ansiToWide(text));
    return v;
}

// Reads two digits per byte: "0aff" appends 0x0A and 0xFF. An odd length fails before anything is
// appended; empty text succeeds with no bytes. After a failure further on, out keeps the bytes
// read until then.
bool parseHex(const std::string& hex, std::vector<unsigned char>& out)
{
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1)
            return false;
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// Gives a one-dimensional byte array with lower bound 0, or null when it can't be created. The
// caller owns it; raw and replace put it in a variant and let VariantClear free it.
com::SAFEARRAY* byteArray(const std::vector<unsigned char>& bytes)
{
    com::SAFEARRAYBOUND bound{static_cast<com::ULONG>(bytes.size()), 0};
    com::SAFEARRAY* array = com::SafeArrayCreate(com::VT_UI1, 1, &bound);
    void* data = nullptr;
    if (array && com::SUCCEEDED(com::SafeArrayAccessData(array, &data))) {
        std::copy(bytes.begin(), bytes.end(), static_cast<unsigned char*>(data));
        // Ends the lock that SafeArrayAccessData took; a locked array can't be destroyed.
        com::SafeArrayUnaccessData(array);
    }
    return array;
}

// The status line a "wait STATUS" waits for: STATUS a number (2) or a name
// (Online) of the session's connection states.
std::string statusWaitedFor(const std::string& status)
{
    char* end = nullptr;
    const long number = std::strtol(status.c_str(), &end, 10);
    // The text is a number only if strtol stopped at its very end, so "2x" is taken as a name. The
    // test for empty text is needed because strtol gives 0 there with end at the terminator, which
    // would look like state 0. The range test keeps the cast to LONG from cutting a wider long.
    if (!status.empty() && *end == '\0' && number >= INT32_MIN && number <= INT32_MAX)
        return connectionStatusLine(static_cast<com::LONG>(number));
    return "OnConnectionStatus ConnectionStatus=" + status;
}

} // namespace

// m_orders reads vtable from m_options, since the parameter has been moved from by then; m_options
// therefore has to be declared before m_orders in the class. The callback captures this, so the
// object must stay at its address while m_orders can call it.
CHostScript::CHostScript(wyvcom::IWyvCom* session, CEventLog& log, CHostOptions options)
    : m_session(session), m_log(log), m_options(std::move(options)),
      m_orders(session, log, m_options.vtable, [this](const char* m, com::HRESULT hr) { return check(m, hr); })
{
}

CHostScript::~CHostScript()
{
    if (m_raw)
        m_raw->Release();
    if (m_rawSink)
        m_rawSink->Release();
}

// Any success code passes, S_FALSE included. A failure is logged as "failed Init 0x80004005 TEXT";
// the cast to unsigned makes a negative HRESULT print as eight hex digits. It has to follow the
// failed call closely, because errorText reads the thread's current error information.
bool CHostScript::check(const char* member, com::HRESULT hr)
{
    if (com::SUCCEEDED(hr))
        return true;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    m_log.add(std::string("failed ") + member + " " + code + " " + errorText());
    return false;
}

com::HRESULT CHostScript::invoke(const char16_t* name, com::WORD flags, com::VARIANT* args, unsigned count,
                                 com::VARIANT* result)
{
    return invokeByName(m_session, name, flags, args, count, result);
}

// Looks the name up first and returns that failure without calling anything. The member's own
// failure comes back as the HRESULT, so check can treat both ways of calling alike.
com::HRESULT invokeByName(com::IDispatch* target, const char16_t* name, com::WORD flags, com::VARIANT* args,
                          unsigned count, com::VARIANT* result)
{
    com::DISPID id = 0;
    auto* text = const_cast<com::OLECHAR*>(name);
    com::HRESULT hr = target->GetIDsOfNames(com::IID_NULL, &text, 1, 0, &id);
    if (com::FAILED(hr))
        return hr;
    // Arguments go last first.
    std::vector<com::VARIANT> reversed(args, args + count);
    // The copies are shallow and are not cleared here: strings and arrays in them still belong to
    // the caller, which clears its own variants after the call. For Login the user name, first in
    // args, ends up last.
    std::reverse(reversed.begin(), reversed.end());
    // A property put must pass its new value as an argument named DISPID_PROPERTYPUT, so params
    // then counts one named argument; other calls have none.
    com::DISPID put = com::DISPID_PROPERTYPUT;
    const bool isPut = (flags & com::DISPATCH_PROPERTYPUT) != 0;
    com::DISPPARAMS params{reversed.data(), isPut ? &put : nullptr, count, isPut ? 1u : 0u};
    com::EXCEPINFO excep{};
    hr = target->Invoke(id, com::IID_NULL, 0, flags, &params, result, &excep, nullptr);
    if (hr == com::DISP_E_EXCEPTION) {
        // From here on the caller sees the member's own code instead of DISP_E_EXCEPTION. The
        // strings in excep belong to the caller of Invoke, so each is freed here, the description
        // only after SetDescription has copied it.
        hr = excep.scode;
        com::SysFreeString(excep.bstrSource);
        com::SysFreeString(excep.bstrHelpFile);
        // The description travels in the exception; put it back for errorText.
        com::ICreateErrorInfo* create = nullptr;
        if (com::SUCCEEDED(com::CreateErrorInfo(&create))) {
            create->SetDescription(excep.bstrDescription);
            com::IErrorInfo* info = nullptr;
            if (com::SUCCEEDED(create->QueryInterface(com::IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
                // SetErrorInfo keeps its own reference, so the local one is released right after.
                com::SetErrorInfo(0, info);
                info->Release();
            }
            create->Release();
        }
        com::SysFreeString(excep.bstrDescription);
    }
    return hr;
}

// Succeeds as soon as the log holds more than already lines for prefix: with already at 2 it waits
// for the third. A wait for Online can also end early, when the login is refused or the gateway
// finds no server. A stop request or the deadline ends any wait with false.
bool CHostScript::waitFor(const std::string& prefix, size_t already, int ms)
{
    // Only the full line for Online switches on the login checks; waits for other states or events
    // depend on the log, the stop request and the time limit alone.
    const bool online = prefix == connectionStatusLine(wyvcom::ConnState_Online);
    const auto end = steady_clock::now() + milliseconds(ms);
    wyv::tools::CWaitNotice notice;
    while (m_log.count(prefix) <= already) {
        if (online && loginRefused())
            return false;
        if (wyv::tools::stopRequested())
            return false;
        if (online && m_loginOpen && m_gateway && m_gateway->look() == wyv::tools::EGatewayAnswer::NoServer) {
            // The library logs in again every 10 s; nothing changes until the gateway reaches a server.
            m_log.add("login not completed: " +
                      wyv::tools::describeCode(wyv::tools::ECodeSeen::LoginAnswer, 0x80950004, "",
                                               wyv::tools::gatewayLogPath()) +
                      " (WyvComApi logs in again every 10 s)");
            // Closing the login keeps this from being reported again; a later wait for Online goes
            // by the log and its deadline until the next login. m_refused stays unset, so the run
            // ends with 1, not 3.
            m_loginOpen = false;
            return false;
        }
        if (steady_clock::now() > end) {
            // Every wait names where the gateway said what it did.
            m_log.add("timeout waiting for " + prefix +
                      (online && m_loginOpen
                           ? ": no answer to the login; the gateway's log " + wyv::tools::gatewayLogPath() + " says why"
                           : "; the gateway's log is " + wyv::tools::gatewayLogPath()));
            return false;
        }
        if (notice.due())
            m_log.add(wyv::tools::waitNoticeText(
                "waiting for " + prefix + (online && m_loginOpen ? " (the gateway's answer to the login)" : ""),
                milliseconds(ms), "the wait", "it"));
        winmsg::PumpMessages(milliseconds(5));
    }
    // Online answers the login, so a later Offline line is no longer read as its refusal. The wait
    // that follows for the order system can't turn this success into a failure.
    if (online) {
        m_loginOpen = false;
        awaitOrderSystem();
    }
    return true;
}

// The library tells its host Online, then asks for the order system's
// status, which comes with OnOMSStatusChanged: until then OnlineStatus reads
// Disconnected, so props at once after the wait read it either way as the
// two raced. A session that follows an order system (the library does for
// either order feature) waits for its first status, or ORDER_SYSTEM_WAIT.
void CHostScript::awaitOrderSystem()
{
    constexpr com::LONG ORDER_FEATURES = 0xC;
    const std::string changed = "OnOMSStatusChanged ";
    // Compared with the count taken at login, not with one taken now, so a status that came
    // between the login and Online counts and there is nothing to wait for.
    if (m_log.count(changed) > m_loginOmsChanges)
        return;
    com::VARIANT mask{};
    com::VariantInit(&mask);
    // Any of the two feature bits is enough: a mask of 5 gives 5 & 0xC = 4 and waits, a mask of 3
    // gives 0 and doesn't. If the property can't be read or converted to a number, the session is
    // treated as following no order system.
    const bool follows = com::SUCCEEDED(invoke(u"FeatureMask", com::DISPATCH_PROPERTYGET, nullptr, 0, &mask)) &&
                         com::SUCCEEDED(com::VariantChangeType(&mask, &mask, 0, com::VT_I4)) &&
                         (mask.lVal & ORDER_FEATURES) != 0;
    com::VariantClear(&mask);
    if (!follows)
        return;
    const auto end = steady_clock::now() + ORDER_SYSTEM_WAIT;
    wyv::tools::CWaitNotice notice;
    // Three things end this loop: the status event, a stop request or the time limit. Only the
    // last is logged here; run reports a stop itself.
    while (m_log.count(changed) <= m_loginOmsChanges && !wyv::tools::stopRequested()) {
        if (steady_clock::now() > end) {
            m_log.add("no order system status in " + std::to_string(ORDER_SYSTEM_WAIT.count() / 1000) +
                      " s: OnlineStatus stays as it is");
            return;
        }
        if (notice.due())
            m_log.add(wyv::tools::waitNoticeText("waiting for the order system's status (OnOMSStatusChanged)",
                                                 ORDER_SYSTEM_WAIT, "the wait", "it"));
        winmsg::PumpMessages(milliseconds(5));
    }
}

// The library answers a refused login with the session offline again (or
// disconnected), LastError saying what to do and LastErrorCode what the
// gateway answered. An answer that a later try may change (the gateway's
// server did not answer, say) ends the wait as well: the library logs in
// again, but nothing more comes of this wait.
bool CHostScript::loginRefused()
{
    // Nothing is decided until a new Offline or Disconnected line has come since the login
    // returned. If the log held one Offline line then, the second one is the answer.
    if (!m_loginOpen || (m_log.count(connectionStatusLine(wyvcom::ConnState_Offline)) <= m_loginOfflines &&
                         m_log.count(connectionStatusLine(wyvcom::ConnState_Disconnected)) <= m_loginDisconnects))
        return false;
    using wyv::tools::ECodeSeen;
    wyvcom::eUserAction action = wyvcom::wyvgaNone;
    m_session->get_LastError(&action);
    com::LONG answered = 0;
    m_session->get_LastErrorCode(&answered);
    const auto code = static_cast<uint32_t>(answered);
    const std::string logPath = wyv::tools::gatewayLogPath();
    // Closed before either report, so one login gives at most one of them.
    m_loginOpen = false;
    // Splits the answers in two. A code whose exit status is not 3 ends the wait but leaves
    // m_refused unset, so run returns 1. A code with exit status 3, or no code at all, is a
    // refusal and run returns 3; without a code the text is taken from the user action instead.
    if (code != 0 && wyv::tools::exitStatusFor(ECodeSeen::LoginAnswer, code) != 3) {
        m_log.add("login not completed: " + wyv::tools::describeCode(ECodeSeen::LoginAnswer, code, "", logPath) +
                  " (WyvComApi logs in again every 10 s)");
        return true;
    }
    m_log.add("login refused: " + (code != 0 ? wyv::tools::describeCode(ECodeSeen::LoginAnswer, code, "", logPath)
                                             : wyv::tools::describeCode(ECodeSeen::UserAction,
                                                                        static_cast<uint32_t>(action), "", logPath)));
    m_refused = true;
    return true;
}

// Fetches the raw interface on first use and keeps it with its sink until the destructor, so
// repeated raw commands share one sink and log each message once.
bool CHostScript::rawInterface()
{
    if (m_raw)
        return true;
    com::HRESULT hr;
    if (m_options.vtable) {
        hr = m_session->get_RawMessageInterface(&m_raw);
    } else {
        com::VARIANT result{};
        com::VariantInit(&result);
        hr = invoke(u"RawMessageInterface", com::DISPATCH_PROPERTYGET, nullptr, 0, &result);
        // QueryInterface gives m_raw a reference of its own before VariantClear releases the one
        // in result.
        if (com::SUCCEEDED(hr) && result.vt == com::VT_DISPATCH && result.pdispVal)
            hr = result.pdispVal->QueryInterface(wyvcom::IID_IRawMessageI, reinterpret_cast<void**>(&m_raw));
        com::VariantClear(&result);
    }
    if (!check("RawMessageInterface", hr))
        return false;
    m_rawSink = adviseNewSink<CRawSink>(m_raw, m_log);
    return true;
}

// Returns 0 when every line has succeeded; otherwise the first line that fails ends the run.
int CHostScript::run(std::istream& script)
{
    for (std::string line; std::getline(script, line);) {
        // Everything from the first # on is dropped, even inside an argument: "order set NAME a#b"
        // sends "a".
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const bool ran = !wyv::tools::stopRequested() && command(line);
        // Asked again after the command, because a wait cut short by a stop returns false and
        // would otherwise count as a plain failure. The status is 128 plus the signal number, so
        // SIGINT (2) gives 130.
        if (wyv::tools::stopRequested()) {
            m_log.add(std::string("stopped by ") + wyv::tools::stopSignalName());
            return 128 + wyv::tools::stopSignal();
        }
        // The flags tell the causes apart: 2 when no password could be had, 3 for a refused login,
        // 1 for any other failure.
        if (!ran)
            return m_noPassword ? 2 : m_refused ? 3 : 1;
    }
    return 0;
}

bool CHostScript::command(const std::string& line)
{
    using Command = bool (CHostScript::*)(const std::string& verb, std::istream& in);
    // Handlers get the verb because some serve two: wait tells "wait" from "wait-event" by it, and
    // create tells "order" from "online". The stream they get stands just after the verb.
    static const std::pair<const char*, Command> commands[] = {{"init", &CHostScript::init},
                                                               {"login", &CHostScript::login},
                                                               {"wait", &CHostScript::wait},
                                                               {"wait-event", &CHostScript::wait},
                                                               {"pump", &CHostScript::pump},
                                                               {"props", &CHostScript::props},
                                                               {"raw", &CHostScript::raw},
                                                               {"replace", &CHostScript::replace},
                                                               {"order", &CHostScript::create},
                                                               {"online", &CHostScript::create},
                                                               {"pause", &CHostScript::pause},
                                                               {"exit", &CHostScript::exit},
                                                               {"disconnect", &CHostScript::disconnect}};
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    // "order" alone asks for an order object; with more it is an order command.
    if (std::string sub; verb == "order" && in >> sub)
        return m_orders.command(sub, in);
    // The views are asked before the table, so a verb they handle would hide a row of the same
    // name.
    if (CHostViews::handles(verb))
        return m_views.command(m_session, verb, in);
    for (const auto& [name, run] : commands)
        if (verb == name)
            return (this->*run)(verb, in);
    m_log.add("unknown command: " + verb);
    return false;
}

bool CHostScript::init(const std::string&, std::istream& in)
{
    std::string file;
    in >> file;
    com::VARIANT arg{};
    com::VariantInit(&arg);
    // Without a file name the argument is still passed, as an empty variant.
    if (!file.empty())
        arg = bstrArg(file);
    com::HRESULT hr = m_options.vtable ? m_session->Init(arg) : invoke(u"Init", com::DISPATCH_METHOD, &arg, 1, nullptr);
    com::VariantClear(&arg);
    return check("Init", hr);
}

bool CHostScript::login(const std::string&, std::istream& in)
{
    std::string user, application, version;
    in >> user >> application >> version;
    // No password callback means an empty password. A callback that returns nothing means there is
    // none to be had: the login is not tried, and run ends with 2.
    const std::optional<std::string> given = m_options.password ? m_options.password() : std::optional<std::string>("");
    if (!given) {
        m_noPassword = true;
        return false;
    }
    const std::string& password = *given;
    // From the log's end before the login: what the library writes of this one.
    m_gateway = std::make_unique<wyv::tools::CGatewayWatch>();
    com::VARIANT args[6] = {bstrArg(user),    bstrArg(password), bstrArg(application),
                            bstrArg(version), bstrArg(""),       bstrArg("")};
    com::HRESULT hr = m_options.vtable ? m_session->Login(args[0].bstrVal, args[1].bstrVal, args[2].bstrVal,
                                                          args[3].bstrVal, args[4].bstrVal, args[5].bstrVal)
                                       : invoke(u"Login", com::DISPATCH_METHOD, args, 6, nullptr);
    for (auto& a : args)
        com::VariantClear(&a);
    // The login's own status event has come by now; a later one is its answer.
    m_loginOpen = com::SUCCEEDED(hr);
    // These counts are the baseline for loginRefused and awaitOrderSystem. They must be taken
    // after Login returns, or the status line that the call itself causes would pass for the
    // answer. Each login overwrites them.
    m_loginOfflines = m_log.count(connectionStatusLine(wyvcom::ConnState_Offline));
    m_loginDisconnects = m_log.count(connectionStatusLine(wyvcom::ConnState_Disconnected));
    m_loginOmsChanges = m_log.count("OnOMSStatusChanged ");
    return check("Login", hr);
}

bool CHostScript::wait(const std::string& verb, std::istream& in)
{
    std::string what;
    int ms = 30000;
    in >> what >> ms;
    const std::string prefix = verb == "wait" ? statusWaitedFor(what) : what;
    // The count is taken as the wait starts, so only a line logged from now on ends it; an event
    // that came before this command does not.
    return waitFor(prefix, m_log.count(prefix), ms);
}

bool CHostScript::pump(const std::string&, std::istream& in)
{
    int ms = 0;
    in >> ms;
    const auto end = steady_clock::now() + milliseconds(ms);
    // Unlike pause, this keeps handling window messages while the time runs. Without a number it
    // returns at once, and a stop request ends it early.
    while (steady_clock::now() < end && !wyv::tools::stopRequested())
        winmsg::PumpMessages(milliseconds(5));
    return true;
}

// Reads by name even when the options ask for vtable calls. A property that can't be read or
// turned into text is logged as "?", and the command still succeeds.
bool CHostScript::props(const std::string&, std::istream&)
{
    for (const char16_t* name :
         {u"ConnectionStatus", u"LastError", u"SessionID", u"HostName", u"HostVersion", u"UserName", u"UserId",
          u"BrokerId", u"GroupId", u"FeatureMask", u"OnlineStatus", u"ServerIPListName", u"AppConfig"}) {
        com::VARIANT result{};
        com::VariantInit(&result);
        const com::HRESULT hr = invoke(name, com::DISPATCH_PROPERTYGET, nullptr, 0, &result);
        com::VARIANT text{};
        com::VariantInit(&text);
        // Integers are handled before the general conversion, which would also accept them but
        // give only their digits.
        std::string value = "?";
        // A state or a reason by its enumeration's name (ConnectionStatus Online).
        if (com::SUCCEEDED(hr) && result.vt == com::VT_I4)
            value = enumerationText(com::wideToAnsi(name), result.lVal);
        else if (com::SUCCEEDED(hr) && com::SUCCEEDED(com::VariantChangeType(&text, &result, 0, com::VT_BSTR)))
            value = com::wideToAnsi(com::bstrView(text.bstrVal));
        m_log.add("property " + com::wideToAnsi(name) + " " + value);
        com::VariantClear(&text);
        com::VariantClear(&result);
    }
    return true;
}

// A missing argument is no error: parseHex accepts empty text, and the caller goes on with no
// bytes.
bool CHostScript::hexArgument(std::istream& in, std::vector<unsigned char>& bytes)
{
    std::string hex;
    in >> hex;
    if (parseHex(hex, bytes))
        return true;
    m_log.add("bad hex: " + hex);
    return false;
}

bool CHostScript::raw(const std::string&, std::istream& in)
{
    std::vector<unsigned char> bytes;
    // The hex is parsed first, so bad input fails before the raw interface is fetched.
    if (!hexArgument(in, bytes) || !rawInterface())
        return false;
    com::VARIANT v{};
    com::VariantInit(&v);
    v.vt = com::VT_ARRAY | com::VT_UI1;
    v.parray = byteArray(bytes);
    const com::HRESULT hr = m_raw->SendWyvMessage(v);
    com::VariantClear(&v);
    return check("SendWyvMessage", hr);
}

bool CHostScript::replace(const std::string&, std::istream& in)
{
    std::vector<unsigned char> bytes;
    if (!hexArgument(in, bytes))
        return false;
    com::VARIANT v{};
    com::VariantInit(&v);
    v.vt = 27; // VT_SAFEARRAY
    v.parray = byteArray(bytes);
    com::VARIANT_BOOL replaced = com::VARIANT_FALSE;
    const com::HRESULT hr = m_session->ReplaceSessionId(&v, &replaced);
    // The type is set back to a byte array before the variant is printed and cleared, because
    // VariantClear recognises an array by the VT_ARRAY bit. ReplaceSessionId got a pointer to the
    // variant, so the bytes logged are those it holds after the call, whether that succeeded or
    // not.
    v.vt = com::VT_ARRAY | com::VT_UI1;
    m_log.add("replaced " + std::string(replaced ? "true " : "false ") + hexOf(v));
    com::VariantClear(&v);
    return check("ReplaceSessionId", hr);
}

bool CHostScript::create(const std::string& verb, std::istream&)
{
    com::IUnknown* object = nullptr;
    const com::HRESULT hr = verb == "order" ? m_session->CreateOrder(reinterpret_cast<wyvcom::IWyvOrder**>(&object))
                                            : m_session->SubscribeFixOnlineStatus(
                                                  nullptr, reinterpret_cast<wyvcom::IFixOnlineStatus**>(&object));
    // The object is only asked for, not used, so its reference is given back at once. The one that
    // "order new" makes is kept by m_orders instead.
    if (object)
        object->Release();
    check(verb.c_str(), hr);
    return true; // the trading objects are reported, not required
}

// Sleeps without pumping messages, in slices of at most 20 ms so that a stop request is noticed
// soon: "pause 50" sleeps about 20, 20 and 10 ms.
bool CHostScript::pause(const std::string&, std::istream& in)
{
    int ms = 0;
    in >> ms;
    const auto end = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < end && !wyv::tools::stopRequested())
        std::this_thread::sleep_for(std::min(milliseconds(20), duration_cast<milliseconds>(end - steady_clock::now())));
    return true;
}

bool CHostScript::exit(const std::string&, std::istream& in)
{
    std::string given;
    in >> given;
    int status = 0;
    if (!given.empty()) {
        size_t used = 0;
        try {
            status = std::stoi(given, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // used must cover the whole word: "3x" converts to 3 with used at 1 of 2 characters and is
        // refused. Text without a number, or one too large for int, throws and sets used to 0,
        // which can't equal the length of a word that isn't empty.
        if (used != given.size() || status < 0 || status > 255) {
            m_log.add("bad exit status: " + given);
            return false;
        }
    }
    // std::exit doesn't unwind the stack, so destructors of local objects don't run on this path.
    // With a callback, the script goes on to its next line if the callback returns.
    if (!m_options.exit)
        std::exit(status); // NOLINT(concurrency-mt-unsafe): "exit" ends the process at once, as scripted
    m_options.exit(status);
    return true;
}

bool CHostScript::disconnect(const std::string&, std::istream&)
{
    return check("Disconnect", m_options.vtable ? m_session->Disconnect()
                                                : invoke(u"Disconnect", com::DISPATCH_METHOD, nullptr, 0, nullptr));
}

} // namespace wyvhost
