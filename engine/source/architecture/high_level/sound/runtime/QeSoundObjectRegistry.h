// The object registry: the playing run-time objects of each description object id, so a state
// switch reaches every sound it offsets. An object joins when it becomes playing and leaves when
// it stops. Sound update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

struct QeSoundRegistryEntry {
    uint32_t objectId;
    QeArray<QeSoundObject*>* objects; // from the registry's pool
};

class QeSoundObjectRegistryLocal : public QeSoundObjectRegistry {
public:
    explicit QeSoundObjectRegistryLocal(QeIAllocPool& pool);
    ~QeSoundObjectRegistryLocal() override;

    QEerrno add(QeSoundObject& object) override;
    void remove(QeSoundObject& object) override;
    QeSoundObject* const* find(uint32_t objectId, uint32_t* count) override;
    // Frees the entries without objects.
    void compact() override;

private:
    QeSoundRegistryEntry* entryOf(uint32_t objectId);

    QeIAllocPool* pool;
    QeArray<QeSoundRegistryEntry> entries;
};

QeSoundManager* qeSoundMakeObjectRegistry(const QeSoundManagerMakeArgs& args);

} // namespace qevo
