// Reading a windowed race's keys and giving the local players' slots their devices.
#include "states/RaceWindowKeys.h"

#include "engine/systems/input/QeInputPlayerSlot.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputBinding.h"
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
    // Keeps the bits that are down now and were not at the last read: with `down` at 1 (pause) and
    // `now` at 5 (pause and select), the result is 4, select alone.
    const uint32_t pressed = now & ~down;
    // Stored whole, so a released key drops out and its next press counts again.
    down = now;
    return pressed;
}

bool RaceWindowKeys::bindSlotDevices()
{
    qevo::QeInputSystem* system = input != nullptr ? input->getInputSystem() : nullptr;
    if (system == nullptr)
        return false;
    uint32_t playerKeys[RaceSlotDevices::kMaxSlots];
    uint32_t count = 0;
    for (; count < input->getSlotCount() && count < RaceSlotDevices::kMaxSlots; ++count) {
        const qevo::QeInputPlayerSlot* slot = input->getSlot(count);
        // Stops at the first slot without a player, because the keys go by position: playerKeys[i]
        // must belong to slot i.
        if (slot == nullptr || slot->playerKey == qevo::QE_INPUT_NO_INDEX)
            break;
        playerKeys[count] = slot->playerKey;
    }
    // With no slots bind would have nothing to wait for and answer true, so that case is answered
    // false here.
    return count != 0 && slotDevices.bind(*system, playerKeys, count);
}

} // namespace game
