// The accounts objects: the value view of one brokerage account, the record
// that walks an accounts item's list with such a view inside, and the
// subscribed table of the user's accounts with its events.
#pragma once

#include <functional>

#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/com/market/KvTableDataObject.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

// The account members (BSTR unless told), in vtable order, with their source field.
#define KV_ACCOUNT_TEXTS(X) X(AccountId, ulmar::bafAccountId) KV_ACCOUNT_TEXTS_BUT_ID(X)
#define KV_ACCOUNT_TEXTS_BUT_ID(X)                    \
    X(Surname, ulmar::bafSurname)                     \
    X(BrokerPid, ulmar::bafBrokerPID)                 \
    X(AccountHin, ulmar::bafAccountHIN)               \
    X(PostalAddress, ulmar::bafPostalAddress)         \
    X(WorkPhone, ulmar::bafWorkPhone)                 \
    X(FaxNumber, ulmar::bafFaxNumber)                 \
    X(AdviserCode, ulmar::bafAdviserCode)             \
    X(AdviserName, ulmar::bafAdviserName)             \
    X(BrokerageCode, ulmar::bafBrokerScheduleCode)    \
    X(ClientType, ulmar::bafClientType)               \
    X(HomePhone, ulmar::bafHomePhone)                 \
    X(MobilePhone, ulmar::bafMobilePhone)             \
    X(EmailAddress, ulmar::bafEmailAddress)           \
    X(NomineeCode, ulmar::bafNomineeCode)             \
    X(CrossReference, ulmar::bafCrossReference)       \
    X(ClientStatus, ulmar::bafClientStatus)           \
    X(AccountSearchKey1, ulmar::bafAccountSearchKey1) \
    X(AccountSearchKey2, ulmar::bafAccountSearchKey2)

// The account's values as the COM members give them; a missing account fails naming cls.
namespace accview {
const ulmar::TBrokerageAccount& Need(const ulmar::TBrokerageAccount* account, const char* cls);
// The 22 ids of the account list, in order.
const TFieldArray& Fields();
bool HasField(std::int32_t field);
std::string ConsTaxPayable(const ulmar::TBrokerageAccount& a);
// Null for an id outside the list, without reading the account.
void Values(const ulmar::TBrokerageAccount* account, std::int32_t field, com::VARIANT& out, const char* cls);
// Empty for an id outside the list.
std::string ValueAsDisplay(const ulmar::TBrokerageAccount* account, std::int32_t field, const char* cls);
} // namespace accview

// The account members but ValueAsDisplay of the class KV_ACC_CLASS names
// where they expand, reading the account KV_ACC_SOURCE (null fails); texts
// is the list of its text members.
#define KV_ACC_TEXT_BODY(Name, src)                                                                 \
    com::HRESULT KV_ACC_CLASS::get_##Name(com::BSTR* Value)                                         \
    {                                                                                               \
        KV_OUT_INIT(Value, nullptr)                                                                 \
        return Frame([&] { *Value = KvBstr(accview::Need(KV_ACC_SOURCE, kClassName).Text(src)); }); \
    }
#define KV_ACCOUNT_BODIES(texts)                                                                                   \
    com::HRESULT KV_ACC_CLASS::get_ConsTaxPayable(com::BSTR* Value)                                                \
    {                                                                                                              \
        KV_OUT_INIT(Value, nullptr)                                                                                \
        return Frame([&] { *Value = KvBstr(accview::ConsTaxPayable(accview::Need(KV_ACC_SOURCE, kClassName))); }); \
    }                                                                                                              \
    com::HRESULT KV_ACC_CLASS::get_WarrantsTrading(com::VARIANT_BOOL* Value)                                       \
    {                                                                                                              \
        KV_OUT_INIT(Value, com::VARIANT_FALSE)                                                                     \
        return Frame([&] { *Value = KvBool(accview::Need(KV_ACC_SOURCE, kClassName).WarrantsTrading); });          \
    }                                                                                                              \
    com::HRESULT KV_ACC_CLASS::get_OptionsTrading(com::VARIANT_BOOL* Value)                                        \
    {                                                                                                              \
        KV_OUT_INIT(Value, com::VARIANT_FALSE)                                                                     \
        return Frame([&] { *Value = KvBool(accview::Need(KV_ACC_SOURCE, kClassName).OptionsTrading); });           \
    }                                                                                                              \
    texts(KV_ACC_TEXT_BODY)

// ValueAsDisplay of a record: an id outside the account list answers nothing and reads no row.
#define KV_ACCOUNT_RECORD_DISPLAY                                                            \
    com::HRESULT KV_ACC_CLASS::ValueAsDisplay(kvtlb::kvField Field, com::BSTR* Result)       \
    {                                                                                        \
        KV_OUT_INIT(Result, nullptr)                                                         \
        return Frame([&] {                                                                   \
            if (accview::HasField(Field))                                                    \
                *Result = KvBstr(accview::ValueAsDisplay(KV_ACC_SOURCE, Field, kClassName)); \
        });                                                                                  \
    }

// The value view of one account, with its own one-record cursor.
class TKvAccountData : public TKvDispatchObject<TKvAccountData, kvtlb::IKvAccountData, &kvtlb::CLSID_KvAccountData,
                                                &kvtlb::IID_IKvAccountData> {
public:
    KV_COM_MAP(TKvAccountData, IKvAccountData)

    static constexpr const char* kClassName = "KvAccountData";
    static constexpr const char16_t* kProgId = u"kvhub2.KvAccountData";
    static const TFieldArray& GetFieldArray() { return accview::Fields(); }

    const ulmar::TBrokerageAccount* Account = nullptr; // not owned
    std::int32_t Position = 0;

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvAccountData)
};

class TKvAccounts;

// A cursor over the account list of one accounts item.
class TKvAccountRec : public TKvDispatchObject<TKvAccountRec, kvtlb::IKvAccountRec, &kvtlb::CLSID_KvAccountRec,
                                               &kvtlb::IID_IKvAccountRec> {
public:
    KV_COM_MAP(TKvAccountRec, IKvAccountRec)

    static constexpr const char* kClassName = "KvAccountRec";
    static constexpr const char16_t* kProgId = u"kvhub2.KvAccountRec";
    static const TFieldArray& GetFieldArray() { return accview::Fields(); }

    com::HRESULT FinalConstruct();
    void FinalRelease();
    // Owner, item and time-zone setting of the accounts object, then the index.
    void Init(TKvAccounts* owner, std::int32_t index);
    // Over another object's accounts list as it is at each read (an order
    // request's): owner is counted while the record lives, list answers the
    // list now or null when the owner holds none.
    void InitOverList(com::IUnknown* owner, std::function<ulmar::TBrokerageAccountsDataItem*()> list,
                      std::int32_t index);

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvAccountData)

private:
    void SetIndex(std::int32_t value);
    std::int32_t Count() const;
    const ulmar::TBrokerageAccount* Current() const;

    TKvRowCursor<TKvAccounts, ulmar::TBrokerageAccountsDataItem> FCursor;
    // The list, when not the accounts object's: what it was and its generation when the record moved.
    ulmar::TBrokerageAccountsDataItem* ListNow() const;
    com::IUnknown* FListOwner = nullptr;
    std::function<ulmar::TBrokerageAccountsDataItem*()> FList;
    const ulmar::TBrokerageAccountsDataItem* FListItem = nullptr;
    std::uint32_t FListGeneration = 0;
    TKvAccountData* FData = nullptr; // counted through its IKvAccountData
};

class TKvAccounts : public TKvTableDataObject<TKvAccounts, kvtlb::IKvAccounts, &kvtlb::CLSID_KvAccounts,
                                              &kvtlb::IID_IKvAccounts, &kvtlb::DIID_IKvAccountsEvents> {
public:
    KV_EVENT_COM_MAP(TKvAccounts, IKvAccounts)

    static constexpr const char16_t* kProgId = u"kvhub2.KvAccounts";
    static constexpr kvtlb::kvDataItemType kDataItemType = kvtlb::kvDataItemType_Accounts;
    static constexpr bool kClearsResults = true;
    static constexpr bool kOwnGeneration = true;

    // Every account of the user, shared with equal subscriptions.
    void Subscribe();
    void Unhook();
    ulmar::TBrokerageAccountsDataItem* Item() const { return TableItemAs<ulmar::TBrokerageAccountsDataItem>(); }
    std::int32_t RowCount() const { return Item()->Count(); }
    kvtlb::IKvAccountRec* NewRec(std::int32_t idx) { return NewRecord<TKvAccountRec>(idx); }

    com::HRESULT get_Recs(com::LONG Idx, kvtlb::IKvAccountRec** Value) override { return Recs(Idx, Value); }

    void DataItemListChange(ulmar::TBrokerageAccountsDataItem*, std::uint8_t type, int idx, int count)
    {
        FireListChange(type, idx, count);
    }
};

} // namespace kvcom
