// CryptoAPI: provider contexts, MD5 hashes, AES-128 keys derived from a hash, and block
// encryption, with the published signatures. Reached by modules through
// LoadLibraryW(u"Advapi32.dll") and GetProcAddress, as on Windows.
//
// What this provider offers: PROV_RSA_AES contexts for the Microsoft AES provider names
// (and the default provider of the type), CALG_MD5 hashes, CALG_AES_128 keys from
// CryptDeriveKey, ECB mode and PKCS #5 padding. A key starts in CBC mode as on Windows;
// this provider does not implement CBC, so a key must be switched to ECB before use.
// Every failure returns FALSE and sets the thread's last error; all calls are safe to
// make from several threads at once, also on the same key.
#pragma once

#include "platform/hresult.h"
#include "platform/lasterror.h"

using ULONG_PTR = uintptr_t;
using HCRYPTPROV = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using ALG_ID = unsigned int;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD PROV_RSA_AES = 24;

inline constexpr char MS_ENH_RSA_AES_PROV_A[] =
    "Microsoft Enhanced RSA and AES Cryptographic Provider";
inline constexpr char MS_ENH_RSA_AES_PROV_XP_A[] =
    "Microsoft Enhanced RSA and AES Cryptographic Provider (Prototype)";

// CryptAcquireContext flags.
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;
constexpr DWORD CRYPT_NEWKEYSET = 0x00000008;
constexpr DWORD CRYPT_DELETEKEYSET = 0x00000010;
constexpr DWORD CRYPT_MACHINE_KEYSET = 0x00000020;
constexpr DWORD CRYPT_SILENT = 0x00000040;

// CryptDeriveKey flags; the key length in bits may sit in the upper 16 bits.
constexpr DWORD CRYPT_EXPORTABLE = 0x00000001;

constexpr ALG_ID CALG_MD5 = 0x00008003;
constexpr ALG_ID CALG_AES_128 = 0x0000660E;

// Key parameters.
constexpr DWORD KP_IV = 1;
constexpr DWORD KP_PADDING = 3;
constexpr DWORD KP_MODE = 4;
constexpr DWORD KP_BLOCKLEN = 8;
constexpr DWORD KP_KEYLEN = 9;
constexpr DWORD KP_ALGID = 7;

constexpr DWORD PKCS5_PADDING = 1;
constexpr DWORD RANDOM_PADDING = 2;
constexpr DWORD ZERO_PADDING = 3;

constexpr DWORD CRYPT_MODE_CBC = 1;
constexpr DWORD CRYPT_MODE_ECB = 2;
constexpr DWORD CRYPT_MODE_OFB = 3;
constexpr DWORD CRYPT_MODE_CFB = 4;

BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                                 DWORD dwProvType, DWORD dwFlags);
BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                            HCRYPTHASH* phHash);
BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
BOOL WINAPI CryptDeriveKey(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTHASH hBaseData, DWORD dwFlags,
                           HCRYPTKEY* phKey);
BOOL WINAPI CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags);
BOOL WINAPI CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                             DWORD dwFlags);
BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash);
BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                         DWORD* pdwDataLen);
BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                         DWORD* pdwDataLen, DWORD dwBufLen);
BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey);
