// The race's player cameras: one camera object per local player, spawned from the template
// "GameCamera" under the names "MainLayer_GameCamera" (player 0) and "MainLayer_GameCamera_%d"
// (players 1-3), shown in viewport i and following local player i's kart; the viewport layout
// follows the number of local players. Checked every frame before the cameras update, so a
// camera never follows a kart that has been released. Update thread.
#pragma once
#include <cstdint>

namespace qevo {
class QeSoundListenerComponent;
class QeWorldObjectRecord;
}

namespace game {

class CameraSystemModule;
class GameModule;
class Kart;

class PlayerCameras {
public:
    static constexpr uint32_t kMaxPlayers = 4;
    static constexpr const char* kTemplate = "GameCamera";

    // The viewport layout of a local player count: 0 ("fullscreen") for one or none, 1
    // ("splith", one view above the other) for two, 3 ("split4") for three or four.
    static uint32_t layoutForPlayers(uint32_t players);
    // The instance name of player i's camera object, into 32 bytes.
    static void cameraName(uint32_t player, char out[32]);

    // Compares the local players' karts with those followed; on a change points every camera at
    // its kart (spawning and binding camera objects still missing) and sets the layout. With no
    // local kart left the cameras follow nothing. The karts come from the game's players.
    void update(CameraSystemModule& system, GameModule* game);
    // Follows `karts[i]` (null: nothing) with player i's camera, i below `count`.
    void follow(CameraSystemModule& system, GameModule* game, Kart* const* karts, uint32_t count);
    // Despawns the camera objects; their cameras leave the system's lists on deactivation.
    void release(GameModule* game);
    // Forgets which karts are followed, so the next update points every camera at its kart again
    // (after something else has pointed the cameras elsewhere).
    void forgetFollowed();

    uint32_t getFollowedCount() const { return followedCount; }
    // Player i's camera object; null before it is spawned.
    qevo::QeWorldObjectRecord* getCameraObject(uint32_t player) const { return player < kMaxPlayers ? objects[player] : nullptr; }

    // With more than one local player, a camera's sound listener learns whose view it hears from
    // its listener id; an id no local player's listener has leaves its number as it was.
    static void numberSoundListener(qevo::QeSoundListenerComponent& listener);

private:
    bool bindCamera(CameraSystemModule& system, GameModule* game, uint32_t player);
    void numberSoundListeners() const;

    Kart* followed[kMaxPlayers] = {};
    qevo::QeWorldObjectRecord* objects[kMaxPlayers] = {}; // spawned camera objects
    uint32_t followedCount = 0;
};

} // namespace game
