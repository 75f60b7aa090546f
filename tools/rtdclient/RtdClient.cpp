#include "tools/rtdclient/RtdClient.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "tools/common/CodeTexts.h"
#include "tools/common/StopSignals.h"
#include "platform/com/AnsiText.h"
#include "platform/com/Apartment.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Guid.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Servers.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/winmsg/WinMsg.h"
#include "rtd/RtdInterfaces.h"
#include "tools/common/CommandLine.h"
#include "tools/common/Credentials.h"

namespace rtdclient {

namespace {

using namespace com;
using namespace rtd;

// The client's callback: notes what the server asked for; the session loop
// acts on it between pumps.
class UpdateEvent : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<IRTDUpdateEvent> {
public:
    BEGIN_COM_MAP(UpdateEvent)
    COM_INTERFACE_ENTRY(IRTDUpdateEvent)
    COM_INTERFACE_ENTRY2(IDispatch, IRTDUpdateEvent)
    END_COM_MAP()

    HRESULT UpdateNotify() override { return notified = true, S_OK; }
    HRESULT get_HeartbeatInterval(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = interval;
        return S_OK;
    }
    HRESULT put_HeartbeatInterval(LONG value) override { return interval = value, S_OK; }
    HRESULT Disconnect() override { return disconnected = true, S_OK; }

    bool notified = false;
    bool disconnected = false;
    LONG interval = 15000;
};

// The login object's sink: answers its credential request, notes the ready
// event, ignores the rest.
class CredentialSink final : public IDispatch {
public:
    CredentialSink(DISPID request, std::string username, std::string password, std::ostream& out)
        : m_request(request), m_username(std::move(username)), m_password(std::move(password)), m_out(out)
    {
    }
    ~CredentialSink()
    {
        // Nothing of the password stays behind.
        for (char& c : m_password)
            c = 0;
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // Also the events interface its connection point asks for.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_events) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    HRESULT GetTypeInfoCount(UINT* n) override
    {
        if (n)
            *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id == m_readyEvent && params && params->cArgs > 0) {
            // The first argument of the declaration is the last one passed.
            VARIANT first{};
            VariantInit(&first);
            if (SUCCEEDED(VariantChangeType(&first, &params->rgvarg[params->cArgs - 1], 0, VT_I4)) &&
                first.lVal == m_readyValue && !ready) {
                ready = true;
                m_out << "login ready\n";
            }
            VariantClear(&first);
        }
        if (id != m_request || !params)
            return S_OK;
        // Arguments come last first: the first texts of the declaration are at the top.
        int filled = 0;
        for (UINT i = params->cArgs; i-- > 0 && filled < 2;) {
            VARIANT& v = params->rgvarg[i];
            if (v.vt != (VT_BYREF | VT_BSTR) || !v.pbstrVal)
                continue;
            SysFreeString(*v.pbstrVal);
            *v.pbstrVal = bstrFrom(ansiToWide(filled == 0 ? m_username : m_password));
            ++filled;
        }
        m_out << "credentials requested\n";
        return S_OK;
    }
    IID m_events{};
    DISPID m_readyEvent = -1;
    LONG m_readyValue = 0;
    bool ready = false;

private:
    ULONG m_refs = 1;
    DISPID m_request;
    std::string m_username, m_password;
    std::ostream& m_out;
};

// The login object with its sink advised, for the session.
struct Login {
    IUnknown* object = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    CredentialSink* sink = nullptr;
    ~Login()
    {
        if (point) {
            point->Unadvise(cookie);
            point->Release();
        }
        if (object)
            object->Release();
        delete sink;
    }
};

// A login object that shows its own credentials dialog after its hosts have
// answered (bit 1 of a `DialogEnableds` property) lets that dialog, not the
// answer, decide: this client answers for itself, so it clears the bit. An
// object without the property is left as it is.
HRESULT clearCredentialsDialog(IUnknown* object)
{
    IDispatch* dispatch = nullptr;
    if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return S_OK;
    std::u16string name = u"DialogEnableds";
    OLECHAR* names[] = {name.data()};
    DISPID id = 0;
    HRESULT hr = S_OK;
    if (SUCCEEDED(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) {
        DISPPARAMS none{};
        VARIANT enabled{};
        VariantInit(&enabled);
        hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &enabled, nullptr, nullptr);
        if (SUCCEEDED(hr))
            hr = VariantChangeType(&enabled, &enabled, 0, VT_I4);
        if (SUCCEEDED(hr)) {
            enabled.lVal &= ~LONG{1};
            DISPID named = DISPID_PROPERTYPUT;
            DISPPARAMS put{&enabled, &named, 1, 1};
            hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr);
        }
        VariantClear(&enabled);
    }
    dispatch->Release();
    return hr;
}

HRESULT createLogin(const Options& options, Login& login, std::ostream& out)
{
    CLSID clsid{};
    IID events{};
    const std::u16string progId = ansiToWide(options.loginProgId), eventsText = ansiToWide(options.loginEvents);
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (SUCCEEDED(hr))
        hr = IIDFromString(eventsText.c_str(), &events);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&login.object));
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(hr))
        hr = login.object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (SUCCEEDED(hr)) {
        hr = container->FindConnectionPoint(events, &login.point);
        container->Release();
    }
    if (SUCCEEDED(hr))
        hr = clearCredentialsDialog(login.object);
    if (FAILED(hr))
        return hr;
    login.sink = new CredentialSink(options.loginRequest, options.username, options.password, out);
    login.sink->m_events = events;
    login.sink->m_readyEvent = options.loginReadyEvent;
    login.sink->m_readyValue = options.loginReadyValue;
    return login.point->Advise(login.sink, &login.cookie);
}

std::string text(const VARIANT& value)
{
    VARTYPE vt = value.vt & ~VT_BYREF;
    if (vt == VT_EMPTY)
        return "empty";
    if (vt == VT_NULL)
        return "null";
    if (vt == VT_ERROR)
        return "error " + std::to_string(value.vt & VT_BYREF ? *value.pscode : value.scode);
    VARIANT shown{};
    VariantInit(&shown);
    if (FAILED(VariantChangeType(&shown, &value, 0, VT_BSTR)))
        return "(type " + std::to_string(value.vt) + ")";
    std::string out = wideToAnsi(bstrView(shown.bstrVal));
    VariantClear(&shown);
    return out;
}

SAFEARRAY* topicStrings(const std::vector<std::string>& strings)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(strings.size()));
    for (LONG i = 0; array && i < static_cast<LONG>(strings.size()); ++i) {
        VARIANT v{};
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = bstrFrom(ansiToWide(strings[static_cast<std::size_t>(i)]));
        SafeArrayPutElement(array, &i, &v);
        VariantClear(&v);
    }
    return array;
}

std::string hex(HRESULT hr)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

// Prints a RefreshData result: 2 x n, topic ids in row 0, values in row 1.
int printRefresh(SAFEARRAY* array, LONG count, std::ostream& out)
{
    int lines = 0;
    for (LONG i = 0; array && i < count; ++i) {
        LONG idIndex[2] = {0, i};
        LONG valueIndex[2] = {1, i};
        VARIANT id{}, value{};
        VariantInit(&id);
        VariantInit(&value);
        if (SUCCEEDED(SafeArrayGetElement(array, idIndex, &id)) &&
            SUCCEEDED(SafeArrayGetElement(array, valueIndex, &value))) {
            out << "update " << text(id) << " " << text(value) << "\n";
            ++lines;
        }
        VariantClear(&id);
        VariantClear(&value);
    }
    return lines;
}

int session(const Options& options, std::ostream& out, std::ostream& err)
{
    Login login;
    if (!options.loginProgId.empty()) {
        const HRESULT hr = createLogin(options, login, out);
        if (FAILED(hr)) {
            err << "rtdclient: the login "
                << wyv::tools::creationFailure(options.loginProgId, static_cast<uint32_t>(hr),
                                               wyv::tools::libraryOfProgId(options.loginProgId))
                << "\n";
            return 1;
        }
    }
    CLSID clsid{};
    std::u16string progId = ansiToWide(options.progId);
    IRtdServer* server = nullptr;
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IRtdServer, reinterpret_cast<void**>(&server));
    if (FAILED(hr)) {
        err << "rtdclient: "
            << wyv::tools::creationFailure(options.progId, static_cast<uint32_t>(hr),
                                           wyv::tools::libraryOfProgId(options.progId))
            << "\n";
        return 1;
    }
    CComObject<UpdateEvent>* events = nullptr;
    CComObject<UpdateEvent>::CreateInstance(&events);
    events->AddRef();
    LONG started = 0;
    hr = server->ServerStart(events, &started);
    if (FAILED(hr) || started <= 0) {
        err << "rtdclient: ServerStart failed: " << hex(hr) << " (" << started << ")\n";
        server->Release();
        events->Release();
        return 1;
    }
    // Whether any topic had a value: a run that never gets one fails.
    bool gotData = false;
    std::string firstValues;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + options.timeout;
    // The topics wait for the login when asked to: items that start before
    // it see none of the session's rights.
    while (login.sink && options.loginReadyEvent >= 0 && !login.sink->ready && Clock::now() < deadline &&
           !wyv::tools::stopRequested())
        winmsg::PumpMessages(std::chrono::milliseconds(20));
    // A stop during the login's wait connects nothing.
    std::size_t connected = 0;
    for (std::size_t t = 0; t < options.topics.size() && !wyv::tools::stopRequested(); connected = ++t) {
        SAFEARRAY* strings = topicStrings(options.topics[t]);
        VARIANT_BOOL getNew = VARIANT_TRUE;
        VARIANT value{};
        VariantInit(&value);
        LONG id = static_cast<LONG>(t + 1);
        hr = server->ConnectData(id, &strings, &getNew, &value);
        if (FAILED(hr)) {
            out << "connect " << id << " failed " << hex(hr) << "\n";
            firstValues += " " + std::to_string(id) + " failed";
        } else {
            out << "connect " << id << " " << text(value) << "\n";
            firstValues += " " + std::to_string(id) + " " + text(value);
            const VARTYPE vt = value.vt & ~VT_BYREF;
            gotData = gotData || (vt != VT_EMPTY && vt != VT_NULL && vt != VT_ERROR);
        }
        VariantClear(&value);
        SafeArrayDestroy(strings);
    }
    out.flush();

    auto nextBeat = Clock::now() + options.heartbeat;
    int updates = 0;
    while (updates < options.updates && !events->disconnected && Clock::now() < deadline &&
           !wyv::tools::stopRequested()) {
        winmsg::PumpMessages(std::chrono::milliseconds(20));
        if (events->notified) {
            events->notified = false;
            LONG count = 0;
            SAFEARRAY* array = nullptr;
            if (SUCCEEDED(server->RefreshData(&count, &array))) {
                const int printed = printRefresh(array, count, out);
                updates += printed;
                gotData = gotData || printed > 0;
            }
            SafeArrayDestroy(array);
            out.flush();
        }
        if (Clock::now() >= nextBeat) {
            LONG beat = 0;
            server->Heartbeat(&beat);
            out << "heartbeat " << beat << "\n";
            nextBeat = Clock::now() + options.heartbeat;
        }
    }
    if (events->disconnected)
        out << "server disconnected\n";
    else if (wyv::tools::stopRequested())
        out << "stopped by " << wyv::tools::stopSignalName() << "\n";
    else if (updates < options.updates)
        out << "timeout\n";
    LONG beat = 0;
    hr = server->Heartbeat(&beat);
    out << "heartbeat " << (SUCCEEDED(hr) ? std::to_string(beat) : hex(hr)) << "\n";
    for (std::size_t t = 0; t < connected; ++t)
        server->DisconnectData(static_cast<LONG>(t + 1));
    server->ServerTerminate();
    server->Release();
    events->Release();
    // A stop cut the wait short: the time-out's reason would be false.
    if (!gotData && options.updates > 0 && !wyv::tools::stopRequested()) {
        err << "rtdclient: no value came for any topic in " << options.timeout.count()
            << " ms (first values:" << firstValues << "; null: the server has no data for it yet, error N: it "
            << "refused the topic)\n";
        return 1;
    }
    return 0;
}

} // namespace

int parseOptions(int argc, char** argv, Options& options)
{
    using wyv::tools::parseInteger;
    const auto milliseconds = [](const std::string& v) {
        return std::chrono::milliseconds(parseInteger(v, 0, INT32_MAX));
    };
    wyv::tools::CCommandLine line(
        "rtdclient",
        "rtdclient [--updates N] [--timeout-ms T] [--heartbeat-ms H]\n"
        "                 [--login PROGID --login-events IID --login-request DISPID\n"
        "                  [--login-ready DISPID:VALUE] [--credentials FILE]]\n"
        "                 PROGID TOPIC...",
        "A spreadsheet-style client of the real-time-data server PROGID: connects each TOPIC (its strings\n"
        "joined by ',', e.g. Security,ABC,Last), answers every UpdateNotify with RefreshData and prints\n"
        "\"connect ID VALUE\", \"update ID VALUE\", \"heartbeat RESULT\", \"server disconnected\" and\n"
        "\"timeout\" lines. SIGINT, SIGTERM or SIGQUIT (Ctrl-C, Ctrl-\\) ends the run as the time-out does\n"
        "(\"stopped by SIGINT\"), without the time-out's complaint of no value.",
        "exit status: 0 done, 1 the server could not be created or started, or no value came in the time\n"
        "             (the reason on standard error), 2 usage");
    line.option("--updates", "N", "stop after N update lines (default 1)",
                [&](const std::string& v) { options.updates = int(parseInteger(v, 0, INT32_MAX)); })
        .option("--timeout-ms", "T", "stop after T milliseconds without the updates (default 10000)",
                [&](const std::string& v) { options.timeout = milliseconds(v); })
        .option(
            "--heartbeat-ms", "H", "call Heartbeat every H milliseconds (default 1000)",
            [&](const std::string& v) { options.heartbeat = std::max(milliseconds(v), std::chrono::milliseconds(1)); })
        .option("--login", "PROGID",
                "create the login object PROGID beside the server and answer its\n"
                "credential request",
                [&](const std::string& v) { options.loginProgId = v; })
        .option("--login-events", "IID", "the login object's events interface",
                [&](const std::string& v) { options.loginEvents = v; })
        .option("--login-request", "DISPID", "the dispatch id of its credential request",
                [&](const std::string& v) { options.loginRequest = int(parseInteger(v, 0, INT32_MAX)); })
        .option("--login-ready", "DISPID:VALUE",
                "connect the topics once the login object fires event DISPID with VALUE\n"
                "as its first argument (or the time-out passes)",
                [&](const std::string& v) {
                    const std::size_t colon = v.find(':');
                    if (colon == std::string::npos)
                        throw wyv::tools::CBadValue("not DISPID:VALUE: " + v);
                    options.loginReadyEvent = int(parseInteger(v.substr(0, colon), 0, INT32_MAX));
                    options.loginReadyValue = int(parseInteger(v.substr(colon + 1), INT32_MIN, INT32_MAX));
                })
        .option("--credentials", "FILE",
                "username=NAME (or user=NAME) and password=TEXT lines, in a file readable by\n"
                "you alone (chmod 600); else RTDCLIENT_USERNAME and RTDCLIENT_PASSWORD",
                [&](const std::string& v) { options.credentials = v; })
        .operands([&](const std::string& word) {
            if (options.progId.empty()) {
                options.progId = word;
                return true;
            }
            std::vector<std::string> strings;
            for (std::size_t start = 0;;) {
                const std::size_t comma = word.find(',', start);
                strings.push_back(word.substr(start, comma - start));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            options.topics.push_back(std::move(strings));
            return true;
        });
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    if (options.progId.empty())
        return line.usageError("no ProgID given");
    if (options.topics.empty())
        return line.usageError("no topic given");
    if (!options.loginProgId.empty() && (options.loginEvents.empty() || options.loginRequest < 0))
        return line.usageError("--login needs --login-events and --login-request");
    if (!options.loginProgId.empty()) {
        wyv::tools::CCredentials credentials;
        std::string error;
        if (!wyv::tools::readCredentials({options.credentials, "RTDCLIENT_USERNAME", "RTDCLIENT_PASSWORD", {}, true},
                                         credentials, error)) {
            std::cerr << "rtdclient: " << error << "\n";
            return 2;
        }
        options.username = credentials.user;
        options.password = credentials.password;
    }
    if (options.loginProgId.empty() && options.loginReadyEvent >= 0)
        return line.usageError("--login-ready needs --login");
    return -1;
}

int run(const Options& options, std::ostream& out, std::ostream& err)
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        err << "rtdclient: CoInitializeEx failed: " << hex(hr) << "\n";
        return 2;
    }
    registerRtdInterfacesProxies();
    int rc = session(options, out, err);
    CoFreeUnusedLibraries();
    revokeRtdInterfacesProxies();
    CoUninitialize();
    return rc;
}

} // namespace rtdclient
