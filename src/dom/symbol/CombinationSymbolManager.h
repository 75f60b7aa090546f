#pragma once
// CCombinationSymbolManager: the tailor-made combinations ("TMC") of one
// market, for its combination symbol cache: the server's full list and the
// creations that come later as updates, by code, with their legs. It answers
// a client's request with every combination (in parts) or with the one
// named. Called only from its cache's handlers, under the cache's lock.

#include "dom/symbol/SymbolData.h"
#include "dom/symbol/SymbolStore.h"
#include "sys/message/MessagePtr.h"

#include <string>
#include <unordered_map>

namespace wyv {

class CMessageBroker;
class CCombinationSymbolItem;
class CCombinationSymbolList;

class CCombinationSymbolManager : public CRefCounter {
public:
    explicit CCombinationSymbolManager(CMessageBroker* broker = nullptr);
    ~CCombinationSymbolManager() override;

    void clear();
    void addSymbolList(const LSmartPointer<CCombinationSymbolList>& list);
    void addSymbolUpdate(const LMessagePtr<CWyvMessage>& update, CSymbolStore& target);
    // target and market may be null.
    void addItem(const LSmartPointer<CCombinationSymbolItem>& item, bool isUpdate, CSymbolStore* target,
                 const std::string* market);
    void storeCombination(const LSmartPointer<CCombinationSymbolData>& record);
    void fillSymbolMap(CSymbolStore& target) const;
    // item: the request address before its last two parts; "ALLSYMB" asks
    // for everything.
    void sendCombinationSymbols(const LMessagePtr<CWyvMessage>& request, const std::string& item);

    size_t size() const { return m_combinations.size(); }

private:
    CMessageBroker& broker() const;

    CMessageBroker* m_broker;
    std::unordered_map<std::string, LSmartPointer<CCombinationSymbolData>> m_combinations;
};

} // namespace wyv
