// Symbol lists: snapshots and single-symbol updates, plain and combination
// symbols (with their legs), into the two parallel arrays of a
// TDataMessage_Symbols: the list action of each symbol and its data.
#pragma once

#include <type_traits>

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// Base: query response (a snapshot of many symbols) or event message (one
// symbol). Combination: the symbols carry legs.
template <class Base, class Object, bool Combination>
class TSymbolParser : public TObjectParser<Base, Object> {
public:
    TSymbolParser(TServices& services, std::uint8_t subscriptionType, int messageIndex, const TWyvMessageDefs& defs);

protected:
    // A new, empty symbol data array of this parser's class.
    virtual std::unique_ptr<TSymbolsDataArray> CreateSymbolsArray() const;
    void BeginMessage() override;
    void BeginElement(std::uint16_t parserFieldId, int elementNr, bool& abort) override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    void EndList(std::uint16_t parserFieldId, bool& abort) override;
    bool EndMessage(bool aborted) override;

private:
    static constexpr bool Snapshot = std::is_base_of_v<TMessageTypeParser_QueryResponse, Base>;
    static constexpr std::uint16_t ListField = Combination ? pf::CombinationSymbols : pf::Symbols;
    int AddSymbol();
    bool CheckSymbol();
    bool CheckLeg();
    void MapSymbolField(const TBytes& b, int s, int n, std::uint16_t pid);
    void MapLegField(const TBytes& b, int s, int n, std::uint16_t pid);

    int FSymbolIndex = -1;
    std::unique_ptr<TListActionDataArray> FListActions;
    std::unique_ptr<TSymbolsDataArray> FSymbols;
    bool FListActionSeen = false;
    bool FInCombination = false, FInLegs = false;
    bool FLegSymbolSeen = false, FLegRatioSeen = false, FLegBuyOrSellSeen = false;
    int FLegIndex = -1;
    int FLegCount = 0;
};

using TMessageTypeParser_BaseSymbolQryResp =
    TSymbolParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_SymbolResponse, false>;
using TMessageTypeParser_BaseCombinationSymbolQryResp =
    TSymbolParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_SymbolResponse, true>;
using TMessageTypeParser_BaseSymbolUpd =
    TSymbolParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_SymbolUpdate, false>;
using TMessageTypeParser_BaseCombinationSymbolUpd =
    TSymbolParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_SymbolUpdate, true>;

using TMessageTypeParser_SymbolQryResp = TMessageTypeParser_BaseSymbolQryResp;
using TMessageTypeParser_CombinationSymbolQryResp = TMessageTypeParser_BaseCombinationSymbolQryResp;
using TMessageTypeParser_SymbolUpd = TMessageTypeParser_BaseSymbolUpd;
using TMessageTypeParser_CombinationSymbolUpd = TMessageTypeParser_BaseCombinationSymbolUpd;

} // namespace ulmar
