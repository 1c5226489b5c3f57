// Writes value packages (layout in QeValuePackage.h) piece by piece: values into typed buckets,
// value sets, lists of value ids and lists of block references, for the content tools and tests.
// The buckets are fixed when the writer is made, so a value id is final when it is handed out;
// sets and lists get writer-local block tokens that finish() turns into references. Equal values,
// texts and names are stored once, so the same calls give the same bytes. Everything comes from
// the writer's pool and goes back when it is destroyed. One thread at a time.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeTypedValue;
class QeValueList;
class QeValueType;

// The fixed-size types of buckets 1 .. 11 in the order the game-object property tables keep them
// (strings are bucket 0): shortname, int32, uint32, float, bool, vector3, vector4, matrix4,
// assetguid, rgba, worldobjectid. *count receives 11.
const QeValueType* const* qePackageStandardTypes(uint32_t* count);

class QePackageWriter {
public:
    static constexpr uint32_t kBlockToken = 0x40000000u; // top bits 01: a writer-local block token
    static constexpr uint32_t kMaxTextLength = 255;     // a length byte per text

    // Bucket i + 1 holds types[i]; without types, the standard order above. Every bucket is
    // written, also when empty; a shortname bucket holds the names as well as shortname values.
    explicit QePackageWriter(QeIAllocPool& pool, const QeValueType* const* types = nullptr, uint32_t typeCount = 0);
    ~QePackageWriter();
    QePackageWriter(const QePackageWriter&) = delete;
    QePackageWriter& operator=(const QePackageWriter&) = delete;

    // The value id of a text (bucket 0, the offset of its length byte). 84 above 255 characters.
    QEerrno addText(const char* text, uint32_t* id);
    // The value id of a value of the bucket holding `type` (text types go to bucket 0). 22 when no
    // bucket holds the type, 27 when the bucket is full.
    QEerrno addValue(const QeValueType* type, const void* bytes, uint32_t* id);
    QEerrno addValue(const QeTypedValue& value, uint32_t* id);
    QEerrno addValue(const QeValueType* type, const char* text, uint32_t* id); // parsed; the parse's code
    // The name id of a name (cut to 15 characters): its element in the shortname bucket; 22 when
    // there is no shortname bucket.
    QEerrno addName(const char* name, uint32_t* id);
    // A value set of `count` entries, each two words: a name id and a value id or block token.
    QEerrno addSet(const uint32_t* entries, uint32_t count, uint32_t* token);
    // A list of `count` words: value ids or block tokens, as the reader expects.
    QEerrno addList(const uint32_t* words, uint32_t count, uint32_t* token);
    // A value set holding a value list's values, then its children as nested sets.
    QEerrno addValueList(const QeValueList& list, uint32_t* token);

    // Lays out the package with `root` (a block token, or 0) as its root. *image stays valid until
    // the writer is destroyed or finishes again. 22 for a token that names no block, 27 when the
    // package would pass QE_PACKAGE_MAX_SIZE, 12 when the pool is exhausted.
    QEerrno finish(uint32_t root, const uint8_t** image, uint32_t* size);

private:
    struct Block {
        bool list;
        uint32_t first; // into words
        uint32_t count; // words
    };

    struct Value {
        uint32_t bucket;   // 1-based
        uint32_t offset;   // into valueBytes
        uint32_t position; // within its bucket
    };

    int32_t bucketOf(const QeValueType* type) const;
    QEerrno addBytes(uint32_t bucket, const void* bytes, uint32_t* position);
    // Equal texts and values are written once; these open-addressed tables (entry + 1, 0 free)
    // find an earlier copy without walking everything added so far.
    uint32_t valueHash(uint32_t bucket, const void* bytes) const;
    uint32_t textHash(uint32_t offset) const;
    QEerrno growValueSlots();
    QEerrno growTextSlots();
    QEerrno addBlock(bool list, const uint32_t* words, uint32_t count, uint32_t* token);
    QEerrno addValueListAt(const QeValueList& list, uint32_t depth, uint32_t* token);
    bool resolve(uint32_t word, const uint32_t* blockAt, uint32_t* out) const;

    QeIAllocPool* pool;
    const QeValueType* types[63];
    uint32_t typeCount;
    int32_t shortNameBucket; // 1-based bucket of the names, -1 when none
    QeArray<uint8_t> strings;
    QeArray<uint8_t> valueBytes; // every value, in the order added
    QeArray<Value> values;
    QeArray<uint32_t> valueSlots; // value index + 1
    QeArray<uint32_t> textSlots;  // text offset + 1
    uint32_t textCount;
    uint32_t counts[63]; // values per bucket (index bucket - 1)
    QeArray<uint32_t> words; // the words of every block, in order
    QeArray<Block> blocks;
    QeArray<uint8_t> image;
};

} // namespace qevo
