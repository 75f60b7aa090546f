/*
 * Carries whole message frames between a host and the bus over a link of its own. A frame from the
 * host is checked for array type, link state, session state and shape, then made into a message
 * and handed to the link. A message from the bus is sealed if need be, fired as an event here and
 * then passed to the session for its own event. The delivery counter lets the final release wait
 * until deliveries in flight are over.
 */
#include "app/WyvComApi/session/RawMessageI.h"

#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/messages/MessageVariant.h"
#include "app/WyvComApi/messages/RawFrame.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/winmsg/WinMsg.h"
#include "sys/connection/FrameCheck.h"
#include "sys/message/MessageDump.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceStream.h"

#include <chrono>
#include <thread>

namespace wyv::comapi {

namespace {

constexpr uint32_t RAW_AREA = 0x40000000;
constexpr uint32_t HEX_AREA = 0x00000800;
constexpr com::HRESULT CONNECTION_LOST = static_cast<com::HRESULT>(0x8000401D);

// The array unlocked on every way out.
struct CArrayData {
    com::SAFEARRAY* array;
    void* data = nullptr;
    bool locked = false;
    // The outcome is kept in locked because only a lock that was taken may be given back; data is
    // usable only while locked is true.
    explicit CArrayData(com::SAFEARRAY* a) : array(a) { locked = com::SUCCEEDED(com::SafeArrayAccessData(a, &data)); }
    ~CArrayData()
    {
        if (locked)
            com::SafeArrayUnaccessData(array);
    }
};

} // namespace

CRawMessageI::CRawMessageI() = default;

com::HRESULT CRawMessageI::FinalConstruct()
{
    m_handler = new CComConnectionHandler(this);
    // SendWyvMessage refuses every state but CONN_LOGGED_IN, so the state is set here, before the
    // link takes the handler.
    m_handler->setState(CONN_LOGGED_IN, 0, nullptr);
    m_link = new CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(m_handler.get()));
    return com::S_OK;
}

void CRawMessageI::setSession(CWyvCom* session)
{
    // m_session is a plain pointer, so the reference is counted by hand; FinalRelease gives it
    // back.
    static_cast<wyvcom::IWyvCom*>(session)->AddRef();
    m_session = session;
}

void CRawMessageI::FinalRelease()
{
    // No delivery starts after this; the ones in flight finish first.
    m_handler->disconnect(0);
    while (m_deliveries.load() != 0)
        winmsg::PumpMessages(std::chrono::milliseconds(1));
    m_link->onDisconnect(0);
    // At most 100 rounds of 1 ms: the release goes on even if something still holds the link.
    for (int i = 0; i < 100 && m_link->refCount() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_session) {
        // Leaving the list comes before the release, since that release may be the session's last
        // and destroy it.
        m_session->removeRawMessage(this);
        static_cast<wyvcom::IWyvCom*>(m_session)->Release();
    }
    m_session = nullptr;
}

com::HRESULT CRawMessageI::fail(const std::string& text, com::HRESULT hr)
{
    WYV_TRACE(RAW_AREA, LOG_ERROR) << "RawMessageI SendWyvMessage: " << text << CTraceStream::endLine;
    return reportError(text, wyvcom::IID_IRawMessageI, hr);
}

com::HRESULT CRawMessageI::SendWyvMessage(com::VARIANT MessageByteArray)
{
    const com::VARTYPE vt = MessageByteArray.vt;
    if ((vt != (com::VT_ARRAY | com::VT_UI1) && vt != (com::VT_ARRAY | com::VT_I1)) || !MessageByteArray.parray)
        return fail("The function accepts only an array of bytes (VT_ARRAY | VT_UI1). And " + std::to_string(vt) +
                        " is passed.",
                    com::E_INVALIDARG);
    LSmartPointer<CBaseConnectionHandler> handler = m_link->getCurrentConnection();
    if (!handler || handler->getGuardedValue() != CONN_LOGGED_IN)
        return fail("Connection lost", CONNECTION_LOST);
    wyvcom::eConnectionState status = wyvcom::ConnState_Disconnected;
    // The link can still count as logged in when the session is not online, so the session is
    // asked as well. If it is not online, the link is told to disconnect with the session's last
    // error as the reason, or wyvgaNone when that cannot be read.
    if (!m_session || com::FAILED(m_session->get_ConnectionStatus(&status)) || status != wyvcom::ConnState_Online) {
        wyvcom::eUserAction reason = wyvcom::wyvgaNone;
        if (!m_session || com::FAILED(m_session->get_LastError(&reason)))
            reason = wyvcom::wyvgaNone;
        m_link->onDisconnect(static_cast<uint32_t>(reason));
        return fail("Connection lost", CONNECTION_LOST);
    }
    com::SAFEARRAY* array = MessageByteArray.parray;
    CArrayData access(array);
    if (array->cDims != 1)
        return fail(
            "The function accepts only a one-dimensional array of bytes (VT_ARRAY | VT_UI1). And number of "
            "dimensions " +
                std::to_string(array->cDims) + " is passed.",
            com::E_INVALIDARG);
    const size_t n = array->rgsabound[0].cElements;
    std::string error;
    // A failed lock leaves message null and error empty, so the size text below is used; a frame
    // refused with a reason of its own keeps that reason.
    LMessagePtr<CWyvMessage> message = access.locked
                                           ? rawFrameMessage(static_cast<const uint8_t*>(access.data), n, error)
                                           : LMessagePtr<CWyvMessage>();
    if (!message) {
        if (error.empty())
            error = "Invalid SAFEARRAY size " + std::to_string(n);
        return fail(error, CONNECTION_LOST);
    }
    if (CTraceStream::isEnabled(HEX_AREA, LOG_DEBUG)) {
        WYV_TRACE(HEX_AREA, LOG_DEBUG) << "Received from CLIENT(Ulmar) " << n << " bytes" << CTraceStream::endLine;
        traceMaskedDump(*message, LOG_DEBUG);
    }
    m_link->onMessage(*handler, message, true);
    return com::S_OK;
}

void CRawMessageI::beginDelivery() { ++m_deliveries; }

void CRawMessageI::endDelivery() { --m_deliveries; }

void CRawMessageI::deliverToClient(const LMessagePtr<CWyvMessage>& message)
{
    {
        if (CTraceStream::isEnabled(HEX_AREA, LOG_DEBUG)) {
            WYV_TRACE(HEX_AREA, LOG_DEBUG)
                << "Send to CLIENT(Ulmar) " << message->getLength() << " bytes" << CTraceStream::endLine;
            traceMaskedDump(*message, LOG_DEBUG);
        }
        if (!message->isSealed())
            message->seal();
        com::VARIANT value{};
        if (!messageVariant(*message, value))
            return;
        // An exception from a sink stops here, so the variant is still cleared and the session
        // still gets the message.
        try {
            Fire_OnMessage(value);
        } catch (...) {
            WYV_TRACE(RAW_AREA, LOG_ERROR)
                << "Exception during Event IRawMessageI::OnMessage()" << CTraceStream::endLine;
        }
        com::VariantClear(&value);
        if (m_session)
            m_session->fireMessage(message);
    }
}

} // namespace wyv::comapi
