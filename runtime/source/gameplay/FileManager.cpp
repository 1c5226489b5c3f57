// The file manager: the nine sets and their stepping.
#include "gameplay/FileManager.h"

#include "architecture/low_level/locale/QeLocaleModule.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "gameplay/GameModule.h"
#include "gameplay/LoadingSet.h"
#include "gameplay/presentation/LoadingSteps.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo FileManager::typeInfo("FileManager", "FileManager", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_fileManagerPools[] = {{"UPDATE", "UI"}};
const GameSubsystemPools FileManager::pools = {s_fileManagerPools, 1};

namespace {

// One step of the set table.
enum StepKind : uint8_t {
    GROUP,      // an asset group unloaded with its set
    GROUP_KEPT, // an asset group that stays when its set unloads
    GROUP_OPTIONAL, // an asset group the run can do without
    LANGUAGE_FONTS,
    FRONTEND_FONTS, // "ui_fonts_frontend" unless the language is Japanese
    VALUES_READY,
    ENV_SETUP,
    ENV_HOOK,
    ENV_FINISH,
    TRACK_ENV,
    RACE_WORLD,
    FRONTEND_WORLD, // a world step whose failure ends the run
    KART_CHOICE,
    PORTRAIT,
    BANNERS,
    TRACK_UI,
    END,
};

// The group name is read for the three GROUP kinds alone; the other kinds carry null. A table
// stores no length, so its END row is what stops buildSets from reading past it.
struct StepRow {
    StepKind kind;
    const char* group;
};

// Rows load from first to last and unload from last to first, so a row may rely on those before
// it. Here "application" is the first group in and the last one out.
const StepRow s_set0[] = {{GROUP, "application"}, {GROUP, "ui_fonts"}, {LANGUAGE_FONTS, nullptr},
                          {GROUP, "ui_scenes_persistent"}, {GROUP, "ui_platform_win"}, {END, nullptr}};
const StepRow s_set1[] = {{GROUP, "ui_scenes_boot"}, {ENV_FINISH, nullptr}, {END, nullptr}};
const StepRow s_set2[] = {{GROUP, "ui_scenes_frontend"}, {TRACK_ENV, nullptr}, {FRONTEND_WORLD, nullptr},
                          {FRONTEND_FONTS, nullptr}, {GROUP, "frontend_kart_assets"}, {ENV_FINISH, nullptr},
                          {END, nullptr}};
// The VALUES_READY row must stay behind "gamevaluedata": a step starts only once the one before it
// is loaded, so the refresh finds that group in place.
const StepRow s_set3[] = {{GROUP, "generic_particles"}, {GROUP, "gamevaluedata"}, {VALUES_READY, nullptr}, {GROUP_OPTIONAL, "sound"},
                          {GROUP, "environment_assetgroup"}, {ENV_SETUP, nullptr}, {GROUP, "ribbons"},
                          {GROUP, "tyremarks_materials"}, {GROUP, "kart_assets"}, {END, nullptr}};
const StepRow s_set4[] = {{ENV_HOOK, nullptr}, {END, nullptr}};
const StepRow s_set5[] = {{KART_CHOICE, nullptr}, {END, nullptr}};
const StepRow s_set6[] = {{TRACK_ENV, nullptr},       {PORTRAIT, nullptr},           {BANNERS, nullptr},
                          {RACE_WORLD, nullptr},      {GROUP, "ui_scenes_ingame"},   {GROUP_KEPT, "weapon_templates"},
                          {GROUP, "spawning_objects"}, {GROUP, "sequence_cameras"}, {GROUP, "grid_kart_assets"},
                          {ENV_FINISH, nullptr},      {END, nullptr}};
const StepRow s_set7[] = {{END, nullptr}}; // filled before each race
const StepRow s_set8[] = {{TRACK_UI, nullptr}, {END, nullptr}};

// Indexed directly by set key, so the order here has to match LoadingSetKey.
const StepRow* const s_sets[FileManager::kSetCount] = {s_set0, s_set1, s_set2, s_set3, s_set4,
                                                       s_set5, s_set6, s_set7, s_set8};

// The language's font group; null for none.
const char* languageFonts(int32_t language)
{
    // Languages 0 to 5 and 9 fall to the standard fonts. An index such as -1 or 10 gives null, and
    // the font row is then left out of its set.
    switch (language) {
    case 6:
        return "ui_fonts_japanese";
    case 7:
        return "ui_fonts_russian";
    case 8:
        return "ui_fonts_polish";
    default:
        return language >= 0 && language <= 9 ? "ui_fonts_standard" : nullptr;
    }
}

// The step of a row; *skip when the row adds nothing for this language.
LoadingStep* makeStep(QeIAllocPool* pool, const StepRow& row, int32_t language, bool* skip)
{
    *skip = false;
    // Two kinds of null leave this switch: with *skip true the row is not wanted, with *skip false
    // the pool could not supply the step. buildSets tells them apart by the flag, so a new kind
    // must set it correctly.
    switch (row.kind) {
    case GROUP:
    case GROUP_KEPT:
        // The last argument is true for GROUP alone; it decides whether the group goes when its
        // set unloads.
        return qeNewFromPool<AssetGroupLoadStep>(pool, *pool, row.group, row.kind == GROUP);
    case GROUP_OPTIONAL: {
        AssetGroupLoadStep* step = qeNewFromPool<AssetGroupLoadStep>(pool, *pool, row.group, true);
        if (step != nullptr)
            step->setOptional(true);
        return step;
    }
    case LANGUAGE_FONTS: {
        const char* fonts = languageFonts(language);
        *skip = fonts == nullptr;
        return *skip ? nullptr : qeNewFromPool<AssetGroupLoadStep>(pool, *pool, fonts, true);
    }
    case FRONTEND_FONTS:
        *skip = language == 6;
        return *skip ? nullptr : qeNewFromPool<AssetGroupLoadStep>(pool, *pool, "ui_fonts_frontend", true);
    case VALUES_READY:
        return qeNewFromPool<GameValuesRefreshStep>(pool);
    case ENV_SETUP:
        // ENV_SETUP and ENV_HOOK share one step class, told apart by this argument: 0 here, 1 for
        // the hook.
        return qeNewFromPool<PresentationSetupStep>(pool, 0u);
    case ENV_HOOK:
        return qeNewFromPool<PresentationSetupStep>(pool, 1u);
    case ENV_FINISH:
        return qeNewFromPool<ColourGradingApplyStep>(pool);
    case TRACK_ENV:
        return qeNewFromPool<ColourGradingLoadStep>(pool, *pool);
    case RACE_WORLD:
    case FRONTEND_WORLD:
        return qeNewFromPool<WorldLoadStep>(pool);
    case KART_CHOICE:
        return qeNewFromPool<KartAssetVariantStep>(pool, *pool);
    case PORTRAIT:
        return qeNewFromPool<PlayerUILoadStep>(pool, *pool);
    case BANNERS:
        return qeNewFromPool<BannerLightsLoadStep>(pool, *pool);
    case TRACK_UI:
        return qeNewFromPool<TrackUILoadStep>(pool, *pool);
    case END:
        break;
    }
    *skip = true;
    return nullptr;
}

} // namespace

FileManager::FileManager()
{
    runWhilePaused = 1;
}

FileManager::~FileManager()
{
    destroySets();
}

const QeObjectTypeInfo* FileManager::getType() const
{
    return &typeInfo;
}

QEerrno FileManager::initialise()
{
    const QEerrno err = takePools(pools, &pool);
    if (err != QE_OK)
        return err;
    const QeLocaleModule* locale = owner != nullptr ? owner->getLocaleModule() : nullptr;
    // Without an owner or a locale module the sets are built for language 0, which takes the
    // standard fonts. The system becomes active even when the build fails; the error is still
    // returned.
    const QEerrno built = buildSets(locale != nullptr ? locale->language() : 0);
    active = 1;
    return built;
}

QEerrno FileManager::buildSets(int32_t language)
{
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The old sets go first, so a rebuild drops the progress of a moving set, and pointers
    // obtained earlier from findSet must not be used afterwards.
    destroySets();
    for (int32_t key = 0; key < kSetCount; ++key) {
        LoadingSet* set = qeNewFromPool<LoadingSet>(pool, *pool, key, owner);
        if (set == nullptr)
            return qeSetErrno(QE_ENOMEM);
        // The set is stored before its steps are added, so when a step fails destroySets can still
        // find and free it.
        sets[key] = set;
        for (const StepRow* row = s_sets[key]; row->kind != END; ++row) {
            bool skip = false;
            LoadingStep* step = makeStep(pool, *row, language, &skip);
            if (skip)
                continue;
            if (set->addStep(step) != QE_OK) // a refused step is destroyed by the set
                return qeSetErrno(QE_ENOMEM);
        }
    }
    return QE_OK;
}

void FileManager::destroySets()
{
    // The loop variable is a reference so that the array entry itself is nulled. A second call,
    // such as the destructor's after shutdown, then finds nothing left to delete.
    for (LoadingSet*& set : sets)
        qeDeleteFromPoolAndNull(pool, set);
}

QEerrno FileManager::shutdown()
{
    destroySets();
    return QE_OK;
}

LoadingSet* FileManager::findSet(int32_t key) const
{
    return key >= 0 && key < kSetCount ? sets[key] : nullptr;
}

uint32_t FileManager::setStatus(int32_t key) const
{
    const LoadingSet* set = findSet(key);
    return set != nullptr ? set->getStatus() : 0;
}

uint32_t FileManager::loadSet(int32_t key)
{
    // An empty set reads as loaded but answers as an unloaded one that has nothing to start.
    LoadingSet* set = findSet(key);
    // Without this exit an empty set would reach startSet with status 1, fail the comparison with
    // 0 and answer 1.
    if (set != nullptr && set->stepCount() == 0) {
        set->current = -1;
        return 0;
    }
    return startSet(key, 0, true);
}

uint32_t FileManager::unloadSet(int32_t key)
{
    return startSet(key, 1, false);
}

uint32_t FileManager::startSet(int32_t key, uint32_t restingStatus, bool forward)
{
    // Starts one step only; update starts the following ones as each finishes. The returned status
    // is the one from before the call, so 0 from loadSet can mean a load just begun, an unknown
    // key or an empty set.
    LoadingSet* set = findSet(key);
    if (set == nullptr)
        return 0;
    const uint32_t status = set->getStatus();
    // A set that is moving, or already where the caller wants it, is left alone: loading a loaded
    // set returns 1 and runs no step.
    if (status != restingStatus)
        return status;
    if (set->stepCount() == 0) {
        set->current = -1;
        return status;
    }
    // With five steps a load begins at index 0 and an unload at index 4.
    set->current = forward ? 0 : int32_t(set->stepCount()) - 1;
    LoadingStep* step = set->getStep(uint32_t(set->current));
    if (forward)
        step->load(set->owner);
    else
        step->unload(set->owner);
    return status;
}

void FileManager::clearSet(LoadingSet* set)
{
    if (set != nullptr)
        set->clear();
}

QEerrno FileManager::update(float timeStep)
{
    for (LoadingSet* set : sets) {
        if (set == nullptr || set->current < 0)
            continue;
        // Every step of a moving set is ticked, not just the current one, but the current step
        // alone decides below whether the set moves on.
        for (uint32_t i = 0; i < set->stepCount(); ++i)
            set->getStep(i)->tick(timeStep);
        LoadingStep* step = set->getStep(uint32_t(set->current));
        // An index with no step behind it brings the set to rest.
        if (step == nullptr) {
            set->current = -1;
            continue;
        }
        // The direction follows from the waited-for step: loaded moves on, unloaded moves back.
        if (step->state == LOADING_STEP_LOADED) {
            // Loading three steps takes current through 0, 1 and 2; at 3 getStep gives null and
            // the set comes to rest at -1.
            LoadingStep* next = set->getStep(uint32_t(++set->current));
            if (next != nullptr)
                next->load(set->owner);
            else
                set->current = -1;
        } else if (step->state == LOADING_STEP_UNLOADED) {
            // Stepping back from index 0 gives -1, which is already the resting value, so the end
            // of an unload needs no extra assignment.
            --set->current;
            if (set->current >= 0)
                set->getStep(uint32_t(set->current))->unload(set->owner);
        }
    }
    return QE_OK;
}

} // namespace game
