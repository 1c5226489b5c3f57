// The object manager: owns every run-time sound object. Finished top-level trees wait in the
// inactive list and are reused by acquire (any finished clip serves any clip description; other
// trees serve their own description id), so steady play does not allocate per sound. The lists
// are reserved at creation and never shrink below that. A bank being unloaded has its sounds
// refused from the start of the unload and destroyed before its descriptions go.
// Sound update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeSoundObjectManagerLocal : public QeSoundObjectManager {
public:
    static constexpr uint32_t kReservedObjects = 1536;
    static constexpr uint32_t kReservedActive = 96;
    static constexpr uint32_t kReservedInactive = 384;

    // The managers are the system's (or a test's); `pool` holds the objects and lists.
    QeSoundObjectManagerLocal(QeIAllocPool& pool, const QeSoundManagers& managers);
    ~QeSoundObjectManagerLocal() override; // destroys every tree
    QEerrno reserveLists();

    // Reuses an inactive tree or creates one; null when neither works.
    QeSoundObject* acquire(const QeSoundObjectDescriptionHandle& description, QeSoundGameParameterSet* parameters,
                           const void* instanceKey, QeSoundStateManager* states);
    // Builds a tree under parent (null: top level); null on failure (nothing left behind).
    QeSoundObject* create(const QeSoundObjectDescriptionHandle& description, QeSoundObject* parent,
                          QeSoundGameParameterSet* parameters, const void* instanceKey, QeSoundStateManager* states);
    // A stopped top-level object moves to the inactive list (out of its mix group, its
    // transitions dropped).
    void retire(QeSoundObject& object);
    // The object and its descendants, children last to first; 2 when not found.
    QEerrno destroyTree(QeSoundObject* object);
    // Destroys every inactive tree, then shrinks the lists to their size or reserve.
    void flush();
    // The three lists through the trace.
    void dump();

    // The system slot's shape.
    QeSoundObject* createTopLevel(const QeSoundObjectDescriptionHandle& description, QeSoundGameParameterSet& parameters,
                                  const void* instanceKey, QeSoundStateManager& states) override;
    bool start(QeSoundObject& object) override;
    bool updateObject(QeSoundObject& object) override;
    void stop(QeSoundObject& object) override;
    void deactivate(QeSoundObject& object) override;
    void setPosition(QeSoundObject& object, const float position[4]) override;
    void setDistanceScale(QeSoundObject& object, float scale) override;
    void setBusMask(QeSoundObject& object, uint32_t buses) override;
    bool isTopLevel(const QeSoundObject& object) override;
    void step() override;
    void compact() override { flush(); }
    void report() override { dump(); }
    void stopAll() override;
    void beginBankUnload(uint64_t bankAssetId) override;
    void endBankUnload(uint64_t bankAssetId) override;
    bool isBankUnloading(uint64_t bankAssetId) const override;

    uint32_t objectCount() const { return objects.size(); }
    uint32_t activeCount() const { return active.size(); }
    uint32_t inactiveCount() const { return inactive.size(); }
    QeSoundObject* activeObject(uint32_t index) const { return active[index]; }

    // What the objects use.
    const QeSoundManagers& managers;
    QeIAllocPool& getPool() { return *pool; }

private:
    QeSoundObject* makeObject(QeSoundObjectDescription& description);
    QeSoundObject* takeInactive(const QeSoundObjectDescription& description);
    bool isInTree(const QeSoundObject& root, uint64_t bankAssetId) const;
    void destroyBankTrees(QeArray<QeSoundObject*>& list, uint64_t bankAssetId);

    QeIAllocPool* pool;
    QeArray<QeSoundObject*> objects;  // every live object, any depth
    QeArray<QeSoundObject*> active;   // top-level objects handed out
    QeArray<QeSoundObject*> inactive; // finished top-level trees, oldest first
    QeArray<uint64_t> unloadingBanks; // its size is the bank-unload counter
};

QeSoundManager* qeSoundMakeObjectManager(const QeSoundManagerMakeArgs& args);

} // namespace qevo
