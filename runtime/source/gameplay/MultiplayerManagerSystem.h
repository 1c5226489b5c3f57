// The local player count: how many players share the screen (modes 0 to 4) and the split-screen
// layout that goes with it, set on the viewport manager. Four console commands switch it by hand.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace qevo {
class QeViewportManagerModule;
}

namespace game {

class MultiplayerManagerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MultiplayerMngr", parent GameSubsystem
    static const GameSubsystemPools pools;        // none
    const qevo::QeObjectTypeInfo* getType() const override;

    enum Mode : uint32_t { eModeNone = 0, eModeOnePlayer = 1, eModeTwoPlayers = 2, eModeThreePlayers = 3, eModeFourPlayers = 4 };

    // Registers "oneplayer" ... "fourplayer" (a command that cannot be registered is traced) and
    // becomes active; 0. Takes the owner's viewport manager unless one was set.
    qevo::QEerrno initialise() override;
    qevo::QEerrno shutdown() override; // drops the console commands

    // Mode 1 layout 0 (full screen), 2 layout 1 (split horizontally), 0, 3 and 4 layout 3 (four
    // views); any other mode is stored as 0 with layout 3. 0.
    qevo::QEerrno setPlayerMode(uint32_t mode);
    qevo::QEerrno setSinglePlayer() { return setPlayerMode(eModeOnePlayer); }
    uint32_t getPlayerMode() const { return playerMode; }
    // Back to the single view; counted.
    void resetViewports()
    {
        setSinglePlayer();
        ++viewportResets;
    }
    uint32_t viewportResets = 0;
    uint32_t getLayout() const { return layout; } // the layout last asked of the viewport manager

    // Not owned; null: the layout is only remembered.
    void setViewportManager(qevo::QeViewportManagerModule* manager) { viewportManager = manager; }

private:
    qevo::QeViewportManagerModule* viewportManager = nullptr;
    uint32_t playerMode = eModeNone;
    uint32_t layout = 0;
};

} // namespace game
