#include "app/kvhub2/feed/codec/WendrixOrderBookParsers.h"

#include "app/kvhub2/feed/codec/WendrixParserFieldLists.h"
#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

namespace ulmar {

// Update: the update parsers (change kind on the wire), else the snapshot.
template <class Base, class Object, bool Update>
class TOrderBookParser : public TObjectParser<Base, Object> {
public:
    TOrderBookParser(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
        : TObjectParser<Base, Object>(services, type, index, defs)
    {
        this->Declare(pf::PriceLevelsOnly, wyvdtTBool);
        DeclareFields(this->Declare(pf::OrderBookList, wyvdtGroup), fields::OrderBookList);
    }

protected:
    void BeginMessage() override
    {
        Base::BeginMessage();
        FOrderIndex = -1;
        FMissingOrderId = false;
    }
    void BeginElement(std::uint16_t pid, int, bool& abort) override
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
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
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
                const std::int64_t id = pid == pf::OrderID
                                            ? this->ParseTOrderID(b, s, n)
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
    void EndList(std::uint16_t, bool& abort) override
    {
        if (FOrderIndex >= 0)
            abort = !CheckOrder();
    }
    bool EndMessage(bool) override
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

private:
    // The open order is complete; else the error is set and logged.
    bool CheckOrder()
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
    void SetBadMessage(const std::string& error)
    {
        this->Services().Log(lmtError, "FeedSvc Wendrix: Bad \"" + this->MessageName() + "\" message received. " +
                                           "\" Error: \"" + error + "\" PhysicalCode: \"" +
                                           this->CurrentMessage()->Address + "\"");
        this->Data().SetError(error);
    }

    int FOrderIndex = -1;
    bool FChangeKindSeen = false, FBuyOrSellSeen = false, FPositionSeen = false, FOrderIdSeen = false,
         FPriceSeen = false, FQuantitySeen = false;
    bool FMissingOrderId = false;
};

// The short book's full update says so in the message it hands on.
class TMessageTypeParser_OrderBookShortFullUpd : public TMessageTypeParser_OrderBookBaseUpd {
public:
    using TOrderBookParser::TOrderBookParser;

protected:
    void BeginMessage() override
    {
        TMessageTypeParser_OrderBookBaseUpd::BeginMessage();
        Current<TFeedSvc_Wendrix_Message_BuySellOrdersUpdate>()->ShortFull = true;
    }
};

template struct TParserMaker<TMessageTypeParser_OrderBookBaseQryResp>;
template struct TParserMaker<TMessageTypeParser_OrderBookBaseUpd>;
template struct TParserMaker<TMessageTypeParser_OrderBookShortFullUpd>;

} // namespace ulmar
