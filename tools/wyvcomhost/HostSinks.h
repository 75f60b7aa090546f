#pragma once
// Event sinks of the harness: each event is printed on one line, by name with
// its arguments, and counted, so that the script can wait for it.

#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "wyvcom/WyvComApi.h"

#include <cstdio>
#include <string>
#include <vector>

namespace wyvhost {

struct CEventLog {
    std::vector<std::string> lines;
    void add(std::string line)
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        lines.push_back(std::move(line));
    }
    size_t count(const std::string& prefix) const;
};

std::string hexOf(const com::VARIANT& bytes);

// A sink of the events `Iid` (served by `Events`, and as IDispatch) that
// writes what it is told to `log`.
template <class Events, const com::IID* Iid>
class CHostSink : public com::CComObjectRootEx<com::CComSingleThreadModel>, public com::IDispatchImpl<Events> {
public:
    static constexpr const com::IID& kEvents = *Iid;

    BEGIN_COM_MAP(CHostSink)
    COM_INTERFACE_ENTRY_IID(*Iid, Events)
    COM_INTERFACE_ENTRY2(com::IDispatch, Events)
    END_COM_MAP()

    CEventLog* log = nullptr;
};

class CSessionSink : public CHostSink<wyvcom::IWyvComEventsSink, &wyvcom::DIID__IWyvComEvents> {
public:
    com::HRESULT OnConnectionStatus(com::LONG status) override;
    com::HRESULT OnMessage(com::VARIANT bytes) override;
    com::HRESULT OnOMSStatusChanged(com::LONG status) override;
    com::HRESULT OnCommandError(com::LONG type, com::BSTR id, com::LONG code, com::BSTR text) override;
};

class CRawSink : public CHostSink<wyvcom::IRawMessageIEventsSink, &wyvcom::DIID__IRawMessageIEvents> {
public:
    com::HRESULT OnMessage(com::VARIANT bytes) override;
};

// Advises `sink` on the object's connection point for `iid`; the cookie, 0 on failure.
com::DWORD advise(com::IUnknown* object, com::REFIID iid, com::IUnknown* sink);

// A new Sink writing to `log`, held once for the caller and advised on the
// object's events; its IUnknown.
template <class Sink>
com::IUnknown* adviseNewSink(com::IUnknown* object, CEventLog& log)
{
    com::CComObject<Sink>* sink = nullptr;
    com::CComObject<Sink>::CreateInstance(&sink);
    sink->log = &log;
    sink->AddRef();
    com::IUnknown* unknown = sink->GetUnknown();
    advise(object, Sink::kEvents, unknown);
    return unknown;
}

} // namespace wyvhost
