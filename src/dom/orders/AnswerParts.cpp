/*
 * Fills responses with records one after another, a single index running on across them so that no
 * record is repeated or lost. The split markers depend on the number of parts, so the responses
 * stay unsealed until the last record is written.
 */
#include "dom/orders/AnswerParts.h"

namespace wyv {

namespace {

constexpr uint16_t FIELD_PARTIAL_RESPONSE = 61;
constexpr uint16_t FIELD_INCREMENT = 62;
constexpr uint16_t RESERVE = 6;

} // namespace

std::vector<LMessagePtr<CWyvMessage>> buildAnswerParts(const CAnswerParts& answer)
{
    std::vector<LMessagePtr<CWyvMessage>> parts;
    size_t next = 0;
    do {
        LMessagePtr<CWyvMessage> response = answer.newResponse();
        CWyvMessage* m = response.buffer();
        m->reserve(RESERVE); // PartialResponse and Increment, should the answer split
        {
            CListHelper list(m, answer.listId);
            const uint16_t listStart = m->getUsedLength();
            while (next < answer.count) {
                const uint16_t before = m->getUsedLength();
                CGroupHelper entry(m, CGroupHelper::LIST_ENTRY_ID);
                answer.write(next, entry);
                entry.closeGroup();
                ++next;
                // The last record's size serves as the estimate for the next, doubled as a margin.
                // At a list length of 32000 and a last record of 400, 32800 passes the limit and
                // the part ends.
                const int32_t size = m->getUsedLength() - before;
                const int32_t listLength = m->getUsedLength() - listStart;
                if (listLength + 2 * size >= CGroupHelper::LENGTH_LIMIT || m->getFreeSpace() < 2 * size)
                    break;
            }
            list.closeGroup();
        }
        parts.push_back(response);
    } while (next < answer.count);
    // The reserved room is given back in a single response too, before the markers can use it.
    for (auto& p : parts)
        p->consumeReserve(RESERVE);
    if (parts.size() > 1)
        for (size_t i = 0; i < parts.size(); ++i) {
            // Two parts get 0 and 2, three get 0, 1 and 2.
            const uint8_t partial = i == 0 ? 0 : i + 1 < parts.size() ? 1 : 2;
            parts[i]->putField(FIELD_PARTIAL_RESPONSE, &partial);
            if (answer.increment) {
                const uint8_t yes = 1;
                parts[i]->putField(FIELD_INCREMENT, &yes);
            }
        }
    for (auto& p : parts)
        p->seal();
    return parts;
}

} // namespace wyv
