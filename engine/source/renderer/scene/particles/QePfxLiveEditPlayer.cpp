// The player: the prototype's record and instance, the packs' effect edits, and the emitter lists
// both share. An effect's order list gives, per emitter number, its record in one numbering:
// simple records first, then advanced ones.
#include "renderer/scene/particles/QePfxLiveEditPlayer.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "renderer/scene/particles/QeRnParticleManager.h"
#include "renderer/scene/particles/QeRnParticleResources.h"

namespace qevo {

namespace {

// Routes edits from the tool to effect prototypes and keeps the running instances in step with
// them. There are two paths: one prototype that the player creates and plays itself, and edits of
// effects from loaded packs, made on first use and kept until deactivation. Both go through
// QePfxEffectEdit, which keeps `order` and `editors` parallel, so that one emitter number finds
// both its record and its editor. Adding or removing an emitter changes the lists, so
// refreshInstances has to follow before the instances are used again. An emitter number below zero
// is taken as 0 throughout.
uint32_t emitterIndex(int32_t emitter)
{
    return emitter < 0 ? 0u : uint32_t(emitter);
}

// The position goes in the last row, so the matrix is for row vectors. The rest is the identity,
// with no rotation or scale.
QeMatrix4 translation(const float position[3])
{
    QeMatrix4 m{};
    m.row[0].x = m.row[1].y = m.row[2].z = 1.0f;
    m.row[3] = QeVector4{position[0], position[1], position[2], 1.0f};
    return m;
}

} // namespace

// Takes no reference on the prototype; whoever makes the edit must keep the prototype alive longer
// than the edit.
QePfxEffectEdit::QePfxEffectEdit(QeIAllocPool& owner, QeRnParticleEffectPrototype* edited, bool owns)
    : prototype(edited), pool(owner), ownsCurves(owns), editors(owner)
{
}

// Frees the editors, and with them the curves they own. The prototype is left to the player.
QePfxEffectEdit::~QePfxEffectEdit()
{
    for (QePfxEmitterEditor* e : editors)
        qeDeleteFromPool(&pool, e);
}

// Must succeed before the edit is used: it reserves the lists and makes one editor for each
// emitter already in the effect. On failure the editors made so far stay in the list for the
// destructor.
QEerrno QePfxEffectEdit::bind(const QePfxLiveEditSettings& settings)
{
    QeRnParticleEffectPrototype& p = *prototype;
    // The capacity is the larger of the current size and the limit. With 12 simple emitters and a
    // limit of 8 it is 12, so none can be added until one is removed.
    const uint32_t simple = p.simple.size() > settings.maxSimpleEmitters ? p.simple.size() : settings.maxSimpleEmitters;
    const uint32_t advanced =
        p.advanced.size() > settings.maxAdvancedEmitters ? p.advanced.size() : settings.maxAdvancedEmitters;
    // The lists never move while edited: instances point at their descriptions.
    QEerrno err = p.simple.setCapacity(simple, simple);
    if (err == QE_OK)
        err = p.advanced.setCapacity(advanced, advanced);
    if (err == QE_OK)
        err = p.order.setCapacity(simple + advanced, simple + advanced);
    if (err == QE_OK)
        err = editors.setCapacity(simple + advanced, simple + advanced);
    // Walks the order list, not the record lists, so that editors[n] belongs to emitter number n.
    for (uint32_t n = 0; err == QE_OK && n < p.order.size(); ++n) {
        // With 2 simple records, 0 and 1 are simple and 2 is the first advanced one.
        const uint32_t kind = p.order[n] < p.simple.size() ? QE_PFX_EMITTER_SIMPLE : QE_PFX_EMITTER_ADVANCED;
        QePfxEmitterEditor* e = qeNewFromPool<QePfxEmitterEditor>(&pool, kind, ownsCurves);
        if (e == nullptr || editors.pushBack(e) != QE_OK) {
            // The list has not taken this editor, so the destructor would not find it; it has to
            // be freed here.
            qeDeleteFromPool(&pool, e);
            err = QE_ENOMEM;
        }
    }
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// Gives null for a number past the end. Since `editors` and `order` have the same length, a
// non-null result also means the number is valid in `order`.
QePfxEmitterEditor* QePfxEffectEdit::editor(int32_t emitter) const
{
    const uint32_t n = emitterIndex(emitter);
    return n < editors.size() ? editors[n] : nullptr;
}

int32_t QePfxEffectEdit::setEmitterParameter(int32_t emitter, int32_t number, const QePfxValue& value)
{
    QePfxEmitterEditor* e = editor(emitter);
    if (e == nullptr)
        return QE_PFX_EDIT_NO_EMITTER;
    const uint32_t record = prototype->order[emitterIndex(emitter)];
    if (e->getComplexity() == QE_PFX_EMITTER_SIMPLE)
        return e->setSimpleParameter(prototype->simple[record], number, value);
    // Advanced records are numbered after the simple ones: with 3 simple records, record 3 is
    // advanced[0].
    return e->setAdvancedParameter(prototype->advanced[record - prototype->simple.size()], number, value);
}

// Inserts a default emitter at the given number and moves later ones up. All refusals come before
// the first change, so false means the lists are untouched.
bool QePfxEffectEdit::createEmitter(int32_t emitter, uint32_t complexity)
{
    QeRnParticleEffectPrototype& p = *prototype;
    const uint32_t at = emitterIndex(emitter);
    // A number equal to the count is allowed and appends; a larger one would leave a gap.
    if (complexity > QE_PFX_EMITTER_ADVANCED || at > p.order.size())
        return false;
    const bool simple = complexity == QE_PFX_EMITTER_SIMPLE;
    // Both lists are seen through their common base, so the size and capacity test is written once
    // for either element type.
    QeArrayCore& list = simple ? static_cast<QeArrayCore&>(p.simple) : static_cast<QeArrayCore&>(p.advanced);
    // A full list is refused, not grown, because growing could move descriptions that instances
    // point at. These tests are also why the results of the insertions below are not looked at.
    if (list.size() >= list.getCapacity() || p.order.size() >= p.order.getCapacity() ||
        editors.size() >= editors.getCapacity())
        return false;
    QePfxEmitterEditor* e = qeNewFromPool<QePfxEmitterEditor>(&pool, complexity, ownsCurves);
    if (e == nullptr)
        return false;
    uint32_t record;
    if (simple) {
        record = p.simple.size();
        p.simple.pushBack(QeRnSimpleEmitterDesc{});
        // Example: with 2 simple records, 1 advanced one and order 0, 2, 1, a new simple record is
        // 2. The old 2 becomes 3, and inserting at number 1 gives 0, 2, 3, 1. This has to run
        // before the insertion, or the new entry would be raised too.
        for (uint32_t& entry : p.order)
            if (entry >= record)
                ++entry; // the advanced records move up by one
    } else {
        record = p.simple.size() + p.advanced.size();
        p.advanced.pushBack(QeRnAdvancedEmitterDesc{});
        // The description is bound once it is in the list, since the range must be set on the
        // stored copy.
        e->bindAdvanced(p.advanced.back());
    }
    p.order.insertAt(at, record);
    editors.insertAt(at, e);
    return true;
}

// Takes the emitter out of its record list, `order` and `editors`, then closes the gap in the
// numbering.
bool QePfxEffectEdit::removeEmitter(int32_t emitter)
{
    QePfxEmitterEditor* e = editor(emitter);
    if (e == nullptr)
        return false;
    QeRnParticleEffectPrototype& p = *prototype;
    const uint32_t at = emitterIndex(emitter);
    const uint32_t record = p.order[at];
    // The old simple count decides which list the record is in and its index there, so it is read
    // before anything is erased.
    if (record < p.simple.size())
        p.simple.eraseAt(record);
    else
        p.advanced.eraseAt(record - p.simple.size());
    p.order.eraseAt(at);
    // Later records in either list move down by one: removing record 2 from order 0, 2, 3, 1
    // leaves 0, 3, 1, which becomes 0, 2, 1.
    for (uint32_t& entry : p.order)
        if (entry > record)
            --entry;
    editors.eraseAt(at);
    // Freed only after its description has been erased, because an advanced description may point
    // at this editor's curves.
    qeDeleteFromPool(&pool, e);
    return true;
}

QePfxLiveEditPlayer::QePfxLiveEditPlayer(QeIAllocPool& owner, const QePfxLiveEditSettings& chosen)
    : pool(owner), settings(chosen), edits(owner)
{
}

QePfxLiveEditPlayer::~QePfxLiveEditPlayer()
{
    deactivate();
}

// A null manager leaves the player inactive, and edits are then answered with PLAYER_INACTIVE.
void QePfxLiveEditPlayer::activate(QeRnParticleManager* particles)
{
    manager = particles;
    active = manager != nullptr;
}

// The manager pointer is cleared last because destroyPrototype needs it to destroy the instance. A
// second call, such as the destructor's, finds nothing left to free.
void QePfxLiveEditPlayer::deactivate()
{
    active = false;
    destroyPrototype();
    for (QePfxEffectEdit* edit : edits)
        destroyEdit(edit);
    edits.clear();
    manager = nullptr;
}

void QePfxLiveEditPlayer::destroyEdit(QePfxEffectEdit* edit)
{
    // The pointer is read out first, since the edit is gone by the time the reference is released.
    QeRnParticleEffectPrototype* edited = edit->prototype;
    qeDeleteFromPool(&pool, edit);
    edited->release(); // the cache frees a prototype no instance holds
}

// The instance goes first: it holds a reference on the prototype and reads its descriptions.
void QePfxLiveEditPlayer::destroyPrototype()
{
    if (instance != nullptr && manager != nullptr) {
        // The numbers of killed particles are passed on to the manager, so its totals do not keep
        // counting them.
        uint32_t counts[2] = {};
        instance->killParticles(counts);
        manager->countKilled(counts);
        manager->destroyEffect(instance);
    }
    instance = nullptr;
    // The edit goes before the prototype it points at.
    qeDeleteFromPoolAndNull(&pool, prototypeEdit);
    qeDeleteFromPoolAndNull(&pool, prototype);
    prototypeHash = -1;
}

// Replaces any earlier prototype, which is destroyed even if the new one cannot be made. Each
// failure after that cleans up through destroyPrototype, so no half-made prototype stays behind.
bool QePfxLiveEditPlayer::createPrototype(int32_t effectHash)
{
    destroyPrototype();
    if (!active)
        return false;
    prototype = qeNewFromPool<QeRnParticleEffectPrototype>(&pool, manager, pool);
    if (prototype == nullptr)
        return false;
    prototype->effectId = uint32_t(effectHash);
    prototypeEdit = qeNewFromPool<QePfxEffectEdit>(&pool, pool, prototype, true);
    // bind reserves the lists before the instance is created, so the instance never sees them
    // move. This edit owns its curves, unlike those of pack effects.
    if (prototypeEdit == nullptr || prototypeEdit->bind(settings) != QE_OK) {
        destroyPrototype();
        return false;
    }
    instance = manager->createEffectInstance(prototype);
    if (instance == nullptr) {
        destroyPrototype();
        return false;
    }
    // Set last, once everything exists.
    prototypeHash = effectHash;
    return true;
}

int32_t QePfxLiveEditPlayer::checkPrototype(int32_t effectHash) const
{
    if (!active)
        return QE_PFX_EDIT_PLAYER_INACTIVE;
    // The instance is tested as well as the hash, so a request for -1, the value kept when there
    // is no prototype, does not match.
    return instance != nullptr && effectHash == prototypeHash ? QE_PFX_EDIT_OK : QE_PFX_EDIT_NO_EFFECT;
}

bool QePfxLiveEditPlayer::playPrototype(int32_t effectHash)
{
    if (!active || instance == nullptr)
        return false;
    // The stop comes before the hash test: asking for another effect returns false but still stops
    // the one that is playing. For the right effect it makes play a restart.
    instance->stop();
    if (effectHash != prototypeHash)
        return false;
    instance->setTransform(translation(settings.position));
    instance->start(true);
    return true;
}

// With `kill` the live particles are removed at once and reported to the manager; without it the
// instance is only told to stop.
bool QePfxLiveEditPlayer::stopPrototype(bool kill)
{
    if (!active || instance == nullptr)
        return false;
    if (kill) {
        uint32_t counts[2] = {};
        instance->killParticles(counts);
        manager->countKilled(counts);
    } else {
        instance->stop();
    }
    return true;
}

int32_t QePfxLiveEditPlayer::setPrototypeEffectParameter(int32_t effectHash, int32_t number, const QePfxValue& value)
{
    const int32_t checked = checkPrototype(effectHash);
    // The prototype is touched only after the check has passed, since it may be null otherwise.
    return checked != QE_PFX_EDIT_OK ? checked : qePfxSetEffectParameter(prototype->loopFlag, number, value);
}

int32_t QePfxLiveEditPlayer::setPrototypeEmitterParameter(int32_t effectHash, int32_t emitter, int32_t number,
                                                          const QePfxValue& value)
{
    const int32_t checked = checkPrototype(effectHash);
    return checked != QE_PFX_EDIT_OK ? checked : prototypeEdit->setEmitterParameter(emitter, number, value);
}

int32_t QePfxLiveEditPlayer::setPrototypeEmitterEnabled(int32_t effectHash, int32_t emitter, bool enabled)
{
    const int32_t checked = checkPrototype(effectHash);
    if (checked != QE_PFX_EDIT_OK)
        return checked;
    QeRnParticleEmitter* record = instance->findEmitter(emitterIndex(emitter));
    if (record == nullptr)
        return QE_PFX_EDIT_NO_EMITTER;
    // Visibility is set on the instance's own emitter record, not in the description, so the
    // prototype stays unchanged.
    record->visible = enabled ? 1 : 0;
    return QE_PFX_EDIT_OK;
}

int32_t QePfxLiveEditPlayer::createPrototypeEmitter(int32_t effectHash, int32_t emitter, uint32_t complexity)
{
    const int32_t checked = checkPrototype(effectHash);
    if (checked != QE_PFX_EDIT_OK)
        return checked;
    // A number past the end, an unknown complexity, a full list and a failed allocation all reach
    // the tool as NO_EMITTER.
    if (!prototypeEdit->createEmitter(emitter, complexity))
        return QE_PFX_EDIT_NO_EMITTER;
    refreshInstances(prototype);
    return QE_PFX_EDIT_OK;
}

int32_t QePfxLiveEditPlayer::removePrototypeEmitter(int32_t effectHash, int32_t emitter)
{
    const int32_t checked = checkPrototype(effectHash);
    if (checked != QE_PFX_EDIT_OK)
        return checked;
    if (!prototypeEdit->removeEmitter(emitter))
        return QE_PFX_EDIT_NO_EMITTER;
    refreshInstances(prototype);
    return QE_PFX_EDIT_OK;
}

// Rebuilds each live instance of the prototype in place, because its emitters point at
// descriptions that may have moved or gone. Instances of other prototypes are skipped.
void QePfxLiveEditPlayer::refreshInstances(QeRnParticleEffectPrototype* edited)
{
    if (manager == nullptr)
        return;
    for (uint32_t i = 0; i < manager->getEffectCount(); ++i) {
        QeRnParticleEffectInstance* effect = manager->getEffect(i);
        if (effect->prototype != edited)
            continue;
        // The transform is copied before the rebuild and set again after it, so the effect stays
        // where it was.
        const QeMatrix4 world = effect->world;
        effect->clearEmitterHeaders();
        // The edit's own reference keeps the prototype alive through the rebuild's release.
        edited->addReference();
        effect->build(edited);
        edited->release();
        effect->linkEmitterOutputs();
        effect->setTransform(world);
    }
}

bool QePfxLiveEditPlayer::isEffectAvailable(uint64_t packId, int32_t effectHash)
{
    return manager != nullptr && manager->getResources().containsEmitter(packId, uint32_t(effectHash));
}

// Returns the existing edit of this effect or makes one from the cached prototype. Calls the
// manager without a null test, so checkPack must have found the player active first.
QePfxEffectEdit* QePfxLiveEditPlayer::findEffectEdit(uint64_t packId, int32_t effectHash)
{
    for (QePfxEffectEdit* edit : edits)
        if (edit->packId == packId && edit->prototype->effectId == uint32_t(effectHash))
            return edit;
    QeRnParticleEffectPrototype* found = manager->getResources().findEffectPrototype(packId, uint32_t(effectHash));
    if (found == nullptr)
        return nullptr;
    found->addReference(); // held while edited, so the cache keeps it without instances
    // False here: the pack fixed the curve range, so curve edits of more than one key ask for a
    // rebuild.
    QePfxEffectEdit* edit = qeNewFromPool<QePfxEffectEdit>(&pool, pool, found, false);
    if (edit == nullptr || edit->bind(settings) != QE_OK || edits.pushBack(edit) != QE_OK) {
        // Undoes the steps in reverse: the edit goes first, then the reference taken for it.
        if (edit != nullptr)
            qeDeleteFromPool(&pool, edit);
        found->release();
        return nullptr;
    }
    edit->packId = packId;
    refreshInstances(found); // the lists may have moved to their edit capacities
    return edit;
}

// Has three outcomes: an error, OK with an edit, and OK with a null edit when the pack is not
// loaded here. Callers have to test both the status and the pointer.
int32_t QePfxLiveEditPlayer::checkPack(uint64_t packId, int32_t effectHash, QePfxEffectEdit** edit)
{
    *edit = nullptr;
    if (!active)
        return QE_PFX_EDIT_PLAYER_INACTIVE;
    // An edit for a pack that is not held is accepted and changes nothing, so the tool gets no
    // error for it.
    if (!manager->getResources().holdsPack(packId))
        return QE_PFX_EDIT_OK;
    *edit = findEffectEdit(packId, effectHash);
    return *edit != nullptr ? QE_PFX_EDIT_OK : QE_PFX_EDIT_NO_EFFECT;
}

int32_t QePfxLiveEditPlayer::setEffectParameter(uint64_t packId, int32_t effectHash, int32_t number,
                                                const QePfxValue& value)
{
    QePfxEffectEdit* edit = nullptr;
    const int32_t checked = checkPack(packId, effectHash, &edit);
    // A null edit with an OK status ends here too, and the OK is passed on.
    if (checked != QE_PFX_EDIT_OK || edit == nullptr)
        return checked;
    return qePfxSetEffectParameter(edit->prototype->loopFlag, number, value);
}

int32_t QePfxLiveEditPlayer::setEmitterParameter(uint64_t packId, int32_t effectHash, int32_t emitter, int32_t number,
                                                 const QePfxValue& value)
{
    QePfxEffectEdit* edit = nullptr;
    const int32_t checked = checkPack(packId, effectHash, &edit);
    if (checked != QE_PFX_EDIT_OK || edit == nullptr)
        return checked;
    return edit->setEmitterParameter(emitter, number, value);
}

int32_t QePfxLiveEditPlayer::createEmitter(uint64_t packId, int32_t effectHash, int32_t emitter, uint32_t complexity)
{
    QePfxEffectEdit* edit = nullptr;
    const int32_t checked = checkPack(packId, effectHash, &edit);
    if (checked != QE_PFX_EDIT_OK || edit == nullptr)
        return checked;
    if (!edit->createEmitter(emitter, complexity))
        return QE_PFX_EDIT_NO_EMITTER;
    // A pack's effect can have many instances playing, and the new emitter has to appear in each
    // of them.
    refreshInstances(edit->prototype);
    return QE_PFX_EDIT_OK;
}

int32_t QePfxLiveEditPlayer::removeEmitter(uint64_t packId, int32_t effectHash, int32_t emitter)
{
    QePfxEffectEdit* edit = nullptr;
    const int32_t checked = checkPack(packId, effectHash, &edit);
    if (checked != QE_PFX_EDIT_OK || edit == nullptr)
        return checked;
    if (!edit->removeEmitter(emitter))
        return QE_PFX_EDIT_NO_EMITTER;
    // The erased record may have shifted the descriptions behind it, so instances must be rebuilt
    // before they read them again.
    refreshInstances(edit->prototype);
    return QE_PFX_EDIT_OK;
}

} // namespace qevo
