/*
 * Remembers per transaction whether a price history query wanted adjusted prices, then rewrites
 * each answer part to match. filterResponse copies a part field by field into a new message and
 * hands the price list to rebuildPriceHistory, which takes out dilution events and passes every
 * data point to adjustDataPoint or copyDataPoint. Two maps keyed by transaction carry the choice
 * and the running factor between parts, so the parts must arrive in order. Both entries are erased
 * after the part marked 2.
 */
#include "dom/orders/PriceHistRequestFilter.h"

#include "da/message/CHistoricalPriceQryResp.h"
#include "da/message/CPriceHistItem.h"
#include "dom/orders/FilterSupport.h"
#include "sys/error/WyvException.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/trace/TraceStream.h"

#include <cstring>

namespace wyv {

using filters::filterFields;
using filters::forEachField;

namespace {

constexpr uint16_t FIELD_RESULT_CODE = 7;
constexpr uint16_t FIELD_PARTIAL_RESPONSE = 61;

template <typename T>
bool valueOf(const CGroupHelper& entry, uint16_t id, T& out)
{
    const CFieldValue v = entry.findFieldValue(id);
    // The length must match the type exactly; otherwise out is left untouched. The copy by memcpy
    // is needed because a field may start at any byte of the message.
    if (!v.data || v.length != sizeof(T))
        return false;
    std::memcpy(&out, v.data, sizeof(T));
    return true;
}

// Reading a field the entry must hold: the field exception when it does not.
float requiredFactor(const CGroupHelper& entry)
{
    float factor = 0;
    if (!valueOf(entry, filterFields().dilutionFactor, factor))
        throw CMessageFieldException("Missing DilutionFactor in a dilution event");
    return factor;
}

} // namespace

bool CPriceHistRequestFilter::filterRequest(LMessagePtr<CWyvMessage>& request)
{
    const CMessageTypeDef* type = CMessageTypeRegistry::instance()->findType(request->getTypeId());
    // Other messages pass through unchanged, and so does a query whose adjusted field is absent or
    // not one byte long. Such a query gets no entry here, and rebuildPriceHistory reads a missing
    // entry as not adjusted.
    if (!type || !type->isKindOf(HISTORICAL_PRICE_QRY_REQ))
        return true;
    const CFieldValue adjusted = request->findFieldValue(FIELD_ADJUSTED);
    if (!adjusted.data || adjusted.length != 1)
        return true;
    const uint32_t transaction = request->getTransactionId();
    // emplace does not overwrite, so the old entry is erased first to let a reused transaction
    // number take the new choice.
    m_adjustByTransaction.erase(transaction);
    m_adjustByTransaction.emplace(transaction, adjusted.data[0] != 0 ? 1 : 0);
    return true;
}

void CPriceHistRequestFilter::filterResponse(LMessagePtr<CWyvMessage>& response)
{
    if (response->getTypeId() != HISTORICAL_PRICE_QRY_RESP)
        return;
    const CWyvMessage& source = *response;
    // Copied by value because it is still needed after response is replaced, when source may no
    // longer exist.
    const uint32_t transaction = source.getTransactionId();
    LMessagePtr<CWyvMessage> rebuilt = filters::rebuiltResponse<CHistoricalPriceQryResp>(source);
    CWyvMessage& target = *rebuilt.buffer();
    for (CFieldIterator it(&source); it.next();) {
        const uint16_t id = it.getId();
        // These three are left out of the copy; the new message is created by rebuiltResponse from
        // the same source.
        if (id == CWyvMessage::FIELD_ADDRESS || id == CWyvMessage::FIELD_TRANSACTION_ID || id == FIELD_RESULT_CODE)
            continue;
        if (id == FIELD_PRICE_HIST)
            rebuildPriceHistory(transaction, source, it.entry(), target);
        else
            target.copyField(source, it.entry());
    }
    target.seal();
    // Replaced only once the new message is complete. If a dilution event throws, the caller still
    // holds the part it passed in.
    response = rebuilt;
    const CFieldValue partial = target.findFieldValue(FIELD_PARTIAL_RESPONSE);
    if (partial.data && partial.length == 1 && partial.data[0] == 2) {
        m_factorByTransaction.erase(transaction);
        m_adjustByTransaction.erase(transaction);
    }
}

void CPriceHistRequestFilter::rebuildPriceHistory(uint32_t transaction, const CWyvMessage& source,
                                                  const uint8_t* listEntry, CWyvMessage& target)
{
    const auto& f = filterFields();
    // The first part of a transaction starts at 1, which changes nothing; later parts go on from
    // the stored factor.
    float factor = 1.0f;
    if (auto it = m_factorByTransaction.find(transaction); it != m_factorByTransaction.end())
        factor = it->second;
    const auto adjust = m_adjustByTransaction.find(transaction);
    const bool adjusted = adjust != m_adjustByTransaction.end() && adjust->second != 0;

    CListHelper written(&target, FIELD_PRICE_HIST);
    filters::forEachListEntry(source, filters::readList(source, listEntry), [&](const CGroupHelper& entry) {
        int32_t closing = 0;
        // Tested before the price fields, because a marked entry also has a ClosingPrice and would
        // otherwise be written out as a data point. An event affects only the entries after it:
        // factors 0.5 and 0.5 with a point between them give that point 0.5 and the next ones
        // 0.25.
        if (valueOf(entry, f.closingPrice, closing) && closing == DILUTION_MARK) {
            factor = factor * requiredFactor(entry);
            return;
        }
        if (entry.hasField(f.closingPrice) || entry.hasField(f.highPrice) || entry.hasField(f.lowPrice) ||
            entry.hasField(f.openingPrice) || entry.hasField(f.totalTradedVolume)) {
            // Opens a list entry on target, so the fields the two helpers put on target land
            // inside it until closeGroup.
            CGroupHelper point(&target, CGroupHelper::LIST_ENTRY_ID);
            if (adjusted)
                adjustDataPoint(source, entry, target, factor);
            else
                copyDataPoint(source, entry, target, factor);
            point.closeGroup();
            return;
        }
        // Reached only by entries without a price or volume. Whatever does not match here either
        // is left out of the rebuilt list.
        if (entry.hasField(f.dilutionFactor) && entry.hasField(FIELD_PRICE_DATE))
            factor = factor * requiredFactor(entry);
    });
    // Stored after the whole list, so a throw in the middle leaves the factor of the previous
    // part.
    m_factorByTransaction[transaction] = factor;
    written.closeGroup();
}

void CPriceHistRequestFilter::adjustDataPoint(const CWyvMessage& source, const CGroupHelper& entry, CWyvMessage& target,
                                              float factor)
{
    const auto& f = filterFields();
    if (factor <= 0.0f) {
        WYV_TRACE(0, LOG_ERROR) << "Dilution Factor:[" << static_cast<double>(factor)
                                << "] <= zero. Dilution Factor set to 1.0 for data point: "
                                << CPriceHistItem(&source, entry.groupStart(), entry.getGroupId()).dump(0)
                                << CTraceStream::endLine;
        // Changes this call's copy only; the running factor of the caller stays as it is. It also
        // keeps the divisions below away from zero.
        factor = 1.0f;
    }
    const double by = factor;
    forEachField(entry.groupStart(), entry.groupEnd(), [&](uint16_t id, const uint8_t* at) {
        const CFieldValue v = CWyvMessage::fieldValuePointer(at, entry.groupEnd());
        // Left out because the prices already include it; passing it on would invite the client to
        // apply it twice.
        if (id == f.dilutionFactor)
            return;
        if ((id == f.closingPrice || id == f.highPrice || id == f.lowPrice || id == f.openingPrice || id == f.vwap) &&
            v.length == 4) {
            int32_t price;
            std::memcpy(&price, v.data, 4);
            // With a factor of 0.5, a price of 1001 becomes 500.5 and is cut to 500, a VWAP of
            // 1000 becomes 2000 and a volume of 200 becomes 400. The arithmetic is in double
            // because a float cannot hold every 32-bit price exactly.
            const double scaled = id == f.vwap ? price / by : price * by;
            const int32_t out = static_cast<int32_t>(scaled);
            target.putField(id, &out);
        } else if (id == f.totalTradedVolume && v.length == 8) {
            uint64_t volume;
            std::memcpy(&volume, v.data, 8);
            const uint64_t out = static_cast<uint64_t>(static_cast<double>(volume) / by);
            target.putField(id, &out);
        } else {
            // Also takes price and volume fields of an unexpected length, which go through
            // unscaled.
            target.copyField(source, at);
        }
    });
}

void CPriceHistRequestFilter::copyDataPoint(const CWyvMessage& source, const CGroupHelper& entry, CWyvMessage& target,
                                            float factor)
{
    const uint16_t dilution = filterFields().dilutionFactor;
    forEachField(entry.groupStart(), entry.groupEnd(), [&](uint16_t id, const uint8_t* at) {
        if (id == dilution)
            target.putField(id, &factor);
        else
            target.copyField(source, at);
    });
}

} // namespace wyv
