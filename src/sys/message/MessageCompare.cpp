#include "sys/message/WyvMessage.h"

#include "sys/trace/TraceStream.h"

#include <map>
#include <set>

namespace wyv {

namespace {

// Created by the first exemption, on the main thread during start-up; only
// read afterwards.
std::set<uint16_t>* g_exempt = nullptr;

} // namespace

void addCompareExemptFieldId(uint16_t id)
{
    if (!g_exempt)
        g_exempt = new std::set<uint16_t>;
    g_exempt->insert(id);
}

bool isComparedField(uint16_t id) { return !g_exempt || g_exempt->count(id) == 0; }

bool CWyvMessage::sameContent(const CWyvMessage& other, uint16_t alsoIgnored) const
{
    if (getTypeId() != other.getTypeId())
        return false;
    std::map<uint16_t, CFieldValue> theirs;
    for (CFieldIterator it(&other); it.next();) {
        const uint16_t id = it.getId();
        if (!isComparedField(id) || (alsoIgnored != 0 && id == alsoIgnored))
            continue;
        if (!theirs.emplace(id, it.value()).second) {
            traceStream().setArea(0).setLevel(LOG_WARN)
                << "Duplicate field in message. Field id: " << id << CTraceStream::endLine;
            return false;
        }
    }
    for (CFieldIterator it(this); it.next();) {
        const uint16_t id = it.getId();
        if (!isComparedField(id) || (alsoIgnored != 0 && id == alsoIgnored))
            continue;
        auto match = theirs.find(id);
        if (match == theirs.end())
            return false;
        const CFieldValue mine = it.value();
        if (mine.length != match->second.length || std::memcmp(mine.data, match->second.data, mine.length) != 0)
            return false;
        theirs.erase(match);
    }
    return theirs.empty();
}

} // namespace wyv
