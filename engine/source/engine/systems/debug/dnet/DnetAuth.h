// Proof that a tool on the link holds the user's key. After each connect the game sends
// "hub.auth" with a fresh 32-byte random nonce; the tool answers "r.hub.auth" with
// HMAC-SHA256(key, nonce). A fresh nonce per connection makes an answer useless on any other.
// The key is 32 random bytes in a file only its owner may read: <config folder>/dnet.key, where
// the config folder is $XDG_CONFIG_HOME/tumblewheel (else ~/.config/tumblewheel).
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

enum : uint32_t {
    kDnetKeyBytes = 32,
    kDnetNonceBytes = 32,
    kDnetProofBytes = 32,
};

// Record type names of the exchange.
extern const char* const kDnetAuthChallengeType; // "hub.auth"
extern const char* const kDnetAuthAnswerType;    // "r.hub.auth"

// The default key path into `out` (NUL-terminated). 36 when it does not fit, 2 without a home.
QEerrno dnetDefaultKeyPath(char* out, uint32_t capacity);
// Reads the key at `path`; with `create`, makes the file (and its folder, mode 0700) with a new
// random key and mode 0600 when it is absent. 13 when group or others may read or write the file
// or another user owns it; 5 when it does not hold exactly 32 bytes or cannot be read; 2 when
// absent and not created.
QEerrno dnetLoadKey(const char* path, bool create, uint8_t key[kDnetKeyBytes]);
// Overwrites a key copy that is no longer needed.
void dnetForgetKey(uint8_t key[kDnetKeyBytes]);
// 5 when the system's random source fails.
QEerrno dnetMakeNonce(uint8_t nonce[kDnetNonceBytes]);
void dnetProve(const uint8_t key[kDnetKeyBytes], const uint8_t nonce[kDnetNonceBytes], uint8_t proof[kDnetProofBytes]);
// Constant-time check of an answer of `length` bytes.
bool dnetCheckProof(const uint8_t key[kDnetKeyBytes], const uint8_t nonce[kDnetNonceBytes], const uint8_t* answer,
                    uint32_t length);

} // namespace qevo
