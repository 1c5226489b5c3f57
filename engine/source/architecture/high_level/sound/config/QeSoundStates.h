// State groups and states: a state holds property offsets for sound objects (from banks) and
// for mix groups (from the configuration). Every group has a default state (id -2) once its
// list is complete. Groups and states live until unloadConfig; a group remembers the banks
// that filled its states so their contributions can be emptied when the last one goes.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;

static const int32_t kSoundDefaultStateId = -2;

// Offsets of one sound object or mix group in a state.
struct QeSoundStateEntry {
    uint32_t id;
    float volume, treble, pitch, lfe, send;
};

class QeSoundStateDescription {
public:
    QeSoundStateDescription(QeIAllocPool& allocator, QeSoundStateGroup& group, int32_t id);

    const char* debugName() const;

    QeSoundStateGroup* group;
    int32_t id; // kSoundDefaultStateId for a default state
    QeArray<QeSoundStateEntry> objectStates;
    QeArray<QeSoundStateEntry> mixGroupStates;
};

class QeSoundStateGroup {
public:
    QeSoundStateGroup(QeIAllocPool& allocator, uint32_t id);

    uint32_t id;
    QeSoundStateDescription* defaultState; // owned by the manager
    QeArray<uint64_t> banks; // asset ids of the banks that filled states, once per contribution
    // Run time: the state in force (null: the default state), the one being faded to (null:
    // none), the scratch state a switch mid-transition re-bases to, and the transition's time.
    QeSoundStateDescription* current = nullptr;
    QeSoundStateDescription* target = nullptr;
    QeSoundStateDescription* output = nullptr; // owned by the manager
    double duration = 0.0; // s
    double elapsed = 0.0;  // s
};

class QeSoundStateManagerLocal : public QeSoundStateManager {
public:
    static constexpr uint32_t kMaxStates = 65535;

    explicit QeSoundStateManagerLocal(QeIAllocPool& pool);
    ~QeSoundStateManagerLocal() override;

    QEerrno createGroup(uint32_t id, QeSoundStateGroup** out) override;
    QeSoundStateGroup* findGroup(uint32_t id) override;
    QEerrno createState(QeSoundStateGroup& group, int32_t id, QeSoundStateDescription** out) override;
    QeSoundStateDescription* findState(int32_t id) override;
    QEerrno completeGroups(bool configurationPass) override;
    void removeBank(uint64_t bankAssetId) override;
    void release() override;
    uint32_t groupCount() const { return groups.size(); }
    uint32_t stateCount() const { return states.size(); }
    // Every state of the group, its default included, in creation order.
    uint32_t statesOf(const QeSoundStateGroup& group, QeSoundStateDescription** out, uint32_t capacity) const;

    // Run time (QeSoundStateRuntime.cpp).
    QEerrno setState(int32_t stateId, uint32_t groupId, float seconds) override;
    void update(double time) override;
    void startOffsets(uint32_t objectId, float* values) override;
    // The state a group is in (its default state until a switch).
    QeSoundStateDescription* currentOf(QeSoundStateGroup& group);
    // Where the offsets go: the registry's playing objects and the mix groups; null leaves the
    // transitions computed but applied nowhere.
    const QeSoundManagers* managers = nullptr;

private:
    QEerrno fillDefault(QeSoundStateGroup& group);
    void rebase(QeSoundStateGroup& group);
    void foldPending();
    void applyTransitions();
    void rebuildStartOffsets();

    QeIAllocPool* pool;
    QeArray<QeSoundStateGroup*> groups;       // owned, from pool
    QeArray<QeSoundStateDescription*> states; // owned, from pool, in creation order
    QeHashMap<int32_t, QeSoundStateDescription*, QeHashKeyTraits<int32_t>>* byId; // from pool
    QeSoundStateGroup noneGroup;
    QeSoundStateDescription noneState; // id -1, no entries: a group without state
    // Offsets by object id and by mix group id: at start (sum of the current states), this
    // frame's share of running transitions, and differences still to fold into base values.
    QeArray<QeSoundStateEntry> startObjects, startMixGroups;
    QeArray<QeSoundStateEntry> transitionObjects, transitionMixGroups;
    QeArray<QeSoundStateEntry> pendingObjects, pendingMixGroups;
    bool startDirty = true;
    bool changed = false;
    double previousTime = -1.0; // s; -1 before the first update
};

QeSoundManager* qeSoundMakeStateManager(const QeSoundManagerMakeArgs& args);

} // namespace qevo
