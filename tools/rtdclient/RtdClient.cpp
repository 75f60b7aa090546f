#include "tools/rtdclient/RtdClient.h"

#include <charconv>
#include <cstdio>

#include "platform/com/AnsiText.h"
#include "platform/com/Apartment.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Servers.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/winmsg/WinMsg.h"
#include "rtd/RtdInterfaces.h"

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

std::string text(const VARIANT& value)
{
    VARTYPE vt = value.vt & ~VT_BYREF;
    if (vt == VT_EMPTY)
        return "empty";
    if (vt == VT_NULL)
        return "null";
    if (vt == VT_ERROR)
        return "error " + std::to_string(value.vt & VT_BYREF ? *value.pscode : value.scode);
    VARIANT shown;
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
        VARIANT v;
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
        VARIANT id, value;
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

bool parseInt(const std::string& s, int& value)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && value >= 0;
}

int session(const Options& options, std::ostream& out, std::ostream& err)
{
    CLSID clsid{};
    std::u16string progId = ansiToWide(options.progId);
    IRtdServer* server = nullptr;
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IRtdServer, reinterpret_cast<void**>(&server));
    if (FAILED(hr)) {
        err << "rtdclient: cannot create " << options.progId << ": " << hex(hr) << "\n";
        return 2;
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
        return 2;
    }
    for (std::size_t t = 0; t < options.topics.size(); ++t) {
        SAFEARRAY* strings = topicStrings(options.topics[t]);
        VARIANT_BOOL getNew = VARIANT_TRUE;
        VARIANT value;
        VariantInit(&value);
        LONG id = static_cast<LONG>(t + 1);
        hr = server->ConnectData(id, &strings, &getNew, &value);
        if (FAILED(hr))
            out << "connect " << id << " failed " << hex(hr) << "\n";
        else
            out << "connect " << id << " " << text(value) << "\n";
        VariantClear(&value);
        SafeArrayDestroy(strings);
    }
    out.flush();

    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + options.timeout;
    auto nextBeat = Clock::now() + options.heartbeat;
    int updates = 0;
    while (updates < options.updates && !events->disconnected && Clock::now() < deadline) {
        winmsg::PumpMessages(std::chrono::milliseconds(20));
        if (events->notified) {
            events->notified = false;
            LONG count = 0;
            SAFEARRAY* array = nullptr;
            if (SUCCEEDED(server->RefreshData(&count, &array)))
                updates += printRefresh(array, count, out);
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
    else if (updates < options.updates)
        out << "timeout\n";
    LONG beat = 0;
    hr = server->Heartbeat(&beat);
    out << "heartbeat " << (SUCCEEDED(hr) ? std::to_string(beat) : hex(hr)) << "\n";
    for (std::size_t t = 0; t < options.topics.size(); ++t)
        server->DisconnectData(static_cast<LONG>(t + 1));
    server->ServerTerminate();
    server->Release();
    events->Release();
    return 0;
}

} // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error)
{
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0)
            break;
        int value = 0;
        if (i + 1 >= argc || !parseInt(argv[i + 1], value)) {
            error = "option " + arg + " needs a number";
            return false;
        }
        ++i;
        if (arg == "--updates")
            options.updates = value;
        else if (arg == "--timeout-ms")
            options.timeout = std::chrono::milliseconds(value);
        else if (arg == "--heartbeat-ms")
            options.heartbeat = std::chrono::milliseconds(value > 0 ? value : 1);
        else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (i >= argc) {
        error = "no ProgID given";
        return false;
    }
    options.progId = argv[i++];
    for (; i < argc; ++i) {
        std::vector<std::string> strings;
        std::string topic = argv[i];
        std::size_t start = 0;
        for (;;) {
            std::size_t comma = topic.find(',', start);
            strings.push_back(topic.substr(start, comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        options.topics.push_back(std::move(strings));
    }
    if (options.topics.empty()) {
        error = "no topic given";
        return false;
    }
    return true;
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
