#pragma once
// The raw-message object: the host sends whole frames (SendWyvMessage) and
// receives what the bus delivers to it (OnMessage, and the session's
// OnMessage with the same bytes). It is one more local client of the bus: a
// link of its own whose connection is a CComConnectionHandler.
//
// A frame from the host is checked like a frame from a network link before
// the link sees it. Made by the session after login, never through COM.

#include "app/WyvComApi/link/ApiLink.h"
#include "app/WyvComApi/module/GitSinks.h"
#include "bus/remote/RemoteBrokerProxy.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "app/WyvComApi/module/EventSourceObject.h"
#include "wyvcom/WyvComApi.h"
#include "wyvcom/WyvComApiEvents.h"

#include <atomic>
#include <string>

namespace wyv::comapi {

class CWyvCom;

class CRawMessageI : public CEventSourceObject<CRawMessageI, &wyvcom::CLSID_RawMessageI, wyvcom::IRawMessageI,
                                               &wyvcom::IID_IRawMessageI, wyvcom::CProxy_IRawMessageIEvents>,
                     public IRawDelivery {
public:
    WYVCOM_EVENT_SOURCE_MAP(CRawMessageI, wyvcom::IRawMessageI)

    CRawMessageI();
    com::HRESULT FinalConstruct();
    void FinalRelease();

    com::HRESULT SendWyvMessage(com::VARIANT MessageByteArray) override;

    // Keeps a COM reference on the session until the final release.
    void setSession(CWyvCom* session);

    void beginDelivery() override;
    void endDelivery() override;
    void deliverToClient(const LMessagePtr<CWyvMessage>& message) override;

private:
    com::HRESULT fail(const std::string& text, com::HRESULT hr);

    LSmartPointer<CComConnectionHandler> m_handler;
    LSmartPointer<CRemoteBrokerProxy> m_link;
    CWyvCom* m_session = nullptr;
    std::atomic<int> m_deliveries{0};
};

} // namespace wyv::comapi
