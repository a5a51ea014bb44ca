// HRESULT values with their published numbers, and the success and failure tests.
#pragma once

#include "platform/wintypes.h"
#include "winext/com_helpers.h"

// Tests the sign bit only, so S_FALSE and the VFW_S_ codes count as success. Code that needs a
// full success has to compare with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// Severity goes to bit 31, the facility to the bits from 16 up and the code to the low 16.
// MAKE_HRESULT(1, FACILITY_ITF, 0x200) gives 0x80040200, the value of VFW_E_INVALIDMEDIATYPE.
// Nothing is masked, so a code above 0xFFFF would spill into the facility.
#define MAKE_HRESULT(sev, fac, code)                                                               \
    static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) | \
                         static_cast<uint32_t>(code))

constexpr uint32_t FACILITY_ITF = 4;
// The 7 in 0x8007xxxx, the prefix that HRESULT_FROM_WIN32 puts on a Win32 error.
constexpr uint32_t FACILITY_WIN32 = 7;

// A Win32 error code as an HRESULT: 0 and values that are already HRESULTs stay as they are.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
    // The signed comparison lets 0 and values with the top bit set through. Others keep their low
    // 16 bits under 0x8007: 5 becomes 0x80070005, which is E_ACCESSDENIED, and 87 (0x57) becomes
    // E_INVALIDARG.
    return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code)
                                           : MakeHresult((code & 0x0000FFFFu) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
// A success code despite its name. It is also not what Win32 error 1 turns into, which is
// 0x80070001.
constexpr HRESULT S_FALSE = 1;
// The same value as S_OK, so the two compare equal.
constexpr HRESULT NOERROR = 0;

constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
// This and the next three carry the Win32 facility, so they equal the converted Win32 errors 5, 6,
// 14 and 87. The E_ codes above have facility 0 and match no converted error.
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
constexpr HRESULT E_HANDLE = MakeHresult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);

// The class and registration codes here use facility 4, the same as the DirectShow failures
// further down, which start at code 0x200.
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);
// Storage errors have facility 3. A missing file is 0x80030002 here but 0x80070002 when it comes
// through HRESULT_FROM_WIN32, so a check for one does not catch the other.
constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHresult(0x80030001);
constexpr HRESULT STG_E_FILENOTFOUND = MakeHresult(0x80030002);
constexpr HRESULT STG_E_MEDIUMFULL = MakeHresult(0x80030070);
constexpr HRESULT STG_E_WRITEFAULT = MakeHresult(0x8003001D);
constexpr HRESULT STG_E_READFAULT = MakeHresult(0x8003001E);
constexpr HRESULT STG_E_INVALIDPOINTER = MakeHresult(0x80030009);
constexpr HRESULT STG_E_SEEKERROR = MakeHresult(0x80030019);

// Cryptographic service provider errors (already HRESULTs, reported through GetLastError).
constexpr HRESULT NTE_BAD_UID = MakeHresult(0x80090001);
// The NTE_ values have their top bit set, so HRESULT_FROM_WIN32 passes them on unchanged when they
// come from GetLastError.
constexpr HRESULT NTE_BAD_HASH = MakeHresult(0x80090002);
constexpr HRESULT NTE_BAD_KEY = MakeHresult(0x80090003);
constexpr HRESULT NTE_BAD_LEN = MakeHresult(0x80090004);
constexpr HRESULT NTE_BAD_DATA = MakeHresult(0x80090005);
constexpr HRESULT NTE_BAD_ALGID = MakeHresult(0x80090008);
constexpr HRESULT NTE_BAD_FLAGS = MakeHresult(0x80090009);
constexpr HRESULT NTE_BAD_TYPE = MakeHresult(0x8009000A);
constexpr HRESULT NTE_BAD_KEYSET = MakeHresult(0x80090016);
constexpr HRESULT NTE_PROV_TYPE_NOT_DEF = MakeHresult(0x80090017);
constexpr HRESULT NTE_KEYSET_NOT_DEF = MakeHresult(0x80090019);
constexpr HRESULT NTE_BAD_KEYSET_PARAM = MakeHresult(0x8009001F);
constexpr HRESULT NTE_EXISTS = MakeHresult(0x8009000F);
constexpr HRESULT NTE_NO_MEMORY = MakeHresult(0x8009000E);
constexpr HRESULT NTE_FAIL = MakeHresult(0x80090020);

// DirectShow results.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHresult(0x00040103);
// Not the same as VFW_E_INVALID_MEDIA_TYPE (0x80040248), despite the near-identical name.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHresult(0x80040200);
constexpr HRESULT VFW_E_INVALIDSUBTYPE = MakeHresult(0x80040201);
constexpr HRESULT VFW_E_NEED_OWNER = MakeHresult(0x80040202);
// What a pin enumerator reports when the filter's pins have changed since it was created; the
// caller resets it and starts over.
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = MakeHresult(0x80040203);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHresult(0x80040204);
constexpr HRESULT VFW_E_FILTER_ACTIVE = MakeHresult(0x80040205);
constexpr HRESULT VFW_E_NO_TYPES = MakeHresult(0x80040206);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHresult(0x80040207);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHresult(0x80040208);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHresult(0x80040209);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHresult(0x8004020A);
constexpr HRESULT VFW_E_RUNTIME_ERROR = MakeHresult(0x8004020B);
constexpr HRESULT VFW_E_BUFFER_NOTSET = MakeHresult(0x8004020C);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeHresult(0x8004020D);
constexpr HRESULT VFW_E_BADALIGN = MakeHresult(0x8004020E);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeHresult(0x8004020F);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeHresult(0x80040210);
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHresult(0x80040211);
constexpr HRESULT VFW_E_SIZENOTSET = MakeHresult(0x80040212);
constexpr HRESULT VFW_E_NO_CLOCK = MakeHresult(0x80040213);
constexpr HRESULT VFW_E_NO_SINK = MakeHresult(0x80040214);
constexpr HRESULT VFW_E_NO_INTERFACE = MakeHresult(0x80040215);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHresult(0x80040216);
constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHresult(0x80040217);
constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHresult(0x80040218);
constexpr HRESULT VFW_E_CHANGING_FORMAT = MakeHresult(0x80040219);
constexpr HRESULT VFW_E_STATE_CHANGED = MakeHresult(0x80040223);
constexpr HRESULT VFW_E_NOT_STOPPED = MakeHresult(0x80040224);
constexpr HRESULT VFW_E_NOT_PAUSED = MakeHresult(0x80040225);
constexpr HRESULT VFW_E_NOT_RUNNING = MakeHresult(0x80040226);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHresult(0x80040227);
constexpr HRESULT VFW_E_START_TIME_AFTER_END = MakeHresult(0x80040228);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHresult(0x8004022A);
constexpr HRESULT VFW_E_SAMPLE_REJECTED = MakeHresult(0x8004022B);
constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = MakeHresult(0x8004022C);
constexpr HRESULT VFW_E_DUPLICATE_NAME = MakeHresult(0x8004022D);
// Differs from VFW_E_DUPLICATE_NAME only in the severity bit: here the filter was added, but under
// a changed name.
constexpr HRESULT VFW_S_DUPLICATE_NAME = MakeHresult(0x0004022D);
constexpr HRESULT VFW_E_TIMEOUT = MakeHresult(0x8004022E);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = MakeHresult(0x8004022F);
constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = MakeHresult(0x80040230);
constexpr HRESULT VFW_E_CIRCULAR_GRAPH = MakeHresult(0x80040231);
// Returned by GetState while a state change is still under way. SUCCEEDED accepts it, so a caller
// that waits for the change to finish must test for it by name.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = MakeHresult(0x00040237);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = MakeHresult(0x80040240);
constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = MakeHresult(0x80040241);
// Also passes SUCCEEDED, although some of the streams could not be rendered.
constexpr HRESULT VFW_S_PARTIAL_RENDER = MakeHresult(0x00040242);
constexpr HRESULT VFW_E_FILE_TOO_SHORT = MakeHresult(0x80040243);
constexpr HRESULT VFW_E_INVALID_CLSID = MakeHresult(0x80040247);
constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = MakeHresult(0x80040248);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHresult(0x80040249);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeHresult(0x80040251);
constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = MakeHresult(0x80040252);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHresult(0x8004025F);
// A different value from VFW_E_NO_TIME_FORMAT_SET (0x80040252), so the two are not interchangeable
// in comparisons.
constexpr HRESULT VFW_E_NO_TIME_FORMAT = MakeHresult(0x80040261);
constexpr HRESULT VFW_E_BUFFER_UNDERFLOW = MakeHresult(0x80040264);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = MakeHresult(0x80040265);
constexpr HRESULT VFW_E_NO_TRANSPORT = MakeHresult(0x80040266);
// A sample's GetTime returns this when only the start time is set; with neither time set it fails
// with VFW_E_SAMPLE_TIME_NOT_SET.
constexpr HRESULT VFW_S_NO_STOP_TIME = MakeHresult(0x00040270);
