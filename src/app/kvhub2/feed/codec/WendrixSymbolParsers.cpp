#include "app/kvhub2/feed/codec/WendrixSymbolParsers.h"

#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

namespace ulmar {

namespace {

void DeclareSymbolMembers(TMessageTypeParserGroupField* g, bool optionFields)
{
    DeclareFields(g, {{pf::ListAction, wyvdtTListAction},
                      {pf::SecurityCode, wyvdtTCChar},
                      {pf::SecurityName, wyvdtTCChar},
                      {pf::SecurityAddress, wyvdtTAddress},
                      {pf::SecurityType, wyvdtTSecurityType}});
    if (optionFields)
        DeclareFields(g, {{pf::CallOrPut, wyvdtTBool},
                          {pf::ContractSize, wyvdtTContractSize},
                          {pf::ExpiryDate, wyvdtTTime},
                          {pf::StrikePrice, wyvdtTPrice}});
}

void DeclareLegs(TMessageTypeParserGroupField* g)
{
    DeclareFields(g ? g->DeclareField(pf::SymbolLegs, wyvdtGroup) : nullptr,
                  {{pf::SecurityAddress, wyvdtTAddress}, {pf::LegsRatio, wyvdtTUInt16}, {pf::BuyOrSell, wyvdtTBool}});
}

} // namespace

template <class Base, class Object, bool Combination>
TSymbolParser<Base, Object, Combination>::TSymbolParser(TServices& services, std::uint8_t type, int index,
                                                        const TWyvMessageDefs& defs)
    : TObjectParser<Base, Object>(services, type, index, defs)
{
    if constexpr (!Combination) {
        DeclareSymbolMembers(this->Declare(Snapshot ? pf::Symbols : pf::SymbolGroup, wyvdtGroup), true);
    } else {
        TMessageTypeParserGroupField* g =
            this->Declare(Snapshot ? pf::CombinationSymbols : pf::CombinationSymbolGroup, wyvdtGroup);
        DeclareSymbolMembers(g ? g->DeclareField(pf::SymbolGroup, wyvdtGroup) : nullptr, false);
        DeclareLegs(g);
    }
}

template <class Base, class Object, bool Combination>
std::unique_ptr<TSymbolsDataArray> TSymbolParser<Base, Object, Combination>::CreateSymbolsArray() const
{
    if constexpr (Combination)
        return std::make_unique<TSymbolsDataArray_WendrixTmc>();
    else
        return std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
}

template <class Base, class Object, bool Combination>
int TSymbolParser<Base, Object, Combination>::AddSymbol()
{
    const int index = FListActions->Append(1);
    FSymbols->Append();
    FListActionSeen = true;
    return index;
}

template <class Base, class Object, bool Combination>
void TSymbolParser<Base, Object, Combination>::BeginMessage()
{
    Base::BeginMessage();
    FListActions = std::make_unique<TListActionDataArray>();
    FSymbols = CreateSymbolsArray();
    FInCombination = FInLegs = false;
    FLegSymbolSeen = FLegRatioSeen = FLegBuyOrSellSeen = false;
    FLegIndex = -1;
    FLegCount = 0;
    FSymbolIndex = Snapshot ? -1 : AddSymbol();
}

template <class Base, class Object, bool Combination>
bool TSymbolParser<Base, Object, Combination>::CheckSymbol()
{
    FListActionSeen = false;
    FSymbolIndex = -1;
    return true;
}

template <class Base, class Object, bool Combination>
bool TSymbolParser<Base, Object, Combination>::CheckLeg()
{
    const char* missing = !FLegSymbolSeen      ? "LegSymbol"
                          : !FLegRatioSeen     ? "LegRatio"
                          : !FLegBuyOrSellSeen ? "LegBuyOrSell"
                                               : nullptr;
    FLegSymbolSeen = FLegRatioSeen = FLegBuyOrSellSeen = false;
    if (!missing)
        return true;
    this->Services().Log(lmtError, std::string("FeedSvc Wendrix: Received TMC Symbols Message Item without ") +
                                       missing + " in Message: \"" + this->MessageName() + "\"");
    this->Data().SetError("Invalid Data - see log");
    return false;
}

template <class Base, class Object, bool Combination>
void TSymbolParser<Base, Object, Combination>::BeginElement(std::uint16_t pid, int, bool& abort)
{
    if (Snapshot && pid == ListField) {
        if (FSymbolIndex >= 0)
            abort = !CheckSymbol();
        if (!abort) {
            FSymbolIndex = AddSymbol();
            FLegCount = 0;
        }
        FInCombination = Combination;
    } else if (Combination && pid == pf::SymbolLegs) {
        if (FLegIndex >= 0)
            abort = !CheckLeg();
        if (!abort && FSymbolIndex >= 0) {
            FLegIndex = FLegCount++;
            static_cast<TSymbolsDataArray_WendrixTmc&>(*FSymbols).SetTmcLegCount(FSymbolIndex, FLegCount);
        }
        FInLegs = true;
    }
}

template <class Base, class Object, bool Combination>
void TSymbolParser<Base, Object, Combination>::MapSymbolField(const TBytes& b, int s, int n, std::uint16_t pid)
{
    TSymbolsDataArray& w = *FSymbols;
    const int i = FSymbolIndex;
    switch (pid) {
        case pf::ListAction:
            FListActions->SetElemAction(i, this->ParseTListAction(b, s, n));
            FListActionSeen = true;
            return;
        case pf::SecurityCode: w.SetElemSymbol(i, this->ParseTCChar(b, s, n)); return;
        case pf::SecurityName: w.SetWendrixSecurityName(i, this->ParseTCChar(b, s, n)); return;
        case pf::SecurityAddress: w.SetWendrixSecurityAddress(i, this->ParseTAddress(b, s, n)); return;
        case pf::SecurityType: w.SetWendrixSecurityType(i, this->ParseWendrixSecurityType(b, s, n)); return;
        default: break;
    }
    if constexpr (!Combination) {
        TSymbolsDataArray& o = *FSymbols;
        switch (pid) {
            case pf::CallOrPut: o.SetCallOrPut(i, this->ParseCallOrPut(b, s, n)); break;
            case pf::ContractSize: o.SetContractSize(i, this->ParseTContractSize(b, s, n)); break;
            case pf::ExpiryDate: o.SetExpiryDate(i, this->ParseTTime(b, s, n)); break;
            case pf::StrikePrice: o.SetExercisePrice(i, ToFixed4(this->ParseTPrice(b, s, n))); break;
            default: break;
        }
    }
}

template <class Base, class Object, bool Combination>
void TSymbolParser<Base, Object, Combination>::MapLegField(const TBytes& b, int s, int n, std::uint16_t pid)
{
    TTmcLeg& leg = FSymbols->GetTmcLegs(FSymbolIndex).at(FLegIndex);
    switch (pid) {
        case pf::SecurityAddress:
            leg.SetWendrixAddress(this->ParseTAddress(b, s, n));
            FLegSymbolSeen = true;
            break;
        case pf::LegsRatio:
            leg.Ratio = this->ParseTUInt16(b, s, n);
            FLegRatioSeen = true;
            break;
        case pf::BuyOrSell:
            leg.BuyOrSell = this->ParseBuyOrSell(b, s, n);
            FLegBuyOrSellSeen = true;
            break;
        default: break;
    }
}

template <class Base, class Object, bool Combination>
void TSymbolParser<Base, Object, Combination>::ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s,
                                                          int n, std::uint16_t pid)
{
    Base::ParseField(b, dataType, abort, s, n, pid);
    if (FSymbolIndex < 0)
        return;
    if (FInLegs) {
        if (FLegIndex >= 0)
            MapLegField(b, s, n, pid);
    } else {
        MapSymbolField(b, s, n, pid);
    }
}

template <class Base, class Object, bool Combination>
void TSymbolParser<Base, Object, Combination>::EndList(std::uint16_t pid, bool& abort)
{
    if (Combination && pid == pf::SymbolLegs) {
        if (FLegIndex >= 0)
            abort = !CheckLeg();
        FLegIndex = -1;
        if (FSymbolIndex >= 0)
            FSymbols->GetTmcLegs(FSymbolIndex).resize(FLegCount);
        FInLegs = false;
        return;
    }
    if (!Snapshot)
        return;
    if (FSymbolIndex >= 0)
        abort = !CheckSymbol();
    FSymbolIndex = -1;
    if (pid == ListField)
        FInCombination = false;
}

template <class Base, class Object, bool Combination>
bool TSymbolParser<Base, Object, Combination>::EndMessage(bool aborted)
{
    const bool accepted = Base::EndMessage(aborted);
    auto* data = &this->Data();
    if (accepted) {
        if constexpr (Snapshot) {
            SetSnapshotFlags(*data, *this->template Current<TFeedSvc_Wendrix_Message_QueryResponse>());
        } else {
            data->ReplacementSnapshot = data->ReplacementIncrement = data->Preliminary = false;
        }
        data->ListActions = std::move(FListActions);
        data->Symbols = std::move(FSymbols);
    }
    FListActions.reset();
    FSymbols.reset();
    FSymbolIndex = -1;
    FListActionSeen = false;
    return accepted;
}

template class TSymbolParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_SymbolResponse, false>;
template class TSymbolParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_SymbolResponse, true>;
template class TSymbolParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_SymbolUpdate, false>;
template class TSymbolParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_SymbolUpdate, true>;

} // namespace ulmar
