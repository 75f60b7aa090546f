#pragma once
// CSymbolCache: the cacheable that serves one symbol list of one market (the
// kind part of its address: EQSM, OPSM, WRSM, IXSM, CRSM) to local clients.
// It loads the list from the disk cache of an earlier run, then asks the
// server for the changes after the highest UpdSeqNo it holds, answers every
// request with the whole list (descending UpdSeqNo, in parts of at most
// 32,000 bytes), keeps the list current from SymbolUpd events and has the
// disk cache record it again after each completed server load. It follows
// its market's online status and asks again when the market comes back.
//
//   own address        ALLSYMB.EQSM.ASX (the creating request's)
//   upstream address   ALLSYMB.<kind>.<namespace>
//   disk-cache address <kind>_<namespace>.DC.DSK
//   status address     marketStatusAddress(namespace)
//
// The snapshot order is by (UpdSeqNo, code), so two codes of one number are
// both sent. Records are held as the entries an answer carries
// (SymbolStore.h). An entry that does not fit the room left in a part
// starts a new part; one that cannot fit an empty part is left out with a
// line.
//
// Threads: handlers and services come on the first broker queue, one at a
// time, but the broker's creation step may run on the other; one lock of
// the cache serialises every entry point.

#include "dom/symbol/SymbolData.h"
#include "dom/symbol/SymbolStore.h"
#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/Factory.h"
#include "sys/message/MessagePtr.h"
#include "platform/sync/Lockable.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace wyv {

class CMessageBroker;
class CSymbolItem;
class CSymbolList;

// A cacheable that loads from and saves to the disk cache.
class IDiskCacheable : public ICacheable {
public:
    ~IDiskCacheable() override;
};

class CSymbolCache : public IDiskCacheable {
public:
    using SymbolMap = std::unordered_map<std::string, CSymbolData>;

    explicit CSymbolCache(CMessageBroker* broker = nullptr);
    ~CSymbolCache() override;

    void registerBroker() override {}
    void unregisterBroker() override;
    void subscriberHook() override;
    std::string getName() const override;
    void setName(const std::string& name) override;
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void markChanged() override;
    bool consumeMessage(const LMessagePtr<CWyvMessage>& request) override;

    // Handlers.
    void symbolQryReq(const LMessagePtr<CWyvMessage>& request);
    void symbolUpd(const LMessagePtr<CWyvMessage>& update);
    void symbolQryResp(const LMessagePtr<CWyvMessage>& response);
    void onlineStatusResp(const LMessagePtr<CWyvMessage>& response);
    void onlineStatusEvent(const LMessagePtr<CWyvMessage>& update);
    void onDiskWriteAnswer(const LMessagePtr<CWyvMessage>& answer);

    void saveSymbolItem(const LSmartPointer<CSymbolItem>& item, bool fromResponse);
    void sendSymbols(const LMessagePtr<CWyvMessage>& request);
    void clearCache();
    std::string allSymbolsAddress(const std::string& kind) const WYV_REQUIRES(m_lock);
    std::string diskCacheAddress() const WYV_REQUIRES(m_lock);

    // For tests and benchmarks.
    size_t symbolCount() const;
    uint32_t highestUpdSeqNo() const;
    bool isServing() const;
    uint8_t onlineStatus() const;
    SymbolMap symbols() const;

protected:
    virtual void sendSnapshot(const LMessagePtr<CWyvMessage>& request) = 0;
    // A new answer to the request; its writer list through `list`.
    virtual LMessagePtr<CWyvMessage> makeSymbolResponse(const LMessagePtr<CWyvMessage>& request,
                                                        LSmartPointer<CSymbolList>& list, bool fullSnapshot,
                                                        uint8_t resultCode);
    virtual void subscribeDiskCache(bool useDisk);
    virtual void subscribeSymbolUpdates();
    virtual void startServing();
    virtual void stopServing();
    virtual LMessagePtr<CWyvMessage> makeDiskWriteRequest();

    void unsubscribeSymbolUpdates();
    void reportLoadComplete(const LSmartPointer<CSymbolList>& list, uint8_t partial);
    void symbolQryFailed(const std::string& kind, uint8_t resultCode);
    void subscribeOnlineStatus();
    void onlineStatusUpd(uint8_t status, const std::string& nameSpace);
    bool cachingEnabled() const;
    CMessageBroker& broker() const;
    void precondition(bool condition, int line) const;
    // "[" + own address + "]"
    std::string tag() const WYV_REQUIRES(m_lock);

    CMessageBroker* m_broker;
    // recursive: an entry point, holding it, calls the virtual steps
    // (sendSnapshot, startServing, subscribeSymbolUpdates, ...), which take it
    // again, as do the subclass's overrides.
    mutable RecursiveMutex m_lock;
    std::string m_name WYV_GUARDED_BY(m_lock);
    std::string m_namespace WYV_GUARDED_BY(m_lock);
    std::string m_kind WYV_GUARDED_BY(m_lock);
    LSmartPointer<CAddress> m_ownAddress WYV_GUARDED_BY(m_lock);
    bool m_subscribed WYV_GUARDED_BY(m_lock) = false;
    bool m_marked WYV_GUARDED_BY(m_lock) = false;
    bool m_serving WYV_GUARDED_BY(m_lock) = false;
    uint16_t m_updateType WYV_GUARDED_BY(m_lock);
    uint16_t m_requestType WYV_GUARDED_BY(m_lock);
    uint16_t m_responseType WYV_GUARDED_BY(m_lock);
    bool m_diskPhase WYV_GUARDED_BY(m_lock) = false;
    uint8_t m_onlineStatus WYV_GUARDED_BY(m_lock);
    bool m_beenOnline WYV_GUARDED_BY(m_lock) = false;
    uint32_t m_highest WYV_GUARDED_BY(m_lock) = 0;
    bool m_needMktSpecificCode WYV_GUARDED_BY(m_lock) = true;
    uint32_t m_timeouts WYV_GUARDED_BY(m_lock) = 0;
    CSymbolStore m_symbols WYV_GUARDED_BY(m_lock);
    LMessagePtr<CWyvMessage> m_pending WYV_GUARDED_BY(m_lock);
};

// The cacheable the factory makes for EQSM, OPSM, WRSM, IXSM and CRSM.
class CSymbolCacheFullSnapshotSender : public CSymbolCache {
public:
    explicit CSymbolCacheFullSnapshotSender(CMessageBroker* broker = nullptr);

protected:
    void sendSnapshot(const LMessagePtr<CWyvMessage>& request) override;
};

using CSymbolCacheCreator = LStandardCreator<LSmartPointer<ICacheable>, CSymbolCacheFullSnapshotSender>;

// Bytes a record takes as a list entry (its length slot included).
size_t symbolEntrySize(const CSymbolData& record, bool includeMktSpecificCode);

} // namespace wyv
