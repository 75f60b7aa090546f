// The result views over reference data: instruments, users, currencies,
// notional accounts, counterparties, groups, default conversion rates and the
// order history.
#pragma once

#include <cstdint>
#include <vector>

#include "broker/Zd/containers/TypedReferencesAndFilters.h"
#include "broker/Zd/views/ViewFrame.h"
#include "broker/Zd/views/ViewRecords.h"
#include "broker/Zd/containers/IdSetsAndVersionMaps.h"
#include "platform/filemask/FileMask.h"

namespace zd {

// FId, when not -1, outranks the other rules; otherwise the portfolio flags, type flags and
// instrument set must all agree. SetRules is the one place that writes them, and it always refills
// the rows afterwards.
class TInstrumentFR : public TCustomPMFR {
public:
    // priceNotices: batches of new prices of passing instruments notify.
    TInstrumentFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
                  const void* rules, std::uint8_t priceNotices);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    // Accepts null and answers false, so lookup results can be passed in directly.
    bool Matches(const ZdEInstrumentRecord* instrument) const;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(skInstrument, code, direction);
    }
    // Checks the row against the store's table, since rows refer to records the view does not own.
    bool RowIsHeld(const TReferenceEntry& row) const override { return HeldIn(FStore->Instruments(), row); }
    bool ApplyChange(const TQueuedChange& change) override;

private:
    std::int32_t FId = -1;
    TFilter FFilter;
    // Set once by the constructor; SetRules leaves it alone.
    bool FPriceNotices;
    // Entry n stands for instrument type n + 1.
    bool FIncludeType[3] = {};
    bool FIncludeInPortfolio = false;
    bool FIncludeOutOfPortfolio = false;
};

// Shows users chosen either by an explicit id list or by flags, bounds, patterns and sets. It
// keeps its own id set beside the rows, so changes to the rows have to go through AddUser,
// RemoveUser, RebuildRows or ClearAll to keep the two equal.
class TUserFR : public TCustomPMFR {
public:
    TUserFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
            const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    void ClearAll() override;
    bool Matches(const ZdEUserRecord* user) const;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(skUser, code, direction);
    }
    bool RowIsHeld(const TReferenceEntry& row) const override { return HeldIn(FStore->Users(), row); }
    bool ApplyChange(const TQueuedChange& change) override;
    // Differs from the base hook by answering false: a batch in which no change mattered to this
    // view is not to be announced.
    bool NotifiesUntouchedBatches() const override { return false; }

private:
    // An optional limit. Value is read only while On is true, so 0 can serve as a real limit.
    struct TBound {
        bool On = false;
        double Value = 0;
    };
    struct TPattern {
        bool On = false;
        // An empty mask stands in until SetPattern compiles one; Matches does not consult it while
        // On is false.
        filemask::TFileMask Mask{u""};
    };
    // Rows follow the id set: a user is added once and removed only when present.
    bool AddUser(ZdEUserRecord* user);
    bool RemoveUser(std::int32_t id);
    bool HoldsInstrumentOfSet(const ZdEUserRecord* user) const;
    static void SetPattern(TPattern& pattern, bool on, const std::u16string& text);

    TFilter FFilter;
    std::vector<std::int32_t> FUserIds;
    // Kept apart from FUserIds because it switches the whole test: when true, Matches looks at
    // nothing but the list.
    bool FListGiven = false;
    bool FIncludeTradesForOthers = false;
    bool FIncludeOwnTrades = false;
    bool FIncludeUserType[5] = {};
    bool FIncludeOnline = false;
    bool FIncludeOffline = false;
    TBound FFPLAbove, FFPLBelow, FEquityAbove, FEquityBelow;
    bool FRequireLevel1Active = false;
    bool FRequireLevel4Active = false;
    TPattern FLoginPattern, FNamePattern, FAccountPattern;
    // Ids of the users now in the rows. It answers "already shown?" without searching the rows.
    TIntegerIdsStorage FIds;
};

// The kinds whose rules are one id (-1 any): currencies, notional accounts,
// counterparties and groups.
template <class TRecord, class TStorage>
class TIdRuleFR : public TCustomPMFR {
public:
    // Describes one kind of view as data, so a single template serves all four. A new kind needs a
    // constant of this type and an alias, provided its record begins with the id.
    struct TKind {
        const char* ClassName;
        TNotifyList List;
        int PageSize; // index into the store's page sizes
        int SortKind; // a TSortKind, or -1 for none
        bool Sorts;   // false: codes are kept, nothing sorts or notifies
        // Pointer to the accessor that returns the kind's table; Storage() applies it to the
        // view's store.
        const TStorage& (TProcessingData::*Storage)() const;
    };
    TIdRuleFR(const TKind& kind, TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
              const TNotifyParams* notify, const void* rules)
        : TCustomPMFR(kind.ClassName, store, handle, refreshDelay, notify,
                      store ? store->PageSizes()[kind.PageSize] : 0),
          FKind(kind)
    {
        Subscribe(kind.List);
        SetRules(rules);
    }
    // The id starts at -1 and the result of ReadRules is not checked, so if nothing is written the
    // view shows the whole table.
    void SetRules(const void* rules) override
    {
        TIdFRRules r{-1};
        ReadRules(rules, r);
        FId = r.Id;
        RebuildRows();
    }
    void RebuildRows() override
    {
        Rebuild([this] {
            if (FId != -1) {
                AddRow(Storage().Find(FId));
                return;
            }
            // No test is needed in this branch: with FId -1 all records belong to the view.
            Storage().ForEach([this](TRecord* r) { AddRow(r); });
        });
    }

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        // Tested before the cast, because -1 is not a TSortKind.
        if (FKind.SortKind < 0)
            return {};
        return RecordComparator(static_cast<TSortKind>(FKind.SortKind), code, direction);
    }
    bool Sorts() const override { return FKind.Sorts; }
    bool RowIsHeld(const TReferenceEntry& row) const override { return HeldIn(Storage(), row); }
    bool ApplyChange(const TQueuedChange& change) override
    {
        return ApplyStandard<TRecord>(
            change, [this](std::int32_t id) { return Storage().Find(id); },
            [this](const TRecord* r) {
                std::int32_t id;
                // Reads the id from the first four bytes of the record, which works for all four
                // record types without naming a field. Copying bytes avoids reading the record
                // through a pointer of another type.
                std::memcpy(&id, r, sizeof id);
                return FId == -1 || id == FId;
            });
    }

private:
    const TStorage& Storage() const { return (FStore->*FKind.Storage)(); }

    // A reference, not a copy: the kind passed to the constructor must outlive the view.
    const TKind& FKind;
    std::int32_t FId = -1;
};

using TCurrencyFR = TIdRuleFR<ZdICurrency, TCurrencyStorage>;
using TNAFR = TIdRuleFR<ZdENARecord, TNAStorage>;
using TCounterPartyFR = TIdRuleFR<ZdICounterparty, TCounterpartyStorage>;
using TGroupFR = TIdRuleFR<ZdEGroupRecord, TGroupStorage>;
extern const TCurrencyFR::TKind kCurrencyFRKind;
extern const TNAFR::TKind kNAFRKind;
extern const TCounterPartyFR::TKind kCounterPartyFRKind;
extern const TGroupFR::TKind kGroupFRKind;

// Shows rates filtered by source and target currency, in the order the store gives them, because
// Sorts() is false. It overrides ApplyQueuedChanges since a notice key may stand for more than one
// rate.
class TDefaultConversionRateFR : public TCustomPMFR {
public:
    TDefaultConversionRateFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                             const TNotifyParams* notify, const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    bool Matches(const ZdEConversionRateRecord* rate) const;

protected:
    bool Sorts() const override { return false; }
    bool RowIsHeld(const TReferenceEntry& row) const override { return HeldIn(FStore->DefaultConversionRates(), row); }
    bool ApplyChange(const TQueuedChange& change) override;
    void ApplyQueuedChanges() override;

private:
    // Compared with the source currency of a rate; FSecondCurrencyId is compared with the target.
    // -1 in either accepts any.
    std::int32_t FFirstCurrencyId = -1;
    std::int32_t FSecondCurrencyId = -1;
};

// Exists only while the store keeps an order history: without its storage it
// subscribes to nothing and shows nothing.
class TOHFR : public TCustomPMFR {
public:
    TOHFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
          const void* rules);
    void SetRules(const void* rules) override;
    void RebuildRows() override;
    bool Matches(const ZdEOHRecord* record) const;

protected:
    TRowCompare Comparator(std::uint8_t code, std::uint8_t direction) const override
    {
        return RecordComparator(skOH, code, direction);
    }
    bool RowIsHeld(const TReferenceEntry& row) const override;
    bool ApplyChange(const TQueuedChange& change) override;

private:
    std::int32_t FOHKey = -1;
    std::int32_t FInstrumentId = -1;
    // While false, records of order type 5 are left out.
    bool FIncludeITX = false;
};

} // namespace zd
