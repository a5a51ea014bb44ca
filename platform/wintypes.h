// The platform's basic scalar types, sized as on 64-bit Windows (LONG and ULONG are 32 bits).
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using INT_PTR = intptr_t;
using SIZE_T = size_t;
using HRESULT = int32_t;
using WCHAR = char16_t;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using HANDLE = void*;
using HMODULE = struct HINSTANCE__*;
using HINSTANCE = HMODULE;
using FARPROC = void (*)();
using REFERENCE_TIME = LONGLONG;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define STDMETHODCALLTYPE
#define WINAPI
// C linkage keeps the exported name unmangled, so it can be looked up by its plain name.
#define STDAPI extern "C" HRESULT
// Together with PURE this declares an interface method: STDMETHOD(LockServer)(BOOL lock) PURE
// becomes virtual HRESULT LockServer(BOOL lock) = 0.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

// UTF-16 literals, written u"..." here and L"..." where WCHAR is wchar_t.
#define WSTR(s) u##s

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// The first character lands in the lowest byte, so 'R','I','F','F' gives 0x46464952, which
// little-endian memory holds in reading order. Going through BYTE first keeps a negative char from
// sign-extending over the other three positions.
#define MAKEFOURCC(a, b, c, d)                                                                    \
    (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
     (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |                                           \
     (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))

// Stops the build if LONG ever becomes the native long, which is 64 bits on LP64 systems and would
// double RECT to 32 bytes.
static_assert(sizeof(LONG) == 4 && sizeof(RECT) == 16);
