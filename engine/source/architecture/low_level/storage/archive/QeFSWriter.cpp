// Archive volume writer. Entries are numbered in tree order (a folder before its children,
// siblings sorted by lower-cased name), one copy per file and one node per entry, so entry 0
// heads the top-level list. Each block is deflated on its own (a deflate stream per block, as
// the reader's inflate chain decodes one block per job) and kept plain when that does not
// shrink it; AES blocks are padded with zeros to whole 128-byte chunks.
#include "architecture/low_level/storage/archive/QeFSWriter.h"

#include "architecture/low_level/storage/crypto/QeAesCipher.h"
#include "architecture/low_level/storage/crypto/QeAesKey.h"
#include "architecture/low_level/storage/crypto/QeArchiveSigner.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"

#include <cstring>
#include <zlib.h>

namespace qevo {

// Bit 31 cannot collide with the choices 1, 2 and 4, and addFile masks a caller's flags down to
// those three, so only addTop and findOrAdd can mark an item as a folder.
static const uint32_t kFolder = 0x80000000u; // Item flag beside the QE_FS_WRITE_* choices

// The key text is left null and has to be filled in by the caller: build insists on 64 hexadecimal
// characters even for an unsigned volume. The block size of 65536 is two times the 32768 that
// build requires as a divisor.
QeFSWriterDesc qeFSWriterDefaults()
{
    QeFSWriterDesc d;
    d.blockSize = 65536;
    d.deflateLevel = 9;
    d.patch = false;
    d.keyText = nullptr;
    d.volumeName = "win_000.qfs";
    return d;
}

// Traces the reason, sets the error number and hands the code back, so a caller can report and
// return in one expression.
static QEerrno writerError(QEerrno code, const char* what)
{
    qeTraceChannel("storage", "archive writer: %s\n", what);
    return qeSetErrno(code);
}

QeFSWriter::QeFSWriter(QeIAllocPool& ownerPool, const QeFSWriterDesc& descIn)
    : pool(&ownerPool), desc(descIn), items(ownerPool), names(ownerPool), order(ownerPool),
      blocks(ownerPool), data(ownerPool), volume(ownerPool), scratch(nullptr), indexBytes(0)
{
    // Both strings are copied and desc is pointed at the copies, so the caller's strings need not
    // outlive the constructor. The key array has room for 64 characters and the terminator.
    qeStringCopy(keyText, descIn.keyText, sizeof(keyText));
    qeStringCopy(volumeName, descIn.volumeName, sizeof(volumeName));
    desc.keyText = keyText;
    desc.volumeName = volumeName;
    addTop(); // refused memory is reported by the first addFile, which tries again
}

// Item 0, the invisible top folder, with name offset 0: its empty name.
QEerrno QeFSWriter::addTop()
{
    // The two halves are tested separately, so a call after a partial failure adds just what is
    // still missing, and a call on a complete writer changes nothing.
    if (names.size() == 0 && names.pushBack(0) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    // Since item 0 is never a child or sibling of another item, the number 0 is free to mean
    // "none" in firstChild and next, and "top level" in parent.
    Item top = {};
    top.flags = kFolder;
    if (items.size() == 0 && items.pushBack(top) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QeFSWriter::~QeFSWriter()
{
    if (scratch != nullptr)
        pool->deallocate(scratch);
}

// Returns QE_EEXIST with *item set to the existing item and without setting the error number,
// because for a folder component this is the normal case; addFile decides whether it is an error.
QEerrno QeFSWriter::findOrAdd(uint32_t parent, const char* name, uint32_t length, bool folder, uint32_t* item)
{
    // Children stay sorted by lower-cased name; a name equal but for case is the same name.
    uint32_t prev = 0;
    uint32_t at = items[parent].firstChild;
    while (at != 0) {
        const char* other = &names[items[at].name];
        // Only `length` characters are compared, so a match may be a mere prefix. Looking for
        // "data", the sibling "data2" compares equal but has '2' at position 4: it is another
        // name, and the new item goes in front of it.
        int compare = qeStringCompareNoCaseN(other, name, length);
        if (compare == 0 && other[length] == 0) {
            *item = at;
            return QE_EEXIST;
        }
        if (compare >= 0) // after `name` (a longer name with `name` as its prefix included)
            break;
        prev = at;
        at = items[at].next;
    }
    // `name` is a slice of the path without a terminator; the extra byte, filled with 0, supplies
    // it.
    uint32_t nameAt = names.size();
    if (names.resize(nameAt + length + 1, 0) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    memcpy(&names[nameAt], name, length);
    Item fresh = {};
    fresh.name = nameAt;
    fresh.parent = parent;
    fresh.flags = folder ? kFolder : 0;
    // Links are item numbers rather than pointers, as growing the array may move the items. `at`
    // is 0 when the new item goes to the end of the list.
    fresh.next = at;
    uint32_t index = items.size();
    if (items.pushBack(fresh) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    // The list is changed only after the item has been stored, so running out of memory above
    // leaves the tree as it was.
    if (prev == 0)
        items[parent].firstChild = index;
    else
        items[prev].next = index;
    *item = index;
    return QE_OK;
}

QEerrno QeFSWriter::addFile(const char* path, const void* fileData, uint32_t size, uint32_t flags)
{
    uint32_t total = qeStringLength(path);
    // The limit counts the terminator, so the longest accepted path has QE_FS_PATH_CHARS - 1
    // characters.
    if (total == 0 || total >= QE_FS_PATH_CHARS)
        return writerError(QE_EINVAL, "path empty or too long");
    QEerrno topErr = addTop();
    if (topErr != QE_OK)
        return topErr;
    uint32_t parent = 0;
    const char* p = path;
    // Takes one component per turn. For "a/b.txt" the first turn finds or adds folder "a", the
    // second adds file "b.txt" under it and returns.
    for (;;) {
        const char* end = p;
        while (*end != 0 && *end != '/' && *end != '\\')
            ++end;
        uint32_t length = uint32_t(end - p);
        // Catches a leading, doubled or trailing separator: after "a/" the next component starts
        // on the terminator and has length 0.
        if (length == 0)
            return writerError(QE_EINVAL, "empty path component");
        bool last = *end == 0;
        uint32_t item = 0;
        QEerrno err = findOrAdd(parent, p, length, !last, &item);
        // Meeting an existing folder is how files share one: after "a/x", adding "a/y" descends
        // into the same "a".
        if (err == QE_EEXIST) {
            if (last)
                return writerError(QE_EEXIST, "path added twice (names ignore case)");
            if ((items[item].flags & kFolder) == 0)
                return writerError(QE_EINVAL, "a folder component is already a file");
        } else if (err != QE_OK) {
            return err;
        }
        if (last) {
            items[item].data = static_cast<const uint8_t*>(fileData);
            items[item].size = size;
            items[item].flags = flags & (QE_FS_WRITE_ENCRYPT | QE_FS_WRITE_STORE | QE_FS_WRITE_EXTERNAL);
            return QE_OK;
        }
        parent = item;
        p = end + 1;
    }
}

QEerrno QeFSWriter::appendData(const uint8_t* bytes, uint32_t n)
{
    uint32_t at = data.size();
    // The sum is formed in 64 bits so it cannot wrap. The limit lies 16 MiB below the 32-bit
    // maximum because build later puts the index and this data into one array with a 32-bit size.
    if (uint64_t(at) + n > 0xFFFFFFFFu - (1u << 24))
        return writerError(QE_EFBIG, "volume larger than 4 GiB");
    if (data.resize(at + n) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    // With n 0, data[at] would name an element past the end.
    if (n != 0)
        memcpy(&data[at], bytes, n);
    return QE_OK;
}

// Allocation hook for zlib, with the pool passed through `opaque`. A null result makes
// deflateInit2 fail, which deflateBlock reports as 0, so the block is then stored plain instead of
// failing the build.
static voidpf zlibAlloc(voidpf opaque, uInt items, uInt size)
{
    return static_cast<QeIAllocPool*>(opaque)->allocate(items * size, 16);
}

static void zlibFree(voidpf opaque, voidpf address)
{
    static_cast<QeIAllocPool*>(opaque)->deallocate(address);
}

// Raw deflate of one block into out (room `capacity`); 0 when it did not fit.
static uint32_t deflateBlock(QeIAllocPool& pool, int level, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t capacity)
{
    z_stream z = {};
    z.zalloc = zlibAlloc;
    z.zfree = zlibFree;
    z.opaque = &pool;
    // Negative window bits select raw deflate with a 32 KiB window, without the zlib header and
    // checksum.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = n;
    z.next_out = out;
    z.avail_out = capacity;
    // A single call with Z_FINISH gets all input and all output room, so anything but Z_STREAM_END
    // means the output was cut short and must not be used.
    int rc = deflate(&z, Z_FINISH);
    uint32_t produced = rc == Z_STREAM_END ? uint32_t(z.total_out) : 0;
    deflateEnd(&z);
    return produced;
}

// Appends the file's blocks to `data` and one pair per block to `blocks`. The stored sizes add up
// from 0 for each file, so block k takes the difference between totals k and k-1. An empty file
// adds no pairs.
QEerrno QeFSWriter::encodeBlocks(const Item& item, uint32_t* firstBlock, bool* encoded)
{
    QeAesKey key;
    if ((item.flags & QE_FS_WRITE_ENCRYPT) != 0 && key.setHexKey(256, keyText) != QE_OK)
        return writerError(QE_EINVAL, "key text");
    *firstBlock = blocks.size() / 2;
    *encoded = false;
    uint32_t cumulative = 0;
    // AES padding stays within one block size, as that is a multiple of 128; the second half is
    // spare room for deflate output that grows.
    uint32_t scratchSize = desc.blockSize * 2;
    for (uint32_t at = 0; at < item.size; at += desc.blockSize) {
        // The last block takes the remainder: 150000 bytes in blocks of 65536 give 65536, 65536
        // and 18928.
        uint32_t n = item.size - at < desc.blockSize ? item.size - at : desc.blockSize;
        const uint8_t* in = item.data + at;
        uint32_t encoding = QE_FS_BLOCK_PLAIN;
        uint32_t stored = n;
        const uint8_t* bytes = in;
        if ((item.flags & QE_FS_WRITE_ENCRYPT) != 0) {
            // Rounds up to whole chunks: 18928 bytes become 148 chunks or 18944 bytes, the last 16
            // of them zeros. The true length survives in the node's size. Encryption comes before
            // the deflate choice, so an encrypted block is never deflated.
            stored = (n + QE_CIPHER_CHUNK_BYTES - 1) / QE_CIPHER_CHUNK_BYTES * QE_CIPHER_CHUNK_BYTES;
            memcpy(scratch, in, n);
            memset(scratch + n, 0, stored - n);
            key.encryptBlocks(scratch, scratch, stored);
            bytes = scratch;
            encoding = QE_FS_BLOCK_AES;
        } else if ((item.flags & QE_FS_WRITE_STORE) == 0 && desc.deflateLevel > 0) {
            uint32_t packed = deflateBlock(*pool, desc.deflateLevel, in, n, scratch, scratchSize);
            // A result of equal size is dropped too, since inflating it would cost time and save
            // no space.
            if (packed != 0 && packed < n) {
                stored = packed;
                bytes = scratch;
                encoding = QE_FS_BLOCK_DEFLATE;
            }
        }
        QEerrno err = appendData(bytes, stored);
        if (err != QE_OK)
            return err;
        cumulative += stored;
        if (blocks.pushBack(cumulative) != QE_OK || blocks.pushBack(encoding) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
        if (encoding != QE_FS_BLOCK_PLAIN)
            *encoded = true;
    }
    return QE_OK;
}

// Lays out and fills the index, collecting stored blocks in `data` on the way, then seals the
// index and appends the data. The index size has to be known first because every file offset
// counts from the start of the volume.
QEerrno QeFSWriter::build(const QeArchiveSigner* signer)
{
    QeAesCipher check;
    if (desc.blockSize == 0 || desc.blockSize % 32768 != 0 || desc.deflateLevel < 0 || desc.deflateLevel > 9)
        return writerError(QE_EINVAL, "block size or deflate level");
    if (qeStringLength(keyText) != QE_FS_KEY_CHARS || check.setKeyText(keyText) != QE_OK)
        return writerError(QE_EINVAL, "key text is not 64 hexadecimal characters");
    if (qeStringLength(volumeName) == 0)
        return writerError(QE_EINVAL, "no volume name");
    if (items.size() == 0 || items[0].firstChild == 0)
        return writerError(QE_EINVAL, "no files");
    // The outputs are cleared but the items and names stay, so build can be called again.
    order.clear();
    blocks.clear();
    data.clear();
    volume.clear();
    if (scratch == nullptr) {
        scratch = static_cast<uint8_t*>(pool->allocate(desc.blockSize * 2, 16));
        if (scratch == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }

    // Tree order without a stack: down to the first child, else on to the next sibling,
    // climbing out of finished folders.
    uint32_t at = items[0].firstChild;
    while (at != 0) {
        items[at].entry = order.size();
        if (order.pushBack(at) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
        if (items[at].firstChild != 0) {
            at = items[at].firstChild;
            continue;
        }
        // With folder "a" holding "x" and a sibling "b", the order is a 0, x 1, b 2: x has no
        // next, so the climb reaches a and moves on to b. From b it climbs to item 0, which ends
        // the walk without getting a number.
        while (at != 0 && items[at].next == 0)
            at = items[at].parent;
        if (at != 0)
            at = items[at].next;
    }
    uint32_t entryCount = order.size();

    uint32_t blockRecords = 0;
    // Must agree with the number of pairs encodeBlocks will add, since the later sections are
    // placed by it. 150000 bytes count as 3 blocks; folders and empty files count as 0.
    for (uint32_t i = 0; i < entryCount; ++i)
        blockRecords += (items[order[i]].size + desc.blockSize - 1) / desc.blockSize;
    uint32_t volumeNameLength = qeStringLength(volumeName);
    uint32_t entriesAt = QE_FS_HEADER_BYTES;
    uint32_t nodesAt = entriesAt + entryCount * QE_FS_ENTRY_BYTES;
    uint32_t blocksAt = nodesAt + entryCount * QE_FS_NODE_BYTES;
    uint32_t volumesAt = blocksAt + blockRecords * QE_FS_BLOCK_RECORD_BYTES;
    uint32_t namesAt = volumesAt + QE_FS_VOLUME_RECORD_BYTES;
    uint32_t contentLength = namesAt + names.size() + volumeNameLength + 1;
    uint32_t plainLength;
    if (signer != nullptr) {
        // Whatever exceeds the key block's plaintext is rounded up to whole cipher chunks: 300
        // bytes over become 384. The 84 spare bytes stay zero and are part of the plaintext the
        // CRC is given.
        uint32_t over = contentLength > QE_FS_SIGNED_PLAIN_BYTES ? contentLength - QE_FS_SIGNED_PLAIN_BYTES : 0;
        over = (over + QE_CIPHER_CHUNK_BYTES - 1) / QE_CIPHER_CHUNK_BYTES * QE_CIPHER_CHUNK_BYTES;
        indexBytes = QE_FS_SIGNED_BLOCK_BYTES + over;
        plainLength = indexBytes - 2;
    } else {
        plainLength = contentLength;
        indexBytes = plainLength + 2;
    }

    if (volume.resize(indexBytes, 0) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    uint8_t* plain = &volume[0];
    for (uint32_t i = 0; i < entryCount; ++i) {
        const Item& item = items[order[i]];
        uint8_t* entry = plain + entriesAt + i * QE_FS_ENTRY_BYTES;
        uint8_t* node = plain + nodesAt + i * QE_FS_NODE_BYTES;
        uint16_t flags = 0;
        uint32_t firstBlock = 0;
        // Taken before encodeBlocks appends anything, so it is where this file's first block will
        // land.
        uint64_t offset = indexBytes + uint64_t(data.size());
        if ((item.flags & kFolder) != 0) {
            flags |= QE_FS_FOLDER;
            offset = 0;
        } else {
            bool encoded = false;
            QEerrno err = encodeBlocks(item, &firstBlock, &encoded);
            if (err != QE_OK)
                return err;
            plain = &volume[0];
            if (encoded)
                flags |= QE_FS_ENCODED;
            if ((item.flags & QE_FS_WRITE_EXTERNAL) != 0)
                flags |= QE_FS_EXTERNAL;
        }
        // In a patch the last sibling of every list, file or folder, carries the chain link.
        if (desc.patch && item.next == 0)
            flags |= QE_FS_CHAIN_NEXT;
        qeFSStore64(entry + QE_FS_E_OFFSET, offset);
        qeFSStore16(entry + QE_FS_E_VOLUME, 0);
        qeFSStore16(entry + QE_FS_E_FLAGS, flags);
        qeFSStore32(entry + QE_FS_E_NODE, i);
        qeFSStore32(entry + QE_FS_E_FIRST_BLOCK, firstBlock);
        qeFSStore32(entry + QE_FS_E_NEXT_COPY, i);
        // Entry 0 is a real entry, so "none" is written as a link to the entry itself. In the
        // order a 0, x 1, b 2, x gets parent 0, next 1 and child 1. The walk above has numbered
        // every item, so links to later entries are already known.
        qeFSStore32(node + QE_FS_N_PARENT, item.parent == 0 ? i : items[item.parent].entry);
        qeFSStore32(node + QE_FS_N_NEXT, item.next == 0 ? i : items[item.next].entry);
        qeFSStore32(node + QE_FS_N_CHILD, item.firstChild == 0 ? i : items[item.firstChild].entry);
        qeFSStore32(node + QE_FS_N_NAME, item.name);
        qeFSStore32(node + QE_FS_N_SIZE, item.size);
        qeFSStore32(node + QE_FS_N_OWN, i);
        qeFSStore32(node + QE_FS_N_LINK, i);
    }
    for (uint32_t r = 0; r < blockRecords; ++r) {
        qeFSStore32(plain + blocksAt + r * 8, blocks[2 * r]);
        qeFSStore32(plain + blocksAt + r * 8 + 4, blocks[2 * r + 1]);
    }
    uint8_t* nameBlob = plain + namesAt;
    memcpy(nameBlob, &names[0], names.size());
    // The volume name follows the item names, which keeps their offsets valid; its own offset is
    // therefore names.size(), as stored in the volume record.
    memcpy(nameBlob + names.size(), volumeName, volumeNameLength + 1);
    qeFSStore64(plain + volumesAt, uint64_t(indexBytes) + data.size());
    qeFSStore32(plain + volumesAt + 8, names.size());
    qeFSStore32(plain + volumesAt + 12, 0);

    qeFSStore32(plain + QE_FS_H_MAGIC, QE_FS_MAGIC);
    qeFSStore32(plain + QE_FS_H_INDEX_SIZE, indexBytes);
    qeFSStore32(plain + QE_FS_H_VERSION, QE_FS_VERSION);
    qeFSStore32(plain + QE_FS_H_VOLUME_COUNT, 1);
    qeFSStore32(plain + QE_FS_H_ENTRY_COUNT, entryCount);
    qeFSStore32(plain + QE_FS_H_BLOCK_SIZE, desc.blockSize);
    qeFSStore32(plain + QE_FS_H_PART_SIZE, 0);
    // The table lists names third although they lie last in the index.
    const uint32_t sections[QE_FS_SECTION_COUNT] = {entriesAt, nodesAt, namesAt, blocksAt, volumesAt};
    for (uint32_t s = 0; s < QE_FS_SECTION_COUNT; ++s)
        qeFSStore32(plain + QE_FS_H_SECTIONS + 4 * s, sections[s]);
    // The masking words only need to vary between volumes; derive them so builds repeat.
    uint32_t seed = qeCrc32(keyText, QE_FS_KEY_CHARS) ^ qeCrc32(plain + entriesAt, plainLength - entriesAt);
    qeFSStore32(plain + QE_FS_H_MASK0, seed * 2654435761u + 1);
    qeFSStore32(plain + QE_FS_H_MASK1, (seed ^ 0x9E3779B9u) * 2246822519u + 3);
    memcpy(plain + QE_FS_H_KEY, keyText, QE_FS_KEY_CHARS);
    // Comes after the other fields are written and before masking, so any change to the plaintext
    // has to be made above this line.
    qeFSStore32(plain + QE_FS_H_CRC, qeFSIndexCrc(plain, plainLength));
    qeFSMaskHeader(plain);

    if (signer != nullptr) {
        // The last two bytes of the key block stay 0 so the block is below the modulus; the
        // plaintext goes on after them in the AES part, two bytes further along.
        uint8_t block[QE_FS_SIGNED_BLOCK_BYTES] = {};
        memcpy(block, plain, QE_FS_SIGNED_PLAIN_BYTES);
        QeAesKey key;
        key.setHexKey(256, keyText);
        // Source and destination overlap, being two bytes apart, so memcpy would not do.
        memmove(plain + QE_FS_SIGNED_BLOCK_BYTES, plain + QE_FS_SIGNED_PLAIN_BYTES, plainLength - QE_FS_SIGNED_PLAIN_BYTES);
        key.encryptBlocks(plain + QE_FS_SIGNED_BLOCK_BYTES, plain + QE_FS_SIGNED_BLOCK_BYTES, indexBytes - QE_FS_SIGNED_BLOCK_BYTES);
        QEerrno err = signer->sign(block, plain);
        if (err != QE_OK)
            return err;
    }
    // The volume ends at indexBytes here, which is the base the file offsets were computed from.
    uint32_t dataAt = volume.size();
    if (volume.resize(dataAt + data.size()) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    if (data.size() != 0)
        memcpy(&volume[dataAt], &data[0], data.size());
    return QE_OK;
}

} // namespace qevo
