// Sound-object descriptions: what a bank says about each sound object, immutable after load
// except for the tuned values live editing changes. A description is owned by the object
// table of its bank and freed only by it; its mapping tables and child lists come from the
// pool it was made with. Kinds: clip (plays one sample), variety (picks one child by weight),
// blend (mixes children along blend tracks, QeSoundBlendDescription.h).
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundMapping.h"
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeObjectTypeInfo;

// A sample of a loaded bank: bank and sample index, 0xFFFF each when invalid.
struct QeSoundSampleHandle {
    uint16_t bankIndex = 0xFFFF;
    uint16_t sampleIndex = 0xFFFF;
    bool isSet() const { return bankIndex != 0xFFFF && sampleIndex != 0xFFFF; }
};

struct QeSoundPropertyValues {
    float loaded; // what the run time uses
    float tuned;  // what live editing changes; copied into loaded while live updates are on
    float range;  // random spread
};

struct QeSoundInstanceCap {
    uint32_t behaviour; // QeSoundCapBehaviour
    uint8_t limit;      // 0 to 255
    uint8_t enabled;
};

class QeSoundObjectDescription {
public:
    static const QeObjectTypeInfo typeInfo; // SndObjDesc

    // Defaults: everything 0 or none, pitch values 1, lfe and send -96.3 dB.
    QeSoundObjectDescription(QeIAllocPool& owner, uint32_t id);
    // Frees the five mapping tables.
    virtual ~QeSoundObjectDescription();
    QeSoundObjectDescription(const QeSoundObjectDescription&) = delete;
    QeSoundObjectDescription& operator=(const QeSoundObjectDescription&) = delete;

    virtual const char* debugName() const;
    virtual const QeObjectTypeInfo* getTypeInfo() const;
    virtual uint32_t childCount() const = 0;
    // Invalid when out of range.
    virtual QeSoundObjectDescriptionHandle child(uint32_t index) const = 0;
    // 78 for a kind without children; 12 when the list cannot grow.
    virtual QEerrno addChild(QeSoundObjectDescriptionHandle handle) = 0;
    // Removes the first equal handle, order kept; 2 when absent; 78 for a kind without children.
    virtual QEerrno removeChild(QeSoundObjectDescriptionHandle handle) = 0;
    QEerrno clearParent()
    {
        parent = nullptr;
        return QE_OK;
    }
    // Property value as the document gave it: both the loaded and the tuned value.
    void setProperty(QeSoundProperty property, float value, float range, bool useRange);

    QeSoundObjectDescription* parent; // the enclosing variety or blend; null at the top
    int8_t loopCount;                 // -1 endless, 0 to 100 repeats
    QeSoundPropertyValues values[QE_SOUND_PROPERTY_COUNT];
    uint8_t useRange[QE_SOUND_PROPERTY_COUNT];
    QeSoundListenerDescription* listener;
    QeSoundSpatialPreset* spatialPreset;
    QeSoundMixGroup* mixGroup;
    uint32_t virtualMode; // QeSoundVirtualMode
    uint32_t priority;    // QeSoundVoicePriority
    QeSoundInstanceCap globalCap;
    QeSoundInstanceCap localCap;
    uint8_t globalCapCount; // playing instances, run time
    QeSoundMappingTable mappings[QE_SOUND_PROPERTY_COUNT];
    QeIAllocPool* owner;
    uint32_t id; // 0 marks an empty description
    uint64_t bankAssetId;
    uint32_t debugRenderingFlags;
    uint32_t busMask; // OR of the bits of the buses the object sends to
};

class QeSoundSourceDescription : public QeSoundObjectDescription {
public:
    static const QeObjectTypeInfo typeInfo; // SndSourceDesc
    QeSoundSourceDescription(QeIAllocPool& owner, uint32_t id) : QeSoundObjectDescription(owner, id) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    uint32_t childCount() const override { return 0; }
    QeSoundObjectDescriptionHandle child(uint32_t index) const override;
    QEerrno addChild(QeSoundObjectDescriptionHandle handle) override;
    QEerrno removeChild(QeSoundObjectDescriptionHandle handle) override;
};

class QeSoundClipDescription : public QeSoundSourceDescription {
public:
    static const QeObjectTypeInfo typeInfo; // SndClipDesc
    QeSoundClipDescription(QeIAllocPool& owner, uint32_t id) : QeSoundSourceDescription(owner, id) {}
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeSoundSampleHandle sample; // invalid until the clip's "Sample" is read
    uint8_t isMusic = 0;
    uint8_t isSampleLooping = 0;
};

// The child list of the kinds that have one.
class QeSoundParentDescription : public QeSoundObjectDescription {
public:
    QeSoundParentDescription(QeIAllocPool& owner, uint32_t id);
    uint32_t childCount() const override { return children.size(); }
    QeSoundObjectDescriptionHandle child(uint32_t index) const override;
    QEerrno addChild(QeSoundObjectDescriptionHandle handle) override;
    QEerrno removeChild(QeSoundObjectDescriptionHandle handle) override;

    QeArray<QeSoundObjectDescriptionHandle> children;
};

class QeSoundVarietyDescription : public QeSoundParentDescription {
public:
    static const QeObjectTypeInfo typeInfo; // SndVarietyDesc
    QeSoundVarietyDescription(QeIAllocPool& owner, uint32_t id) : QeSoundParentDescription(owner, id) {}
    ~QeSoundVarietyDescription() override;
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Copies the weights once: 22 for a count without weights or weights all 0 (nothing kept),
    // 37 when a table is already set, 12 out of memory.
    QEerrno setWeights(const uint32_t* weights, uint32_t count);
    // 22 above QE_SOUND_SELECT_SHUFFLE.
    QEerrno setSelectionMode(uint32_t mode);
    // The sum and non-zero count after the weights changed (live editing included).
    void updateWeightSums();

    uint32_t* weights = nullptr; // weightCount entries from owner, or null
    uint32_t weightCount = 0;
    uint32_t weightSum = 0;
    uint32_t nonZeroWeights = 0;
    uint32_t selectionMode = 0; // QeSoundSelectionMode
    int32_t lastChoice = -1;
};

// Attaches child under parent: 22 when either is missing, 1 when the child already has a
// parent or is the parent or one of its ancestors; then the parent's addChild.
QEerrno qeSoundAttachChild(QeSoundObjectDescription* parent, QeSoundObjectDescription* child,
                           QeSoundObjectDescriptionHandle childHandle);

} // namespace qevo
