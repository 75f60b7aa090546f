#include "app/kvhub2/feed/codec/WendrixSymbolParsers.h"

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixParserFieldLists.h"
#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

namespace ulmar {

namespace {

void DeclareSymbolMembers(TMessageTypeParserGroupField* g, bool optionFields)
{
    DeclareFields(g, fields::SymbolMembers);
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

// Base: query response (a snapshot of many symbols) or event message (one
// symbol). Combination: the symbols carry legs.
template <class Base, class Object, bool Combination>
class TSymbolParser : public TObjectParser<Base, Object> {
public:
    TSymbolParser(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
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

protected:
    // A new, empty symbol data array of this parser's class.
    virtual std::unique_ptr<TSymbolsDataArray> CreateSymbolsArray() const
    {
        if constexpr (Combination)
            return std::make_unique<TSymbolsDataArray_WendrixTmc>();
        else
            return std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
    }
    void BeginMessage() override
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
    void BeginElement(std::uint16_t pid, int, bool& abort) override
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
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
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
    void EndList(std::uint16_t pid, bool& abort) override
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
    bool EndMessage(bool aborted) override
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

private:
    static constexpr bool Snapshot = std::is_base_of_v<TMessageTypeParser_QueryResponse, Base>;
    static constexpr std::uint16_t ListField = Combination ? pf::CombinationSymbols : pf::Symbols;
    int AddSymbol()
    {
        const int index = FListActions->Append(1);
        FSymbols->Append();
        FListActionSeen = true;
        return index;
    }
    bool CheckSymbol()
    {
        FListActionSeen = false;
        FSymbolIndex = -1;
        return true;
    }
    bool CheckLeg()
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
    void MapSymbolField(const TBytes& b, int s, int n, std::uint16_t pid)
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
    void MapLegField(const TBytes& b, int s, int n, std::uint16_t pid)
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

    int FSymbolIndex = -1;
    std::unique_ptr<TListActionDataArray> FListActions;
    std::unique_ptr<TSymbolsDataArray> FSymbols;
    bool FListActionSeen = false;
    bool FInCombination = false, FInLegs = false;
    bool FLegSymbolSeen = false, FLegRatioSeen = false, FLegBuyOrSellSeen = false;
    int FLegIndex = -1;
    int FLegCount = 0;
};

template struct TParserMaker<TMessageTypeParser_SymbolQryResp>;
template struct TParserMaker<TMessageTypeParser_CombinationSymbolQryResp>;
template struct TParserMaker<TMessageTypeParser_SymbolUpd>;
template struct TParserMaker<TMessageTypeParser_CombinationSymbolUpd>;

} // namespace ulmar
