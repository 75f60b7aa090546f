// TMessageParser: turns one received raw gateway message into a feed message
// object, and builds the raw requests of physical subscriptions. Used by one
// thread at a time (the raw feed service's pump); nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kvhub2/feed/codec/WendrixMessageProducer.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

using TParserFactory = std::unique_ptr<TMessageTypeParser> (*)(TServices&, std::uint8_t, int, const TWyvMessageDefs&);
using TProducerFactory = std::unique_ptr<TMessageTypeProducer> (*)(TServices&, std::uint8_t, int,
                                                                   const TWyvMessageDefs&);

struct TMessageParserTypeClassLookupRec {
    const char* MessageName;
    std::uint8_t SubscriptionType;
    TParserFactory ParserClass; // nil: no parser
};

// One per physical subscription type, entry i for type i.
struct TSubscribeProducerRec {
    std::uint8_t SubscriptionType;
    const char* RequestMessage; // "" = no subscribe request
    const char* UpdateMessage;  // "" = none
    TProducerFactory ProducerClass;
    int SendPriority;
    int ResponseTimeOut; // seconds
};

extern const TMessageParserTypeClassLookupRec MessageParserTypeClassLookup[ParserRegistrationCount];
extern const TSubscribeProducerRec SubscribeProducerTable[PhysicalSubscriptionTypeCount];

// Checks that entry i of the producer table has type i; EAssertionFailed otherwise.
void CheckSubscribeProducerTable();

class TMessageParser : public TServicedObject {
public:
    explicit TMessageParser(TServices& services);
    ~TMessageParser() override;

    // Validates the header and decodes; nil when the message is not for us
    // (logged). A malformed message raises EMessageParseError.
    TWyvMessagePtr CheckRawMessage(const TBytes& bytes);

    // The request of a physical subscription; none for type 6. A production
    // fault raises (EMessageParseError, EUlmarConnectionException).
    std::optional<TBytes> CreateSubscriptionStream(std::int32_t transactionId, const std::string& code,
                                                   std::uint8_t subscriptionType,
                                                   const TFeedSvc_Wendrix_PhysicalSubscriptionParams* params,
                                                   int timeZoneIndex, int historyAmount, bool subscribe,
                                                   std::uint32_t sequenceNumber, int timeOut);
    std::optional<TBytes> CreateUnsubscriptionStream(std::uint32_t sequenceNumber, const std::string& code,
                                                     std::uint8_t subscriptionType);

    const TWyvMessageDefs& Defs() const { return *FDefs; }
    static int SendPriority(std::uint8_t type);
    static int ResponseTimeOut(std::uint8_t type);

private:
    struct TMessageTypeParsersRec {
        std::uint8_t SubscriptionType = 0;
        std::unique_ptr<TMessageTypeParser> Parser;
        TParserFactory ParserClass = nullptr;
    };
    struct TProducerEntry {
        int RequestIndex = -1;
        int UpdateIndex = -1;
        TProducerFactory ProducerClass = nullptr;
        std::unique_ptr<TMessageTypeProducer> Producer;
    };
    void RegisterParsers();
    void RegisterProducers();
    TMessageTypeProducer& GetProducer(std::uint8_t type);

    std::unique_ptr<TWyvMessageDefs> FDefs;
    std::vector<TMessageTypeParsersRec> FParsers;
    std::vector<TProducerEntry> FProducers;
    std::unique_ptr<TMessageTypeProducer_Unsubscribe> FUnsubscribe;
};

} // namespace ulmar
