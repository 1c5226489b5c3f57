// The kinds of loading step the application loading sets are made of. The asset-group, kart
// assets choice, game-values-ready and race-world steps do their work; the environment, track
// environment, player portrait and banners and track UI steps complete at once until the
// presentation systems they prepare do more.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/containers/QeArray.h"
#include "gameplay/LoadingSet.h"

namespace game {

// What a load's error code means, for the line that ends a run: "no such file" ...; "error N"
// for the others.
const char* describeLoadError(qevo::QEerrno code);

// Ends the run with the line naming a group that did not load and the reason; false (nothing
// done) when an exit was already asked for, which cuts loads short.
bool failAssetGroup(const char* group, qevo::QEerrno code);

// Loads a named asset group through the world control module; unloads it with the set unless it
// is kept. A failed request (an unknown group, no world control) fails the load. Every group of
// the sets is needed: the set that holds a failed one never completes, so a failure also ends the
// run (qeFailRun) with the group's name and the reason.
class AssetGroupLoadingStep : public LoadingStep {
public:
    static constexpr uint32_t kNameBytes = 64;
    // The name is cut to 63 characters.
    AssetGroupLoadingStep(qevo::QeIAllocPool& pool, const char* group, bool unloadWithSet);
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;
    void tick(float dt) override;

    const char* getGroupName() const override { return groupName; }
    bool isUnloadedWithSet() const override { return unloadWithSet; }
    // A group the run can do without (the sound bundle: no sound device, no sound): its failure
    // is traced and the step counts as loaded, the run goes on.
    void setOptional(bool on) { optional = on; }

protected:
    // The group a load asks for; the kart assets step picks it when it loads.
    void setGroupName(const char* group);

private:
    // The failure of a required group ends the run; an optional one's is traced.
    void onFailed(qevo::QEerrno code);

    char groupName[kNameBytes];
    bool unloadWithSet;
    bool optional = false;
    GameModule* owner = nullptr; // of the running request
    qevo::QeArray<qevo::QeBundleRequestRef> handles;
};

// "kart_assets_mirrored" when the current event is mirrored, else "kart_assets_standard".
class KartAssetsChoiceStep final : public AssetGroupLoadingStep {
public:
    explicit KartAssetsChoiceStep(qevo::QeIAllocPool& pool) : AssetGroupLoadingStep(pool, "kart_assets_standard", true) {}
    void load(GameModule* owner) override;
};

// Tells the game module and the game render module that the game values changed.
class GameValuesReadyStep final : public LoadingStep {
public:
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;
};

// Starts the world loader with the race manager's world name and stops it on unload; the world
// control module holds the exit while the world loads.
class RaceWorldStep final : public LoadingStep {
public:
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;

private:
    static void onLoaded(void* self, qevo::QEerrno result);
    static void onStopped(void* self, qevo::QEerrno result);
    GameModule* owner = nullptr;
    char worldName[64] = ""; // of the running load, for its failure line
};

// A step that has nothing to wait for yet: loaded at once, unloaded at once.
class ImmediateLoadingStep : public LoadingStep {
public:
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;
};

// Kind 0 prepares the track environment system, kind 1 notifies the race hook system.
class EnvironmentSetupStep final : public ImmediateLoadingStep {
public:
    explicit EnvironmentSetupStep(uint32_t setupKind) : kind(setupKind) {}
    uint32_t getKind() const { return kind; }

private:
    uint32_t kind;
};

// Binds the environment's colour grading and refreshes the UI.
class EnvironmentFinishStep final : public ImmediateLoadingStep {
};

// The world's "%s_colourgrading" group and its environment material.
class TrackEnvironmentStep final : public ImmediateLoadingStep {
};

// "ui_%s" of the lead player's portrait.
class PlayerPortraitStep final : public ImmediateLoadingStep {
};

// "ui_%s" and "ui_BannerLight_%s" of every human player's banner.
class PlayerBannersStep final : public ImmediateLoadingStep {
};

// "ui_track_%s" of the current track.
class TrackUIStep final : public ImmediateLoadingStep {
};

} // namespace game
