// Split-screen hearing: finds the local player nearest to a place and turns that into routing
// events; keeps other karts audible only near a local kart; announces the screen layout; and
// re-routes tracked sound sources as they move between players. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"

#include <cstdint>

namespace game {

class AudioRaceView;

class SplitScreenAudioRouter {
public:
    static constexpr uint32_t kMaxSources = 24;
    static constexpr uint32_t kMaxLocalKarts = 4;
    static constexpr float kAudibleDistanceSq = 40000.0f; // 200 units
    static constexpr float kNearbyDistanceSq = 2500.0f;   // 50 units
    static constexpr int32_t kNoLayout = -1;

    // One routing family: the event per player 0-3.
    enum Family : uint32_t {
        kKartSoundC, kKartEventSound, kKartSound, kRaceSound, kWeaponSound, kKartSoundB, kGameSound, kGameSoundB,
        kPlayer, kDriverSelect, kFamilies
    };

    explicit SplitScreenAudioRouter(AudioRaceView& race) : race(&race) {}

    // The local player index of the nearest local kart (first on a tie), or -1.
    int32_t nearestPlayer(const float position[3]);
    // The smallest squared distance to a local kart, or -1.
    float distanceToNearestPlayer(const float position[3]);

    // The family's event for the player nearest `position`; invalid in single screen or when no
    // local kart exists.
    qevo::QeSoundEventDescriptionHandle triggerForKartSoundC(const float position[3]) { return byPosition(kKartSoundC, position); }
    qevo::QeSoundEventDescriptionHandle triggerForKartEventSound(const float position[3]) { return byPosition(kKartEventSound, position); }
    qevo::QeSoundEventDescriptionHandle triggerForKartSound(const float position[3]) { return byPosition(kKartSound, position); }
    qevo::QeSoundEventDescriptionHandle triggerForRaceSound(const float position[3]) { return byPosition(kRaceSound, position); }
    qevo::QeSoundEventDescriptionHandle triggerForWeaponSound(const float position[3]) { return byPosition(kWeaponSound, position); }
    qevo::QeSoundEventDescriptionHandle triggerForKartSoundB(const float position[3]) { return byPosition(kKartSoundB, position); }
    qevo::QeSoundEventDescriptionHandle triggerForGameSound(const float position[3]) { return byPosition(kGameSound, position); }
    qevo::QeSoundEventDescriptionHandle triggerForGameSoundB(const float position[3]) { return byPosition(kGameSoundB, position); }
    // The family's event for the given player, in any layout.
    qevo::QeSoundEventDescriptionHandle triggerForPlayer(int32_t player) { return byPlayer(kPlayer, player); }
    qevo::QeSoundEventDescriptionHandle triggerForDriverSelect(int32_t player) { return byPlayer(kDriverSelect, player); }
    static uint32_t familyEventId(Family family, uint32_t player);

    // A 25th source is ignored. `source` is a sound game object's word; selector 0 or 1 picks
    // the routing family of its moves.
    void addSource(qevo::QeSoundGameObjectRef* source, int32_t selector);
    void removeSource(qevo::QeSoundGameObjectRef* source);
    uint32_t getSourceCount() const { return sourceCount; }

    void update();

    // 1-4 for the sound listeners' ids of local players, 0 for any other id.
    static int32_t listenerPlayerNumber(uint32_t listenerId);

    float getNearbyLevel() const { return nearbyLevel; }
    int32_t getAnnouncedLayout() const { return lastLayout; }

    // Layout announcements.
    static constexpr uint32_t kLayoutSingle = 0x66EA2CF9u;
    static constexpr uint32_t kLayoutTwo = 0xC71FDD11u;
    static constexpr uint32_t kLayoutFour = 0xFC3258F3u;
    // Moves of tracked sources: base + player.
    static constexpr uint32_t kSourceMoveBase0 = 0x9E56F7D4u;
    static constexpr uint32_t kSourceMoveBase1 = 0x1D04EB14u;

private:
    struct Source {
        qevo::QeSoundGameObjectRef* source;
        int32_t selector;
        int32_t lastPlayer;
    };
    struct LocalKart {
        uint32_t slot;
        int32_t localIndex;
    };
    qevo::QeSoundEventDescriptionHandle byPosition(Family family, const float position[3]);
    qevo::QeSoundEventDescriptionHandle byPlayer(Family family, int32_t player);
    void collectLocalKarts();
    float distanceToCollectedKarts(const float position[3]); // distanceToNearestPlayer without collecting
    void updateRemoteKarts();
    void announceLayout(uint32_t layout);
    void routeSources();

    AudioRaceView* race;
    Source sources[kMaxSources] = {};
    uint32_t sourceCount = 0;
    LocalKart localKarts[kMaxLocalKarts] = {};
    uint32_t localKartCount = 0;
    float nearbyLevel = 0.0f;
    int32_t lastLayout = kNoLayout;
};

} // namespace game
