// The definitions of the reference-data channels of order management:
// brokers, brokerage accounts, account aggregations and the pick list built
// from them, order givers, adviser holdings, record-of-advice declarations
// and the order rows joined with accounts and brokers. All referencable:
// the items that use them subscribe shared ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "app/kvhub2/model/DataDefinitions.h"

namespace ulmar {

using TDataDefinition_Brokers = TDataDefinition_Keyless<dcBrokers>;
using TDataDefinition_BrokerageAccountAggregations = TDataDefinition_Keyless<dcBrokerageAccountAggregations>;
using TDataDefinition_RoaDeclarationDefinitions = TDataDefinition_Keyless<dcRoaDeclarationDefinitions>;

// The values take part in the ordering of account definitions as plain numbers, so basfCode (0)
// sorts before basfName (1), and basmStartsWith before basmContains.
enum TBrokerageAccountSearchField : std::uint8_t { basfCode, basfName };
enum TBrokerageAccountSearchMode : std::uint8_t { basmStartsWith, basmContains };

// All four members form the key, so the same search text under two modes makes two separate
// definitions. The inherited description names only the channel and shows none of them.
class TDataDefinition_BrokerageAccounts : public TDataDefinition {
public:
    TDataDefinition_BrokerageAccounts() : TDataDefinition(dcBrokerageAccounts, true) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_BrokerageAccounts>(*this); }
    // The cast is unchecked: other must be of this class. TDataDefinition::Order compares channels
    // first and calls Compare only when they are equal.
    int Compare(const TDataDefinition& other) const override
    {
        const auto& o = static_cast<const TDataDefinition_BrokerageAccounts&>(other);
        // The tuples compare member by member and the first difference decides: with equal
        // AccountId, SearchText "AB" against "AC" gives -1 whatever the field and mode are. A new
        // key member must go into both ties, or definitions that differ only there would compare
        // as 0.
        return CompareValues(std::tie(AccountId, SearchText, SearchField, SearchMode),
                             std::tie(o.AccountId, o.SearchText, o.SearchField, o.SearchMode));
    }
    // Every account.
    void Clear()
    {
        // Resets each key member to its initial value, so a cleared definition compares as 0 with
        // a newly constructed one.
        AccountId.clear();
        SearchText.clear();
        SearchField = basfCode;
        SearchMode = basmStartsWith;
    }
    std::string AccountId;
    std::string SearchText;
    std::uint8_t SearchField = basfCode;
    std::uint8_t SearchMode = basmStartsWith;
};

// Sort types: 0 by code, 1 by name.
class TDataDefinition_BrokerageAccOrAggs : public TDataDefinition {
public:
    // Explicit, so that a bare number does not turn into a definition unnoticed.
    explicit TDataDefinition_BrokerageAccOrAggs(std::uint8_t sortType = 0)
        : TDataDefinition(dcBrokerageAccOrAggs, true), SortType(sortType)
    {
    }
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_BrokerageAccOrAggs>(*this); }
    int Compare(const TDataDefinition& other) const override
    {
        // The sort type is the whole key: lists by code and by name are different definitions,
        // with 0 before 1.
        return CompareValues(SortType, static_cast<const TDataDefinition_BrokerageAccOrAggs&>(other).SortType);
    }
    std::uint8_t SortType;
};

// The order rows of one aggregation joined with their accounts and brokers.
class TDataDefinition_OrderExecReportSubbedObagas : public TDataDefinition {
public:
    TDataDefinition_OrderExecReportSubbedObagas() : TDataDefinition(dcOrderExecReportSubbedObagas, true) {}
    // Copies through the concrete class, so a caller that holds only a base pointer still gets the
    // complete key in an object of its own.
    TDataDefinitionPtr Clone() const override
    {
        return std::make_unique<TDataDefinition_OrderExecReportSubbedObagas>(*this);
    }
    int Compare(const TDataDefinition& other) const override
    {
        const auto& o = static_cast<const TDataDefinition_OrderExecReportSubbedObagas&>(other);
        // The type is compared before the id, unlike the order of declaration: type 0 with id "Z"
        // sorts before type 1 with id "A".
        return CompareValues(std::tie(AggregationType, AggregationId), std::tie(o.AggregationType, o.AggregationId));
    }
    std::string AggregationId;
    std::uint8_t AggregationType = 0;
};

class TDataDefinition_AccountOrderGivers : public TDataDefinition {
public:
    TDataDefinition_AccountOrderGivers() : TDataDefinition(dcOrderGivers, true) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_AccountOrderGivers>(*this); }
    int Compare(const TDataDefinition& other) const override
    {
        const auto& o = static_cast<const TDataDefinition_AccountOrderGivers&>(other);
        // Orders by account and then numerically by broker: for one account, broker 7 comes before
        // broker 12.
        return CompareValues(std::tie(AccountId, BrokerId), std::tie(o.AccountId, o.BrokerId));
    }
    std::string AccountId;
    int BrokerId = 0;
};

class TDataDefinition_AdviserHoldings : public TDataDefinition {
public:
    TDataDefinition_AdviserHoldings() : TDataDefinition(dcAdviserHoldings, true) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_AdviserHoldings>(*this); }
    int Compare(const TDataDefinition& other) const override
    {
        const auto& o = static_cast<const TDataDefinition_AdviserHoldings&>(other);
        // Each symbol is followed by its source, and the excluded pair counts only when the first
        // pair is equal. Strings compare by character code, so "ABC" and "abc" are different keys.
        return CompareValues(
            std::tie(Symbol, SymbolSourceId, AccountExcludedSymbol, AccountExcludedSymbolSourceId),
            std::tie(o.Symbol, o.SymbolSourceId, o.AccountExcludedSymbol, o.AccountExcludedSymbolSourceId));
    }
    std::string Symbol;
    std::uint8_t SymbolSourceId = 0;
    std::string AccountExcludedSymbol;
    std::uint8_t AccountExcludedSymbolSourceId = 0;
};

} // namespace ulmar
