// The game module's side of the kart library's services: the physics world, the viewports, the
// component registry and the message bus, read from the engine modules the game module resolved.
// Made by the game module with its systems and handed to the kart module; update thread only.
#pragma once
#include "gameplay/network/KartNetMessages.h"
#include "gameplay/network/NetRaceKartMessages.h"
#include "gameplay/spawning/GameEffectSpawner.h"
#include "gameplay/spawning/KartAttachmentHelpers.h"
#include "kart/module/KartGameServices.h"
#include "osd/kart/PlayerHudData.h"

namespace qevo {
class QeObjectTypeInfo;
class QeRenderShadow;
}

namespace game {

class GameModule;
class GameSubsystem;
class NetRaceCoordinator;
class EnvironmentSubSystem;
class HudAudioSystem;
class PowerupSystem;

class GameKartServices : public KartGameServices {
public:
    explicit GameKartServices(GameModule& game) : game(game) {}
    ~GameKartServices() override; // takes the kart message group off a dispatcher still there

    KartModule* getKartModule() override;
    Player* getPlayerSlot(uint32_t slot) override; // the player system's
    qevo::QePhysicsWorld* getPhysicsWorld() override;
    qevo::QeAnimMorphemeModule* getMorphemeModule() override; // the game module's "Morpheme"
    void sendMessage(void* record, const char* name, uint32_t size) override;
    bool isDrivenHere(uint32_t playerSlot) override; // the network race coordinator's flag
    bool isAiDriven(uint32_t kartIndex) override;     // the AI manager system's answer

    NetRaceCoordinator* getRaceCoordinator() const; // null when the game has none
    uint32_t getViewCount() override;
    bool getViewCamera(uint32_t index, KartViewCamera* out) override;
    qevo::QEerrno registerComponentFactory(qevo::QeComponentFactory& factory, qevo::QeIAllocPool& pool) override;
    uint32_t getFrameCounter() override;
    float getGameTime() override;
    KartSkidMarksSubSystem* getSkidMarks() override;
    KickUpSubSystem* getKickUp() override;
    bool isWetWeatherOn() override;
    bool isMirrorMode() override; // the environment's mirror flag
    // The environment's wet weather, switched by the wet-weather power-up.
    void setWetWeather(bool on) override;
    bool wetWeatherSlowsNobody() override; // the race manager's option
    uint32_t layWetWeatherPuddles(Kart& owner) override; // at the track's puddle points
    bool listenForResultsClosed(void (*function)(void*), void* object, bool listen) override;
    // The weapons system's live safety cars; the recall renews the one out.
    // The player's team from its race data (index + 1; 0 without one).
    uint32_t getPlayerTeam(Player& player) override;
    // A team pickup of the pickup system's spawner, dropped behind the kart for its team; null
    // when none could be spawned.
    void* spawnTeamPickup(const qevo::QeMatrix4& transform, Kart& kart, uint32_t team) override;
    uint32_t getActiveSafetyCarCount() override;
    void recallSafetyCar() override;
    // The kart's weapon target aimer, kept by the weapons system.
    void setAimerShown(Kart& kart, bool shown) override;
    void updateAimer(Kart& kart, float dt) override;
    const TrackSpace* getTrackSpace() override; // the track-space system's design layer
    // A trigger "StaticPhysics" zone's overlaps, as the track's trigger volumes query them.
    qevo::QEerrno collectInsideZone(qevo::QeGameComponent& zone, qevo::QeArray<qevo::QeGameComponent*>& objects) override;
    void handSplineJumpToObject(qevo::QeGameComponent& object, const PathSpline* path, float rideTime) override; // a safety car's
    // The race reactions' reads: the race manager's mode and team mode; HUD audio's restart cue.
    uint32_t getRaceMode() override;
    int32_t getTeamMode() override;
    void playRestartCue() override;
    // The AI's power-up usage entries follow the holders of the karts its drivers drive.
    void onKartPowerupReceived(Kart& kart) override;
    void onKartPowerupChanged(Kart& kart) override;
    bool getAiKartControls(Kart& kart, KartControls* out) override;
    void resetDriverForKart(uint32_t kartIndex) override; // the AI manager's
    void onAiKartHit(Player& player, uint32_t kind) override;
    void assignPlayerInput(Kart& kart) override; // through the input module

    // The kart message group, registered with the network system's dispatcher at first use.
    int32_t getNetworkRole() override;
    void sendKartProgress(const KartProgressReport& report) override;
    void sendKartPair(uint32_t message, uint32_t a, uint32_t b) override;
    // The kart action applies here at once and goes to the other machines (13).
    void sendKartAction(Kart& kart, uint32_t action) override;
    void sendKartDamageState(Kart& kart, uint32_t state) override;
    // Boost starts: the race set-up's boost setting and the boost report to the others (12).
    bool getBoostSetting() override;
    // The race flow's state (2 running); 0 without one.
    uint32_t getRaceState() override;
    void reportBoost(Kart& kart, uint32_t code) override;
    void setViewportEffect(Player& player, const char* effect) override; // the environment's
    // The HUD audio system's: a cue on the player's channel routed by `argument`, a kart's
    // sound event on its emitter.
    void playHudCue(Player& player, uint32_t cue, uint32_t argument) override;
    void playKartSound(Kart& kart, uint32_t eventId) override;
    // A driver line by its message kind, and kart message kinds through the HUD audio's mapping.
    void playDriverLine(Kart& kart, uint32_t line) override;
    void onKartMessage(Kart& kart, uint32_t kind) override;
    void setKartSoundParameter(Kart& kart, uint32_t parameterId, float value) override;
    bool isEngineSoundOn() override; // the HUD audio system's race view has a race
    void routeKartSound(Kart& kart, uint32_t routingEvent) override;
    uint32_t getLocalPlayerCount() override;
    float getRouterDistance(Kart& kart) override;
    uint32_t getNearestListener(Kart& kart) override;
    void playPlayerChannelSound(Player& player, uint32_t eventId, uint32_t layout) override;
    int32_t getDamageOption() override; // the race manager's active setup
    bool isDamageSystemActive() override;
    // A local player's kart is the point of interest of its local index (0-3), which that player's
    // shadow cascade centres on; other karts post nothing.
    void updateRenderShadow(Player& player, const qevo::QeVector4& position) override;
    // The power-up race system's power-up system: award, forced kind, auto force and release.
    bool forcePowerupOfType(Kart& kart, uint32_t kind, uint32_t flag) override;
    bool awardPowerup(Kart& kart, uint32_t excludedKind) override;
    void applyAutoForce(Kart& kart) override;
    void removeHeldItem(Kart& kart) override;
    // The HUD data block of the player's slot (0-11); null for a player outside the slots.
    PlayerHudData* getHudData(Player& player) override;
    // The kart's effects: objects spawned through the world-object control module, the karts'
    // attachment helpers over the attachment module's system, and the blobs posted to the
    // skid-mark system (body and wheels spread over the ground along the blob's axes).
    ParticleEffectSpawner* getParticleEffectSpawner() override;
    KartModelSpawner* getModelSpawner() override;
    AttachmentHelper* getAttachmentHelper(Kart& kart) override;
    void updateBlob(uint16_t handle, const KartBlob& blob) override;
    // The mode effect spawner's effect at the position; 0 without one.
    uint32_t spawnModeEffect(uint32_t kind, const qevo::QeVector4& position) override;
    // The weapons race system's answers through its registered pool queries.
    float getWeaponDamage(uint32_t kind) override;
    uint32_t listWeaponsInUse(uint32_t pool, KartWeaponInUse* out, uint32_t max) override;
    // "OSDONSCREENMESSAGE" on the message bus, {local player, message, shown, "", -1}.
    void sendHintMessage(uint32_t playerSlot, uint32_t message, bool shown) override;
    void drawDebugText(float x, float y, const char* text) override;
    // The statistics module's hits-taken counter of the base kind, by the player's slot.
    void countHitTaken(Player& player, uint32_t baseKind) override;

private:
    // One system found by type, kept while its row in the game module's list still holds it.
    struct SystemCache {
        GameSubsystem* find(const GameModule& game, const qevo::QeObjectTypeInfo* type);
        GameSubsystem* system = nullptr;
        uint32_t row = 0;
    };

    network::KartNetMessages& kartMessages();
    PowerupSystem* powerupSystem(); // null without the power-up race system
    EnvironmentSubSystem* environmentSystem(); // null without the environment system
    HudAudioSystem* hudAudio() const;          // null without the HUD audio system
    network::NetRaceKartMessages& raceKartMessages();

    GameModule& game;
    network::KartNetMessages messages;
    const void* messagesDispatcher = nullptr; // the dispatcher the group registered with
    network::NetRaceKartMessages raceMessages;
    PlayerHudData hudData[12]; // by player slot
    GameEffectSpawner effects;
    KartAttachmentHelpers attachments;
    const void* raceMessagesDispatcher = nullptr;
    // getRaceCoordinator is const but may fill its cache.
    mutable SystemCache coordinatorCache;
    qevo::QeRenderShadow* renderShadow = nullptr; // from the game module's pool at first use
    SystemCache kartModuleCache;
    SystemCache aiCache;
    SystemCache skidMarksCache;
    SystemCache kickUpCache;
    SystemCache environmentCache;
    SystemCache raceFlowCache;
    SystemCache powerupCache;
    SystemCache weaponsCache;
};

} // namespace game
