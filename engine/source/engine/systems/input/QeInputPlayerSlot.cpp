/*
 * Keeps a slot's record of its device in step with what the input system has bound to the slot's
 * player.
 */
#include "engine/systems/input/QeInputPlayerSlot.h"

#include "input/system/QeInputSystem.h"

namespace qevo {

QEerrno QeInputPlayerSlot::applyPreset(const char* presetName)
{
    return applyPreset(QeInputActionIdWrapper(presetName));
}

QEerrno QeInputPlayerSlot::applyPreset(QeInputActionIdWrapper preset)
{
    QEerrno err = system->applyPreset(playerKey, preset);
    if (err == QE_OK && hasSource)
        err = system->bindSource(playerKey, source);
    return err;
}

QEerrno QeInputPlayerSlot::takeSource(const QeInputSourceRef& newSource)
{
    hasSource = true;
    source = newSource;
    const QEerrno err = system->bindSource(playerKey, source);
    if (err != QE_OK)
        dropSource();
    return err;
}

void QeInputPlayerSlot::dropSource()
{
    // The other fields of the source keep their old values, so hasSource has to be tested before
    // the source is used.
    hasSource = false;
    source.index = QE_INPUT_NO_INDEX;
}

} // namespace qevo
