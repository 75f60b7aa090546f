// Trade activity reports: a broker's activity per security and a security's
// activity per broker, one activity item per report element. The twins
// differ only in the element key.
#pragma once

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// ByBroker: the broker report (items keyed by security code), else the stock
// report (items keyed by broker number).
template <class Object, bool ByBroker>
class TActivityReportParser : public TObjectParser<TMessageTypeParser_QueryResponse, Object> {
public:
    TActivityReportParser(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                          const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override { FElementIndex = -1; }
    void BeginElement(std::uint16_t parserFieldId, int elementNr, bool& abort) override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    void EndList(std::uint16_t parserFieldId, bool& abort) override;
    bool EndMessage(bool aborted) override;

private:
    static constexpr std::uint16_t ElementField = ByBroker ? pf::BrokerActivity : pf::StockActivity;
    void CheckElement(bool& abort);
    int FElementIndex = -1;
    int FSide = 0; // 0 buy, 1 sell, 2 total
};

using TMessageTypeParser_BrokerActivityReportQryResp =
    TActivityReportParser<TFeedSvc_Wendrix_Message_BrokerActivityReport, true>;
using TMessageTypeParser_StockActivityReportQryResp =
    TActivityReportParser<TFeedSvc_Wendrix_Message_StockActivityReport, false>;

} // namespace ulmar
