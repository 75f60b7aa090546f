#include "app/kvhub2/feed/codec/WendrixAccountParsers.h"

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

// ---- account search ----

TMessageTypeParser_SearchAccountQryResp::TMessageTypeParser_SearchAccountQryResp(TServices& services, std::uint8_t type,
                                                                                 int index, const TWyvMessageDefs& defs)
    : TListResponseParser(services, type, index, defs)
{
    DeclareAccountFields(Declare(pf::UserAccountList, wyvdtGroup));
    Declare(pf::FullSnapshot, wyvdtTBool);
}

void TMessageTypeParser_SearchAccountQryResp::BeginMessage()
{
    TListResponseParser::BeginMessage();
    FFullSnapshot = false;
}

void TMessageTypeParser_SearchAccountQryResp::ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s,
                                                         int n, std::uint16_t pid)
{
    TListResponseParser::ParseField(b, dataType, abort, s, n, pid);
    if (pid == pf::FullSnapshot)
        FFullSnapshot = ParseTBool(b, s, n);
}

void TMessageTypeParser_SearchAccountQryResp::Fill(TBrokerageAccount& a, const TBytes& b, int s, int n,
                                                   std::uint16_t pid)
{
    if (pid == pf::AccountID)
        a.SetText(bafAccountId, ParseTCChar(b, s, n));
    else if (pid == pf::TradeDate)
        a.SetTradeDate(ParseTTime(b, s, n));
    else
        MapAccountField(*this, a, b, s, n, pid);
}

void TMessageTypeParser_SearchAccountQryResp::Finish(TBrokerageAccount& a) { SetAccountName(a); }

bool TMessageTypeParser_SearchAccountQryResp::EndMessage(bool aborted)
{
    const bool result = TListResponseParser::EndMessage(aborted);
    Data().FullSnapshot = FFullSnapshot;
    return result;
}

// ---- holdings by symbol ----

TMessageTypeParser_HoldingsBySymbolQryResp::TMessageTypeParser_HoldingsBySymbolQryResp(TServices& services,
                                                                                       std::uint8_t type, int index,
                                                                                       const TWyvMessageDefs& defs)
    : TListResponseParser(services, type, index, defs)
{
    TMessageTypeParserGroupField* list = Declare(pf::HoldingsBySymbolList, wyvdtGroup);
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

void TMessageTypeParser_HoldingsBySymbolQryResp::Start(TAdviserHolding&)
{
    FTotalHoldingSeen = FUnfilledSellOrdersSeen = false;
    FInHoldingData = false;
}

void TMessageTypeParser_HoldingsBySymbolQryResp::Fill(TAdviserHolding& h, const TBytes& b, int s, int n,
                                                      std::uint16_t pid)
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

void TMessageTypeParser_HoldingsBySymbolQryResp::Finish(TAdviserHolding& h)
{
    if (FTotalHoldingSeen)
        h.SetTotalHolding(TCurrency{FTotalHoldingValue * 10000});
    if (FUnfilledSellOrdersSeen)
        h.SetUnfilledSellOrders(TCurrency{FUnfilledSellOrdersValue * 10000});
    SetAccountName(*h.Account);
}

// ---- broker groups ----

TMessageTypeParser_BrokerGroupQryResp::TMessageTypeParser_BrokerGroupQryResp(TServices& services, std::uint8_t type,
                                                                             int index, const TWyvMessageDefs& defs)
    : TListResponseParser(services, type, index, defs)
{
    if (TMessageTypeParserGroupField* g = Declare(pf::DABrokerGroupQryData, wyvdtGroup)) {
        g->DeclareField(pf::GroupId, wyvdtTGroupId);
        g->DeclareField(pf::GroupName, wyvdtPChar);
        g->DeclareField(pf::GroupFullName, wyvdtPChar);
    }
}

void TMessageTypeParser_BrokerGroupQryResp::Fill(TBroker& broker, const TBytes& b, int s, int n, std::uint16_t pid)
{
    if (pid == pf::GroupId)
        broker.Id = ParseTGroupId(b, s, n);
    else if (pid == pf::GroupName)
        broker.ShortName = ReadAsciiText(b, s, n);
    else if (pid == pf::GroupFullName)
        broker.Name = ReadAsciiText(b, s, n);
}

// ---- order givers ----

TMessageTypeParser_OrderGiverQryResp::TMessageTypeParser_OrderGiverQryResp(TServices& services, std::uint8_t type,
                                                                           int index, const TWyvMessageDefs& defs)
    : TListResponseParser(services, type, index, defs)
{
    if (TMessageTypeParserGroupField* g = Declare(pf::OrderGivers, wyvdtGroup)) {
        g->DeclareField(pf::OrderGiver, wyvdtTCChar);
        g->DeclareField(pf::ShortSortOrder, wyvdtTUInt16);
    }
}

void TMessageTypeParser_OrderGiverQryResp::Fill(TOrderGiver& giver, const TBytes& b, int s, int n, std::uint16_t pid)
{
    if (pid == pf::OrderGiver)
        giver.Name = ParseTCChar(b, s, n);
    else if (pid == pf::ShortSortOrder)
        giver.Priority = ParseTUInt16(b, s, n);
}

// ---- account links ----

TMessageTypeParser_AccountLinksQryResp::TMessageTypeParser_AccountLinksQryResp(TServices& services, std::uint8_t type,
                                                                               int index, const TWyvMessageDefs& defs)
    : TListResponseParser(services, type, index, defs)
{
    if (TMessageTypeParserGroupField* g = Declare(pf::AccountLinks, wyvdtGroup)) {
        g->DeclareField(pf::BrokerNumber, wyvdtTUInt16);
        g->DeclareField(pf::GroupId, wyvdtTGroupId);
        g->DeclareField(pf::AdvisorCode, wyvdtTCChar);
        g->DeclareField(pf::AccountCode, wyvdtTCChar);
    }
}

bool TMessageTypeParser_AccountLinksQryResp::IsFirstKeyField(const TBrokerageAccountAggregation& link) const
{
    if (link.Type == baatAll)
        return true;
    Services().Log(lmtWarning,
                   "FeedSvc Wendrix: TMessageTypeParser_AccountLinksQryResp: More than one field in "
                   "group.  Second one ignored.");
    return false;
}

void TMessageTypeParser_AccountLinksQryResp::Fill(TBrokerageAccountAggregation& link, const TBytes& b, int s, int n,
                                                  std::uint16_t pid)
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

} // namespace ulmar
