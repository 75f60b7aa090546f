#pragma once
// CCombinationSymbolCache: the symbol cache of a market's tailor-made
// combinations (kind CBSM). It never uses the disk cache, always downloads
// the whole list from ALLSYMB.CBSM.<market>, keeps the combinations with
// their legs in its manager, and answers a request with every combination
// (item ALLSYMB) or the one its address names.

#include "dom/symbol/CombinationSymbolManager.h"
#include "dom/symbol/SymbolCache.h"

namespace wyv {

class CCombinationSymbolList;

class CCombinationSymbolCache : public CSymbolCache {
public:
    explicit CCombinationSymbolCache(CMessageBroker* broker = nullptr);
    ~CCombinationSymbolCache() override;

    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;

    void combinationSymbolQryReq(const LMessagePtr<CWyvMessage>& request);
    void combinationSymbolQryResp(const LMessagePtr<CWyvMessage>& response);
    void combinationSymbolUpd(const LMessagePtr<CWyvMessage>& update);

    size_t combinationCount() const;

protected:
    void sendSnapshot(const LMessagePtr<CWyvMessage>& request) override;
    void subscribeDiskCache(bool useDisk) override;
    void subscribeSymbolUpdates() override;

private:
    void processCombinationList(const LSmartPointer<CCombinationSymbolList>& list, uint8_t partial)
        WYV_REQUIRES(m_lock);
    void startCombinationServing() WYV_REQUIRES(m_lock);

    LSmartPointer<CCombinationSymbolManager> m_manager;
};

using CCombinationSymbolCacheCreator = LStandardCreator<LSmartPointer<ICacheable>, CCombinationSymbolCache>;

} // namespace wyv
