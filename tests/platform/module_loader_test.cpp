/*
 * Exercises the Windows module calls on a platform whose libraries are shared objects: loading by
 * name, finding entries, and getting from an address to a module and its path. One built-in module
 * answers to its Windows name, while other names go to the system's linker. Failures are told by a
 * null or false result, with the reason read from GetLastError straight afterwards.
 */
#include "platform/module_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/wstring.h"

TEST(ModuleLoader, BuiltinAdvapiResolvesByNameInAnyCase) {
    for (LPCWSTR name : {u"Advapi32.dll", u"ADVAPI32.DLL", u"advapi32"}) {
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr) << WideToUtf8(name);
        EXPECT_NE(GetProcAddress(module, "CryptEncrypt"), nullptr);
        EXPECT_EQ(GetProcAddress(module, "cryptencrypt"), nullptr);  // entry names are exact
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(ModuleLoader, MissingModulesAndBadHandlesFail) {
    EXPECT_EQ(LoadLibraryW(u"nosuchmodule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/libnothing.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The variable's own address serves as a handle that is not null but that no load ever
    // returned.
    HMODULE bogus = reinterpret_cast<HMODULE>(&bogus);
    EXPECT_EQ(GetProcAddress(bogus, "x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(bogus));
}

TEST(ModuleLoader, SharedLibrariesLoadThroughTheLinker) {
    HMODULE module = LoadLibraryW(u"libm.so.6");
    ASSERT_NE(module, nullptr);
    using Cosine = double (*)(double);
    // The lookup returns an untyped entry, which must be cast to its true signature before it is
    // called.
    auto cosine = reinterpret_cast<Cosine>(GetProcAddress(module, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);

    WCHAR path[512];
    DWORD length = GetModuleFileNameW(module, path, 512);
    ASSERT_GT(length, 0u);
    EXPECT_NE(WideToUtf8(path).find("libm"), std::string::npos);
    // Too small a buffer: truncated, terminated, and reported.
    WCHAR small[4];
    // The size counts the terminator, so three characters of the path fit. A truncated call
    // returns the buffer size, 4, not the 3 characters copied.
    EXPECT_EQ(GetModuleFileNameW(module, small, 4), 4u);
    EXPECT_EQ(small[3], 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(FreeLibrary(module));
}

namespace {
// Never called; its address is a point known to lie in this program's code.
int AddressInThisProgram() {
    return 1;
}
}  // namespace

TEST(ModuleLoader, CodeFindsItsOwnModuleAndPath) {
    HMODULE self = nullptr;
    // With the address flag the second argument is a place inside the module rather than a name,
    // hence the cast.
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&AddressInThisProgram), &self));
    WCHAR own[1024];
    WCHAR program[1024];
    ASSERT_GT(GetModuleFileNameW(self, own, 1024), 0u);
    // A null handle stands for the main program.
    ASSERT_GT(GetModuleFileNameW(nullptr, program, 1024), 0u);
    EXPECT_EQ(WString(own), WString(program));
    EXPECT_TRUE(FreeLibrary(self));  // no reference was taken: nothing to drop

    // The platform itself is a shared library of its own, as the system's libraries are.
    HMODULE platform = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&GetModuleHandleExW), &platform));
    ASSERT_GT(GetModuleFileNameW(platform, own, 1024), 0u);
    EXPECT_NE(WString(own), WString(program));
}
