// The local players' devices in a windowed race: the table and the binding.
#include "states/RaceSlotDevices.h"

#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputSystem.h"

namespace game {

namespace {

// Each slot owns three neighbouring bits of `bound`: for slot 1 the keyboard is bit 3, the mouse
// bit 4 and the pad bit 5.
constexpr uint32_t kKeyboardBit = 1u << 0;
constexpr uint32_t kMouseBit = 1u << 1;
constexpr uint32_t kPadBit = 1u << 2;
constexpr uint32_t kBitsPerSlot = 3;

const RaceSlotDevice kSlotDevices[RaceSlotDevices::kMaxSlots] = {
    {"Preset1", true, true, 0},
    {"Preset2", true, false, 1},
    {"Preset1", false, false, 2},
    {"Preset1", false, false, 3},
};

// The device bit `source` is to slot `device`, or 0 when the slot does not take it.
uint32_t takenAs(const RaceSlotDevice& device, const qevo::QeInputSourceRef& source)
{
    const qevo::QeInputControlNames& names = qevo::qeInputControlNames();
    if (source.kind == names.keyboard)
        return device.keyboard ? kKeyboardBit : 0;
    if (source.kind == names.mouse)
        return device.mouse ? kMouseBit : 0;
    // A pad must match the slot's own user index, so it goes to one slot, while the keyboard is
    // taken by both slot 0 and slot 1.
    if (source.kind == names.xinputPad)
        return source.index == device.pad ? kPadBit : 0;
    return 0;
}

// For two slots this gives 47: slot 0 wants 7 (keyboard, mouse, pad), and slot 1 wants 5
// (keyboard, pad) shifted left by 3, which is 40. The count indexes the table and must not pass
// kMaxSlots; bind limits it first.
uint32_t wantedBits(uint32_t count)
{
    uint32_t wanted = 0;
    for (uint32_t slot = 0; slot < count; ++slot) {
        const RaceSlotDevice& device = kSlotDevices[slot];
        const uint32_t bits = (device.keyboard ? kKeyboardBit : 0) | (device.mouse ? kMouseBit : 0) | kPadBit;
        wanted |= bits << (slot * kBitsPerSlot);
    }
    return wanted;
}

} // namespace

const RaceSlotDevice& RaceSlotDevices::deviceOf(uint32_t slot)
{
    return kSlotDevices[slot < kMaxSlots ? slot : kMaxSlots - 1];
}

void RaceSlotDevices::applyPresets(qevo::QeInputSystem& system, const uint32_t* playerKeys, uint32_t count)
{
    for (uint32_t slot = 0; slot < count; ++slot) {
        const char* preset = kSlotDevices[slot].preset;
        // A preset that cannot be applied is traced, and the slots after it still get theirs.
        if (system.applyPreset(playerKeys[slot], qevo::QeInputActionIdWrapper(preset)) != qevo::QE_OK)
            qevo::qeTraceChannel("GAME", "Input: player slot %u has no preset \"%s\"\n", slot, preset);
    }
}

bool RaceSlotDevices::bind(qevo::QeInputSystem& system, const uint32_t* playerKeys, uint32_t count)
{
    if (count > kMaxSlots)
        count = kMaxSlots;
    // Applying a preset empties the slot's bindings, so it happens once, before any binding.
    if (!presetsApplied) {
        applyPresets(system, playerKeys, count);
        presetsApplied = true;
    }
    qevo::QeArray<qevo::QeInputSourceRef> sources(system.getPool());
    if (system.listSources(sources) != qevo::QE_OK)
        return false;
    for (const qevo::QeInputSourceRef& source : sources) {
        // The search goes on after a match, because one keyboard serves two slots.
        for (uint32_t slot = 0; slot < count; ++slot) {
            const uint32_t bit = takenAs(kSlotDevices[slot], source) << (slot * kBitsPerSlot);
            // A bit already set means an earlier device fills this place, so a second keyboard is
            // passed over.
            if (bit == 0 || (bound & bit) != 0)
                continue;
            // A failed binding leaves the bit clear, so the next call tries this device again.
            if (system.bindSource(playerKeys[slot], source) != qevo::QE_OK)
                continue;
            bound |= bit;
            qevo::qeTraceChannel("GAME", "Input: %s %u drives player slot %u\n", source.kind.getText(), source.index,
                                 slot);
        }
    }
    const uint32_t wanted = wantedBits(count);
    // With a count of 0 nothing is wanted and the answer is true, so a caller has to rule that
    // case out itself.
    return (bound & wanted) == wanted;
}

} // namespace game
