// Accounts, brokers, order givers, account aggregations and adviser
// holdings, and the data messages that carry lists of them. A list message
// owns what it holds; whoever takes a list out owns it from then on.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/model/DataMessages.h"

namespace ulmar {

// Fields of a brokerage account, in their order; the texts first.
enum TBrokerageAccountField : int {
    bafAccountId,
    bafTradeDate,
    bafName,
    bafAccountSearchKey1,
    bafAccountSearchKey2,
    bafSurname,
    bafBrokerPID,
    bafBrokerId,
    bafAccountHIN,
    bafPostalAddress,
    bafWorkPhone,
    bafFaxNumber,
    bafAdviserCode,
    bafAdviserName,
    bafBrokerScheduleCode,
    bafClientType,
    bafConsTaxPayable,
    bafWarrantsTrading,
    bafOptionsTrading,
    bafHomePhone,
    bafMobilePhone,
    bafEmailAddress,
    bafNomineeCode,
    bafCrossReference,
    bafClientStatus,
    BrokerageAccountFieldCount
};

// One account; every setter marks its field present.
class TBrokerageAccount {
public:
    // Any text field (not TradeDate, BrokerId, ConsTaxPayable or the two
    // trading flags). AccountId also keeps its upper-case copy and sort key,
    // Name its upper-case copy, BrokerPID sets BrokerId (-1 and not present
    // when it is not a whole number).
    void SetText(TBrokerageAccountField field, const std::string& value);
    const std::string& Text(TBrokerageAccountField field) const { return FTexts.at(field); }
    void SetTradeDate(double v) { TradeDate = v, Mark(bafTradeDate); }
    void SetConsTaxPayable(std::int16_t v) { ConsTaxPayable = v, Mark(bafConsTaxPayable); }
    void SetWarrantsTrading(bool v) { WarrantsTrading = v, Mark(bafWarrantsTrading); }
    void SetOptionsTrading(bool v) { OptionsTrading = v, Mark(bafOptionsTrading); }
    bool Has(TBrokerageAccountField field) const { return FPresent.test(field); }

    const std::string& AccountId() const { return Text(bafAccountId); }
    const std::string& Name() const { return Text(bafName); }
    const std::string& UppercaseAccountId() const { return FUpperAccountId; }
    const std::string& UppercaseName() const { return FUpperName; }
    // The id left-padded with "0" to 9 characters when it is a 64-bit whole
    // number shorter than that, else the id.
    const std::string& AccountSortKey() const { return FSortKey; }

    double TradeDate = 0;
    int BrokerId = -1;
    std::int16_t ConsTaxPayable = 0;
    bool WarrantsTrading = false;
    bool OptionsTrading = false;

private:
    void Mark(TBrokerageAccountField f) { FPresent.set(f); }
    std::array<std::string, BrokerageAccountFieldCount> FTexts;
    std::string FUpperAccountId, FUpperName, FSortKey;
    std::bitset<BrokerageAccountFieldCount> FPresent;
};
using TBrokerageAccounts = std::vector<std::unique_ptr<TBrokerageAccount>>;

struct TBroker {
    int Id = -1;
    std::string Name;
    std::string ShortName;
};
using TBrokerList = std::vector<std::unique_ptr<TBroker>>;

struct TOrderGiver {
    std::string Name;
    int Priority = 1;
};
using TOrderGiverList = std::vector<std::unique_ptr<TOrderGiver>>;

enum TBrokerageAccountAggregationType : std::uint8_t { baatAccount, baatAdviser, baatGroup, baatBroker, baatAll };

class TBrokerageAccountAggregation {
public:
    void SetCode(const std::string& code);
    void SetName(const std::string& name);
    // Also sets Code to the decimal text.
    void SetId(int id);
    const std::string& Code() const { return FCode; }
    const std::string& UppercaseCode() const { return FUpperCode; }
    const std::string& Name() const { return FName; }
    const std::string& UppercaseName() const { return FUpperName; }
    int Id() const { return FId; }

    std::uint8_t Type = baatAll;

private:
    std::string FCode, FUpperCode, FName, FUpperName;
    int FId = 0;
};
using TBrokerageAccountAggregationList = std::vector<std::unique_ptr<TBrokerageAccountAggregation>>;

// Fields of a holding row, for the present bits.
enum THoldingField : int {
    hfAccountId,
    hfTradeDate,
    hfMarketId,
    hfSecurityCode,
    hfTotalHolding,
    hfIsin,
    hfCostPrice,
    hfTotalManaged,
    hfAvailableSponsored,
    hfAvailableNominee,
    hfUnfilledSellOrders,
    hfPledgedTakeover,
    hfPledgedOch,
    hfTotalUnmanaged,
    hfOpenManagedSells,
    hfOpenManagedBuys,
    hfChessHolding,
    hfAvailableTrading,
    hfIsCash = 25,
    HoldingFieldCount
};

// A holdings row of one security in one account, with its own account
// (copied with the row).
class TAdviserHolding {
public:
    TAdviserHolding() : Account(std::make_unique<TBrokerageAccount>()) {}
    TAdviserHolding(const TAdviserHolding& o)
        : AccountId(o.AccountId), TradeDate(o.TradeDate), MarketId(o.MarketId), SecurityCode(o.SecurityCode),
          TotalHolding(o.TotalHolding), Isin(o.Isin), CostPrice(o.CostPrice), UnfilledSellOrders(o.UnfilledSellOrders),
          IsCash(o.IsCash), Account(std::make_unique<TBrokerageAccount>(*o.Account)), FCounts(o.FCounts),
          FPresent(o.FPresent)
    {
    }
    TAdviserHolding& operator=(const TAdviserHolding&) = delete;

    void SetAccountId(const std::string& v) { AccountId = v, Mark(hfAccountId); }
    void SetTradeDate(double v) { TradeDate = v, Mark(hfTradeDate); }
    void SetMarketId(std::uint8_t v) { MarketId = v, Mark(hfMarketId); }
    void SetSecurityCode(const std::string& v) { SecurityCode = v, Mark(hfSecurityCode); }
    void SetTotalHolding(TCurrency v) { TotalHolding = v, Mark(hfTotalHolding); }
    void SetIsin(const std::string& v) { Isin = v, Mark(hfIsin); }
    void SetCostPrice(std::int64_t v) { CostPrice = v, Mark(hfCostPrice); }
    void SetUnfilledSellOrders(TCurrency v) { UnfilledSellOrders = v, Mark(hfUnfilledSellOrders); }
    // The 32-bit counts, by field (hfTotalManaged .. hfAvailableTrading except hfUnfilledSellOrders).
    void SetCount(THoldingField field, std::int32_t v)
    {
        FCounts.at(field) = v;
        Mark(field);
    }
    std::int32_t Count(THoldingField field) const { return FCounts.at(field); }
    bool Has(THoldingField field) const { return FPresent.test(field); }

    std::string AccountId;
    double TradeDate = 0;
    std::uint8_t MarketId = 0;
    std::string SecurityCode;
    TCurrency TotalHolding;
    std::string Isin;
    std::int64_t CostPrice = 0;
    TCurrency UnfilledSellOrders;
    bool IsCash = false;
    std::unique_ptr<TBrokerageAccount> Account;

private:
    void Mark(THoldingField f) { FPresent.set(f); }
    std::array<std::int32_t, HoldingFieldCount> FCounts{};
    std::bitset<HoldingFieldCount> FPresent;
};
using TAdviserHoldings = std::vector<std::unique_ptr<TAdviserHolding>>;

// A list message; CreateCopy copies every object of the list.
template <class List, std::uint8_t Type>
class TDataMessage_List : public TDataMessage {
public:
    explicit TDataMessage_List(double time) : TDataMessage(Type, time) {}
    TDataMessage_List(const TDataMessage_List& o) : TDataMessage(o)
    {
        for (const auto& e : o.Items)
            Items.push_back(CopyOf(*e));
    }
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_List>(*this); }
    // Hands the list to the caller; the message is left empty.
    List Extract() { return std::move(Items); }
    List Items;

private:
    template <class T>
    static std::unique_ptr<T> CopyOf(const T& t)
    {
        return std::make_unique<T>(t);
    }
};

using TDataMessage_Brokers = TDataMessage_List<TBrokerList, dmtBrokers>;
using TDataMessage_BrokerageAccountAggregations =
    TDataMessage_List<TBrokerageAccountAggregationList, dmtBrokerageAccountAggregations>;
using TDataMessage_AdviserHoldings = TDataMessage_List<TAdviserHoldings, dmtAdviserHoldings>;
using TDataMessage_AccountOrderGivers = TDataMessage_List<TOrderGiverList, dmtAccountOrderGivers>;

class TDataMessage_BrokerageAccounts : public TDataMessage_List<TBrokerageAccounts, dmtBrokerageAccounts> {
public:
    using TDataMessage_List::TDataMessage_List;
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_BrokerageAccounts>(*this); }
    bool FullSnapshot = false;
};

} // namespace ulmar
