// The shared library's own part. Its exports come with the engine; until
// then the library carries the protocol objects only.
#include "broker/Kolapi/RifObjects.h"
