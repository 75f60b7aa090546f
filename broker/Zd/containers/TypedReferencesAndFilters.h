// The store's typed reference lists and the result views' filters.
#pragma once

#include <cstdint>
#include <vector>

#include "broker/Zd/containers/ReferenceArrays.h"
#include "broker/Zd/common/Records.h"

namespace zd {

// Lists of record pointers the store walks for summaries and counters; their
// second key is always 0.
template <int Kind>
class TTypedReference : public TCustomReference {
public:
    using TCustomReference::TCustomReference;
    bool Add(void* record) { return TCustomReference::Add(record, 0); }
    bool Remove(std::int32_t id) { return Delete(id, 0); }
};
using TPositionReference = TTypedReference<0>;
using TTicketReference = TTypedReference<1>;
using TProfileReference = TTypedReference<2>;
using TAccountReference = TTypedReference<3>;

class TCustomFilter {
public:
    virtual ~TCustomFilter() = default;
};

// Instrument and group sets, each a list of ids without duplicates in order
// of addition; a set takes part in a test only while its flag is set.
class TFilter : public TCustomFilter {
public:
    void AddInstrument(std::int32_t id) { AddUnique(FInstruments, id); }
    void AddGroup(std::int32_t id) { AddUnique(FGroups, id); }
    bool HasInstrument(std::int32_t id) const { return IndexOf(FInstruments, id) >= 0; }
    bool HasGroup(std::int32_t id) const { return IndexOf(FGroups, id) >= 0; }
    void ClearInstruments() { FInstruments.clear(); }
    void ClearGroups() { FGroups.clear(); }
    const std::vector<std::int32_t>& Instruments() const { return FInstruments; }
    const std::vector<std::int32_t>& Groups() const { return FGroups; }
    // Empties both sets and flags, then copies other's when given.
    virtual void Assign(const TFilter* other);

    bool UseInstruments = false;
    bool UseGroups = false;

protected:
    static void AddUnique(std::vector<std::int32_t>& ids, std::int32_t id)
    {
        if (IndexOf(ids, id) < 0)
            ids.push_back(id);
    }
    static std::int32_t IndexOf(const std::vector<std::int32_t>& ids, std::int32_t id);

private:
    std::vector<std::int32_t> FGroups;
    std::vector<std::int32_t> FInstruments;
};

class TCPFilter : public TFilter {
public:
    void AddCounterparty(std::int32_t id) { AddUnique(FCounterparties, id); }
    void AddAccount(std::int32_t id) { AddUnique(FAccounts, id); }
    bool HasCounterparty(std::int32_t id) const { return IndexOf(FCounterparties, id) >= 0; }
    bool HasAccount(std::int32_t id) const { return IndexOf(FAccounts, id) >= 0; }
    std::int32_t IndexOfCounterparty(std::int32_t id) const { return IndexOf(FCounterparties, id); }
    std::int32_t IndexOfAccount(std::int32_t id) const { return IndexOf(FAccounts, id); }
    void ClearCounterparties() { FCounterparties.clear(); }
    void ClearAccounts() { FAccounts.clear(); }
    void Assign(const TFilter* other) override;

    bool UseCounterparties = false;
    bool UseAccounts = false;

private:
    std::vector<std::int32_t> FCounterparties;
    std::vector<std::int32_t> FAccounts;
};

// Loads a filter from a rules record's block; nothing when either is missing.
void FilterFromRules(const TFilterBlock* block, TFilter* filter);
void CPFilterFromRules(const TCPFilterBlock* block, TCPFilter* filter);

} // namespace zd
