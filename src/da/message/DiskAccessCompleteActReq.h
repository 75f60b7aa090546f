#pragma once
// The action request by which a disk cache file reader or writer reports that
// its access has ended, carrying a reference to the accessor itself so that
// the disk cache can drop that access.
//
// The accessor never travels as an address: field MessageId (106, 4 bytes)
// holds a process-local handle (MessageHandles.h), and the message keeps one
// reference to the accessor until its buffer is freed, whichever message
// pointer frees it. A copy of the message, or one received from a link,
// resolves to no accessor; links refuse the type (it is process-local).

#include "da/message/MessageHandles.h"
#include "sys/message/TypedMessage.h"

#include <string>

namespace wyv {

class IDiskAccessor; // the disk cache's accessor interface: a CRefCounter

class CDiskAccessCompleteActReq : public CActionRequest {
public:
    static constexpr uint16_t TYPE_ID = 72;
    static constexpr uint16_t CAPACITY = 50;
    static constexpr uint16_t FIELD_DISK_ACCESSOR = 106;
    static const CMessageTypeDef& getType() { return typeDefinition(TYPE_ID); }

    // The accessor must be set (the null-pointer assertion otherwise).
    template <typename Address, typename Accessor>
    static WYV_Data_Block* createFromAddress(const LSmartPointer<Address>& address, LSmartPointer<Accessor> accessor)
    {
        LSmartPointer<CRefCounter> reference(std::move(accessor));
        return buildMessage<CDiskAccessCompleteActReq>(
            CAPACITY, [&](CDiskAccessCompleteActReq* m) { m->initFromAddress(getType(), address, reference); });
    }
    template <typename Accessor>
    static WYV_Data_Block* createFromAddressText(const char* address, LSmartPointer<Accessor> accessor)
    {
        return createWithReference(address, LSmartPointer<CRefCounter>(std::move(accessor)));
    }

    template <typename Address>
    void initFromAddress(const CMessageTypeDef& type, const LSmartPointer<Address>& address,
                         const LSmartPointer<CRefCounter>& accessor)
    {
        CRefCounter& checked = *accessor;
        CRequestMessage::init(type, address, 0);
        attachAccessor(checked);
    }
    void initFromAddressText(const CMessageTypeDef& type, const char* address,
                             const LSmartPointer<CRefCounter>& accessor);

    // A new pointer to the accessor (empty when the message is a copy or came
    // from outside the process); CMessageFieldException without field 106.
    template <typename Accessor = IDiskAccessor>
    LSmartPointer<Accessor> getDiskAccessor() const
    {
        return LSmartPointer<Accessor>(dynamic_cast<Accessor*>(accessorReference().raw()));
    }

    // The base dump, the type line, then "DiskAccessor: " and 1 or 0, with no
    // line end; CMessageFieldException without field 106.
    std::string dump(int level) const;

private:
    static WYV_Data_Block* createWithReference(const char* address, LSmartPointer<CRefCounter> accessor);
    void attachAccessor(CRefCounter& accessor);
    LSmartPointer<CRefCounter> accessorReference() const;
};

static_assert(sizeof(CDiskAccessCompleteActReq) == sizeof(CWyvMessage), "a typed message is its buffer");

} // namespace wyv
