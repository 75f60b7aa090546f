#include "da/message/DiskAccessCompleteActReq.h"

namespace wyv {

WYV_Data_Block* CDiskAccessCompleteActReq::createWithReference(const char* address, LSmartPointer<CRefCounter> accessor)
{
    return buildMessage<CDiskAccessCompleteActReq>(
        CAPACITY, [&](CDiskAccessCompleteActReq* m) { m->initFromAddressText(getType(), address, accessor); });
}

void CDiskAccessCompleteActReq::initFromAddressText(const CMessageTypeDef& type, const char* address,
                                                    const LSmartPointer<CRefCounter>& accessor)
{
    CRefCounter& checked = *accessor;
    CRequestMessage::initText(type, address, 0);
    attachAccessor(checked);
}

void CDiskAccessCompleteActReq::attachAccessor(CRefCounter& accessor)
{
    CMessageHandles& handles = CMessageHandles::instance();
    const uint32_t handle = handles.newHandle();
    field::set<uint32_t>(*this, FIELD_DISK_ACCESSOR, handle);
    // Last: nothing after it can fail, so the buffer reaches its data block.
    handles.attach(*this, handle, LSmartPointer<CRefCounter>(&accessor));
}

LSmartPointer<CRefCounter> CDiskAccessCompleteActReq::accessorReference() const
{
    return CMessageHandles::instance().find(*this, field::get<uint32_t>(*this, FIELD_DISK_ACCESSOR));
}

std::string CDiskAccessCompleteActReq::dump(int level) const
{
    std::string text = CActionRequest::dump(level);
    text += " DiskAccessCompleteActReq\r\n";
    text += makeIndent(level + 1);
    text += "DiskAccessor: ";
    text += accessorReference() ? "1" : "0";
    return text;
}

} // namespace wyv
