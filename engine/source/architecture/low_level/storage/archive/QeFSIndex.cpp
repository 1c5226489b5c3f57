// Loading, checking, lookup and patch chaining of archive volume indexes. Everything read from
// a volume is outside input: the load checks every section bound, link, copy ring, block run
// and the tree shape once, so the walks afterwards index the buffer directly.
#include "architecture/low_level/storage/archive/QeFSIndex.h"

#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "base/core/QeAssert.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeBigInt.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace qevo {

static const QeFSEntry kNone = {nullptr, 0};

static QEerrno refuse(const char* what)
{
    qeTraceChannel("storage", "archive index refused: %s\n", what);
    return qeSetErrno(QE_EINVAL);
}

// Folds only A to Z, so 'Q' becomes 'q' while digits, punctuation and bytes above 0x7F compare
// exactly.
static char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

QeFSIndex::QeFSIndex(QeIAllocPool& ownerPool, const QePublicKey* publicKey)
    : pool(&ownerPool), key(publicKey), buffer(nullptr), plainLength(0), sections{}, nodeCount(0),
      blockRecords(0), namesLength(0), indexBytes(0), formatVersion(0), volumeCount(0), localEntryCount(0),
      blockBytes(0), partBytes(0), merging(false), signedIndex(false), allowUnsigned(false), vouched(false)
{
    makeStandalone();
}

QeFSIndex::~QeFSIndex()
{
    unload();
}

// Derives the chain totals from the local counts, so it has to run after those are set: bind()
// calls it once validate() has filled them, and unload() once they are zeroed. Chain-wide numbers
// then equal local ones because both bases are 0.
void QeFSIndex::makeStandalone()
{
    head = this;
    next = nullptr;
    chainBaseVolume = 0;
    chainBaseEntry = 0;
    chainVolumeCount = volumeCount;
    chainEntryCount = localEntryCount;
    chainRoot = buffer != nullptr ? QeFSEntry{this, 0} : kNone;
    merging = false;
}

void QeFSIndex::unload()
{
    // Other indexes of a chain hold links, roots and next pointers into this one, so its buffer
    // may only go once removeLastPatch() has detached it. The destructor comes through here too
    // and has the same precondition.
    QE_ASSERT(head == this && next == nullptr); // unchain first
    if (buffer != nullptr)
        pool->deallocate(buffer);
    buffer = nullptr;
    plainLength = 0;
    for (uint8_t*& s : sections)
        s = nullptr;
    localEntryCount = volumeCount = nodeCount = blockRecords = namesLength = 0;
    signedIndex = false;
    vouched = false;
    makeStandalone();
}

// Restores just the header part of a key block without loading the index. The result is still
// masked, and success only means that the cipher ran, so the caller has to test it with
// isMaskedHeader() or maskedIndexSize().
QEerrno QeFSIndex::readHeaderBlock(const QePublicKey& key, const uint8_t* stored, uint8_t* header)
{
    uint16_t inLimbs[QE_PUBLIC_KEY_BITS / 16], outLimbs[QE_PUBLIC_KEY_BITS / 16];
    QeBigInt in(inLimbs, QE_PUBLIC_KEY_BITS, true, stored, QE_FS_SIGNED_BLOCK_BYTES);
    QeBigInt out(outLimbs, QE_PUBLIC_KEY_BITS);
    QePublicKeyCipher cipher(key);
    QEerrno err = cipher.apply(in, out);
    if (err != QE_OK)
        return err;
    for (uint32_t i = 0; i < QE_FS_HEADER_BYTES; ++i)
        header[i] = uint8_t(outLimbs[i / 2] >> (8 * (i & 1)));
    return QE_OK;
}

bool QeFSIndex::isMaskedHeader(const uint8_t* h)
{
    return (qeFSLoad32(h + QE_FS_H_MAGIC) ^ qeFSLoad32(h + QE_FS_H_MASK0)) == QE_FS_MAGIC &&
           (qeFSLoad32(h + QE_FS_H_VERSION) ^ qeFSLoad32(h + QE_FS_H_ENTRY_COUNT)) == QE_FS_VERSION;
}

// Lets a caller learn the whole index size from a masked header alone. 0 means the bytes are not a
// recognised index.
uint32_t QeFSIndex::maskedIndexSize(const uint8_t* h)
{
    if (!isMaskedHeader(h))
        return 0;
    return qeFSLoad32(h + QE_FS_H_INDEX_SIZE) ^ qeFSLoad32(h + QE_FS_H_MASK1);
}

// The key characters of an unmasked header as a text of at most 64 characters.
static QEerrno setKeyFromHeader(QeAesCipher& cipher, const uint8_t* header)
{
    char text[QE_FS_KEY_CHARS + 1];
    memcpy(text, header + QE_FS_H_KEY, QE_FS_KEY_CHARS);
    text[QE_FS_KEY_CHARS] = 0;
    if (cipher.setKeyText(text) != QE_OK)
        return refuse("key text is not 64 hexadecimal characters");
    return QE_OK;
}

// The key block is restored first because it holds the header, and the header holds both the index
// size and the key text for deciphering the rest. Members describing the index are set only after
// deciphering succeeds, so an earlier failure leaves the object unloaded, though indexCipher may
// already have the new key.
QEerrno QeFSIndex::loadSigned(const uint8_t* stored, uint32_t length)
{
    unload();
    if (key == nullptr || stored == nullptr || length < QE_FS_SIGNED_BLOCK_BYTES)
        return refuse("signed index shorter than its key block");
    uint16_t inLimbs[QE_PUBLIC_KEY_BITS / 16], outLimbs[QE_PUBLIC_KEY_BITS / 16];
    QeBigInt in(inLimbs, QE_PUBLIC_KEY_BITS, true, stored, QE_FS_SIGNED_BLOCK_BYTES);
    QeBigInt out(outLimbs, QE_PUBLIC_KEY_BITS);
    QePublicKeyCipher keyCipher(*key);
    QEerrno err = keyCipher.apply(in, out);
    if (err != QE_OK) {
        qeTraceChannel("storage", "archive index key block not restored (%d)\n", int(err));
        return err;
    }
    uint8_t restored[QE_FS_SIGNED_BLOCK_BYTES];
    for (uint32_t i = 0; i < QE_FS_SIGNED_BLOCK_BYTES; ++i)
        restored[i] = uint8_t(outLimbs[i / 2] >> (8 * (i & 1)));
    if (!isMaskedHeader(restored))
        return refuse("signed header fails the masked tests (another key?)");
    qeFSUnmaskHeader(restored);
    uint32_t indexSize = qeFSLoad32(restored + QE_FS_H_INDEX_SIZE);
    // The key block counts towards the index size, and what follows it must be a whole number of
    // cipher chunks. An index of exactly 256 bytes passes this test with nothing left to decipher.
    if (indexSize < QE_FS_SIGNED_BLOCK_BYTES || indexSize > length ||
        (indexSize - QE_FS_SIGNED_BLOCK_BYTES) % QE_CIPHER_CHUNK_BYTES != 0)
        return refuse("signed index size");
    if ((err = setKeyFromHeader(indexCipher, restored)) != QE_OK)
        return err;
    // The 256-byte key block yields only 254 plaintext bytes, and the deciphered data is placed
    // directly behind them: 254 + (indexSize - 256) = indexSize - 2. Section offsets count in this
    // joined plaintext, not in the stored bytes.
    uint32_t plainSize = indexSize - 2;
    uint8_t* plain = static_cast<uint8_t*>(pool->allocate(plainSize, 8));
    if (plain == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memcpy(plain, restored, QE_FS_SIGNED_PLAIN_BYTES);
    uint32_t written = 0;
    uint32_t aesLength = indexSize - QE_FS_SIGNED_BLOCK_BYTES;
    err = indexCipher.decryptBlocks(stored + QE_FS_SIGNED_BLOCK_BYTES, aesLength, plain + QE_FS_SIGNED_PLAIN_BYTES,
                                 plainSize - QE_FS_SIGNED_PLAIN_BYTES, &written);
    if (err != QE_OK || written != aesLength) {
        pool->deallocate(plain);
        return refuse("index data not deciphered");
    }
    // From here the object owns the allocation, and bind() releases it if the checks fail.
    buffer = plain;
    plainLength = plainSize;
    indexBytes = indexSize;
    signedIndex = true;
    return bind();
}

// Takes an index whose body is stored in the clear and only the header is masked. The result is
// marked unsigned, which addPatch() looks at when this index is offered as a patch.
QEerrno QeFSIndex::loadPlain(const uint8_t* bytes, uint32_t length)
{
    unload();
    if (bytes == nullptr || length < QE_FS_HEADER_BYTES || !isMaskedHeader(bytes))
        return refuse("plain header fails the masked tests");
    uint8_t header[QE_FS_HEADER_BYTES];
    memcpy(header, bytes, QE_FS_HEADER_BYTES);
    qeFSUnmaskHeader(header);
    uint32_t indexSize = qeFSLoad32(header + QE_FS_H_INDEX_SIZE);
    // The two extra bytes keep plainLength, which is indexSize - 2, from dropping below a full
    // header.
    if (indexSize < QE_FS_HEADER_BYTES + 2 || indexSize > length)
        return refuse("plain index size");
    QEerrno err = setKeyFromHeader(indexCipher, header);
    if (err != QE_OK)
        return err;
    uint8_t* plain = static_cast<uint8_t*>(pool->allocate(indexSize, 8));
    if (plain == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memcpy(plain, bytes, indexSize);
    // The CRC and the section offsets are read from the plaintext header, so the unmasked copy
    // replaces the masked one just copied.
    memcpy(plain, header, QE_FS_HEADER_BYTES);
    buffer = plain;
    plainLength = indexSize - 2; // the last two bytes are outside the CRC and unused
    indexBytes = indexSize;
    signedIndex = false;
    return bind();
}

// Last step of both loads: it either leaves a checked standalone index or an unloaded one. The
// buffer is nulled before unload() so that it is not freed a second time, while unload() still
// clears the counts that validate() may have filled.
QEerrno QeFSIndex::bind()
{
    QEerrno err = validate();
    if (err != QE_OK) {
        pool->deallocate(buffer);
        buffer = nullptr;
        unload();
        return err;
    }
    makeStandalone();
    return QE_OK;
}

// Works in stages, each relying on the one before: header and section bounds, then the links and
// blocks of each entry, then copy rings, then the tree. Later stages follow links without range
// checks because the entry stage has already bounded them. The accessors rely on these results as
// well, so a check removed here has to be replaced there.
QEerrno QeFSIndex::validate()
{
    const uint8_t* h = buffer;
    if (qeFSIndexCrc(h, plainLength) != qeFSLoad32(h + QE_FS_H_CRC))
        return refuse("CRC mismatch");
    formatVersion = qeFSLoad32(h + QE_FS_H_VERSION);
    volumeCount = qeFSLoad16(h + QE_FS_H_VOLUME_COUNT);
    localEntryCount = qeFSLoad32(h + QE_FS_H_ENTRY_COUNT);
    blockBytes = qeFSLoad32(h + QE_FS_H_BLOCK_SIZE);
    partBytes = qeFSLoad32(h + QE_FS_H_PART_SIZE);
    if (blockBytes == 0)
        return refuse("block size 0");
    if (localEntryCount == 0)
        return refuse("no entries");

    // Each section runs to the next larger section offset (or the end of the plaintext). The
    // entries and nodes are changed by chaining, so they may share their bytes with nothing.
    uint32_t offsets[QE_FS_SECTION_COUNT], extents[QE_FS_SECTION_COUNT];
    // All offsets are collected before any extent is computed, since a section's end depends on
    // the others and the sections may lie in any order. An offset equal to plainLength is accepted
    // and gives an empty section.
    for (uint32_t s = 0; s < QE_FS_SECTION_COUNT; ++s) {
        offsets[s] = qeFSLoad32(h + QE_FS_H_SECTIONS + 4 * s);
        if (offsets[s] < QE_FS_HEADER_BYTES || offsets[s] > plainLength)
            return refuse("section offset outside the index");
    }
    for (uint32_t s = 0; s < QE_FS_SECTION_COUNT; ++s) {
        uint32_t end = plainLength;
        for (uint32_t t = 0; t < QE_FS_SECTION_COUNT; ++t) {
            if (t == s)
                continue;
            // Names, blocks and volume records are only read, so two of those may start at the
            // same offset and then get the same extent.
            if (offsets[t] == offsets[s] && (s <= QE_FS_SECTION_NODES || t <= QE_FS_SECTION_NODES))
                return refuse("entries or nodes share their offset");
            if (offsets[t] > offsets[s] && offsets[t] < end)
                end = offsets[t];
        }
        // With plainLength 1000 and entries at 124, nodes at 220, names at 304, blocks at 500 and
        // volumes at 600, the entries get 96 bytes (4 records) and the nodes 84 bytes (3 records).
        extents[s] = end - offsets[s];
        sections[s] = buffer + offsets[s];
    }
    // The product is taken in 64 bits because a large 32-bit count times 24 could wrap and slip
    // under the extent.
    if (uint64_t(localEntryCount) * QE_FS_ENTRY_BYTES > extents[QE_FS_SECTION_ENTRIES])
        return refuse("entry count beyond its section");
    if (uint64_t(volumeCount) * QE_FS_VOLUME_RECORD_BYTES > extents[QE_FS_SECTION_VOLUMES])
        return refuse("volume-file count beyond its section");
    nodeCount = extents[QE_FS_SECTION_NODES] / QE_FS_NODE_BYTES;
    blockRecords = extents[QE_FS_SECTION_BLOCKS] / QE_FS_BLOCK_RECORD_BYTES;
    namesLength = extents[QE_FS_SECTION_NAMES];

    // A name offset is usable when a terminator follows it inside the section: at or before
    // the last zero byte.
    const uint8_t* names = sections[QE_FS_SECTION_NAMES];
    uint32_t namesEnd = 0; // offsets below this are usable
    // For the bytes "ab", 0, "cd" namesEnd becomes 3: offsets 0 to 2 reach the terminator, while 3
    // and 4 would run past the section. Names without any zero byte leave it at 0, so each name
    // offset is then refused.
    for (uint32_t i = namesLength; i > 0; --i) {
        if (names[i - 1] == 0) {
            namesEnd = i;
            break;
        }
    }
    for (uint32_t v = 0; v < volumeCount; ++v) {
        if (qeFSLoad32(sections[QE_FS_SECTION_VOLUMES] + v * QE_FS_VOLUME_RECORD_BYTES + 8) >= namesEnd)
            return refuse("volume-file name outside the names");
    }

    // Scratch: per entry a mark byte (1 in a copy ring, 2 in the tree); per block record the
    // first record of the non-decreasing run that ends there.
    uint32_t scratchBytes = localEntryCount + 4 * blockRecords + 4;
    uint8_t* scratch = static_cast<uint8_t*>(pool->allocate(scratchBytes, 4));
    if (scratch == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The mark bytes are rounded up to a multiple of 4 to align the 32-bit array. Five entries put
    // it at offset 8, and the 4 spare bytes in scratchBytes cover the padding.
    uint32_t* runStart = reinterpret_cast<uint32_t*>(scratch + ((localEntryCount + 3) & ~3u));
    uint8_t* marks = scratch;
    memset(marks, 0, localEntryCount);
    const uint8_t* blocks = sections[QE_FS_SECTION_BLOCKS];
    for (uint32_t i = 0; i < blockRecords; ++i) {
        bool rising = i > 0 && qeFSLoad32(blocks + i * 8) >= qeFSLoad32(blocks + (i - 1) * 8);
        // Cumulative sizes 10, 30, 30, 20, 50 give run starts 0, 0, 0, 3, 3. An entry can then be
        // tested by looking at its last record alone, however many entries share the same blocks.
        runStart[i] = rising ? runStart[i - 1] : i;
    }

    // Past this point failures set err and leave the loops instead of returning, so that the
    // single deallocate at the end releases the scratch memory.
    QEerrno err = QE_OK;
    for (uint32_t e = 0; e < localEntryCount && err == QE_OK; ++e) {
        const uint8_t* entry = entryAt(e);
        uint32_t node = qeFSLoad32(entry + QE_FS_E_NODE);
        if (node >= nodeCount) {
            err = refuse("node index");
            break;
        }
        const uint8_t* n = sections[QE_FS_SECTION_NODES] + node * QE_FS_NODE_BYTES;
        uint32_t own = qeFSLoad32(n + QE_FS_N_OWN);
        uint16_t flags = qeFSLoad16(entry + QE_FS_E_FLAGS);
        // A link that points to its own entry means "none", which is why these fields have no
        // reserved value and can all be held to the entry range. The own link is tested first
        // because entryAt(own) is read next.
        if (qeFSLoad32(n + QE_FS_N_PARENT) >= localEntryCount || qeFSLoad32(n + QE_FS_N_NEXT) >= localEntryCount ||
            qeFSLoad32(n + QE_FS_N_CHILD) >= localEntryCount || own >= localEntryCount ||
            qeFSLoad32(entry + QE_FS_E_NEXT_COPY) >= localEntryCount)
            err = refuse("entry link outside the entries");
        else if (qeFSLoad32(entryAt(own) + QE_FS_E_NODE) != node)
            err = refuse("node's own entry has another node");
        else if (qeFSLoad32(n + QE_FS_N_LINK) != own || (flags & QE_FS_REPLACED) != 0)
            err = refuse("stored replacement link");
        else if (qeFSLoad32(n + QE_FS_N_NAME) >= namesEnd)
            err = refuse("name outside the names");
        else if (qeFSLoad16(entry + QE_FS_E_VOLUME) >= volumeCount)
            err = refuse("volume-file index");
        if (err != QE_OK)
            break;
        // Rounds up: 100000 bytes in blocks of 65536 give (100000 + 65535) / 65536 = 2. The 64-bit
        // sum keeps sizes near 4 GB from wrapping. Size 0 has no blocks, so its first-block field
        // and offset go unchecked.
        uint64_t count = (uint64_t(qeFSLoad32(n + QE_FS_N_SIZE)) + blockBytes - 1) / blockBytes;
        if (count == 0)
            continue;
        uint64_t first = qeFSLoad32(entry + QE_FS_E_FIRST_BLOCK);
        if (first + count > blockRecords) {
            err = refuse("blocks beyond the block table");
            break;
        }
        uint32_t last = uint32_t(first + count - 1);
        // The run ending at the last record must reach back to the first one. With the run starts
        // 0, 0, 0, 3, 3, an entry using records 1 to 3 is refused (3 > 1), and one using records 3
        // and 4 passes. Otherwise the size subtractions in blockStoredSize() could wrap.
        if (runStart[last] > first) {
            err = refuse("block sizes decrease");
            break;
        }
        uint64_t stored = qeFSLoad32(blocks + last * 8);
        uint64_t offset = qeFSLoad64(entry + QE_FS_E_OFFSET);
        uint64_t volumeSize = volumeFileSize(qeFSLoad16(entry + QE_FS_E_VOLUME));
        // The offset is compared first so that the subtraction cannot go below zero. Adding offset
        // and stored instead could wrap for a huge 64-bit offset.
        if (offset > volumeSize || stored > volumeSize - offset)
            err = refuse("copy beyond its volume file");
    }

    // Copy rings: every ring closes on itself, its members share one node, and no entry
    // belongs to two rings.
    for (uint32_t e = 0; e < localEntryCount && err == QE_OK; ++e) {
        if (marks[e] != 0)
            continue;
        uint32_t node = qeFSLoad32(entryAt(e) + QE_FS_E_NODE);
        uint32_t c = e;
        do {
            // Links 0 to 1, 1 to 2 and 2 back to 1 would circle without returning to 0. The mark
            // on 1 catches this, so nearestCopy() can count on coming back to where it started.
            if (marks[c] != 0 || qeFSLoad32(entryAt(c) + QE_FS_E_NODE) != node) {
                err = refuse("copy ring");
                break;
            }
            marks[c] = 1;
            c = qeFSLoad32(entryAt(c) + QE_FS_E_NEXT_COPY);
        } while (c != e);
    }

    // The tree from entry 0: each entry reached once, as its node's own entry, with the parent
    // link of the folder it was reached from; files have no children; a chain-link entry ends
    // its list; bounded depth. The walk climbs by the checked parent links, so it needs no stack.
    uint32_t cur = 0, parent = UINT32_MAX, depth = 0;
    while (err == QE_OK) {
        const uint8_t* n = nodeOf(cur);
        if (marks[cur] == 2) {
            err = refuse("tree loop or shared entry");
            break;
        }
        marks[cur] = 2;
        uint32_t expectedParent = parent == UINT32_MAX ? cur : parent;
        uint16_t flags = qeFSLoad16(entryAt(cur) + QE_FS_E_FLAGS);
        uint32_t child = qeFSLoad32(n + QE_FS_N_CHILD);
        if (qeFSLoad32(n + QE_FS_N_OWN) != cur || qeFSLoad32(n + QE_FS_N_PARENT) != expectedParent) {
            err = refuse("tree entry not its node's own or wrong parent");
            break;
        }
        // Before chaining, such an entry has to end its list, because mergeList() overwrites its
        // next link and resetPatchLinks() can only put back a link to itself.
        if ((flags & QE_FS_CHAIN_NEXT) != 0 && qeFSLoad32(n + QE_FS_N_NEXT) != cur) {
            err = refuse("entries after a chain-link entry");
            break;
        }
        if (child != cur) {
            if ((flags & QE_FS_FOLDER) == 0) {
                err = refuse("file with children");
                break;
            }
            if (++depth > QE_FS_MAX_DEPTH) {
                err = refuse("folders nested too deep");
                break;
            }
            parent = cur;
            cur = child;
            continue;
        }
        // Next sibling, climbing out of finished folders.
        for (;;) {
            uint32_t nextNode = qeFSLoad32(nodeOf(cur) + QE_FS_N_NEXT);
            if (nextNode != cur) {
                cur = nextNode;
                break;
            }
            if (parent == UINT32_MAX) {
                cur = UINT32_MAX;
                break;
            }
            cur = parent;
            uint32_t up = qeFSLoad32(nodeOf(cur) + QE_FS_N_PARENT);
            parent = up == cur ? UINT32_MAX : up;
            --depth;
        }
        if (cur == UINT32_MAX)
            break;
    }
    pool->deallocate(scratch);
    return err;
}

// The entry number is local to this index and its node field must have been checked. Copies of one
// file share a node, so name, size and tree links are the same whichever copy is asked for.
const uint8_t* QeFSIndex::nodeOf(uint32_t e) const
{
    return sections[QE_FS_SECTION_NODES] + qeFSLoad32(entryAt(e) + QE_FS_E_NODE) * QE_FS_NODE_BYTES;
}

uint8_t* QeFSIndex::nodeOf(uint32_t e)
{
    return sections[QE_FS_SECTION_NODES] + qeFSLoad32(entryAt(e) + QE_FS_E_NODE) * QE_FS_NODE_BYTES;
}

uint64_t QeFSIndex::volumeFileSize(uint32_t v) const
{
    QE_ASSERT(v < volumeCount);
    return qeFSLoad64(sections[QE_FS_SECTION_VOLUMES] + v * QE_FS_VOLUME_RECORD_BYTES);
}

const char* QeFSIndex::volumeFileName(uint32_t v) const
{
    QE_ASSERT(v < volumeCount);
    uint32_t at = qeFSLoad32(sections[QE_FS_SECTION_VOLUMES] + v * QE_FS_VOLUME_RECORD_BYTES + 8);
    return reinterpret_cast<const char*>(sections[QE_FS_SECTION_NAMES] + at);
}

uint32_t QeFSIndex::volumeFileBase(uint32_t v) const
{
    QE_ASSERT(v < volumeCount);
    return qeFSLoad32(sections[QE_FS_SECTION_VOLUMES] + v * QE_FS_VOLUME_RECORD_BYTES + 12);
}

uint16_t QeFSIndex::flags(uint32_t e) const
{
    QE_ASSERT(e < localEntryCount);
    return qeFSLoad16(entryAt(e) + QE_FS_E_FLAGS);
}

const char* QeFSIndex::name(uint32_t e) const
{
    QE_ASSERT(e < localEntryCount);
    return reinterpret_cast<const char*>(sections[QE_FS_SECTION_NAMES] + qeFSLoad32(nodeOf(e) + QE_FS_N_NAME));
}

uint32_t QeFSIndex::fileSize(uint32_t e) const
{
    QE_ASSERT(e < localEntryCount);
    return qeFSLoad32(nodeOf(e) + QE_FS_N_SIZE);
}

uint32_t QeFSIndex::blockCount(uint32_t e) const
{
    return uint32_t((uint64_t(fileSize(e)) + blockBytes - 1) / blockBytes);
}

// Stored size of blocks 0 to k together. The sums start afresh for each entry, so they are
// relative to the start of its copy, not to the volume file.
uint32_t QeFSIndex::cumulative(uint32_t e, uint32_t k) const
{
    QE_ASSERT(k < blockCount(e));
    uint32_t first = qeFSLoad32(entryAt(e) + QE_FS_E_FIRST_BLOCK);
    return qeFSLoad32(sections[QE_FS_SECTION_BLOCKS] + (first + k) * QE_FS_BLOCK_RECORD_BYTES);
}

uint64_t QeFSIndex::storedSize(uint32_t e) const
{
    uint32_t count = blockCount(e);
    return count == 0 ? 0 : cumulative(e, count - 1);
}

// Chain-wide volume number: the entry stores a number local to its index, and the base added here
// changes when the index is chained or detached. A number kept across such a change may no longer
// fit.
uint32_t QeFSIndex::volumeFile(uint32_t e) const
{
    QE_ASSERT(e < localEntryCount);
    return chainBaseVolume + qeFSLoad16(entryAt(e) + QE_FS_E_VOLUME);
}

uint64_t QeFSIndex::copyOffset(uint32_t e) const
{
    QE_ASSERT(e < localEntryCount);
    return qeFSLoad64(entryAt(e) + QE_FS_E_OFFSET);
}

uint64_t QeFSIndex::blockOffset(uint32_t e, uint32_t k) const
{
    QE_ASSERT(k <= blockCount(e)); // k == count: the end of the copy
    return copyOffset(e) + (k == 0 ? 0 : cumulative(e, k - 1));
}

// With cumulative sizes 10, 30, 30 the blocks take 10, 20 and 0 bytes. Block 0 has no predecessor
// to subtract.
uint32_t QeFSIndex::blockStoredSize(uint32_t e, uint32_t k) const
{
    return cumulative(e, k) - (k == 0 ? 0 : cumulative(e, k - 1));
}

// Size of `count` consecutive stored blocks, found from two records as a difference of sums. With
// 10, 30, 50, the two blocks from k = 1 take 50 - 10 = 40 bytes.
uint64_t QeFSIndex::runStoredSize(uint32_t e, uint32_t k, uint32_t count) const
{
    QE_ASSERT(uint64_t(k) + count <= blockCount(e));
    if (count == 0)
        return 0;
    return cumulative(e, k + count - 1) - (k == 0 ? 0 : cumulative(e, k - 1));
}

uint32_t QeFSIndex::blockEncoding(uint32_t e, uint32_t k) const
{
    QE_ASSERT(k < blockCount(e));
    uint32_t first = qeFSLoad32(entryAt(e) + QE_FS_E_FIRST_BLOCK);
    return qeFSLoad32(sections[QE_FS_SECTION_BLOCKS] + (first + k) * QE_FS_BLOCK_RECORD_BYTES + 4);
}

// Turns a chain-wide entry number into an index and a local entry. With 100 entries in the head
// and 20 in a patch, 105 gives entry 5 of the patch and 120 gives none. It starts from the head,
// so any member of the chain can be asked.
QeFSEntry QeFSIndex::locate(uint32_t chainEntry) const
{
    for (QeFSIndex* idx = head; idx != nullptr; idx = idx->next) {
        if (chainEntry - idx->chainBaseEntry < idx->localEntryCount && chainEntry >= idx->chainBaseEntry)
            return QeFSEntry{idx, chainEntry - idx->chainBaseEntry};
    }
    return kNone;
}

// Follows replacements to the newest version of an entry. With two patches an old entry may link
// to the first patch, whose entry in turn links to the second, since mergeList() marks the newest
// version it finds.
QeFSEntry QeFSIndex::resolve(QeFSEntry e) const
{
    // Each step moves to a strictly later index, so the chain length bounds the loop.
    while (!e.isNone() && (e.index->flags(e.entry) & QE_FS_REPLACED) != 0) {
        QeFSEntry later = locate(qeFSLoad32(e.index->nodeOf(e.entry) + QE_FS_N_LINK));
        // During a merge the new links point at a patch that is not in the chain yet, so locate()
        // finds nothing. Returning none hides the entries already replaced, and a later patch
        // entry cannot match them again.
        if (later.isNone())
            return head->merging ? kNone : e;
        if (later.index->chainBaseEntry <= e.index->chainBaseEntry)
            return e;
        e = later;
    }
    return e;
}

// Child links stay inside one index. Unlike nextSibling(), this does not skip a replaced entry, so
// callers that need the current version pass the result through resolve().
QeFSEntry QeFSIndex::firstChild(QeFSEntry e) const
{
    if (e.isNone())
        return kNone;
    uint32_t child = qeFSLoad32(e.index->nodeOf(e.entry) + QE_FS_N_CHILD);
    return child == e.entry ? kNone : QeFSEntry{e.index, child};
}

QeFSEntry QeFSIndex::nextSibling(QeFSEntry e) const
{
    // Replaced entries are skipped; every step leaves the entry for another in the same or an
    // older list, so the chain's entry total bounds the walk.
    for (uint32_t steps = 0; !e.isNone() && steps <= head->chainEntryCount; ++steps) {
        const QeFSIndex* idx = e.index;
        uint32_t nextNode = qeFSLoad32(idx->nodeOf(e.entry) + QE_FS_N_NEXT);
        // The flag decides how the next link is read: with it the number is chain-wide and "none"
        // is the entry's own chain-wide number; without it both are local. This is how a patch's
        // list runs on into the older one.
        if ((idx->flags(e.entry) & QE_FS_CHAIN_NEXT) != 0)
            e = nextNode == idx->chainBaseEntry + e.entry ? kNone : locate(nextNode);
        else
            e = nextNode == e.entry ? kNone : QeFSEntry{e.index, nextNode};
        if (e.isNone() || (e.index->flags(e.entry) & QE_FS_REPLACED) == 0)
            return e;
    }
    if (!e.isNone())
        qeTraceChannel("storage", "archive index: sibling walk does not end\n");
    return kNone;
}

// Matches one path component at a time against the names in a list, ignoring ASCII case, and goes
// down through firstChild() on a match. One leading slash is dropped, an empty path gives the
// first top-level entry, and a path ending in a slash finds nothing. The step count covers the
// whole search, not a single folder.
QeFSEntry QeFSIndex::findPath(const char* path) const
{
    if (buffer == nullptr || path == nullptr)
        return kNone;
    const char* p = path[0] == '/' ? path + 1 : path;
    if (*p == 0)
        return chainRoot;
    QeFSEntry e = chainRoot;
    for (uint32_t steps = 0; !e.isNone() && steps <= head->chainEntryCount; ++steps) {
        QeFSEntry r = resolve(e);
        if (!r.isNone()) {
            const char* n = r.index->name(r.entry);
            const char* q = p;
            while (*n != 0 && *q != 0 && *q != '/' && lowerAscii(*n) == lowerAscii(*q)) {
                ++n;
                ++q;
            }
            // Both texts must end together: the name "data" matches "data/x" but not "database/x",
            // where *q is 'b' when the name runs out.
            if (*n == 0 && (*q == 0 || *q == '/')) {
                if (*q == 0)
                    return r;
                if (q[1] == 0)
                    return kNone;
                p = q + 1;
                e = firstChild(r);
                continue;
            }
        }
        e = nextSibling(e);
    }
    return kNone;
}

// Gathers entries from the leaf up along the parent links, then writes the names in reverse order.
// Parent links are local, so the path comes from e.index alone. `out` must hold QE_FS_PATH_CHARS
// characters and is left empty on failure.
QEerrno QeFSIndex::buildPath(QeFSEntry e, char* out) const
{
    out[0] = 0;
    if (e.isNone())
        return qeSetErrno(QE_EINVAL);
    uint32_t chain[QE_FS_MAX_DEPTH + 1];
    uint32_t depth = 0;
    uint32_t cur = e.entry;
    for (;;) {
        if (depth > QE_FS_MAX_DEPTH)
            return qeSetErrno(QE_ENAMETOOLONG);
        chain[depth++] = cur;
        uint32_t up = qeFSLoad32(e.index->nodeOf(cur) + QE_FS_N_PARENT);
        if (up == cur)
            break;
        cur = up;
    }
    uint32_t length = 0;
    while (depth > 0) {
        const char* n = e.index->name(chain[--depth]);
        uint32_t nameLength = qeStringLength(n);
        uint32_t need = nameLength + (length != 0 ? 1 : 0);
        // `>=` reserves the terminator: the longest accepted path has 259 characters.
        if (length + need >= QE_FS_PATH_CHARS) {
            out[0] = 0;
            return qeSetErrno(QE_ENAMETOOLONG);
        }
        if (length != 0)
            out[length++] = '/';
        memcpy(out + length, n, nameLength);
        length += nameLength;
    }
    out[length] = 0;
    return QE_OK;
}

// Picks the copy of a file whose given block lies closest to the read position, to keep the head
// movement short. Copies in other volume files count as infinitely far, so the node's own entry is
// returned if none lies in headVolume. With the head at 5000 and copies at 1000 and 7000 there,
// the distances are 4000 and 2000 and the second wins. Ties keep the earlier copy.
QeFSEntry QeFSIndex::nearestCopy(QeFSEntry e, uint32_t block, uint64_t headOffset, uint32_t headVolume) const
{
    if (e.isNone())
        return kNone;
    const QeFSIndex* idx = e.index;
    uint32_t own = qeFSLoad32(idx->nodeOf(e.entry) + QE_FS_N_OWN);
    QeFSEntry best = kNone;
    uint64_t bestDistance = 0;
    uint32_t c = own;
    for (uint32_t steps = 0; steps < idx->localEntryCount; ++steps) {
        uint64_t distance = UINT64_MAX;
        if (idx->volumeFile(c) == headVolume) {
            uint64_t at = idx->blockOffset(c, block);
            distance = at > headOffset ? at - headOffset : headOffset - at;
        }
        if (best.isNone() || distance < bestDistance) {
            best = QeFSEntry{e.index, c};
            bestDistance = distance;
        }
        c = qeFSLoad32(idx->entryAt(c) + QE_FS_E_NEXT_COPY);
        if (c == own)
            break;
    }
    return best;
}

// Merges one folder list of the patch with the matching chain list, recursing into folders.
// Matched chain entries are marked as replaced and the patch's last entry is linked to `cursor`.
// For a chain list A, B, C and a patch list B, D, the old B is replaced and D links to A, so a
// walk gives new B, D, A, C. It needs `merging` set and the patch still unlinked, and may leave
// partial changes on failure for addPatch() to undo.
QEerrno QeFSIndex::mergeList(QeFSIndex& patch, uint32_t first, QeFSEntry cursor, uint32_t depth)
{
    if (depth > QE_FS_MAX_DEPTH)
        return refuse("patch folders nested too deep");
    uint32_t total = chainEntryCount;
    uint32_t e = first;
    for (uint32_t steps = 0; steps < patch.localEntryCount; ++steps) {
        uint16_t flags = patch.flags(e);
        bool folder = (flags & QE_FS_FOLDER) != 0;
        const char* name = patch.name(e);
        QeFSEntry found = kNone;
        QeFSEntry w = cursor;
        for (uint32_t walk = 0; !w.isNone() && walk <= total; ++walk) {
            QeFSEntry r = resolve(w);
            if (!r.isNone() && qeStringCompareNoCase(r.index->name(r.entry), name) == 0) {
                found = r;
                break;
            }
            w = nextSibling(w);
        }
        uint32_t patchChild = qeFSLoad32(patch.nodeOf(e) + QE_FS_N_CHILD);
        bool patchHasChildren = patchChild != e;
        if (!found.isNone()) {
            // Moves on past a matched entry so that the closing link lands on an older entry this
            // patch has not replaced, or ends the list if none remains. A match further along
            // needs no step, as nextSibling() skips it once it is marked.
            if (w == cursor)
                cursor = nextSibling(cursor);
            if (found.index->isFolder(found.entry) != folder)
                return refuse("patch folder against file");
            if (folder) {
                QeFSEntry chainChild = firstChild(found);
                // The older children are reached through the closing entry of the patch's child
                // list, so a patch folder without children has no entry to carry that link.
                if (!patchHasChildren || chainChild.isNone())
                    return refuse("empty folder in a patch merge");
                QEerrno err = mergeList(patch, patchChild, chainChild, depth + 1);
                if (err != QE_OK)
                    return err;
            }
            uint8_t* entry = found.index->entryAt(found.entry);
            qeFSStore16(entry + QE_FS_E_FLAGS, uint16_t(qeFSLoad16(entry + QE_FS_E_FLAGS) | QE_FS_REPLACED));
            // `total` is the base the patch receives in addPatch(), so this is already the
            // chain-wide number: with 100 entries chained, patch entry 5 is stored as 105.
            qeFSStore32(found.index->nodeOf(found.entry) + QE_FS_N_LINK, total + e);
        } else if (folder) {
            if (!patchHasChildren)
                return refuse("empty folder in a patch");
            // A new folder has nothing older to match, but its list is still walked because its
            // chain-link entry has to change from a local number to a chain-wide one.
            QEerrno err = mergeList(patch, patchChild, kNone, depth + 1);
            if (err != QE_OK)
                return err;
        }
        uint8_t* node = patch.nodeOf(e);
        uint32_t nextNode = qeFSLoad32(node + QE_FS_N_NEXT);
        if ((flags & QE_FS_CHAIN_NEXT) != 0) {
            if (nextNode != e)
                return refuse("patch entries after the chain-link entry");
            qeFSStore32(node + QE_FS_N_NEXT, cursor.isNone() ? total + e : cursor.index->chainBaseEntry + cursor.entry);
            return QE_OK;
        }
        if (nextNode == e)
            return refuse("patch folder list without a chain-link entry");
        e = nextNode;
    }
    return refuse("patch folder list does not end");
}

// Undoes replacements whose target is `chainEntry` or later and keeps those made by earlier
// patches. With bases 0, 100 and 120, passing 120 clears links to the last patch and leaves links
// to 100 through 119 alone.
void QeFSIndex::resetLinksFrom(uint32_t chainEntry)
{
    for (QeFSIndex* idx = this; idx != nullptr; idx = idx->next) {
        for (uint32_t e = 0; e < idx->localEntryCount; ++e) {
            uint8_t* entry = idx->entryAt(e);
            uint16_t flags = qeFSLoad16(entry + QE_FS_E_FLAGS);
            uint8_t* node = idx->nodeOf(e);
            if ((flags & QE_FS_REPLACED) == 0 || qeFSLoad32(node + QE_FS_N_LINK) < chainEntry)
                continue;
            qeFSStore32(node + QE_FS_N_LINK, qeFSLoad32(node + QE_FS_N_OWN));
            qeFSStore16(entry + QE_FS_E_FLAGS, uint16_t(flags & ~QE_FS_REPLACED));
        }
    }
}

void QeFSIndex::resetPatchLinks(QeFSIndex& patch)
{
    // A loaded patch's chain-link entries end their lists (checked at load), so the merge's
    // rewrite of their next links is undone exactly.
    for (uint32_t e = 0; e < patch.localEntryCount; ++e) {
        uint8_t* node = patch.nodeOf(e);
        // Copies share a node, so only the node's own entry may write the next link; another copy
        // carrying the flag would store its own number there.
        if ((patch.flags(e) & QE_FS_CHAIN_NEXT) != 0 && qeFSLoad32(node + QE_FS_N_OWN) == e)
            qeFSStore32(node + QE_FS_N_NEXT, e);
    }
}

// Must be called on the head of the chain. The patch is refused before any link changes if it does
// not fit, and a failed merge is rolled back, so on failure both sides keep their former state. On
// success the patch is linked by pointer, not copied, and has to outlive its place in the chain.
QEerrno QeFSIndex::addPatch(QeFSIndex& patch)
{
    if (buffer == nullptr || head != this || merging)
        return qeSetErrno(QE_EPERM);
    if (&patch == this || patch.buffer == nullptr || patch.head != &patch || patch.next != nullptr)
        return refuse("patch not loaded or already chained");
    if (patch.formatVersion != formatVersion || patch.blockBytes != blockBytes)
        return refuse("patch version or block size differs");
    if (memcmp(patch.keyText(), keyText(), QE_FS_KEY_CHARS) != 0)
        return refuse("patch key differs");
    if (!patch.signedIndex && !patch.vouched && !allowUnsigned)
        return refuse("unsigned patch (not allowed by Storage.Archive.allowUnsignedPatches)");
    if (uint64_t(chainEntryCount) + patch.localEntryCount > 0x7FFFFFFFu ||
        uint64_t(chainVolumeCount) + patch.volumeCount > 0x10000u)
        return refuse("chain too large");

    QeFSIndex* last = this;
    while (last->next != nullptr)
        last = last->next;
    uint32_t total = chainEntryCount;
    merging = true;
    QEerrno err = mergeList(patch, 0, chainRoot, 0);
    // Cleared before the result is looked at, so a failed merge does not leave resolve() hiding
    // entries or block later calls.
    merging = false;
    if (err != QE_OK) {
        resetLinksFrom(total);
        resetPatchLinks(patch);
        return err;
    }
    // The bases are the totals from before the patch, which is what the links written by the merge
    // assume. They have to be taken before the loop below raises the totals.
    patch.chainBaseVolume = chainVolumeCount;
    patch.chainBaseEntry = total;
    patch.head = this;
    last->next = &patch;
    // Lookups now start in the newest patch and reach older entries through its chain links. Each
    // index keeps its own copy of root and totals, so the whole chain is updated.
    QeFSEntry newRoot = {&patch, 0};
    uint32_t volumes = chainVolumeCount + patch.volumeCount;
    uint32_t entries = chainEntryCount + patch.localEntryCount;
    for (QeFSIndex* idx = this; idx != nullptr; idx = idx->next) {
        idx->chainRoot = newRoot;
        idx->chainVolumeCount = volumes;
        idx->chainEntryCount = entries;
    }
    return QE_OK;
}

// Patches come off in reverse order of adding, as older links may lead into later patches. The
// detached patch stays loaded and can be added again; it is handed back through `removed` and not
// freed here.
QEerrno QeFSIndex::removeLastPatch(QeFSIndex** removed)
{
    if (removed != nullptr)
        *removed = nullptr;
    if (buffer == nullptr || head != this || next == nullptr)
        return qeSetErrno(QE_EPERM);
    QeFSIndex* before = this;
    while (before->next->next != nullptr)
        before = before->next;
    QeFSIndex* patch = before->next;
    // Unlinked first, so that the loop below and resetLinksFrom() visit only the indexes that
    // remain.
    before->next = nullptr;
    QeFSEntry newRoot = {before, 0};
    for (QeFSIndex* idx = this; idx != nullptr; idx = idx->next) {
        idx->chainRoot = newRoot;
        idx->chainVolumeCount -= patch->volumeCount;
        idx->chainEntryCount -= patch->localEntryCount;
    }
    // Needs the patch's base entry, so it has to come before makeStandalone() sets that to 0.
    resetLinksFrom(patch->chainBaseEntry);
    resetPatchLinks(*patch);
    patch->makeStandalone();
    if (removed != nullptr)
        *removed = patch;
    return QE_OK;
}

} // namespace qevo
