// Listeners of the sound configuration and their manager. A listener's direction (radians) can
// turn over time: setDirection starts a turn at a steady rate, timed by the performance counter
// (replaceable, so tests fix the clock).
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

enum QeSoundListenerTurnFlags : uint8_t {
    QE_SOUND_TURN_INCREASING = 0x1, // the turn goes toward increasing angle
    QE_SOUND_TURN_ACTIVE = 0x2,
};

class QeSoundListenerDescription {
public:
    QeSoundListenerDescription(uint32_t id, bool is3D, float directionality, float direction);
    virtual ~QeSoundListenerDescription() = default;

    virtual const char* debugName() const;
    uint32_t getId() const { return id; }
    bool getIs3D() const { return is3D != 0; }
    float getDirectionality() const { return directionality; }
    // Absolute: angle is the target; relative: the current direction plus angle, folded back as
    // the document format defines it (2*angle - s above pi, then again below -pi). Duration 0
    // sets it at once and stops any turn; otherwise a turn of `duration` seconds starts now.
    void setDirection(float angle, bool absolute, float duration);
    float getDirection() const { return direction; }
    void setTransform(const float matrix[16]);
    // Moves a turn in progress on to `time` (s), at its steady rate; at the end time it lands on
    // the target and stops.
    void advanceTurn(double time);
    const float* getTransform() const { return transform; }

    uint32_t id;
    uint8_t is3D;
    float directionality;
    float direction; // radians
    float transform[16]; // rows X, Y, Z, position; identity at load
    uint8_t debugRenderingEnabled;
    uint8_t turnFlags; // QeSoundListenerTurnFlags
    float turnRate;    // radians per second
    double turnEndTime;   // seconds
    double turnStartTime; // seconds
    float turnStartAngle;
    float turnTargetAngle;
};

class QeSoundListenerManagerLocal : public QeSoundListenerManager {
public:
    explicit QeSoundListenerManagerLocal(QeIAllocPool& pool);
    ~QeSoundListenerManagerLocal() override;

    QEerrno reserve(uint32_t count) override;
    QEerrno add(uint32_t id, bool is3D, float directionality, float direction) override;
    QEerrno find(uint32_t id, QeSoundListenerDescription** out) override;
    void release() override;
    void update(double time) override;
    void debugRender() override;
    uint32_t count() const { return listeners.size(); }

private:
    QeIAllocPool* pool;
    QeArray<QeSoundListenerDescription*> listeners; // owned, from pool
};

QeSoundManager* qeSoundMakeListenerManager(const QeSoundManagerMakeArgs& args);

// The clock the sound records read: performance counter over its frequency, in seconds.
double qeSoundNowSeconds();

} // namespace qevo
