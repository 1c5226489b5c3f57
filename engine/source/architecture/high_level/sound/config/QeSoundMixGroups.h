// Mix groups of the sound configuration: a tree of shared property offsets. The configuration
// fills each group's id, parent, five property values, their mapping tables and whether any
// has mappings; the run time adds its members.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundMapping.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeObjectTypeInfo;

// The five sound properties in their order everywhere: dB, dB, semitones, dB, dB.
enum QeSoundProperty : uint32_t {
    QE_SOUND_VOLUME = 0,
    QE_SOUND_TREBLE = 1,
    QE_SOUND_PITCH = 2,
    QE_SOUND_LFE = 3,
    QE_SOUND_SEND = 4,
    QE_SOUND_PROPERTY_COUNT = 5,
};

// The base of the run-time sound objects and mix groups: what property actions and states
// address. Modifiers are per-frame offsets, rebuilt each frame and cleared after use.
class QeSoundObjectCommonProperties {
public:
    static const QeObjectTypeInfo typeInfo; // SndCommonProps
    virtual const QeObjectTypeInfo* getTypeInfo() const;
    virtual ~QeSoundObjectCommonProperties() = default;

    float values[QE_SOUND_PROPERTY_COUNT] = {};    // base values
    float modifiers[QE_SOUND_PROPERTY_COUNT] = {}; // this frame's offsets
};

class QeSoundObject;

class QeSoundMixGroup : public QeSoundObjectCommonProperties {
public:
    static const QeObjectTypeInfo typeInfo; // QeSoundMixGroup, parent SndCommonProps
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeSoundMixGroup(QeIAllocPool& allocator, uint32_t id, QeSoundMixGroup* parent);
    ~QeSoundMixGroup() override; // frees the mapping tables
    QeSoundMixGroup(const QeSoundMixGroup&) = delete;
    QeSoundMixGroup& operator=(const QeSoundMixGroup&) = delete;

    const char* debugName() const;
    // hasMappings from the five tables.
    void updateHasMappings();
    // The five sums of base + modifier over this group and its parents.
    void sumChain(float out[QE_SOUND_PROPERTY_COUNT]) const;

    QeIAllocPool* allocator;
    uint32_t id;
    QeSoundMixGroup* parent; // null for a top-level group
    QeSoundMappingTable mappings[QE_SOUND_PROPERTY_COUNT];
    bool hasMappings;
    QeArray<QeSoundObject*> members; // top-level objects playing in this group
};

class QeSoundMixGroupManagerLocal : public QeSoundMixGroupManager {
public:
    explicit QeSoundMixGroupManagerLocal(QeIAllocPool& pool);
    ~QeSoundMixGroupManagerLocal() override;

    QEerrno reserve(uint32_t countTotal) override;
    QEerrno add(uint32_t id, QeSoundMixGroup* parent, QeSoundMixGroup** out) override;
    QEerrno find(uint32_t id, QeSoundMixGroup** out) override;
    // Mappings (global parameters), chain sums into the members, then every modifier cleared.
    void update() override;
    QEerrno addMember(QeSoundObject& object) override;
    void removeMember(QeSoundObject& object) override;
    void compact() override;
    uint32_t count() const { return groups.size(); }
    QeSoundMixGroup* group(uint32_t index) const { return groups[index]; }
    // The global parameter set the mappings read (the system's; tests may give their own).
    QeSoundGameParameterSet* globals = nullptr;

private:
    QeIAllocPool* pool;
    QeArray<QeSoundMixGroup*> groups; // owned, from pool
};

QeSoundManager* qeSoundMakeMixGroupManager(const QeSoundManagerMakeArgs& args);

} // namespace qevo
