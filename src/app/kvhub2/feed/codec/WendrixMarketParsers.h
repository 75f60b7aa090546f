// Option series trade summaries, market online status and volume market
// movers. Each comes as a snapshot response and as an update; one template
// per pair holds what the two share, the named aliases bind it to their base.
#pragma once

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// Calls and puts turnover, contracts and trades of an option series class.
template <class Base, class Object>
class TOptionSeriesTradeSummaryParser : public TObjectParser<Base, Object> {
public:
    TOptionSeriesTradeSummaryParser(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                    const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    bool EndMessage(bool aborted) override;

private:
    // Turnover, contracts, trades of calls (0..2) and puts (3..5).
    std::int64_t FValues[6] = {};
    bool FSeen[6] = {};
};

using TMessageTypeParser_OptionSeriesTradeSummaryQryResp =
    TOptionSeriesTradeSummaryParser<TMessageTypeParser_QueryResponse,
                                    TFeedSvc_Wendrix_Message_OptionSeriesTradeSummaryResponse>;
using TMessageTypeParser_OptionSeriesTradeSummaryUpd =
    TOptionSeriesTradeSummaryParser<TMessageTypeParser_EventMessage,
                                    TFeedSvc_Wendrix_Message_OptionSeriesTradeSummaryUpdate>;

// The fields go into the feed message object itself; a message that lacks a
// required field is marked Invalid and still handed on.
template <class Base, class Object>
class TMarketOnlineStatusParser : public TObjectParser<Base, Object> {
public:
    TMarketOnlineStatusParser(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                              const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    bool EndMessage(bool aborted) override;
};

using TMessageTypeParser_MarketOnlineStatusQryResp =
    TMarketOnlineStatusParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_MarketOnlineStatusResponse>;
using TMessageTypeParser_MarketOnlineStatusUpd =
    TMarketOnlineStatusParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate>;

// Ranked lists of calls ("CL.MKTMVR.CLI") and puts ("PT.MKTMVR.CLI") by volume.
template <class Base, class Object, bool Snapshot>
class TVolumeMarketMoversParser : public TObjectParser<Base, Object> {
public:
    TVolumeMarketMoversParser(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                              const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override { FCurrentAction = -1; }
    void BeginElement(std::uint16_t parserFieldId, int elementNr, bool& abort) override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    void EndList(std::uint16_t parserFieldId, bool& abort) override;
    bool EndMessage(bool aborted) override;

private:
    static constexpr std::uint16_t ListField =
        Snapshot ? pf::VolumeMarketMoversSnapshotData : pf::VolumeMarketMoversUpdData;
    // The verdict of the current action; an incomplete one also marks the message.
    TDataMessage_VolumeMarketMovers::TCheck CheckCurrentAction();
    int FCurrentAction = -1;
};

using TMessageTypeParser_VolumeMarketMoversQryResp =
    TVolumeMarketMoversParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_VolumeMarketMoversResponse,
                              true>;
using TMessageTypeParser_VolumeMarketMoversUpd =
    TVolumeMarketMoversParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_VolumeMarketMoversUpdate,
                              false>;

} // namespace ulmar
