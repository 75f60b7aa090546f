#pragma once
// The constructor layers of the message kinds, on which every typed message
// class builds, and the fields every response carries. Like every message
// view they have no data: each is the message buffer itself.
//
//   kind            layer                          writes, in order
//   event           CWyvMessage::init / initText   type, sequence, Address
//   request         CRequestMessage::init / ...    ... then a new TransactionId
//   subscription    CSubscription::initFrom...     as a request
//   response        CResponseMessage::init / ...   ... Address, TransactionId, ResultCode
//   reply           CResponseMessage::initForRequest: the request's Address and
//                   TransactionId, its OriginalTransactionId when it has one,
//                   then ResultCode
//
// A null address text writes no Address.

#include "sys/message/FieldValues.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/WyvMessage.h"

#include <cstdint>
#include <string>

namespace wyv {

class IFilter;

// The registered definition of a type id (CWyvMessageError when unknown).
inline const CMessageTypeDef& typeDefinition(uint16_t id) { return CMessageTypeRegistry::instance()->getType(id); }

class CAddressList; // the list of MoreAddresses, a class of the system message set

class CEventMessage : public CWyvMessage {
public:
    static constexpr uint16_t FIELD_MORE_ADDRESSES = 537;

    static const CMessageTypeDef& getType() { return typeDefinition(2); }

    // Further addresses the event is delivered to, after its own Address.
    bool hasMoreAddresses() const { return hasField(FIELD_MORE_ADDRESSES); }
    template <typename List = CAddressList>
    LSmartPointer<List> addMoreAddresses()
    {
        return List::createForWrite(this, FIELD_MORE_ADDRESSES);
    }
    template <typename List = CAddressList>
    LSmartPointer<List> getMoreAddresses() const // CMessageFieldException when absent
    {
        return List::createForRead(this, field(FIELD_MORE_ADDRESSES), FIELD_MORE_ADDRESSES);
    }
    template <typename List = CAddressList>
    bool tryGetMoreAddresses(LSmartPointer<List>& out) const
    {
        const uint8_t* value = findField(FIELD_MORE_ADDRESSES);
        if (!value)
            return false;
        out = List::createForRead(this, value, FIELD_MORE_ADDRESSES);
        return true;
    }
};

class CRequestMessage : public CWyvMessage {
public:
    static constexpr uint16_t FIELD_TIME_OUT = 522;

    static const CMessageTypeDef& getType() { return typeDefinition(3); }

    // TimeOut (522, u16 seconds) of any request kind, when present.
    bool tryGetTimeOut(uint16_t& seconds) const;
    // Overwrites a TimeOut the request already carries; does nothing without one.
    void updateTimeOut(uint16_t seconds);

    template <typename Address>
    void init(const CMessageTypeDef& type, const LSmartPointer<Address>& address, uint32_t sequenceNumber)
    {
        CWyvMessage::init(type, address, sequenceNumber);
        putNewTransactionId();
    }
    void initText(const CMessageTypeDef& type, const char* address, uint32_t sequenceNumber)
    {
        CWyvMessage::initText(type, address, sequenceNumber);
        putNewTransactionId();
    }

private:
    void putNewTransactionId();
};

class CQueryRequest : public CRequestMessage {
public:
    static constexpr uint16_t FIELD_SCHEDULE_ID = 30;

    static const CMessageTypeDef& getType() { return typeDefinition(5); }

    bool hasScheduleId() const { return hasField(FIELD_SCHEDULE_ID); }
    uint32_t getScheduleId() const; // CMessageFieldException when absent
    void setScheduleId(uint32_t id);
    bool tryGetScheduleId(uint32_t& out) const;
};

class CActionRequest : public CRequestMessage {
public:
    static const CMessageTypeDef& getType() { return typeDefinition(6); }
};

// The constructor base of every subscription query of both families.
class CSubscription : public CQueryRequest {
public:
    static constexpr uint16_t CAPACITY = 38;
    static constexpr uint16_t FIELD_SUBS_FILTER = 6;
    static constexpr uint16_t FIELD_SUBSCRIBE = 23;

    static const CMessageTypeDef& getType() { return typeDefinition(9); }

    // SubsFilter carries only the filter's description: a filter is never
    // rebuilt from a message, so the getters hand out none.
    bool hasSubsFilter() const { return hasField(FIELD_SUBS_FILTER); }
    void setSubsFilter(IFilter& filter);
    LSmartPointer<IFilter> getSubsFilter() const;             // always empty
    bool tryGetSubsFilter(LSmartPointer<IFilter>& out) const; // false, out untouched

    bool hasSubscribe() const { return hasField(FIELD_SUBSCRIBE); }
    bool getSubscribe() const; // CMessageFieldException when absent
    void setSubscribe(bool subscribe);

    template <typename Address>
    static WYV_Data_Block* createFromAddress(const LSmartPointer<Address>& address, uint32_t sequenceNumber)
    {
        return createFromAddressText(address->str().c_str(), sequenceNumber);
    }
    static WYV_Data_Block* createFromAddressText(const char* address, uint32_t sequenceNumber);

    template <typename Address>
    void initFromAddress(const CMessageTypeDef& type, const LSmartPointer<Address>& address, uint32_t sequenceNumber)
    {
        CRequestMessage::init(type, address, sequenceNumber);
    }
    void initFromAddressText(const CMessageTypeDef& type, const char* address, uint32_t sequenceNumber)
    {
        CRequestMessage::initText(type, address, sequenceNumber);
    }
};

class CResponseMessage : public CWyvMessage {
public:
    static constexpr uint16_t FIELD_RESULT_CODE = 7;
    static constexpr uint16_t FIELD_ORIGINAL_TRANSACTION_ID = 55;
    static constexpr uint16_t FIELD_SESSION_ID = 79;
    static constexpr uint16_t FIELD_LAST_UPDATE_TIME = 332;

    static const CMessageTypeDef& getType() { return typeDefinition(4); }

    template <typename Address>
    void init(const CMessageTypeDef& type, uint32_t transactionId, const LSmartPointer<Address>& address,
              uint32_t sequenceNumber, uint8_t resultCode)
    {
        CWyvMessage::init(type, address, sequenceNumber);
        putResponseFields(transactionId, resultCode);
    }
    void initText(const CMessageTypeDef& type, uint32_t transactionId, const char* address, uint32_t sequenceNumber,
                  uint8_t resultCode)
    {
        CWyvMessage::initText(type, address, sequenceNumber);
        putResponseFields(transactionId, resultCode);
    }
    // CMessageFieldException when the request has no Address or TransactionId.
    void initForRequest(const CMessageTypeDef& type, const CWyvMessage& request, uint32_t sequenceNumber,
                        uint8_t resultCode);

    // The message dump, then indent(level + 1), "ResultCode: ", the code's
    // name and a line feed alone.
    std::string dump(int level) const;

    uint8_t getResultCode() const; // CMessageFieldException when absent
    bool isSuccess() const { return getResultCode() == 1; }

    bool hasLastUpdateTime() const { return hasField(FIELD_LAST_UPDATE_TIME); }
    TTime getLastUpdateTime() const;
    void setLastUpdateTime(TTime time);
    bool tryGetLastUpdateTime(TTime& out) const;
    bool hasOriginalTransactionId() const { return hasField(FIELD_ORIGINAL_TRANSACTION_ID); }
    uint32_t getOriginalTransactionId() const;
    void setOriginalTransactionId(uint32_t id);
    bool tryGetOriginalTransactionId(uint32_t& out) const;
    bool hasSessionId() const { return hasField(FIELD_SESSION_ID); }
    TSessionId getSessionId() const;
    void setSessionId(const TSessionId& id);
    bool tryGetSessionId(TSessionId& out) const;

private:
    void putResponseFields(uint32_t transactionId, uint8_t resultCode);
};

// A query response in parts carries PartialResponse: 0 on the first part,
// 1 on the middle ones, 2 on the last; a response without it is whole. A
// cache that fills parts up to the brim reserves the closing fields first
// (reservePartialResponse, reserveIncrement) and writes them with the
// reserve flag, so they always fit.
class CQueryResponse : public CResponseMessage {
public:
    static constexpr uint16_t FIELD_PARTIAL_RESPONSE = 61;
    static constexpr uint16_t FIELD_INCREMENT = 62;
    static constexpr uint16_t FIELD_LONG_RESULT_CODE = 196;
    static constexpr uint16_t CLOSING_FIELD_ROOM = 3; // id and one byte

    static const CMessageTypeDef& getType() { return typeDefinition(7); }

    bool hasPartialResponse() const { return hasField(FIELD_PARTIAL_RESPONSE); }
    uint8_t getPartialResponse() const; // CMessageFieldException when absent
    void setPartialResponse(uint8_t value, bool useReserve);
    void reservePartialResponse() { reserve(CLOSING_FIELD_ROOM); }

    bool hasIncrement() const { return hasField(FIELD_INCREMENT); }
    // True appends Increment; false appends nothing and gives its reserved
    // room back.
    void setIncrement(bool increment, bool useReserve);
    void reserveIncrement() { reserve(CLOSING_FIELD_ROOM); }

    // Written only when not 0; read as 0 when absent.
    void setLongResultCode(uint32_t code);
    uint32_t getLongResultCode() const;

    template <typename Address>
    void construct(const CMessageTypeDef& type, uint32_t transactionId, const LSmartPointer<Address>& address,
                   uint32_t sequenceNumber, uint8_t resultCode)
    {
        CResponseMessage::init(type, transactionId, address, sequenceNumber, resultCode);
    }
    void construct(const CMessageTypeDef& type, uint32_t transactionId, const char* address, uint32_t sequenceNumber,
                   uint8_t resultCode)
    {
        CResponseMessage::initText(type, transactionId, address, sequenceNumber, resultCode);
    }
    void constructReply(const CMessageTypeDef& type, const CWyvMessage& request, uint32_t sequenceNumber,
                        uint8_t resultCode)
    {
        CResponseMessage::initForRequest(type, request, sequenceNumber, resultCode);
    }
};

class CActionResponse : public CResponseMessage {
public:
    static const CMessageTypeDef& getType() { return typeDefinition(8); }
};

} // namespace wyv
