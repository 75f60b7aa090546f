// Texts the host shows for failures reported in result headers, handed back
// as a result of code 18 whose Data is a text block; and the block makers.
#pragma once

#include <cstdint>
#include <string>

#include "broker/Kolapi/flat/FlatRecords.h"

namespace kolapi {

// The details of a connectivity failure (kind 2) past the three kinds of
// the original interface (1 server, 2 transport, 3 internal): the cause of a
// connection that failed, so that the host's text names it.
enum TConnectivityDetail : std::int32_t {
    cdRefused = 4,
    cdUnresolved = 5,
    cdTimedOut = 6,
    cdTlsFailed = 7,
    cdClosed = 8,
    cdUnreachable = 9,
};

// The text of a connectivity detail (1 and up); null for one without a text.
inline const char* ConnectivityDetailText(std::int32_t detail)
{
    switch (detail) {
        case 1: return "Server error";
        case 2: return "Transport error";
        case 3: return "Internal error";
        case cdRefused: return "Connection refused";
        case cdUnresolved: return "Host name not resolved";
        case cdTimedOut: return "Timed out";
        case cdTlsFailed: return "TLS handshake failed";
        case cdClosed: return "Connection closed without an answer";
        case cdUnreachable: return "Host unreachable";
        default: return nullptr;
    }
}

// The server's text for a business error code; "Error code: %d" otherwise.
std::string ServerErrorText(std::int32_t code);
// The description of a result kind and detail.
std::string ErrorDescription(std::int32_t kind, std::int32_t detail);
// A new result header of code 18 whose Data is the description's text block.
TKolapiResultHeader* BuildErrorDescription(std::int32_t kind, std::int32_t detail);

// A zero-filled result header.
TKolapiResultHeader* NewResultHeader();
// The text's UTF-16 units and one zero unit (2 x length + 2 bytes).
char16_t* NewTextBlock(const std::u16string& text);

} // namespace kolapi
