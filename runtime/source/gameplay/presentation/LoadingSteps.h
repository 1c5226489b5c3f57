// The kinds of loading step the application loading sets are made of: asset groups (fixed, or
// named after the track, the track's UI group or the lead player's portrait), the players'
// portraits and banner lights, the kart asset variant, the game-values refresh, the world, and
// the set-up steps of the environment, the skid marks and the colour grading.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/QeStopwatch.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/world_control/QeWorldLoader.h"
#include "gameplay/LoadingSet.h"

namespace qevo {
class QeRnResourceLookup;
}

namespace game {

class DatabaseStore;
class EnvironmentSubSystem;
class Player;

// What a load's error code means, for the line that ends a run: "no such file" ...; "error N"
// for the others.
const char* describeLoadError(qevo::QEerrno code);

// Ends the run with the line naming a group that did not load and the reason; false (nothing
// done) when an exit was already asked for, which cuts loads short.
bool failAssetGroup(const char* group, qevo::QEerrno code);

// What the load steps ask of the world control: asset groups loaded and unloaded by name into
// bundle lists, the lists' status (36 while a bundle is in progress, else the last error, else
// 0), the application's exit held, and the world loader's start and stop. The game's answers go
// to the game module's world control module; tests give their own. Update thread.
class LoadStepWorldControl {
public:
    virtual ~LoadStepWorldControl() = default;
    virtual qevo::QEerrno loadAssetGroup(const char* group, qevo::QeArray<qevo::QeBundleRequestRef>* bundles) = 0;
    virtual qevo::QEerrno unloadAssetGroup(const char* group, qevo::QeArray<qevo::QeBundleRequestRef>* bundles) = 0;
    virtual qevo::QEerrno bundlesLoadStatus(const qevo::QeArray<qevo::QeBundleRequestRef>& bundles) = 0;
    virtual void blockExit() = 0;
    // 0, or the loader's refusal (16 busy, 12 out of memory), after which both callbacks have
    // heard it.
    virtual qevo::QEerrno startWorld(const char* world, qevo::QeWorldCallback started, qevo::QeWorldCallback loaded) = 0;
    // 0, 37 idle, 16 busy; the callback hears the outcome.
    virtual qevo::QEerrno stopWorld(qevo::QeWorldCallback stopped) = 0;
};

// What the player-named steps read of the players: slots 0 to 11, the names empty where the
// player gives none. The game's answers come from its player system; tests give their own.
// Update thread.
class LoadStepPlayers {
public:
    static constexpr uint32_t kSlots = 12;
    struct Slot {
        bool present = false;
        uint32_t kind = 0; // Player::Kind
        bool hasProfile = false;
        const char* portraitAlt = "";  // the portrait record's second name
        const char* bannerLight = "";  // the banner record's light text
    };
    virtual ~LoadStepPlayers() = default;
    virtual Slot slotAt(uint32_t slot) = 0;
    // The portrait of the primary local player with a profile; null without one.
    virtual const char* primaryPortrait() = 0;
};

// The name the player's driver record gives its portraits (the record's "Name"); null without a
// driver, its record or the content store.
const char* driverPortraitName(const Player& player, const DatabaseStore* store);
// The light text of the player's selected banner picture (its "texture_override_light"); null
// without unlockables, a selection, its record or the content store.
const char* playerBannerLightName(const Player& player, const DatabaseStore* store);

// The players the steps of `owner` read: the override when one is set (tests), else the game's
// (null without a player system).
LoadStepPlayers* loadStepPlayers(GameModule* owner);
// Tests put theirs in; null: the game's again. Not owned.
void setLoadStepPlayers(LoadStepPlayers* players);

// "ui_" + name with every "." made "_" (portrait and banner-light groups); false when it does not
// fit `size`.
bool playerGroupName(char* out, uint32_t size, const char* prefix, const char* name);

// The world control the steps of `owner` use: the override when one is set (tests), else the
// game module's world control module once it is set up (null before).
LoadStepWorldControl* loadStepWorldControl(GameModule* owner);
// Tests put theirs in; null: the game's again. Not owned.
void setLoadStepWorldControl(LoadStepWorldControl* control);

// Loads a named asset group through the world control; unloads it with the set unless it is
// kept (then an unload only sets the state back). A load starts only from idle, an unload only
// from loaded. A failed request (an unknown group, no world control) fails the load. Every group
// of the sets is needed: the set that holds a failed one never completes, so a failure also ends
// the run (qeFailRun) with the group's name and the reason. The named variants build their name
// at every load; while they have none (no track, record or player gives it) there is nothing to
// load and the step is loaded at once.
class AssetGroupLoadStep : public LoadingStep {
public:
    static constexpr uint32_t kNameBytes = 64;
    // The name is cut to 63 characters.
    AssetGroupLoadStep(qevo::QeIAllocPool& pool, const char* group, bool unloadWithSet);
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;
    void tick(float dt) override;

    const char* getGroupName() const override { return groupName; }
    bool isUnloadedWithSet() const override { return unloadWithSet; }
    // A group the run can do without (the sound bundle: no sound device, no sound): its failure
    // is traced and the step counts as loaded, the run goes on.
    void setOptional(bool on) { optional = on; }
    double getRequestSeconds() const { return stopwatch.elapsedSeconds(); } // of the last request

protected:
    // The group a load asks for.
    void setGroupName(const char* group);
    // The named variants' name, first thing in every load; the name stays as it was when the
    // variant finds none.
    virtual void buildName(GameModule*) {}

private:
    // The failure of a required group ends the run; an optional one's is traced.
    void onFailed(qevo::QEerrno code);

    char groupName[kNameBytes];
    // A kept group still held from an earlier load ("" none): loading that name again asks for
    // nothing, so the next race does not take a second reference to it.
    char keptName[kNameBytes] = "";
    bool unloadWithSet;
    bool optional = false;
    GameModule* owner = nullptr; // of the running request
    qevo::QeArray<qevo::QeBundleRequestRef> handles;
    qevo::QeStopwatch stopwatch;
};

// The kart assets of the current event: "kart_assets_mirrored" when it is mirrored, else
// "kart_assets_standard". The chosen group stays loaded when the set unloads, so the next race
// reuses it; a switch unloads the other group first, then loads the wanted one.
class KartAssetVariantStep final : public LoadingStep {
public:
    enum Variant : uint32_t { eNone = 0, eStandard = 1, eMirrored = 2 };
    static constexpr const char* kStandardGroup = "kart_assets_standard";
    static constexpr const char* kMirroredGroup = "kart_assets_mirrored";
    explicit KartAssetVariantStep(qevo::QeIAllocPool& pool) : standardBundles(pool), mirroredBundles(pool) {}
    void load(GameModule* owner) override; // switches to the event's variant
    void unload(GameModule* owner) override; // state 0; the loaded group stays
    void tick(float dt) override;
    // Towards a variant: at once when it is loaded already, else through the unload of the other.
    void switchTo(Variant variant);
    const char* getGroupName() const override { return wanted == eMirrored ? kMirroredGroup : kStandardGroup; }
    Variant getCurrent() const { return current; }

private:
    qevo::QeArray<qevo::QeBundleRequestRef>& bundlesOf(Variant variant);
    void request(Variant variant, bool loading);
    void releaseBundles(Variant variant);

    GameModule* owner = nullptr;
    qevo::QeArray<qevo::QeBundleRequestRef> standardBundles;
    qevo::QeArray<qevo::QeBundleRequestRef> mirroredBundles;
    Variant current = eNone;
    Variant wanted = eNone;
    Variant leaving = eNone; // the group being unloaded to make room; eNone when none
};

// Tells the game module and the game render module that the game values changed.
class GameValuesRefreshStep final : public LoadingStep {
public:
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;
};

// Starts the world of the race manager's world name (cut to 63 characters) with the exit held
// and stops it on unload. Only the loader's notifications advance it: started with an error, or
// loaded, ends the load (failed, idle; or loaded, the load time kept); a stop that succeeds
// returns it to idle and empties the name, one that fails leaves it unloading. A load starts
// only from idle and an unload only from loaded.
class WorldLoadStep final : public LoadingStep {
public:
    static constexpr uint32_t kNameBytes = 64;
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;
    const char* getWorldName() const { return worldName; }
    double getSeconds() const { return stopwatch.elapsedSeconds(); } // of the last start or stop

private:
    static void onStarted(void* self, qevo::QEerrno result);
    static void onLoaded(void* self, qevo::QEerrno result);
    static void onStopped(void* self, qevo::QEerrno result);
    void fail(const char* what, qevo::QEerrno result);
    GameModule* owner = nullptr;
    char worldName[kNameBytes] = ""; // empty while no world is held
    qevo::QeStopwatch stopwatch;
};

// Set-up steps, loaded and unloaded at once. Kind 0 has the environment's render side take its
// sky, sun and rain materials, resets the environment's parameters to their defaults and marks it
// active; its unload lets the materials go and the assets be unready again. Kind 1 marks the kart
// skid-mark system active for the race (its materials come with its render plug-in).
class PresentationSetupStep final : public LoadingStep {
public:
    enum Kind : uint32_t { eEnvironment = 0, eSkidMarks = 1 };
    explicit PresentationSetupStep(uint32_t setupKind) : kind(setupKind) {}
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;
    uint32_t getKind() const { return kind; }

private:
    uint32_t kind;
};

// The environment's set-up and its undoing, as the kind-0 set-up step runs them.
void setUpEnvironment(EnvironmentSubSystem& environment);
void tearDownEnvironment(EnvironmentSubSystem& environment);

// Hands the colour grading to the environment: its assets are ready; with a colour-grading
// material the renderer has, the material's texture grades the views, without one (no id, or the
// renderer lacks it) nothing does. Then the UI refreshes its layout. Loaded and unloaded at once;
// the unload ends the grading, as the set leaving takes the grading's group with it (views still
// asking for a material that has gone would grade by nothing and go dark).
class ColourGradingApplyStep final : public LoadingStep {
public:
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;
};

// Whether `resources` hold the colour-grading material `materialId` with a texture to grade by;
// false for the id 0 and without the resources.
bool hasColourGradingTexture(qevo::QeRnResourceLookup* resources, uint64_t materialId);
// The apply step's hand-over to `environment`, looking its material up among `resources`: found,
// the views grade with the render side's binding of the material's first texture (which follows
// the material, so it never outlives it); else with nothing.
void applyColourGrading(EnvironmentSubSystem& environment, qevo::QeRnResourceLookup* resources);
// The apply step's unload: the views grade by nothing.
void clearColourGrading(EnvironmentSubSystem& environment);

// The track's "<track>_colourgrading" group (the race manager's world name). Each load also sets
// the environment's far clip from the track's setting and its colour-grading material: the asset
// id of "iaid://ixo_package/materials/environments/cd_<track>.material". A world without its
// own grading (a content pack's, a test world) goes without: the group is optional.
class ColourGradingLoadStep final : public AssetGroupLoadStep {
public:
    explicit ColourGradingLoadStep(qevo::QeIAllocPool& pool) : AssetGroupLoadStep(pool, "", true) { setOptional(true); }
    uint64_t getMaterialId() const { return materialId; }

private:
    void buildName(GameModule* owner) override;
    uint64_t materialId = 0;
};

// "ui_track_<group>" of the current track's record ("ui_group" of its content record).
class TrackUILoadStep final : public AssetGroupLoadStep {
public:
    explicit TrackUILoadStep(qevo::QeIAllocPool& pool) : AssetGroupLoadStep(pool, "", true) {}

private:
    void buildName(GameModule* owner) override;
};

// "ui_<portrait>" of the primary local player's portrait, "." made "_".
class PlayerUILoadStep final : public AssetGroupLoadStep {
public:
    explicit PlayerUILoadStep(qevo::QeIAllocPool& pool) : AssetGroupLoadStep(pool, "", true) {}

private:
    void buildName(GameModule* owner) override;
};

// The portraits ("ui_<second portrait name>") of the players with a profile, local or remote, and
// the banner lights ("ui_BannerLight_<light>") of every player, each distinct name once, at most
// 12 of each (further names are left out). A group that fails makes the whole step unload again
// once every request is done; the step then ends idle and failed.
class BannerLightsLoadStep final : public LoadingStep {
public:
    static constexpr uint32_t kSlots = 12;
    static constexpr uint32_t kNameBytes = 64;
    explicit BannerLightsLoadStep(qevo::QeIAllocPool& pool) : pool(pool) {}
    ~BannerLightsLoadStep() override;
    BannerLightsLoadStep(const BannerLightsLoadStep&) = delete;
    BannerLightsLoadStep& operator=(const BannerLightsLoadStep&) = delete;
    void load(GameModule* owner) override;
    void unload(GameModule* owner) override;
    void tick(float dt) override;
    // A slot's group; "" for a free slot. Portraits are slots 0 to 11, banner lights 12 to 23.
    const char* getSlotGroup(uint32_t slot) const;
    double getRequestSeconds() const { return stopwatch.elapsedSeconds(); }

private:
    // A slot is taken while it has a bundle list.
    struct Group {
        char name[kNameBytes] = "";
        qevo::QeArray<qevo::QeBundleRequestRef> bundles;
        explicit Group(qevo::QeIAllocPool& pool) : bundles(pool) {}
    };
    void add(uint32_t first, const char* name);
    void release(uint32_t slot);

    GameModule* owner = nullptr;
    qevo::QeIAllocPool& pool;
    Group* groups[2 * kSlots] = {}; // from pool; null for a free slot
    qevo::QeStopwatch stopwatch;
};

} // namespace game
