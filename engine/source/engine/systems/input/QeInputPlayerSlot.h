// A player slot of the input module: one player of the input system and the device it holds.
// A slot moves between no source and has source through the default device assignment and the
// assign paths; the module's slot lock guards the flag and the source.
#pragma once
#include "base/core/QeErrno.h"
#include "input/system/QeInputBinding.h"

#include <cstdint>

namespace qevo {

class QeInputSystem;

class QeInputPlayerSlot {
public:
    QeInputPlayerSlot(uint32_t number, QeInputSystem& system) : number(number), system(&system) {}

    // Applies the preset to the slot's player, then binds the slot's source again when it has one
    // (applying a preset leaves the player's map unbound). The first failure, or 0.
    QEerrno applyPreset(const char* presetName);
    QEerrno applyPreset(QeInputActionIdWrapper preset);

    // Records the source and binds it to the player; on failure the slot is left without one.
    QEerrno takeSource(const QeInputSourceRef& source);
    void dropSource(); // no source; the source's index becomes 0xFFFFFFFF

    uint32_t number;       // 0 .. Input.maxPlayers - 1
    QeInputSystem* system; // not owned
    uint32_t playerKey = QE_INPUT_NO_INDEX; // given by QeInputSystem::addPlayer
    bool hasSource = false;
    QeInputSourceRef source; // meaningful while hasSource
};

} // namespace qevo
