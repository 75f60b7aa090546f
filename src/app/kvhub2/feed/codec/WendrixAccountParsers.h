// One-off answers of the order-management and user databases: account
// search, holdings by symbol, broker groups, order givers and account links.
// Each builds a list, one object per element, and hands it to its data
// message at the end. None checks Address, and no element aborts a message.
#pragma once

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixParserSupport.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// The shared pattern: BeginElement finishes the open object and starts one,
// ParseField fills it, EndList finishes it, EndMessage hands the list over.
// Derived classes give the element field, Start, Fill and Finish.
template <class Object, class Item>
class TListResponseParser : public TObjectParser<TMessageTypeParser_QueryResponse, Object> {
public:
    using TObjectParser<TMessageTypeParser_QueryResponse, Object>::TObjectParser;

protected:
    void BeginMessage() override
    {
        FOpen.reset();
        FList.clear();
    }
    void BeginElement(std::uint16_t pid, int, bool&) override
    {
        if (pid != ElementField())
            return;
        FinishOpen();
        FOpen = std::make_unique<Item>();
        Start(*FOpen);
    }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
    {
        TMessageTypeParser_QueryResponse::ParseField(b, dataType, abort, s, n, pid);
        if (FOpen)
            Fill(*FOpen, b, s, n, pid);
    }
    void EndList(std::uint16_t pid, bool&) override
    {
        if (pid == ElementField())
            FinishOpen();
    }
    // Holdings and order givers pass the inherited result on (false when
    // aborted); the others always accept.
    bool EndMessage(bool aborted) override
    {
        FinishOpen();
        auto& data = this->Data();
        data.Items = std::move(FList);
        FList.clear();
        SetFlags(data);
        return PassInheritedResult() ? TMessageTypeParser_QueryResponse::EndMessage(aborted) : true;
    }

    virtual std::uint16_t ElementField() const = 0;
    virtual void Start(Item&) {}
    virtual void Fill(Item& item, const TBytes& b, int s, int n, std::uint16_t pid) = 0;
    virtual void Finish(Item&) {}
    virtual bool PassInheritedResult() const { return false; }
    void SetFlags(TDataMessage& data) const { SetSnapshotFlags(data, this->Message()); }

private:
    void FinishOpen()
    {
        if (!FOpen)
            return;
        Finish(*FOpen);
        FList.push_back(std::move(FOpen));
    }
    std::unique_ptr<Item> FOpen;
    std::vector<std::unique_ptr<Item>> FList;
};

class TMessageTypeParser_SearchAccountQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_SearchAccountResponse, TBrokerageAccount> {
public:
    TMessageTypeParser_SearchAccountQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                            const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override;
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override;
    bool EndMessage(bool aborted) override;
    std::uint16_t ElementField() const override { return pf::UserAccountList; }
    void Fill(TBrokerageAccount& account, const TBytes& b, int s, int n, std::uint16_t pid) override;
    void Finish(TBrokerageAccount& account) override;

private:
    bool FFullSnapshot = false;
};

class TMessageTypeParser_HoldingsBySymbolQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_HoldingsBySymbolResponse, TAdviserHolding> {
public:
    TMessageTypeParser_HoldingsBySymbolQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                               const TWyvMessageDefs& defs);

protected:
    std::uint16_t ElementField() const override { return pf::HoldingsBySymbolList; }
    void Start(TAdviserHolding& holding) override;
    void Fill(TAdviserHolding& holding, const TBytes& b, int s, int n, std::uint16_t pid) override;
    void Finish(TAdviserHolding& holding) override;
    bool PassInheritedResult() const override { return true; }

private:
    bool FInHoldingData = false;
    std::int64_t FTotalHoldingValue = 0, FUnfilledSellOrdersValue = 0;
    bool FTotalHoldingSeen = false, FUnfilledSellOrdersSeen = false;
};

class TMessageTypeParser_BrokerGroupQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_BrokerGroupResponse, TBroker> {
public:
    TMessageTypeParser_BrokerGroupQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                          const TWyvMessageDefs& defs);

protected:
    std::uint16_t ElementField() const override { return pf::DABrokerGroupQryData; }
    void Fill(TBroker& broker, const TBytes& b, int s, int n, std::uint16_t pid) override;
};

class TMessageTypeParser_OrderGiverQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_OrderGiverResponse, TOrderGiver> {
public:
    TMessageTypeParser_OrderGiverQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                         const TWyvMessageDefs& defs);

protected:
    std::uint16_t ElementField() const override { return pf::OrderGivers; }
    void Fill(TOrderGiver& giver, const TBytes& b, int s, int n, std::uint16_t pid) override;
    bool PassInheritedResult() const override { return true; }
};

class TMessageTypeParser_AccountLinksQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_AccountLinksResponse, TBrokerageAccountAggregation> {
public:
    TMessageTypeParser_AccountLinksQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                           const TWyvMessageDefs& defs);

protected:
    std::uint16_t ElementField() const override { return pf::AccountLinks; }
    void Fill(TBrokerageAccountAggregation& link, const TBytes& b, int s, int n, std::uint16_t pid) override;

private:
    // True while the element has no key yet; a second key is logged.
    bool IsFirstKeyField(const TBrokerageAccountAggregation& link) const;
};

} // namespace ulmar
