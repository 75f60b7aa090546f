// Apartments. A thread joins one with CoInitializeEx and leaves with as many
// CoUninitialize calls as it made successful joins:
// - single-threaded (COINIT_APARTMENTTHREADED): the thread alone; calls from
//   other apartments reach its objects as window messages, so they run only
//   while the thread pumps (winmsg GetMessage, PumpMessages, ...).
// - multithreaded (COINIT_MULTITHREADED): one per process, the set of threads
//   that joined it; it exists while at least one thread is in it.
// When a thread's last CoUninitialize returns, calls still aimed at its
// apartment fail with RPC_E_DISCONNECTED, and the references that other
// apartments held on its objects are released on the leaving thread.
#pragma once

#include "platform/com/Unknown.h"

namespace com {

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// S_OK for the first join of the thread, S_FALSE for a repeated join of the
// same kind (counted as well), RPC_E_CHANGED_MODE (not counted) for the other
// kind. `reserved` must be null.
COMRT_API HRESULT CoInitializeEx(void* reserved, DWORD coinit);
// The same as CoInitializeEx(reserved, COINIT_APARTMENTTHREADED).
COMRT_API HRESULT CoInitialize(void* reserved);
// Undoes one successful CoInitializeEx; nothing for a thread that never joined.
COMRT_API void CoUninitialize();

enum class ApartmentKind { None, SingleThreaded, MultiThreaded };

// The calling thread's apartment kind; None before CoInitializeEx.
COMRT_API ApartmentKind CurrentApartmentKind();

} // namespace com
