#pragma once
// Class-level allocation from the process pools for small counted objects
// (group and list views, addresses, components): such a class declares
//
//   static void* operator new(size_t size) { return poolNew(size); }
//   static void operator delete(void* p) { poolDelete(p); }
//
// poolNew never returns null: exhausted pools end the process.

#include <cstddef>

namespace wyv {

void* poolNew(size_t size);
void poolDelete(void* memory); // null is ignored

} // namespace wyv
