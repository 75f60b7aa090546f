/*
 * Supplies the table objects' non-template helpers: the service lookup of an item, and the
 * throwing failures that name the class or item kind concerned.
 */
#include "app/kvhub2/com/market/KvTableDataObject.h"

#include <utility>

namespace kvcom {

namespace {

std::string narrowName(const char16_t* progId)
{
    std::string out;
    for (const char16_t* c = progId; c && *c; ++c)
        out.push_back(static_cast<char>(*c));
    // Only the text after the first dot is kept, so "kvhub2.KvSymbols" gives "KvSymbols"; a name
    // without a dot stays whole.
    const auto dot = out.find('.');
    return dot == std::string::npos ? out : out.substr(dot + 1);
}

} // namespace

std::int32_t KvItemExtServiceId(const ulmar::TDataItem& item)
{
    const auto* serviced = dynamic_cast<const ulmar::TDataItem_WendrixServiced*>(&item);
    return WendrixServiceIdToKvOleEnum(
        static_cast<ulmar::TWendrixServiceId>(serviced ? serviced->GetServiceId() : std::uint8_t{ulmar::wsiUnknown}));
}

void KvRaiseNotSubscribed(const char16_t* progId) { throw KvException(narrowName(progId) + " is not subscribed"); }

void KvRaiseItemClass(ulmar::TUlmarConnection& connection, ulmar::TInterfacedDataItem* item, const char* what)
{
    // The item goes back before the throw, as the caller has not held it yet; a null item has
    // nothing to return.
    if (item)
        connection.UnsubscribeDataItem(*item);
    throw KvException(std::string("Invalid data item class for ") + what);
}

void KvRaiseStaleRecord(const char16_t* progId)
{
    throw KvException(narrowName(progId) + ": the data it was read from has gone");
}

} // namespace kvcom
