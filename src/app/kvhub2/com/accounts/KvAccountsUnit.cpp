/*
 * Answers brokerage account fields as COM values, using one table that pairs each field id with
 * its source field and kind of value. The accview functions read an account through that table for
 * two callers: the value view, which hands over its bare pointer, and the record, which first
 * checks that its list has not been replaced or cleared. Moving the record stores the account
 * pointer in its inner view, so a record has to be started over a list before it is read. The
 * accounts object subscribes that list and relays its changes.
 */
#include "app/kvhub2/com/accounts/KvAccountsUnit.h"

#include "app/kvhub2/model/AccountDefinitions.h"

namespace kvcom {

namespace {

// Text is read through the account's Text(Source), Char ignores Source and takes the tax
// character, and Bool goes through flag().
enum class TKind { Text, Char, Bool };
struct TAccountMember {
    std::int32_t Field;
    ulmar::TBrokerageAccountField Source;
    TKind Kind;
};

// In the order of the account field list.
constexpr TAccountMember kMembers[] = {
    {kvtlb::kvField_AccountId, ulmar::bafAccountId, TKind::Text},
    {kvtlb::kvField_AccountSearchKey1, ulmar::bafAccountSearchKey1, TKind::Text},
    {kvtlb::kvField_AccountSearchKey2, ulmar::bafAccountSearchKey2, TKind::Text},
    {kvtlb::kvField_Surname, ulmar::bafSurname, TKind::Text},
    {kvtlb::kvField_BrokerPid, ulmar::bafBrokerPID, TKind::Text},
    {kvtlb::kvField_AccountHin, ulmar::bafAccountHIN, TKind::Text},
    {kvtlb::kvField_PostalAddress, ulmar::bafPostalAddress, TKind::Text},
    {kvtlb::kvField_WorkPhone, ulmar::bafWorkPhone, TKind::Text},
    {kvtlb::kvField_FaxNumber, ulmar::bafFaxNumber, TKind::Text},
    {kvtlb::kvField_AdviserCode, ulmar::bafAdviserCode, TKind::Text},
    {kvtlb::kvField_AdviserName, ulmar::bafAdviserName, TKind::Text},
    {kvtlb::kvField_BrokerageCode, ulmar::bafBrokerScheduleCode, TKind::Text},
    {kvtlb::kvField_ClientType, ulmar::bafClientType, TKind::Text},
    {kvtlb::kvField_ConsTaxPayable, ulmar::bafConsTaxPayable, TKind::Char},
    {kvtlb::kvField_WarrantsTrading, ulmar::bafWarrantsTrading, TKind::Bool},
    {kvtlb::kvField_OptionsTrading, ulmar::bafOptionsTrading, TKind::Bool},
    {kvtlb::kvField_HomePhone, ulmar::bafHomePhone, TKind::Text},
    {kvtlb::kvField_MobilePhone, ulmar::bafMobilePhone, TKind::Text},
    {kvtlb::kvField_EmailAddress, ulmar::bafEmailAddress, TKind::Text},
    {kvtlb::kvField_NomineeCode, ulmar::bafNomineeCode, TKind::Text},
    {kvtlb::kvField_CrossReference, ulmar::bafCrossReference, TKind::Text},
    {kvtlb::kvField_ClientStatus, ulmar::bafClientStatus, TKind::Text},
};

// Null means the id is not an account field; HasField, Values and ValueAsDisplay all take their
// answer for unlisted ids from it.
const TAccountMember* memberOf(std::int32_t field)
{
    for (const auto& m : kMembers)
        if (m.Field == field)
            return &m;
    return nullptr;
}

// Every field but bafWarrantsTrading reads OptionsTrading, so a third Bool row in kMembers needs
// its own branch here.
bool flag(const ulmar::TBrokerageAccount& a, ulmar::TBrokerageAccountField f)
{
    return f == ulmar::bafWarrantsTrading ? a.WarrantsTrading : a.OptionsTrading;
}

} // namespace

namespace accview {

// The reference is to the caller's account, not a copy, so it lasts no longer than the row it came
// from.
const ulmar::TBrokerageAccount& Need(const ulmar::TBrokerageAccount* account, const char* cls)
{
    if (!account)
        throw KvException(std::string(cls) + ": no current account");
    return *account;
}

const TFieldArray& Fields() { return AccountRecFields(); }

bool HasField(std::int32_t field) { return memberOf(field) != nullptr; }

std::string ConsTaxPayable(const ulmar::TBrokerageAccount& a)
{
    // The count comes first: a member holding 'Y' gives the one-letter text Y, and a zero
    // character still gives a text of length one, not an empty one.
    return std::string(1, static_cast<char>(a.ConsTaxPayable));
}

void Values(const ulmar::TBrokerageAccount* account, std::int32_t field, com::VARIANT& out, const char* cls)
{
    // Leaves out empty if Need throws below. VariantInit frees nothing, so out must not own a
    // value on entry.
    com::VariantInit(&out);
    const TAccountMember* m = memberOf(field);
    if (!m) {
        out.vt = com::VT_NULL;
        return;
    }
    const auto& a = Need(account, cls);
    switch (m->Kind) {
        case TKind::Text: out = vBstr(KvBstr(a.Text(m->Source))); break;
        case TKind::Char: out = vBstr(KvBstr(ConsTaxPayable(a))); break;
        case TKind::Bool: out = vBool(flag(a, m->Source)); break;
    }
}

std::string ValueAsDisplay(const ulmar::TBrokerageAccount* account, std::int32_t field, const char* cls)
{
    const TAccountMember* m = memberOf(field);
    if (!m)
        return {};
    const auto& a = Need(account, cls);
    // Differs from Values only for Bool: a true OptionsTrading reads "Enabled" here and is a
    // VARIANT boolean there.
    switch (m->Kind) {
        case TKind::Text: return a.Text(m->Source);
        case TKind::Char: return ConsTaxPayable(a);
        case TKind::Bool: return flag(a, m->Source) ? "Enabled" : "Disabled";
    }
    return {};
}

} // namespace accview

// ---- the value view ----

#define KV_ACC_CLASS TKvAccountData
// The view reads its pointer without any check of the list, so whoever sets Account must reset it
// before the row goes away.
#define KV_ACC_SOURCE Account
KV_ACCOUNT_BODIES(KV_ACCOUNT_TEXTS)
#undef KV_ACC_SOURCE
#undef KV_ACC_CLASS

com::HRESULT TKvAccountData::ValueAsDisplay(kvtlb::kvField Field, com::BSTR* Result)
{
    KV_OUT_INIT(Result, nullptr)
    return Frame([&] { *Result = KvBstr(accview::ValueAsDisplay(Account, Field, kClassName)); });
}

KV_VIEW_CURSOR_BODIES(TKvAccountData, accview::Fields())
KV_MEMBER_FIELD_FLAG(TKvAccountData, HasField, accview::HasField(Field))
com::HRESULT TKvAccountData::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    // Only the field list counts: an empty Surname, or a view with no account, still answers true.
    return HasField(Field, Result);
}
KV_MEMBER_FIELD_VALUES(TKvAccountData, accview::Values(Account, Field, *Value, kClassName))

// ---- the record ----

com::HRESULT TKvAccountRec::FinalConstruct() { return KvNewInner(FData); }

void TKvAccountRec::FinalRelease()
{
    KvReleaseInner<kvtlb::IKvAccountData>(FData);
    FCursor.Stop();
    // Null for a record started with Init, which holds no count on an owner of its own.
    if (com::IUnknown* o = std::exchange(FListOwner, nullptr))
        o->Release();
}

// FList stays empty here, and that is what sends SetIndex, Count and Current to the cursor.
void TKvAccountRec::Init(TKvAccounts* owner, std::int32_t index)
{
    FCursor.Start(owner);
    SetIndex(index);
}

// Owner must not be null. FList has to be set before SetIndex, which chooses its path by it.
void TKvAccountRec::InitOverList(com::IUnknown* owner, std::function<ulmar::TBrokerageAccountsDataItem*()> list,
                                 std::int32_t index)
{
    owner->AddRef();
    FListOwner = owner;
    FList = std::move(list);
    SetIndex(index);
}

ulmar::TBrokerageAccountsDataItem* TKvAccountRec::ListNow() const
{
    // Asked anew on each call, so a list the owner has since swapped or dropped is noticed. Call
    // it only when FList is set, since an empty std::function throws.
    ulmar::TBrokerageAccountsDataItem* item = FList();
    if (!item)
        throw KvException(std::string(kClassName) + ": there is no account list");
    return item;
}

void TKvAccountRec::SetIndex(std::int32_t value)
{
    // Cleared first, so each early exit leaves no account. An index out of range is not an error
    // here: with 3 rows, index 3 is kept, Account stays null, and the next getter throws "no
    // current account".
    FData->Account = nullptr;
    if (FList) {
        FCursor.Index = value;
        FListItem = FList();
        if (!FListItem)
            return;
        // Taken together with the row pointer, so that Current can tell whether the pointer still
        // belongs to the list.
        FListGeneration = FListItem->DataGeneration();
        if (value >= 0 && value < FListItem->Count())
            FData->Account = &FListItem->Items(value);
        return;
    }
    if (FCursor.Set(value) && value >= 0 && value < FCursor.FItem->Count())
        FData->Account = &FCursor.FItem->Items(value);
}

std::int32_t TKvAccountRec::Count() const { return FList ? ListNow()->Count() : FCursor.LiveItem(kClassName)->Count(); }

const ulmar::TBrokerageAccount* TKvAccountRec::Current() const
{
    if (FList) {
        // Another list, or the same one cleared since the record moved: its rows are gone.
        const ulmar::TBrokerageAccountsDataItem* item = ListNow();
        // FListItem is compared by address and not read, so the old list may be gone already. A
        // record moved at generation 4 and read at 5 throws instead of returning a pointer to a
        // removed row.
        if (item != FListItem || item->DataGeneration() != FListGeneration)
            throw KvException(std::string(kClassName) + ": the rows were cleared since the record moved");
        return FData->Account;
    }
    FCursor.LiveRows(kClassName);
    return FData->Account;
}

#define KV_ACC_CLASS TKvAccountRec
// Expands inside each getter's Frame lambda, so the list check runs again on every read.
#define KV_ACC_SOURCE Current()
KV_ACCOUNT_BODIES(KV_ACCOUNT_TEXTS)
KV_ACCOUNT_RECORD_DISPLAY
#undef KV_ACC_SOURCE
#undef KV_ACC_CLASS

KV_LIST_REC_CURSOR_BODIES(TKvAccountRec)
com::HRESULT TKvAccountRec::get_FieldsAsVar(com::VARIANT* Value) { return FData->get_FieldsAsVar(Value); }
com::HRESULT TKvAccountRec::get_Fields(com::SAFEARRAY** Value) { return FData->get_Fields(Value); }
com::HRESULT TKvAccountRec::get_FieldCount(com::LONG* Value) { return FData->get_FieldCount(Value); }
// Forwarded without Current(), since the answer depends on the field id alone; it works even after
// the rows were cleared.
com::HRESULT TKvAccountRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    return FData->HasField(Field, Result);
}
com::HRESULT TKvAccountRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    return FData->HasValue(Field, Result);
}
com::HRESULT TKvAccountRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    KV_OUT_INIT(Value, com::VARIANT{})
    return Frame([&] {
        // Tested before Current() is evaluated, so an unlisted id answers null even when the
        // record has no live row. The same test inside Values would come too late.
        if (accview::HasField(Field))
            accview::Values(Current(), Field, *Value, kClassName);
        else
            Value->vt = com::VT_NULL;
    });
}

// ---- the accounts object ----

void TKvAccounts::Subscribe()
{
    // One subscription at a time: an item already held must be given up before this is called
    // again.
    ULMAR_ASSERT(UlmarConnection && !TableItem(), "KvAccountsUnit");
    auto definition = std::make_unique<ulmar::TDataDefinition_BrokerageAccounts>();
    definition->Clear();
    auto* accounts = SubscribeItem<ulmar::TBrokerageAccountsDataItem>(std::move(definition), false, "accounts");
    accounts->SubscribeListChangeEvent(KvRelayDelegate<&TKvAccounts::DataItemListChange>(Relay()));
}

void TKvAccounts::Unhook()
{
    // Names the same method and relay as Subscribe did, and needs the item to be still held.
    Item()->UnsubscribeListChangeEvent(KvRelayDelegate<&TKvAccounts::DataItemListChange>(Relay()));
}

} // namespace kvcom
