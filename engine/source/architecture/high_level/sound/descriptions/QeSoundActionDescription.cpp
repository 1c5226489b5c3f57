// Action descriptions and the choice of kind.
#include "architecture/high_level/sound/descriptions/QeSoundActionDescription.h"

#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Turns a target type, an action type and the settings read for them into one of five kinds of
// action description. qeSoundCreateAction checks the input and picks the kind, and make allocates
// it and reserves room for its targets. The target list is still empty on return; the caller
// appends to it. The object and its target storage use the same pool, which must be passed again
// to qeSoundDestroyAction.
static const uint32_t kLastActionType = uint32_t(QeSoundActionType::SetListenerDirection);

// The duration is copied even when the delay is off: default settings give delayEnabled 0 with
// delayDuration 0.1. Readers must therefore test the flag first.
QeSoundActionDescription::QeSoundActionDescription(QeSoundActionType actionType, const QeSoundActionSettings& settings)
    : type(actionType), delayEnabled(settings.delayEnabled ? 1 : 0), delayDuration(settings.delayDuration)
{
}

QeSoundObjectActionDescription::QeSoundObjectActionDescription(QeIAllocPool& pool, QeSoundActionType actionType,
                                                               const QeSoundActionSettings& settings)
    : QeSoundActionDescription(actionType, settings), transitionDuration(settings.transitionLength),
      finalValue(settings.finalValue), transitionEnabled(settings.transitionEnabled ? 1 : 0),
      isRelative(settings.isRelative ? 1 : 0), targets(pool)
{
}

// One field serves both types. With listenerId 2 and limit 8, SetListener stores 2 and any other
// type stores 8. The transition settings are dropped.
QeSoundObjectValueActionDescription::QeSoundObjectValueActionDescription(QeIAllocPool& pool, QeSoundActionType actionType,
                                                                         const QeSoundActionSettings& settings)
    : QeSoundActionDescription(actionType, settings), targets(pool),
      value(actionType == QeSoundActionType::SetListener ? settings.listenerId : settings.limit)
{
}

QeSoundMixGroupActionDescription::QeSoundMixGroupActionDescription(QeIAllocPool& pool, QeSoundActionType actionType,
                                                                   const QeSoundActionSettings& settings)
    : QeSoundActionDescription(actionType, settings), transitionDuration(settings.transitionLength),
      finalValue(settings.finalValue), transitionEnabled(settings.transitionEnabled ? 1 : 0),
      isRelative(settings.isRelative ? 1 : 0), targets(pool)
{
}

QeSoundStateActionDescription::QeSoundStateActionDescription(QeIAllocPool& pool, QeSoundActionType actionType,
                                                             const QeSoundActionSettings& settings)
    : QeSoundActionDescription(actionType, settings), transitionDuration(settings.transitionLength),
      transitionEnabled(settings.transitionEnabled ? 1 : 0), targets(pool)
{
}

QeSoundListenerActionDescription::QeSoundListenerActionDescription(QeIAllocPool& pool, QeSoundActionType actionType,
                                                                   const QeSoundActionSettings& settings)
    : QeSoundActionDescription(actionType, settings), transitionDuration(settings.transitionLength),
      transitionEnabled(settings.transitionEnabled ? 1 : 0), finalValue(settings.finalValue),
      isRelative(settings.isRelative ? 1 : 0), targets(pool)
{
}

// Works for any kind with a (pool, type, settings) constructor and a targets array. *out is
// written only on success, so after a failure it keeps the null set by qeSoundCreateAction.
template <class Action>
static QEerrno make(QeIAllocPool& pool, QeSoundActionType type, const QeSoundActionSettings& settings, uint32_t targetCount,
                    QeSoundActionDescription** out)
{
    Action* action = qeNewFromPool<Action>(&pool, pool, type, settings);
    if (action == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Only room is made here, and at most 4096 places: a count of 10000 reserves 4096 and the list
    // grows as further targets arrive.
    if (qeSoundReserve(action->targets, targetCount) != QE_OK) {
        qeDeleteFromPool(&pool, action);
        return qeSetErrno(QE_ENOMEM);
    }
    *out = action;
    return QE_OK;
}

// Tells whether the chosen kind stores a transition, so that an unused length cannot fail the
// check. A length of -1 passes for SetListener on a sound object but is refused for the same type
// on a mix group.
static bool hasTransition(QeSoundTargetType target, QeSoundActionType type)
{
    return target != QeSoundTargetType::SoundObject ||
           (type != QeSoundActionType::SetListener && type != QeSoundActionType::SetGlobalInstanceCapLimit);
}

QEerrno qeSoundCreateAction(QeIAllocPool& pool, QeSoundTargetType target, QeSoundActionType type,
                            const QeSoundActionSettings& settings, uint32_t targetCount, QeSoundActionDescription** out)
{
    *out = nullptr;
    // The negated comparisons also refuse NaN, which a plain "less than zero" test would let
    // through. Durations are checked even when their enabled flag is off. The type bound relies on
    // SetListenerDirection staying the highest enumerator.
    if (uint32_t(type) > kLastActionType || !(settings.delayDuration >= 0.0f) ||
        (hasTransition(target, type) && !(settings.transitionLength >= 0.0f)))
        return qeSetErrno(QE_EINVAL);
    // For mix groups, states and listeners the target alone decides the kind, and the action type
    // is merely stored. Sound objects leave this switch and are sorted by action type below.
    switch (target) {
    case QeSoundTargetType::MixGroup:
        return make<QeSoundMixGroupActionDescription>(pool, type, settings, targetCount, out);
    case QeSoundTargetType::State:
        return make<QeSoundStateActionDescription>(pool, type, settings, targetCount, out);
    case QeSoundTargetType::Listener:
        return make<QeSoundListenerActionDescription>(pool, type, settings, targetCount, out);
    case QeSoundTargetType::SoundObject:
        break;
    }
    switch (type) {
    case QeSoundActionType::None:
    case QeSoundActionType::SetState:
    case QeSoundActionType::SetListenerDirection:
        // Success with *out still null: callers must test the pointer as well as the result before
        // adding targets.
        return QE_OK;
    case QeSoundActionType::SetListener:
    case QeSoundActionType::SetGlobalInstanceCapLimit:
        return make<QeSoundObjectValueActionDescription>(pool, type, settings, targetCount, out);
    default:
        // Play, the stops and the property setters land here, as would a newly added type unless
        // it gets its own case above.
        return make<QeSoundObjectActionDescription>(pool, type, settings, targetCount, out);
    }
}

void qeSoundDestroyAction(QeIAllocPool& pool, QeSoundActionDescription* action)
{
    // The virtual destructor lets this base pointer release the derived kind's target storage too.
    qeDeleteFromPool(&pool, action);
}

} // namespace qevo
