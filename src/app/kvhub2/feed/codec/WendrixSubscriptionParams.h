// Parameters of a physical subscription: small values with a kind, compared
// value by value. Two physical subscriptions with the same address and type
// are one only when their parameters compare equal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

namespace ulmar {

class TFeedSvc_Wendrix_PhysicalSubscriptionParams {
public:
    virtual ~TFeedSvc_Wendrix_PhysicalSubscriptionParams() = default;
    virtual std::uint8_t KindId() const = 0;
    // Against parameters of the same kind: the first difference, 0 when equal.
    virtual int CompareTo(const TFeedSvc_Wendrix_PhysicalSubscriptionParams& other) const = 0;
    virtual std::unique_ptr<TFeedSvc_Wendrix_PhysicalSubscriptionParams> Clone() const = 0;

    // By kind first, then CompareTo.
    static int Compare(const TFeedSvc_Wendrix_PhysicalSubscriptionParams& a,
                       const TFeedSvc_Wendrix_PhysicalSubscriptionParams& b);
    static bool SameParams(const TFeedSvc_Wendrix_PhysicalSubscriptionParams& a,
                           const TFeedSvc_Wendrix_PhysicalSubscriptionParams& b)
    {
        return Compare(a, b) == 0;
    }
};

using TPhysicalSubscriptionParamsPtr = std::unique_ptr<TFeedSvc_Wendrix_PhysicalSubscriptionParams>;

template <class Derived, std::uint8_t Kind>
class TParamsOfKind : public TFeedSvc_Wendrix_PhysicalSubscriptionParams {
public:
    std::uint8_t KindId() const override { return Kind; }
    int CompareTo(const TFeedSvc_Wendrix_PhysicalSubscriptionParams& other) const override
    {
        const auto& a = static_cast<const Derived&>(*this).Key();
        const auto& b = static_cast<const Derived&>(other).Key();
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    TPhysicalSubscriptionParamsPtr Clone() const override
    {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

class TFeedSvc_Wendrix_PhysicalSubscriptionParams_Null
    : public TParamsOfKind<TFeedSvc_Wendrix_PhysicalSubscriptionParams_Null, 0> {
public:
    std::tuple<> Key() const { return {}; }
};

// A whole day number, 0 = none (trade date of historical trades).
class TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate
    : public TParamsOfKind<TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate, 5> {
public:
    explicit TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate(int day = 0) : Day(day) {}
    std::tuple<int> Key() const { return {Day}; }
    int Day;
};

// Side: 0 buy, 1 sell.
class TFeedSvc_Wendrix_PhysicalSubscriptionParams_1Boolean1LongWord1BuyOrSell
    : public TParamsOfKind<TFeedSvc_Wendrix_PhysicalSubscriptionParams_1Boolean1LongWord1BuyOrSell, 3> {
public:
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_1Boolean1LongWord1BuyOrSell(bool hasQuantity = false,
                                                                            std::uint32_t quantity = 0,
                                                                            std::uint8_t side = 0)
        : HasQuantity(hasQuantity), Quantity(quantity), Side(side)
    {
    }
    std::tuple<bool, std::uint32_t, std::uint8_t> Key() const { return {HasQuantity, Quantity, Side}; }
    TPhysicalSubscriptionParamsPtr Clone() const override
    {
        return std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_1Boolean1LongWord1BuyOrSell>(*this);
    }
    bool HasQuantity;
    std::uint32_t Quantity;
    std::uint8_t Side;
};

class TFeedSvc_Wendrix_PhysicalSubscriptionParams_Quote
    : public TFeedSvc_Wendrix_PhysicalSubscriptionParams_1Boolean1LongWord1BuyOrSell {
public:
    using TFeedSvc_Wendrix_PhysicalSubscriptionParams_1Boolean1LongWord1BuyOrSell::
        TFeedSvc_Wendrix_PhysicalSubscriptionParams_1Boolean1LongWord1BuyOrSell;
    TPhysicalSubscriptionParamsPtr Clone() const override
    {
        return std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_Quote>(*this);
    }
};

// Date-times; 0 = not given.
class TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes
    : public TParamsOfKind<TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes, 4> {
public:
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes(double from = 0, double to = 0) : From(from), To(to) {}
    std::tuple<double, double> Key() const { return {From, To}; }
    double From;
    double To;
};

class TFeedSvc_Wendrix_PhysicalSubscriptionParams_PriceHistory
    : public TParamsOfKind<TFeedSvc_Wendrix_PhysicalSubscriptionParams_PriceHistory, 6> {
public:
    std::tuple<std::uint8_t, bool, std::uint8_t, double, double> Key() const
    {
        return {SymbolSource, Extra, Interval, From, To};
    }
    std::uint8_t SymbolSource = 0;
    bool Extra = false;
    std::uint8_t Interval = 0; // 0 to 4
    double From = 0;
    double To = 0;
};

class TFeedSvc_Wendrix_PhysicalSubscriptionParams_NewsHistory
    : public TParamsOfKind<TFeedSvc_Wendrix_PhysicalSubscriptionParams_NewsHistory, 7> {
public:
    // Compared: sources, announcer, headline word, range start, range end.
    std::tuple<std::uint16_t, std::string, std::string, double, double> Key() const
    {
        return {Sources, Announcer, HeadlineWord, RangeStart, RangeEnd};
    }
    std::uint16_t Sources = 0; // bit n: news source n
    std::string Announcer;
    std::string HeadlineWord;
    double RangeEnd = 0;
    double RangeStart = 0;
};

class TFeedSvc_Wendrix_PhysicalSubscriptionParams_SearchAccount
    : public TParamsOfKind<TFeedSvc_Wendrix_PhysicalSubscriptionParams_SearchAccount, 8> {
public:
    std::tuple<std::string, std::string, std::uint8_t, std::uint8_t> Key() const
    {
        return {AccountId, SearchText, SearchField, SearchMode};
    }
    std::string AccountId;
    std::string SearchText;
    std::uint8_t SearchField = 0; // 0 to 4
    std::uint8_t SearchMode = 0;  // 0 starts with, 1 contains
};

class TFeedSvc_Wendrix_PhysicalSubscriptionParams_2Strings2SymbolSources
    : public TParamsOfKind<TFeedSvc_Wendrix_PhysicalSubscriptionParams_2Strings2SymbolSources, 9> {
public:
    // Compared: symbol, first source, excluded symbol, second source.
    std::tuple<std::string, std::uint8_t, std::string, std::uint8_t> Key() const
    {
        return {Symbol, SymbolSource, ExcludedSymbol, ExcludedSymbolSource};
    }
    std::string Symbol;
    std::string ExcludedSymbol;
    std::uint8_t SymbolSource = 0;
    std::uint8_t ExcludedSymbolSource = 0;
};

} // namespace ulmar
