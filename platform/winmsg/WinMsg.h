// Window messages inside one process: windows bound to the thread that made
// them, posted and sent messages, asynchronous sends with a completion
// callback, window timers and a message pump per thread.
//
// Contract in short:
// - A window belongs to the thread that called CreateWindow. Its procedure is
//   only ever called on that thread: for posted messages and timers when the
//   thread dispatches them, for sent messages while the thread is inside
//   GetMessage, PeekMessage, PumpMessages or a SendMessage of its own.
// - Every function may be called from any thread.
// - Handles are never 0 and are not reused while the process runs.
// - When a thread ends, its windows are destroyed; sends waiting on them
//   return 0.
// - There is one set of windows per process: the layer is a shared library,
//   so that every module that links it (host, dealing libraries) sees the
//   same windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#define WINMSG_API __attribute__((visibility("default")))

namespace winmsg {

using HWND = std::uintptr_t;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The window procedure. Its result is what SendMessage answers.
using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Completion of SendMessageCallback, called on the sending thread.
using SendAsyncProc = void (*)(HWND, UINT, std::uintptr_t data, LRESULT result);

// Creates a window owned by the calling thread. Never fails.
WINMSG_API HWND CreateWindow(WindowProc proc);

// Destroys the window, its timers and its queued messages. Safe from inside
// its own procedure (the call in progress completes). False when unknown.
WINMSG_API bool DestroyWindow(HWND hwnd);

WINMSG_API bool IsWindow(HWND hwnd);

// The result of a window without a procedure of its own: 0.
WINMSG_API LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Queues the message behind every earlier posted message of the owner thread.
// False when the window does not exist.
WINMSG_API bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Posts WM_QUIT (wParam = exit code) to the calling thread; GetMessage
// answers false once every message posted before it has been taken.
WINMSG_API void PostQuitMessage(int exitCode);

// Calls the window procedure and answers its result. On the owner thread the
// call is direct. From another thread the caller blocks until the owner thread
// dispatches it, handling messages sent to its own windows meanwhile. Answers
// 0 when the window does not exist or is destroyed before it dispatches.
WINMSG_API LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Like SendMessage but returns at once. When callback is set it is called on
// the calling thread with the result, the next time that thread pumps (at
// once, after the direct call, on the owner thread itself). False when the
// window does not exist.
WINMSG_API bool SendMessageCallback(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, SendAsyncProc callback,
                                    std::uintptr_t data);

// Starts (or restarts) timer `id` of the window: every elapseMs the owner
// thread receives WM_TIMER with wParam = id. Expirations that find a WM_TIMER
// of the same timer not yet taken are merged into it. Answers id, or 0 when
// the window does not exist or id is 0. An elapse of 0 counts as 1 ms.
WINMSG_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);

// Stops the timer and drops its pending WM_TIMER. False when there was none.
WINMSG_API bool KillTimer(HWND hwnd, UINT_PTR id);

// Waits for the next message of the calling thread: posted messages in the
// order they were posted, then WM_QUIT, then due timers. Sent messages are
// handled inside. False for WM_QUIT.
WINMSG_API bool GetMessage(MSG& msg);

// Takes the next message without waiting; false when there is none. With
// remove false the message stays queued.
WINMSG_API bool PeekMessage(MSG& msg, bool remove = true);

// The same, for the first message numbered first to last (both 0: any),
// looking past the others, which keep their places.
WINMSG_API bool PeekMessage(MSG& msg, UINT first, UINT last, bool remove = true);

// Calls the procedure of msg.hwnd with the message; 0 when it has none.
WINMSG_API LRESULT DispatchMessage(const MSG& msg);

// Dispatches the calling thread's messages for `wait` (with 0: those that are
// there now), returning early when it takes WM_QUIT. Answers the number of
// messages handled, sent messages and send callbacks included.
WINMSG_API int PumpMessages(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// Milliseconds of a steady clock, wrapping at 2^32.
WINMSG_API std::uint32_t GetTickCount();

} // namespace winmsg
