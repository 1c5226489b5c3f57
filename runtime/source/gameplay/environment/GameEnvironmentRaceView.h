// The environment's race view in the game: local players from the player system, views from the
// viewport manager, each view's followed kart from the camera system and the kart's track-space
// volume from its track progress, the kart's speed, the camera's pose and the screen effects of
// the content store. Update thread only.
#pragma once
#include "gameplay/environment/EnvironmentSubSystem.h"

namespace game {

class GameModule;

class GameEnvironmentRaceView final : public EnvironmentRaceView {
public:
    explicit GameEnvironmentRaceView(GameModule& module) : game(module) {}
    uint32_t countLocalPlayers() override;
    uint32_t countViewports() override;
    Player* findPlayerByController(int32_t controller) override;
    Player* findFollowedPlayer(uint32_t viewport, bool* followsObject) override;
    bool findKartVolume(const Player& player, EnvironmentVolumeView* out) override;
    void setFarClip(float distance) override; // every view's far clip
    void leaveFrontEnd() override;
    bool readKartMotion(const Player& player, EnvironmentKartMotion* out) override;
    int32_t getEventKartClass() override;
    const char* getEventTrackName() override;
    bool isWetEvent() override; // a command-line race with "Race.weather" "wet"
    bool getCameraForward(uint32_t viewport, EnvironmentVec4* out) override; // the camera pose's -Z
    const PPDefinitionDatabaseEntry* findScreenEffect(const char* name) override;

private:
    GameModule& game;
};

} // namespace game
