// State switching at run time. A sound takes the current states' offsets into its base values
// when it starts; while a group fades to another state every playing sound of an offset id gets
// the fraction done of (target - current) as a modifier, and when the fade ends the whole
// difference is folded into the base values. A switch mid-fade re-bases: the interpolated point
// becomes the current state and the difference to the old current state is folded in.
#include "architecture/high_level/sound/config/QeSoundStates.h"

#include "architecture/high_level/sound/runtime/QeSoundObject.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

static const int32_t kOutputStateId = -3;

static QeSoundStateEntry* entryOf(QeArray<QeSoundStateEntry>& table, uint32_t id)
{
    for (QeSoundStateEntry& entry : table)
        if (entry.id == id)
            return &entry;
    if (table.pushBack(QeSoundStateEntry{id, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) != QE_OK)
        return nullptr;
    return &table.back();
}

static void addScaled(QeArray<QeSoundStateEntry>& table, const QeSoundStateEntry& from, float scale)
{
    QeSoundStateEntry* entry = entryOf(table, from.id);
    if (entry == nullptr)
        return;
    entry->volume += from.volume * scale;
    entry->treble += from.treble * scale;
    entry->pitch += from.pitch * scale;
    entry->lfe += from.lfe * scale;
    entry->send += from.send * scale;
}

// scale * (to - from) per id; an id on one side only counts as zero on the other.
static void addDifference(QeArray<QeSoundStateEntry>& table, const QeArray<QeSoundStateEntry>& from,
                          const QeArray<QeSoundStateEntry>& to, float scale)
{
    for (const QeSoundStateEntry& entry : to)
        addScaled(table, entry, scale);
    for (const QeSoundStateEntry& entry : from)
        addScaled(table, entry, -scale);
}

static void addFive(float* values, const QeSoundStateEntry& entry)
{
    values[QE_SOUND_VOLUME] += entry.volume;
    values[QE_SOUND_TREBLE] += entry.treble;
    values[QE_SOUND_PITCH] += entry.pitch;
    values[QE_SOUND_LFE] += entry.lfe;
    values[QE_SOUND_SEND] += entry.send;
}

QeSoundStateDescription* QeSoundStateManagerLocal::currentOf(QeSoundStateGroup& group)
{
    if (group.current != nullptr)
        return group.current;
    return group.defaultState != nullptr ? group.defaultState : &noneState;
}

// The interpolated point of the running fade becomes the current state.
void QeSoundStateManagerLocal::rebase(QeSoundStateGroup& group)
{
    QeSoundStateDescription* from = currentOf(group);
    const float done = group.duration > 0.0 ? float(group.elapsed / group.duration) : 1.0f;
    QeArray<QeSoundStateEntry> objects(*pool), mixGroups(*pool);
    addDifference(objects, from->objectStates, group.target->objectStates, done);
    addDifference(mixGroups, from->mixGroupStates, group.target->mixGroupStates, done);
    for (const QeSoundStateEntry& entry : from->objectStates)
        addScaled(objects, entry, 1.0f);
    for (const QeSoundStateEntry& entry : from->mixGroupStates)
        addScaled(mixGroups, entry, 1.0f);
    // The old current state out of what sounds carry, the new one in.
    addDifference(pendingObjects, from->objectStates, objects, 1.0f);
    addDifference(pendingMixGroups, from->mixGroupStates, mixGroups, 1.0f);
    group.output->objectStates.swap(objects);
    group.output->mixGroupStates.swap(mixGroups);
    group.current = group.output;
    changed = true;
}

QEerrno QeSoundStateManagerLocal::setState(int32_t stateId, uint32_t groupId, float seconds)
{
    QeSoundStateGroup* group = findGroup(groupId);
    if (group == nullptr)
        return qeSetErrno(QE_ENOENT);
    QeSoundStateDescription* state = stateId == -1 ? &noneState : findState(stateId);
    if (group->output == nullptr)
        group->output = qeNewFromPool<QeSoundStateDescription>(pool, *pool, *group, kOutputStateId);
    if (state == nullptr || group->output == nullptr)
        return qeSetErrno(QE_ENOENT);
    if (state != &noneState && state->group != group)
        return qeSetErrno(QE_EINVAL);
    const double duration = seconds > 0.0f ? double(seconds) : 0.0;
    if (group->target == nullptr && state == currentOf(*group))
        return QE_OK;
    if (group->target == state) {
        // Same fraction done, the rest over the new time.
        const double left = group->duration - group->elapsed;
        if (left <= 0.0) {
            group->elapsed = 0.0;
            group->duration = duration;
        } else {
            group->elapsed = group->elapsed * duration / left;
            group->duration = group->duration * duration / left;
        }
        return QE_OK;
    }
    if (group->target != nullptr)
        rebase(*group);
    group->target = state;
    group->duration = duration;
    group->elapsed = 0.0;
    return QE_OK;
}

void QeSoundStateManagerLocal::foldPending()
{
    if (managers != nullptr) {
        for (const QeSoundStateEntry& entry : pendingObjects) {
            uint32_t count = 0;
            QeSoundObject* const* objects = managers->objectRegistry->find(entry.id, &count);
            for (uint32_t i = 0; i < count; ++i)
                if (objects[i]->isPlaying())
                    addFive(objects[i]->values, entry);
        }
        for (const QeSoundStateEntry& entry : pendingMixGroups) {
            QeSoundMixGroup* group = nullptr;
            if (managers->mixGroups->find(entry.id, &group) == QE_OK)
                addFive(group->values, entry);
        }
    }
    pendingObjects.clear();
    pendingMixGroups.clear();
}

void QeSoundStateManagerLocal::applyTransitions()
{
    if (managers == nullptr)
        return;
    for (const QeSoundStateEntry& entry : transitionObjects) {
        uint32_t count = 0;
        QeSoundObject* const* objects = managers->objectRegistry->find(entry.id, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (objects[i]->isPlaying())
                addFive(objects[i]->modifiers, entry);
    }
    for (const QeSoundStateEntry& entry : transitionMixGroups) {
        QeSoundMixGroup* group = nullptr;
        if (managers->mixGroups->find(entry.id, &group) == QE_OK)
            addFive(group->modifiers, entry);
    }
}

void QeSoundStateManagerLocal::update(double time)
{
    if (changed) {
        foldPending();
        changed = false;
    }
    transitionObjects.clear();
    transitionMixGroups.clear();
    pendingObjects.clear();
    pendingMixGroups.clear();
    const double step = previousTime < 0.0 || time < previousTime ? 0.0 : time - previousTime;
    previousTime = time;
    bool running = false, completed = false;
    for (QeSoundStateGroup* group : groups) {
        if (group->target == nullptr)
            continue;
        startDirty = true;
        group->elapsed += step;
        QeSoundStateDescription* from = currentOf(*group);
        // At or past the end (a switch of no duration included) the fade is done, so a zero
        // duration never divides.
        if (group->duration <= group->elapsed) {
            addDifference(pendingObjects, from->objectStates, group->target->objectStates, 1.0f);
            addDifference(pendingMixGroups, from->mixGroupStates, group->target->mixGroupStates, 1.0f);
            group->current = group->target;
            group->target = nullptr;
            group->elapsed = 0.0;
            completed = true;
        } else {
            const float done = float(group->elapsed / group->duration);
            addDifference(transitionObjects, from->objectStates, group->target->objectStates, done);
            addDifference(transitionMixGroups, from->mixGroupStates, group->target->mixGroupStates, done);
            running = true;
        }
    }
    if (running)
        applyTransitions();
    if (completed)
        foldPending();
}

void QeSoundStateManagerLocal::rebuildStartOffsets()
{
    startObjects.clear();
    startMixGroups.clear();
    for (QeSoundStateGroup* group : groups) {
        const QeSoundStateDescription* state = currentOf(*group);
        for (const QeSoundStateEntry& entry : state->objectStates)
            addScaled(startObjects, entry, 1.0f);
        for (const QeSoundStateEntry& entry : state->mixGroupStates)
            addScaled(startMixGroups, entry, 1.0f);
    }
    startDirty = false;
}

void QeSoundStateManagerLocal::startOffsets(uint32_t objectId, float* values)
{
    if (startDirty)
        rebuildStartOffsets();
    for (const QeSoundStateEntry& entry : startObjects) {
        if (entry.id == objectId) {
            addFive(values, entry);
            return;
        }
    }
}

} // namespace qevo
