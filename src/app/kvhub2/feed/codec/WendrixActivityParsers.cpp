#include "app/kvhub2/feed/codec/WendrixActivityParsers.h"

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixParserFieldLists.h"
#include "app/kvhub2/feed/codec/WendrixParserSupport.h"

namespace ulmar {

namespace {

void DeclareSide(TMessageTypeParserGroupField* g) { DeclareFields(g, fields::ActivitySide); }

// A member of the buy or sell group; false for any other field.
bool MapSideField(const TMessageTypeParser& p, TBuySellTradeActivityValues& item, TBuySellActivityFigures& f,
                  const TBytes& b, int s, int n, std::uint16_t pid)
{
    bool eto = true;
    switch (pid) {
        case pf::NumberOfTrades: f.NumberOfTrades = p.ParseTQuantity(b, s, n), eto = false; break;
        case pf::TotalTradedVolume:
            f.TotalTradedVolume = static_cast<std::int64_t>(p.ParseTLongVolume(b, s, n));
            eto = false;
            break;
        case pf::Turnover: f.Turnover = p.ParseTTurnover(b, s, n) / 1000.0, eto = false; break;
        case pf::CallsClassValue: f.CallsClassValue = p.ParseTClassValue(b, s, n); break;
        case pf::CallsContracts: f.CallsContracts = p.ParseLongInt(b, s, n); break;
        case pf::CallsTrades: f.CallsTrades = p.ParseTQuantity(b, s, n); break;
        case pf::PutsClassValue: f.PutsClassValue = p.ParseTClassValue(b, s, n); break;
        case pf::PutsContracts: f.PutsContracts = p.ParseLongInt(b, s, n); break;
        case pf::PutsTrades: f.PutsTrades = p.ParseTQuantity(b, s, n); break;
        default: return false;
    }
    (eto ? item.ActivityHasEtos : item.ActivityHasBuyAndSell) = true;
    return true;
}

} // namespace

// ByBroker: the broker report (items keyed by security code), else the stock
// report (items keyed by broker number).
template <class Object, bool ByBroker>
class TActivityReportParser : public TObjectParser<TMessageTypeParser_QueryResponse, Object> {
public:
    TActivityReportParser(TServices& services, std::uint8_t type, int index, const TWyvMessageDefs& defs)
        : TObjectParser<TMessageTypeParser_QueryResponse, Object>(services, type, index, defs)
    {
        TMessageTypeParserGroupField* g = this->Declare(ElementField, wyvdtGroup);
        if (!g)
            return;
        if (ByBroker)
            g->DeclareField(pf::SecurityAddress, wyvdtTAddress);
        else
            g->DeclareField(pf::BrokerNumber, wyvdtTUInt16);
        DeclareSide(g->DeclareField(pf::BuyActivityGroup, wyvdtGroup));
        DeclareSide(g->DeclareField(pf::SellActivityGroup, wyvdtGroup));
        DeclareFields(g->DeclareField(pf::TotalActivityGroup, wyvdtGroup),
                      {{pf::NumberOfTrades, wyvdtTQuantity}, {pf::Turnover, wyvdtTTurnover}});
    }

protected:
    void BeginMessage() override { FElementIndex = -1; }
    void BeginElement(std::uint16_t pid, int, bool& abort) override
    {
        if (pid != ElementField)
            return;
        if (FElementIndex >= 0)
            CheckElement(abort);
        FElementIndex = this->Data().AddItem();
    }
    void ParseField(const TBytes& b, std::uint8_t dataType, bool& abort, int s, int n, std::uint16_t pid) override
    {
        TMessageTypeParser_QueryResponse::ParseField(b, dataType, abort, s, n, pid);
        if (FElementIndex < 0)
            return;
        auto& item = this->Data().Items[FElementIndex];
        switch (pid) {
            case pf::BuyActivityGroup: FSide = 0; return;
            case pf::SellActivityGroup: FSide = 1; return;
            case pf::TotalActivityGroup:
                FSide = 2;
                item.ActivityHasTotals = true;
                return;
            default: break;
        }
        if constexpr (ByBroker) {
            if (pid == pf::SecurityAddress) {
                item.Code = this->CodeBeforeDot(this->ParseTAddress(b, s, n));
                return;
            }
        } else {
            if (pid == pf::BrokerNumber) {
                item.BrokerId = this->ParseTUInt16(b, s, n);
                return;
            }
        }
        if (FSide == 2) {
            if (pid == pf::NumberOfTrades)
                item.TotalNumberOfTrades = this->ParseTQuantity(b, s, n);
            else if (pid == pf::Turnover)
                item.TotalTurnover = this->ParseTTurnover(b, s, n) / 1000.0;
            return;
        }
        MapSideField(*this, item, FSide == 0 ? item.Buy : item.Sell, b, s, n, pid);
    }
    void EndList(std::uint16_t pid, bool& abort) override
    {
        if (pid == ElementField && FElementIndex >= 0)
            CheckElement(abort);
    }
    bool EndMessage(bool) override
    {
        // Always delivered: a fault rides on the data message's error.
        auto& r = this->Data();
        if (!r.Error) {
            if (!this->CurrentMessage()->Address.empty()) {
                SetSnapshotFlags(r, *this->template Current<TFeedSvc_Wendrix_Message_QueryResponse>());
            } else {
                this->Services().Log(lmtWarning, "FeedSvc Wendrix: Received Message \"" + this->MessageName() +
                                                     "\" with no PhysicalCode");
                r.SetError("Invalid Data - see log");
            }
        }
        r.TrimItems();
        FElementIndex = -1;
        return true;
    }

private:
    static constexpr std::uint16_t ElementField = ByBroker ? pf::BrokerActivity : pf::StockActivity;
    void CheckElement(bool& abort)
    {
        const auto& item = this->Data().Items[FElementIndex];
        bool keyed;
        if constexpr (ByBroker)
            keyed = !item.Code.empty();
        else
            keyed = item.BrokerId != -1;
        if (keyed)
            return;
        this->Services().Log(lmtError, std::string("FeedSvc Wendrix: Received element ") +
                                           (ByBroker ? "with empty code" : "without Broker Number") +
                                           " in Message: \"" + this->MessageName() + "\"");
        this->Data().SetError("Invalid Data - see log");
        abort = true;
    }
    int FElementIndex = -1;
    int FSide = 0; // 0 buy, 1 sell, 2 total
};

template struct TParserMaker<TMessageTypeParser_BrokerActivityReportQryResp>;
template struct TParserMaker<TMessageTypeParser_StockActivityReportQryResp>;

} // namespace ulmar
