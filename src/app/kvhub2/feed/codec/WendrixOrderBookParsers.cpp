#include "app/kvhub2/feed/codec/WendrixOrderBookParsers.h"

#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

namespace ulmar {

template <class Base, class Object, bool Update>
TOrderBookParser<Base, Object, Update>::TOrderBookParser(TServices& services, std::uint8_t type, int index,
                                                         const TWyvMessageDefs& defs)
    : TObjectParser<Base, Object>(services, type, index, defs)
{
    this->Declare(pf::PriceLevelsOnly, wyvdtTBool);
    DeclareFields(this->Declare(pf::OrderBookList, wyvdtGroup), {{pf::OrderPosition, wyvdtTUInt32},
                                                                 {pf::BuyOrSell, wyvdtTBool},
                                                                 {pf::OrderState, wyvdtTOrderCommandType},
                                                                 {pf::OrderPrice, wyvdtTPrice},
                                                                 {pf::OrderVolume, wyvdtTVolume},
                                                                 {pf::LongOrderVolume, wyvdtTLongVolume},
                                                                 {pf::UndisclosedVolume, wyvdtTLongVolume},
                                                                 {pf::HiddenVolume, wyvdtTLongVolume},
                                                                 {pf::BrokerNumber, wyvdtTUInt16},
                                                                 {pf::OrderID, wyvdtTOrderID},
                                                                 {pf::LongOrderID, wyvdtTLongOrderID},
                                                                 {pf::CrossReference, wyvdtTCChar},
                                                                 {pf::OrderAttributes, wyvdtTCChar}});
}

template <class Base, class Object, bool Update>
void TOrderBookParser<Base, Object, Update>::BeginMessage()
{
    Base::BeginMessage();
    FOrderIndex = -1;
    FMissingOrderId = false;
}

template <class Base, class Object, bool Update>
void TOrderBookParser<Base, Object, Update>::BeginElement(std::uint16_t pid, int, bool& abort)
{
    if (FOrderIndex >= 0)
        abort = !CheckOrder();
    if (abort || pid != pf::OrderBookList)
        return;
    auto& d = this->Data();
    FOrderIndex = d.AddOrder();
    FChangeKindSeen = FBuyOrSellSeen = FPositionSeen = FOrderIdSeen = FPriceSeen = FQuantitySeen = false;
    if (!Update)
        d.SetChangeKind(FOrderIndex, orExisting);
    d.SetBrokerNumber(FOrderIndex, 0);
}

template <class Base, class Object, bool Update>
void TOrderBookParser<Base, Object, Update>::ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s,
                                                        int n, std::uint16_t pid)
{
    Base::ParseField(b, dataType, abort, s, n, pid);
    auto& d = this->Data();
    if (pid == pf::PriceLevelsOnly) {
        d.PriceLevelsOnly = this->ParseTBool(b, s, n);
        return;
    }
    if (FOrderIndex < 0)
        return;
    const int i = FOrderIndex;
    switch (pid) {
        case pf::OrderPosition:
            d.SetPosition(i, static_cast<int>(this->ParseTUInt32(b, s, n)));
            FPositionSeen = true;
            break;
        case pf::BuyOrSell:
            d.SetBuyOrSell(i, this->ParseBuyOrSell(b, s, n));
            FBuyOrSellSeen = true;
            break;
        case pf::OrderState:
            d.SetChangeKind(i, this->ParseTOrderCommandType(b, s, n));
            FChangeKindSeen = true;
            break;
        case pf::OrderPrice:
            d.SetPrice(i, this->ParseTPriceAsCurrency(b, s, n));
            FPriceSeen = true;
            break;
        case pf::OrderVolume:
            d.SetQuantity(i, this->ParseTVolume(b, s, n));
            FQuantitySeen = true;
            break;
        case pf::LongOrderVolume:
            d.SetQuantity(i, static_cast<std::int64_t>(this->ParseTLongVolume(b, s, n)));
            FQuantitySeen = true;
            break;
        case pf::UndisclosedVolume:
            d.SetUndisclosedQuantity(i, static_cast<std::int64_t>(this->ParseTLongVolume(b, s, n)));
            break;
        case pf::BrokerNumber: d.SetBrokerNumber(i, this->ParseTUInt16(b, s, n)); break;
        case pf::OrderID:
        case pf::LongOrderID: {
            const std::int64_t id = pid == pf::OrderID ? this->ParseTOrderID(b, s, n)
                                                       : static_cast<std::int64_t>(this->ParseTLongOrderID(b, s, n));
            if (FOrderIdSeen)
                this->Services().Log(lmtWarning, "FeedSvc Wendrix: Multiple OrderIds received in Message: \"" +
                                                     this->MessageName() + "\".  Using last in message");
            d.SetOrderId(i, id);
            FOrderIdSeen = true;
            break;
        }
        case pf::CrossReference: d.SetCrossReference(i, TrimBlanks(this->ParseTCChar(b, s, n))); break;
        case pf::OrderAttributes: d.SetAttributes(i, {}); break;
        default: break; // HiddenVolume is never stored
    }
}

template <class Base, class Object, bool Update>
void TOrderBookParser<Base, Object, Update>::EndList(std::uint16_t, bool& abort)
{
    if (FOrderIndex >= 0)
        abort = !CheckOrder();
}

template <class Base, class Object, bool Update>
void TOrderBookParser<Base, Object, Update>::SetBadMessage(const std::string& error)
{
    this->Services().Log(lmtError, "FeedSvc Wendrix: Bad \"" + this->MessageName() + "\" message received. " +
                                       "\" Error: \"" + error + "\" PhysicalCode: \"" +
                                       this->CurrentMessage()->Address + "\"");
    this->Data().SetError(error);
}

template <class Base, class Object, bool Update>
bool TOrderBookParser<Base, Object, Update>::CheckOrder()
{
    auto& d = this->Data();
    const std::uint8_t kind = d.Extra(FOrderIndex).ChangeKind;
    const bool newOrExisting = kind == orNew || kind == orExisting;
    if (newOrExisting && !FPriceSeen && (Update || (FBuyOrSellSeen && FPositionSeen)))
        d.SetPriceDefined(FOrderIndex, false);
    const char* error = nullptr;
    if (!Update) {
        if (!FBuyOrSellSeen)
            error = "No Buy/Sell Type";
        else if (!FPositionSeen)
            error = "No Position";
        else if (!FOrderIdSeen)
            FMissingOrderId = true;
        else if (kind != orExisting)
            error = "OrderRecordType <> orExisting";
        else if (!FQuantitySeen)
            error = "No Quantity";
    } else if (!FOrderIdSeen) {
        FMissingOrderId = true;
    } else if (!FChangeKindSeen) {
        error = "No Order Record Type";
    } else if (!FPositionSeen) {
        error = "No Position";
    } else if (newOrExisting) {
        if (!FBuyOrSellSeen)
            error = "No Buy/Sell Type";
        else if (!FQuantitySeen)
            error = "No Quantity";
    } else if (kind == orAmend && !FBuyOrSellSeen) {
        error = "No Buy/Sell Type";
    }
    if (!error)
        return true;
    SetBadMessage(error);
    return false;
}

template <class Base, class Object, bool Update>
bool TOrderBookParser<Base, Object, Update>::EndMessage(bool)
{
    // The inherited step is left out on purpose: an aborted message is
    // delivered with its error.
    auto* m = &this->Message();
    if (m->Address.empty()) {
        this->Services().Log(lmtWarning, "FeedSvc Wendrix: Received Message \"" + this->MessageName() +
                                             "\" with no PhysicalCode - Discarded");
        this->DiscardMessage();
        return false;
    }
    auto& d = this->Data();
    if constexpr (!Update)
        SetSnapshotFlags(d, *m);
    if (!d.Error && !d.PriceLevelsOnly) {
        if (FMissingOrderId) {
            SetBadMessage("Missing Order Id");
        } else if constexpr (Update) {
            d.ClearInfo = m->ClearInfo;
            d.ReplacementSnapshot = m->Replacement;
        }
    }
    return true;
}

template class TOrderBookParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_BuySellOrdersResponse,
                                false>;
template class TOrderBookParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_BuySellOrdersUpdate, true>;

void TMessageTypeParser_OrderBookShortFullUpd::BeginMessage()
{
    TMessageTypeParser_OrderBookBaseUpd::BeginMessage();
    Current<TFeedSvc_Wendrix_Message_BuySellOrdersUpdate>()->ShortFull = true;
}

} // namespace ulmar
