// The loaded index of an archive volume: a tree of folders and files, each file with one or
// more stored copies split into blocks, and the chain of patch indexes laid over it.
// Invariant: a loaded index has passed every structural check (section bounds, links, rings,
// block runs, tree shape), so walks and queries read the buffer without further bounds checks;
// loops over chain-wide links are still bounded by the chain's entry total.
// Chaining and unchaining change links inside the buffers; the archive file system serialises
// them against lookups with its index lock.
#pragma once
#include "architecture/low_level/storage/archive/QeFSFormat.h"
#include "architecture/low_level/storage/crypto/QeAesCipher.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QePublicKey;
class QeFSIndex;

// One entry of a chain: the index that holds it and its number there. `index` null: none.
struct QeFSEntry {
    QeFSIndex* index;
    uint32_t entry;
    bool isNone() const { return index == nullptr; }
    bool operator==(const QeFSEntry& o) const { return index == o.index && entry == o.entry; }
};

class QeFSIndex {
public:
    // `key` (not owned, may be null for plain indexes only) restores signed indexes.
    QeFSIndex(QeIAllocPool& pool, const QePublicKey* key);
    ~QeFSIndex(); // unloads; an index must be unchained first
    QeFSIndex(const QeFSIndex&) = delete;
    QeFSIndex& operator=(const QeFSIndex&) = delete;

    // Applies the public key to the first QE_FS_SIGNED_BLOCK_BYTES stored bytes and copies the
    // QE_FS_HEADER_BYTES restored bytes (the masked header) to `header`; the key's result.
    static QEerrno readHeaderBlock(const QePublicKey& key, const uint8_t* stored, uint8_t* header);
    // The masked recognition tests (magic and version) on a masked header.
    static bool isMaskedHeader(const uint8_t* header);
    // The index size of a masked header; 0 when the tests fail.
    static uint32_t maskedIndexSize(const uint8_t* header);

    // A protected index: public-key block, then AES data. `length`: the stored bytes at hand,
    // at least the index size. 0; 22 for any malformed content; 12 without memory; the key
    // operation's own code. A failure leaves the index unloaded.
    QEerrno loadSigned(const uint8_t* stored, uint32_t length);
    // An unencrypted index whose header is masked. 0, 22 or 12.
    QEerrno loadPlain(const uint8_t* bytes, uint32_t length);
    void unload();
    bool isLoaded() const { return buffer != nullptr; }
    bool isSigned() const { return signedIndex; }

    // Patches loaded with loadPlain are refused by addPatch unless this is set on the main
    // index (setting "Storage.Archive.allowUnsignedPatches"; off by default), or unless the patch
    // is vouched for: a plain index stored as a file inside a signed volume (embedded patch).
    void setUnsignedPatchesAllowed(bool allowed) { allowUnsigned = allowed; }
    void setVouched() { vouched = true; } // cleared by the next load

    // Lookup from the newest root: a leading "/" is skipped, ASCII case is ignored, "" is the
    // root, a path ending in "/" finds nothing. None when absent.
    QeFSEntry findPath(const char* path) const;
    // The first entry of the newest index of the chain (the head of the top-level list).
    QeFSEntry root() const { return chainRoot; }
    // Follows replacements to the newest entry; none when a replacement lies in an index that
    // is being merged.
    QeFSEntry resolve(QeFSEntry e) const;
    // Tree walking (entries as returned, resolve them before reading); none at the end.
    QeFSEntry firstChild(QeFSEntry e) const;
    QeFSEntry nextSibling(QeFSEntry e) const;
    // Full path, components joined by "/"; 63 when it does not fit in QE_FS_PATH_CHARS.
    QEerrno buildPath(QeFSEntry e, char* out) const;
    // The copy of e's file whose block k starts nearest `head` in volume file `headVolume`
    // (chain-wide numbers); the earlier copy wins ties.
    QeFSEntry nearestCopy(QeFSEntry e, uint32_t block, uint64_t head, uint32_t headVolume) const;

    // Chains a loaded, unchained patch behind this chain (this must be the main index).
    // 1 when this index is itself chained behind another; 22 for a patch with another version,
    // block size or key, an unsigned patch not allowed, or a malformed merge. A failure leaves
    // the chain and the patch as they were.
    QEerrno addPatch(QeFSIndex& patch);
    // Unchains the newest patch (returned in *removed when given, standalone again); 1 when
    // the chain has none.
    QEerrno removeLastPatch(QeFSIndex** removed);
    QeFSIndex* nextInChain() const { return next; }

    // Header values.
    uint32_t version() const { return formatVersion; }
    uint32_t indexSize() const { return indexBytes; }
    uint32_t blockSize() const { return blockBytes; }
    uint32_t partSize() const { return partBytes; }
    uint32_t entryCount() const { return localEntryCount; }
    const char* keyText() const { return indexCipher.decryption.keyText; } // 64 characters
    const QeAesCipher& cipher() const { return indexCipher; }

    // Volume files of this index (local numbers); the chain-wide number adds baseVolume().
    uint32_t volumeFileCount() const { return volumeCount; }
    uint64_t volumeFileSize(uint32_t v) const;
    const char* volumeFileName(uint32_t v) const;
    uint32_t volumeFileBase(uint32_t v) const;
    uint32_t baseVolume() const { return chainBaseVolume; }
    uint32_t baseEntry() const { return chainBaseEntry; }
    uint32_t totalVolumes() const { return chainVolumeCount; }
    uint32_t totalEntries() const { return chainEntryCount; }

    // Queries on an entry of this index (resolve first). Block numbers must be below
    // blockCount (asserted).
    uint16_t flags(uint32_t e) const;
    bool isFolder(uint32_t e) const { return (flags(e) & QE_FS_FOLDER) != 0; }
    const char* name(uint32_t e) const;
    uint32_t fileSize(uint32_t e) const;
    uint32_t blockCount(uint32_t e) const;
    uint64_t storedSize(uint32_t e) const;
    uint32_t volumeFile(uint32_t e) const; // chain-wide
    uint64_t copyOffset(uint32_t e) const;
    uint64_t blockOffset(uint32_t e, uint32_t k) const;
    uint32_t blockStoredSize(uint32_t e, uint32_t k) const;
    uint64_t runStoredSize(uint32_t e, uint32_t k, uint32_t count) const;
    uint32_t blockEncoding(uint32_t e, uint32_t k) const;

private:
    QEerrno bind();
    QEerrno validate();
    void makeStandalone();

    const uint8_t* entryAt(uint32_t e) const { return sections[QE_FS_SECTION_ENTRIES] + e * QE_FS_ENTRY_BYTES; }
    uint8_t* entryAt(uint32_t e) { return sections[QE_FS_SECTION_ENTRIES] + e * QE_FS_ENTRY_BYTES; }
    const uint8_t* nodeOf(uint32_t e) const;
    uint8_t* nodeOf(uint32_t e);
    uint32_t cumulative(uint32_t e, uint32_t k) const; // through block k

    // Chain-wide entry number to its index; none outside the chain.
    QeFSEntry locate(uint32_t chainEntry) const;
    QEerrno mergeList(QeFSIndex& patch, uint32_t first, QeFSEntry cursor, uint32_t depth);
    void resetLinksFrom(uint32_t chainEntry);
    static void resetPatchLinks(QeFSIndex& patch);

    QeIAllocPool* pool;
    const QePublicKey* key;
    uint8_t* buffer; // the plaintext index, owned, from pool
    uint32_t plainLength;
    uint8_t* sections[QE_FS_SECTION_COUNT];
    uint32_t nodeCount;
    uint32_t blockRecords;
    uint32_t namesLength;
    QeAesCipher indexCipher;

    uint32_t indexBytes;
    uint32_t formatVersion;
    uint32_t volumeCount;
    uint32_t localEntryCount;
    uint32_t blockBytes;
    uint32_t partBytes;

    // Chain state.
    QeFSIndex* head; // the main index of the chain (this when standalone)
    QeFSIndex* next; // the next (newer) index, none for the last
    uint32_t chainBaseVolume;
    uint32_t chainBaseEntry;
    uint32_t chainVolumeCount;
    uint32_t chainEntryCount;
    QeFSEntry chainRoot;
    bool merging;
    bool signedIndex;
    bool allowUnsigned;
    bool vouched; // a plain index the caller trusts through its signed container
};

} // namespace qevo
