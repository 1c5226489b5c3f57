// Instance caps: per description object id, the playing instances in start order with the game
// object each plays on. A start beyond a cap steals the oldest or newest instance, or fails. The
// description's global playing count follows the list. Sound update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

struct QeSoundCapNode {
    const void* key; // the game object
    QeSoundObject* object;
};

struct QeSoundCapRecord {
    uint32_t objectId;
    QeArray<QeSoundCapNode>* nodes; // from the registry's pool; oldest first
};

class QeSoundInstanceCapRegistryLocal : public QeSoundInstanceCapRegistry {
public:
    explicit QeSoundInstanceCapRegistryLocal(QeIAllocPool& pool);
    ~QeSoundInstanceCapRegistryLocal() override;

    QEerrno check(QeSoundObjectDescription& description, const void* key) override;
    QEerrno add(QeSoundObjectDescription& description, const void* key, QeSoundObject* object) override;
    QEerrno remove(QeSoundObjectDescription& description, const void* key, QeSoundObject* object) override;
    // Frees the records without instances.
    void compact() override;
    uint32_t recordCount() const { return records.size(); }

private:
    QeSoundCapRecord* findOrCreate(const QeSoundObjectDescription& description);
    // Takes the node out (the count with it) and stops its object.
    void steal(QeSoundObjectDescription& description, QeArray<QeSoundCapNode>& nodes, uint32_t index);

    QeIAllocPool* pool;
    QeArray<QeSoundCapRecord> records;
};

QeSoundManager* qeSoundMakeInstanceCapRegistry(const QeSoundManagerMakeArgs& args);

} // namespace qevo
