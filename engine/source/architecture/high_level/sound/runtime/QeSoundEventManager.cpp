// The event manager.
#include "architecture/high_level/sound/runtime/QeSoundEventManager.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/descriptions/QeSoundActionDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundEventDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/runtime/QeSoundObject.h"
#include "base/core/memory/QePoolNew.h"

#include <cmath>

namespace qevo {

// Runs the actions of posted sound events and moves property values over time. A post resolves the
// event and walks its actions: delayed ones are queued, the others go through runAction, which
// picks a handler by target kind. Property actions end in setProperty, which writes the value at
// once or leaves a transition record. update later runs the due queued actions through the same
// runAction, then steps the transitions. Both lists hold plain pointers, so dropDelayedActions and
// dropTransitions must be called before a game object or sound object goes away.
static const float kSilentBelow = -200.0f; // dB counted as amplitude 0

// The manager set is held by reference, not copied, so it must outlive this object.
QeSoundEventManagerLocal::QeSoundEventManagerLocal(QeIAllocPool& storage, const QeSoundManagers& systemManagers)
    : pool(&storage), managers(systemManagers), delayed(storage), transitions(storage), stoppedAll(false)
{
}

QEerrno QeSoundEventManagerLocal::post(QeSoundEventDescriptionHandle& event)
{
    return postEvent(event, nullptr);
}

QEerrno QeSoundEventManagerLocal::postOn(QeSoundEventDescriptionHandle& event, QeSoundGameObject& gameObject)
{
    return postEvent(event, &gameObject);
}

// Returns QE_OK once the event resolves, even if single actions fail, since the results of
// runAction are not passed on. A null gameObject is a global post: Play, Stop and property actions
// on sound objects then fail, while StopAll stops everything.
QEerrno QeSoundEventManagerLocal::postEvent(QeSoundEventDescriptionHandle& event, QeSoundGameObject* gameObject)
{
    if (!event.isValid())
        return qeSetErrno(QE_EINVAL);
    const QeSoundEventDescription* description = managers.eventDescriptions->resolve(event.bankIndex, event.eventIndex);
    if (description == nullptr) {
        event.invalidate();
        return qeSetErrno(QE_EINVAL);
    }
    // Read once, so that all delays of this post count from the same moment.
    const double now = qeSoundNowSeconds();
    for (uint32_t i = 0; i < description->actions.size(); ++i) {
        const QeSoundActionDescription* action = description->actions[i];
        if (action == nullptr)
            continue;
        // A delay that is enabled but 0 still goes through the queue, so the action runs in a
        // later update and not inside this call.
        if (action->delayEnabled != 0) {
            // A full queue loses this action only; the event's other actions still run.
            delayed.pushBack(QeSoundDelayedAction{event.bankIndex, event.eventIndex, gameObject, int32_t(i), now,
                                                  action->delayDuration});
            continue;
        }
        runAction(event.bankIndex, event.eventIndex, gameObject, int32_t(i));
    }
    return QE_OK;
}

// Takes indices and resolves them again, because a delayed action runs long after its post, when
// the description may be gone. An empty action slot counts as success.
bool QeSoundEventManagerLocal::runAction(uint16_t bankIndex, uint16_t eventIndex, QeSoundGameObject* gameObject, int32_t actionIndex)
{
    const QeSoundEventDescription* event = managers.eventDescriptions->resolve(bankIndex, eventIndex);
    if (event == nullptr || actionIndex < 0 || uint32_t(actionIndex) >= event->actions.size())
        return false;
    QeSoundActionDescription* action = event->actions[uint32_t(actionIndex)];
    if (action == nullptr)
        return true;
    switch (action->targetKind()) {
    case QeSoundTargetType::SoundObject:
        return action->asObjectAction() != nullptr ? runObjectAction(*action, gameObject)
                                                   : runObjectValueAction(*action, gameObject);
    case QeSoundTargetType::MixGroup:
        return runMixGroupAction(*action);
    case QeSoundTargetType::State:
        return runStateAction(*action);
    case QeSoundTargetType::Listener:
        return runListenerAction(*action);
    }
    return false;
}

// Relies on the enum keeping its property types in one unbroken run; any type placed between these
// two would be taken for a property.
static bool isPropertyType(QeSoundActionType type)
{
    return type >= QeSoundActionType::SetVolume && type <= QeSoundActionType::SetWetSend;
}

// SetVolume gives 0, the next type 1 and so on. The result indexes the values array directly, so
// the action types must stay in the order of the property indices.
static uint32_t propertyOf(QeSoundActionType type)
{
    return uint32_t(type) - uint32_t(QeSoundActionType::SetVolume);
}

// Queued actions go first, so that none of them can act on this game object after the stop.
// Transitions are dropped for playing and silent sounds alike; otherwise advanceTransitions would
// go on writing their values.
void QeSoundEventManagerLocal::stopAllOn(QeSoundGameObject& gameObject)
{
    dropDelayedActions(gameObject);
    for (uint32_t i = 0; i < gameObject.getSoundCount(); ++i) {
        QeSoundObject& sound = *gameObject.getSound(i);
        dropTransitions(sound);
        if (sound.isPlaying())
            sound.stop();
    }
}

// The flag is handed out and reset by update. Clearing the transitions also ends those of mix
// groups, whose values stay where the last step left them.
void QeSoundEventManagerLocal::stopEverything()
{
    stoppedAll = true;
    delayed.clear();
    transitions.clear();
    managers.objects->stopAll();
}

// The object id a target handle names, 0 when it is stale.
static uint32_t targetId(const QeSoundManagers& managers, QeSoundObjectDescriptionHandle handle)
{
    const QeSoundObjectDescription* description = managers.objectDescriptions->resolve(handle);
    return description != nullptr ? description->id : 0;
}

// StopAll comes first because it is the one type here that works without a game object. Stop and
// the property types touch only sounds that are already playing on it.
bool QeSoundEventManagerLocal::runObjectAction(QeSoundActionDescription& base, QeSoundGameObject* gameObject)
{
    QeSoundObjectActionDescription& action = *base.asObjectAction();
    if (action.type == QeSoundActionType::StopAll) {
        if (gameObject != nullptr)
            stopAllOn(*gameObject);
        else
            stopEverything();
        return true;
    }
    if (gameObject == nullptr)
        return false;
    if (action.type == QeSoundActionType::Play) {
        bool all = true;
        // play stands to the left of && so that one failed target does not keep the later ones
        // from starting.
        for (const QeSoundObjectDescriptionHandle& target : action.targets)
            all = gameObject->play(target) && all;
        return all;
    }
    if (action.type != QeSoundActionType::Stop && !isPropertyType(action.type))
        return false;
    const QeSoundPropertyChange change = {action.finalValue, action.isRelative != 0, action.transitionEnabled != 0,
                                          action.transitionDuration};
    bool all = true;
    for (const QeSoundObjectDescriptionHandle& target : action.targets) {
        const uint32_t id = targetId(managers, target);
        // An id of 0 marks a stale target and skips the loop. Matching is by description id, so
        // one target reaches each playing instance of that description on the game object.
        for (uint32_t i = 0; id != 0 && i < gameObject->getSoundCount(); ++i) {
            QeSoundObject& sound = *gameObject->getSound(i);
            if (sound.description == nullptr || sound.description->id != id || !sound.isPlaying())
                continue;
            if (action.type == QeSoundActionType::Stop && action.transitionEnabled != 0)
                sound.fadeAndStop(action.transitionDuration, action.finalValue);
            else if (action.type == QeSoundActionType::Stop)
                sound.stop();
            else
                all = setProperty(change, propertyOf(action.type), sound) && all;
        }
    }
    return all;
}

bool QeSoundEventManagerLocal::runObjectValueAction(QeSoundActionDescription& base, QeSoundGameObject* gameObject)
{
    QeSoundObjectValueActionDescription* action = base.asObjectValueAction();
    if (action == nullptr)
        return false;
    // The limit is written to the description itself, so no game object is needed. Sounds already
    // playing beyond a lowered limit are not stopped here.
    if (action->type == QeSoundActionType::SetGlobalInstanceCapLimit) {
        for (QeSoundObjectDescriptionHandle target : action->targets) {
            QeSoundObjectDescription* description = managers.objectDescriptions->resolve(target);
            // Clamped before the narrowing cast: 300 becomes 255, where a bare cast would give 44.
            if (description != nullptr)
                description->globalCap.limit = uint8_t(action->value > 0xFF ? 0xFF : action->value);
        }
        return true;
    }
    if (action->type != QeSoundActionType::SetListener || gameObject == nullptr)
        return false;
    QeSoundListenerDescription* listener = nullptr;
    // Looked up before any sound is touched, so an unknown listener id leaves them as they were.
    if (managers.listeners->find(action->value, &listener) != QE_OK)
        return false;
    for (const QeSoundObjectDescriptionHandle& target : action->targets) {
        const uint32_t id = targetId(managers, target);
        for (uint32_t i = 0; id != 0 && i < gameObject->getSoundCount(); ++i) {
            QeSoundObject& sound = *gameObject->getSound(i);
            if (sound.description != nullptr && sound.description->id == id && sound.isPlaying())
                sound.setListenerDeep(listener);
        }
    }
    return true;
}

bool QeSoundEventManagerLocal::runMixGroupAction(QeSoundActionDescription& base)
{
    QeSoundMixGroupActionDescription* action = base.asMixGroupAction();
    if (action == nullptr || !isPropertyType(action->type))
        return false;
    const QeSoundPropertyChange change = {action->finalValue, action->isRelative != 0, action->transitionEnabled != 0,
                                          action->transitionDuration};
    bool all = true;
    for (QeSoundMixGroup* group : action->targets)
        if (group != nullptr)
            all = setProperty(change, propertyOf(action->type), *group) && all;
    return all;
}

bool QeSoundEventManagerLocal::runStateAction(QeSoundActionDescription& base)
{
    QeSoundStateActionDescription* action = base.asStateAction();
    if (action == nullptr || action->type != QeSoundActionType::SetState)
        return false;
    const float seconds = action->transitionEnabled != 0 ? action->transitionDuration : 0.0f;
    bool all = true;
    // A state that cannot be set makes the result false but does not hold back the targets after
    // it.
    for (const QeSoundStateTarget& target : action->targets)
        all = managers.states->setState(int32_t(target.stateId), target.stateGroupId, seconds) == QE_OK && all;
    return all;
}

bool QeSoundEventManagerLocal::runListenerAction(QeSoundActionDescription& base)
{
    QeSoundListenerActionDescription* action = base.asListenerAction();
    if (action == nullptr || action->type != QeSoundActionType::SetListenerDirection)
        return false;
    const float seconds = action->transitionEnabled != 0 ? action->transitionDuration : 0.0f;
    for (QeSoundListenerDescription* listener : action->targets)
        if (listener != nullptr)
            listener->setDirection(action->finalValue, action->isRelative == 0, seconds);
    return true;
}

// Keeps at most one transition per target and property, so two records never fight over a value.
// The start is the value right now: a retarget in mid-move goes on from there without a jump, and
// a relative change is added to it, not to the old goal. With -10 now and a finalValue of -6,
// relative gives -16 and absolute -6.
bool QeSoundEventManagerLocal::setProperty(const QeSoundPropertyChange& change, uint32_t property,
                                           QeSoundObjectCommonProperties& target)
{
    const float current = target.values[property];
    const float wanted = change.relative ? change.finalValue + current : change.finalValue;
    int32_t found = -1;
    for (uint32_t i = 0; i < transitions.size() && found < 0; ++i)
        if (transitions[i].target == &target && transitions[i].property == int32_t(property))
            found = int32_t(i);
    // A transition of no length would divide by zero: it lands at once instead.
    if (!change.transition || !(change.duration > 0.0f)) {
        target.values[property] = wanted;
        // A transition left running would overwrite the new value in the next update.
        if (found >= 0)
            transitions.eraseAt(uint32_t(found));
        return true;
    }
    if (found < 0) {
        if (transitions.pushBack(QeSoundPropertyTransition()) != QE_OK)
            return false;
        found = int32_t(transitions.size() - 1);
    }
    transitions[uint32_t(found)] = QeSoundPropertyTransition{int32_t(property), current, wanted, 1.0f / change.duration,
                                                              qeSoundNowSeconds(), &target};
    return true;
}

// The first due record is taken out and run; the run may drop or clear others, so the search
// starts again from the top each time.
bool QeSoundEventManagerLocal::runDueAction(double now)
{
    for (uint32_t i = 0; i < delayed.size(); ++i) {
        // Copied, not referenced, because the record is erased before its action runs.
        const QeSoundDelayedAction record = delayed[i];
        // Posted at 10.0 with a delay of 0.5, an action stays queued at 10.4 and runs at 10.5.
        const double waited = now - record.postTime > 0.0 ? now - record.postTime : 0.0;
        if (double(record.delay) > waited)
            continue;
        delayed.eraseAt(i);
        // The record is used up even if its event is no longer confirmed; true is returned either
        // way, so update goes on to look for the next one.
        if (managers.eventDescriptions->confirm(record.bankIndex, record.eventIndex))
            runAction(record.bankIndex, record.eventIndex, record.gameObject, record.actionIndex);
        return true;
    }
    return false;
}

static float amplitudeOf(float decibels)
{
    return decibels < kSilentBelow ? 0.0f : std::pow(10.0f, decibels / 20.0f);
}

// Pitch moves in a straight line in semitones, the other properties in a straight line in
// amplitude: halfway from 0 dB to -20 dB the amplitude is 0.55, which is about -5.2 dB and not
// -10.
void QeSoundEventManagerLocal::advanceTransitions(double now)
{
    for (uint32_t i = 0; i < transitions.size();) {
        const QeSoundPropertyTransition& record = transitions[i];
        // A transition begun by a due action in this same update reads the clock itself and may
        // start later than now; it then holds its start value for this step.
        const double since = now - record.startTime > 0.0 ? now - record.startTime : 0.0;
        float t = float(double(record.rate) * since);
        // Past the end t is held at 1, so the last write uses the full target value. At exactly 1
        // the record stays for one more step.
        const bool done = t > 1.0f;
        if (done)
            t = 1.0f;
        float value = 0.0f;
        if (record.property == QE_SOUND_PITCH) {
            value = record.startValue + (record.targetValue - record.startValue) * t;
        } else {
            const float from = amplitudeOf(record.startValue);
            const float amplitude = from + (amplitudeOf(record.targetValue) - from) * t;
            // The logarithm of 0 is minus infinity, so silence is written as the noise floor.
            value = amplitude > 0.0f ? 20.0f * std::log10(amplitude) : qeSoundGetNoiseFloor();
        }
        record.target->values[record.property] = value;
        if (done)
            transitions.eraseAt(i);
        else
            ++i;
    }
}

// Each true from runDueAction has taken out a record, so the loop ends when none is due. Due
// actions run before the transitions, so a transition they start is stepped in this same call. The
// result tells whether everything was stopped since the previous update, due actions of this one
// included.
bool QeSoundEventManagerLocal::update(double time)
{
    while (runDueAction(time)) {
    }
    advanceTransitions(time);
    const bool result = stoppedAll;
    stoppedAll = false;
    return result;
}

// Walking from the end keeps the indices still to visit valid when a record is erased.
void QeSoundEventManagerLocal::dropTransitions(QeSoundObject& object)
{
    const QeSoundObjectCommonProperties* target = &object;
    for (uint32_t i = transitions.size(); i-- > 0;)
        if (transitions[i].target == target)
            transitions.eraseAt(i);
}

// Records of global posts have a null game object and stay queued.
void QeSoundEventManagerLocal::dropDelayedActions(QeSoundGameObject& gameObject)
{
    for (uint32_t i = delayed.size(); i-- > 0;)
        if (delayed[i].gameObject == &gameObject)
            delayed.eraseAt(i);
}

void QeSoundEventManagerLocal::compact()
{
    if (delayed.isEmpty())
        delayed.setCapacity(0, delayed.getMaximum());
    if (transitions.isEmpty())
        transitions.setCapacity(0, transitions.getMaximum());
}

// Unlike stopEverything, this stops no sound and leaves stoppedAll as it is.
void QeSoundEventManagerLocal::clear()
{
    delayed.clear();
    transitions.clear();
}

// The manager itself comes from the general pool, the storage of its lists from the instances
// pool.
QeSoundManager* qeSoundMakeEventManager(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundEventManagerLocal>(args.general, *args.instances, *args.managers);
}

} // namespace qevo
