/*
 * Turns an HRESULT into message text that ends with the code in hexadecimal, preceded by plain
 * words for the codes in a small table.
 */
#include "tools/hresult_text.h"

#include <cstdio>

#include "platform/lasterror.h"

std::string DescribeHresult(HRESULT hr) {
    const struct {
        HRESULT code;
        const char* text;
    } known[] = {
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "no such file"},
        {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "no such folder"},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "permission denied"},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "no space left on the device"},
        {HRESULT_FROM_WIN32(ERROR_READ_FAULT), "read error"},
        {HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), "write error"},
        {E_OUTOFMEMORY, "out of memory"},
        {NTE_BAD_DATA, "the data does not decrypt"},
    };
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    // E_OUTOFMEMORY gives "out of memory (0x8007000E)"; a code that is not listed, such as E_FAIL,
    // gives "error 0x80004005".
    for (const auto& k : known) {
        if (k.code == hr) return std::string(k.text) + " (" + code + ")";
    }
    return std::string("error ") + code;
}
