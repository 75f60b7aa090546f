#pragma once
// The holdings of one account, kept for the local clients that follow its
// "<account>.HLD.OMS_<broker>" address.
//
// CHoldingStore keeps one holding (one security code) as the generated
// HOLDING_STORE_FIELDS table says: plain fields (0 or empty until received,
// always answered), flagged fields (answered while the last entry carried
// them) and the two changes TotalHolding and UnfilledSellOrders, which an
// update adds to what is kept and a snapshot replaces.
//
// CHoldingCache is the cacheable of the address: it applies the server's
// snapshot answers and updates and, after its first successful answer,
// provides the HoldingsQryReq service on the address, answering every query
// with all holdings in ascending byte order of security code. An answer the
// list cannot hold in one message goes in parts (PartialResponse 0, 1 ... 2,
// with Increment). It publishes nothing: the broker hands the server's
// updates to every subscriber of the address.
//
// No lock: the broker calls it one message at a time.

#include "dom/orders/StoreFields.h"
#include "bus/cache/AddressedCacheable.h"
#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/Factory.h"
#include "sys/message/GroupHelper.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace wyv {

class CMessageBroker;
class CHoldingList;

class CHoldingStore : public CRefCounter {
public:
    enum class EMode { Snapshot, Update };
    static constexpr size_t FIELD_COUNT = std::size(orders::HOLDING_STORE_FIELDS);

    // Applies the fields of one holding entry. CWyvMessageError when the
    // entry runs past its message.
    void updateFromItem(const CGroupHelper& item, EMode mode);
    // Appends the holding to an entry being written (closed by the caller).
    void writeToItem(CGroupHelper& item) const;
    // The value bytes kept for the field (table place), empty when none.
    const std::string& value(size_t place) const { return m_values[place]; }
    bool flagged(size_t place) const { return m_flags[place]; }

private:
    std::array<std::string, FIELD_COUNT> m_values;
    std::array<bool, FIELD_COUNT> m_flags{};
};

class CHoldingCache : public CAddressedCacheable {
public:
    static constexpr uint16_t FIELD_HOLDING_ACCT_LIST = 1285;
    static constexpr uint16_t FIELD_SECURITY_CODE = 1314;

    explicit CHoldingCache(CMessageBroker* broker = nullptr) : CAddressedCacheable(broker) {}

    void unregisterBroker() override;
    // The address's item part (the account).
    std::string getName() const override;
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;

    void holdingUpd(const LMessagePtr<CWyvMessage>& update);
    void holdingQryResp(const LMessagePtr<CWyvMessage>& response);
    void answerQuery(const LMessagePtr<CWyvMessage>& request);

    bool isProviding() const { return m_providing; }
    const std::map<std::string, LSmartPointer<CHoldingStore>>& stores() const { return m_storesByCode; }

private:
    void updateHoldings(CHoldingList& list, CHoldingStore::EMode mode);

    bool m_providing = false;
    std::map<std::string, LSmartPointer<CHoldingStore>> m_storesByCode;
};

using CHoldingCacheCreator = LStandardCreator<LSmartPointer<ICacheable>, CHoldingCache>;

} // namespace wyv
