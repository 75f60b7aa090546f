// The shared library's own part: everything it exports is in KolapiCore
// (the generated business exports and KolapiLibrary.cpp); the version script
// keeps the export list exact.
#include "broker/Kolapi/library/KolapiApi.h"
