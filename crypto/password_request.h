// Obtaining a password for a filter that needs a key: shared by the muxer and the demuxer.
#pragma once

#include "crypto/crypto_config.h"

// The result of a filter operation that needed a key when none could be set.
inline constexpr HRESULT E_KEY_NOT_SET = MakeHresult(0x800706D5);

// Does nothing when the filter already has a key. Otherwise asks hostProvider (the one
// set through ICryptoConfig, may be null) or, without one, a built-in prompt created for
// this request, for the password of fileName (may be null) and sets it through config.
// A failure of the provider or of SetPassword is returned as it is; E_KEY_NOT_SET when
// no key is set afterwards (the user cancelled, the provider had no password).
[[nodiscard]] HRESULT ObtainPassword(ICryptoConfig* config, IPasswordProvider* hostProvider,
                                     LPCWSTR fileName);
