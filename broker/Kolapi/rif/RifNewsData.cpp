// A news item is written with six values and read with five: the server
// leaves out field 2, which always reads as 10. Peers rely on both forms.
#include "broker/Kolapi/rif/RifUserTypes.h"

namespace kolapi {

void TRifNewsData::Deserialize(TStream& s)
{
    ClearFields();
    RifStreamReader::ReadInteger(s);
    SetField(1, RifStreamReader::ReadObjectOfClass(s, RifClass_TRifInteger));
    SetInteger(2, 10);
    SetField(3, RifStreamReader::ReadObjectOfClass(s, RifClass_TRifString));
    SetField(4, RifStreamReader::ReadObjectOfClass(s, RifClass_TRifString));
    SetField(5, RifStreamReader::ReadObjectOfClass(s, RifClass_TRifBoolean));
    SetField(6, RifStreamReader::ReadObjectOfClass(s, RifClass_TRifLong));
}

} // namespace kolapi
