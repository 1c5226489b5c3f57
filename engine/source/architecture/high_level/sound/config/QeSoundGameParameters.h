// Game parameters of the sound configuration: named values the game sets, kept with their
// range and their value normalised into [0, 1] for the curves.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeSoundGameParameter {
public:
    // value = defaultValue clamped into [minimum, maximum]. A parameter whose maximum equals its
    // minimum has scale 0 (every value normalises to 0) and says so in the sound log.
    QeSoundGameParameter(uint32_t id, float defaultValue, float minimum, float maximum);

    const char* debugName() const;
    // Clamps, stores and normalises.
    void setValue(float newValue);

    uint32_t id;
    float normalisedValue; // (value - minimum) * scale
    float minimum;
    float maximum;
    float scale; // 1 / (maximum - minimum), or 0 for an empty range
    float value;
};

class QeSoundGameParameterSetLocal : public QeSoundGameParameterSet {
public:
    explicit QeSoundGameParameterSetLocal(QeIAllocPool& pool);
    ~QeSoundGameParameterSetLocal() override;

    QEerrno reserve(uint32_t count) override;
    QEerrno add(uint32_t id, float defaultValue, float minimum, float maximum) override;
    QeSoundGameParameter* find(uint32_t id) override;
    QEerrno setValue(uint32_t parameterId, float value) override;
    void release() override;
    uint32_t count() const { return parameters.size(); }

private:
    QeIAllocPool* pool;
    QeArray<QeSoundGameParameter*> parameters; // owned, from pool
};

QeSoundManager* qeSoundMakeGameParameterSet(const QeSoundManagerMakeArgs& args);

} // namespace qevo
