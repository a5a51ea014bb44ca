// IStream over a file, as the file writer's input pin hands it out. One cursor per
// stream: not for concurrent use without the caller's lock.
#pragma once

#include "platform/objidl.h"

constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
constexpr DWORD STGM_CREATE = 0x00001000;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

// grfMode: access (STGM_READ, STGM_WRITE, STGM_READWRITE) plus STGM_CREATE to truncate or
// create; fCreate TRUE creates a missing file (without STGM_CREATE an existing one is an
// error). Sharing modes and attributes are accepted and not enforced; pstmTemplate must be
// null. Read, Write, Seek, SetSize, Commit and Stat work; the other methods return
// E_NOTIMPL. Read returns S_FALSE when the end of the file came before cb bytes. OS errors
// come back as HRESULT_FROM_WIN32 (a full disk as ERROR_DISK_FULL). Every few megabytes
// written, the disk writes of what is written so far are started without waiting for them,
// as Windows' lazy writer does, so that a final Commit or flush finds little left to write.
HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                               IStream* pstmTemplate, IStream** ppstm);
