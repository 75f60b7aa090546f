#pragma once
// The broker's control messages: what the message broker's operations queue
// to its two task threads (register and unregister a publisher, subscribe,
// unsubscribe, unsubscribe all, provide and revoke a service, query and action
// requests, clean the cache, cancel a requestor's outstanding requests).
//
// Each is a message buffer whose header is followed by member space, then by
// the ordinary field area:
//
//   offset  width  content
//   0       11     message header (type id at 5, sequence 0)
//   11      u8     0
//   12      u32    handle of the members in this process's member table
//   16      ...    fields (Address, TimeOut), appended after the members
//
// The members (counted references to components, addresses, filters and the
// carried request, member-function handlers, the deadline) never enter the
// bytes: they live in a CBrokerMembers object owned by the message's data
// block and found through the member table, which checks that the handle
// belongs to this very buffer. A copy of the bytes (a clone, or a frame read
// from a link) therefore has no members, and every user refuses it.
//
// CCleanCache carries no members: its Address follows the 11-byte header.
// CUnSubscriptionAll also travels on links in this layout; createForLink
// builds one whose member space is all zeros.

#include "bus/broker/BrokerMode.h"
#include "bus/broker/HandOver.h"
#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/Filter.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessagePtr.h"

#include <ace/Time_Value.h>

#include <cstdint>
#include <memory>

namespace wyv {

// Kinds of BrokerMessage (11) and its control types 12-20, 22 and 32. All
// but the unsubscribe-all (16), which links send, are process-local types
// (isProcessLocalType) that a link refuses.
bool isBrokerControlType(uint16_t typeId);

class CBrokerMessage : public CWyvMessage {
public:
    static constexpr uint16_t TYPE_ID = 11;
    static constexpr uint16_t MEMBER_BYTES = 5;
    static constexpr uint16_t MEMBERS_HEADER_SIZE = HEADER_SIZE + MEMBER_BYTES;
    static const CMessageTypeDef& getType() { return typeDefinition(TYPE_ID); }

    // The handle at offset 12 (0: none).
    uint32_t getMemberHandle() const;
};

// ---- members ---------------------------------------------------------------------

struct CBrokerMembers {
    virtual ~CBrokerMembers();
};

// The deadline of the four timed kinds: now + 10 s at creation.
struct CTimedMembers : CBrokerMembers {
    CTimedMembers();
    void setDeadlineFromNow(uint16_t seconds);
    // Deadline seconds minus now's, clamped to [0, 65535]; microseconds ignored.
    uint16_t getRemainingSeconds() const;

    ACE_Time_Value deadline;
};

struct CPublisherMembers : CBrokerMembers {
    const CMessageTypeDef* eventType = nullptr;
    LSmartPointer<CAddress> address;
    LSmartPointer<IPublisher> publisher;
};

struct CServiceMembers : CBrokerMembers {
    const CMessageTypeDef* requestType = nullptr;
    LSmartPointer<CAddress> address;
    LSmartPointer<IServiceProvider> provider;
    MessageHandler handler = nullptr; // ProvideService only
};

struct CRequestorMembers : CBrokerMembers {
    LSmartPointer<IServiceRequestor> requestor;
};

struct CSubscriptionMembers : CTimedMembers {
    MessageHandler eventHandler = nullptr;
    MessageHandler responseHandler = nullptr;
    LMessagePtr<CWyvMessage> request;
    LSmartPointer<IServiceRequestor> requestor;
    EBrokerMode mode = EBrokerMode::Ordinary;
    bool synch = false;
    LSmartPointer<IFilter> filter;
    // A subscription handed over by its entry elsewhere: processed only when
    // taken (HandOver.h); none for the others.
    HandOverPtr handOver; // Counts it as on its way to its address while it lives.
    CQueuedMark queued;
};

struct CUnSubscriptionMembers : CTimedMembers {
    LMessagePtr<CWyvMessage> request;
    LSmartPointer<IServiceRequestor> requestor;
    EBrokerMode mode = EBrokerMode::Ordinary;
    bool dropCache = false;
    // The requestor's subscription failed on the other thread.
    bool failed = false;
    // The server has ended the subscription already (its session ended).
    bool endedUpstream = false;
};

struct CQueryMembers : CTimedMembers {
    MessageHandler responseHandler = nullptr;
    LMessagePtr<CWyvMessage> request;
    LSmartPointer<IServiceRequestor> requestor;
    EBrokerMode mode = EBrokerMode::Ordinary;
    LSmartPointer<IFilter> filter;
};

struct CActionMembers : CTimedMembers {
    MessageHandler responseHandler = nullptr;
    LMessagePtr<CWyvMessage> request;
    LSmartPointer<IServiceRequestor> requestor;
    EBrokerMode mode = EBrokerMode::Ordinary;
};

// The members of the message whose buffer this is; null for a buffer that
// no control block of this process owns.
CBrokerMembers* findBrokerMembers(const CWyvMessage& message);

// A new control message (count 0) with member space, its members attached.
WYV_Data_Block* createBrokerControl(const CMessageTypeDef& type, uint16_t capacity,
                                    std::unique_ptr<CBrokerMembers> members, const char* address);

// Number of member sets alive in the process (tests look for leaks with it).
size_t liveBrokerMemberCount();

// ---- the classes -------------------------------------------------------------------

template <typename Members, uint16_t Id, uint16_t Capacity>
class LBrokerControl : public CBrokerMessage {
public:
    using MembersType = Members;
    static constexpr uint16_t TYPE_ID = Id;
    static constexpr uint16_t CAPACITY = Capacity;
    static const CMessageTypeDef& getType() { return typeDefinition(TYPE_ID); }

    static WYV_Data_Block* create()
    {
        return createBrokerControl(getType(), CAPACITY, std::make_unique<Members>(), nullptr);
    }
    // Null for a buffer without members of this process.
    Members* members() const { return static_cast<Members*>(findBrokerMembers(*this)); }
};

// The typed kinds carry their type definition from the start.
template <typename Members, uint16_t Id, uint16_t Capacity>
class LTypedBrokerControl : public LBrokerControl<Members, Id, Capacity> {
public:
    using Base = LBrokerControl<Members, Id, Capacity>;
    static WYV_Data_Block* create(const CMessageTypeDef& type)
    {
        auto members = std::make_unique<Members>();
        setTypeOf(*members, type);
        return createBrokerControl(Base::getType(), Capacity, std::move(members), nullptr);
    }

private:
    static void setTypeOf(CPublisherMembers& m, const CMessageTypeDef& type) { m.eventType = &type; }
    static void setTypeOf(CServiceMembers& m, const CMessageTypeDef& type) { m.requestType = &type; }
};

using CRegisterPublisher = LTypedBrokerControl<CPublisherMembers, 12, 20>;
using CUnRegisterPublisher = LTypedBrokerControl<CPublisherMembers, 13, 0>;
using CProvideService = LTypedBrokerControl<CServiceMembers, 17, 0>;
using CRevokeService = LTypedBrokerControl<CServiceMembers, 18, 0>;
using CBrokerSubscription = LBrokerControl<CSubscriptionMembers, 14, 0>;
using CBrokerUnSubscription = LBrokerControl<CUnSubscriptionMembers, 15, 0>;
using CBrokerActionRequest = LBrokerControl<CActionMembers, 19, 0>;
using CBrokerQueryRequest = LBrokerControl<CQueryMembers, 20, 0>;

// Fields after the member space: Address (1) and TimeOut (522).
class CUnSubscriptionAll : public LBrokerControl<CRequestorMembers, 16, 50> {
public:
    static constexpr uint16_t FIELD_TIME_OUT = 522;

    template <typename Address = CAddress>
    static WYV_Data_Block* createFromAddress(const LSmartPointer<Address>& address)
    {
        return createFromAddressText(address->c_str());
    }
    static WYV_Data_Block* createFromAddressText(const char* address);
    // The form a link sends: the same layout, member space zero, no members.
    static WYV_Data_Block* createForLink(const char* address);

    const char* getAddress() const; // CMessageFieldException when absent
    bool hasTimeOut() const;
    uint16_t getTimeOut() const; // CMessageFieldException when absent
    void setTimeOut(uint16_t seconds);
    bool tryGetTimeOut(uint16_t& seconds) const;
    // Overwrites a TimeOut already present; does nothing without one.
    void updateTimeOut(uint16_t seconds);

private:
    const uint8_t* findAfterMembers(uint16_t id) const;
};

// Address (empty) after the member space.
class CCancelOutStandingRequests : public LBrokerControl<CRequestorMembers, 32, 50> {
public:
    static WYV_Data_Block* create();
    const char* getAddress() const;
};

// No members: Address right after the header.
class CCleanCache : public CBrokerMessage {
public:
    static constexpr uint16_t TYPE_ID = 22;
    static constexpr uint16_t CAPACITY = 88;
    static const CMessageTypeDef& getType() { return typeDefinition(TYPE_ID); }

    template <typename Address = CAddress>
    static WYV_Data_Block* createFromAddress(const LSmartPointer<Address>& address)
    {
        return createFromAddressText(address->c_str());
    }
    static WYV_Data_Block* createFromAddressText(const char* address);
};

} // namespace wyv
