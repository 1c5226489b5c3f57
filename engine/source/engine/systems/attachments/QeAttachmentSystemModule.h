// The attachment system: a table of entries, one per attached world object, each naming the entry
// of the object it hangs from. The world-object component keeps its entry's index; an entry is
// made for an object whose parent is already attached (or for a top object), so chains end.
// Update thread.
#pragma once
#include "engine/systems/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeWorldObjectComponent;

const uint32_t QE_ATTACHMENT_NONE = 0xFFFFFFFFu;

struct QeAttachmentEntry {
    uint32_t parentIndex;           // entry of the object this one hangs from; QE_ATTACHMENT_NONE for none
    QeWorldObjectComponent* object; // null while the slot is free
    float worldMatrix[16];          // the attached object's world matrix
};

class QeAttachmentSystemModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "AttachmentSys", parent "Module"

    QeAttachmentSystemModule();
    ~QeAttachmentSystemModule() override;
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Makes the table of `maxEntries` free slots from `pool`; 12 when the pool is exhausted. Once.
    QEerrno setCapacity(QeIAllocPool& pool, uint32_t maxEntries);
    uint32_t getCapacity() const { return capacity; }

    // The entry at `index`; null when the index is out of range.
    QeAttachmentEntry* entryAt(uint32_t index) const;
    // Gives the object an entry hanging from `parent`'s (null: a top entry). 17 when the object is
    // already attached, 22 when the parent is not, 28 when the table is full.
    QEerrno attach(QeWorldObjectComponent& object, QeWorldObjectComponent* parent);
    // Frees the object's entry; entries hanging from it become top entries. 2 when not attached.
    QEerrno detach(QeWorldObjectComponent& object);

private:
    QeIAllocPool* pool;
    QeAttachmentEntry* entries; // `capacity` slots
    uint32_t capacity;
};

} // namespace qevo
