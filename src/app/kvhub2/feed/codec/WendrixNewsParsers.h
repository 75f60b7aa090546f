// News headlines (recent list, its updates and the history of a period) into
// TDataMessage_NewsItems, and an analyst's research estimates into
// TDataMessage_BrokerResearch.
#pragma once

#include "app/kvhub2/feed/codec/WendrixDataMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

// The news entry fields, shared by the list, update and history parsers.
class TNewsFieldMapper {
public:
    // History reads NewsSource too and trims the original announcer.
    static void Declare(TMessageTypeParserGroupField& group, bool history);
    static void Map(TMessageTypeParser& parser, TNewsItems& items, int index, const TBytes& b, int s, int n,
                    std::uint16_t pid, bool history);
    // The original announcer joins the announcers; the received time is now.
    static void FinishItem(TNewsItems& items, int index);
};

// A list of entries as a snapshot: the news list and news history responses.
template <bool History>
class TNewsListResponseParser
    : public TObjectParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_NewsItemsResponse> {
public:
    TNewsListResponseParser(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                            const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override { FCurrentItem = -1; }
    void BeginElement(std::uint16_t parserFieldId, int elementNr, bool& abort) override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    void EndList(std::uint16_t parserFieldId, bool& abort) override;
    bool EndMessage(bool aborted) override;

private:
    static constexpr std::uint16_t ListField = History ? pf::NewsHistoryQryData : pf::NewsListQryData;
    TNewsItems& Items() const { return Data().Items; }
    void FinishItem();
    int FCurrentItem = -1;
};

using TMessageTypeParser_NewsListQryResp = TNewsListResponseParser<false>;
using TMessageTypeParser_NewsHistoryQryResp = TNewsListResponseParser<true>;

// One news item per update message.
class TMessageTypeParser_NewsListUpd
    : public TObjectParser<TMessageTypeParser_EventMessage, TFeedSvc_Wendrix_Message_NewsItemsUpdate> {
public:
    TMessageTypeParser_NewsListUpd(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                   const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    bool EndMessage(bool aborted) override;

private:
    TNewsItems& Items() const { return Data().Items; }
    int FCurrentItem = -1;
};

class TMessageTypeParser_BrokerResearchQryResp
    : public TObjectParser<TMessageTypeParser_QueryResponse, TFeedSvc_Wendrix_Message_BrokerResearchResponse> {
public:
    TMessageTypeParser_BrokerResearchQryResp(TServices& services, std::uint8_t subscriptionType, int messageIndex,
                                             const TWyvMessageDefs& defs);

protected:
    void BeginMessage() override;
    void BeginElement(std::uint16_t parserFieldId, int elementNr, bool& abort) override;
    void ParseField(const TBytes& bytes, std::uint8_t dataType, bool& abort, int valueStart, int valueSize,
                    std::uint16_t parserFieldId) override;
    void EndList(std::uint16_t parserFieldId, bool& abort) override;
    bool EndMessage(bool aborted) override;

private:
    int FCurrentIndex = -1;
    int FCount = 0;
    TResearchEstimates FEstimates; // longer than FCount while a message is read
};

} // namespace ulmar
