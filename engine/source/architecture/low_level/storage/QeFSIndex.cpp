// Loading, checking, lookup and patch chaining of archive volume indexes. Everything read from
// a volume is outside input: the load checks every section bound, link, copy ring, block run
// and the tree shape once, so the walks afterwards index the buffer directly.
#include "architecture/low_level/storage/QeFSIndex.h"

#include "architecture/low_level/storage/QePublicKey.h"
#include "base/core/QeAssert.h"
#include "base/core/maths/QeBigInt.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Loads an archive volume's index into one owned buffer, validates it, and answers lookups for
// entries, their copies and their stored blocks out of that buffer. Both loaders unmask the
// header, take the cipher key from it and end in bind(), which keeps the buffer only if validate()
// accepts it. addPatch() links further indexes behind a head index and rewrites link fields in the
// buffers, so that lookups start in the newest index and fall through to older ones;
// removeLastPatch() undoes this. Entries are numbered locally within an index and, with its base
// entry added, across the chain.
static const QeFSEntry kNone = {nullptr, 0};

// Traces the reason and hands back the error, so that a check can refuse in a single return
// statement.
static QEerrno refuse(const char* what)
{
    qeTraceChannel("storage", "archive index refused: %s\n", what);
    return qeSetErrno(QE_EINVAL);
}

// Folds only A to Z and leaves other bytes as they are, so path matching does not depend on the
// locale.
static char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

QeFSIndex::QeFSIndex(QeIAllocPool& pool, const QePublicKey* key)
    : m_pool(&pool), m_key(key), m_buffer(nullptr), m_plainLength(0), m_sections{}, m_nodeCount(0),
      m_blockRecords(0), m_namesLength(0), m_indexSize(0), m_version(0), m_volumeCount(0), m_entryCount(0),
      m_blockSize(0), m_partSize(0), m_merging(false), m_signed(false), m_allowUnsigned(false), m_vouched(false)
{
    // Sets the chain fields that the initializer list leaves out, making the new object an empty
    // chain of one.
    makeStandalone();
}

QeFSIndex::~QeFSIndex()
{
    unload();
}

// Makes the index a chain of its own, with both bases 0 and the totals equal to its own counts.
// The counts must be final by then, so bind() calls it after validate(), and unload() after
// clearing them.
void QeFSIndex::makeStandalone()
{
    m_head = this;
    m_next = nullptr;
    m_baseVolume = 0;
    m_baseEntry = 0;
    m_totalVolumes = m_volumeCount;
    m_totalEntries = m_entryCount;
    m_root = m_buffer != nullptr ? QeFSEntry{this, 0} : kNone;
    m_merging = false;
}

void QeFSIndex::unload()
{
    QE_ASSERT(m_head == this && m_next == nullptr); // unchain first
    if (m_buffer != nullptr)
        m_pool->deallocate(m_buffer);
    m_buffer = nullptr;
    m_plainLength = 0;
    for (uint8_t*& s : m_sections)
        s = nullptr;
    m_entryCount = m_volumeCount = m_nodeCount = m_blockRecords = m_namesLength = 0;
    m_signed = false;
    m_vouched = false;
    makeStandalone();
}

// Applies the key to one stored block and hands out only its leading header bytes, without
// unmasking them.
QEerrno QeFSIndex::readHeaderBlock(const QePublicKey& key, const uint8_t* stored, uint8_t* header)
{
    uint16_t inLimbs[QE_PUBLIC_KEY_BITS / 16], outLimbs[QE_PUBLIC_KEY_BITS / 16];
    QeBigInt in(inLimbs, QE_PUBLIC_KEY_BITS, true, stored, QE_FS_SIGNED_BLOCK_BYTES);
    QeBigInt out(outLimbs, QE_PUBLIC_KEY_BITS);
    QePublicKeyCipher cipher(key);
    QEerrno err = cipher.apply(in, out);
    if (err != QE_OK)
        return err;
    // Limbs are 16 bits wide and give their low byte first: 0x1234 becomes the bytes 0x34, 0x12.
    for (uint32_t i = 0; i < QE_FS_HEADER_BYTES; ++i)
        header[i] = uint8_t(outLimbs[i / 2] >> (8 * (i & 1)));
    return QE_OK;
}

// Compares header fields XORed with one another, so it works only on a header that is still masked
// and has to run before qeFSUnmaskHeader().
bool QeFSIndex::isMaskedHeader(const uint8_t* h)
{
    return (qeFSLoad32(h + QE_FS_H_MAGIC) ^ qeFSLoad32(h + QE_FS_H_MASK0)) == QE_FS_MAGIC &&
           (qeFSLoad32(h + QE_FS_H_VERSION) ^ qeFSLoad32(h + QE_FS_H_ENTRY_COUNT)) == QE_FS_VERSION;
}

// The result 0 means the header failed the masked tests. Otherwise the size is unmasked on its
// own, leaving the header unchanged.
uint32_t QeFSIndex::maskedIndexSize(const uint8_t* h)
{
    if (!isMaskedHeader(h))
        return 0;
    return qeFSLoad32(h + QE_FS_H_INDEX_SIZE) ^ qeFSLoad32(h + QE_FS_H_MASK1);
}

// The key characters of an unmasked header as a text of at most 64 characters.
static QEerrno setKeyFromHeader(QeAesCipher& cipher, const uint8_t* header)
{
    // The extra byte ends the text in a zero whatever the header holds.
    char text[QE_FS_KEY_CHARS + 1];
    memcpy(text, header + QE_FS_H_KEY, QE_FS_KEY_CHARS);
    text[QE_FS_KEY_CHARS] = 0;
    if (cipher.setKeyText(text) != QE_OK)
        return refuse("key text is not 64 hexadecimal characters");
    return QE_OK;
}

// Restores the first block with the public key, takes the index size and the cipher key from it,
// and deciphers the rest with that cipher key. The previous index is unloaded first, so a refusal
// leaves the object empty, not with its old contents.
QEerrno QeFSIndex::loadSigned(const uint8_t* stored, uint32_t length)
{
    unload();
    if (m_key == nullptr || stored == nullptr || length < QE_FS_SIGNED_BLOCK_BYTES)
        return refuse("signed index shorter than its key block");
    uint16_t inLimbs[QE_PUBLIC_KEY_BITS / 16], outLimbs[QE_PUBLIC_KEY_BITS / 16];
    QeBigInt in(inLimbs, QE_PUBLIC_KEY_BITS, true, stored, QE_FS_SIGNED_BLOCK_BYTES);
    QeBigInt out(outLimbs, QE_PUBLIC_KEY_BITS);
    QePublicKeyCipher keyCipher(*m_key);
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
    // The size must cover the key block, fit the bytes given and leave whole cipher chunks.
    // Testing the lower bound first keeps the subtraction from wrapping.
    if (indexSize < QE_FS_SIGNED_BLOCK_BYTES || indexSize > length ||
        (indexSize - QE_FS_SIGNED_BLOCK_BYTES) % QE_CIPHER_CHUNK_BYTES != 0)
        return refuse("signed index size");
    if ((err = setKeyFromHeader(m_cipher, restored)) != QE_OK)
        return err;
    uint32_t plainLength = indexSize - 2;
    uint8_t* buffer = static_cast<uint8_t*>(m_pool->allocate(plainLength, 8));
    if (buffer == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The restored bytes and the deciphered ones are joined without a gap, because section offsets
    // count through one continuous plaintext.
    memcpy(buffer, restored, QE_FS_SIGNED_PLAIN_BYTES);
    uint32_t written = 0;
    uint32_t aesLength = indexSize - QE_FS_SIGNED_BLOCK_BYTES;
    err = m_cipher.decryptBlocks(stored + QE_FS_SIGNED_BLOCK_BYTES, aesLength, buffer + QE_FS_SIGNED_PLAIN_BYTES,
                                 plainLength - QE_FS_SIGNED_PLAIN_BYTES, &written);
    // A short result would leave the end of the buffer unset, so it is refused like an error.
    if (err != QE_OK || written != aesLength) {
        m_pool->deallocate(buffer);
        return refuse("index data not deciphered");
    }
    m_buffer = buffer;
    m_plainLength = plainLength;
    m_indexSize = indexSize;
    // Set before bind(), whose unload() clears it again if the index is refused.
    m_signed = true;
    return bind();
}

QEerrno QeFSIndex::loadPlain(const uint8_t* bytes, uint32_t length)
{
    unload();
    if (bytes == nullptr || length < QE_FS_HEADER_BYTES || !isMaskedHeader(bytes))
        return refuse("plain header fails the masked tests");
    uint8_t header[QE_FS_HEADER_BYTES];
    memcpy(header, bytes, QE_FS_HEADER_BYTES);
    qeFSUnmaskHeader(header);
    uint32_t indexSize = qeFSLoad32(header + QE_FS_H_INDEX_SIZE);
    // The two extra bytes keep m_plainLength, which is two less than the size, from falling below
    // a full header.
    if (indexSize < QE_FS_HEADER_BYTES + 2 || indexSize > length)
        return refuse("plain index size");
    QEerrno err = setKeyFromHeader(m_cipher, header);
    if (err != QE_OK)
        return err;
    uint8_t* buffer = static_cast<uint8_t*>(m_pool->allocate(indexSize, 8));
    if (buffer == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memcpy(buffer, bytes, indexSize);
    // Puts the unmasked header over the masked one, since validate() reads its fields from the
    // buffer in plain form.
    memcpy(buffer, header, QE_FS_HEADER_BYTES);
    m_buffer = buffer;
    m_plainLength = indexSize - 2; // the last two bytes are outside the CRC and unused
    m_indexSize = indexSize;
    m_signed = false;
    return bind();
}

// Decides the fate of the buffer a loader has just stored in m_buffer: kept as a standalone index,
// or freed with all counts cleared.
QEerrno QeFSIndex::bind()
{
    QEerrno err = validate();
    if (err != QE_OK) {
        m_pool->deallocate(m_buffer);
        // Cleared so that unload() does not free the same buffer again.
        m_buffer = nullptr;
        unload();
        return err;
    }
    makeStandalone();
    return QE_OK;
}

// Checks the buffer in an order where later steps lean on earlier ones: CRC, counts, sections,
// names, entries with their blocks, copy rings, then the tree. Members are filled in along the
// way, so after a refusal the object is half set until bind() unloads it.
QEerrno QeFSIndex::validate()
{
    const uint8_t* h = m_buffer;
    if (qeFSIndexCrc(h, m_plainLength) != qeFSLoad32(h + QE_FS_H_CRC))
        return refuse("CRC mismatch");
    m_version = qeFSLoad32(h + QE_FS_H_VERSION);
    m_volumeCount = qeFSLoad16(h + QE_FS_H_VOLUME_COUNT);
    m_entryCount = qeFSLoad32(h + QE_FS_H_ENTRY_COUNT);
    m_blockSize = qeFSLoad32(h + QE_FS_H_BLOCK_SIZE);
    m_partSize = qeFSLoad32(h + QE_FS_H_PART_SIZE);
    // The block size is a divisor below and in blockCount().
    if (m_blockSize == 0)
        return refuse("block size 0");
    // Entry 0 must exist, because the root and the tree walk start there.
    if (m_entryCount == 0)
        return refuse("no entries");

    // Each section runs to the next larger section offset (or the end of the plaintext). The
    // entries and nodes are changed by chaining, so they may share their bytes with nothing.
    uint32_t offsets[QE_FS_SECTION_COUNT], extents[QE_FS_SECTION_COUNT];
    for (uint32_t s = 0; s < QE_FS_SECTION_COUNT; ++s) {
        offsets[s] = qeFSLoad32(h + QE_FS_H_SECTIONS + 4 * s);
        if (offsets[s] < QE_FS_HEADER_BYTES || offsets[s] > m_plainLength)
            return refuse("section offset outside the index");
    }
    for (uint32_t s = 0; s < QE_FS_SECTION_COUNT; ++s) {
        uint32_t end = m_plainLength;
        for (uint32_t t = 0; t < QE_FS_SECTION_COUNT; ++t) {
            if (t == s)
                continue;
            // The boundary test below looks only for larger offsets, so two sections at one offset
            // would both be given the same bytes. The remaining sections may do that.
            if (offsets[t] == offsets[s] && (s <= QE_FS_SECTION_NODES || t <= QE_FS_SECTION_NODES))
                return refuse("entries or nodes share their offset");
            if (offsets[t] > offsets[s] && offsets[t] < end)
                end = offsets[t];
        }
        // Offsets 1000, 4000 and 9000 in a plaintext of 9500 bytes give extents of 3000, 5000 and
        // 500.
        extents[s] = end - offsets[s];
        m_sections[s] = m_buffer + offsets[s];
    }
    // Multiplied in 64 bits, since a large count could wrap in 32 bits and pass.
    if (uint64_t(m_entryCount) * QE_FS_ENTRY_BYTES > extents[QE_FS_SECTION_ENTRIES])
        return refuse("entry count beyond its section");
    if (uint64_t(m_volumeCount) * QE_FS_VOLUME_RECORD_BYTES > extents[QE_FS_SECTION_VOLUMES])
        return refuse("volume-file count beyond its section");
    // Node and block counts follow from the extents; a partial record at the end of a section is
    // not counted.
    m_nodeCount = extents[QE_FS_SECTION_NODES] / QE_FS_NODE_BYTES;
    m_blockRecords = extents[QE_FS_SECTION_BLOCKS] / QE_FS_BLOCK_RECORD_BYTES;
    m_namesLength = extents[QE_FS_SECTION_NAMES];

    // A name offset is usable when a terminator follows it inside the section: at or before
    // the last zero byte.
    const uint8_t* names = m_sections[QE_FS_SECTION_NAMES];
    uint32_t namesEnd = 0; // offsets below this are usable
    // For the bytes "ab", 0, "cd" the result is 3: offsets 0 to 2 are usable and 3 is not. With no
    // zero byte at all, namesEnd stays 0 and every name offset is refused.
    for (uint32_t i = m_namesLength; i > 0; --i) {
        if (names[i - 1] == 0) {
            namesEnd = i;
            break;
        }
    }
    for (uint32_t v = 0; v < m_volumeCount; ++v) {
        if (qeFSLoad32(m_sections[QE_FS_SECTION_VOLUMES] + v * QE_FS_VOLUME_RECORD_BYTES + 8) >= namesEnd)
            return refuse("volume-file name outside the names");
    }

    // Scratch: per entry a mark byte (1 in a copy ring, 2 in the tree); per block record the
    // first record of the non-decreasing run that ends there.
    uint32_t scratchBytes = m_entryCount + 4 * m_blockRecords + 4;
    uint8_t* scratch = static_cast<uint8_t*>(m_pool->allocate(scratchBytes, 4));
    if (scratch == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The run table starts at the next multiple of 4 behind the marks, and the 4 spare bytes cover
    // that rounding. With 5 entries and 3 block records, 21 bytes are allocated and the table
    // fills bytes 8 to 19.
    uint32_t* runStart = reinterpret_cast<uint32_t*>(scratch + ((m_entryCount + 3) & ~3u));
    uint8_t* marks = scratch;
    memset(marks, 0, m_entryCount);
    const uint8_t* blocks = m_sections[QE_FS_SECTION_BLOCKS];
    for (uint32_t i = 0; i < m_blockRecords; ++i) {
        bool rising = i > 0 && qeFSLoad32(blocks + i * 8) >= qeFSLoad32(blocks + (i - 1) * 8);
        // Totals of 10, 30, 20, 25 give run starts 0, 0, 2, 2, so one comparison per copy later
        // replaces a scan of its blocks.
        runStart[i] = rising ? runStart[i - 1] : i;
    }

    QEerrno err = QE_OK;
    for (uint32_t e = 0; e < m_entryCount && err == QE_OK; ++e) {
        const uint8_t* entry = entryAt(e);
        uint32_t node = qeFSLoad32(entry + QE_FS_E_NODE);
        if (node >= m_nodeCount) {
            err = refuse("node index");
            break;
        }
        const uint8_t* n = m_sections[QE_FS_SECTION_NODES] + node * QE_FS_NODE_BYTES;
        uint32_t own = qeFSLoad32(n + QE_FS_N_OWN);
        uint16_t flags = qeFSLoad16(entry + QE_FS_E_FLAGS);
        // The range tests lead this chain because the next test already uses own as an entry
        // number. The replacement link and flag must be in their unchained state, since merging
        // and unchaining manage both.
        if (qeFSLoad32(n + QE_FS_N_PARENT) >= m_entryCount || qeFSLoad32(n + QE_FS_N_NEXT) >= m_entryCount ||
            qeFSLoad32(n + QE_FS_N_CHILD) >= m_entryCount || own >= m_entryCount ||
            qeFSLoad32(entry + QE_FS_E_NEXT_COPY) >= m_entryCount)
            err = refuse("entry link outside the entries");
        else if (qeFSLoad32(entryAt(own) + QE_FS_E_NODE) != node)
            err = refuse("node's own entry has another node");
        else if (qeFSLoad32(n + QE_FS_N_LINK) != own || (flags & QE_FS_REPLACED) != 0)
            err = refuse("stored replacement link");
        else if (qeFSLoad32(n + QE_FS_N_NAME) >= namesEnd)
            err = refuse("name outside the names");
        else if (qeFSLoad16(entry + QE_FS_E_VOLUME) >= m_volumeCount)
            err = refuse("volume-file index");
        if (err != QE_OK)
            break;
        // Rounds up in 64 bits: with a block size of 65536, a size of 65537 needs 2 blocks and a
        // size of 0 needs none.
        uint64_t count = (uint64_t(qeFSLoad32(n + QE_FS_N_SIZE)) + m_blockSize - 1) / m_blockSize;
        if (count == 0)
            continue;
        uint64_t first = qeFSLoad32(entry + QE_FS_E_FIRST_BLOCK);
        if (first + count > m_blockRecords) {
            err = refuse("blocks beyond the block table");
            break;
        }
        uint32_t last = uint32_t(first + count - 1);
        // Refuses a fall inside this copy's own blocks only. With run starts 0, 0, 2, 2, blocks 1
        // to 2 fail because 2 > 1, while blocks 2 to 3 pass.
        if (runStart[last] > first) {
            err = refuse("block sizes decrease");
            break;
        }
        uint64_t stored = qeFSLoad32(blocks + last * 8);
        uint64_t offset = qeFSLoad64(entry + QE_FS_E_OFFSET);
        // Comparing with the space left avoids a sum that could wrap: at offset 900 in a volume
        // file of 1000 bytes, at most 100 stored bytes fit.
        uint64_t volumeSize = volumeFileSize(qeFSLoad16(entry + QE_FS_E_VOLUME));
        if (offset > volumeSize || stored > volumeSize - offset)
            err = refuse("copy beyond its volume file");
    }

    // Copy rings: every ring closes on itself, its members share one node, and no entry
    // belongs to two rings.
    for (uint32_t e = 0; e < m_entryCount && err == QE_OK; ++e) {
        if (marks[e] != 0)
            continue;
        uint32_t node = qeFSLoad32(entryAt(e) + QE_FS_E_NODE);
        uint32_t c = e;
        do {
            // Meeting a marked entry before returning to e means the links run into a ring
            // elsewhere. For 0 -> 1 -> 2 -> 1, the second visit to 1 is refused; without this test
            // the loop would not end.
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
        // Each pass marks one new entry, so refusing a second visit is also what makes the walk
        // end.
        if (marks[cur] == 2) {
            err = refuse("tree loop or shared entry");
            break;
        }
        marks[cur] = 2;
        // A top-level entry names itself as its parent, just as a child or sibling link to the
        // entry itself means there is none.
        uint32_t expectedParent = parent == UINT32_MAX ? cur : parent;
        uint16_t flags = qeFSLoad16(entryAt(cur) + QE_FS_E_FLAGS);
        uint32_t child = qeFSLoad32(n + QE_FS_N_CHILD);
        if (qeFSLoad32(n + QE_FS_N_OWN) != cur || qeFSLoad32(n + QE_FS_N_PARENT) != expectedParent) {
            err = refuse("tree entry not its node's own or wrong parent");
            break;
        }
        // mergeList() writes the number of an older entry into this link, so it must be unused
        // until then.
        if ((flags & QE_FS_CHAIN_NEXT) != 0 && qeFSLoad32(n + QE_FS_N_NEXT) != cur) {
            err = refuse("entries after a chain-link entry");
            break;
        }
        if (child != cur) {
            if ((flags & QE_FS_FOLDER) == 0) {
                err = refuse("file with children");
                break;
            }
            // The limit lets buildPath() hold the way up from any entry of the tree in
            // QE_FS_MAX_DEPTH + 1 slots.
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
            // For a root 0 with the files 1 and 2, the walk goes 0, 1, 2. Entry 2 has no sibling,
            // so it climbs back to 0, which has no sibling or parent either, and cur becomes
            // UINT32_MAX to finish.
            uint32_t next = qeFSLoad32(nodeOf(cur) + QE_FS_N_NEXT);
            if (next != cur) {
                cur = next;
                break;
            }
            if (parent == UINT32_MAX) {
                cur = UINT32_MAX;
                break;
            }
            cur = parent;
            // Rebuilds the parent for the level just reached; a self link there means the top
            // level again.
            uint32_t up = qeFSLoad32(nodeOf(cur) + QE_FS_N_PARENT);
            parent = up == cur ? UINT32_MAX : up;
            --depth;
        }
        if (cur == UINT32_MAX)
            break;
    }
    // Every outcome since the allocation, refused or not, comes through here, so the scratch is
    // freed exactly once.
    m_pool->deallocate(scratch);
    return err;
}

// Copies of one file share a node, so different entries can lead to the same one. The entry must
// be below m_entryCount; its node index was checked at load.
const uint8_t* QeFSIndex::nodeOf(uint32_t e) const
{
    return m_sections[QE_FS_SECTION_NODES] + qeFSLoad32(entryAt(e) + QE_FS_E_NODE) * QE_FS_NODE_BYTES;
}

uint8_t* QeFSIndex::nodeOf(uint32_t e)
{
    return m_sections[QE_FS_SECTION_NODES] + qeFSLoad32(entryAt(e) + QE_FS_E_NODE) * QE_FS_NODE_BYTES;
}

// Takes a volume-file number local to this index, not the chain-wide one that volumeFile()
// returns.
uint64_t QeFSIndex::volumeFileSize(uint32_t v) const
{
    QE_ASSERT(v < m_volumeCount);
    return qeFSLoad64(m_sections[QE_FS_SECTION_VOLUMES] + v * QE_FS_VOLUME_RECORD_BYTES);
}

const char* QeFSIndex::volumeFileName(uint32_t v) const
{
    QE_ASSERT(v < m_volumeCount);
    uint32_t at = qeFSLoad32(m_sections[QE_FS_SECTION_VOLUMES] + v * QE_FS_VOLUME_RECORD_BYTES + 8);
    return reinterpret_cast<const char*>(m_sections[QE_FS_SECTION_NAMES] + at);
}

uint32_t QeFSIndex::volumeFileBase(uint32_t v) const
{
    QE_ASSERT(v < m_volumeCount);
    return qeFSLoad32(m_sections[QE_FS_SECTION_VOLUMES] + v * QE_FS_VOLUME_RECORD_BYTES + 12);
}

uint16_t QeFSIndex::flags(uint32_t e) const
{
    QE_ASSERT(e < m_entryCount);
    return qeFSLoad16(entryAt(e) + QE_FS_E_FLAGS);
}

const char* QeFSIndex::name(uint32_t e) const
{
    QE_ASSERT(e < m_entryCount);
    return reinterpret_cast<const char*>(m_sections[QE_FS_SECTION_NAMES] + qeFSLoad32(nodeOf(e) + QE_FS_N_NAME));
}

uint32_t QeFSIndex::fileSize(uint32_t e) const
{
    QE_ASSERT(e < m_entryCount);
    return qeFSLoad32(nodeOf(e) + QE_FS_N_SIZE);
}

uint32_t QeFSIndex::blockCount(uint32_t e) const
{
    return uint32_t((uint64_t(fileSize(e)) + m_blockSize - 1) / m_blockSize);
}

// Block records hold running totals, not single sizes: 100, 250, 300 stand for blocks of 100, 150
// and 50 stored bytes. The load has checked that the totals within a copy do not fall, so the
// differences taken below cannot wrap.
uint32_t QeFSIndex::cumulative(uint32_t e, uint32_t k) const
{
    QE_ASSERT(k < blockCount(e));
    uint32_t first = qeFSLoad32(entryAt(e) + QE_FS_E_FIRST_BLOCK);
    return qeFSLoad32(m_sections[QE_FS_SECTION_BLOCKS] + (first + k) * QE_FS_BLOCK_RECORD_BYTES);
}

uint64_t QeFSIndex::storedSize(uint32_t e) const
{
    uint32_t count = blockCount(e);
    return count == 0 ? 0 : cumulative(e, count - 1);
}

// Adds the base volume to give a number valid across the chain: local file 1 of a patch with base
// volume 3 is file 4.
uint32_t QeFSIndex::volumeFile(uint32_t e) const
{
    QE_ASSERT(e < m_entryCount);
    return m_baseVolume + qeFSLoad16(entryAt(e) + QE_FS_E_VOLUME);
}

uint64_t QeFSIndex::copyOffset(uint32_t e) const
{
    QE_ASSERT(e < m_entryCount);
    return qeFSLoad64(entryAt(e) + QE_FS_E_OFFSET);
}

// A block starts where the total of the block before it ends. For a copy at 1000 with totals 100,
// 250, 300, block 1 starts at 1100 and k = 3 gives the end, 1300.
uint64_t QeFSIndex::blockOffset(uint32_t e, uint32_t k) const
{
    QE_ASSERT(k <= blockCount(e)); // k == count: the end of the copy
    return copyOffset(e) + (k == 0 ? 0 : cumulative(e, k - 1));
}

uint32_t QeFSIndex::blockStoredSize(uint32_t e, uint32_t k) const
{
    return cumulative(e, k) - (k == 0 ? 0 : cumulative(e, k - 1));
}

// Needs only two totals however long the run is: with 100, 250, 300, blocks 1 and 2 take 300 - 100
// = 200 bytes.
uint64_t QeFSIndex::runStoredSize(uint32_t e, uint32_t k, uint32_t count) const
{
    QE_ASSERT(uint64_t(k) + count <= blockCount(e));
    // An empty run has no last block; with k = 0 the index k + count - 1 would wrap.
    if (count == 0)
        return 0;
    return cumulative(e, k + count - 1) - (k == 0 ? 0 : cumulative(e, k - 1));
}

uint32_t QeFSIndex::blockEncoding(uint32_t e, uint32_t k) const
{
    QE_ASSERT(k < blockCount(e));
    uint32_t first = qeFSLoad32(entryAt(e) + QE_FS_E_FIRST_BLOCK);
    return qeFSLoad32(m_sections[QE_FS_SECTION_BLOCKS] + (first + k) * QE_FS_BLOCK_RECORD_BYTES + 4);
}

// Turns a chain-wide entry number into an index and a local number: with 100 entries in the head
// and 20 in its patch, 105 is entry 5 of the patch. Numbers of a patch still being merged lie
// beyond the chain and give none, which resolve() relies on.
QeFSEntry QeFSIndex::locate(uint32_t chainEntry) const
{
    for (QeFSIndex* idx = m_head; idx != nullptr; idx = idx->m_next) {
        if (chainEntry - idx->m_baseEntry < idx->m_entryCount && chainEntry >= idx->m_baseEntry)
            return QeFSEntry{idx, chainEntry - idx->m_baseEntry};
    }
    return kNone;
}

// Follows replacement links to the newest version of an entry. During a merge, a link into the
// incoming patch cannot be located yet and gives none, which tells mergeList() that the entry is
// already matched.
QeFSEntry QeFSIndex::resolve(QeFSEntry e) const
{
    // Each step moves to a strictly later index, so the chain length bounds the loop.
    while (!e.isNone() && (e.index->flags(e.entry) & QE_FS_REPLACED) != 0) {
        QeFSEntry later = locate(qeFSLoad32(e.index->nodeOf(e.entry) + QE_FS_N_LINK));
        if (later.isNone())
            return m_head->m_merging ? kNone : e;
        if (later.index->m_baseEntry <= e.index->m_baseEntry)
            return e;
        e = later;
    }
    return e;
}

// Stays in the entry's own index; what older indexes add to the folder comes later in the list,
// through nextSibling().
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
    for (uint32_t steps = 0; !e.isNone() && steps <= m_head->m_totalEntries; ++steps) {
        const QeFSIndex* idx = e.index;
        uint32_t next = qeFSLoad32(idx->nodeOf(e.entry) + QE_FS_N_NEXT);
        // A chain-link entry stores a chain-wide number and may lead into an older index, while
        // other entries store local ones. In either numbering, a link to the entry itself ends the
        // list.
        if ((idx->flags(e.entry) & QE_FS_CHAIN_NEXT) != 0)
            e = next == idx->m_baseEntry + e.entry ? kNone : locate(next);
        else
            e = next == e.entry ? kNone : QeFSEntry{e.index, next};
        if (e.isNone() || (e.index->flags(e.entry) & QE_FS_REPLACED) == 0)
            return e;
    }
    if (!e.isNone())
        qeTraceChannel("storage", "archive index: sibling walk does not end\n");
    return kNone;
}

// Matches the path one component at a time, ignoring ASCII case, going to the next sibling on a
// mismatch and to the first child on a match. For "/Data/a.bin", the entry "data" matches up to
// the slash, and the search goes on among its children with "a.bin". A file in the middle of a
// path has no children, so the search ends with none.
QeFSEntry QeFSIndex::findPath(const char* path) const
{
    if (m_buffer == nullptr || path == nullptr)
        return kNone;
    const char* p = path[0] == '/' ? path + 1 : path;
    // Both an empty path and a lone slash mean the root entry.
    if (*p == 0)
        return m_root;
    QeFSEntry e = m_root;
    for (uint32_t steps = 0; !e.isNone() && steps <= m_head->m_totalEntries; ++steps) {
        QeFSEntry r = resolve(e);
        if (!r.isNone()) {
            const char* n = r.index->name(r.entry);
            const char* q = p;
            while (*n != 0 && *q != 0 && *q != '/' && lowerAscii(*n) == lowerAscii(*q)) {
                ++n;
                ++q;
            }
            if (*n == 0 && (*q == 0 || *q == '/')) {
                if (*q == 0)
                    return r;
                // A trailing slash after a matched name finds nothing, even for a folder.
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

// Collects the entries from e up to the top level, then writes their names in reverse order,
// joined by slashes and without a leading one. Only the parent links of e's own index are used.
// The buffer must hold QE_FS_PATH_CHARS characters and is left as an empty string on failure.
QEerrno QeFSIndex::buildPath(QeFSEntry e, char* out) const
{
    out[0] = 0;
    if (e.isNone())
        return qeSetErrno(QE_EINVAL);
    uint32_t chain[QE_FS_MAX_DEPTH + 1];
    uint32_t depth = 0;
    uint32_t cur = e.entry;
    for (;;) {
        // Tested before the store, as chain has only QE_FS_MAX_DEPTH + 1 slots.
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
        // Using >= keeps one character free for the terminator.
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

// Picks the copy whose given block starts closest to head, counting only copies in headVolume, a
// chain-wide volume-file number. With head at 5000 and copies at 1000 and 5600, the distances are
// 4000 and 600, so the second is chosen.
QeFSEntry QeFSIndex::nearestCopy(QeFSEntry e, uint32_t block, uint64_t head, uint32_t headVolume) const
{
    if (e.isNone())
        return kNone;
    const QeFSIndex* idx = e.index;
    uint32_t own = qeFSLoad32(idx->nodeOf(e.entry) + QE_FS_N_OWN);
    QeFSEntry best = kNone;
    uint64_t bestDistance = 0;
    uint32_t c = own;
    for (uint32_t steps = 0; steps < idx->m_entryCount; ++steps) {
        // Copies in other volume files keep the largest distance. If no copy is in headVolume, the
        // node's own entry wins, since it is seen first and ties do not replace it.
        uint64_t distance = UINT64_MAX;
        if (idx->volumeFile(c) == headVolume) {
            uint64_t at = idx->blockOffset(c, block);
            distance = at > head ? at - head : head - at;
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

// Joins one folder list of the patch to the matching older list, which starts at cursor and is
// none for a folder new to the chain. Older entries with a patch entry of the same name are marked
// replaced, and the list's chain-link entry is pointed at what remains. Folders recurse. A refusal
// can leave links half written, and addPatch() then resets them.
QEerrno QeFSIndex::mergeList(QeFSIndex& patch, uint32_t first, QeFSEntry cursor, uint32_t depth)
{
    if (depth > QE_FS_MAX_DEPTH)
        return refuse("patch folders nested too deep");
    // The patch will get this as its base entry, so total + e is already the chain-wide number of
    // patch entry e.
    uint32_t total = m_totalEntries;
    uint32_t e = first;
    for (uint32_t steps = 0; steps < patch.m_entryCount; ++steps) {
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
            // Keeps cursor on the first older entry not yet replaced. It moves only when that
            // entry is matched; entries replaced further on are skipped later by nextSibling().
            if (w == cursor)
                cursor = nextSibling(cursor);
            if (found.index->isFolder(found.entry) != folder)
                return refuse("patch folder against file");
            if (folder) {
                QeFSEntry chainChild = firstChild(found);
                // Both sides need children here, because the recursion starts from a first entry
                // in each list.
                if (!patchHasChildren || chainChild.isNone())
                    return refuse("empty folder in a patch merge");
                QEerrno err = mergeList(patch, patchChild, chainChild, depth + 1);
                if (err != QE_OK)
                    return err;
            }
            uint8_t* entry = found.index->entryAt(found.entry);
            qeFSStore16(entry + QE_FS_E_FLAGS, uint16_t(qeFSLoad16(entry + QE_FS_E_FLAGS) | QE_FS_REPLACED));
            // With 100 entries in the chain, patch entry 4 is stored as 104. resolve() can follow
            // it once addPatch() has linked the patch.
            qeFSStore32(found.index->nodeOf(found.entry) + QE_FS_N_LINK, total + e);
        } else if (folder) {
            if (!patchHasChildren)
                return refuse("empty folder in a patch");
            QEerrno err = mergeList(patch, patchChild, kNone, depth + 1);
            if (err != QE_OK)
                return err;
        }
        uint8_t* node = patch.nodeOf(e);
        uint32_t next = qeFSLoad32(node + QE_FS_N_NEXT);
        if ((flags & QE_FS_CHAIN_NEXT) != 0) {
            if (next != e)
                return refuse("patch entries after the chain-link entry");
            // Continues the patch's list in the older one: the number of the first remaining
            // entry, or the entry's own chain-wide number when nothing is left, which
            // nextSibling() takes as the end.
            qeFSStore32(node + QE_FS_N_NEXT, cursor.isNone() ? total + e : cursor.index->m_baseEntry + cursor.entry);
            return QE_OK;
        }
        // Only a chain-link entry can carry a number from another index, so a list without one
        // could not be joined.
        if (next == e)
            return refuse("patch folder list without a chain-link entry");
        e = next;
    }
    return refuse("patch folder list does not end");
}

// Undoes replacements whose link is chainEntry or higher, which are those made by the patch based
// there; links to earlier patches stay. It runs from this index to the end of the chain, so it is
// called on the head.
void QeFSIndex::resetLinksFrom(uint32_t chainEntry)
{
    for (QeFSIndex* idx = this; idx != nullptr; idx = idx->m_next) {
        for (uint32_t e = 0; e < idx->m_entryCount; ++e) {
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
    for (uint32_t e = 0; e < patch.m_entryCount; ++e) {
        uint8_t* node = patch.nodeOf(e);
        // Copies share the node, so only the node's own entry may restore the link; another copy
        // would write its own number.
        if ((patch.flags(e) & QE_FS_CHAIN_NEXT) != 0 && qeFSLoad32(node + QE_FS_N_OWN) == e)
            qeFSStore32(node + QE_FS_N_NEXT, e);
    }
}

// Appends a loaded, unchained patch to the chain of this head index. The patch is linked in only
// after the whole merge has succeeded; a failed merge is rolled back and leaves the chain as it
// was. The patch is not copied, so it has to stay alive and loaded while it is chained.
QEerrno QeFSIndex::addPatch(QeFSIndex& patch)
{
    // Only the head accepts patches, since it is where the totals are read and the merge flag is
    // looked up.
    if (m_buffer == nullptr || m_head != this || m_merging)
        return qeSetErrno(QE_EPERM);
    if (&patch == this || patch.m_buffer == nullptr || patch.m_head != &patch || patch.m_next != nullptr)
        return refuse("patch not loaded or already chained");
    if (patch.m_version != m_version || patch.m_blockSize != m_blockSize)
        return refuse("patch version or block size differs");
    if (memcmp(patch.keyText(), keyText(), QE_FS_KEY_CHARS) != 0)
        return refuse("patch key differs");
    if (!patch.m_signed && !patch.m_vouched && !m_allowUnsigned)
        return refuse("unsigned patch (not allowed by Storage.Archive.allowUnsignedPatches)");
    if (uint64_t(m_totalEntries) + patch.m_entryCount > 0x7FFFFFFFu ||
        uint64_t(m_totalVolumes) + patch.m_volumeCount > 0x10000u)
        return refuse("chain too large");

    QeFSIndex* last = this;
    while (last->m_next != nullptr)
        last = last->m_next;
    uint32_t total = m_totalEntries;
    // Makes resolve() give none for entries this patch has already replaced, so it must be cleared
    // before any normal lookup.
    m_merging = true;
    QEerrno err = mergeList(patch, 0, m_root, 0);
    m_merging = false;
    if (err != QE_OK) {
        // Links at or above total can come only from this merge, so earlier patches keep theirs.
        resetLinksFrom(total);
        resetPatchLinks(patch);
        return err;
    }
    patch.m_baseVolume = m_totalVolumes;
    patch.m_baseEntry = total;
    patch.m_head = this;
    last->m_next = &patch;
    // Lookups now start at the patch's first entry and reach older entries through its chain-link
    // entries. Every index gets the same root and totals, so a lookup may start from any of them.
    QeFSEntry newRoot = {&patch, 0};
    uint32_t volumes = m_totalVolumes + patch.m_volumeCount;
    uint32_t entries = m_totalEntries + patch.m_entryCount;
    for (QeFSIndex* idx = this; idx != nullptr; idx = idx->m_next) {
        idx->m_root = newRoot;
        idx->m_totalVolumes = volumes;
        idx->m_totalEntries = entries;
    }
    return QE_OK;
}

// Takes the newest patch off the chain and makes it standalone again, still loaded. It is not
// freed, only handed back through removed, which may be null.
QEerrno QeFSIndex::removeLastPatch(QeFSIndex** removed)
{
    if (removed != nullptr)
        *removed = nullptr;
    if (m_buffer == nullptr || m_head != this || m_next == nullptr)
        return qeSetErrno(QE_EPERM);
    QeFSIndex* before = this;
    // Stops at the index before the last one; the check above ensures there is at least one patch.
    while (before->m_next->m_next != nullptr)
        before = before->m_next;
    QeFSIndex* patch = before->m_next;
    before->m_next = nullptr;
    QeFSEntry newRoot = {before, 0};
    // The patch is already unhooked, so this loop and the link reset below touch only the indexes
    // that stay.
    for (QeFSIndex* idx = this; idx != nullptr; idx = idx->m_next) {
        idx->m_root = newRoot;
        idx->m_totalVolumes -= patch->m_volumeCount;
        idx->m_totalEntries -= patch->m_entryCount;
    }
    // Must come before makeStandalone(), which sets the patch's base entry to 0; every replacement
    // in the chain would then be reset, including those of earlier patches.
    resetLinksFrom(patch->m_baseEntry);
    resetPatchLinks(*patch);
    patch->makeStandalone();
    if (removed != nullptr)
        *removed = patch;
    return QE_OK;
}

} // namespace qevo
