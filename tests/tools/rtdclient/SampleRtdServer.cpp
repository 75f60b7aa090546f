// A sample real-time-data server: the topic "Counter" counts up on a timer of
// the server's apartment thread; any other topic is an error value (code 1).
#include <map>
#include <vector>

#include "platform/com/SafeArray.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/winmsg/WinMsg.h"
#include "rtd/RtdInterfaces.h"

namespace {

using namespace com;
using namespace rtd;

constexpr CLSID CLSID_SampleRtd{0x7D2C8E41, 0x5A3B, 0x4C6D, {0x9E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}};
constexpr SCODE kUnknownTopic = 1;
constexpr unsigned kTickMs = 30;

// The braced text must spell the same value as CLSID_SampleRtd, because the ProgID leads to the
// class through it.
const RegScriptRow kRows[] = {
    {"ComTest.SampleRtd", nullptr, nullptr},
    {"ComTest.SampleRtd", "", "SampleRtd Class"},
    {"ComTest.SampleRtd\\CLSID", nullptr, nullptr},
    {"ComTest.SampleRtd\\CLSID", "", "{7D2C8E41-5A3B-4C6D-9E0F-1A2B3C4D5E6F}"},
    {"CLSID\\{7D2C8E41-5A3B-4C6D-9E0F-1A2B3C4D5E6F}", nullptr, nullptr, RegForceRemove},
    {"CLSID\\{7D2C8E41-5A3B-4C6D-9E0F-1A2B3C4D5E6F}", "", "SampleRtd Class"},
    {"CLSID\\{7D2C8E41-5A3B-4C6D-9E0F-1A2B3C4D5E6F}\\ProgID", nullptr, nullptr},
    {"CLSID\\{7D2C8E41-5A3B-4C6D-9E0F-1A2B3C4D5E6F}\\ProgID", "", "ComTest.SampleRtd"},
    {"CLSID\\{7D2C8E41-5A3B-4C6D-9E0F-1A2B3C4D5E6F}\\InprocServer32", nullptr, nullptr},
    {"CLSID\\{7D2C8E41-5A3B-4C6D-9E0F-1A2B3C4D5E6F}\\InprocServer32", "", "%MODULE%"},
    {"CLSID\\{7D2C8E41-5A3B-4C6D-9E0F-1A2B3C4D5E6F}\\InprocServer32", "ThreadingModel", "Apartment"},
};

// Counts on a window timer and hands changes over by the pull model: tick() raises the counters
// and calls UpdateNotify, and the client answers with RefreshData to fetch the values. There are
// no locks, since the class is registered as Apartment and calls and ticks share one thread.
class CSampleRtd : public CComObjectRootEx<CComSingleThreadModel>,
                   public CComCoClass<CSampleRtd, &CLSID_SampleRtd>,
                   public IDispatchImpl<IRtdServer> {
public:
    DECLARE_REGISTRY_ROWS(kRows)
    BEGIN_COM_MAP(CSampleRtd)
    COM_INTERFACE_ENTRY(IRtdServer)
    COM_INTERFACE_ENTRY2(IDispatch, IRtdServer)
    END_COM_MAP()

    void FinalRelease() { stop(); }

    HRESULT ServerStart(IRTDUpdateEvent* callback, LONG* result) override
    {
        if (!callback || !result)
            return E_POINTER;
        // Drops the window, callback and topics of an earlier start, so a second ServerStart does
        // not leave two timers running.
        stop();
        callback->AddRef();
        callback_ = callback;
        // The handler captures this, so the window must be gone before the object is; FinalRelease
        // sees to that through stop().
        window_ = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM, winmsg::LPARAM) {
            if (msg == winmsg::WM_TIMER)
                tick();
            return winmsg::LRESULT{0};
        });
        winmsg::SetTimer(window_, 1, kTickMs);
        *result = 1;
        return S_OK;
    }
    HRESULT ConnectData(LONG id, SAFEARRAY** strings, VARIANT_BOOL*, VARIANT* value) override
    {
        if (!strings || !value)
            return E_POINTER;
        VariantInit(value);
        LONG first = 0;
        VARIANT service{}, name{};
        VariantInit(&service);
        VariantInit(&name);
        // Only the first string is looked at. The && chain stops at the first failure, so
        // name.bstrVal is read only after the conversion to VT_BSTR succeeded.
        bool counter = *strings && SUCCEEDED(SafeArrayGetElement(*strings, &first, &service)) &&
                       SUCCEEDED(VariantChangeType(&name, &service, 0, VT_BSTR)) &&
                       bstrView(name.bstrVal) == u"Counter";
        VariantClear(&service);
        VariantClear(&name);
        if (!counter) {
            // The call itself succeeds and the error travels in the value. The id is not entered
            // in counters_, so tick() never reports it.
            value->vt = VT_ERROR;
            value->scode = kUnknownTopic;
            return S_OK;
        }
        counters_[id] = 0;
        value->vt = VT_I4;
        value->lVal = 0;
        return S_OK;
    }
    HRESULT RefreshData(LONG* count, SAFEARRAY** out) override
    {
        if (!count || !out)
            return E_POINTER;
        *out = nullptr;
        *count = static_cast<LONG>(changed_.size());
        // Cleared even when nothing is left to report, as after DisconnectData removed the only
        // changed topic; otherwise tick() would never notify again.
        pending_ = false;
        if (changed_.empty())
            return S_OK;
        // Two rows, one column per changed topic: ids 5 and 9 with counts 3 and 1 give 5, 9 in row
        // 0 and 3, 1 in row 1.
        SAFEARRAYBOUND bounds[2] = {{2, 0}, {static_cast<ULONG>(changed_.size()), 0}};
        *out = SafeArrayCreate(VT_VARIANT, 2, bounds);
        for (LONG i = 0; i < *count; ++i) {
            LONG id = changed_[static_cast<std::size_t>(i)];
            VARIANT v{};
            VariantInit(&v);
            v.vt = VT_I4;
            LONG idIndex[2] = {0, i};
            v.lVal = id;
            SafeArrayPutElement(*out, idIndex, &v);
            LONG valueIndex[2] = {1, i};
            v.lVal = counters_[id];
            SafeArrayPutElement(*out, valueIndex, &v);
        }
        changed_.clear();
        return S_OK;
    }
    HRESULT DisconnectData(LONG id) override
    {
        counters_.erase(id);
        // Keeps changed_ within the keys of counters_; a stale id would be put back by the
        // counters_[id] lookup in RefreshData.
        std::erase(changed_, id);
        return S_OK;
    }
    HRESULT Heartbeat(LONG* result) override { return result ? (*result = 1, S_OK) : E_POINTER; }
    HRESULT ServerTerminate() override { return stop(), S_OK; }

private:
    void tick()
    {
        for (auto& [id, count] : counters_) {
            ++count;
            // An id is listed once however many ticks pass, so three ticks before a refresh yield
            // one entry carrying the latest count.
            if (std::find(changed_.begin(), changed_.end(), id) == changed_.end())
                changed_.push_back(id);
        }
        if (!changed_.empty() && !pending_ && callback_) {
            // Set before the call, so that a RefreshData made from inside UpdateNotify can clear
            // it without being overwritten.
            pending_ = true;
            callback_->UpdateNotify();
        }
    }
    // Can be called repeatedly, since the handles are reset. The window goes first, so no tick can
    // reach a released callback.
    void stop()
    {
        if (window_)
            winmsg::DestroyWindow(window_);
        window_ = 0;
        if (callback_)
            callback_->Release();
        callback_ = nullptr;
        counters_.clear();
        changed_.clear();
    }

    // Holds a reference from ServerStart until stop().
    IRTDUpdateEvent* callback_ = nullptr;
    winmsg::HWND window_ = 0;
    std::map<LONG, LONG> counters_;
    std::vector<LONG> changed_;
    // True from UpdateNotify until the next RefreshData, which limits the client to one
    // outstanding notice.
    bool pending_ = false;
};

OBJECT_ENTRY_AUTO(CLSID_SampleRtd, CSampleRtd)

CComModule theModule;

} // namespace

extern "C" COMRT_API com::HRESULT DllGetClassObject(com::REFCLSID clsid, com::REFIID iid, void** out)
{
    return theModule.DllGetClassObject(clsid, iid, out);
}
extern "C" COMRT_API com::HRESULT DllCanUnloadNow() { return theModule.DllCanUnloadNow(); }
extern "C" COMRT_API com::HRESULT DllRegisterServer() { return theModule.DllRegisterServer(); }
extern "C" COMRT_API com::HRESULT DllUnregisterServer() { return theModule.DllUnregisterServer(); }
