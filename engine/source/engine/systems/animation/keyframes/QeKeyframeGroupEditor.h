// Editable form of a channel group: rows of keys (value bytes followed by a float time) with a
// name and a semantic kind, loaded from a group and baked back into a group block. Used by tools
// and live editing; not on the evaluation path.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <cstdint>

namespace qevo {

struct QeKeyframeGroupHeader;

class QeKeyframeGroupEditor {
public:
    struct Row {
        explicit Row(QeIAllocPool& pool) : keys(pool), kind(0) {}
        QeArray<uint8_t> keys; // key records: value bytes, then the time
        QeKeyframeSemanticRef semantic;
        uint32_t kind;
    };

    // Keys of `valueBytes` (4, 16, 20 or 80) for group kind `groupKind`, rows from `pool`.
    QeKeyframeGroupEditor(QeIAllocPool& pool, uint32_t groupKind, uint32_t valueBytes);
    ~QeKeyframeGroupEditor();
    QeKeyframeGroupEditor(const QeKeyframeGroupEditor&) = delete;
    QeKeyframeGroupEditor& operator=(const QeKeyframeGroupEditor&) = delete;

    uint32_t rowCount() const { return rows.size(); }
    int32_t rowSemantic(uint32_t row) const; // table index, -1 for none or a bad row
    uint32_t rowKind(uint32_t row) const;
    uint32_t keyCount(uint32_t row) const;
    // Address of a key's value bytes (valueSize() of them); null for a bad row or key.
    void* keyValue(uint32_t row, uint32_t key);
    float keyTime(uint32_t row, uint32_t key) const; // 0 for a bad row or key
    uint32_t valueSize() const { return valueBytes; }
    uint32_t groupKind() const { return kind; }

    // The set operations return 22 for a bad row or key, 12 when out of memory.
    QEerrno setRowCount(uint32_t n); // new rows empty, without a name
    QEerrno setRowSemantic(uint32_t row, int32_t semantic); // takes a reference
    QEerrno setRowKind(uint32_t row, uint32_t semanticKind);
    QEerrno setKeyCount(uint32_t row, uint32_t n); // new keys zeroed
    QEerrno setKeyValue(uint32_t row, uint32_t key, const void* bytes, uint32_t size); // at most valueSize()
    QEerrno setKeyTime(uint32_t row, uint32_t key, float time);
    QEerrno appendRow(int32_t semantic, uint32_t semanticKind);
    QEerrno appendKey(const void* bytes, float time); // to the last row
    QEerrno removeRow(uint32_t row);
    QEerrno removeKey(uint32_t row, uint32_t key);
    void clear();

    uint32_t blockAlignment() const { return 16; }
    uint32_t bakedSize() const;
    // Writes the group block (header, records with one name reference each, key arrays) into
    // `block` of bakedSize() bytes aligned to 16.
    void bake(void* block) const;

private:
    uint32_t recordBytes() const { return valueBytes + 4; }
    Row* rowAt(uint32_t row) { return rows.at(row); }

    QeIAllocPool* pool;
    QeArray<Row> rows;
    uint32_t kind;
    uint32_t valueBytes;
};

} // namespace qevo
