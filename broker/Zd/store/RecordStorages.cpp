/*
 * Fills and releases the variable-sized parts of stored records: heap blocks of ids, lists of
 * links to records kept elsewhere, and private data blocks. A list is reached through a head
 * pointer in the record, while its nodes belong to a list manager in the storage, so each change
 * goes through that manager and the head is written back. FinalizeRecord gives these parts back
 * for one record; the base calls it before a delete and, in Clear, for the stored records in turn,
 * when the storage owns contents. The Clear overrides run that pass first and empty the list
 * managers after it, because finalizing still works on their nodes. The two order storages also
 * keep a second keyed store, for parent groups or for member orders, which has to stay in step
 * with the main one.
 */
#include "broker/Zd/store/RecordStorages.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

namespace zd {

// Packs two ids into one 32-bit key, a in the low half and b in the high half: (2, 3) gives 2 + 3
// * 65536 = 196610. Order matters, as (3, 2) gives 131075.
std::uint32_t GetCompositeId(std::int64_t a, std::int64_t b)
{
    // The arguments are 64 bits wide so that an id too large for its half is caught here; cut to
    // 16 bits, 65536 would pass as 0 and share another pair's key.
    if (a < 0 || a > 65535 || b < 0 || b > 65535) {
        Raise("GetCompositeId failed. Values violate bounds [0..65535]");
    }
    // The cast comes before the shift, since a b of 32768 or more shifted by 16 does not fit a
    // signed 32-bit integer.
    return static_cast<std::uint32_t>(a) | (static_cast<std::uint32_t>(b) << 16);
}

namespace {

// A heap copy of `count` ids, or null for none.
template <class T>
T* CopyIds(const T* ids, std::int32_t count)
{
    // A negative count is treated as none, which also keeps it from turning into a huge size in
    // the cast below.
    if (ids == nullptr || count <= 0)
        return nullptr;
    // The block comes from malloc because the setters and finalizers of the owning records release
    // it with std::free.
    auto* block = static_cast<T*>(std::malloc(sizeof(T) * static_cast<std::size_t>(count)));
    if (block == nullptr)
        throw std::bad_alloc();
    std::memcpy(block, ids, sizeof(T) * static_cast<std::size_t>(count));
    return block;
}

} // namespace

// ---------------------------------------------------------------- users

TUserStorage::TUserStorage(std::int32_t usersPerPage, std::int32_t accountsPerPage)
    : TRecordStorage("TUserStorage", usersPerPage), FAccountsRM(accountsPerPage)
{
}

// The head is replaced by what the manager returns, since adding or removing can change which node
// comes first.
void TUserStorage::LinkAccount(ZdEUserRecord* user, ZdEDealerAccountRecord* account)
{
    if (user != nullptr)
        user->Accounts = FAccountsRM.Add(user->Accounts, account);
}

void TUserStorage::UnlinkAccount(ZdEUserRecord* user, std::int32_t accountId)
{
    if (user != nullptr)
        user->Accounts = FAccountsRM.Remove(user->Accounts, accountId);
}

// Drops the user's links but not the accounts, which this storage does not hold. The head is reset
// by hand so that the user keeps no pointer to nodes already given back.
void TUserStorage::ClearAccounts(ZdEUserRecord* user)
{
    if (user == nullptr)
        return;
    FAccountsRM.ClearList(user->Accounts);
    user->Accounts = nullptr;
}

// The user must not be null, unlike in the link methods. The old block is freed before the copy is
// made, so ids must not point into it.
void TUserStorage::SetGroups(ZdEUserRecord* user, const std::int32_t* ids, std::int32_t count)
{
    std::free(user->GroupIds);
    user->GroupIds = CopyIds(ids, count);
    // The count follows the block, not the argument: a null ids with count 5 leaves a null block
    // and a count of 0.
    user->GroupCount = user->GroupIds != nullptr ? count : 0;
}

void TUserStorage::FinalizeRecord(std::uint8_t* record)
{
    auto* user = reinterpret_cast<ZdEUserRecord*>(record);
    ClearAccounts(user);
    std::free(user->GroupIds);
    // Null and zero leave the record in a state that can be finalized again, as std::free ignores
    // null.
    user->GroupIds = nullptr;
    user->GroupCount = 0;
}

void TUserStorage::Clear()
{
    TRecordStorage::Clear();
    FAccountsRM.Clear();
}

void TUserStorage::DumpSections(std::string& out) const { Section(out, "FAccountsRM: ", FAccountsRM.DumpInfo()); }

// ------------------------------------------------------------- accounts

TAccountStorage::TAccountStorage(const TAccountPageSizes& s, std::int32_t userDataSize)
    : TRecordStorage("TAccountStorage", s.Accounts), FPostitionsRM(s.Positions), FTicketsRM(s.Tickets),
      FCRRM(s.AccountProperties), FMrpRM(s.AccountProperties), FUnmanagedPropRM(s.AccountProperties),
      FOrdersRM(s.Orders), FAggregateOrdersRM(s.AggregateOrders), FRaqsRM(s.Raqs), FUserDataSize(userDataSize)
{
    // With this flag off DestroyContents does nothing, so accounts are finalized through Delete or
    // an explicit Clear, not on destruction.
    FClearOnDestroy = false;
    // FUserData stays null for a size of zero or less, and each later use tests for that. It
    // shares the accounts' page size because an account has at most one block.
    if (userDataSize > 0)
        FUserData = std::make_unique<TCustomPageManager>(userDataSize, s.Accounts);
}

ZdEDealerAccountRecord* TAccountStorage::Add(const ZdEDealerAccountRecord& record)
{
    ZdEDealerAccountRecord* stored = TRecordStorage::Add(record);
    // The copied record brings along the caller's pointer. It is dropped even when no blocks are
    // configured, so that FinalizeRecord never hands FUserData an address it did not give out.
    stored->UserData = nullptr;
    if (FUserData) {
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(FUserDataSize), 0);
        stored->UserData = FUserData->AddNode(zeros.data()).Address;
    }
    return stored;
}

// Emptied returns the head to store, whereas after ClearList the callers set the head to null
// themselves.
void TAccountStorage::ClearCRs(ZdEDealerAccountRecord* a)
{
    if (a == nullptr)
        return;
    a->CustomRates = FCRRM.Emptied(a->CustomRates);
}

void TAccountStorage::ClearMrps(ZdEDealerAccountRecord* a)
{
    if (a == nullptr)
        return;
    a->MrpProperties = FMrpRM.Emptied(a->MrpProperties);
}

void TAccountStorage::ClearUnmanagedProps(ZdEDealerAccountRecord* a)
{
    if (a == nullptr)
        return;
    a->OtherProperties = FUnmanagedPropRM.Emptied(a->OtherProperties);
}

// Each list has to be emptied through the same manager its Link method used, as the nodes belong
// to that manager. Only links and the private block go; the linked positions, tickets and orders
// are not deleted here.
void TAccountStorage::FinalizeRecord(std::uint8_t* record)
{
    auto* a = reinterpret_cast<ZdEDealerAccountRecord*>(record);
    a->Positions = FPostitionsRM.Emptied(a->Positions);
    a->Tickets = FTicketsRM.Emptied(a->Tickets);
    a->Orders = FOrdersRM.Emptied(a->Orders);
    a->Raqs = FRaqsRM.Emptied(a->Raqs);
    a->AggregateOrders = FAggregateOrdersRM.Emptied(a->AggregateOrders);
    ClearCRs(a);
    ClearMrps(a);
    ClearUnmanagedProps(a);
    if (FUserData && a->UserData != nullptr)
        FUserData->DeleteByAddress(a->UserData);
    a->UserData = nullptr;
}

// The base pass must come first: it empties the lists account by account and deletes data blocks
// by address, which needs the managers still filled.
void TAccountStorage::Clear()
{
    TRecordStorage::Clear();
    FPostitionsRM.Clear();
    FTicketsRM.Clear();
    FCRRM.Clear();
    FMrpRM.Clear();
    FUnmanagedPropRM.Clear();
    FOrdersRM.Clear();
    FAggregateOrdersRM.Clear();
    FRaqsRM.Clear();
    if (FUserData)
        FUserData->Clear();
}

void TAccountStorage::DumpSections(std::string& out) const
{
    Section(out, "FPostitionsRM: ", FPostitionsRM.DumpInfo());
    Section(out, "FTicketsRM: ", FTicketsRM.DumpInfo());
    Section(out, "FCRRM: ", FCRRM.DumpInfo());
    Section(out, "FMrpRM: ", FMrpRM.DumpInfo());
    Section(out, "FUnmanagedPropRM: ", FUnmanagedPropRM.DumpInfo());
    Section(out, "FOrdersRM: ", FOrdersRM.DumpInfo());
    Section(out, "FAggregateOrdersRM: ", FAggregateOrdersRM.DumpInfo());
    Section(out, "FRaqsRM:", FRaqsRM.DumpInfo());
    if (FUserData)
        Section(out, "FUserData: ", FUserData->DumpInfo());
}

// ------------------------------------------------------------ profiles

ZdEProfileMembership* TAccountProfilesStorage::SetProfiles(std::int32_t ownerId, const std::int32_t* ids,
                                                           std::int32_t count)
{
    // An owner has one record, which is reused on later calls. Setting no ids keeps that record
    // with a null block and Count 0 instead of deleting it.
    ZdEProfileMembership* m = Find(ownerId);
    if (m == nullptr) {
        // Zero-initialized so that ProfileIds is null and the free below has nothing to release
        // for a new record.
        ZdEProfileMembership fresh{};
        fresh.OwnerId = ownerId;
        m = Add(fresh);
    }
    std::free(m->ProfileIds);
    m->ProfileIds = CopyIds(ids, count);
    m->Count = m->ProfileIds != nullptr ? count : 0;
    return m;
}

void TAccountProfilesStorage::FinalizeRecord(std::uint8_t* record)
{
    auto* m = reinterpret_cast<ZdEProfileMembership*>(record);
    std::free(m->ProfileIds);
    m->ProfileIds = nullptr;
    m->Count = 0;
}

TProfileStorage::TProfileStorage(std::int32_t perPage, std::int32_t propertiesPerPage)
    : TRecordStorage("TProfileStorage", perPage), FProfilePropertiesRM(propertiesPerPage)
{
}

void TProfileStorage::LinkProperty(ZdEProfileRecord* profile, ZdEProfilePropertyRecord* property)
{
    if (profile != nullptr)
        profile->Properties = FProfilePropertiesRM.Add(profile->Properties, property);
}

// Serves both callers who want to refill a profile and the finalizer, so it has to leave the
// profile usable with an empty list.
void TProfileStorage::ClearProperties(ZdEProfileRecord* profile)
{
    if (profile == nullptr)
        return;
    FProfilePropertiesRM.ClearList(profile->Properties);
    profile->Properties = nullptr;
}

void TProfileStorage::Clear()
{
    TRecordStorage::Clear();
    FProfilePropertiesRM.Clear();
}

// ------------------------------------------- notional accounts, groups

TNAStorage::TNAStorage(std::int32_t perPage, std::int32_t accountsPerPage)
    : TRecordStorage("TNAStorage", perPage), FAccountsRM(accountsPerPage)
{
}

// Follows the same rules as TUserStorage::SetGroups: na must not be null and ids must not lie in
// the block being replaced.
void TNAStorage::SetIds(ZdENARecord* na, const std::uint32_t* ids, std::int32_t count)
{
    std::free(na->NAIdList);
    na->NAIdList = CopyIds(ids, count);
    na->NAIdCount = na->NAIdList != nullptr ? count : 0;
}

// Two kinds of ownership end here: the id block is plain heap memory, while the account nodes go
// back to FAccountsRM.
void TNAStorage::FinalizeRecord(std::uint8_t* record)
{
    auto* na = reinterpret_cast<ZdENARecord*>(record);
    std::free(na->NAIdList);
    na->NAIdList = nullptr;
    na->NAIdCount = 0;
    FAccountsRM.ClearList(na->Accounts);
    na->Accounts = nullptr;
}

void TNAStorage::Clear()
{
    TRecordStorage::Clear();
    FAccountsRM.Clear();
}

TGroupStorage::TGroupStorage(std::int32_t perPage, std::int32_t accountsPerPage)
    : TRecordStorage("TGroupStorage", perPage), FAccountsRM(accountsPerPage)
{
    FOwnsContents = false; // the lists go back whole with the storage
}

// Since FOwnsContents is false, the base call removes the group records without finalizing them,
// and the account lists are then dropped in one go.
void TGroupStorage::Clear()
{
    TRecordStorage::Clear();
    FAccountsRM.Clear();
}

// ---------------------------------------------------------------- orders

TOrderStorage::TOrderStorage(std::int32_t perPage)
    : TRecordStorage("TOrderStorage", perPage),
      FChildrenStorage(sizeof(ZdEOrderGroupRecord), perPage / 2 > 0 ? perPage / 2 : perPage)
{
}

ZdEOrderRecord* TOrderStorage::Add(const ZdEOrderRecord& record)
{
    // The order has to be stored before it is filed, because UpdateGroup looks it up by id.
    ZdEOrderRecord* stored = TRecordStorage::Add(record);
    // The parent is read from the source: reading the copy back would wait
    // for its stores, which in a large fill mostly miss the cache.
    if (record.ParentOrderId != 0 && record.ParentOrderId != record.OrderId)
        UpdateGroup(static_cast<std::int32_t>(record.OrderId), false);
    return stored;
}

// Sets the flag to 1 when at least one member has a nonzero OrderFlag. It is recomputed from
// scratch, so it also falls back to 0 once the last such member leaves; members no longer stored
// are passed over.
void TOrderStorage::UpdateGroupFlag(ZdEOrderGroupRecord* group) const
{
    std::uint8_t flag = 0;
    for (std::int32_t member : {group->Member1, group->Member2, group->Member3}) {
        if (member == 0)
            continue;
        const ZdEOrderRecord* order = Find(member);
        if (order != nullptr && order->OrderFlag != 0)
            flag = 1;
    }
    group->Flag = flag;
}

// Groups are keyed by the parent's id, and the parent itself need not be stored. For example,
// orders 12 and 13 with parent 10 become Member1 and Member2 of group 10; removing 12 zeroes
// Member1, and the next order filed takes that place.
void TOrderStorage::UpdateGroup(std::int32_t orderId, bool remove)
{
    const ZdEOrderRecord* order = Find(orderId);
    if (order == nullptr)
        return;
    auto parentId = static_cast<std::int32_t>(order->ParentOrderId);
    // An order without a parent, or naming itself as parent, belongs to no group.
    if (parentId == 0 || parentId == orderId)
        return;
    ZdEOrderGroupRecord* group = FindGroup(parentId);
    if (group == nullptr) {
        // Unfiling must not create a group only to find it empty.
        if (remove)
            return;
        ZdEOrderGroupRecord fresh{};
        fresh.ParentId = parentId;
        group = reinterpret_cast<ZdEOrderGroupRecord*>(FChildrenStorage.Add(&fresh).Address);
        ZdAssert(group != nullptr, "Assertion failure", "ZdAggrStorages");
    }
    // Mutes the group store's change reports while the group is edited or deleted; a new group was
    // already added above, outside the muted stretch.
    FChildrenStorage.BeginUpdate();
    if (remove) {
        if (group->Member1 == orderId) {
            group->Member1 = 0;
        } else if (group->Member2 == orderId) {
            group->Member2 = 0;
        } else if (group->Member3 == orderId) {
            group->Member3 = 0;
        }
        // A group lives only as long as it has a member. After the delete the pointer is no longer
        // valid, so the flag is refreshed only in the other branch.
        if (group->Member1 == 0 && group->Member2 == 0 && group->Member3 == 0) {
            FChildrenStorage.Delete(static_cast<std::uint32_t>(parentId));
        } else {
            // The leaving order may still be stored, but its place is already zeroed, so its flag
            // no longer counts.
            UpdateGroupFlag(group);
        }
    } else {
        // Filing an order twice takes no second place. A group has three places, and an order that
        // finds them all taken is not entered.
        if (group->Member1 != orderId && group->Member2 != orderId && group->Member3 != orderId) {
            if (group->Member1 == 0) {
                group->Member1 = orderId;
            } else if (group->Member2 == 0) {
                group->Member2 = orderId;
            } else if (group->Member3 == 0) {
                group->Member3 = orderId;
            }
        }
        // Runs for an order already filed too, so calling UpdateGroup again after its OrderFlag
        // changes brings the group up to date.
        UpdateGroupFlag(group);
    }
    FChildrenStorage.EndUpdate();
}

// Works because finalizing comes before the delete: UpdateGroup must still find the order to read
// its parent.
void TOrderStorage::FinalizeRecord(std::uint8_t* record)
{
    UpdateGroup(static_cast<std::int32_t>(reinterpret_cast<ZdEOrderRecord*>(record)->OrderId), true);
}

void TOrderStorage::Clear()
{
    TRecordStorage::Clear();
    FChildrenStorage.Clear();
}

void TOrderStorage::DumpSections(std::string& out) const
{
    Section(out, "FChildrenStorage: ", FChildrenStorage.DumpInfo());
}

// ------------------------------------------------------ aggregate orders

TAggregateOrderStorage::TAggregateOrderStorage(std::int32_t perPage, std::int32_t childrenPerPage)
    : TRecordStorage("TAggregateOrderStorage", perPage), FChildren(sizeof(ZdEOrderRecord), childrenPerPage),
      FChildrenRM(childrenPerPage)
{
}

// The order is stored even when aggregate is null; it is then in no list, so deleting an aggregate
// order does not reach it.
ZdEOrderRecord* TAggregateOrderStorage::AddChild(ZdEAggregateOrderRecord* aggregate, const ZdEOrderRecord& order)
{
    auto* stored = reinterpret_cast<ZdEOrderRecord*>(FChildren.Add(&order).Address);
    ZdAssert(stored != nullptr, "Assertion failure", "ZdAggrStorages");
    if (aggregate != nullptr)
        aggregate->Children = FChildrenRM.Add(aggregate->Children, stored);
    return stored;
}

// The nodes hold the ids of the member orders, so the orders are deleted before the list is given
// back. The walk may go on after each delete because the nodes belong to FChildrenRM, not to
// FChildren.
void TAggregateOrderStorage::DeleteChildren(ZdEAggregateOrderRecord* aggregate)
{
    if (aggregate == nullptr)
        return;
    for (TIntRMNode* n = aggregate->Children; n != nullptr; n = n->Next) {
        FChildren.Delete(static_cast<std::uint32_t>(n->Id));
    }
    FChildrenRM.ClearList(aggregate->Children);
    aggregate->Children = nullptr;
}

void TAggregateOrderStorage::Delete(std::int32_t id)
{
    ZdEAggregateOrderRecord* aggregate = Find(id);
    if (aggregate == nullptr)
        return;
    if (aggregate->Children != nullptr) {
        // Member deletions are muted here, while the aggregate order's own deletion below goes
        // through the base and is reported as usual.
        FChildren.BeginUpdate();
        for (TIntRMNode* n = aggregate->Children; n != nullptr; n = n->Next) {
            FChildren.Delete(static_cast<std::uint32_t>(n->Id));
        }
        FChildren.EndUpdate();
    }
    TRecordStorage::Delete(id); // finalizing empties the member list
}

// Gives back only the list nodes. The member orders must be removed by the caller, as Delete and
// Clear do.
void TAggregateOrderStorage::FinalizeRecord(std::uint8_t* record)
{
    auto* aggregate = reinterpret_cast<ZdEAggregateOrderRecord*>(record);
    FChildrenRM.ClearList(aggregate->Children);
    aggregate->Children = nullptr;
}

// Hides the base method, which is not virtual, to mute both stores together. Calls through a base
// type, and the base's own Clear, reach only the aggregate orders.
void TAggregateOrderStorage::BeginUpdate()
{
    TRecordStorage::BeginUpdate();
    FChildren.BeginUpdate();
}

void TAggregateOrderStorage::EndUpdate()
{
    FChildren.EndUpdate();
    TRecordStorage::EndUpdate();
}

// Member orders go whole, with no walk through the lists. FChildrenRM is emptied last because
// finalizing the aggregate orders still returns nodes to it.
void TAggregateOrderStorage::Clear()
{
    FChildren.Clear();
    TRecordStorage::Clear();
    FChildren.Clear();
    FChildrenRM.Clear();
}

// Replaces the base layout entirely, so a DumpSections override would have no effect on this
// storage.
std::string TAggregateOrderStorage::DumpInfo() const
{
    return Fmt("%s Dump Info:\r\n%s\r\n%s\r\n%s", ClassName(), FPageManager.DumpInfo().c_str(),
               FChildren.DumpInfo().c_str(), FChildrenRM.DumpInfo().c_str());
}

} // namespace zd
