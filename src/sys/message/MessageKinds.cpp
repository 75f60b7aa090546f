#include "sys/message/MessageKinds.h"

#include "sys/message/MessageDump.h"
#include "sys/message/TransactionManager.h"
#include "sys/message/TypedMessage.h"

namespace wyv {

void CRequestMessage::putNewTransactionId()
{
    const uint32_t id = CTransactionManager::instance()->makeTransaction();
    putField(FIELD_TRANSACTION_ID, &id);
}

WYV_Data_Block* CSubscription::createFromAddressText(const char* address, uint32_t sequenceNumber)
{
    return buildMessage<CSubscription>(CAPACITY, [&](CSubscription* m) {
        m->initFromAddressText(getType(), address, sequenceNumber);
    });
}

void CResponseMessage::putResponseFields(uint32_t transactionId, uint8_t resultCode)
{
    putField(FIELD_TRANSACTION_ID, &transactionId);
    putField(FIELD_RESULT_CODE, &resultCode);
}

void CResponseMessage::initForRequest(const CMessageTypeDef& type, const CWyvMessage& request, uint32_t sequenceNumber,
                                      uint8_t resultCode)
{
    CWyvMessage::initText(type, request.getAddress(), sequenceNumber);
    const uint32_t transactionId = request.getTransactionId();
    putField(FIELD_TRANSACTION_ID, &transactionId);
    if (const uint8_t* original = request.findField(FIELD_ORIGINAL_TRANSACTION_ID))
        putField(FIELD_ORIGINAL_TRANSACTION_ID, original);
    putField(FIELD_RESULT_CODE, &resultCode);
}

std::string CResponseMessage::dump(int level) const
{
    std::string text = CWyvMessage::dump(level);
    text += makeIndent(level + 1);
    text += "ResultCode: ";
    text += resultCodeName(getResultCode());
    text += "\n";
    return text;
}

uint8_t CResponseMessage::getResultCode() const { return field::get<uint8_t>(*this, FIELD_RESULT_CODE); }

TTime CResponseMessage::getLastUpdateTime() const { return field::get<TTime>(*this, FIELD_LAST_UPDATE_TIME); }
void CResponseMessage::setLastUpdateTime(TTime time) { field::set(*this, FIELD_LAST_UPDATE_TIME, time); }
bool CResponseMessage::tryGetLastUpdateTime(TTime& out) const
{
    return field::tryGet(*this, FIELD_LAST_UPDATE_TIME, out);
}

uint32_t CResponseMessage::getOriginalTransactionId() const
{
    return field::get<uint32_t>(*this, FIELD_ORIGINAL_TRANSACTION_ID);
}
void CResponseMessage::setOriginalTransactionId(uint32_t id) { field::set(*this, FIELD_ORIGINAL_TRANSACTION_ID, id); }
bool CResponseMessage::tryGetOriginalTransactionId(uint32_t& out) const
{
    return field::tryGet(*this, FIELD_ORIGINAL_TRANSACTION_ID, out);
}

TSessionId CResponseMessage::getSessionId() const { return field::get<TSessionId>(*this, FIELD_SESSION_ID); }
void CResponseMessage::setSessionId(const TSessionId& id) { field::set(*this, FIELD_SESSION_ID, id); }
bool CResponseMessage::tryGetSessionId(TSessionId& out) const { return field::tryGet(*this, FIELD_SESSION_ID, out); }

} // namespace wyv
