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

class CSessionSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                     public com::IDispatchImpl<wyvcom::IWyvComEventsSink> {
public:
    BEGIN_COM_MAP(CSessionSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IWyvComEvents, wyvcom::IWyvComEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IWyvComEventsSink)
    END_COM_MAP()

    CEventLog* log = nullptr;
    com::HRESULT OnConnectionStatus(com::LONG status) override;
    com::HRESULT OnMessage(com::VARIANT bytes) override;
    com::HRESULT OnOMSStatusChanged(com::LONG status) override;
    com::HRESULT OnCommandError(com::LONG type, com::BSTR id, com::LONG code, com::BSTR text) override;
};

class CRawSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                 public com::IDispatchImpl<wyvcom::IRawMessageIEventsSink> {
public:
    BEGIN_COM_MAP(CRawSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IRawMessageIEvents, wyvcom::IRawMessageIEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IRawMessageIEventsSink)
    END_COM_MAP()

    CEventLog* log = nullptr;
    com::HRESULT OnMessage(com::VARIANT bytes) override;
};

// Advises `sink` on the object's connection point for `iid`; the cookie, 0 on failure.
com::DWORD advise(com::IUnknown* object, com::REFIID iid, com::IUnknown* sink);

} // namespace wyvhost
