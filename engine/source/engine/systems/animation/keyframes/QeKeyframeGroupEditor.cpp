// Editor rows keep their keys as raw records so one body serves all four key layouts; floats are
// moved in and out with memcpy since a record's time sits at any 4-byte offset.
#include "engine/systems/animation/keyframes/QeKeyframeGroupEditor.h"

#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"

#include <cfloat>
#include <cstring>

namespace qevo {

// `ownerPool` serves the row array and also the key array of each row made later, so it has to
// outlive the editor. The value size is fixed here for good and must fit the group kind, because
// bake() lays out its arrays from both.
QeKeyframeGroupEditor::QeKeyframeGroupEditor(QeIAllocPool& ownerPool, uint32_t groupKind, uint32_t bytes)
    : pool(&ownerPool), rows(ownerPool), kind(groupKind), valueBytes(bytes)
{
}

QeKeyframeGroupEditor::~QeKeyframeGroupEditor() { clear(); }

int32_t QeKeyframeGroupEditor::rowSemantic(uint32_t row) const
{
    const Row* r = rows.at(row);
    return r != nullptr ? r->semantic.getIndex() : -1;
}

uint32_t QeKeyframeGroupEditor::rowKind(uint32_t row) const
{
    const Row* r = rows.at(row);
    return r != nullptr ? r->kind : 0;
}

// The count is derived from the byte size: with 16-byte values a record is 20 bytes, so 60 bytes
// are 3 keys. A bad row counts 0 keys.
uint32_t QeKeyframeGroupEditor::keyCount(uint32_t row) const
{
    const Row* r = rows.at(row);
    return r != nullptr ? r->keys.size() / recordBytes() : 0;
}

// Records lie back to back: with 20-byte values each takes 24, so key 2 starts at byte 48 and its
// time at byte 68. The address points into the row's own array and may go stale once that row's
// key count changes.
void* QeKeyframeGroupEditor::keyValue(uint32_t row, uint32_t key)
{
    Row* r = rowAt(row);
    if (r == nullptr || key >= keyCount(row))
        return nullptr;
    return r->keys.begin() + key * recordBytes();
}

float QeKeyframeGroupEditor::keyTime(uint32_t row, uint32_t key) const
{
    const Row* r = rows.at(row);
    if (r == nullptr || key >= keyCount(row))
        return 0.0f;
    float t;
    memcpy(&t, r->keys.begin() + key * recordBytes() + valueBytes, 4);
    return t;
}

QEerrno QeKeyframeGroupEditor::setRowCount(uint32_t n)
{
    // The filler row has no keys, semantic index -1 and kind 0.
    if (rows.resize(n, Row(*pool)) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QEerrno QeKeyframeGroupEditor::setRowSemantic(uint32_t row, int32_t semantic)
{
    Row* r = rowAt(row);
    if (r == nullptr)
        return qeSetErrno(QE_EINVAL);
    r->semantic.assignIndex(semantic);
    return QE_OK;
}

QEerrno QeKeyframeGroupEditor::setRowKind(uint32_t row, uint32_t semanticKind)
{
    Row* r = rowAt(row);
    if (r == nullptr)
        return qeSetErrno(QE_EINVAL);
    r->kind = semanticKind;
    return QE_OK;
}

QEerrno QeKeyframeGroupEditor::setKeyCount(uint32_t row, uint32_t n)
{
    Row* r = rowAt(row);
    // The product is taken in 64 bits so that a huge n cannot wrap round to a small size. With
    // 20-byte records the largest n accepted is 107374182.
    if (r == nullptr || uint64_t(n) * recordBytes() > 0x7FFFFFFFu)
        return qeSetErrno(QE_EINVAL);
    if (r->keys.resize(n * recordBytes(), 0) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QEerrno QeKeyframeGroupEditor::setKeyValue(uint32_t row, uint32_t key, const void* bytes, uint32_t size)
{
    void* at = keyValue(row, key);
    if (at == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The cap protects the key's time, which follows the value directly. A shorter input leaves
    // the rest of the value as it was: 12 bytes into a 16-byte value keep its last 4.
    memcpy(at, bytes, size < valueBytes ? size : valueBytes);
    return QE_OK;
}

QEerrno QeKeyframeGroupEditor::setKeyTime(uint32_t row, uint32_t key, float time)
{
    uint8_t* at = static_cast<uint8_t*>(keyValue(row, key));
    if (at == nullptr)
        return qeSetErrno(QE_EINVAL);
    memcpy(at + valueBytes, &time, 4);
    return QE_OK;
}

QEerrno QeKeyframeGroupEditor::appendRow(int32_t semantic, uint32_t semanticKind)
{
    // The local row holds its own name reference and drops it on return, so after a successful
    // push only the stored copy's reference remains, and after a failed one none does.
    Row row(*pool);
    row.semantic.assignIndex(semantic);
    row.kind = semanticKind;
    if (rows.pushBack(row) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

// Unlike setKeyValue() there is no size argument: `bytes` must supply all valueBytes bytes.
QEerrno QeKeyframeGroupEditor::appendKey(const void* bytes, float time)
{
    if (rows.size() == 0)
        return qeSetErrno(QE_EINVAL);
    Row& row = rows.back();
    uint32_t at = row.keys.size();
    if (row.keys.resize(at + recordBytes(), 0) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    memcpy(row.keys.begin() + at, bytes, valueBytes);
    memcpy(row.keys.begin() + at + valueBytes, &time, 4);
    return QE_OK;
}

QEerrno QeKeyframeGroupEditor::removeRow(uint32_t row)
{
    if (row >= rows.size())
        return qeSetErrno(QE_EINVAL);
    return rows.eraseAt(row);
}

QEerrno QeKeyframeGroupEditor::removeKey(uint32_t row, uint32_t key)
{
    Row* r = rowAt(row);
    if (r == nullptr || key >= keyCount(row))
        return qeSetErrno(QE_EINVAL);
    uint32_t n = r->keys.size();
    // With 20-byte records and 3 keys, removing key 1 moves the 20 bytes at offset 40 down to 20
    // and leaves 40 bytes. For the last key the length moved is 0. The ranges can overlap when
    // several keys follow, hence memmove.
    uint32_t from = (key + 1) * recordBytes();
    memmove(r->keys.begin() + key * recordBytes(), r->keys.begin() + from, n - from);
    r->keys.resize(n - recordBytes(), 0); // shrinking never fails
    return QE_OK;
}

void QeKeyframeGroupEditor::clear() { rows.clear(); }

// Next multiple of 16, with multiples kept as they are: 84 gives 96, 96 gives 96.
static uint32_t roundUp16(uint32_t n) { return (n + 15u) & ~15u; }

// Must agree with the offsets bake() computes, or bake() would write past the block. Any change to
// one layout has to be made in both.
uint32_t QeKeyframeGroupEditor::bakedSize() const
{
    uint32_t keys = 0;
    for (uint32_t r = 0; r < rows.size(); ++r)
        keys += keyCount(r);
    uint32_t head = uint32_t(sizeof(QeKeyframeGroupHeader) + rows.size() * sizeof(QeKeyframeChannelRecord));
    // These two kinds pad the gap between times and values so that the values start on a 16-byte
    // boundary. With a head of 72 bytes and 3 keys, 72 + 12 = 84 rounds up to 96, and 48 bytes of
    // values make 144. The fixed 16 presumes valueBytes is 16.
    if (kind == QE_KEYFRAME_LINEAR_VECTOR || kind == QE_KEYFRAME_QUAT_SLERP)
        return roundUp16(head + 4 * keys) + 16 * keys;
    return head + recordBytes() * keys;
}

void QeKeyframeGroupEditor::bake(void* memory) const
{
    uint8_t* base = static_cast<uint8_t*>(memory);
    QeKeyframeGroupHeader* header = static_cast<QeKeyframeGroupHeader*>(memory);
    uint32_t n = rows.size();
    header->channelCount = n;
    header->records = reinterpret_cast<QeKeyframeChannelRecord*>(header + 1);
    header->minTime = FLT_MAX;
    header->maxTime = FLT_MIN;
    // The total is needed before any row is written, since in the split layouts the first value
    // comes after the times of all rows.
    uint32_t keys = 0;
    for (uint32_t r = 0; r < n; ++r)
        keys += keyCount(r);
    uint32_t head = uint32_t(sizeof(QeKeyframeGroupHeader) + n * sizeof(QeKeyframeChannelRecord));
    // Where the times and values of all rows start, for the layouts that keep them apart.
    uint32_t timesAt = head;
    uint32_t valuesAt = head + 4 * keys;
    if (kind == QE_KEYFRAME_LINEAR_VECTOR || kind == QE_KEYFRAME_QUAT_SLERP)
        valuesAt = roundUp16(valuesAt);
    bool interleaved = kind == QE_KEYFRAME_LINEAR_SCALAR || kind == QE_KEYFRAME_BEZIER_SCALAR;
    uint32_t at = head;
    for (uint32_t r = 0; r < n; ++r) {
        const Row& row = rows[r];
        uint32_t count = keyCount(r);
        QeKeyframeChannelRecord& record = header->records[r];
        record.semantic = row.semantic.getIndex();
        // This reference belongs to the block, so the names outlive the editor's rows; whoever
        // disposes of the block has to release one per record. Index -1 is ignored.
        qeKeyframeSemanticAddRef(record.semantic);
        record.kind = row.kind;
        const char* name = qeKeyframeSemanticName(record.semantic);
        // Only the scalar kinds take a component from the name, so "pos[y" gives 1 there and 0 in
        // the other kinds.
        record.component = interleaved && name != nullptr ? qeKeyframeNameComponent(name) : 0;
        record.keyCount = count;
        uint32_t times, values;
        // Two rows of 2 and 3 keys with 4-byte values: row 0 has values at head and times at head
        // + 8, row 1 values at head + 16 and times at head + 28, ending at head + 40.
        if (kind == QE_KEYFRAME_LINEAR_SCALAR) { // values then times, per row
            values = at;
            times = at + valueBytes * count;
            at += recordBytes() * count;
        } else if (kind == QE_KEYFRAME_BEZIER_SCALAR) { // times then values, per row
            times = at;
            values = at + 4 * count;
            at += recordBytes() * count;
        } else {
            times = timesAt;
            values = valuesAt;
            timesAt += 4 * count;
            valuesAt += valueBytes * count;
        }
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* key = row.keys.begin() + k * recordBytes();
            memcpy(base + values + k * valueBytes, key, valueBytes);
            memcpy(base + times + 4 * k, key + valueBytes, 4);
        }
        // The pointers are absolute addresses into this block, so a byte copy of it elsewhere
        // would still point here. Empty rows get null instead of the address where the next row's
        // data begins.
        record.times = count != 0 ? reinterpret_cast<const float*>(base + times) : nullptr;
        record.values = count != 0 ? reinterpret_cast<const float*>(base + values) : nullptr;
        if (count != 0) {
            // Only the first and last key are looked at, which relies on the keys of a row being
            // in ascending time order; nothing in the editor sorts them.
            float first = record.times[0], last = record.times[count - 1];
            if (first < header->minTime)
                header->minTime = first;
            if (last > header->maxTime)
                header->maxTime = last;
        }
    }
}

} // namespace qevo
