/*
 * Exercises a registry kept in a text file: the Windows calls on keys and values, the string
 * helpers beside them, the in-memory RegTree with its text form, and store transactions. Each test
 * that touches the store first constructs a ScopedRegistry, whose File() is then checked for
 * existence, damaged or read back. Persistence and locking are tested with forked children, which
 * share that file with the parent but not its memory. A child reports only through its exit
 * status, because a gtest failure recorded in the child would never reach the parent.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/mediaguids.h"
#include "platform/registry.h"
#include "platform/registrystore.h"
#include "platform/registrytree.h"
#include "platform/registryvalues.h"
#include "platform/stockclasses.h"
#include "support/scoped_registry.h"

namespace {

WString GuidText(REFGUID guid) {
    return Utf8ToWide(GuidToString(guid));
}

// Creates the key with any missing parents, or opens it if it exists. The caller must close the
// returned handle. A failure is recorded without ending the test, since the ASSERT macros cannot
// be used in a function that returns a value.
HKEY Create(const WString& path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              access, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

// Runs body in a child process and returns its exit status.
template <class F>
int InChild(F body) {
    // The child leaves through _exit, so it never unwinds the test's frames: the ScopedRegistry it
    // inherited is destroyed in the parent alone, and no exit handlers run twice.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no real exit status (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Registry, FreshRegistryHoldsThePlatformsOwnEntries) {
    ScopedRegistry registry;
    // Comparing the whole list means that one extra built-in subkey fails the test as surely as a
    // missing one.
    EXPECT_EQ(ListRegSubkeys(u"Media Type"), std::vector<WString>{GuidText(MEDIATYPE_Stream)});
    // An empty value name stands for the key's default value.
    EXPECT_EQ(ReadRegString(u"CLSID\\" + GuidText(CLSID_AsyncReader), u""),
              u"File Source (Async.)");
    EXPECT_EQ(ReadRegString(u"CLSID\\" + GuidText(CLSID_FileWriter) + u"\\InprocServer32",
                            u"ThreadingModel"),
              u"Both");
    // Reading alone writes nothing.
    EXPECT_FALSE(std::ifstream(registry.File()).good());
}

TEST(Registry, ValuesKeepTypeAndBytesAndReportSizes) {
    ScopedRegistry registry;
    HKEY key = Create(u"Test\\Values");
    // The order of the cases matters: values are created in this order, and the enumeration checks
    // further down address them by index.
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> bytes;
    } cases[] = {
        {u"", REG_SZ, RegTree::StringBytes(u"default")},
        {u"Text", REG_SZ, RegTree::StringBytes(u"tab\there, 100%, Grüße\nnext")},
        {u"Number", REG_DWORD, {0x00, 0x00, 0x60, 0x00}},
        {u"Blob", REG_BINARY, {0x02, 0x00, 0x00, 0x00, 0xFF, 0x25, 0x0A}},
        {u"Empty", REG_BINARY, {}},
        {u"Unterminated", REG_SZ, {'a', 0, 'b', 0}},  // kept as given, like Windows does
        {u"Name\twith tab", REG_SZ, RegTree::StringBytes(u"x")},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.bytes.data(),
                                 static_cast<DWORD>(c.bytes.size())),
                  ERROR_SUCCESS);
    }
    // The key is reopened below under a differently cased path, so that open also proves that
    // lookup ignores case. It asks for KEY_READ only, which the refused write near the end depends
    // on.
    RegCloseKey(key);
    // A new handle, reading what is on disk as another process would.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"TEST\\values", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const Case& c : cases) {
        DWORD type = 0;
        DWORD size = 0;
        // Without a data buffer the call reports type and size and succeeds, rather than returning
        // ERROR_MORE_DATA.
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.bytes.size());
        // Four spare bytes with a known filler let the comparison catch a wrong size or missing
        // bytes. Blob, for example, has 7 bytes: the buffer is 11 long, the call is told 11 and
        // must answer 7.
        std::vector<BYTE> data(size + 4, 0xCC);
        // Skipped for the empty value, where size - 1 would wrap round to the largest DWORD.
        if (size > 0) {
            DWORD small = size - 1;
            EXPECT_EQ(RegQueryValueExW(key, c.name, nullptr, nullptr, data.data(), &small),
                      ERROR_MORE_DATA);
            // The refused call still reports the size needed: for Blob, 6 goes in and 7 comes
            // back.
            EXPECT_EQ(small, size);
        }
        DWORD big = static_cast<DWORD>(data.size());
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, nullptr, data.data(), &big),
                  ERROR_SUCCESS);
        data.resize(big);
        EXPECT_EQ(data, c.bytes);
    }
    // Values enumerate in creation order; a short name buffer is refused.
    WCHAR name[32];
    DWORD chars = 32;
    // Index 2 follows the default value (0) and Text (1). On input chars is the room in the
    // buffer, on output the length of the name without its terminator.
    ASSERT_EQ(RegEnumValueW(key, 2, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(WString(name, chars), u"Number");
    // Number has six characters, so a buffer of six has no room for the terminator.
    chars = 6;
    EXPECT_EQ(RegEnumValueW(key, 2, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    chars = 32;
    // Seven values were set, at indexes 0 to 6, so 7 is the first index past the end.
    EXPECT_EQ(RegEnumValueW(key, 7, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    // Opened for reading only: no writes.
    EXPECT_EQ(RegSetValueExW(key, u"Text", 0, REG_BINARY, nullptr, 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST(Registry, KeysCreateOpenEnumerateAndDelete) {
    ScopedRegistry registry;
    DWORD disposition = 0;
    HKEY key = nullptr;
    // One call creates all three levels. The disposition speaks of the last one, deep.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Tree\\b\\deep", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // Differs from the existing key only in case, so it must open that key and not create a
    // sibling.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"tree\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    RegCloseKey(Create(u"Tree\\A"));
    RegCloseKey(Create(u"Tree\\c"));
    // The keys were created in the order b, A, c, so the listing is sorted by name. The key b also
    // keeps its first spelling although it was later opened as B.
    EXPECT_EQ(ListRegSubkeys(u"Tree"), (std::vector<WString>{u"A", u"b", u"c"}));

    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Tree\\missing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // An empty path component makes the path malformed, which is a different error from a key that
    // is not there.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Tree\\\\b", 0, KEY_READ, &key),
              ERROR_INVALID_PARAMETER);
    // This root is not accepted at all, so the error concerns the handle and not a missing key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Tree", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);

    // This handle stays open while its key is deleted, to show what becomes of it.
    HKEY deep = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Tree\\b\\deep", 0, KEY_ALL_ACCESS, &deep),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Tree\\b"), ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Tree\\b"), ERROR_SUCCESS);
    // The handle outlives its key: writing through it fails instead of bringing the key back, yet
    // it must still be closed.
    EXPECT_EQ(RegSetValueExW(deep, u"x", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
    RegCloseKey(deep);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Tree\\A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Tree\\A"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Tree\\A"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ListRegSubkeys(u"Tree"), std::vector<WString>{u"c"});
    EXPECT_EQ(RegCloseKey(deep), ERROR_INVALID_HANDLE);  // already closed
}

TEST(Registry, DamagedFileIsReportedAndNeverOverwritten) {
    ScopedRegistry registry;
    ASSERT_EQ(WriteRegString(u"Kept", u"", u"value"), ERROR_SUCCESS);
    {
        // The inner scope closes the stream, so the bad line is on disk before the next read.
        // Appending leaves the valid text in front of it untouched.
        std::ofstream file(registry.File(), std::ios::app);
        file << "garbage line\n";
    }
    // One bad line makes the whole file unreadable, even for Kept, which was stored before it.
    EXPECT_EQ(ReadRegString(u"Kept", u""), std::nullopt);
    // The write has to fail too: storing a tree that lacks the unread contents would wipe out what
    // the damaged file still holds.
    EXPECT_EQ(WriteRegString(u"Other", u"", u"x"), static_cast<LSTATUS>(ERROR_CANTREAD));
    std::ifstream file(registry.File());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("garbage line"), std::string::npos);
}

TEST(Registry, TextFormRoundTripsUnusualNamesAndBytes) {
    RegTree tree;
    bool created = false;
    // The path is given as separate names, here with characters that the line-based, tab-separated
    // text form has to escape.
    RegKeyNode& key = tree.Create({u"100%", u"tab\tand\nnewline", u"\u00e9t\u00e9"}, &created);
    // The data holds a literal percent sequence. If the percent sign were not escaped when
    // written, parsing would turn %41 into A.
    key.SetValue(u"", REG_SZ, RegTree::StringBytes(u"%41 is not A"));
    key.SetValue(u"lone surrogate", REG_SZ,
                 {0x00, 0xD8, 0x00, 0x00});  // not valid UTF-16: kept as hex
    key.SetValue(u"odd", REG_BINARY, {0x01, 0x02, 0x03});
    std::optional<RegTree> back = RegTree::Parse(tree.Serialize());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Serialize(), tree.Serialize());
    // Looks the key up in another case, to show that a parsed tree matches names as loosely as the
    // live registry does.
    const RegKeyNode* found = back->Find({u"100%", u"TAB\tAND\nNEWLINE", u"\u00e9t\u00e9"});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->FindValue(u"lone surrogate")->data,
              (std::vector<BYTE>{0x00, 0xD8, 0x00, 0x00}));
    // The bad texts include an empty file, a header without its newline, another format number, an
    // empty key name, a percent escape cut off after one digit, three hex digits that cannot form
    // whole bytes, and an empty path component.
    for (const char* bad :
         {"", "talvern-registry 1", "talvern-registry 2\n", "talvern-registry 1\nK\t\n",
          "talvern-registry 1\nV\tx\t1\ts\t%4\n", "talvern-registry 1\nV\tx\t1\tx\tabc\n",
          "talvern-registry 1\nK\ta\\\\b\n"}) {
        EXPECT_FALSE(RegTree::Parse(bad).has_value()) << bad;
    }
}

TEST(Registry, ChangesPersistAcrossProcesses) {
    ScopedRegistry registry;
    // The parent reads first, so that it holds the old contents when the child writes.
    EXPECT_EQ(ReadRegString(u"Shared", u""), std::nullopt);
    ASSERT_EQ(InChild([] {
                  return WriteRegString(u"Shared", u"", u"from child") == ERROR_SUCCESS ? 0 : 1;
              }),
              0);
    EXPECT_EQ(ReadRegString(u"Shared", u""), u"from child");
    ASSERT_EQ(WriteRegString(u"Shared", u"", u"from parent"), ERROR_SUCCESS);
    EXPECT_EQ(InChild([] { return ReadRegString(u"Shared", u"") == u"from parent" ? 0 : 1; }), 0);
    // A deletion by another process must reach the parent as well, not only new or changed values.
    EXPECT_EQ(InChild([] {
                  return RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Shared") == ERROR_SUCCESS ? 0 : 1;
              }),
              0);
    EXPECT_EQ(ReadRegString(u"Shared", u""), std::nullopt);
}

TEST(Registry, ConcurrentWritersInSeparateProcessesLoseNothing) {
    ScopedRegistry registry;
    constexpr int kPerWriter = 100;
    std::vector<pid_t> children;
    // The writers use separate names, a0 to a99 and b0 to b99, so any key missing at the end was
    // lost by one writer storing over the other's change.
    for (char16_t writer : {u'a', u'b'}) {
        pid_t pid = fork();
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kPerWriter; ++i) {
                WString name = WString(u"Race\\") + writer + Utf8ToWide(std::to_string(i));
                failures += WriteRegString(name, u"", name) != ERROR_SUCCESS;
            }
            // Leaving here also keeps the child from going on with the loop and forking children
            // of its own.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Waiting starts only after both children are forked, so that their writes can overlap.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<WString> keys = ListRegSubkeys(u"Race");
    EXPECT_EQ(keys.size(), 2u * kPerWriter);
    // Each value repeats its key's path, so data stored under the wrong key would show.
    for (const WString& key : keys) EXPECT_EQ(ReadRegString(u"Race\\" + key, u""), u"Race\\" + key);
}

namespace {

// Whether process `pid` waits for a file lock.
bool WaitsForALock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    // The spaces keep process 12 from matching a line about process 123.
    const std::string marker = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);) {
        // In /proc/locks an arrow marks an entry that is blocked, as opposed to a lock that is
        // held.
        if (line.find("->") != std::string::npos && line.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

// A registration removes its keys and writes them again. Another process that reads in
// the middle of it (held there by construction: it asks once the first half is written)
// must see all of the change or none of it.
TEST(Registry, ReaderInTheMiddleOfATransactionSeesAllOfIt) {
    ScopedRegistry registry;
    ASSERT_EQ(WriteRegString(u"Pair\\a", u"", u"old"), ERROR_SUCCESS);
    ASSERT_EQ(WriteRegString(u"Pair\\b", u"", u"old"), ERROR_SUCCESS);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // Forked before the transaction starts, so the child inherits no open transaction and has to
    // ask for access like any other process.
    const pid_t reader = fork();
    if (reader == 0) {
        char byte = 0;
        // Holds the reader until the parent has written half of the change. Exit status 3 means
        // the signal never came, 2 that the values were not both new.
        if (read(go[0], &byte, 1) != 1) _exit(3);
        const auto a = ReadRegString(u"Pair\\a", u"");
        const auto b = ReadRegString(u"Pair\\b", u"");
        _exit(a == u"new" && b == u"new" ? 0 : 2);
    }
    {
        registry_store::Transaction change;
        ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Pair"), ERROR_SUCCESS);
        ASSERT_EQ(WriteRegString(u"Pair\\a", u"", u"new"), ERROR_SUCCESS);
        EXPECT_EQ(ReadRegString(u"Pair\\b", u""), std::nullopt);  // this thread sees its own change
        // At this moment Pair\a is new and Pair\b is gone, so a reader that is let through now
        // would exit with 2.
        ASSERT_EQ(write(go[1], "x", 1), 1);
        bool waiting = false;
        // Polls up to 1000 times at 10 ms, about ten seconds, and stops as soon as the reader is
        // seen blocked. Only then is the second half written.
        for (int i = 0; i < 1000 && !(waiting = WaitsForALock(reader)); ++i) usleep(10000);
        EXPECT_TRUE(waiting) << "the reader was not held back";
        ASSERT_EQ(WriteRegString(u"Pair\\b", u"", u"new"), ERROR_SUCCESS);
        ASSERT_EQ(change.Commit(), ERROR_SUCCESS);
    }
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(go[0]);
    close(go[1]);
}

TEST(Registry, TransactionStoresOnlyAtItsOutermostCommit) {
    ScopedRegistry registry;
    {
        // Leaves its scope without Commit, which discards the write: the value is gone and no file
        // was created.
        registry_store::Transaction dropped;
        ASSERT_EQ(WriteRegString(u"Dropped", u"", u"x"), ERROR_SUCCESS);
    }
    EXPECT_EQ(ReadRegString(u"Dropped", u""), std::nullopt);
    EXPECT_FALSE(std::ifstream(registry.File()).good());
    {
        registry_store::Transaction outer;
        {
            registry_store::Transaction inner;
            ASSERT_EQ(WriteRegString(u"Kept", u"", u"x"), ERROR_SUCCESS);
            // The nested commit succeeds but only hands its change to the outer transaction, as
            // the missing file shows.
            EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
        }
        EXPECT_FALSE(std::ifstream(registry.File()).good());  // nothing stored yet
        EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(InChild([] { return ReadRegString(u"Kept", u"") == u"x" ? 0 : 1; }), 0);
}
