// Action descriptions: what an event does, to which targets, after what delay. The kind follows
// from the target type and the action type (qeSoundCreateAction); each kind owns its target
// storage, taken from the pool it was made with.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/documents/QeSoundDocEnums.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeSoundMixGroupActionDescription;
class QeSoundListenerActionDescription;
class QeSoundObjectActionDescription;
class QeSoundObjectValueActionDescription;
class QeSoundStateActionDescription;

// What an "Action" element's children configure, defaults as a document without them gives.
struct QeSoundActionSettings {
    bool delayEnabled = false;
    float delayDuration = 0.1f; // seconds
    bool transitionEnabled = false;
    float transitionLength = 0.1f; // seconds
    bool isRelative = false;
    float finalValue = 0.0f;
    uint32_t limit = 0;
    uint32_t listenerId = 0;
};

class QeSoundActionDescription {
public:
    QeSoundActionDescription(QeSoundActionType type, const QeSoundActionSettings& settings);
    virtual ~QeSoundActionDescription() = default;
    QeSoundActionDescription(const QeSoundActionDescription&) = delete;
    QeSoundActionDescription& operator=(const QeSoundActionDescription&) = delete;

    virtual QeSoundTargetType targetKind() const = 0;
    // The object or mix-group action itself, else null.
    virtual QeSoundActionDescription* asPropertyAction() { return nullptr; }
    virtual QeSoundObjectActionDescription* asObjectAction() { return nullptr; }
    virtual QeSoundMixGroupActionDescription* asMixGroupAction() { return nullptr; }
    virtual QeSoundStateActionDescription* asStateAction() { return nullptr; }
    virtual QeSoundObjectValueActionDescription* asObjectValueAction() { return nullptr; }
    virtual QeSoundListenerActionDescription* asListenerAction() { return nullptr; }

    QeSoundActionType type;
    uint8_t delayEnabled;
    float delayDuration; // seconds
};

// Play, Stop, StopAll and the Set-property types on sound objects.
class QeSoundObjectActionDescription : public QeSoundActionDescription {
public:
    QeSoundObjectActionDescription(QeIAllocPool& pool, QeSoundActionType type, const QeSoundActionSettings& settings);
    QeSoundTargetType targetKind() const override { return QeSoundTargetType::SoundObject; }
    QeSoundActionDescription* asPropertyAction() override { return this; }
    QeSoundObjectActionDescription* asObjectAction() override { return this; }

    float transitionDuration;
    float finalValue;
    uint8_t transitionEnabled;
    uint8_t isRelative;
    QeArray<QeSoundObjectDescriptionHandle> targets; // appended as the targets are read
};

// SetListener (value: the listener id) and SetGlobalInstanceCapLimit (value: the limit).
class QeSoundObjectValueActionDescription : public QeSoundActionDescription {
public:
    QeSoundObjectValueActionDescription(QeIAllocPool& pool, QeSoundActionType type, const QeSoundActionSettings& settings);
    QeSoundTargetType targetKind() const override { return QeSoundTargetType::SoundObject; }
    QeSoundObjectValueActionDescription* asObjectValueAction() override { return this; }

    QeArray<QeSoundObjectDescriptionHandle> targets;
    uint32_t value;
};

class QeSoundMixGroupActionDescription : public QeSoundActionDescription {
public:
    QeSoundMixGroupActionDescription(QeIAllocPool& pool, QeSoundActionType type, const QeSoundActionSettings& settings);
    QeSoundTargetType targetKind() const override { return QeSoundTargetType::MixGroup; }
    QeSoundActionDescription* asPropertyAction() override { return this; }
    QeSoundMixGroupActionDescription* asMixGroupAction() override { return this; }

    float transitionDuration;
    float finalValue;
    uint8_t transitionEnabled;
    uint8_t isRelative;
    QeArray<QeSoundMixGroup*> targets;
};

struct QeSoundStateTarget {
    uint32_t stateId;
    uint32_t stateGroupId;
};

class QeSoundStateActionDescription : public QeSoundActionDescription {
public:
    QeSoundStateActionDescription(QeIAllocPool& pool, QeSoundActionType type, const QeSoundActionSettings& settings);
    QeSoundTargetType targetKind() const override { return QeSoundTargetType::State; }
    QeSoundStateActionDescription* asStateAction() override { return this; }

    float transitionDuration;
    uint8_t transitionEnabled;
    QeArray<QeSoundStateTarget> targets;
};

class QeSoundListenerActionDescription : public QeSoundActionDescription {
public:
    QeSoundListenerActionDescription(QeIAllocPool& pool, QeSoundActionType type, const QeSoundActionSettings& settings);
    QeSoundTargetType targetKind() const override { return QeSoundTargetType::Listener; }
    QeSoundListenerActionDescription* asListenerAction() override { return this; }

    float transitionDuration;
    uint8_t transitionEnabled;
    float finalValue;
    uint8_t isRelative;
    QeArray<QeSoundListenerDescription*> targets;
};

// The action of a (target type, action type) pair with room for targetCount targets (the room
// taken up front is bounded: a count is outside input); *out null
// (and 0) for the sound-object types that make none (None, SetState, SetListenerDirection).
// 22 for a type above 12 or a negative delay or transition; 12 out of memory.
QEerrno qeSoundCreateAction(QeIAllocPool& pool, QeSoundTargetType target, QeSoundActionType type,
                            const QeSoundActionSettings& settings, uint32_t targetCount, QeSoundActionDescription** out);
// Destroys an action qeSoundCreateAction made from pool.
void qeSoundDestroyAction(QeIAllocPool& pool, QeSoundActionDescription* action);

} // namespace qevo
