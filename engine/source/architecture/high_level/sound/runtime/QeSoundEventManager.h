// The event manager: runs an event's actions when it is posted (on a game object or globally),
// keeps the actions that wait for their delay and the property transitions in progress, and
// advances both once a frame. Times are seconds on the sound clock (qeSoundNowSeconds).
// Sound update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeSoundActionDescription;

struct QeSoundDelayedAction {
    uint16_t bankIndex, eventIndex;
    QeSoundGameObject* gameObject; // null for a global post
    int32_t actionIndex;
    double postTime; // s
    float delay;     // s
};

struct QeSoundPropertyTransition {
    int32_t property; // QeSoundProperty
    float startValue, targetValue;
    float rate;       // 1 / duration
    double startTime; // s
    QeSoundObjectCommonProperties* target; // the sound object or mix group whose base value moves
};

// What a property action asks for.
struct QeSoundPropertyChange {
    float finalValue;
    bool relative;
    bool transition;
    float duration; // s
};

class QeSoundEventManagerLocal : public QeSoundEventManager {
public:
    QeSoundEventManagerLocal(QeIAllocPool& pool, const QeSoundManagers& managers);

    QEerrno post(QeSoundEventDescriptionHandle& event) override;
    QEerrno postOn(QeSoundEventDescriptionHandle& event, QeSoundGameObject& gameObject) override;
    bool update(double time) override;
    void dropTransitions(QeSoundObject& object) override;
    void dropDelayedActions(QeSoundGameObject& gameObject) override;
    void compact() override;
    void clear() override;

    // 22 (the handle made invalid) for an event that is not loaded.
    QEerrno postEvent(QeSoundEventDescriptionHandle& event, QeSoundGameObject* gameObject);
    bool runAction(uint16_t bankIndex, uint16_t eventIndex, QeSoundGameObject* gameObject, int32_t actionIndex);
    // Sets base value `property` of target at once, or starts (or retargets) its transition.
    bool setProperty(const QeSoundPropertyChange& change, uint32_t property, QeSoundObjectCommonProperties& target);

    uint32_t delayedCount() const { return delayed.size(); }
    uint32_t transitionCount() const { return transitions.size(); }

private:
    bool runObjectAction(QeSoundActionDescription& action, QeSoundGameObject* gameObject);
    bool runObjectValueAction(QeSoundActionDescription& action, QeSoundGameObject* gameObject);
    bool runMixGroupAction(QeSoundActionDescription& action);
    bool runStateAction(QeSoundActionDescription& action);
    bool runListenerAction(QeSoundActionDescription& action);
    void stopAllOn(QeSoundGameObject& gameObject);
    void stopEverything();
    bool runDueAction(double now);
    void advanceTransitions(double now);

    QeIAllocPool* pool;
    const QeSoundManagers& managers;
    QeArray<QeSoundDelayedAction> delayed;
    QeArray<QeSoundPropertyTransition> transitions;
    bool stoppedAll;
};

QeSoundManager* qeSoundMakeEventManager(const QeSoundManagerMakeArgs& args);

} // namespace qevo
