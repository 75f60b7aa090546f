// Result codes of the runtime's calls. Values are the well-known 32-bit codes
// that every caller and server of the process compares against.
#pragma once

#include <cstdint>

namespace com {

using HRESULT = std::int32_t;
using SCODE = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT code(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;

constexpr HRESULT E_NOTIMPL = code(0x80004001);
constexpr HRESULT E_NOINTERFACE = code(0x80004002);
constexpr HRESULT E_POINTER = code(0x80004003);
constexpr HRESULT E_ABORT = code(0x80004004);
constexpr HRESULT E_FAIL = code(0x80004005);
constexpr HRESULT E_PENDING = code(0x8000000A);
constexpr HRESULT E_UNEXPECTED = code(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = code(0x8007000E);
constexpr HRESULT E_INVALIDARG = code(0x80070057);

constexpr HRESULT CLASS_E_NOAGGREGATION = code(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = code(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = code(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = code(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = code(0x80040152);
constexpr HRESULT REGDB_E_INVALIDVALUE = code(0x80040153);
constexpr HRESULT REGDB_E_CLASSNOTREG = code(0x80040154);
constexpr HRESULT CONNECT_E_NOCONNECTION = code(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = code(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = code(0x80040202);
constexpr HRESULT CO_E_NOTINITIALIZED = code(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = code(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = code(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = code(0x800401F9);
constexpr HRESULT CO_E_OBJNOTREG = code(0x800401FB);

constexpr HRESULT RPC_E_CHANGED_MODE = code(0x80010106);
constexpr HRESULT RPC_E_WRONG_THREAD = code(0x8001010E);
constexpr HRESULT RPC_E_DISCONNECTED = code(0x80010108);
constexpr HRESULT RPC_E_SERVERFAULT = code(0x80010105);

constexpr HRESULT DISP_E_MEMBERNOTFOUND = code(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = code(0x80020005);
constexpr HRESULT DISP_E_BADVARTYPE = code(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = code(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = code(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = code(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = code(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = code(0x8002000F);
constexpr HRESULT DISP_E_ARRAYISLOCKED = code(0x8002000D);

} // namespace com
