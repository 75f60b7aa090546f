#pragma once
// Typed dumps of received messages for people: the generated class's own
// dump, chosen by the header's type id, folded onto one line.

#include "sys/message/WyvMessage.h"

#include <string>

namespace wyv::cli {

// The dump of the type's generated class; false for a type without one.
bool dumpByType(const CWyvMessage& message, int level, std::string& out);
// The name of the security type a gateway's code stands for; null for a
// code without one.
const char* securityTypeName(unsigned code);
// The typed dump, else the response or plain message dump, on one line:
// lines trimmed and joined by "; ". A message too broken to dump gives a
// line saying so, never an exception.
std::string oneLineDump(const CWyvMessage& message);
// Folds a multi-line dump onto one line.
std::string foldLines(const std::string& text);

// The one-line dump with the values a person reads: each "Name: value" of a
// price or money field (thousandths of the currency unit: TPrice, TTurnover,
// TTurnoverChange) as a decimal with three places, of a moment (seconds
// since 1970) as local time, of a server's address as dotted IPv4, and the
// trade state, online state and market status codes by their names;
// everything else as the dump has it.
std::string readableDump(const CWyvMessage& message);
// A dump's "Name: value" line (any indentation) with its value made readable.
std::string readableLine(const std::string& line);
// The value of the field as a person reads it (the dump's text when there is
// no other reading of it, or it is not one the field takes).
std::string readableValue(const std::string& field, const std::string& value);

} // namespace wyv::cli
