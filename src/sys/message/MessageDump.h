#pragma once
// Diagnostic texts of messages: indentation, result code names and the hex
// dump of raw bytes. Message and record dumps build on these (CWyvMessage::dump,
// CResponseMessage::dump, FieldDump.h).

#include "sys/error/ResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace wyv {

class CWyvMessage;

// k times two blanks (none for k <= 0).
std::string makeIndent(int k);

// Writes n bytes as one trace entry in area 0x800 at the level, when that area
// is enabled at the level or the level is above 4: rows of 16 bytes ("%4d | ",
// hex bytes, " | ", the bytes as text, what is not text as \xNN), cut off with
// "...truncated" past 4900 characters. Thread-safe.
void traceHexDump(const void* bytes, size_t n, int32_t level);
// The whole message, as its length says, with its secrets masked (maskSecrets).
void traceHexDumpMessage(const CWyvMessage& message, int32_t level);
// Overwrites with '*' every byte of the n bytes of a frame where a password,
// a proxy password or a password digest may lie, whether or not the frame is
// whole or valid: the values of those attributes in a login request (and in
// any control frame that is not whole with a matching checksum, as its kind
// byte may be the broken one) and of those fields in an application frame, found by a walk
// that checks each length against the bytes there are. Where the walk cannot
// step on, every byte up to the checksum is masked. Texts keep their NULs.
// A compressed body, a zlib stream, is left as it is.
void maskSecrets(uint8_t* frame, size_t n);
// The text traceHexDump writes.
std::string hexDumpText(const void* bytes, size_t n);

} // namespace wyv
