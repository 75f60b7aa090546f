// The object reader over any bytes: a type id and any body, read from a
// range-checked stream, and the response decoder over the same bytes. Every
// failure must be one of the reader's errors and leave the position inside
// the buffer; anything read must write itself again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "broker/Kolapi/rif/RifEnvelope.h"
#include "broker/Kolapi/rif/RifObjects.h"

using namespace kolapi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        TRifMemoryStream s(data, size);
        try {
            std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(s));
            if (o) {
                TRifMemoryStream out;
                o->WriteFull(out);
            }
        } catch (const ERifException&) {
        } catch (const EReadError&) {
        }
        if (s.Position() > s.Size())
            __builtin_trap();
    }
    {
        TRifMemoryStream s(data, size);
        TRifResponse r;
        try {
            r.Deserialize(s);
        } catch (const ERifException&) {
        } catch (const EReadError&) {
        }
        if (s.Position() > s.Size())
            __builtin_trap();
    }
    return 0;
}
