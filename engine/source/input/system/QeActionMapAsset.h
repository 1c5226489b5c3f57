// Action-map assets ('ACTM'): an action-map document shipped in a bundle, whose maps become
// presets of the input system when the asset is built. Presets are never removed, and unloading
// the asset leaves every player's map as it is.
#pragma once
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeInputSystem;

class QeActionMapAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "ActionMapAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    static constexpr uint32_t kTypeId = 0x4D544341; // 'ACTM', the bytes "ACTM" in memory order

    // document: the asset's data (not owned; lives as long as the asset).
    QeActionMapAsset(const void* document, uint32_t size) : document(document), documentSize(size), lastPresetIndex(0) {}

    // Reads the document's maps into the system's presets, keeping the index of the last one
    // added. 14 without a system; otherwise the document's open error or 0. The reader's
    // workspace comes from pool. Any thread: the system appends under its preset lock.
    QEerrno readInto(QeInputSystem* system, QeIAllocPool& pool);

    const void* getDocument() const { return document; }
    uint32_t getDocumentSize() const { return documentSize; }
    uint32_t getLastPresetIndex() const { return lastPresetIndex; }

private:
    const void* document;
    uint32_t documentSize;
    uint32_t lastPresetIndex;
};

} // namespace qevo
