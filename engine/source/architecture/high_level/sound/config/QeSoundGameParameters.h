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

// The global set (no parent) holds the configuration's parameters and lists its children, one
// per game object; a child holds only the values set on that game object.
class QeSoundGameParameterSetLocal : public QeSoundGameParameterSet {
public:
    explicit QeSoundGameParameterSetLocal(QeIAllocPool& pool, QeSoundGameParameterSetLocal* parent = nullptr);
    ~QeSoundGameParameterSetLocal() override; // a global set destroys its remaining children

    QEerrno reserve(uint32_t count) override;
    QEerrno add(uint32_t id, float defaultValue, float minimum, float maximum) override;
    // This set's own entry only.
    QeSoundGameParameter* find(uint32_t id) override;
    QEerrno setValue(uint32_t parameterId, float value) override;
    QEerrno getValue(uint32_t parameterId, float* out) override;
    QEerrno normalise(uint32_t parameterId, float* value) override;
    QEerrno getNormalised(uint32_t parameterId, float* out) override;
    QEerrno setGlobalValue(uint32_t parameterId, float value) override;
    QeSoundGameParameterSet* createChildSet(QeIAllocPool& pool) override;
    void destroyChildSet(QeSoundGameParameterSet* set) override;
    void release() override;
    uint32_t count() const { return parameters.size(); }
    // The entry of the first set of the chain that holds the id, or null.
    QeSoundGameParameter* findInChain(uint32_t id);
    // Removes this set's own copy of the id, if any.
    void removeCopy(uint32_t id);

private:
    QeIAllocPool* pool;
    QeSoundGameParameterSetLocal* parent;
    QeArray<QeSoundGameParameter*> parameters; // owned, from pool
    QeArray<QeSoundGameParameterSetLocal*> children; // the global set's; owned by their makers
};

QeSoundManager* qeSoundMakeGameParameterSet(const QeSoundManagerMakeArgs& args);

} // namespace qevo
