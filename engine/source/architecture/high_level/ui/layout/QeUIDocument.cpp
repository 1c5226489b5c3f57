// UI document readers over checked value packages. Values are copied out with memcpy: a package
// keeps its values at their type's alignment within the block, not in memory.
#include "architecture/high_level/ui/layout/QeUIDocument.h"

#include "base/core/QeTrace.h"
#include "base/core/maths/QeVector.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

QEerrno qeUIOpenDocument(const void* data, uint32_t size, QeValuePackage* out)
{
    if (data == nullptr || qeLoadPackage(data, size, out) != QE_OK) {
        qeTraceChannel("UI", "UI document of %u bytes is no package\n", size);
        return qeSetErrno(QE_EIO);
    }
    return QE_OK;
}

QEerrno qeUIRootDict(const QeValuePackage& package, QeUIDocDict* out)
{
    if (package.rootOffset == 0 || qeValuePackageSet(package, package.rootOffset, &out->set) != QE_OK)
        return qeSetErrno(QE_EIO);
    out->package = &package;
    out->hint = 0;
    return QE_OK;
}

QEerrno qeUIBindDict(const QeValuePackage& package, uint32_t word, QeUIDocDict* out)
{
    uint32_t offset = 0;
    if (!qeValuePackageReference(word, &offset))
        return qeSetErrno(QE_EIO);
    // A whole set block read in place; anything else goes to the package's reader, which traces it.
    uint32_t count = 0;
    if (offset != 0 && uint64_t(offset) + 8 <= package.size && memcmp(package.base + offset, "!idi", 4) == 0 &&
        (memcpy(&count, package.base + offset + 4, 4), uint64_t(offset) + 8 + uint64_t(count) * 8 <= package.size)) {
        out->set.entries = package.base + offset + 8;
        out->set.count = count;
        out->set.offset = offset;
    } else if (qeValuePackageSet(package, offset, &out->set) != QE_OK) {
        return qeSetErrno(QE_EIO);
    }
    out->package = &package;
    out->hint = 0;
    return QE_OK;
}

// A list block: its tag, count and items inside the package; checked here rather than through
// the package's list reader, which traces every miss (a reader asks "is this a list" often).
static bool findList(const QeValuePackage& package, uint32_t word, QeValueListBlock* out)
{
    uint32_t offset = 0;
    if (!qeValuePackageReference(word, &offset) || uint64_t(offset) + 8 > package.size)
        return false;
    if (memcmp(package.base + offset, "!ili", 4) != 0)
        return false;
    uint32_t count = 0;
    memcpy(&count, package.base + offset + 4, 4);
    if (uint64_t(offset) + 8 + uint64_t(count) * 4 > package.size)
        return false;
    out->elements = package.base + offset + 8;
    out->count = count;
    out->offset = offset;
    return true;
}

QEerrno qeUIBindList(const QeValuePackage& package, uint32_t word, QeUIDocList* out)
{
    if (!findList(package, word, &out->list))
        return qeSetErrno(QE_EIO);
    out->package = &package;
    return QE_OK;
}

bool qeUIIsList(const QeValuePackage& package, uint32_t word)
{
    QeValueListBlock list;
    return findList(package, word, &list);
}

uint32_t qeUIDictSize(const QeUIDocDict& dict)
{
    return dict.set.count;
}

QEerrno qeUIDictEntry(const QeUIDocDict& dict, uint32_t index, const char** key, uint32_t* word)
{
    uint32_t nameId = 0;
    qeValueSetEntry(dict.set, index, &nameId, word);
    return qeValuePackageName(*dict.package, nameId, key) == QE_OK ? QE_OK : qeSetErrno(QE_EIO);
}

// ASCII only: keys are plain names, and the C library's locale-aware call costs more than the
// whole comparison.
static inline char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Names are 16 zero-padded bytes in the package's name bucket. Documents keep their keys' case, so
// two 8-byte compares against the padded key find nearly every hit; an entry whose first letter
// matches regardless of case is then compared letter by letter.
QEerrno qeUIDictFind(const QeUIDocDict& dict, const char* key, uint32_t* word)
{
    const size_t keyLength = strnlen(key, 16);
    if (keyLength > 15)
        return QE_ESRCH;
    const QeValuePackage& package = *dict.package;
    const uint32_t count = dict.set.count;
    if (package.shortNameBucket < 0)
        return count == 0 ? QE_ESRCH : qeSetErrno(QE_EIO);
    const QeValuePackageBucket& names = package.buckets[package.shortNameBucket];
    // The padded key as two little-endian words, built in registers.
    uint64_t exact[2] = {0, 0};
    for (size_t i = 0; i < keyLength; ++i)
        exact[i >> 3] |= uint64_t(uint8_t(key[i])) << ((i & 7) * 8);
    const char firstLowered = lowerAscii(key[0]);
    uint32_t j = dict.hint < count ? dict.hint : 0;
    for (uint32_t tried = 0; tried < count; ++tried, j = j + 1 < count ? j + 1 : 0) {
        uint32_t entry[2];
        memcpy(entry, dict.set.entries + 8ull * j, 8);
        if (entry[0] >= names.count)
            return qeSetErrno(QE_EIO);
        const uint8_t* name = names.values + 16ull * entry[0];
        uint64_t candidate[2];
        memcpy(candidate, name, 16);
        bool equal = candidate[0] == exact[0] && candidate[1] == exact[1];
        if (!equal && lowerAscii(char(name[0])) == firstLowered) {
            equal = true;
            for (size_t i = 1; i < 16 && equal; ++i)
                equal = lowerAscii(char(name[i])) == (i < keyLength ? lowerAscii(key[i]) : '\0');
        }
        if (equal) {
            dict.hint = j + 1;
            *word = entry[1];
            return QE_OK;
        }
    }
    return QE_ESRCH;
}

// Lowers the ASCII capitals of eight name bytes at once.
static inline uint64_t lowerWord(uint64_t bytes)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t low7 = bytes & (kOnes * 0x7F);
    const uint64_t atLeastA = low7 + kOnes * (0x80 - 'A');
    const uint64_t aboveZ = low7 + kOnes * (0x80 - 'Z' - 1);
    const uint64_t capitals = (atLeastA ^ aboveZ) & ~bytes & (kOnes * 0x80);
    return bytes | (capitals >> 2);
}

QEerrno qeUIDictScan(const QeUIDocDict& dict, const QeUIDocKey* keys, uint32_t keyCount, uint32_t* words,
                     uint32_t* found, uint32_t* nameIds)
{
    *found = 0;
    const QeValuePackage& package = *dict.package;
    const uint32_t count = dict.set.count;
    if (count == 0)
        return QE_OK;
    if (package.shortNameBucket < 0)
        return qeSetErrno(QE_EIO);
    const QeValuePackageBucket& names = package.buckets[package.shortNameBucket];
    const uint32_t all = keyCount >= 32 ? 0xFFFFFFFFu : (1u << keyCount) - 1;
    uint32_t seen = 0;
    uint32_t next = 0;
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t entry[2];
        memcpy(entry, dict.set.entries + 8ull * j, 8);
        if (entry[0] >= names.count)
            return qeSetErrno(QE_EIO);
        uint32_t k = next < keyCount ? next : 0;
        bool matched = nameIds != nullptr && nameIds[k] == entry[0];
        uint64_t name[2];
        if (!matched) {
            memcpy(name, names.values + 16ull * entry[0], 16);
            // Documents keep the keys' case: the next key in line nearly always matches as stored.
            matched = keys[k].stored[0] == name[0] && keys[k].stored[1] == name[1];
            if (matched && nameIds != nullptr)
                nameIds[k] = entry[0];
        }
        if (!matched) {
            name[0] = lowerWord(name[0]);
            name[1] = lowerWord(name[1]);
            for (uint32_t tried = 0; tried < keyCount; ++tried, k = k + 1 < keyCount ? k + 1 : 0) {
                if (keys[k].lowered[0] == name[0] && keys[k].lowered[1] == name[1]) {
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            continue;
        next = k + 1;
        if ((seen & (1u << k)) == 0) {
            seen |= 1u << k;
            words[k] = entry[1];
        }
        if (seen == all) {
            // The rest of the entries may only repeat keys; their names are still checked.
            for (uint32_t rest = j + 1; rest < count; ++rest) {
                uint32_t id = 0;
                memcpy(&id, dict.set.entries + 8ull * rest, 4);
                if (id >= names.count)
                    return qeSetErrno(QE_EIO);
            }
            break;
        }
    }
    *found = seen;
    return QE_OK;
}

// The bytes of `key`'s value when it is stored as `type`: 0, 3 or 14.
static QEerrno findValue(const QeUIDocDict& dict, const char* key, const QeValueType* type, const uint8_t** bytes)
{
    uint32_t word = 0;
    const QEerrno err = qeUIDictFind(dict, key, &word);
    if (err != QE_OK)
        return err;
    *bytes = qeValuePackageValue(*dict.package, word, type);
    return *bytes != nullptr ? QE_OK : QE_EFAULT;
}

QEerrno qeUIDictGetInt(const QeUIDocDict& dict, const char* key, int32_t* out)
{
    uint32_t value = 0;
    const QEerrno err = qeUIDictGetUInt(dict, key, &value);
    if (err == QE_OK)
        *out = int32_t(value);
    return err;
}

QEerrno qeUIDictGetUInt(const QeUIDocDict& dict, const char* key, uint32_t* out)
{
    uint32_t word = 0;
    const QEerrno err = qeUIDictFind(dict, key, &word);
    if (err != QE_OK)
        return err;
    return qeUIValueUInt(*dict.package, word, out);
}

// The package's value lookup with the type's size known: the same checks without asking the
// type for its size on every read.
static inline const uint8_t* valueBytes(const QeValuePackage& package, uint32_t word, const QeValueType* type,
                                        uint32_t size)
{
    const uint32_t bucket = word >> 24;
    if ((word & QE_VALUE_ID_CHILD) != 0 || bucket == 0 || bucket >= package.bucketCount ||
        package.buckets[bucket].type != type || (word & 0xFFFFFFu) >= package.buckets[bucket].count)
        return nullptr;
    return package.buckets[bucket].values + uint64_t(word & 0xFFFFFFu) * size;
}

QEerrno qeUIValueUInt(const QeValuePackage& package, uint32_t word, uint32_t* out)
{
    static const QeValueType* const kUInt32 = qeValueTypeUInt32();
    static const QeValueType* const kInt32 = qeValueTypeInt32();
    static const uint32_t kUInt32Size = kUInt32->size();
    static const uint32_t kInt32Size = kInt32->size();
    const uint8_t* bytes = valueBytes(package, word, kUInt32, kUInt32Size);
    if (bytes == nullptr)
        bytes = valueBytes(package, word, kInt32, kInt32Size);
    if (bytes == nullptr)
        return QE_EFAULT;
    memcpy(out, bytes, 4);
    return QE_OK;
}

QEerrno qeUIValueMatrix(const QeValuePackage& package, uint32_t word, QeMatrix4* out)
{
    static const QeValueType* const kMatrix4 = qeValueTypeMatrix4();
    static const uint32_t kMatrix4Size = kMatrix4->size();
    const uint8_t* bytes = valueBytes(package, word, kMatrix4, kMatrix4Size);
    if (bytes == nullptr)
        return QE_EFAULT;
    memcpy(out, bytes, sizeof(QeMatrix4));
    return QE_OK;
}

QEerrno qeUIDictGetFloat(const QeUIDocDict& dict, const char* key, float* out)
{
    const uint8_t* bytes = nullptr;
    const QEerrno err = findValue(dict, key, qeValueTypeFloat(), &bytes);
    if (err == QE_OK)
        memcpy(out, bytes, 4);
    return err;
}

QEerrno qeUIDictGetBool(const QeUIDocDict& dict, const char* key, bool* out)
{
    const uint8_t* bytes = nullptr;
    const QEerrno err = findValue(dict, key, qeValueTypeBool(), &bytes);
    if (err == QE_OK)
        *out = bytes[0] != 0;
    return err;
}

QEerrno qeUIValueText(const QeValuePackage& package, uint32_t word, const char** text, uint32_t* length)
{
    // Most texts in UI documents are short names: read them straight from the name bucket.
    const uint32_t bucket = word >> 24;
    const uint32_t index = word & 0xFFFFFFu;
    if ((word & QE_VALUE_ID_CHILD) == 0 && bucket != 0 && int32_t(bucket) == package.shortNameBucket &&
        index < package.buckets[bucket].count) {
        const char* name = reinterpret_cast<const char*>(package.buckets[bucket].values + 16ull * index);
        *text = name;
        *length = uint32_t(strnlen(name, 16));
        return QE_OK;
    }
    if ((word & QE_VALUE_ID_CHILD) == 0 && bucket == 0) {
        // A string: its length byte, its characters and a terminating zero inside the bucket.
        const QeValuePackageBucket& strings = package.buckets[0];
        if (word < strings.count) {
            const uint32_t stored = strings.values[word];
            if (uint64_t(word) + stored + 2 <= strings.count && strings.values[word + 1 + stored] == 0) {
                *text = reinterpret_cast<const char*>(strings.values + word + 1);
                *length = stored;
                return QE_OK;
            }
        }
    }
    return qeValuePackageText(package, word, text, length) == QE_OK ? QE_OK : QE_EFAULT;
}

QEerrno qeUIDictGetText(const QeUIDocDict& dict, const char* key, const char** text, uint32_t* length)
{
    uint32_t word = 0;
    const QEerrno err = qeUIDictFind(dict, key, &word);
    if (err != QE_OK)
        return err;
    return qeUIValueText(*dict.package, word, text, length);
}

QEerrno qeUIDictCopyText(const QeUIDocDict& dict, const char* key, char* out, uint32_t capacity)
{
    const char* text = nullptr;
    uint32_t length = 0;
    const QEerrno err = qeUIDictGetText(dict, key, &text, &length);
    if (err != QE_OK || capacity == 0)
        return err;
    const uint32_t kept = length < capacity - 1 ? length : capacity - 1;
    memcpy(out, text, kept);
    out[kept] = '\0';
    return QE_OK;
}

QEerrno qeUIDictGetMatrix(const QeUIDocDict& dict, const char* key, QeMatrix4* out)
{
    const uint8_t* bytes = nullptr;
    const QEerrno err = findValue(dict, key, qeValueTypeMatrix4(), &bytes);
    if (err == QE_OK)
        memcpy(out, bytes, sizeof(QeMatrix4));
    return err;
}

QEerrno qeUIDictGetVector(const QeUIDocDict& dict, const char* key, QeVector4* out)
{
    const uint8_t* bytes = nullptr;
    const QEerrno err = findValue(dict, key, qeValueTypeVector4(), &bytes);
    if (err == QE_OK)
        memcpy(out, bytes, sizeof(QeVector4));
    return err;
}

QEerrno qeUIDictGetAssetId(const QeUIDocDict& dict, const char* key, uint64_t* out)
{
    const uint8_t* bytes = nullptr;
    const QEerrno err = findValue(dict, key, qeValueTypeAssetGuid(), &bytes);
    if (err == QE_OK)
        memcpy(out, bytes, 8);
    return err;
}

} // namespace qevo
