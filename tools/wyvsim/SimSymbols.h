#pragma once
// The simulated service's symbol lists: one list per kind and market at
// ALLSYMB.<kind>.<market> (EQSM, OPSM, WRSM, IXSM, CRSM; CBSM holds the
// tailor-made combinations with two legs each), made on first use with the
// configured number of symbols, numbered 1..n by UpdSeqNo. A market's
// reference data are lists of markets of their own: <market>REF holds the
// symbols of the market's lists of each kind, <market>ISS (kind EQSM) one
// issuer per first three characters of its equities ("Issuer BHP"). A
// scenario's symbol names a listed code anew; CODE.ISS.MARKET names (or
// adds) an issuer.
//
//   SymbolQryReq             the symbols after the request's UpdSeqNo, in
//                            descending order, `rows` a part (FullSnapshot
//                            on the first part when UpdSeqNo is 0); with
//                            Subscribe the link gets the SymbolUpd pushes
//   CombinationSymbolQryReq  the whole combination list
//
// Control: "symbols change N [KIND.MARKET]" gives N symbols new numbers and
// names (pushing a SymbolUpd for each to the subscribers);
// "symbols dump KIND.MARKET" answers "code:UpdSeqNo,..." in descending
// order. Each symbol request is logged as type, address and UpdSeqNo.

#include "tools/wyvsim/SimFeeds.h"
#include "tools/wyvsim/SimServer.h"

#include "sys/smartptr/RefCounter.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace wyv::sim {

class CSimLink;

class CSimSymbols {
public:
    explicit CSimSymbols(int size) : m_size(size) {}

    // True when the message is a symbol request (answered here).
    bool handle(CSimLink& link, const Message& message, CSimServer::CState& server);
    std::string control(const std::string& line);
    void dropLink(CSimLink* link);

private:
    struct CSymbol {
        uint32_t seq = 0;
        std::string name;
    };
    struct CList {
        std::map<std::string, CSymbol> symbols; // by code
        uint32_t highest = 0;
    };
    CList& listFor(const std::string& kind, const std::string& market);
    void answerSymbols(CSimLink& link, const CWyvMessage& request, const std::string& kind, const std::string& market,
                       uint32_t after, int rows);
    void answerCombinations(CSimLink& link, const CWyvMessage& request, const std::string& market);

    const int m_size;
    std::mutex m_lock;
    std::map<std::string, CList> m_lists; // by "KIND.MARKET"
    struct CSubscriber {
        LSmartPointer<CSimLink> link;
        std::string address;
    };
    std::vector<CSubscriber> m_subscribers;
};

} // namespace wyv::sim
