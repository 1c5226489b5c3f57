// Table-of-contents parser. Records are read field by field from the byte block; a record's
// length is known only after its dependency count, so each step checks what is left first.
#include "architecture/low_level/assets/QeBundleToc.h"

#include "base/core/QeTrace.h"

#include <cinttypes>

namespace qevo {

// Turns the bytes of a "_toc" block into a table of entries plus one flat array of dependency ids,
// which each entry addresses by a start and a count. Parsing walks the records once, checking each
// against the bytes left and the caller's section files, then makes a second pass for totals known
// only at the end. An error empties the table. Afterwards dependency ids can be struck off an
// entry in place.
static uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static uint64_t readId(const uint8_t* p)
{
    return uint64_t(readU32(p)) | uint64_t(readU32(p + 4)) << 32;
}

static QeTocSectionFile* findSection(QeTocSectionFile* sections, uint32_t count, uint32_t id)
{
    for (uint32_t i = 0; i < count; ++i)
        if (sections[i].sectionId == id)
            return &sections[i];
    return nullptr;
}

static bool fits(uint32_t offset, uint32_t size, uint32_t fileSize)
{
    // Adding in 64 bits keeps the sum from wrapping: offset 0xFFFFFFF0 with size 0x20 would become
    // 0x10 in 32 bits and pass.
    return uint64_t(offset) + size <= fileSize;
}

static QEerrno malformed(const char* what, uint32_t record)
{
    qeTrace("BundleLoader: table of contents: %s (record %u)\n", what, record);
    return qeSetErrno(QE_EINVAL);
}

void QeBundleToc::clear()
{
    entries.clear();
    dependencies.clear();
}

QEerrno QeBundleToc::parse(const void* data, uint32_t size, QeTocSectionFile* sections, uint32_t sectionCount,
                           uint32_t tempId)
{
    clear();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (p == nullptr || size < 4 || p[0] != '_' || p[1] != 't' || p[2] != 'o' || p[3] != 'c') {
        qeTrace("BundleLoader: table of contents without its \"_toc\" tag\n");
        return qeSetErrno(QE_EFTYPE);
    }
    if (size < QE_TOC_HEADER_BYTES)
        return malformed("no record count", 0);
    for (uint32_t i = 0; i < sectionCount; ++i)
        sections[i].assetCount = 0;
    const uint32_t n = readU32(p + 4);
    uint32_t left = size - QE_TOC_HEADER_BYTES;
    if (n > left / QE_TOC_RECORD_BYTES)
        return malformed("more records than bytes", 0);
    if (entries.reserve(n) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    const QeTocSectionFile* temp = findSection(sections, sectionCount, tempId);
    QEerrno err = QE_OK;
    p += QE_TOC_HEADER_BYTES;
    for (uint32_t r = 0; r < n && err == QE_OK; ++r) {
        // The earlier count check assumed records without dependencies. With 88 bytes and n = 2, a
        // first record with two ids takes 56 and leaves 32, too few for another.
        if (left < QE_TOC_RECORD_BYTES) {
            err = malformed("record past the end", r);
            break;
        }
        QeTocEntry e{};
        e.sectionId = readU32(p);
        e.assetId = readId(p + 4);
        e.alignment = readU32(p + 12);
        e.offset = readU32(p + 16);
        e.size = readU32(p + 20);
        e.typeId = readU32(p + 24);
        const uint32_t d = readU32(p + 28);
        // Dividing what is left, rather than multiplying d, keeps a huge d from overflowing; 8 * d
        // below relies on this bound.
        if (d > (left - QE_TOC_RECORD_BYTES) / 8) {
            err = malformed("dependencies past the end", r);
            break;
        }
        // The ids follow 32 fixed bytes and the staging pair follows the ids: with d = 2 it sits
        // at bytes 48 and 52 of a 56-byte record.
        const uint8_t* ids = p + 32;
        e.tempSize = readU32(ids + 8 * d);
        e.tempOffset = readU32(ids + 8 * d + 4);
        // Zero passes this test; 48 fails, since 48 & 47 is 32.
        if (e.alignment > QE_TOC_MAX_ALIGNMENT || (e.alignment & (e.alignment - 1)) != 0) {
            err = malformed("alignment not a power of two", r);
            break;
        }
        if (e.size != 0) {
            QeTocSectionFile* section = findSection(sections, sectionCount, e.sectionId);
            if (section == nullptr || e.sectionId == tempId) {
                err = malformed("data in a section without a file", r);
                break;
            }
            if (!fits(e.offset, e.size, section->fileSize)) {
                err = malformed("data past the end of its section file", r);
                break;
            }
            e.placement.index = section->assetCount++;
        }
        if (e.tempSize != 0 && (temp == nullptr || !fits(e.tempOffset, e.tempSize, temp->fileSize))) {
            err = malformed("staging data past the end of the \"temp\" file", r);
            break;
        }
        e.firstDependency = dependencies.size();
        e.dependencyCount = d;
        // Room is made first because the pushBack results below are not checked; the entries were
        // reserved before the loop for the same reason.
        if (dependencies.reserve(dependencies.size() + d) != QE_OK) {
            err = qeSetErrno(QE_ENOMEM);
            break;
        }
        for (uint32_t k = 0; k < d; ++k)
            dependencies.pushBack(readId(ids + 8 * k));
        entries.pushBack(e);
        const uint32_t length = QE_TOC_RECORD_BYTES + 8 * d;
        p += length;
        left -= length;
    }
    if (err == QE_OK && left != 0)
        err = malformed("bytes after the last record", n);
    if (err != QE_OK) {
        clear();
        return err;
    }
    // Three records with data in one section got indices 0, 1 and 2, and only now can each be
    // given the count 3. The lookup cannot return null, as the first pass found the same section.
    for (uint32_t i = 0; i < entries.size(); ++i) {
        QeTocEntry& e = entries[i];
        if (e.size != 0)
            e.placement.count = findSection(sections, sectionCount, e.sectionId)->assetCount;
    }
    return QE_OK;
}

bool QeBundleToc::removeDependency(QeTocEntry& entry, uint64_t id)
{
    uint64_t* ids = dependencies.at(entry.firstDependency);
    for (uint32_t k = 0; k < entry.dependencyCount; ++k) {
        if (ids[k] == id) {
            // The last id fills the gap, so order is not kept but other entries' ranges stay put:
            // removing A from A, B, C leaves C, B. A repeated id loses one occurrence per call.
            ids[k] = ids[--entry.dependencyCount];
            return true;
        }
    }
    return false;
}

} // namespace qevo
