// Package checks. Every word is read with memcpy (no alignment is assumed of the block) and every
// offset is tested against the declared size in 64-bit arithmetic before anything is read.
#include "base/core/values/QeValuePackage.h"

#include "base/core/QeTrace.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>
#include <cstring>

namespace qevo {

// Turns a raw block into a table of typed buckets, then answers reads through that table without
// copying. qeLoadPackage runs first: it checks the header, the table and each bucket's extent, and
// fills the QeValuePackage the readers take. It does not walk sets or lists; those are checked
// when opened, and ids when they are resolved. A named read goes from qeValuePackageSet to
// qeValuePackageFind, and the word found goes on to qeValuePackageValue or qeValuePackageText, or
// is followed as a reference to a nested set.
static const uint32_t kTagPkg = qeFourCC("!pkg");
static const uint32_t kTagVca = qeFourCC("!vca");
static const uint32_t kTagSbi = qeFourCC("!sbi");
static const uint32_t kTagVbi = qeFourCC("!vbi");
static const uint32_t kTagIdi = qeFourCC("!idi");
static const uint32_t kTagIli = qeFourCC("!ili");

// Reads in the host's byte order and tests no bounds: callers run fits over the bytes first, or
// read inside a block already checked.
static uint32_t word(const uint8_t* base, uint32_t offset)
{
    uint32_t w;
    memcpy(&w, base + offset, 4);
    return w;
}

// The sum is made in 64 bits so the offset cannot wrap it: offset 0xFFFFFFFC with 8 bytes gives
// 0x100000004 and fails, where a 32-bit sum would give 4 and pass. A range ending exactly at size
// fits.
static bool fits(uint32_t size, uint32_t offset, uint64_t bytes)
{
    return uint64_t(offset) + bytes <= size;
}

// Offset denoted by a reference word, or false when the word is no reference.
static bool referenceOffset(uint32_t ref, uint32_t* offset)
{
    if ((ref & 0x80000000u) == 0)
        return false;
    *offset = ref & 0x7FFFFFu;
    return true;
}

static QEerrno badPackage(const char* what, uint32_t offset)
{
    qeTraceChannel("ENGINE", "value package: %s (offset %u)\n", what, offset);
    qeSetErrno(QE_EFAULT);
    return QE_EIO;
}

QEerrno qeLoadPackage(const void* block, uint32_t size, QeValuePackage* out)
{
    if (block == nullptr)
        return qeSetErrno(QE_EFAULT);
    const uint8_t* base = static_cast<const uint8_t*>(block);
    // The size test comes first so that the tag and the header words at 4, 8 and 12 can be read
    // without further checks.
    if (size < 16 || word(base, 0) != kTagPkg) {
        qeTraceChannel("ENGINE", "value package: no \"!pkg\" tag\n");
        return qeSetErrno(QE_EIO);
    }
    uint32_t declared = word(base, 4);
    // From here on the declared size is the limit, so bytes of the block after it are ignored.
    if (declared < 16 || declared > size || declared > QE_PACKAGE_MAX_SIZE)
        return badPackage("declared size outside the block", 4);

    // Filled locally and copied out at the end, so *out is untouched when a check fails.
    QeValuePackage pkg;
    memset(&pkg, 0, sizeof(pkg));
    pkg.base = base;
    pkg.size = declared;
    pkg.shortNameBucket = -1;

    uint32_t root = word(base, 8);
    // Zero means no root and leaves rootOffset 0. Otherwise room for a set header is tested here,
    // while the set's tag and entries wait for qeValuePackageSet.
    if (root != 0) {
        if (!referenceOffset(root, &pkg.rootOffset) || pkg.rootOffset == 0 || !fits(declared, pkg.rootOffset, 8))
            return badPackage("bad root reference", 8);
    }

    uint32_t table = 0;
    if (!referenceOffset(word(base, 12), &table) || !fits(declared, table, 12) || word(base, table) != kTagVca)
        return badPackage("no value-container table", 12);
    uint32_t n = word(base, table + 4);
    // Refusing 0 keeps n - 1 from wrapping, and the upper limit keeps the loop below inside
    // pkg.buckets. With n = 3 the table takes 12 + 8 = 20 bytes.
    if (n == 0 || n > QE_PACKAGE_MAX_BUCKETS || !fits(declared, table, 12 + 4ull * (n - 1)))
        return badPackage("bad bucket count", table + 4);
    pkg.bucketCount = n;

    uint32_t strings = 0;
    if (!referenceOffset(word(base, table + 8), &strings) || !fits(declared, strings, 8) ||
        word(base, strings) != kTagSbi)
        return badPackage("no string bucket", table + 8);
    uint32_t stringBytes = word(base, strings + 4);
    if (!fits(declared, strings + 8, stringBytes))
        return badPackage("string data outside the package", strings + 4);
    pkg.buckets[0].type = nullptr;
    pkg.buckets[0].values = base + strings + 8;
    pkg.buckets[0].count = stringBytes;

    for (uint32_t i = 1; i < n; ++i) {
        uint32_t at = 0;
        uint32_t refOffset = table + 12 + 4 * (i - 1);
        if (!referenceOffset(word(base, refOffset), &at) || !fits(declared, at, 16) || word(base, at) != kTagVbi)
            return badPackage("missing value bucket", refOffset);
        // Text is refused as a bucket type because strings live in bucket 0, whose null type marks
        // it.
        const QeValueType* type = qeFindValueType(word(base, at + 4));
        if (type == nullptr || type->isText())
            return badPackage("unknown value type", at + 4);
        uint32_t count = word(base, at + 8);
        // Positions in value ids have 24 bits, hence the count limit; the product is 64-bit so
        // that a large count cannot wrap into range.
        if (count > 0xFFFFFFu || !fits(declared, at + 16, uint64_t(count) * type->size()))
            return badPackage("values outside the package", at + 8);
        const uint8_t* values = base + at + 16;
        // Tests the address in memory, not the offset, so the same package can pass or fail
        // depending on where the block was loaded. The mask works for power-of-two alignments.
        if ((reinterpret_cast<uintptr_t>(values) & (type->alignment() - 1)) != 0)
            return badPackage("values not aligned for their type", at);
        pkg.buckets[i].type = type;
        pkg.buckets[i].values = values;
        pkg.buckets[i].count = count;
        // The first shortname bucket supplies the names; a later one would still be readable
        // through value ids.
        if (pkg.shortNameBucket < 0 && type == qeValueTypeShortName())
            pkg.shortNameBucket = int32_t(i);
    }
    *out = pkg;
    return QE_OK;
}

QEerrno qeValuePackageSet(const QeValuePackage& package, uint32_t offset, QeValueSetBlock* out)
{
    if (offset == 0 || !fits(package.size, offset, 8) || word(package.base, offset) != kTagIdi) {
        qeTraceChannel("ENGINE", "value package: no value set at offset %u\n", offset);
        return qeSetErrno(QE_EFAULT);
    }
    uint32_t count = word(package.base, offset + 4);
    // The 64-bit product matters: a count of 0x20000000 times 8 would be 0 in 32 bits and would
    // pass.
    if (!fits(package.size, offset + 8, uint64_t(count) * 8u)) {
        qeTraceChannel("ENGINE", "value package: value set at %u runs past the package\n", offset);
        return qeSetErrno(QE_EFAULT);
    }
    out->entries = package.base + offset + 8;
    out->count = count;
    out->offset = offset;
    return QE_OK;
}

QEerrno qeValuePackageList(const QeValuePackage& package, uint32_t reference, QeValueListBlock* out)
{
    uint32_t offset = 0;
    if (!referenceOffset(reference, &offset) || offset == 0 || !fits(package.size, offset, 8) ||
        word(package.base, offset) != kTagIli) {
        qeTraceChannel("ENGINE", "value package: no list at reference %08x\n", reference);
        return qeSetErrno(QE_EFAULT);
    }
    uint32_t count = word(package.base, offset + 4);
    if (!fits(package.size, offset + 8, uint64_t(count) * 4u)) {
        qeTraceChannel("ENGINE", "value package: list at %u runs past the package\n", offset);
        return qeSetErrno(QE_EFAULT);
    }
    out->elements = package.base + offset + 8;
    out->count = count;
    out->offset = offset;
    return QE_OK;
}

uint32_t qeValueListElement(const QeValueListBlock& list, uint32_t j) { return word(list.elements, 4 * j); }

bool qeValuePackageReference(uint32_t ref, uint32_t* offset) { return referenceOffset(ref, offset); }

// Does not test j; the caller keeps it below set.count. The ids come back unchecked too, and are
// tested when they are resolved.
void qeValueSetEntry(const QeValueSetBlock& set, uint32_t j, uint32_t* nameId, uint32_t* valueId)
{
    *nameId = word(set.entries, 8 * j);
    *valueId = word(set.entries, 8 * j + 4);
}

QEerrno qeValuePackageString(const QeValuePackage& package, uint32_t position, const char** text, uint32_t* length)
{
    const QeValuePackageBucket& strings = package.buckets[0];
    if (position >= strings.count)
        return qeSetErrno(QE_EFAULT);
    uint32_t l = strings.values[position];
    // The 2 stands for the length byte and the terminator: \"abc\" at position 0 takes 0 + 3 + 2 =
    // 5 bytes, with its zero at index 4. The bound is tested first so that the terminator read
    // stays inside the data.
    if (uint64_t(position) + l + 2 > strings.count || strings.values[position + 1 + l] != 0)
        return qeSetErrno(QE_EFAULT);
    *text = reinterpret_cast<const char*>(strings.values + position + 1);
    *length = l;
    return QE_OK;
}

// The pointer leads into the block, and a name using all 16 bytes has no terminator, so compare or
// copy by length.
QEerrno qeValuePackageName(const QeValuePackage& package, uint32_t nameId, const char** name)
{
    if (package.shortNameBucket < 0)
        return qeSetErrno(QE_EFAULT);
    const QeValuePackageBucket& names = package.buckets[package.shortNameBucket];
    if (nameId >= names.count)
        return qeSetErrno(QE_EFAULT);
    *name = reinterpret_cast<const char*>(names.values + 16ull * nameId);
    return QE_OK;
}

QEerrno qeValuePackageCheckId(const QeValuePackage& package, uint32_t valueId)
{
    uint32_t bucket = valueId >> 24;
    uint32_t position = valueId & 0xFFFFFFu;
    // A child reference has its top bit set, so its bucket reads as 128 or more and is refused
    // here, as bucketCount is at most 64.
    if (bucket >= package.bucketCount)
        return qeSetErrno(QE_EFAULT);
    if (bucket == 0) {
        const char* text;
        uint32_t length;
        return qeValuePackageString(package, position, &text, &length);
    }
    return position < package.buckets[bucket].count ? QE_OK : qeSetErrno(QE_EFAULT);
}

QEerrno qeValuePackageFind(const QeValuePackage& package, const QeValueSetBlock& set, const char* name,
                           uint32_t* valueWord)
{
    // The zero padding is part of the key, since whole 16-byte names are compared; \"hp\" matches
    // only an entry whose other 14 bytes are zero.
    char key[16] = {};
    memcpy(key, name, strnlen(name, 15));
    for (uint32_t j = 0; j < set.count; ++j) {
        uint32_t nameId, valueId;
        qeValueSetEntry(set, j, &nameId, &valueId);
        const char* entryName = nullptr;
        if (qeValuePackageName(package, nameId, &entryName) != QE_OK)
            return QE_EFAULT;
        if (memcmp(entryName, key, 16) == 0) {
            *valueWord = valueId;
            return QE_OK;
        }
    }
    return QE_ENOENT;
}

const uint8_t* qeValuePackageValue(const QeValuePackage& package, uint32_t valueId, const QeValueType* type)
{
    // Types are compared by address, so no conversion takes place: an id in a bucket of another
    // type gives null.
    const uint32_t bucket = valueId >> 24;
    if ((valueId & QE_VALUE_ID_CHILD) != 0 || bucket == 0 || bucket >= package.bucketCount ||
        package.buckets[bucket].type != type || (valueId & 0xFFFFFFu) >= package.buckets[bucket].count)
        return nullptr;
    return package.buckets[bucket].values + uint64_t(valueId & 0xFFFFFFu) * type->size();
}

QEerrno qeValuePackageText(const QeValuePackage& package, uint32_t valueId, const char** text, uint32_t* length)
{
    if ((valueId & QE_VALUE_ID_CHILD) == 0 && (valueId >> 24) == 0 &&
        qeValuePackageString(package, valueId, text, length) == QE_OK)
        return QE_OK;
    // Also reached for a string id that failed its check; bucket 0 is refused there, so the result
    // is 3.
    const uint8_t* name = qeValuePackageValue(package, valueId, qeValueTypeShortName());
    if (name == nullptr)
        return QE_ESRCH;
    *text = reinterpret_cast<const char*>(name);
    *length = uint32_t(strnlen(*text, 16));
    return QE_OK;
}

} // namespace qevo
