// One storage class per kind of record the store keeps, with the reference
// lists through which a record points at the records that belong to it (an
// account at its positions, an instrument at its orders, ...). Link
// operations never double a record in a list; unlinks of absent ids do
// nothing; a null owner or record does nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "broker/Zd/containers/ReferenceLists.h"
#include "broker/Zd/store/RecordStorage.h"
#include "broker/Zd/common/Records.h"

namespace zd {

// Key length of the offset-position and account-property storages.
constexpr std::uint8_t kTripleKeySize = 12;

#pragma pack(push, 1)
struct TTripleKey {
    std::int32_t A, B, C;
};
// The store's per-instrument quote of a batch price update.
struct TQuoteRecord {
    std::int32_t InstrumentId;
    double Bid;
    double Ask;
    double Time;
    std::int32_t Order; // position of first appearance in the batch
    std::uint8_t Reserved[12];
};
#pragma pack(pop)
static_assert(sizeof(TQuoteRecord) == 44);

// Low 16 bits A, high 16 bits B; both must lie in 0 .. 65535, else raises.
std::uint32_t GetCompositeId(std::int64_t a, std::int64_t b);

// ------------------------------------------------------- users, accounts

class TUserStorage : public TRecordStorage<ZdEUserRecord> {
public:
    TUserStorage(std::int32_t usersPerPage, std::int32_t accountsPerPage);
    ~TUserStorage() override { DestroyContents(); }
    void LinkAccount(ZdEUserRecord* user, ZdEDealerAccountRecord* account);
    void UnlinkAccount(ZdEUserRecord* user, std::int32_t accountId);
    void ClearAccounts(ZdEUserRecord* user);
    // Replaces the user's group ids by a copy.
    static void SetGroups(ZdEUserRecord* user, const std::int32_t* ids, std::int32_t count);
    void Clear() override;
    const TIntRM& AccountsRM() const { return FAccountsRM; }

protected:
    void FinalizeRecord(std::uint8_t* record) override;
    void DumpSections(std::string& out) const override;

private:
    TIntRM FAccountsRM;
};

struct TAccountPageSizes {
    std::int32_t Accounts, Positions, Tickets, AccountProperties, Orders, AggregateOrders, Raqs;
};

class TAccountStorage : public TRecordStorage<ZdEDealerAccountRecord> {
public:
    TAccountStorage(const TAccountPageSizes& sizes, std::int32_t userDataSize);
    // Also gives the account a zero-filled private data block when configured.
    ZdEDealerAccountRecord* Add(const ZdEDealerAccountRecord& record);
    void LinkPosition(ZdEDealerAccountRecord* a, void* position)
    {
        if (a)
            a->Positions = FPostitionsRM.Add(a->Positions, position);
    }
    void UnlinkPosition(ZdEDealerAccountRecord* a, std::int32_t id)
    {
        if (a)
            a->Positions = FPostitionsRM.Remove(a->Positions, id);
    }
    void LinkTicket(ZdEDealerAccountRecord* a, void* ticket)
    {
        if (a)
            a->Tickets = FTicketsRM.Add(a->Tickets, ticket);
    }
    void UnlinkTicket(ZdEDealerAccountRecord* a, std::int32_t id)
    {
        if (a)
            a->Tickets = FTicketsRM.Remove(a->Tickets, id);
    }
    void LinkOrder(ZdEDealerAccountRecord* a, void* order)
    {
        if (a)
            a->Orders = FOrdersRM.Add(a->Orders, order);
    }
    void UnlinkOrder(ZdEDealerAccountRecord* a, std::int32_t id)
    {
        if (a)
            a->Orders = FOrdersRM.Remove(a->Orders, id);
    }
    void LinkAggregateOrder(ZdEDealerAccountRecord* a, void* order)
    {
        if (a)
            a->AggregateOrders = FAggregateOrdersRM.Add(a->AggregateOrders, order);
    }
    void UnlinkAggregateOrder(ZdEDealerAccountRecord* a, std::int32_t id)
    {
        if (a)
            a->AggregateOrders = FAggregateOrdersRM.Remove(a->AggregateOrders, id);
    }
    void LinkRaq(ZdEDealerAccountRecord* a, void* raq)
    {
        if (a)
            a->Raqs = FRaqsRM.Add(a->Raqs, raq);
    }
    void UnlinkRaq(ZdEDealerAccountRecord* a, std::int32_t id)
    {
        if (a)
            a->Raqs = FRaqsRM.Remove(a->Raqs, id);
    }
    void LinkCR(ZdEDealerAccountRecord* a, void* p)
    {
        if (a)
            a->CustomRates = FCRRM.Add(a->CustomRates, p);
    }
    void ClearCRs(ZdEDealerAccountRecord* a);
    void LinkMrp(ZdEDealerAccountRecord* a, void* p)
    {
        if (a)
            a->MrpProperties = FMrpRM.Add(a->MrpProperties, p);
    }
    void ClearMrps(ZdEDealerAccountRecord* a);
    void LinkUnmanagedProp(ZdEDealerAccountRecord* a, void* p)
    {
        if (a)
            a->OtherProperties = FUnmanagedPropRM.Add(a->OtherProperties, p);
    }
    void ClearUnmanagedProps(ZdEDealerAccountRecord* a);
    void Clear() override;
    const TIntRM& PositionsRM() const { return FPostitionsRM; }
    const TIntRM& TicketsRM() const { return FTicketsRM; }
    const TIntRM& OrdersRM() const { return FOrdersRM; }
    TIntRM& OrdersRM() { return FOrdersRM; }

protected:
    void FinalizeRecord(std::uint8_t* record) override;
    void DumpSections(std::string& out) const override;

private:
    TIntRM FPostitionsRM;
    TIntRM FTicketsRM;
    T3IntRM FCRRM;
    T3IntRM FMrpRM;
    T3IntRM FUnmanagedPropRM;
    TIntRM FOrdersRM;
    TIntRM FAggregateOrdersRM;
    TIntRM FRaqsRM;
    std::unique_ptr<TCustomPageManager> FUserData;
    std::int32_t FUserDataSize;
};

// The profile ids of each account (or each user).
class TAccountProfilesStorage : public TRecordStorage<ZdEProfileMembership> {
public:
    explicit TAccountProfilesStorage(std::int32_t perPage) : TRecordStorage("TAccountProfilesStorage", perPage) {}
    ~TAccountProfilesStorage() override { DestroyContents(); }
    // Replaces the membership's ids by a copy of `ids` (creating it when missing).
    ZdEProfileMembership* SetProfiles(std::int32_t ownerId, const std::int32_t* ids, std::int32_t count);

protected:
    void FinalizeRecord(std::uint8_t* record) override;
};

class TAccountPropertiesStorage : public TRecordStorage<ZdEAccountPropertyRecord, TBytesCustomAggregateStorage> {
public:
    explicit TAccountPropertiesStorage(std::int32_t perPage)
        : TRecordStorage("TAccountPropertiesStorage", kTripleKeySize, perPage)
    {
        FOwnsContents = false;
    }
    ZdEAccountPropertyRecord* Find(std::int32_t accountId, std::int32_t code, std::int32_t key) const
    {
        TTripleKey k{accountId, code, key};
        return TRecordStorage::Find(&k);
    }
};

// --------------------------------------------------------------- orders

class TOrderStorage : public TRecordStorage<ZdEOrderRecord> {
public:
    explicit TOrderStorage(std::int32_t perPage);
    ~TOrderStorage() override { DestroyContents(); }
    // Stores the order and files it in its parent's group.
    ZdEOrderRecord* Add(const ZdEOrderRecord& record);
    // Add for an order that write(record) makes in its zero-filled slot: a
    // record of 211 bytes is not built on the stack and copied. A slot whose
    // writing fails is given back.
    template <class F>
    ZdEOrderRecord* AddWritten(F write)
    {
        const TSlotRecord taken = FPageManager.TakeSlot();
        auto* stored = reinterpret_cast<ZdEOrderRecord*>(taken.Address);
        // Copied from a zero record: a memset of this size becomes a slow
        // string instruction, the copy a few vector stores.
        static constexpr ZdEOrderRecord kEmpty{};
        std::memcpy(stored, &kEmpty, sizeof *stored);
        try {
            write(stored);
        } catch (...) {
            FPageManager.DeleteRecord(taken.Slot);
            throw;
        }
        FPageManager.AddTaken(taken);
        if (stored->ParentOrderId != 0 && stored->ParentOrderId != stored->OrderId)
            UpdateGroup(static_cast<std::int32_t>(stored->OrderId), false);
        return stored;
    }
    ZdEOrderGroupRecord* FindGroup(std::int32_t parentId) const
    {
        return reinterpret_cast<ZdEOrderGroupRecord*>(
            FChildrenStorage.FindRecord(static_cast<std::uint32_t>(parentId)));
    }
    // Files (or with remove, unfiles) the stored order in its parent's group.
    void UpdateGroup(std::int32_t orderId, bool remove);
    void Clear() override;

protected:
    void FinalizeRecord(std::uint8_t* record) override;
    void DumpSections(std::string& out) const override;

private:
    void UpdateGroupFlag(ZdEOrderGroupRecord* group) const;
    THashPageManager FChildrenStorage;
};

class TAggregateOrderStorage : public TRecordStorage<ZdEAggregateOrderRecord> {
public:
    TAggregateOrderStorage(std::int32_t perPage, std::int32_t childrenPerPage);
    ~TAggregateOrderStorage() override { Clear(); }
    // Stores a member order and appends it to the aggregate order's list.
    ZdEOrderRecord* AddChild(ZdEAggregateOrderRecord* aggregate, const ZdEOrderRecord& order);
    void DeleteChildren(ZdEAggregateOrderRecord* aggregate);
    void Delete(std::int32_t id) override;
    void BeginUpdate();
    void EndUpdate();
    void Clear() override;
    std::string DumpInfo() const override;
    std::int32_t ChildCount() const { return FChildren.Count(); }

protected:
    void FinalizeRecord(std::uint8_t* record) override;

private:
    THashPageManager FChildren;
    TIntRM FChildrenRM;
};

class TRaqStorage : public TRecordStorage<ZdERaqRecord> {
public:
    explicit TRaqStorage(std::int32_t perPage) : TRecordStorage("TRaqStorage", perPage) { FOwnsContents = false; }
};

class TOrderHistoryStorage : public TRecordStorage<ZdEOHRecord> {
public:
    explicit TOrderHistoryStorage(std::int32_t perPage) : TRecordStorage("TOrderHistoryStorage", perPage)
    {
        FOwnsContents = false;
    }
};

// ----------------------------------------------- positions and tickets

class TPositionStorage : public TRecordStorage<ZdEPositionRecord> {
public:
    explicit TPositionStorage(std::int32_t perPage) : TRecordStorage("TPositionStorage", perPage)
    {
        FOwnsContents = false;
    }
};

class TTicketStorage : public TRecordStorage<ZdETicketRecord> {
public:
    explicit TTicketStorage(std::int32_t perPage) : TRecordStorage("TTicketStorage", perPage) { FOwnsContents = false; }
};

class TFMPositionStorage : public TRecordStorage<ZdEFMPositionRecord> {
public:
    explicit TFMPositionStorage(std::int32_t perPage) : TRecordStorage("TFMPositionStorage", perPage)
    {
        FOwnsContents = false;
    }
};

// ------------------------------------------------------ instruments

class TInsGroupStorage : public TRecordStorage<ZdEInsGroupRecord> {
public:
    TInsGroupStorage(std::int32_t perPage, std::int32_t instrumentsPerPage);
    ~TInsGroupStorage() override { DestroyContents(); }
    ZdEInsGroupRecord* AddGroup(std::int32_t id, std::u16string_view name, std::int32_t valueA, std::int32_t valueB);
    // The first group whose name equals `name` without regard to case.
    ZdEInsGroupRecord* FindByName(std::u16string_view name) const;
    void LinkInstrument(ZdEInsGroupRecord* group, ZdEInstrumentRecord* instrument);
    void UnlinkInstrument(ZdEInsGroupRecord* group, std::int32_t instrumentId);
    // Largest decimals and the main instrument's fields, from the members.
    void UpdateMainInstrument(ZdEInsGroupRecord* group);
    void Clear() override;
    bool Changed = true;

protected:
    void FinalizeRecord(std::uint8_t* record) override;
    void DumpSections(std::string& out) const override;

private:
    TIntRM FInstrumentsRM;
};

struct TInstrumentPageSizes {
    std::int32_t Instruments, InstrumentGroups, Positions, Tickets, Orders, Raqs, AggregateOrders, OffsetPositions;
    std::int32_t Accounts; // pages of the private data blocks
};

class TInstrumentStorage : public TRecordStorage<ZdEInstrumentRecord> {
public:
    TInstrumentStorage(const TInstrumentPageSizes& sizes, std::int32_t userDataSize);
    // Also gives a private data block and files the instrument in its groups.
    ZdEInstrumentRecord* Add(const ZdEInstrumentRecord& record);
    void LinkPosition(ZdEInstrumentRecord* i, void* p)
    {
        if (i)
            i->Positions = FPostitionsRM.Add(i->Positions, p);
    }
    void UnlinkPosition(ZdEInstrumentRecord* i, std::int32_t id)
    {
        if (i)
            i->Positions = FPostitionsRM.Remove(i->Positions, id);
    }
    void LinkTicket(ZdEInstrumentRecord* i, void* t)
    {
        if (i)
            i->Tickets = FTicketsRM.Add(i->Tickets, t);
    }
    void UnlinkTicket(ZdEInstrumentRecord* i, std::int32_t id)
    {
        if (i)
            i->Tickets = FTicketsRM.Remove(i->Tickets, id);
    }
    void LinkOrder(ZdEInstrumentRecord* i, void* o)
    {
        if (i)
            i->Orders = FOrdersRM.Add(i->Orders, o);
    }
    void UnlinkOrder(ZdEInstrumentRecord* i, std::int32_t id)
    {
        if (i)
            i->Orders = FOrdersRM.Remove(i->Orders, id);
    }
    TIntRM& OrdersRM() { return FOrdersRM; }
    void LinkRaq(ZdEInstrumentRecord* i, void* r)
    {
        if (i)
            i->Raqs = FRaqsRM.Add(i->Raqs, r);
    }
    void UnlinkRaq(ZdEInstrumentRecord* i, std::int32_t id)
    {
        if (i)
            i->Raqs = FRaqsRM.Remove(i->Raqs, id);
    }
    void LinkAggregateOrder(ZdEInstrumentRecord* i, void* o)
    {
        if (i)
            i->AggregateOrders = FAggregateOrdersRM.Add(i->AggregateOrders, o);
    }
    void UnlinkAggregateOrder(ZdEInstrumentRecord* i, std::int32_t id)
    {
        if (i)
            i->AggregateOrders = FAggregateOrdersRM.Remove(i->AggregateOrders, id);
    }
    // Empties the aggregate-order list of every instrument.
    void ClearAggregateOrderLinks();
    void LinkFMPosition(ZdEInstrumentRecord* i, void* p)
    {
        if (i)
            i->FMPositions = FFMPositionsRM.Add(i->FMPositions, p);
    }
    void UnlinkFMPosition(ZdEInstrumentRecord* i, std::int32_t id)
    {
        if (i)
            i->FMPositions = FFMPositionsRM.Remove(i->FMPositions, id);
    }
    void LinkOffsetPosition(ZdEInstrumentRecord* i, void* p)
    {
        if (i)
            i->OffsetPositions = FOffsetPositionsRM.Add(i->OffsetPositions, p);
    }
    void UnlinkOffsetPosition(ZdEInstrumentRecord* i, const void* p)
    {
        if (i)
            i->OffsetPositions = FOffsetPositionsRM.Remove(i->OffsetPositions, p);
    }
    ZdEInsGroupRecord* FindNameGroup(std::int32_t id) const { return FNoGroups.Find(id); }
    ZdEInsGroupRecord* FindUnderlyingGroup(std::int32_t id) const { return FUnderlGroups.Find(id); }
    TInsGroupStorage& NameGroups() { return FNoGroups; }
    TInsGroupStorage& UnderlyingGroups() { return FUnderlGroups; }
    const TInsGroupStorage& NameGroups() const { return FNoGroups; }
    const TInsGroupStorage& UnderlyingGroups() const { return FUnderlGroups; }
    void RegroupInstrument(std::int32_t id);
    void RegroupAll();
    // Files (link) or takes (unlink) the instrument in or out of its groups:
    // the underlying group first, then the name group.
    void Regroup(ZdEInstrumentRecord* instrument, bool link);
    void Clear() override;

protected:
    void FinalizeRecord(std::uint8_t* record) override;
    void DumpSections(std::string& out) const override;

private:
    void RegroupUnderlying(ZdEInstrumentRecord* instrument, bool link);
    void RegroupName(ZdEInstrumentRecord* instrument, bool link);

    TIntRM FPostitionsRM;
    TIntRM FTicketsRM;
    TIntRM FOrdersRM;
    TIntRM FRaqsRM;
    TIntRM FAggregateOrdersRM;
    T3IntRM FOffsetPositionsRM;
    TIntRM FFMPositionsRM;
    TInsGroupStorage FNoGroups;
    TInsGroupStorage FUnderlGroups;
    std::unique_ptr<TCustomPageManager> FUserData;
    std::int32_t FUserDataSize;
};

class TQuoteStorage : public TRecordStorage<TQuoteRecord> {
public:
    explicit TQuoteStorage(std::int32_t perPage) : TRecordStorage("TQuoteStorage", perPage) { FOwnsContents = false; }
};

class TMrpStorage : public TRecordStorage<ZdIDefaultMrp> {
public:
    explicit TMrpStorage(std::int32_t perPage) : TRecordStorage("TMrpStorage", perPage) { FOwnsContents = false; }
};

class TCurrencyStorage : public TRecordStorage<ZdICurrency> {
public:
    TCurrencyStorage() : TRecordStorage("TCurrencyStorage", 30) { FOwnsContents = false; }
};

class TCPQuoteStorage : public TRecordStorage<ZdECPQuoteRecord> {
public:
    explicit TCPQuoteStorage(std::int32_t perPage) : TRecordStorage("TCPQuoteStorage", perPage)
    {
        FOwnsContents = false;
    }
    // Through the composite key: both ids must lie in 0 .. 65535.
    ZdECPQuoteRecord* FindByPair(std::int64_t instrumentId, std::int64_t counterpartyId) const
    {
        return Find(static_cast<std::int32_t>(GetCompositeId(counterpartyId, instrumentId)));
    }
    // Side 0: the highest bid; any other: the lowest ask; among the quotes of
    // the instrument whose amount range holds `amount`. Ties keep the earlier.
    ZdECPQuoteRecord* BestQuote(std::int32_t instrumentId, std::uint8_t side, double amount) const;
    std::int64_t LastSeqNumber = -1;
};

// Keyed by (pair key, source, target), so that pairs whose pair keys
// coincide (ids outside 30000 .. 31023) still have their own records.
class TDefaultConversionRatesStorage {
public:
    TDefaultConversionRatesStorage();
    static std::int32_t PairKey(std::int32_t from, std::int32_t to);
    double SetRate(std::int32_t from, std::int32_t to, double rate);
    double GetRate(std::int32_t from, std::int32_t to) const;
    bool Exists(std::int32_t from, std::int32_t to) const { return FindPair(from, to) != nullptr; }
    ZdEConversionRateRecord* FindPair(std::int32_t from, std::int32_t to) const;
    // The first record in slot order with this pair key.
    ZdEConversionRateRecord* FindByKey(std::int32_t pairKey) const;
    // Whether more than one stored pair has this pair key.
    bool KeyIsShared(std::int32_t pairKey) const;
    std::int32_t Count() const { return FPages.Count(); }
    std::int32_t Capacity() const { return FPages.Capacity(); }
    bool IsUsed(std::int32_t slot) const { return FPages.IsUsed(slot); }
    ZdEConversionRateRecord* RateAt(std::int32_t slot) const
    {
        return reinterpret_cast<ZdEConversionRateRecord*>(FPages.RecordAt(slot));
    }
    void Clear() { FPages.Clear(); }
    // As TStorageCore::Holds.
    bool Holds(const void* record) const
    {
        std::int32_t slot = FPages.IndexOfRecord(record);
        return slot >= 0 && FPages.RecordAt(slot) == record;
    }
    std::string DumpInfo() const;

private:
    TBytesHashPageManager FPages;
};

// The last quotes of each instrument with their statistics.
class TQuoteInfoStorage : public TRecordStorage<ZdEQuoteInfoRecord> {
public:
    explicit TQuoteInfoStorage(std::int32_t perPage) : TRecordStorage("TQuoteInfoStorage", perPage) {}
    ~TQuoteInfoStorage() override { DestroyContents(); }

protected:
    void FinalizeRecord(std::uint8_t* record) override;
};

class TQuoteInfoProcessor {
public:
    TQuoteInfoProcessor(std::int32_t perPage, std::int32_t quotesPerInstrument);
    ZdEQuoteInfoRecord* Find(std::int32_t instrumentId) const { return FStorage.Find(instrumentId); }
    // Sets the seven reference prices (the window of an existing record stays).
    ZdEQuoteInfoRecord* SetQuoteInfo(std::int32_t instrumentId, double high, double low, double open, double high2,
                                     double low2, double high3, double low3);
    void UpdateQuote(const ZdEInstrumentRecord* instrument, double priceA, double priceB, double value3);
    void ResetAll();
    void Reset() { FStorage.Clear(); }
    std::int32_t QuotesPerInstrument() const { return FQuotesPerInstrumentCount; }
    std::string DumpInfo() const;

private:
    TQuoteInfoStorage FStorage;
    std::int32_t FQuotesPerInstrumentCount;
};

// -------------------------------- profiles, offsets, counterparties, groups

class TProfileStorage : public TRecordStorage<ZdEProfileRecord> {
public:
    TProfileStorage(std::int32_t perPage, std::int32_t propertiesPerPage);
    ~TProfileStorage() override { DestroyContents(); }
    void LinkProperty(ZdEProfileRecord* profile, ZdEProfilePropertyRecord* property);
    void ClearProperties(ZdEProfileRecord* profile);
    void Clear() override;

protected:
    void FinalizeRecord(std::uint8_t* record) override { ClearProperties(reinterpret_cast<ZdEProfileRecord*>(record)); }
    void DumpSections(std::string& out) const override
    {
        Section(out, "FProfilePropertiesRM: ", FProfilePropertiesRM.DumpInfo());
    }

private:
    T4IntRM FProfilePropertiesRM;
};

class TProfilePropertyStorage : public TRecordStorage<ZdEProfilePropertyRecord> {
public:
    explicit TProfilePropertyStorage(std::int32_t perPage) : TRecordStorage("TProfilePropertyStorage", perPage)
    {
        FOwnsContents = false;
    }
};

class TOffsetOrderStorage : public TRecordStorage<ZdEOffsetOrderRecord> {
public:
    explicit TOffsetOrderStorage(std::int32_t perPage) : TRecordStorage("TOffsetOrderStorage", perPage)
    {
        FOwnsContents = false;
    }
};

class TOffsetPositionStorage : public TRecordStorage<ZdEOffsetPositionRecord, TBytesCustomAggregateStorage> {
public:
    explicit TOffsetPositionStorage(std::int32_t perPage)
        : TRecordStorage("TOffsetPositionStorage", kTripleKeySize, perPage)
    {
        FOwnsContents = false;
    }
};

class TNAStorage : public TRecordStorage<ZdENARecord> {
public:
    TNAStorage(std::int32_t perPage, std::int32_t accountsPerPage);
    ~TNAStorage() override { DestroyContents(); }
    void LinkAccount(ZdENARecord* na, ZdEDealerAccountRecord* account)
    {
        if (na)
            na->Accounts = FAccountsRM.Add(na->Accounts, account);
    }
    void UnlinkAccount(ZdENARecord* na, std::int32_t id)
    {
        if (na)
            na->Accounts = FAccountsRM.Remove(na->Accounts, id);
    }
    // Replaces the id block by a copy.
    static void SetIds(ZdENARecord* na, const std::uint32_t* ids, std::int32_t count);
    void Clear() override;

protected:
    void FinalizeRecord(std::uint8_t* record) override;
    void DumpSections(std::string& out) const override { Section(out, "FAccountsRM: ", FAccountsRM.DumpInfo()); }

private:
    TIntRM FAccountsRM;
};

class TCounterpartyStorage : public TRecordStorage<ZdICounterparty> {
public:
    explicit TCounterpartyStorage(std::int32_t perPage) : TRecordStorage("TCounterpartyStorage", perPage)
    {
        FOwnsContents = false;
    }
};

class TGroupStorage : public TRecordStorage<ZdEGroupRecord> {
public:
    TGroupStorage(std::int32_t perPage, std::int32_t accountsPerPage);
    void LinkAccount(ZdEGroupRecord* g, ZdEDealerAccountRecord* account)
    {
        if (g)
            g->Accounts = FAccountsRM.Add(g->Accounts, account);
    }
    void UnlinkAccount(ZdEGroupRecord* g, std::int32_t id)
    {
        if (g)
            g->Accounts = FAccountsRM.Remove(g->Accounts, id);
    }
    void Clear() override;

protected:
    void DumpSections(std::string& out) const override { Section(out, "FAccountsRM: ", FAccountsRM.DumpInfo()); }

private:
    TIntRM FAccountsRM;
};

} // namespace zd
