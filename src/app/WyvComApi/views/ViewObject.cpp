/*
 * Keeps the view templates independent of the session class, which their header only
 * forward-declares: calls needing its full definition are compiled here.
 */
#include "app/WyvComApi/views/ViewObject.h"

#include "app/WyvComApi/session/WyvCom.h"

namespace wyv::comapi {

void holdSession(CWyvCom* session) { static_cast<wyvcom::IWyvCom*>(session)->AddRef(); }

// This may give up the last reference, so the caller must not use the session afterwards.
void dropSession(CWyvCom* session) { static_cast<wyvcom::IWyvCom*>(session)->Release(); }

bool sessionOnline(const CWyvCom* session) { return session->omsStatus() == wyvcom::OnlineStatus_ONLINE; }

uint16_t sessionBroker(const CWyvCom* session) { return session->brokerId(); }

com::HRESULT readViewStatus(const std::atomic<int32_t>& status, wyvcom::eViewStatus* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = static_cast<wyvcom::eViewStatus>(status.load());
    return com::S_OK;
}

bool turnOffline(std::atomic<int32_t>& status)
{
    // Test and store are separate atomic steps; renewOrGoOffline holds the view's lock across
    // both.
    if (status == wyvcom::eViewStatus_Inactive || status == wyvcom::eViewStatus_Offline)
        return false;
    status = wyvcom::eViewStatus_Offline;
    return true;
}

} // namespace wyv::comapi
