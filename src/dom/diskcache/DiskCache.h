#pragma once
// CDiskCache: the broker service that stores the answers of a query in a
// file and replays them later. Requests (all process-local: a link's copy is
// refused before it reaches the bus):
//
//   ReadDiskCacheQryReq   at *.DC.DSK  replay the file's responses
//   WriteDiskCacheActReq  at *.DC.DSK  send the named query to SourceAddress
//                                      and store its responses
//   DiskAccessCompleteActReq at READ.DC.DSK / WRITE.DC.DSK
//                                      an accessor is done; the next one of
//                                      its file may start
//
// The file of a request is the query type's name without "QryReq" or
// "QryResp", followed by the request address before its second-last dot, in
// the data folder. A name that is not one path component of letters,
// digits, '_', '-' and '.' (no leading dot) is refused with the failure
// answer (result code 11). At most one accessor per file is active.
//
// All four services are provided on the first broker queue, so the list of
// accessors is touched by that thread alone and has no lock.

#include "dom/diskcache/DiskAccessor.h"
#include "sys/component/Component.h"

#include <list>
#include <string>

namespace wyv {

class CMessageBroker;

class CDiskCache : public IServiceProvider, public IServiceRequestor {
public:
    // broker: the one it provides through; null is the process's broker.
    explicit CDiskCache(CMessageBroker* broker = nullptr);
    ~CDiskCache() override;

    void registerBroker() override;
    void unregisterBroker() override {}
    std::string getName() const override { return m_name; }
    void setName(const std::string& name) override;

    // Empty when the type and address make no file name.
    static std::string makeFileName(const CMessageTypeDef& type, const LSmartPointer<CAddress>& address);
    static bool isSafeFileName(const std::string& name);

    void onReadRequest(const LMessagePtr<CWyvMessage>& request);
    void onWriteRequest(const LMessagePtr<CWyvMessage>& request);
    void onAccessComplete(const LMessagePtr<CWyvMessage>& request);

    size_t accessorCount() const { return m_accessors.size(); }

    // The factory the cache manager calls for the gateway's disk cache.
    static LSmartPointer<IComponent> create();

private:
    CMessageBroker& broker() const;
    void startNextAccess(const std::string& fileName);
    // The file name, or the failure answer and an empty name.
    std::string fileFor(const LMessagePtr<CWyvMessage>& request, uint16_t typeId, bool action);

    CMessageBroker* m_broker;
    std::string m_name;
    LSmartPointer<CAddress> m_address;
    std::list<LSmartPointer<IDiskAccessor>> m_accessors;
};

} // namespace wyv
