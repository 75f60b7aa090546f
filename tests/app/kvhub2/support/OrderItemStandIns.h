/*
 * Lets a test decide what an order request reads from the items it depends on.
 * ScriptedOrderItemDefinitions gives the request definitions on the scripted channels, and
 * OrderTestItems, used as the item factory, turns those channels into TScriptedOrderItem and
 * leaves the others to CreateStandardDataItem. The test then fills the item's public fields and
 * calls SetReady; the accounts and the schedule sit in TVersioned, so writing them also moves the
 * version the request can read.
 */
#pragma once
// Scripted order-management items for the order request's tests: accounts,
// brokerage schedule, order givers, declaration definitions and the ASX
// index-option list, each answering the request's read interface from what
// the test put in it and synchronised when the test says so. The test's
// definitions carry the channels the order-management items serve.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/DataItemFactory.h"
#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/items/orders/OmsDataItemsSupport.h"

namespace ulmar::test {

// A channel added here also needs a place in IsScriptedOrderChannel, or OrderTestItems hands it to
// CreateStandardDataItem. The schedule uses the engine's own dcBrokerageSchedule and so has no
// entry.
enum : std::uint8_t {
    dcTestIsAsxIndexEto = 10,
    dcTestBrokerageAccounts = 27,
    dcTestOrderGivers = 40,
    dcTestRoaDeclarationDefinitions = 43,
};

class TTestItemDefinition : public TDataDefinition {
public:
    explicit TTestItemDefinition(std::uint8_t channel, std::string key = "")
        : TDataDefinition(channel, true), Key(std::move(key))
    {
    }
    TDataDefinitionPtr Clone() const override { return std::make_unique<TTestItemDefinition>(*this); }
    // Precondition: other is a TTestItemDefinition, as the cast does not check. The channel plays
    // no part here, so two definitions with empty keys compare equal. Keys order as text: "A1/12"
    // comes before "A1/7".
    int Compare(const TDataDefinition& other) const override
    {
        return Key.compare(static_cast<const TTestItemDefinition&>(other).Key);
    }
    std::string Key;
};

// A part of the scripted item the test writes straight in: every write
// through it is a change the item's version tells.
template <class T>
class TVersioned {
public:
    TVersioned& operator=(T value)
    {
        FValue = std::move(value);
        FVersion.Bump();
        return *this;
    }
    template <class K>
    auto& operator[](const K& key)
    {
        // The version moves before the caller writes through the reference, and it moves even if
        // the caller only reads. A reference kept for later writes would change the value without
        // a new version. With a map, a missing key is inserted.
        FVersion.Bump();
        return FValue[key];
    }
    // Reading through * or -> is const and leaves the version alone, which is why the item's own
    // getters use these.
    const T& operator*() const { return FValue; }
    const T* operator->() const { return &FValue; }
    std::uint64_t Version() const { return FVersion.Value(); }

private:
    T FValue;
    TContentsVersion FVersion;
};

// Serves every read interface; the test fills the parts it needs.
class TScriptedOrderItem : public TInterfacedDataItem,
                           public IOrderRequestAccounts,
                           public IOrderRequestBrokerageSchedule,
                           public IOrderRequestOrderGivers,
                           public IOrderRequestRoaDeclarationDefinitions,
                           public IOrderRequestIndexEto {
public:
    using TInterfacedDataItem::TInterfacedDataItem;
    // Subscribes no feed, so starting alone does not make the item synchronised; that waits for
    // SetReady.
    void Start() override
    {
        if (Starting())
            StartDone();
    }
    // SetReady(false) takes a synchronised item back, leaving the scripted values as they are.
    void SetReady(bool ready = true)
    {
        TChangeBracket bracket(*this);
        SetStatus(ready ? TDataItemStatus::Synchronised : TDataItemStatus::NotSynchronised);
    }

    int GetAccountCount() const override { return static_cast<int>(AccountCodes->size()); }
    // The lookup is exact, so an id has to arrive already upper-cased to match. An empty id is
    // refused even if the map has an empty key, and code is left untouched on false.
    bool FindAccount(const std::string& id, std::string& code) const override
    {
        const auto it = AccountCodes->find(id);
        if (id.empty() || it == AccountCodes->end())
            return false;
        code = it->second;
        return true;
    }
    std::uint64_t AccountsVersion() const override { return AccountCodes.Version(); }
    int GetEntryCount() const override { return static_cast<int>(Schedule->size()); }
    // at() throws for an index outside the list; a negative i becomes a huge size_t and throws
    // too.
    std::string GetEntryCode(int i) const override { return Schedule->at(static_cast<std::size_t>(i)).first; }
    std::string GetEntryDescription(int i) const override { return Schedule->at(static_cast<std::size_t>(i)).second; }
    bool HasCode(const std::string& code) const override
    {
        // Unlike the account lookup this ignores case, so "std" finds an entry "STD".
        for (const auto& e : *Schedule)
            if (omsitems::SameIgnoringCase(e.first, code))
                return true;
        return false;
    }
    std::uint64_t ScheduleVersion() const override { return Schedule.Version(); }
    double CalculateBrokerage(const std::string&, double consideration) const override
    {
        // The code is ignored: one Calculator serves them all, and -1 is the answer while none is
        // set. With a Calculator of 1 %, a consideration of 5000 gives 50.
        return Calculator ? Calculator(consideration) : -1;
    }
    int GetOrderGiverCount() const override { return static_cast<int>(Givers.size()); }
    std::string GetOrderGiverName(int i) const override { return Givers.at(static_cast<std::size_t>(i)); }
    int GetDefinitionCount() const override { return DefinitionCount; }
    std::int32_t GetDefaultDeclarations() const override { return DefaultDeclarations; }
    int IsAsxIndexEto(const std::string& symbol, std::uint8_t) const override
    {
        // Gives 0 while not synchronised, 3 if there is also an error, then 1 for a listed symbol
        // and 2 for another. The error counts only while the item is not synchronised.
        if (!Synchronised())
            return HasError() ? 3 : 0;
        // Just the first three characters are looked up, so "ABC12" matches the key "ABC"; a
        // longer key would not match.
        return IndexSymbols.count(symbol.substr(0, 3)) ? 1 : 2;
    }

    TVersioned<std::map<std::string, std::string>> AccountCodes; // upper-cased id -> default brokerage code
    TVersioned<std::vector<std::pair<std::string, std::string>>> Schedule;
    std::function<double(double)> Calculator;
    std::vector<std::string> Givers;
    int DefinitionCount = 0;
    std::int32_t DefaultDeclarations = 0;
    // The key's presence decides, not the bool stored with it.
    std::map<std::string, bool> IndexSymbols;
};

inline bool IsScriptedOrderChannel(std::uint8_t channel)
{
    return channel == dcTestIsAsxIndexEto || channel == dcTestBrokerageAccounts || channel == dcTestOrderGivers ||
           channel == dcTestRoaDeclarationDefinitions || channel == dcBrokerageSchedule;
}

// The engine's item classes plus the scripted order items.
inline std::unique_ptr<TInterfacedDataItem> OrderTestItems(TServices& s, double t, TDataDefinitionPtr d, bool p)
{
    // The channel is read before d is moved on. One class does for every scripted channel, since
    // it implements all the read interfaces.
    if (IsScriptedOrderChannel(d->DataChannel))
        return std::make_unique<TScriptedOrderItem>(s, t, std::move(d), p);
    return CreateStandardDataItem(s, t, std::move(d), p);
}

inline TOrderRequestItemDefinitions ScriptedOrderItemDefinitions()
{
    TOrderRequestItemDefinitions d;
    d.BrokerageAccounts = [] { return std::make_unique<TTestItemDefinition>(dcTestBrokerageAccounts); };
    d.BrokerageSchedule = [] { return std::make_unique<TTestItemDefinition>(dcBrokerageSchedule); };
    d.RoaDeclarationDefinitions = [] { return std::make_unique<TTestItemDefinition>(dcTestRoaDeclarationDefinitions); };
    d.IsAsxIndexEto = [] { return std::make_unique<TTestItemDefinition>(dcTestIsAsxIndexEto); };
    // Account and broker both go into the key: "A1" with broker 12 gives "A1/12", so the same
    // account under another broker is a different definition.
    d.AccountOrderGivers = [](const std::string& account, int broker) {
        return std::make_unique<TTestItemDefinition>(dcTestOrderGivers, account + "/" + std::to_string(broker));
    };
    return d;
}

} // namespace ulmar::test
