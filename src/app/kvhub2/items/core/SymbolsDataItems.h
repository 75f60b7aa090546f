// Symbol lists: all securities of one symbol source with their reference
// fields. TDataItem_Symbols turns merges from a source (a data message or
// another list) into list and record events at the end of each outermost
// change bracket; the leaf lists fill themselves from one feed; the
// composite list merges leaf lists and reads its field values through them.
// Pump thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/kvhub2/items/core/OrderRequestItems.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/model/ListDataMessages.h"
#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

enum TBasicListChangeType : int {
    blctBeforeInsert = 0,
    blctAfterInsert = 1,
    blctBeforeRemove = 2,
    blctAfterRemove = 3,
    blctBeforeClear = 4,
    blctAfterClear = 5,
};

// Symbol text to element index, case-insensitive; duplicates are accepted and
// the first one is found.
class TSymbolIndex {
public:
    bool Find(const std::string& symbol, int& index) const;
    // Indexes the array's elements from the current count on.
    void Update(const TSymbolsDataArray& array);
    void Rebuild(const TSymbolsDataArray& array, int upTo);
    void Clear();
    int Count() const { return FCount; }

private:
    std::unordered_map<std::string, std::vector<int>> FMap;
    int FCount = 0;
};

class TDataItem_Symbols : public TDataItem_WendrixServiced {
public:
    using TListChangeDelegate = TDelegate<TDataItem_Symbols*, int /*type*/, int /*idx*/, int /*count*/>;
    using TRecChangeDelegate = TDelegate<TDataItem_Symbols*, int /*idx*/>;

    TDataItem_Symbols(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                      std::unique_ptr<TSymbolsDataArray> array);

    void BeginChange() override;
    void EndChange() override;
    void AssignValues(const TDataItem& source) override;

    // Status at the end of each outermost bracket.
    virtual void UpdateStatus() = 0;
    // Brings element idx up to date from element sourceIdx of sourceArray;
    // changed is true on entry for a new element.
    virtual void MergeElem(int idx, const TSymbolsDataArray& sourceArray, bool& changed, TDataItem_Symbols* source,
                           int sourceIdx) = 0;
    virtual void RemoveElem(int idx, const TSymbolsDataArray& sourceArray, bool& removed, TDataItem_Symbols* source,
                            int sourceIdx) = 0;

    // Field queries of element idx.
    virtual std::string GetSymbol(int idx) const;
    virtual std::string GetName(int idx) const;
    virtual std::string GetSecurityIssueName(int idx) const;
    virtual std::uint8_t GetSecurityType(int idx) const;
    virtual int GetGicsCode(int idx) const;
    virtual std::string GetIssuerSymbol(int idx) const;
    virtual std::string GetUnderlyingSymbol(int idx) const;
    virtual std::uint8_t GetUnderlyingId(int idx) const;
    virtual std::uint8_t GetCallOrPut(int idx) const;
    virtual double GetExpiryDate(int idx) const;
    virtual std::int64_t GetExercisePrice(int idx) const; // x 10000
    virtual double GetContractMultiplier(int idx) const;
    virtual std::uint8_t GetExerciseType(int idx) const;
    virtual double GetWarrantsPerShare(int idx) const;
    virtual std::uint8_t GetRootId(int idx) const;
    virtual TSymbolSourceIds GetSymbolSourceIds(int idx) const;
    virtual std::string GetWendrixSecurityName(int idx) const;
    virtual std::uint16_t GetWendrixSecurityType(int idx) const;
    virtual std::string GetWendrixSecurityAddress(int idx) const;
    virtual TTmcLegs GetTmcLegs(int idx) const;
    virtual bool FindSymbol(const std::string& symbol, int& idx);
    virtual bool HasField(int idx, int fieldId) const;

    int SubscribeListChangeEvent(const TListChangeDelegate& d) { return FListChange.Subscribe(d); }
    void UnsubscribeListChangeEvent(const TListChangeDelegate& d)
    {
        FListChange.Unsubscribe(d, "DataItem_Symbols UnsubscribeListChangeEvent Overflow");
    }
    int SubscribeRecChangeEvent(const TRecChangeDelegate& d) { return FRecChange.Subscribe(d); }
    void UnsubscribeRecChangeEvent(const TRecChangeDelegate& d)
    {
        FRecChange.Unsubscribe(d, "TDataItem_Symbols UnsubscribeAfterRecChangeEvent Overflow");
    }
    // Hooks (on) or unhooks a list that follows this one: its delegates on
    // the change bracket's begin and end, the list and the record changes.
    void FollowChanges(bool on, const TItemDelegate& begin, const TItemDelegate& end, const TListChangeDelegate& list,
                       const TRecChangeDelegate& rec);

    void ApplySymbolsChange(int listChangeType, const TSymbolsDataArray& sourceArray, const TSymbolIndex& index,
                            TDataItem_Symbols* source, int count, int idx);
    void ApplyRecChange(TDataItem_Symbols& source, int sourceIdx);
    // Symbols appended in the current bracket count once it has ended.
    int Count() const { return FIndex.Count(); }
    bool IsInChange() const { return ChangeDepth() > 0; }
    bool FindRealtimeLeafSource(int idx, std::uint8_t& source) const;
    bool FindRoutableReferenceLeafSource(int idx, std::uint8_t& source) const;
    TSymbolSourceIds GetDefinitionSymbolSourceIds() const;
    const TSymbolsDataArray& SymbolsArray() const { return *FArray; }
    const TSymbolIndex& SymbolIndex() const { return FIndex; }

protected:
    TSymbolsDataArray& Array() { return *FArray; }
    void MarkChanged(int idx);
    void ClearList();
    void RemoveRange(int idx, int count);
    // Called after elements idx..idx+count-1 left the array (all of them when count < 0).
    virtual void ElementsRemoved(int /*idx*/, int /*count*/) {}

private:
    void MergeInserted(const TSymbolsDataArray& sourceArray, int idx, const TSymbolIndex& index,
                       TDataItem_Symbols* source, int count);
    void MergeRemoved(const TSymbolsDataArray& sourceArray, int idx, const TSymbolIndex& index,
                      TDataItem_Symbols* source, int count);

    std::unique_ptr<TSymbolsDataArray> FArray;
    TSymbolIndex FIndex;
    TDelegates<TDataItem_Symbols*, int, int, int> FListChange;
    TDelegates<TDataItem_Symbols*, int> FRecChange;
    bool FRecChangesPending = false;
    int FUpdateCount = 0;
};

// ---- leaf lists ----

class TDataItem_LeafSymbols : public TDataItem_Symbols {
public:
    TDataItem_LeafSymbols(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                          std::unique_ptr<TSymbolsDataArray> array);
    std::uint8_t GetRootId(int) const override { return FRootSymbolSourceId; }
    TSymbolSourceIds GetSymbolSourceIds(int) const override;
    bool HasField(int idx, int fieldId) const override;
    std::uint8_t LeafSymbolSourceId() const { return FLeafSymbolSourceId; }
    std::uint8_t RootSymbolSourceId() const { return FRootSymbolSourceId; }

private:
    std::uint8_t FLeafSymbolSourceId;
    std::uint8_t FRootSymbolSourceId;
};

// A leaf list that no feed fills: it learns the symbols that are asked for.
class TIncompleteSymbolsDataItem : public TDataItem_LeafSymbols {
public:
    TIncompleteSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    void Open() override;
    void UpdateStatus() override { SetSynchronised(true); }
    void MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*, int sourceIdx) override;
    void RemoveElem(int, const TSymbolsDataArray&, bool&, TDataItem_Symbols*, int) override {}
    bool FindSymbol(const std::string& symbol, int& idx) override;
};

// A leaf list filled by a feed service under a subscription address.
class TDataItem_FeedSvcSymbols : public TDataItem_LeafSymbols {
public:
    using TDataItem_LeafSymbols::TDataItem_LeafSymbols;
    void Start() override;
    void Close() override;
    void UpdateStatus() override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ProcessOnlineStateMessage(const TDataMessage_OnlineState& message, double time) override;
    bool Complete() const { return FComplete; }

protected:
    void SetSubscriptionAddress(std::string address) { FSubscriptionAddress = std::move(address); }
    // Dependent lists synchronise only when their dependencies are.
    virtual bool DependenciesSynchronised() const { return true; }
    // Gateway lists hold one bracket open across a snapshot's preliminary parts.
    virtual bool HoldsPreliminary() const { return false; }

private:
    std::string FSubscriptionAddress;
    bool FComplete = false;
    bool FHoldingPreliminary = false;
};

// Lists of the gateway's symbol feeds ("ALLSYMB.<kind>.<market>").
class TWendrixSymbolsDataItem : public TDataItem_FeedSvcSymbols {
public:
    TWendrixSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                            std::unique_ptr<TSymbolsDataArray> array, const char* kindCode);
    bool HasPermission() override;
    std::string GetName(int idx) const override { return GetWendrixSecurityName(idx); }
    bool HasField(int idx, int fieldId) const override;
    void MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*, int sourceIdx) override;
    void RemoveElem(int, const TSymbolsDataArray&, bool& removed, TDataItem_Symbols*, int) override { removed = true; }

protected:
    bool HoldsPreliminary() const override { return true; }
};

class TWendrixOptionWarrantSymbolsDataItem : public TWendrixSymbolsDataItem {
public:
    using TWendrixSymbolsDataItem::TWendrixSymbolsDataItem;
    bool HasField(int idx, int fieldId) const override;
    void MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*, int sourceIdx) override;
};

// The ASX options: the contract multiplier depends on the ASX indices list.
class TWendrixOptionSymbolsDataItem : public TWendrixOptionWarrantSymbolsDataItem {
public:
    TWendrixOptionSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    void Open() override;
    void Close() override;
    bool HasField(int idx, int fieldId) const override;
    void MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*, int sourceIdx) override;

protected:
    bool DependenciesSynchronised() const override { return FIndexSymbolsSynchronised; }

private:
    void IndexStatusChanged(TDataItem*);
    void DeriveMultipliers();
    bool DeriveMultiplier(int idx);
    TDataItem_Symbols* FIndexSymbols = nullptr;
    bool FIndexSymbolsSynchronised = false;
};

class TWendrixWarrantSymbolsDataItem : public TWendrixOptionWarrantSymbolsDataItem {
public:
    TWendrixWarrantSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    bool HasField(int idx, int fieldId) const override;
    void MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*, int sourceIdx) override;
};

// The TMCs: synchronised once their leg lists (equities, options) are.
class TWendrixTmcSymbolsDataItem : public TWendrixSymbolsDataItem {
public:
    TWendrixTmcSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    void Open() override;
    void Close() override;
    bool HasField(int idx, int fieldId) const override;
    void MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*, int sourceIdx) override;

protected:
    bool DependenciesSynchronised() const override { return FLegListsSynchronised; }

private:
    void LegStatusChanged(TDataItem*);
    bool DeriveMultiplier(int idx);
    TDataItem_Symbols* FEquitySymbols = nullptr;
    TDataItem_Symbols* FOptionSymbols = nullptr;
    bool FLegListsSynchronised = false;
};

// Lists of the reference-data feed: they keep symbols that their source removes.
class TDataItem_AsxRefSymbols : public TDataItem_FeedSvcSymbols {
public:
    TDataItem_AsxRefSymbols(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                            std::unique_ptr<TSymbolsDataArray> array);
    void MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*, int sourceIdx) override;
    void RemoveElem(int, const TSymbolsDataArray&, bool&, TDataItem_Symbols*, int) override {}
    // The instrument fields (17 to 29) per element: whether its source gave
    // the element a value, within the fields the list's kind holds. The kind
    // alone would offer an equity an expiry date and a call-or-put of 0.
    bool HasField(int idx, int fieldId) const override;

protected:
    // Every field but the name.
    void MergeInstrumentFields(int idx, const TSymbolsDataArray& a, int sourceIdx, bool& changed, bool isNew);
};

// A reference list whose permission is one of a few rights.
class TRefSymbolsDataItem : public TDataItem_AsxRefSymbols {
public:
    TRefSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                        std::unique_ptr<TSymbolsDataArray> array);
    bool HasPermission() override;
    bool HasField(int idx, int fieldId) const override;
    std::string GetIssuerSymbol(int idx) const override;
    std::string GetUnderlyingSymbol(int idx) const override;
};

// The reference lists of instruments with an underlying (equities, warrants,
// options): the name is composed from the underlying's name, found in the
// ASX indices list or else in the ASX issuers list, both held while open;
// the source's own name is kept as the issue name. Either list's changes
// compose the names again inside one bracket of this list.
class TAsxRefUnderlyingSymbolsDataItem : public TRefSymbolsDataItem {
public:
    TAsxRefUnderlyingSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    void Open() override;
    void Close() override;
    void MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*, int sourceIdx) override;
    virtual std::string ComposeName(int idx, const std::string& underlyingName, const std::string& sourceName) const;
    TDataItem_Symbols* IssuerSymbols() const { return FIssuerSymbols; }
    TDataItem_Symbols* IndexSymbols() const { return FIndexSymbols; }

protected:
    bool DependenciesSynchronised() const override;

private:
    enum class TPass { Indices, Issuers };
    // The underlying's entry in list (the index or the issuer list): true with its name.
    static bool FindUnderlying(const TDataItem_Symbols* list, const std::string& underlying, std::string& name);
    // Sets the name of element idx from underlyingName; true when it changed.
    bool SetComposedName(int idx, const std::string& underlyingName);
    bool SetUnderlyingId(int idx, std::uint8_t id);
    void Derive(TPass pass);
    void Follow(TDataItem_Symbols& list, bool on);
    bool& DirtyOf(TDataItem* list) { return list == FIndexSymbols ? FIndicesDirty : FIssuersDirty; }
    void DependencyBegin(TDataItem* list);
    void DependencyEnd(TDataItem* list);
    void DependencyList(TDataItem_Symbols* list, int, int, int) { DirtyOf(list) = true; }
    void DependencyRec(TDataItem_Symbols* list, int) { DirtyOf(list) = true; }

    TDataItem_Symbols* FIssuerSymbols = nullptr;
    TDataItem_Symbols* FIndexSymbols = nullptr;
    bool FIssuersDirty = false;
    bool FIndicesDirty = false;
};

// ASX reference equities: the underlying is the symbol's first three characters.
class TAsxRefEquityNonWsSymbolsDataItem : public TAsxRefUnderlyingSymbolsDataItem {
public:
    using TAsxRefUnderlyingSymbolsDataItem::TAsxRefUnderlyingSymbolsDataItem;
    std::string ComposeName(int idx, const std::string& underlyingName, const std::string& sourceName) const override;
};

// ASX reference warrants: as equities, with the warrants per share.
class TAsxRefEquityWsSymbolsDataItem : public TAsxRefUnderlyingSymbolsDataItem {
public:
    using TAsxRefUnderlyingSymbolsDataItem::TAsxRefUnderlyingSymbolsDataItem;
    std::string ComposeName(int idx, const std::string& underlyingName, const std::string& sourceName) const override;
};

// ASX reference options: underlying, expiry month, exercise price and call or put.
class TAsxRefETOptionSymbolsDataItem : public TAsxRefUnderlyingSymbolsDataItem {
public:
    using TAsxRefUnderlyingSymbolsDataItem::TAsxRefUnderlyingSymbolsDataItem;
    std::string ComposeName(int idx, const std::string& underlyingName, const std::string& sourceName) const override;
};

// ---- composite lists ----

class TCompositeSymbolsDataItem : public TDataItem_Symbols {
public:
    struct TLeafRec {
        TDataItem_Symbols* Leaf;
        int LeafIdx;
    };
    struct TLeafEntryRec {
        std::uint8_t SymbolSourceId;
        TDataItem_Symbols* Leaf;
    };

    TCompositeSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    bool HasPermission() override { return true; }
    void Open() override;
    void Close() override;
    void UpdateStatus() override;
    void MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols* source,
                   int sourceIdx) override;
    void RemoveElem(int idx, const TSymbolsDataArray& a, bool& removed, TDataItem_Symbols* source,
                    int sourceIdx) override;
    bool HasField(int idx, int fieldId) const override;

    std::string GetName(int idx) const override;
    std::string GetSecurityIssueName(int idx) const override;
    std::uint8_t GetSecurityType(int idx) const override;
    int GetGicsCode(int idx) const override;
    std::string GetIssuerSymbol(int idx) const override;
    std::string GetUnderlyingSymbol(int idx) const override;
    std::uint8_t GetUnderlyingId(int idx) const override;
    std::uint8_t GetCallOrPut(int idx) const override;
    double GetExpiryDate(int idx) const override;
    std::int64_t GetExercisePrice(int idx) const override;
    double GetContractMultiplier(int idx) const override;
    std::uint8_t GetExerciseType(int idx) const override;
    double GetWarrantsPerShare(int idx) const override;
    std::uint8_t GetRootId(int idx) const override;
    TSymbolSourceIds GetSymbolSourceIds(int idx) const override;
    std::string GetWendrixSecurityName(int idx) const override;
    std::uint16_t GetWendrixSecurityType(int idx) const override;
    std::string GetWendrixSecurityAddress(int idx) const override;
    TTmcLegs GetTmcLegs(int idx) const override;

    const std::vector<TLeafEntryRec>& LeafEntries() const { return FLeafEntries; }
    const std::vector<TLeafRec>& Leafs(int idx) const { return FLeafs.at(idx); }

protected:
    void ElementsRemoved(int idx, int count) override;

private:
    // The leaf whose value of the field element idx shows, or null.
    const TLeafRec* FieldLeaf(int idx, int fieldId) const;
    std::vector<TLeafRec>& LinksOf(int idx);
    void LeafBegin(TDataItem*) { BeginChange(); }
    void LeafEnd(TDataItem*) { EndChange(); }
    void LeafStatus(TDataItem*)
    {
        BeginChange();
        EndChange();
    }
    void LeafListChange(TDataItem_Symbols* sender, int type, int idx, int count);
    void LeafRecChange(TDataItem_Symbols* sender, int idx);
    void Follow(TDataItem_Symbols& leaf, bool on);

    TSymbolSourceIds FSymbolSourceIds;
    TSymbolSourceIds FLeafSymbolSourceIds;
    std::vector<TLeafEntryRec> FLeafEntries;
    std::vector<std::vector<TLeafRec>> FLeafs; // per element
};

// Whether a symbol is an ASX index option, read from the ASX indices list
// (held while open). Its status follows that list's, so that its users
// learn when the answer can change.
class TIsAsxIndexEtoDataItem : public TInterfacedDataItem, public IOrderRequestIndexEto {
public:
    using TInterfacedDataItem::TInterfacedDataItem;
    void Open() override;
    void Close() override;
    // 0 not yet known, 1 yes, 2 no, 3 the indices list failed.
    int IsAsxIndexEto(const std::string& symbol, std::uint8_t symbolSourceId) const override;
    TDataItem_Symbols* IndexSymbols() const { return FIndexSymbols; }

private:
    void IndexStatusChanged(TDataItem*);
    TDataItem_Symbols* FIndexSymbols = nullptr;
};

// The user's right to the data of a leaf source.
bool HasLeafPermission(const TPermissions& permissions, std::uint8_t leafSource);

// The symbol-list class of a definition.
std::unique_ptr<TInterfacedDataItem> CreateSymbolsDataItem(TServices& services, double time,
                                                           TDataDefinitionPtr definition, bool isPrivate);

// Subscribes owner to the shared symbol list of source; the caller holds it
// until it unsubscribes it.
TDataItem_Symbols& SubscribeSymbolList(TInterfacedDataItem& owner, std::uint8_t source);

} // namespace ulmar
