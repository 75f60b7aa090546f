#pragma once
// The arguments of the library's events as a person reads them: each named
// as the type library names it, NAME=VALUE. A text is quoted ('FLOW1'); an
// absent value prints as the word for how it is absent: null (the null
// marker, a Null VARIANT, an enumeration's NULL), empty (an Empty VARIANT)
// or unset (an enumeration's UNDEFINED, a price or status of -1, the -1 of
// a count or an order type of 0 that an order view's row lacks); an order status prints by the
// name of the status-names data file (New, PartiallyFilled), another
// enumeration by its value's name (ExecType=RequestStatusNew; an execution
// type the enumeration lacks by the status of that code); prices and
// money amounts (thousandths) as decimals (Price=1.200); dates as local time.

#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

#include <cstdint>
#include <string>

namespace wyvhost {

// The text that stands in a text argument for a value that is absent.
constexpr char16_t NULL_MARKER[] = u"~#@$NULL_";

// "NAME=VALUE" of one argument named `name`.
std::string namedArgument(const std::string& name, const com::VARIANT& value);
// The event's name (as the type library gives it for member `id` of the
// event interface `events`, else "event<id>") and its arguments, first to
// last, each after a blank; an argument the type library does not name is
// its value alone.
std::string eventLine(const com::IID& events, com::DISPID id, const com::DISPPARAMS* params);
// The name of an order status code ('0' New, ...), else the enumeration's,
// else the number; null for NULL, unset for the -1 before the first answer.
std::string orderStatusName(long code);
// An I4 value of the argument or property `name` by its enumeration's value
// name (ConnectionStatus 2 "Online", OnlineStatus 5 "Disconnected"), a
// feature mask by the rights its bits grant (featureMaskText), else the number.
std::string enumerationText(const std::string& name, long value);
// FeatureMask or FeatureMask2 (`name`) as its number in hex and the names of
// its bits, those the data file does not name as bitN:
// "0x188140E (AsxBrokerReports AsxTrading ... AsxEtoData)", "0x0 (none)".
std::string featureMaskText(const std::string& name, uint32_t mask);
// The session's OnConnectionStatus event as it prints:
// "OnConnectionStatus ConnectionStatus=Online".
std::string connectionStatusLine(com::LONG status);

} // namespace wyvhost
