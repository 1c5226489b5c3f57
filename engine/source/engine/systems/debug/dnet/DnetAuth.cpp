// Key file and challenge proof of the tool link (OpenSSL's HMAC and random source). The key file
// is opened without following links and checked on the open descriptor, so what is checked is
// what is read.
#include "engine/systems/debug/dnet/DnetAuth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qevo {

// Supplies both halves of the link's authentication: getting the key from disk and proving
// knowledge of it. dnetLoadKey reads the file or, when allowed, creates it through createKeyFile,
// and wipes the caller's buffer if the file fails a check. For each connection, dnetMakeNonce
// gives the challenge and dnetCheckProof recomputes the proof with dnetProve to compare it with
// the answer. No state is kept here: callers own the key and nonce buffers and end with
// dnetForgetKey.
const char* const kDnetAuthChallengeType = "hub.auth";
const char* const kDnetAuthAnswerType = "r.hub.auth";

QEerrno dnetDefaultKeyPath(char* out, uint32_t capacity)
{
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    int n = 0;
    // A relative XDG_CONFIG_HOME is ignored and HOME is used instead, so the key's place does not
    // depend on the working directory.
    if (config != nullptr && config[0] == '/')
        n = snprintf(out, capacity, "%s/tumblewheel/dnet.key", config);
    else if (home != nullptr && home[0] != '\0')
        n = snprintf(out, capacity, "%s/.config/tumblewheel/dnet.key", home);
    else
        return qeSetErrno(QE_ENOENT);
    // snprintf returns the length without the terminator, so a result equal to the capacity was
    // already cut short. A 7-character HOME gives a 36-character path and needs a capacity of 37.
    if (n < 0 || uint32_t(n) >= capacity)
        return qeSetErrno(QE_ENAMETOOLONG);
    return QE_OK;
}

// Makes every missing folder of `path`'s parent with mode 0700.
static void makeParentFolders(const char* path)
{
    char folder[4096];
    snprintf(folder, sizeof(folder), "%s", path);
    // Starts past the first character so that a leading slash does not yield an empty name.
    // "/a/b/k" makes "/a" and then "/a/b", but not "/a/b/k".
    for (char* p = folder + 1; *p != '\0'; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        // The result is ignored because a folder that exists already fails here too. A real
        // failure shows when the key file is opened.
        mkdir(folder, 0700);
        *p = '/';
    }
}

static QEerrno createKeyFile(const char* path, uint8_t key[kDnetKeyBytes])
{
    makeParentFolders(path);
    // The key is drawn before the file is opened, so a failing random source leaves no file
    // behind.
    if (RAND_bytes(key, int(kDnetKeyBytes)) != 1)
        return qeSetErrno(QE_EIO);
    // O_EXCL lets only one process create the file. The loser gets QE_EEXIST, which dnetLoadKey
    // treats as a cue to read the file and not as an error.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? QE_EEXIST : qeSetErrno(QE_EIO);
    bool written = write(fd, key, kDnetKeyBytes) == ssize_t(kDnetKeyBytes) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        // A partly written file would fail the size check on every later load, so it is removed
        // and the next load can create it again.
        unlink(path);
        OPENSSL_cleanse(key, kDnetKeyBytes);
        return qeSetErrno(QE_EIO);
    }
    return QE_OK;
}

QEerrno dnetLoadKey(const char* path, bool create, uint8_t key[kDnetKeyBytes])
{
    if (path == nullptr || path[0] == '\0')
        return qeSetErrno(QE_EINVAL);
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        QEerrno made = createKeyFile(path, key);
        // On success the new key is already in `key`, so the file is not read back.
        if (made != QE_EEXIST) // another process made it first: read theirs
            return made;
        fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return qeSetErrno(errno == ENOENT ? QE_ENOENT : QE_EIO);
    struct stat info;
    QEerrno result = QE_OK;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        result = QE_EIO;
    else if ((info.st_mode & 077) != 0 || info.st_uid != geteuid())
        result = QE_EACCES; // a key others can read proves nothing
    else if (info.st_size != off_t(kDnetKeyBytes) || read(fd, key, kDnetKeyBytes) != ssize_t(kDnetKeyBytes))
        result = QE_EIO;
    close(fd);
    if (result != QE_OK) {
        // A short read may have put part of the key in the buffer, so the buffer is wiped on every
        // failed check.
        OPENSSL_cleanse(key, kDnetKeyBytes);
        return qeSetErrno(result);
    }
    return QE_OK;
}

void dnetForgetKey(uint8_t key[kDnetKeyBytes])
{
    // A plain memset on memory that is not read again may be optimised away; OPENSSL_cleanse is
    // not.
    OPENSSL_cleanse(key, kDnetKeyBytes);
}

QEerrno dnetMakeNonce(uint8_t nonce[kDnetNonceBytes])
{
    return RAND_bytes(nonce, int(kDnetNonceBytes)) == 1 ? QE_OK : qeSetErrno(QE_EIO);
}

void dnetProve(const uint8_t key[kDnetKeyBytes], const uint8_t nonce[kDnetNonceBytes], uint8_t proof[kDnetProofBytes])
{
    unsigned int length = kDnetProofBytes;
    // SHA-256 yields 32 bytes, exactly kDnetProofBytes, so the proof fills the caller's array.
    HMAC(EVP_sha256(), key, int(kDnetKeyBytes), nonce, kDnetNonceBytes, proof, &length);
}

bool dnetCheckProof(const uint8_t key[kDnetKeyBytes], const uint8_t nonce[kDnetNonceBytes], const uint8_t* answer,
                    uint32_t length)
{
    // The length must be settled first, since the comparison reads all 32 bytes of `answer`.
    if (answer == nullptr || length != kDnetProofBytes)
        return false;
    uint8_t expected[kDnetProofBytes];
    dnetProve(key, nonce, expected);
    bool same = CRYPTO_memcmp(expected, answer, kDnetProofBytes) == 0;
    // The expected proof is itself a valid answer to this nonce, so it does not stay on the stack.
    OPENSSL_cleanse(expected, sizeof(expected));
    return same;
}

} // namespace qevo
