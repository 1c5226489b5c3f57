// Helpers for the archive volume tests: building volumes with QeFSWriter, reading a file back
// through the decoding stages, and editing a plain index (re-CRC and re-mask afterwards).
#pragma once
#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "architecture/low_level/storage/archive/QeFSWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qevo {
class QeArchiveSigner;
class QeIAllocPool;
class QePublicKey;
} // namespace qevo

namespace qetest {

using Bytes = std::vector<uint8_t>;

extern const char* const kFSKeyA; // two valid key texts
extern const char* const kFSKeyB;

struct FSFile {
    std::string path;
    Bytes data;
    uint32_t flags;
};

// The build tree's test signer and the matching built-in public key.
const qevo::QeArchiveSigner& fsTestSigner();
const qevo::QePublicKey& fsTestPublicKey();

// A volume of `files`; signed by `signer` or plain when it is null. Fails the test on error.
// volumeName: the volume file the index names (null: the writer's default, "win_000.qfs").
Bytes fsBuildVolume(const std::vector<FSFile>& files, const qevo::QeArchiveSigner* signer, bool patch,
                    const char* keyText = kFSKeyA, uint32_t blockSize = 32768, const char* volumeName = nullptr);
// n letters in a repeating pattern that deflates well, varied by seed.
Bytes fsTextBytes(uint32_t n, uint32_t seed);

// Decodes every block of the (resolved) entry from `volumes`, indexed by chain-wide volume
// file number. *ok is false (with test failures) when a block does not decode exactly.
Bytes fsReadFile(qevo::QeFSEntry e, const std::vector<const Bytes*>& volumes, bool* ok);

// Unmasks the header of a plain volume's index, calls `edit` on the plaintext (index size
// minus 2 bytes), then stores a fresh CRC and masks it again.
Bytes fsEditPlain(const Bytes& volume, const std::function<void(uint8_t* plain, uint32_t length)>& edit);
// Offset of a section in a plaintext index.
uint32_t fsSection(const uint8_t* plain, uint32_t section);

} // namespace qetest
