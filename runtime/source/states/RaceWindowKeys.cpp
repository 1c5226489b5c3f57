// Reading a windowed race's keys and giving slot 0 its pad.
#include "states/RaceWindowKeys.h"

#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "input/module/QeInputPlayerSlot.h"
#include "input/module/QeInputSystemModule.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputSystem.h"

namespace game {

uint32_t RaceWindowKeys::readPressed()
{
    if (input == nullptr)
        return 0;
    // Interned once: action ids are words compared by address.
    static const qevo::QeInputActionIdWrapper pause("Pause Race");
    static const qevo::QeInputActionIdWrapper quit("Quit Race");
    static const qevo::QeInputActionIdWrapper select("Menu Select");
    uint32_t now = 0;
    if (input->isActionPressed(qevo::QE_INPUT_DEFAULT_PLAYER, pause))
        now |= kPause;
    if (input->isActionPressed(qevo::QE_INPUT_DEFAULT_PLAYER, quit))
        now |= kQuit;
    if (input->isActionPressed(qevo::QE_INPUT_DEFAULT_PLAYER, select))
        now |= kSelect;
    const uint32_t pressed = now & ~down;
    down = now;
    return pressed;
}

bool RaceWindowKeys::bindFirstPadToSlotZero()
{
    qevo::QeInputSystem* system = input != nullptr ? input->getInputSystem() : nullptr;
    const qevo::QeInputPlayerSlot* slot = input != nullptr ? input->getSlot(0) : nullptr;
    if (system == nullptr || slot == nullptr || slot->playerKey == qevo::QE_INPUT_NO_INDEX)
        return false;
    qevo::QeArray<qevo::QeInputSourceRef> sources(system->getPool());
    if (system->listSources(sources) != qevo::QE_OK)
        return false;
    const qevo::QeInputControlNames& names = qevo::qeInputControlNames();
    for (const qevo::QeInputSourceRef& source : sources) {
        if (source.kind != names.xinputPad)
            continue;
        // The slot's preset holds the pad's bindings beside the keyboard's; they take the pad.
        if (system->bindSource(slot->playerKey, source) != qevo::QE_OK)
            return false;
        qevo::qeTraceChannel("GAME", "Input: %s %u drives player slot 0 too\n", source.kind.getText(), source.index);
        return true;
    }
    return false;
}

} // namespace game
