// A set piece of a sequence placed in the track world: a sequencer track whose name equals the
// component's "trackname" stands where the object stands (its world transform when the component
// became active), so a podium driver is put there and a shot is placed relative to it. Active
// components are on the sequencer's spawn list. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeModelComponent;
class QeRnSkeleton;
} // namespace qevo

namespace game {

class SequencerSystem;

class SequencerSpawnComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SequencerSpawn", parent "GameComp"
    static constexpr uint32_t kNameBytes = 16;

    explicit SequencerSpawnComponent(SequencerSystem* system = nullptr) : system(system) {}
    ~SequencerSpawnComponent() override; // leaves the spawn list
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Keeps the object's name, reads "use_entity_bones" (optional) and "trackname" (87 when absent).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Records the object's world transform and joins the spawn list (the tracks of that name bind to it).
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    // The object's model shown or hidden; nothing without one.
    void setModelVisible(bool visible);
    // The skeleton of the object's model, whose bones place the tracks of their names when
    // "use_entity_bones" is set; null without a model or skeleton. Tests may put one in.
    const qevo::QeRnSkeleton* getSkeleton() const;
    void setSkeleton(const qevo::QeRnSkeleton* skeleton) { testSkeleton = skeleton; } // tests
    void setUseEntityBones(bool on) { useEntityBones = on ? 1 : 0; }                   // tests

    const char* getTrackName() const { return trackName; }
    const char* getInstanceName() const { return instanceName; }
    const qevo::QeMatrix4& getWorldTransform() const { return worldTransform; }
    bool usesEntityBones() const { return useEntityBones != 0; }
    void setTrackName(const char* name);                               // tests
    void setWorldTransform(const qevo::QeMatrix4& m) { worldTransform = m; } // tests

private:
    SequencerSystem* system; // not owned; null: no list
    char instanceName[kNameBytes] = {};
    uint8_t useEntityBones = 0;
    char trackName[kNameBytes] = {};
    qevo::QeMatrix4 worldTransform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    qevo::QeModelComponent* model = nullptr;
    const qevo::QeRnSkeleton* testSkeleton = nullptr;
    bool listed = false;
};

// Registers the "SequencerSpawn" factory on `list`: its components come from `pool` and join
// `system`'s spawn list; the list's add result.
qevo::QEerrno registerSequencerSpawnFactory(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                            SequencerSystem* system);

} // namespace game
