#include "app/kvhub2/feed/codec/WendrixAccountParsers.h"

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

namespace ulmar {

namespace {

// The text fields of an account and where they go.
struct TAccountTextField {
    std::uint16_t Pid;
    TBrokerageAccountField Field;
};
const TAccountTextField AccountTextFields[] = {
    {pf::AccountSearchKey1, bafAccountSearchKey1},
    {pf::AccountSearchKey2, bafAccountSearchKey2},
    {pf::Surname, bafSurname},
    {pf::BrokerPID, bafBrokerPID},
    {pf::AccountHIN, bafAccountHIN},
    {pf::PostalAddress, bafPostalAddress},
    {pf::WorkPhone, bafWorkPhone},
    {pf::FaxNumber, bafFaxNumber},
    {pf::AdvisorCode, bafAdviserCode},
    {pf::AdvisorName, bafAdviserName},
    {pf::BrokerScheduleCode, bafBrokerScheduleCode},
    {pf::ClientType, bafClientType},
    {pf::HomePhone, bafHomePhone},
    {pf::MobilePhone, bafMobilePhone},
    {pf::EmailAddress, bafEmailAddress},
    {pf::NomineeCode, bafNomineeCode},
    {pf::ClientStatus, bafClientStatus},
};

// Every account field, AccountID and TradeDate included.
void DeclareAccountFields(TMessageTypeParserGroupField* g)
{
    if (!g)
        return;
    g->DeclareField(pf::AccountID, wyvdtTCChar);
    g->DeclareField(pf::TradeDate, wyvdtTTime);
    for (const auto& f : AccountTextFields)
        g->DeclareField(f.Pid, wyvdtTCChar);
    g->DeclareField(pf::ConsTaxPayable, wyvdtTUInt8);
    g->DeclareField(pf::WarrantsTrading, wyvdtTInt8);
    g->DeclareField(pf::OptionsTrading, wyvdtTInt8);
    g->DeclareField(pf::CrossReference, wyvdtTCChar);
}

// The account fields other than AccountID and TradeDate; false for others.
bool MapAccountField(const TMessageTypeParser& p, TBrokerageAccount& a, const TBytes& b, int s, int n,
                     std::uint16_t pid)
{
    for (const auto& f : AccountTextFields)
        if (f.Pid == pid) {
            a.SetText(f.Field, p.ParseTCChar(b, s, n));
            return true;
        }
    switch (pid) {
        case pf::ConsTaxPayable: a.SetConsTaxPayable(static_cast<std::int16_t>(p.ParseByteAsWord(b, s, n))); break;
        case pf::WarrantsTrading: a.SetWarrantsTrading(p.ParseTInt8(b, s, n) == '1'); break;
        case pf::OptionsTrading: a.SetOptionsTrading(p.ParseTInt8(b, s, n) == '1'); break;
        case pf::CrossReference: a.SetText(bafCrossReference, TrimBlanks(p.ParseTCChar(b, s, n))); break;
        default: return false;
    }
    return true;
}

void SetAccountName(TBrokerageAccount& a)
{
    a.SetText(bafName, a.Text(bafAccountSearchKey1) + " " + a.Text(bafAccountSearchKey2));
}

// "CLI" (the options market of ASX) and the market code table (1 "ASX", 2
// "NSX"), case-insensitive; 0 when unknown.
std::uint8_t MarketIdOf(const std::string& code)
{
    if (SameTextCI(code, "CLI") || SameTextCI(code, "ASX"))
        return 1;
    if (SameTextCI(code, "NSX"))
        return 2;
    return 0;
}

} // namespace

// The shared pattern: BeginElement finishes the open object and starts one,
// ParseField fills it, EndList finishes it, EndMessage hands the list over.
// Derived classes give the element field (a group, declared here with the
// members given), Start, Fill and Finish.
template <class Object, class Item>
class TListResponseParser : public TObjectParser<TMessageTypeParser_QueryResponse, Object> {
public:
    TListResponseParser(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs,
                        std::uint16_t elementField, std::initializer_list<TFieldDeclaration> members = {})
        : TObjectParser<TMessageTypeParser_QueryResponse, Object>(services, type, index, defs),
          FElementField(elementField), FElementGroup(DeclareFields(this->Declare(elementField, wyvdtGroup), members))
    {
    }

protected:
    void BeginMessage() override
    {
        FOpen.reset();
        FList.clear();
    }
    void BeginElement(std::uint16_t pid, int, bool&) override
    {
        if (pid != FElementField)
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
        if (pid == FElementField)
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

    // The element group; nil when the definitions lack it.
    TMessageTypeParserGroupField* ElementGroup() const { return FElementGroup; }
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
    const std::uint16_t FElementField;
    TMessageTypeParserGroupField* const FElementGroup;
    std::unique_ptr<Item> FOpen;
    std::vector<std::unique_ptr<Item>> FList;
};

// ---- account search ----

class TMessageTypeParser_SearchAccountQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_SearchAccountResponse, TBrokerageAccount> {
public:
    TMessageTypeParser_SearchAccountQryResp(TServices& services, std::uint8_t type, int index,
                                            const TWyvMessageDefs& defs)
        : TListResponseParser(services, type, index, defs, pf::UserAccountList)
    {
        DeclareAccountFields(ElementGroup());
        Declare(pf::FullSnapshot, wyvdtTBool);
    }

protected:
    void BeginMessage() override
    {
        TListResponseParser::BeginMessage();
        FFullSnapshot = false;
    }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
    {
        TListResponseParser::ParseField(b, dataType, abort, s, n, pid);
        if (pid == pf::FullSnapshot)
            FFullSnapshot = ParseTBool(b, s, n);
    }
    bool EndMessage(bool aborted) override
    {
        const bool result = TListResponseParser::EndMessage(aborted);
        Data().FullSnapshot = FFullSnapshot;
        return result;
    }
    void Fill(TBrokerageAccount& a, const TBytes& b, int s, int n, std::uint16_t pid) override
    {
        if (pid == pf::AccountID)
            a.SetText(bafAccountId, ParseTCChar(b, s, n));
        else if (pid == pf::TradeDate)
            a.SetTradeDate(ParseTTime(b, s, n));
        else
            MapAccountField(*this, a, b, s, n, pid);
    }
    void Finish(TBrokerageAccount& a) override { SetAccountName(a); }

private:
    bool FFullSnapshot = false;
};

// ---- holdings by symbol ----

class TMessageTypeParser_HoldingsBySymbolQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_HoldingsBySymbolResponse, TAdviserHolding> {
public:
    TMessageTypeParser_HoldingsBySymbolQryResp(TServices& services, std::uint8_t type, int index,
                                               const TWyvMessageDefs& defs)
        : TListResponseParser(services, type, index, defs, pf::HoldingsBySymbolList)
    {
        TMessageTypeParserGroupField* list = ElementGroup();
        if (!list)
            return;
        if (TMessageTypeParserGroupField* h = list->DeclareField(pf::HoldingData, wyvdtGroup)) {
            h->DeclareField(pf::AccountID, wyvdtTCChar);
            h->DeclareField(pf::TradeDate, wyvdtTTime);
            for (std::uint16_t pid : {pf::MarketID, pf::SecurityCode, pf::ISIN})
                h->DeclareField(pid, wyvdtTCChar);
            for (std::uint16_t pid :
                 {pf::TotalHolding, pf::CostPrice, pf::TotalManaged, pf::AvailableSponsored, pf::AvailableNominee,
                  pf::UnfilledSellOrders, pf::PledgedTakeover, pf::PledgedOCH, pf::TotalUnmanaged, pf::OpenManagedSells,
                  pf::OpenManagedBuys, pf::CHESSHolding, pf::AvailableTrading})
                h->DeclareField(pid, wyvdtTInt32);
            for (std::uint16_t pid : {pf::LongTotalHolding, pf::LongCostPrice, pf::LongUnfilledSellOrders})
                h->DeclareField(pid, wyvdtTInt64);
        }
        DeclareAccountFields(list->DeclareField(pf::AccountData, wyvdtGroup));
    }

protected:
    void Start(TAdviserHolding&) override
    {
        FTotalHoldingSeen = FUnfilledSellOrdersSeen = false;
        FInHoldingData = false;
    }
    void Fill(TAdviserHolding& h, const TBytes& b, int s, int n, std::uint16_t pid) override
    {
        switch (pid) {
            case pf::HoldingData: FInHoldingData = true; return;
            case pf::AccountData: FInHoldingData = false; return;
            case pf::AccountID:
                if (FInHoldingData)
                    h.SetAccountId(ParseTCChar(b, s, n));
                else
                    h.Account->SetText(bafAccountId, ParseTCChar(b, s, n));
                return;
            case pf::TradeDate:
                if (FInHoldingData)
                    h.SetTradeDate(ParseTTime(b, s, n));
                else
                    h.Account->SetTradeDate(ParseTTime(b, s, n));
                return;
            case pf::MarketID: h.SetMarketId(MarketIdOf(ParseTCChar(b, s, n))); return;
            case pf::SecurityCode: h.SetSecurityCode(ParseTCChar(b, s, n)); return;
            case pf::ISIN: h.SetIsin(ParseTCChar(b, s, n)); return;
            case pf::TotalHolding:
            case pf::LongTotalHolding:
                FTotalHoldingValue = pid == pf::TotalHolding ? ParseLongInt(b, s, n) : ParseInt64(b, s, n);
                FTotalHoldingSeen = true;
                return;
            case pf::UnfilledSellOrders:
            case pf::LongUnfilledSellOrders:
                FUnfilledSellOrdersValue = pid == pf::UnfilledSellOrders ? ParseLongInt(b, s, n) : ParseInt64(b, s, n);
                FUnfilledSellOrdersSeen = true;
                return;
            case pf::LongCostPrice: h.SetCostPrice(ParseInt64(b, s, n)); return;
            case pf::CostPrice: (void)ParseLongInt(b, s, n); return; // read, not stored
            default: break;
        }
        static const std::pair<std::uint16_t, THoldingField> counts[] = {{pf::TotalManaged, hfTotalManaged},
                                                                         {pf::AvailableSponsored, hfAvailableSponsored},
                                                                         {pf::AvailableNominee, hfAvailableNominee},
                                                                         {pf::PledgedTakeover, hfPledgedTakeover},
                                                                         {pf::PledgedOCH, hfPledgedOch},
                                                                         {pf::TotalUnmanaged, hfTotalUnmanaged},
                                                                         {pf::OpenManagedSells, hfOpenManagedSells},
                                                                         {pf::OpenManagedBuys, hfOpenManagedBuys},
                                                                         {pf::CHESSHolding, hfChessHolding},
                                                                         {pf::AvailableTrading, hfAvailableTrading}};
        for (const auto& [p, field] : counts)
            if (p == pid) {
                h.SetCount(field, ParseLongInt(b, s, n));
                return;
            }
        MapAccountField(*this, *h.Account, b, s, n, pid);
    }
    void Finish(TAdviserHolding& h) override
    {
        if (FTotalHoldingSeen)
            h.SetTotalHolding(TCurrency{FTotalHoldingValue * 10000});
        if (FUnfilledSellOrdersSeen)
            h.SetUnfilledSellOrders(TCurrency{FUnfilledSellOrdersValue * 10000});
        SetAccountName(*h.Account);
    }
    bool PassInheritedResult() const override { return true; }

private:
    bool FInHoldingData = false;
    std::int64_t FTotalHoldingValue = 0, FUnfilledSellOrdersValue = 0;
    bool FTotalHoldingSeen = false, FUnfilledSellOrdersSeen = false;
};

// ---- broker groups ----

class TMessageTypeParser_BrokerGroupQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_BrokerGroupResponse, TBroker> {
public:
    TMessageTypeParser_BrokerGroupQryResp(TServices& services, std::uint8_t type, int index,
                                          const TWyvMessageDefs& defs)
        : TListResponseParser(
              services, type, index, defs, pf::DABrokerGroupQryData,
              {{pf::GroupId, wyvdtTGroupId}, {pf::GroupName, wyvdtPChar}, {pf::GroupFullName, wyvdtPChar}})
    {
    }

protected:
    void Fill(TBroker& broker, const TBytes& b, int s, int n, std::uint16_t pid) override
    {
        if (pid == pf::GroupId)
            broker.Id = ParseTGroupId(b, s, n);
        else if (pid == pf::GroupName)
            broker.ShortName = ReadAsciiText(b, s, n);
        else if (pid == pf::GroupFullName)
            broker.Name = ReadAsciiText(b, s, n);
    }
};

// ---- order givers ----

class TMessageTypeParser_OrderGiverQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_OrderGiverResponse, TOrderGiver> {
public:
    TMessageTypeParser_OrderGiverQryResp(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
        : TListResponseParser(services, type, index, defs, pf::OrderGivers,
                              {{pf::OrderGiver, wyvdtTCChar}, {pf::ShortSortOrder, wyvdtTUInt16}})
    {
    }

protected:
    void Fill(TOrderGiver& giver, const TBytes& b, int s, int n, std::uint16_t pid) override
    {
        if (pid == pf::OrderGiver)
            giver.Name = ParseTCChar(b, s, n);
        else if (pid == pf::ShortSortOrder)
            giver.Priority = ParseTUInt16(b, s, n);
    }
    bool PassInheritedResult() const override { return true; }
};

// ---- account links ----

class TMessageTypeParser_AccountLinksQryResp
    : public TListResponseParser<TFeedSvc_Wendrix_Message_AccountLinksResponse, TBrokerageAccountAggregation> {
public:
    TMessageTypeParser_AccountLinksQryResp(TServices& services, std::uint8_t type, int index,
                                           const TWyvMessageDefs& defs)
        : TListResponseParser(services, type, index, defs, pf::AccountLinks,
                              {{pf::BrokerNumber, wyvdtTUInt16},
                               {pf::GroupId, wyvdtTGroupId},
                               {pf::AdvisorCode, wyvdtTCChar},
                               {pf::AccountCode, wyvdtTCChar}})
    {
    }

protected:
    void Fill(TBrokerageAccountAggregation& link, const TBytes& b, int s, int n, std::uint16_t pid) override
    {
        switch (pid) {
            case pf::BrokerNumber:
            case pf::GroupId:
            case pf::AdvisorCode:
            case pf::AccountCode: break;
            default: return;
        }
        if (!IsFirstKeyField(link))
            return;
        switch (pid) {
            case pf::BrokerNumber:
                link.Type = baatBroker;
                link.SetId(ParseTUInt16(b, s, n));
                link.SetName("Broker " + link.Code());
                break;
            case pf::AccountCode:
                link.Type = baatAccount;
                link.SetCode(ParseTCChar(b, s, n));
                link.SetName(link.Code());
                break;
            case pf::GroupId:
                link.Type = baatGroup;
                link.SetId(ParseTGroupId(b, s, n));
                link.SetName("Group " + link.Code());
                break;
            default:
                link.Type = baatAdviser;
                link.SetCode(ParseTCChar(b, s, n));
                link.SetName("Adviser " + link.Code());
                break;
        }
    }

private:
    // True while the element has no key yet; a second key is logged.
    bool IsFirstKeyField(const TBrokerageAccountAggregation& link) const
    {
        if (link.Type == baatAll)
            return true;
        Services().Log(lmtWarning,
                       "FeedSvc Wendrix: TMessageTypeParser_AccountLinksQryResp: More than one field in "
                       "group.  Second one ignored.");
        return false;
    }
};

template struct TParserMaker<TMessageTypeParser_SearchAccountQryResp>;
template struct TParserMaker<TMessageTypeParser_HoldingsBySymbolQryResp>;
template struct TParserMaker<TMessageTypeParser_BrokerGroupQryResp>;
template struct TParserMaker<TMessageTypeParser_OrderGiverQryResp>;
template struct TParserMaker<TMessageTypeParser_AccountLinksQryResp>;

} // namespace ulmar
