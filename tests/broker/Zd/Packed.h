// A field of a packed record as a value: the test macros take their operands
// by reference, which must never bind to a field that may be misaligned.
#pragma once

template <class T>
T V(T value)
{
    return value;
}
