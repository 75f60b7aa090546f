// Shared helpers of the Rif tests: hex dumps of stream bytes, bodies from
// hex, a log capture on the Rif hook, and records filled with values derived
// from a seed so that every field differs from its default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "broker/Kolapi/rif/RifObjects.h"
#include "broker/logger/LoggerProxy.h"

namespace kolapi::test {

std::string Hex(const std::vector<std::uint8_t>& bytes);
std::string Hex(const TRifMemoryStream& s);
std::vector<std::uint8_t> FromHex(const std::string& hex);
// Field form (Serialize) and top-level form of an object, as hex.
std::string FieldHex(const TRifTypeWrapper& o);
std::string FullHex(const TRifTypeWrapper& o);

// Captures RifLog lines while alive.
class RifLogCapture {
public:
    RifLogCapture();
    ~RifLogCapture();
    std::vector<std::string> Lines() const;

private:
    std::string FError;
    TLoggerProxy FProxy;
};

// A new object of class c with every field set from seed: simple values
// nonzero, strings non-empty, arrays holding one element (records nested
// down to depth 2, then left at their defaults).
TRifTypeWrapper* MakeFilled(const RifClass& c, int seed, int depth = 0);
// Blanks the generated identifier of every order in the tree, so that two
// trees built apart compare equal.
void BlankIds(TRifTypeWrapper* o);
// Deep comparison through the wire form of both.
bool SameWire(const TRifTypeWrapper* a, const TRifTypeWrapper* b);

} // namespace kolapi::test
