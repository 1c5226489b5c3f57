/*
 * Hands devices to player slots as the input system reports them. setUp gives out the keyboards
 * already present and then adds two callbacks: onBindingChange fills or empties a slot when a
 * device comes or goes, and onNewPreset passes presets that arrive later to the slots they suit.
 * Both callbacks take the slot lock themselves, while giveToFreeSlot relies on its caller holding
 * it. tearDown takes the callbacks off again, which has to happen before the slots go.
 */
#include "engine/systems/input/QeInputDefaultAssignment.h"

#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/input/QeInputPlayerSlot.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputLocked.h"
#include "input/system/QeInputSystem.h"

namespace qevo {

QeInputDefaultAssignment::QeInputDefaultAssignment(QeInputSystem& system, QeArray<QeInputPlayerSlot*>& slots,
                                                   QeCriticalSection& slotLock)
    : system(&system), slots(&slots), slotLock(&slotLock)
{
}

QeInputDefaultAssignment::~QeInputDefaultAssignment()
{
    tearDown();
}

QEerrno QeInputDefaultAssignment::setUp()
{
    const QeInputControlNames& names = qeInputControlNames();
    QeArray<QeInputSourceRef> sources(system->getPool());
    const QEerrno err = system->listSources(sources);
    if (err == QE_OK) {
        QeInputLocked held(*slotLock);
        for (const QeInputSourceRef& source : sources)
            if (source.kind == names.keyboard)
                giveToFreeSlot(source);
    }
    // The module's own listener was added first, so it hears every change before this one.
    system->addBindingListener(&onBindingChange, this);
    const QEerrno added = system->addPresetListener(&onNewPreset, this);
    // Set whatever the results were, so that tearDown also removes the binding listener when
    // adding the preset listener failed.
    listening = true;
    return err != QE_OK ? err : added;
}

void QeInputDefaultAssignment::tearDown()
{
    if (!listening)
        return;
    system->removePresetListener(&onNewPreset, this);
    system->removeBindingListener(&onBindingChange, this);
    listening = false;
}

void QeInputDefaultAssignment::giveToFreeSlot(const QeInputSourceRef& source)
{
    const QeInputControlNames& names = qeInputControlNames();
    if (source.kind != names.xinputPad && source.kind != names.keyboard && source.kind != names.mouse)
        return;
    for (QeInputPlayerSlot* slot : *slots) {
        if (slot->hasSource)
            continue;
        // The preset goes in before the source because applying one leaves the map unbound;
        // takeSource then does the binding. A kind without a preset still gets its slot.
        const QeInputActionIdWrapper preset = system->bestPresetName(source.kind);
        if (!preset.isNull())
            system->applyPreset(slot->playerKey, preset);
        // A failed take leaves this slot without a source, and the loop offers the device to the
        // next free one.
        if (slot->takeSource(source) == QE_OK) {
            qeTrace("Input: %s %u given to player slot %u\n", source.kind.getText(), source.index, slot->number);
            return;
        }
    }
}

void QeInputDefaultAssignment::onBindingChange(void* self, uint32_t bound, uint32_t, const QeInputSourceRef& source)
{
    QeInputDefaultAssignment* assignment = static_cast<QeInputDefaultAssignment*>(self);
    QeInputLocked held(*assignment->slotLock);
    if (bound != 0) {
        assignment->giveToFreeSlot(source);
        return;
    }
    for (QeInputPlayerSlot* slot : *assignment->slots) {
        if (slot->hasSource && slot->source == source) {
            // dropSource overwrites the slot's index, so the trace below prints the reported
            // source instead of the slot's.
            slot->dropSource();
            qeTrace("Input: player slot %u lost %s %u\n", slot->number, source.kind.getText(), source.index);
            return;
        }
    }
}

void QeInputDefaultAssignment::onNewPreset(void* self, uint32_t, QeInputActionIdWrapper preset,
                                           const QeInputActionIdWrapper* kind)
{
    QeInputDefaultAssignment* assignment = static_cast<QeInputDefaultAssignment*>(self);
    if (kind == nullptr)
        return;
    QeInputLocked held(*assignment->slotLock);
    QeArray<QeInputPlayerSlot*>& slots = *assignment->slots;
    if (*kind == qeInputControlNames().keyboard) {
        // Keyboard presets go one to a slot, in slot order, whether or not the slot has a source.
        // With two slots the first preset goes to slot 0, the second to slot 1 and a third to
        // nobody.
        if (assignment->keyboardPresetsGiven < slots.size())
            slots[assignment->keyboardPresetsGiven++]->applyPreset(preset);
        return;
    }
    // A preset of another kind goes to every slot that holds a device of that kind now.
    for (QeInputPlayerSlot* slot : slots)
        if (slot->hasSource && slot->source.kind == *kind)
            slot->applyPreset(preset);
}

} // namespace qevo
