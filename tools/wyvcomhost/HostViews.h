#pragma once
// The harness's view objects: each command asks the session for one object,
// attaches one sink that prints every event of it by name with its
// arguments, activates it and keeps it until the script ends.
//
//   view ACCOUNT [KIND]        IWyvCom.Subscribe (KIND: eCommandType, 1)
//   authorise [supervisor]     IWyvCom.SubscribeAuthorisationView
//   authorise CLORDID accept|reject|complete [REASON]
//                              IAuthorisationView.Authorise on the last view
//   holdings ACCOUNT           IWyvCom.SubscribeForHoldings
//   status [MARKET]            IWyvCom.SubscribeFixOnlineStatus, then its properties
//   brokerage [CODE TURNOVER [TYPE]]
//                              IWyvCom.GetBrokerageInterface (Activate the
//                              first time), then CalculateBrokerage when asked

#include "tools/wyvcomhost/HostSinks.h"

#include <sstream>
#include <string>
#include <vector>

namespace wyvhost {

class CHostViews {
public:
    explicit CHostViews(CEventLog& log) : m_log(log) {}
    ~CHostViews();
    CHostViews(const CHostViews&) = delete;
    CHostViews& operator=(const CHostViews&) = delete;

    static bool handles(const std::string& verb);
    // False when the command could not run.
    bool command(wyvcom::IWyvCom* session, const std::string& verb, std::istringstream& in);

private:
    bool keep(com::IUnknown* object, const com::IID& events, const char* prefix, bool activate);
    bool check(const std::string& member, com::HRESULT hr);

    CEventLog& m_log;
    struct CKept {
        com::IUnknown* object;
        com::IUnknown* sink;
    };
    std::vector<CKept> m_kept;
    wyvcom::IAuthorisationView* m_lastAuthorisation = nullptr;
    wyvcom::IBrokerage* m_brokerage = nullptr;
};

} // namespace wyvhost
