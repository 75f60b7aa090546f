#include "app/kvhub2/feed/codec/WendrixSecurityParsers.h"

#include "app/kvhub2/feed/codec/WendrixParserFieldLists.h"
#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

namespace ulmar {

namespace {

void DeclareTopSummary(TMessageTypeParserGroupField& group)
{
    DeclareFields(group.DeclareField(pf::OrderBookTopSummaryGroup, wyvdtGroup), fields::TopSummary);
}

TMessageTypeParserGroupField* DeclarePriceGroup(TMessageTypeParserGroupField& group)
{
    return DeclareFields(group.DeclareField(pf::PriceGroup, wyvdtGroup), fields::PriceGroup);
}

void DeclareEquityProperties(TMessageTypeParserGroupField& group)
{
    TMessageTypeParserGroupField* g = group.DeclareField(pf::EquityPropertiesGroup, wyvdtGroup);
    if (!g)
        return;
    g->DeclareField(pf::Sector, wyvdtTSector);
    g->DeclareField(pf::IndustryGroup, wyvdtTIndustryGroup);
    g->DeclareField(pf::SecurityType, wyvdtTSecurityType);
    for (std::uint16_t pid : {pf::FirstActive, pf::FirstQuoted, pf::LastQuoted, pf::SuspensionStart, pf::SuspensionEnd,
                              pf::DivPayable, pf::ExDate})
        g->DeclareField(pid, wyvdtTTime);
    g->DeclareField(pf::TotalClassIssue, wyvdtTUInt64);
    for (std::uint16_t pid : {pf::ParValue, pf::PaidUpValue, pf::AssetBacking, pf::EarningsRatePerShare,
                              pf::CurrentDivAmount, pf::ScripDivAmount, pf::ClassAFrankedAmount,
                              pf::ClassBFrankedAmount, pf::ClassCFrankedAmount, pf::GrossDivAmount})
        g->DeclareField(pid, wyvdtTDollarValue);
    g->DeclareField(pf::DivRate, wyvdtTDivRate);
    g->DeclareField(pf::CalcBase, wyvdtTCalcBase);
    for (std::uint16_t pid = pf::DivMonth1; pid <= pf::DivMonth4; ++pid)
        g->DeclareField(pid, wyvdtTUInt8);
    g->DeclareField(pf::DivType, wyvdtTChar);
    g->DeclareField(pf::FrankedPercent, wyvdtTPercent);
    g->DeclareField(pf::ShortSellStatus, wyvdtTBool);
    g->DeclareField(pf::IndexParticipation, wyvdtTBool);
    g->DeclareField(pf::Volatility, wyvdtTFloat32);
}

void DeclareRecommendation(TMessageTypeParserGroupField& group)
{
    group.DeclareField(pf::TargetPrice, wyvdtTPrice);
    group.DeclareField(pf::RecommendTradeAction, wyvdtTRecommendTradeAction);
}

// Assigns unless the value is 0 and the message already cleared the field.
template <class T>
void AssignZeroRule(TDataMessage_Security& m, TSecurityFieldId id, T value, bool isZero)
{
    if (isZero && m.Cleared().Contains(id))
        return;
    m.Assign(id, value);
}

// The field mapping shared by every security parser; false when the field is
// not one of the mapped ones.
bool MapSecurityField(const TMessageTypeParser& p, TDataMessage_Security& m, const TBytes& b, int s, int n,
                      std::uint16_t pid, bool lastPriceZeroRule)
{
    switch (pid) {
        case pf::BestBidPrice: m.Assign(siBestBuyPrice, p.ParseTPriceAsCurrency(b, s, n)); break;
        case pf::BestBidVolume: m.Assign(siBuyQuantity, static_cast<std::int64_t>(p.ParseTLongVolume(b, s, n))); break;
        case pf::BestBidsNumber: m.Assign(siBestBidsNumber, static_cast<std::int32_t>(p.ParseTUInt32(b, s, n))); break;
        case pf::BestBidsVolumeUndisclosedInd: m.Assign(siBestBidsQuantityUndisclosed, p.ParseTBool(b, s, n)); break;
        case pf::BestAskPrice: m.Assign(siBestSellPrice, p.ParseTPriceAsCurrency(b, s, n)); break;
        case pf::BestAskVolume: m.Assign(siSellQuantity, static_cast<std::int64_t>(p.ParseTLongVolume(b, s, n))); break;
        case pf::BestAsksNumber: m.Assign(siBestAsksNumber, static_cast<std::int32_t>(p.ParseTUInt32(b, s, n))); break;
        case pf::BestAsksVolumeUndisclosedInd: m.Assign(siBestAsksQuantityUndisclosed, p.ParseTBool(b, s, n)); break;
        case pf::LastPriceBuyVolume:
            m.Assign(siLastPriceBuyVolume, static_cast<std::int64_t>(p.ParseTLongVolume(b, s, n)));
            break;
        case pf::LastPriceSellVolume:
            m.Assign(siLastPriceSellVolume, static_cast<std::int64_t>(p.ParseTLongVolume(b, s, n)));
            break;
        case pf::ClearRow: {
            const std::uint8_t flags = p.ParseClearRowFlags(b, s, n);
            if (flags & 1)
                for (auto id : {siBestBuyPrice, siBuyQuantity, siBestBidsNumber, siBestBidsQuantityUndisclosed,
                                siLastPriceBuyVolume})
                    m.ClearField(id);
            if (flags & 2)
                for (auto id : {siBestSellPrice, siSellQuantity, siBestAsksNumber, siBestAsksQuantityUndisclosed,
                                siLastPriceSellVolume})
                    m.ClearField(id);
            break;
        }
        case pf::OpeningPrice: m.Assign(siOpen, p.ParseTPrice(b, s, n)); break;
        case pf::HighPrice: m.Assign(siHigh, p.ParseTPrice(b, s, n)); break;
        case pf::LowPrice: m.Assign(siLow, p.ParseTPrice(b, s, n)); break;
        case pf::ClosingPrice: m.Assign(siClose, p.ParseTPrice(b, s, n)); break;
        case pf::NumberOfTrades: m.Assign(siNrTrades, static_cast<std::int32_t>(p.ParseTQuantity(b, s, n))); break;
        case pf::LastPrice: {
            const double v = p.ParseTPrice(b, s, n);
            if (lastPriceZeroRule)
                AssignZeroRule(m, siLast, v, v == 0);
            else
                m.Assign(siLast, v);
            break;
        }
        case pf::VWAP: m.Assign(siVWAP, p.ParseTPrice(b, s, n)); break;
        case pf::TotalTradedVolume: m.Assign(siVolume, static_cast<std::int64_t>(p.ParseTLongVolume(b, s, n))); break;
        case pf::Turnover: m.Assign(siValueTraded, p.ParseTTurnover(b, s, n)); break;
        case pf::SurplusVolume: {
            const std::int64_t v = p.ParseTLongSignedVolume(b, s, n);
            AssignZeroRule(m, siSurplusVolume, v, v == 0);
            break;
        }
        case pf::EquilibriumVolume: {
            const auto v = static_cast<std::int64_t>(p.ParseTLongVolume(b, s, n));
            AssignZeroRule(m, siEquilibriumVolume, v, v == 0);
            break;
        }
        case pf::SettlementPrice: m.Assign(siSettlementPrice, p.ParseTPrice(b, s, n)); break;
        case pf::LastTradedTime: m.Assign(siLastTradedTime, p.ParseTTime(b, s, n)); break;
        case pf::StatusNote: m.Assign(siStatusNote, p.ParseTCChar(b, s, n)); break;
        case pf::IndicativePrice: {
            const TCurrency v = p.ParseTPriceAsCurrency(b, s, n);
            AssignZeroRule(m, siIndicativePrice, v, v.Scaled == 0);
            break;
        }
        case pf::LastPriceMovement: m.Assign(siLastPriceMovement, p.ParseTLastPriceMovement(b, s, n)); break;
        case pf::SecurityStatus: m.Assign(siSecurityMarketStatus, p.ParseTSecurityStatus(b, s, n)); break;
        case pf::QuotationBasis: m.Assign(siQuotationBasis, p.ParseQuotationBasis(b, s, n)); break;
        case pf::OpenInterest: m.Assign(siOpenInterest, p.ParseTUInt64(b, s, n)); break;
        case pf::SecurityType: m.Assign(siSecurityType, p.ParseTSecurityType(b, s, n)); break;
        case pf::FirstActive: m.Assign(siFirstActive, p.ParseTTime(b, s, n)); break;
        case pf::FirstQuoted: m.Assign(siFirstQuoted, p.ParseTTime(b, s, n)); break;
        case pf::LastQuoted: m.Assign(siLastQuoted, p.ParseTTime(b, s, n)); break;
        case pf::SuspensionStart: m.Assign(siSuspensionStart, p.ParseTTime(b, s, n)); break;
        case pf::SuspensionEnd: m.Assign(siSuspensionEnd, p.ParseTTime(b, s, n)); break;
        case pf::TotalClassIssue: m.Assign(siTotalClassIssue, p.ParseTUInt64(b, s, n)); break;
        case pf::ParValue: m.Assign(siParValue, p.ParseTDollarValue(b, s, n)); break;
        case pf::PaidUpValue: m.Assign(siPaidUpValue, p.ParseTDollarValue(b, s, n)); break;
        case pf::AssetBacking: m.Assign(siAssetBacking, p.ParseTDollarValue(b, s, n)); break;
        case pf::EarningsRatePerShare: m.Assign(siEarningRatePerShare, p.ParseTDollarValue(b, s, n)); break;
        case pf::DivRate: m.Assign(siDivRate, p.ParseTDivRate(b, s, n)); break;
        case pf::CalcBase: m.Assign(siCalcBase, p.ParseTCalcBase(b, s, n)); break;
        case pf::CurrentDivAmount: m.Assign(siCurrentDivAmount, p.ParseTDollarValue(b, s, n)); break;
        case pf::ScripDivAmount: m.Assign(siScripDivAmount, p.ParseTDollarValue(b, s, n)); break;
        case pf::DivType: m.Assign(siDivType, p.ParseDivType(b, s, n)); break;
        case pf::DivPayable: m.Assign(siDivPayable, p.ParseTTime(b, s, n)); break;
        case pf::ExDate: m.Assign(siExDate, p.ParseTTime(b, s, n)); break;
        case pf::FrankedPercent: m.Assign(siFrankedProportion, p.ParseTPercent(b, s, n)); break;
        case pf::ClassAFrankedAmount: m.Assign(siClassAFrankedAmount, p.ParseTDollarValue(b, s, n)); break;
        case pf::ClassBFrankedAmount: m.Assign(siClassBFrankedAmount, p.ParseTDollarValue(b, s, n)); break;
        case pf::ClassCFrankedAmount: m.Assign(siClassCFrankedAmount, p.ParseTDollarValue(b, s, n)); break;
        case pf::GrossDivAmount: m.Assign(siGrossDivAmount, p.ParseTDollarValue(b, s, n)); break;
        case pf::ShortSellStatus: m.Assign(siShortSellStatus, p.ParseTBool(b, s, n)); break;
        case pf::IndexParticipation: m.Assign(siIndexParticipation, p.ParseTBool(b, s, n)); break;
        case pf::Volatility: m.Assign(siVolatility, p.ParseTFloat32(b, s, n)); break;
        case pf::TargetPrice: m.Assign(siTargetPrice, p.ParseTPrice(b, s, n)); break;
        case pf::RecommendTradeAction: m.Assign(siRecommendTradeAction, p.ParseTRecommendTradeAction(b, s, n)); break;
        default: return false;
    }
    return true;
}

} // namespace

// ---- the parsers that map straight into the security data ----

template <class Base, unsigned Traits>
class TSecurityFieldsParser : public Base {
public:
    TSecurityFieldsParser(TServices& services, std::uint8_t type, int messageIndex, const TWyvMessageDefs& defs)
        : Base(services, type, messageIndex, defs)
    {
        if (Traits & spTopSummary)
            DeclareTopSummary(this->Group());
        if (Traits & spPrices)
            DeclarePriceGroup(this->Group());
        if (Traits & spRecommendation)
            DeclareRecommendation(this->Group());
    }

protected:
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override
    {
        Base::ParseField(bytes, dataType, abort, valueStart, valueSize, parserFieldId);
        auto& m = this->Security();
        MapSecurityField(*this, m, bytes, valueStart, valueSize, parserFieldId, (Traits & spKeepClearedLast) != 0);
        if constexpr ((Traits & spSnapshotFields) != 0) {
            m.ReplacementSnapshot = true;
            m.ReplacementIncrement = this->template Current<TFeedSvc_Wendrix_Message_QueryResponse>()->Increment;
        }
    }
    bool EndMessage(bool aborted) override
    {
        if (!Base::EndMessage(aborted))
            return false;
        if (Traits & spTopSummary)
            this->Security().DeriveBestOrderTypes();
        return true;
    }
};

// ---- PriceUpd ----

class TMessageTypeParser_PriceUpd : public TMessageTypeParser_SecurityDataUpdate {
public:
    TMessageTypeParser_PriceUpd(TServices& services, std::uint8_t type, int messageIndex, const TWyvMessageDefs& defs)
        : TMessageTypeParser_SecurityDataUpdate(services, type, messageIndex, defs)
    {
        FPriceGroupReader = DeclarePriceGroup(Group());
        if (TMessageTypeParserGroupField* clear = Declare(pf::ClearFields, wyvdtGroup))
            clear->DeclareField(pf::ClearField, wyvdtTMessageFieldKey);
    }

protected:
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override
    {
        TMessageTypeParser_SecurityDataUpdate::ParseField(bytes, dataType, abort, valueStart, valueSize, parserFieldId);
        if (parserFieldId == pf::ClearField)
            ClearByFieldKey(ParseTMessageFieldKey(bytes, valueStart, valueSize));
        else
            MapSecurityField(*this, Security(), bytes, valueStart, valueSize, parserFieldId, false);
    }

private:
    void ClearByFieldKey(std::uint16_t fieldId)
    {
        std::uint16_t pid = 0;
        if (!FPriceGroupReader || !FPriceGroupReader->LookupParserFieldId(fieldId, pid)) {
            Services().Log(lmtWarning, "Could not convert FieldId to ParserFieldId: " + std::to_string(fieldId));
            return;
        }
        TSecurityFieldId id;
        switch (pid) {
            case pf::OpeningPrice: id = siOpen; break;
            case pf::HighPrice: id = siHigh; break;
            case pf::LowPrice: id = siLow; break;
            case pf::ClosingPrice: id = siClose; break;
            case pf::NumberOfTrades: id = siNrTrades; break;
            case pf::LastPrice: id = siLast; break;
            case pf::TotalTradedVolume: id = siVolume; break;
            case pf::Turnover: id = siValueTraded; break;
            case pf::SurplusVolume: id = siSurplusVolume; break;
            case pf::EquilibriumVolume: id = siEquilibriumVolume; break;
            case pf::SettlementPrice: id = siSettlementPrice; break;
            case pf::LastTradedTime: id = siLastTradedTime; break;
            case pf::StatusNote: id = siStatusNote; break;
            case pf::IndicativePrice: id = siIndicativePrice; break;
            case pf::LastPriceMovement: id = siLastPriceMovement; break;
            case pf::SecurityStatus: id = siSecurityMarketStatus; break;
            case pf::QuotationBasis: id = siQuotationBasis; break;
            case pf::OpenInterest: id = siOpenInterest; break;
            case pf::VWAP: id = siVWAP; break;
            default:
                Services().Log(lmtWarning, "FeedSvc Wendrix: Unexpected Clear Field in PriceUpd: " +
                                               TWyvMessageDefs::ParserFieldName(pid));
                return;
        }
        Security().ClearField(id);
    }
    TMessageTypeParserGroupField* FPriceGroupReader = nullptr;
};

// ---- EquityProperty ----

// Equity properties: the security fields, the dividend months and the GICS
// codes, the last two assigned on every accepted message.
template <class Base>
class TEquityPropertyParser : public Base {
public:
    TEquityPropertyParser(TServices& services, std::uint8_t type, int messageIndex, const TWyvMessageDefs& defs)
        : Base(services, type, messageIndex, defs)
    {
        DeclareEquityProperties(this->Group());
    }

protected:
    void BeginMessage() override
    {
        Base::BeginMessage();
        FDividendMonths.clear();
        FSectorCode = 0;
        FIndustryGroupCode = 0;
    }
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override
    {
        Base::ParseField(bytes, dataType, abort, valueStart, valueSize, parserFieldId);
        switch (parserFieldId) {
            case pf::Sector: FSectorCode = this->ParseTUInt8(bytes, valueStart, valueSize); break;
            case pf::IndustryGroup: FIndustryGroupCode = this->ParseTUInt8(bytes, valueStart, valueSize); break;
            case pf::DivMonth1:
            case pf::DivMonth2:
            case pf::DivMonth3:
            case pf::DivMonth4: AddDividendMonth(this->ParseMonth(bytes, valueStart, valueSize)); break;
            default: MapSecurityField(*this, this->Security(), bytes, valueStart, valueSize, parserFieldId, false);
        }
    }
    bool EndMessage(bool aborted) override
    {
        if (!Base::EndMessage(aborted))
            return false;
        auto& m = this->Security();
        m.Assign(siDividendPaidMonths, FDividendMonths);
        const auto gics = TMessageTypeParser::GicsFromSectorAndIndustryGroup(FSectorCode, FIndustryGroupCode);
        m.Assign(siGicsSector, gics.first);
        m.Assign(siGicsIndustryGroup, gics.second);
        return true;
    }
    void AddDividendMonth(std::uint8_t month) { FDividendMonths.push_back(month); }

private:
    TMonthArray FDividendMonths;
    std::uint8_t FSectorCode = 0;
    std::uint8_t FIndustryGroupCode = 0;
};

template struct TParserMaker<TMessageTypeParser_SecurityQryResp>;
template struct TParserMaker<TMessageTypeParser_OrderBookTopSummaryUpd>;
template struct TParserMaker<TMessageTypeParser_PriceQryResp>;
template struct TParserMaker<TMessageTypeParser_PriceUpd>;
template struct TParserMaker<TMessageTypeParser_EquityPropertyQryResp>;
template struct TParserMaker<TMessageTypeParser_EquityPropertyUpd>;
template struct TParserMaker<TMessageTypeParser_BrokerRecommendationQryResp>;
template struct TParserMaker<TMessageTypeParser_BrokerRecommendationUpd>;

} // namespace ulmar
