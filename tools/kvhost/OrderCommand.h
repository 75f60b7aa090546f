#pragma once
// kvhost's order command: builds an order request from a small file of field
// values, prints its state, checks it and sends it, printing the request's
// and the response's events one a line.
#include <string>

#include "kvtlb/kvhub2.h"

namespace kvhost {

// The file's lines, in order (blank lines and lines from "#" are skipped;
// tools/kvhost/order-example.txt is one):
//   Name=Value        a property put, the value converted to the property's type
//                     (enumerations by their number, amounts as decimals)
//   Name [arg ...]    a method call with its arguments (LoadBuy ACC1, SetSymbolAndSource EQ100001 1004)
//   Send              sends the request once it is valid (or as it is after
//                     the seconds) and follows the response
// The lines go in once the request has the user's accounts and the
// brokerage schedule (within the seconds). Answers 0 when every line went
// through and the response (if any) came to an answer without an error
// within the seconds, else 1.
int RunOrderFile(kvtlb::IKvMainConnection* connection, kvtlb::IKvIntServices* services, const std::string& path,
                 int seconds);

} // namespace kvhost
