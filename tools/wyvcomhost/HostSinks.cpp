/*
 * Turns the library's event calls into lines of the event log and connects sinks to the objects
 * that fire them. Each handler formats its arguments, adds one line and returns success, so that a
 * wait can find the event by the start of its line through count. Both message events write their
 * bytes through hexOf.
 */
#include "tools/wyvcomhost/HostSinks.h"

#include "tools/wyvcomhost/HostValues.h"

#include "platform/com/AnsiText.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/SafeArray.h"

namespace wyvhost {

// Matches at position 0 only, never inside a line; an empty prefix counts every line.
size_t CEventLog::count(const std::string& prefix) const
{
    size_t n = 0;
    for (const auto& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

// The length, then the bytes in lower-case hex: 0A FF gives "2 0aff". Anything but a
// one-dimensional byte array gives its type number instead.
std::string hexOf(const com::VARIANT& bytes)
{
    if (bytes.vt != (com::VT_ARRAY | com::VT_UI1) || !bytes.parray || bytes.parray->cDims != 1)
        return "vt=" + std::to_string(bytes.vt);
    void* data = nullptr;
    if (com::FAILED(com::SafeArrayAccessData(bytes.parray, &data)))
        return "unreadable";
    const auto* p = static_cast<const unsigned char*>(data);
    const size_t n = bytes.parray->rgsabound[0].cElements;
    static const char digits[] = "0123456789abcdef";
    std::string text = std::to_string(n) + " ";
    for (size_t i = 0; i < n; ++i) {
        text += digits[p[i] >> 4];
        text += digits[p[i] & 15];
    }
    // Pairs with SafeArrayAccessData: an array left locked cannot be destroyed by its owner.
    com::SafeArrayUnaccessData(bytes.parray);
    return text;
}

com::HRESULT CSessionSink::OnConnectionStatus(com::LONG status)
{
    log->add(connectionStatusLine(status));
    return com::S_OK;
}

com::HRESULT CSessionSink::OnMessage(com::VARIANT bytes)
{
    log->add("OnMessage " + hexOf(bytes));
    return com::S_OK;
}

com::HRESULT CSessionSink::OnOMSStatusChanged(com::LONG status)
{
    log->add("OnOMSStatusChanged OnlineStatus=" + enumerationText("OnlineStatus", status));
    return com::S_OK;
}

com::HRESULT CSessionSink::OnCommandError(com::LONG type, com::BSTR id, com::LONG code, com::BSTR text)
{
    log->add("OnCommandError " + std::to_string(type) + " " + com::wideToAnsi(com::bstrView(id)) + " " +
             std::to_string(code) + " " + com::wideToAnsi(com::bstrView(text)));
    return com::S_OK;
}

com::HRESULT CRawSink::OnMessage(com::VARIANT bytes)
{
    log->add("RawMessageI.OnMessage " + hexOf(bytes));
    return com::S_OK;
}

com::DWORD advise(com::IUnknown* object, com::REFIID iid, com::IUnknown* sink)
{
    com::IConnectionPointContainer* container = nullptr;
    if (com::FAILED(object->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
        return 0;
    com::IConnectionPoint* point = nullptr;
    // Stays 0 when no connection point is found, which is how the caller learns of the failure.
    com::DWORD cookie = 0;
    if (com::SUCCEEDED(container->FindConnectionPoint(iid, &point))) {
        point->Advise(sink, &cookie);
        point->Release();
    }
    container->Release();
    return cookie;
}

} // namespace wyvhost
