// Spatial presets of the sound configuration: distances as ratios of a game object's distance
// scale, roll-off, directionality and Doppler scale.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

struct QeSoundSpatialPreset {
    uint32_t id;
    float rolloff;
    float minDistanceRatio;
    float maxDistanceRatio;
    float radiusRatio;
    float directionality;
    float dopplerScale;

    const char* debugName() const;
};

class QeSoundSpatialPresetManagerLocal : public QeSoundSpatialPresetManager {
public:
    explicit QeSoundSpatialPresetManagerLocal(QeIAllocPool& pool);
    ~QeSoundSpatialPresetManagerLocal() override;

    QEerrno reserve(uint32_t count) override;
    QEerrno add(const QeSoundSpatialPreset& preset) override;
    QEerrno find(uint32_t id, QeSoundSpatialPreset** out) override;
    void release() override;
    uint32_t count() const { return presets.size(); }

private:
    QeIAllocPool* pool;
    QeArray<QeSoundSpatialPreset*> presets; // owned, from pool; descriptions point at them
};

QeSoundManager* qeSoundMakeSpatialPresetManager(const QeSoundManagerMakeArgs& args);

} // namespace qevo
