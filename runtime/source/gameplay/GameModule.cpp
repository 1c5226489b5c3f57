// The game module: its systems in their fixed order, the flow states, "exitNow" and the race
// set-up flag.
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceSeed.h"
#include "gameplay/race/RaceSystemPointsGate.h"

#include "ai/AIShortcutEventNode.h"
#include "ai/AISystems.h"
#include "animation/GenericMorphemeComponent.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "engine/systems/event_system/QeFlowModule.h"
#include "engine/systems/event_system/QeFlowStateMachine.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "animation/SplineAnimationComponent.h"
#include "architecture/low_level/assets/QeXmlAsset.h"
#include "architecture/low_level/locale/QeLocaleModule.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/services/QeVideoModule.h"
#include "main/RaceSwitches.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeValueType.h"
#include "databases/DatabasesSystem.h"
#include "engine/systems/achievements/QeAchievementsModule.h"
#include "engine/systems/animation/module/QeAnimModule.h"
#include "engine/systems/attachments/QeAttachmentSystemModule.h"
#include "engine/systems/presence/QePresenceModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "tasks/modules/QeFrameTiming.h"
#include "engine/systems/services/QeUIModule.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/world_control/QeWorldLoader.h"
#include "gameplay/CrowdEventNode.h"
#include "gameplay/CrowdSystem.h"
#include "gameplay/FileManager.h"
#include "gameplay/GameCoreSystems.h"
#include "gameplay/GameKartServices.h"
#include "gameplay/GameRenderModule.h"
#include "gameplay/GameValueDatabaseModule.h"
#include "gameplay/GameplayDataHelperSystem.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/MultiplayerManagerSystem.h"
#include "gameplay/RaceDataModule.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/environment/GameEnvironmentRaceView.h"
#include "gameplay/GameVisualScriptRaceView.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/PlayModifierSystem.h"
#include "gameplay/players/GamerPictureSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveSystemModule.h"
#include "gameplay/presentation/ForceFeedbackSystem.h"
#include "gameplay/cameras/PostEventCameraSystem.h"
#include "gameplay/presentation/PresentationSystems.h"
#include "gameplay/presentation/DebugCameraSystem.h"
#include "gameplay/race/RaceSystemCatchTheTrophy.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "gameplay/trackside/VisualScriptingSystem.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponContactHooks.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "kart/module/KartModule.h"
#include "kart/module/KartSystems.h"
#include "kart/physics/KartContactCallback.h"
#include "osd/HudSystems.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "states/GameFlowStates.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "track_data/TrackSurfaceProperties.h"
#include "ui/GameNavRun.h"
#include "ui/HeadlessScreens.h"
#include "ui/UIManager.h"

namespace game {

using namespace qevo;

// Builds the game's systems from one ordered table, connects them to the engine modules and sees
// them through start-up, frames, race set-up and exit. Dependencies are looked up first, because
// creating the systems hands engine services such as worker sets, the asset system and the UI
// system on to them. Created systems are kept by table row, and the typed getters are casts of
// those rows, so table order and row constants must agree. Race start and end arrive as bus
// messages that set one flag, while "exitNow" arrives on the world message queue. Shutdown cuts
// the subscriptions and message handler before the systems go, and frees the helper objects lent
// to the systems after them.
const QeObjectTypeInfo GameModule::typeInfo("GameModule", "GameModule", &GameModuleBase::typeInfo);
// Set by the constructor to the newest module; the destructor clears it again if it still points
// at the module being destroyed.
GameModule* GameModule::instance = nullptr;

namespace {

// Gives every system type the same function signature, so the table can hold plain function
// pointers. The conversion to GameSubsystem* happens here, where the concrete type is known, so T
// must derive from GameSubsystem.
template <class T>
GameSubsystem* make(QeIAllocPool& pool)
{
    // A null result passes through to createSystems, which checks for it before setting the owner.
    return qeNewFromPool<T>(&pool);
}

// Row order is creation order, and the row number is also the index into byRow. The array takes
// its size from kSystemCount: a surplus row fails to compile, but a row too few compiles and
// leaves a null create pointer that createSystems would call. Change the count together with the
// rows. The name is a separate string from the type, as "GamerPicSystem" for GamerPictureSystem
// shows.
const GameSystemEntry s_systems[GameModule::kSystemCount] = {
    {"GameValueDatabaseModule", &make<GameValueDatabaseModule>, &GameValueDatabaseModule::pools},
    {"DatabasesSystem", &make<DatabasesSystem>, &DatabasesSystem::pools},
    {"MessageSystem", &make<MessageSystem>, &MessageSystem::pools},
    {"NetRaceCoordinator", &make<NetRaceCoordinator>, &NetRaceCoordinator::pools},
    {"PlayerSystem", &make<PlayerSystem>, &PlayerSystem::pools},
    {"RaceDataModule", &make<RaceDataModule>, &RaceDataModule::pools},
    {"PostEventCameraSystem", &make<PostEventCameraSystem>, &PostEventCameraSystem::pools},
    {"MultiplayerManagerSystem", &make<MultiplayerManagerSystem>, &MultiplayerManagerSystem::pools},
    {"MoverManagerSystem", &make<MoverManagerSystem>, &MoverManagerSystem::pools},
    {"AnimationSubsystem", &make<AnimationSubsystem>, &AnimationSubsystem::pools},
    {"AIManagerSystem", &make<AIManagerSystem>, &AIManagerSystem::pools},
    {"AIWorldSystem", &make<AIWorldSystem>, &AIWorldSystem::pools},
    {"KartModule", &make<KartModule>, &KartModule::pools},
    {"HudAudioSystem", &make<HudAudioSystem>, &HudAudioSystem::pools},
    {"TrackSpaceSystem", &make<TrackSpaceSystem>, &TrackSpaceSystem::pools},
    {"SequencerSystem", &make<SequencerSystem>, &SequencerSystem::pools},
    {"network::NetworkSystemModule", &make<network::NetworkSystemModule>, &network::NetworkSystemModule::pools},
    {"KartSpawnSystem", &make<KartSpawnSystem>, &KartSpawnSystem::pools},
    {"HoldingPenSystem", &make<HoldingPenSystem>, &HoldingPenSystem::pools},
    {"TrainSpawnSystem", &make<TrainSpawnSystem>, &TrainSpawnSystem::pools},
    {"IxonetManager", &make<IxonetManager>, &IxonetManager::pools},
    {"NetRateLimitManager", &make<NetRateLimitManager>, &NetRateLimitManager::pools},
    {"FileManager", &make<FileManager>, &FileManager::pools},
    {"GameEventStructureFacade", &make<GameEventStructureFacade>, &GameEventStructureFacade::pools},
    {"UnlockSystem", &make<UnlockSystem>, &UnlockSystem::pools},
    {"DLCSystem", &make<DLCSystem>, &DLCSystem::pools},
    {"GameLoadOutBlackboard", &make<GameLoadOutBlackboard>, &GameLoadOutBlackboard::pools},
    {"DriverAnimationControlSystem", &make<DriverAnimationControlSystem>, &DriverAnimationControlSystem::pools},
    {"game::RichPresenceManager", &make<game::RichPresenceManager>, &game::RichPresenceManager::pools},
    {"ShallowWaterSystem", &make<ShallowWaterSystem>, &ShallowWaterSystem::pools},
    {"StatsManagerModule", &make<StatsManagerModule>, &StatsManagerModule::pools},
    {"CrowdSystem", &make<CrowdSystem>, &CrowdSystem::pools},
    {"GamerPicSystem", &make<GamerPictureSystem>, &GamerPictureSystem::pools},
    {"NewsSystem", &make<NewsSystem>, &NewsSystem::pools},
    {"SpawnerSystem", &make<SpawnerSystem>, &SpawnerSystem::pools},
    {"KickUpSubSystem", &make<KickUpSubSystem>, &KickUpSubSystem::pools},
    {"RaceManagerSystem", &make<RaceManagerSystem>, &RaceManagerSystem::pools},
    {"RaceStartGridSequence", &make<RaceStartGridSequence>, &RaceStartGridSequence::pools},
    {"RaceStartRollingSequence", &make<RaceStartRollingSequence>, &RaceStartRollingSequence::pools},
    {"RaceSystemSlipstream", &make<RaceSystemSlipstream>, &RaceSystemSlipstream::pools},
    {"RaceSystemRacingline", &make<RaceSystemRacingline>, &RaceSystemRacingline::pools},
    {"RaceSystemDamage", &make<RaceSystemDamage>, &RaceSystemDamage::pools},
    {"RaceSystemTeam", &make<RaceSystemTeam>, &RaceSystemTeam::pools},
    {"RaceSystemPickup", &make<RaceSystemPickup>, &RaceSystemPickup::pools},
    {"RaceSystemWeapons", &make<RaceSystemWeapons>, &RaceSystemWeapons::pools},
    {"RaceSystemPowerup", &make<RaceSystemPowerup>, &RaceSystemPowerup::pools},
    {"RaceSystemRaceModifier", &make<RaceSystemRaceModifier>, &RaceSystemRaceModifier::pools},
    {"RaceSystemVFXSpawner", &make<RaceSystemVFXSpawner>, &RaceSystemVFXSpawner::pools},
    {"RaceSystemFuel", &make<RaceSystemFuel>, &RaceSystemFuel::pools},
    {"RaceSystemTotalRacing", &make<RaceSystemTotalRacing>, &RaceSystemTotalRacing::pools},
    {"RaceFlowSystem", &make<RaceFlowSystem>, &RaceFlowSystem::pools},
    {"RaceSystemOwnTheCorners", &make<RaceSystemOwnTheCorners>, &RaceSystemOwnTheCorners::pools},
    {"RaceSystemPointsGate", &make<RaceSystemPointsGate>, &RaceSystemPointsGate::pools},
    {"RaceSystemCatchTheTrophy", &make<RaceSystemCatchTheTrophy>, &RaceSystemCatchTheTrophy::pools},
    {"RaceSystemGhost", &make<RaceSystemGhost>, &RaceSystemGhost::pools},
    {"RaceSystemPolePosition", &make<RaceSystemPolePosition>, &RaceSystemPolePosition::pools},
    {"RaceSystemElimination", &make<RaceSystemElimination>, &RaceSystemElimination::pools},
    {"RaceSystemTimetrial", &make<RaceSystemTimetrial>, &RaceSystemTimetrial::pools},
    {"ForceFeedbackSystem", &make<ForceFeedbackSystem>, &ForceFeedbackSystem::pools},
    {"CameraSystemModule", &make<CameraSystemModule>, &CameraSystemModule::pools},
    {"DebugCameraSystem", &make<DebugCameraSystem>, &DebugCameraSystem::pools},
    {"PlayModifierSystem", &make<PlayModifierSystem>, &PlayModifierSystem::pools},
    {"GameCrawlerSystem", &make<GameCrawlerSystem>, &GameCrawlerSystem::pools},
    {"SmoketestSystem", &make<SmoketestSystem>, &SmoketestSystem::pools},
    {"KartSkidMarksSubSystem", &make<KartSkidMarksSubSystem>, &KartSkidMarksSubSystem::pools},
    {"AttachmentHelperSystem", &make<AttachmentHelperSystem>, &AttachmentHelperSystem::pools},
    {"EnvironmentSubSystem", &make<EnvironmentSubSystem>, &EnvironmentSubSystem::pools},
    {"NemesisSystem", &make<NemesisSystem>, &NemesisSystem::pools},
    {"game::VisualScriptingSystem", &make<game::VisualScriptingSystem>, &game::VisualScriptingSystem::pools},
    {"AchievementSystem", &make<AchievementSystem>, &AchievementSystem::pools},
    {"GameplayDataHelperSystem", &make<GameplayDataHelperSystem>, &GameplayDataHelperSystem::pools},
    {"ui::Manager", &make<ui::Manager>, &ui::Manager::pools},
    {"OsdModule", &make<OsdModule>, &OsdModule::pools},
    {"TrioDefinitionSystem", &make<TrioDefinitionSystem>, &TrioDefinitionSystem::pools},
};

// Rows of the systems the module reaches by type.
enum : uint32_t {
    // Rows count from 0 and must be kept in step with s_systems by hand; the compiler does not
    // compare them. Adding a system ahead of a listed one shifts that constant and those after it.
    // For example, a new row before FileManager makes its row 23, and getFileManager would then
    // cast the newcomer at row 22 to the wrong type.
    kRowGameValues = 0,
    kRowDatabases = 1,
    kRowMessages = 2,
    kRowPlayers = 4,
    // KartModule is the thirteenth entry of the table, hence 12.
    kRowKarts = 12,
    kRowNetwork = 16,
    kRowFiles = 22,
    kRowEventStructure = 23,
    kRowCrowds = 31,
    kRowGamerPictures = 32,
    kRowRaceManager = 36,
    // RaceFlowSystem sits between RaceSystemTotalRacing at 49 and RaceSystemOwnTheCorners at 51,
    // so adding a race mode above it moves this number.
    kRowRaceFlow = 50,
    // getCameraSystem checks the type found at this row before casting; the other getters trust
    // the number.
    kRowCameras = 59,
    kRowSkidMarks = 64,
    kRowEnvironment = 66,
};

// The race flow message carries no data beyond its header; the name it is sent under tells the
// receiver what happened.
struct RaceFlowMessage {
    GameMessageHeader header;
};

} // namespace

// Lends out the static table and writes its row count through count, which must not be null. The
// caller does not own the rows.
const GameSystemEntry* gameSystemTable(uint32_t* count)
{
    *count = GameModule::kSystemCount;
    // The table has static storage, so the pointer stays valid after the call.
    return s_systems;
}

// Binds the two race callbacks to this object but does not subscribe them yet: the message bus is
// itself one of the systems and does not exist until createSystems has run. initialise does the
// subscribing.
GameModule::GameModule()
{
    instance = this;
    raceInitialiseSubscription.bind<GameModule, &GameModule::onRaceInitialise>(this);
    raceUninitialiseSubscription.bind<GameModule, &GameModule::onRaceUninitialise>(this);
}

GameModule::~GameModule()
{
    // If a second module was constructed meanwhile, instance points at that one and must be left
    // alone.
    if (instance == this)
        instance = nullptr;
    // The bound callbacks hold this object's address, so they are cancelled here too, for a module
    // destroyed without a shutdown.
    raceInitialiseSubscription.cancel();
    raceUninitialiseSubscription.cancel();
}

const QeObjectTypeInfo* GameModule::getTypeInfo() const
{
    return &typeInfo;
}

// Finds the engine modules by name and type. The ones in the lookup table are required, and the
// first one missing ends the call with an error, leaving the fields after it unset. Input and
// video are optional.
QEerrno GameModule::resolveDependencies(QeModuleSystem& system)
{
    const QEerrno err = GameModuleBase::resolveDependencies(system);
    if (err != QE_OK)
        return err;
    // This list and fields below are parallel arrays: entry i here fills pointer i there. Index 8,
    // for instance, is "GameRenderModule" and lands in render.
    static const struct {
        const char* name;
        const QeObjectTypeInfo* type;
    } lookups[] = {
        {"StateMachine", &QeFlowModule::typeInfo},
        {"Presence", &QePresenceModule::typeInfo},
        {"Anim", &QeAnimModule::typeInfo},
        {"UIModule", &QeUIModule::typeInfo},
        {"WorldObjectControl", &QeWorldObjectControlModule::typeInfo},
        {"WorldControl", &QeWorldControlModule::typeInfo},
        {"AttachSystem", &QeAttachmentSystemModule::typeInfo},
        {"SaveSystemModule", &SaveSystemModule::typeInfo},
        {"GameRenderModule", &GameRenderModule::typeInfo},
        {"Achievements", &QeAchievementsModule::typeInfo},
        {"LocaleModule", &QeLocaleModule::typeInfo},
    };
    // gameRenderModule has its own type and cannot be addressed as a QeModule*, so the lookup goes
    // into this local first and is cast after the loop.
    QeModule* render = nullptr;
    QeModule** fields[] = {&flowModule,   &presence,   &anim,   &uiModule,     &worldObjectControl, &worldControl,
                           &attachSystem, &saveSystem, &render, &achievements, &localeModule};
    // Catches an entry added to one array but not the other. It compares lengths only; two entries
    // swapped in one array would still compile.
    static_assert(sizeof(fields) / sizeof(fields[0]) == sizeof(lookups) / sizeof(lookups[0]));
    for (uint32_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
        *fields[i] = qeFindModuleOfType(&system, lookups[i].name, *lookups[i].type);
        if (*fields[i] == nullptr)
            return qeGameModuleMissing(lookups[i].name);
    }
    // The cast relies on the lookup having asked for GameRenderModule's type info, and render is
    // not null once the loop has finished.
    gameRenderModule = static_cast<GameRenderModule*>(render);
    // Neither of these two is checked, so inputModule and videoModule may stay null while the call
    // still succeeds.
    inputModule = qeFindModuleOfType(&system, "InputSystem", QeInputSystemModule::typeInfo);
    videoModule = qeFindModuleOfType(&system, "VideoModule", QeVideoModule::typeInfo);
    return QE_OK;
}

// Makes the factory for XML assets and registers it with the asset system under the tag "KXML".
// Without an application, storage or asset system the factory is kept unregistered and the call
// succeeds.
QEerrno GameModule::registerTypes()
{
    xmlFactory = qeNewFromPool<QeXmlAssetFactory>(pool, pool, 2048u, true);
    if (xmlFactory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
    QeDSTAssetSystem* assets = storage != nullptr ? storage->getAssetSystem() : nullptr;
    if (assets == nullptr)
        return QE_OK;
    const QEerrno err = assets->registerFactory(xmlFactory, qeFourCC("KXML"));
    // Remembers whether the registration took, so that shutdown unregisters only what the asset
    // system accepted. The factory itself is freed there in either case.
    xmlFactoryRegistered = err == QE_OK;
    return err;
}

// Creates the systems in table order, then hands them the engine services and helper objects they
// need. The wiring comes after the whole loop because it reaches systems by row, and a row stays
// empty until its turn. An error returns at once and leaves the systems added so far in place, for
// shutdown to deal with.
QEerrno GameModule::createSystems()
{
    for (uint32_t row = 0; row < kSystemCount; ++row) {
        GameSubsystem* system = s_systems[row].create(*pool);
        // The owner is set before addSystem sees the system, so code run by that call can already
        // reach the module.
        if (system != nullptr)
            system->owner = this;
        const QEerrno err = addSystem(system);
        if (err != QE_OK)
            return err;
        // Filled in only once addSystem has accepted the system, so a refused one is not reachable
        // through the getters.
        byRow[row] = system;
    }
    if (GameValueDatabaseModule* values = getGameValueDatabase()) {
        // The "Properties" module is optional: without it the values publish no properties.
        QePropertyRegistry* registry = properties != nullptr ? static_cast<QePropertiesModule*>(properties)->getRegistry() : nullptr;
        QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
        QeWorkerMap* workers = application != nullptr ? application->getWorkerMap() : nullptr;
        // Each service is passed as null when the application or the part that provides it is
        // absent. The worker set is looked up by name.
        values->setEngineServices(registry, storage != nullptr ? storage->getAssetSystem() : nullptr,
                                  workers != nullptr ? workers->findWorkerSet("generic_workers") : nullptr);
    }
    // One services object is shared by the kart module and this module, which also uses it to
    // reach the player slots and the race coordinator. The kart module gets a plain pointer, so
    // shutdown frees the object after the systems.
    kartServices = qeNewFromPool<GameKartServices>(pool, *this);
    if (kartServices != nullptr && byRow[kRowKarts] != nullptr)
        static_cast<KartModule*>(byRow[kRowKarts])->setServices(kartServices);
    // Kept as a typed pointer because update needs the kart module before the systems run in each
    // frame.
    karts = static_cast<KartModule*>(byRow[kRowKarts]);
    if (karts != nullptr) {
        // The physics set: its workers idle from one step's end to the next step's start.
        QeWorkerMap* workers = application != nullptr ? application->getWorkerMap() : nullptr;
        karts->setWorkers(workers != nullptr ? workers->findWorkerSet("physics") : nullptr);
    }
    // The database system gets a plain function with this module as its context, so it can look up
    // texts without knowing the locale module.
    if (DatabasesSystem* databases = getDatabases())
        databases->setLocalisedTextLookup(LocalisedTextLookup{&GameModule::lookupLocalisedText, this});
    // What the world builds of the crowds: their component and their visual-scripting node.
    EnvironmentSubSystem* environment = static_cast<EnvironmentSubSystem*>(byRow[kRowEnvironment]);
    environment->setComponentFactories(getComponentFactories());
    // The environment reads the race through this view, which is built on the module itself. It
    // must outlive the environment system and is therefore freed after the base shutdown.
    environmentView = qeNewFromPool<GameEnvironmentRaceView>(pool, *this);
    environment->setRaceView(environmentView);
    if (uiModule != nullptr)
        environment->setUISystem(static_cast<QeUIModule*>(uiModule)->getUISystem());
    // Found by type, not by row, so this system needs no row constant. The view is made only if
    // the system is there to use it.
    if (VisualScriptingSystem* scripting = findSystem<VisualScriptingSystem>()) {
        scriptView = qeNewFromPool<GameVisualScriptRaceView>(pool, *this);
        scripting->setRaceView(scriptView);
    }
    if (QeComponentFactoryList* factories = getComponentFactories()) {
        const QEerrno err = registerSplineAnimationComponentType(*factories, *pool);
        if (err != QE_OK)
            return err;
    }
    if (QeEventNodeFactoryRegistry* nodes = getEventNodeRegistry()) {
        // The node factory is given the crowd system's address here; shutdown registers it again
        // with empty services so that the address does not linger.
        QEerrno err = registerCrowdEventNode(*nodes, *pool, CrowdEventServices{static_cast<CrowdSystem*>(byRow[kRowCrowds])});
        if (err == QE_OK)
            err = registerAIShortcutEventNode(*nodes, *pool);
        if (err != QE_OK)
            return err;
    }
    // Runs after the table loop, since the track space system is created by it.
    wireTrackSpace();
    qeTraceChannel("GAME", "Game systems created: %u\n", getSystemCount());
    return QE_OK;
}

// The track space loads on the generic workers and registers its components with the builder;
// every surface material gets its block before the physics module reads the materials.
void GameModule::wireTrackSpace()
{
    // Pairs a four-letter tag with the contact function to use for it: one for karts and three for
    // projectiles. The array is static, so its address stays valid after the function returns.
    static const TrackSurfaceContactHook hooks[] = {{"KART", &kartContactCallback},
                                                    {"RICO", &ricochetProjectileContactHook},
                                                    {"HOME", &homingProjectileContactHook},
                                                    {"ENER", &energyProjectileContactHook}};
    TrackSpaceSystem* trackSpace = TrackSpaceSystem::getInstance();
    // Without a track space system only this part is skipped; the surface data below depends on
    // the physics module alone.
    if (trackSpace != nullptr) {
        QeWorkerMap* workers = application != nullptr ? application->getWorkerMap() : nullptr;
        trackSpace->setWorkers(workers != nullptr ? workers->findWorkerSet("generic_workers") : nullptr);
        trackSpace->setComponentFactories(getComponentFactories());
        QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
        trackSpace->setAssetSystem(storage != nullptr ? storage->getAssetSystem() : nullptr);
    }
    // The type is checked before the downcast, because physicsSystem is held as a more general
    // module pointer. With no physics module, or one of another type, no surface data is
    // registered.
    if (physicsSystem != nullptr && physicsSystem->getTypeInfo()->isA(&QePhysicsSystemModule::typeInfo))
        registerTrackSurfaceData(static_cast<QePhysicsSystemModule*>(physicsSystem)->getMaterialList(), hooks,
                                 sizeof(hooks) / sizeof(hooks[0]));
}

// Connects the created systems to the outside: flow states, UI screens, navigation script, exit
// message and race messages. The order matters in one place, as the navigation script drives the
// screens and so has to start after them.
QEerrno GameModule::initialise()
{
    // A failed base result does not stop the work below as long as the pool and the system list
    // exist; it is kept and returned at the end.
    const QEerrno result = GameModuleBase::initialise();
    if (pool == nullptr || systems == nullptr)
        return result;

    QeFlowStateMachine* machine =
        flowModule != nullptr ? static_cast<QeFlowModule*>(flowModule)->getStateMachine() : nullptr;
    uint32_t stateCount = 0;
    const GameFlowStateEntry* states = gameFlowStates(&stateCount);
    // The null test on machine sits in the loop condition, so without a flow module no state is
    // registered and start-up goes on.
    for (uint32_t i = 0; machine != nullptr && i < stateCount; ++i)
        machine->registerFactory(states[i].name, states[i].create);

    QeUISystem* uiSystem = uiModule != nullptr ? static_cast<QeUIModule*>(uiModule)->getUISystem() : nullptr;
    // The test on screens keeps a repeated initialise from making a second host and losing the
    // first.
    if (uiSystem != nullptr && screens == nullptr) {
        screens = qeNewFromPool<ui::HeadlessScreens>(pool, this, static_cast<QeInputSystemModule*>(inputModule));
        uiSystem->setScreenHost(screens);
        screens->showScreensOf(uiSystem);
    }
    startNavigationScript();

    // The "Kickup.debugDisable" setting defaults to false, so kick-up stays on when the setting or
    // the whole configuration is absent.
    if (KickUpSubSystem* kickUp = findSystem<KickUpSubSystem>()) {
        bool off = false;
        if (const QeConfig* config = application != nullptr ? application->getConfig() : nullptr)
            config->getBool("Kickup.debugDisable", &off, false);
        kickUp->setDebugDisabled(off);
    }

    // The reference is stored in a member because it has to be held as long as the handler is
    // registered; shutdown releases it after unregistering.
    worldMessagesRef = QeInterThreadDirectory::lookup("WorldMessages");
    QeMulticastMessageQueue* queue = static_cast<QeMulticastMessageQueue*>(worldMessagesRef.getQueue());
    if (queue == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // worldMessages is set only when the subscription succeeded. Shutdown reads it as the sign
    // that there is a handler to remove.
    if (QeMulticastMessageQueue::subscribeExitNow(*queue, this, &GameModule::onExitNow) == QE_OK)
        worldMessages = queue;

    if (MessageSystem* bus = MessageSystem::getInstance()) {
        // These names must match the ones used by the sender; uninitialiseRace below sends the
        // second of them.
        bus->subscribe("RACE_FLOW_INITIALISE", &raceInitialiseSubscription);
        bus->subscribe("RACE_FLOW_UNINITIALISE", &raceUninitialiseSubscription);
    }
    return result;
}

// Undoes initialise, createSystems and registerTypes. What points into the systems or at this
// module is cut first, then the base class shuts the systems down, then the helpers they were
// using are freed. Failures do not stop the sequence; they are remembered and returned at the end.
QEerrno GameModule::shutdown()
{
    QEerrno result = QE_OK;
    // The reference is tested apart from worldMessages, so it is released even when the
    // subscription itself had failed.
    if (worldMessagesRef.get() != nullptr) {
        QeMulticastMessageQueue* queue = static_cast<QeMulticastMessageQueue*>(worldMessagesRef.getQueue());
        if (worldMessages != nullptr) {
            // The same function and context as in the subscription identify the handler to remove.
            if (queue != nullptr && queue->isOpen())
                queue->unregisterMulticastHandlerFor("exitNow", &GameModule::onExitNow, this);
            else
                qeSetErrno(QE_EDOOFUS); // recorded only; shut-down goes on
        }
        worldMessages = nullptr;
        worldMessagesRef.release();
    }
    if (xmlFactory != nullptr) {
        QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
        QeDSTAssetSystem* assets = storage != nullptr ? storage->getAssetSystem() : nullptr;
        // The asset system holds the factory's address while it is registered, so unregistering
        // comes before the delete below.
        if (xmlFactoryRegistered && assets != nullptr) {
            const QEerrno err = assets->unregisterFactory(xmlFactory);
            if (err != QE_OK)
                result = qeSetErrno(err);
        }
        xmlFactoryRegistered = false;
        qeDeleteFromPoolAndNull(pool, xmlFactory);
    }
    // The subscriptions go before the bus does (the bus is a system, shut down below).
    raceInitialiseSubscription.cancel();
    raceUninitialiseSubscription.cancel();
    // The node record outlives the crowd system; nodes built later find no crowds.
    if (QeEventNodeFactoryRegistry* nodes = getEventNodeRegistry(); nodes != nullptr && pool != nullptr)
        registerCrowdEventNode(*nodes, *pool, CrowdEventServices{});
    // The navigation run was built on a reference to screens and has to be deleted before them.
    qeDeleteFromPoolAndNull(pool, navRun);
    if (screens != nullptr) {
        if (QeUISystem* uiSystem = uiModule != nullptr ? static_cast<QeUIModule*>(uiModule)->getUISystem() : nullptr) {
            // The UI system is told to forget the host before the host is deleted, or it would
            // keep a pointer to freed memory.
            uiSystem->setScreenHost(nullptr);
            screens->leaveUI(*uiSystem);
        }
        qeDeleteFromPoolAndNull(pool, screens);
    }
    // The rows in byRow are still filled during this call, so a system shutting down can reach
    // another through the module's getters. They are cleared right after it.
    const QEerrno base = GameModuleBase::shutdown();
    for (GameSubsystem*& system : byRow)
        system = nullptr;
    // These three were handed to systems as plain pointers, so they may be freed only now that the
    // base shutdown is done with the systems.
    qeDeleteFromPoolAndNull(pool, kartServices);
    qeDeleteFromPoolAndNull(pool, environmentView);
    qeDeleteFromPoolAndNull(pool, scriptView);
    // An error from the base class takes precedence over one from unregistering the XML factory.
    return base != QE_OK ? base : result;
}

// Picks the clock by role: a machine that has joined another's lobby session uses the session's
// time, while the host, or a machine with no session, uses its own game clock.
float GameModule::getGameTime() const
{
    network::NetworkSystemModule* network = getNetworkSystem();
    network::LobbySession* session = network != nullptr ? network->getLobbySession() : nullptr;
    if (session != nullptr && !session->isHost())
        return session->getSessionTime();
    return getGameClock();
}

// Reads the race manager's time, or 0 if there is no race manager; 0 therefore does not prove that
// a race is at its start.
float GameModule::getRaceTime() const
{
    const RaceManagerSystem* race = getRaceManager();
    return race != nullptr ? race->raceTime : 0.0f;
}

// Ends the race set-up once and tells the rest of the game over the bus. With no race set up it
// does nothing, so callers such as onExitNow need not check first.
void GameModule::uninitialiseRace()
{
    if (raceInitialised == 0)
        return;
    // Cleared before the message goes out, so a handler that calls back into this method finds
    // nothing to do and does not send again.
    raceInitialised = 0;
    MessageSystem* bus = MessageSystem::getInstance();
    if (bus == nullptr)
        return;
    // The braces zero the message, header included, before the bus receives it.
    RaceFlowMessage message{};
    bus->send(&message.header, "RACE_FLOW_UNINITIALISE", sizeof(message));
}

// A static function with the module passed as context, matching the lookup given to the databases.
// The locale module is fetched at each call, and without one the answer is null.
const char* GameModule::lookupLocalisedText(void* context, const char* key)
{
    const QeLocaleModule* locale = static_cast<GameModule*>(context)->getLocaleModule();
    return locale != nullptr ? locale->lookup(key) : nullptr;
}

// Runs when "exitNow" arrives: it unloads the game data set, releases the loads that a
// never-started world would leave behind, and then closes the race set-up. The context is the
// module given when subscribing.
uint32_t GameModule::onExitNow(void* context, QeMessage*)
{
    GameModule* module = static_cast<GameModule*>(context);
    FileManager* files = module->getFileManager();
    if (files != nullptr)
        files->unloadSet(kLoadingSetGameData); // only a loaded set unloads
    // Without a started world the world control releases nothing on exit, and the boot and
    // front-end groups in its global set would hold the exit for ever: they go here.
    QeWorldControlModule* world = module->getWorldControl();
    // The tests run from left to right, so a missing world control or loader counts as a world
    // that has not started.
    const bool worldStarted = world != nullptr && world->getLoader() != nullptr &&
                              world->getLoader()->getState() == QE_WORLD_STARTED;
    if (!worldStarted) {
        // Read by update, which repeats the release on later frames. The direct call below deals
        // with what is loaded at this moment.
        module->releaseForExit = true; // loads still running are released as they land
        module->releaseLoadedForExit();
    }
    module->uninitialiseRace();
    return 0;
}

// Unloads the file sets and the UI's tracked groups that have finished loading. It is called again
// from update during an exit, so it has to bear being run repeatedly.
void GameModule::releaseLoadedForExit()
{
    FileManager* files = getFileManager();
    // The keys run from 0 to kSetCount - 1, and the null test in the condition skips the loop when
    // there is no file manager.
    for (int32_t key = 0; files != nullptr && key < FileManager::kSetCount; ++key)
        files->unloadSet(key); // only a loaded set unloads
    if (uiModule != nullptr)
        static_cast<QeUIModule*>(uiModule)->unloadTrackedGroups(true);
}

// Passes render-side objects to the systems that keep data for drawing: environment, skid marks
// and gamer pictures. Each block stands alone, so an empty row skips just that system, and a
// missing renderer is passed on as null.
QEerrno GameModule::synchronise()
{
    if (GameSubsystem* environment = byRow[kRowEnvironment]) {
        // The plugin host is asked for on each call and not stored, so its scene manager is the
        // current one.
        QeRnPluginHost* host = qeRnGetPluginHost();
        const QeRendererModule* renderer = gameRenderModule != nullptr ? gameRenderModule->getRendererModule() : nullptr;
        static_cast<EnvironmentSubSystem*>(environment)->synchronise(host != nullptr ? host->getSceneManager() : nullptr,
                                                                     renderer != nullptr ? renderer->getDevice() : nullptr,
                                                                     renderer != nullptr ? renderer->getRenderer() : nullptr);
    }
    // The render side's copy of the skid trails, taken while the update thread is idle.
    if (GameSubsystem* skidMarks = byRow[kRowSkidMarks]) {
        const QeRendererModule* renderer = gameRenderModule != nullptr ? gameRenderModule->getRendererModule() : nullptr;
        static_cast<KartSkidMarksSubSystem*>(skidMarks)->synchronise(renderer != nullptr ? renderer->getDevice() : nullptr,
                                                                     renderer != nullptr ? renderer->getResources() : nullptr);
    }
    if (GameSubsystem* pictures = byRow[kRowGamerPictures]) {
        const QeRendererModule* renderer = gameRenderModule != nullptr ? gameRenderModule->getRendererModule() : nullptr;
        QeUISystem* uiSystem = uiModule != nullptr ? static_cast<QeUIModule*>(uiModule)->getUISystem() : nullptr;
        static_cast<GamerPictureSystem*>(pictures)->synchronise(renderer != nullptr ? renderer->getDevice() : nullptr,
                                                                uiSystem != nullptr ? uiSystem->getOverrides() : nullptr);
    }
    return QE_OK;
}

// Starts the scripted menu run if the "UI.navScript" setting names a script. It needs the screens
// and a configuration, and does nothing when a run already exists.
void GameModule::startNavigationScript()
{
    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    char script[ui::GameNavRun::kPathBytes] = "";
    if (screens == nullptr || navRun != nullptr || config == nullptr)
        return;
    // The size passed is that of the local buffer, kPathBytes. The default is an empty string,
    // which the next test takes to mean that no script was asked for.
    config->getString("UI.navScript", script, sizeof(script), "");
    if (script[0] == '\0')
        return;
    // application can be used here without a test: config is not null, and it could only have come
    // from application.
    navRun = qeNewFromPool<ui::GameNavRun>(pool, *screens, application->getScriptedInput(), *pool);
    if (navRun == nullptr) {
        // Ended from the first frame: an exit asked for while the modules start comes before
        // the loop that hears it.
        qeTraceChannel("UI", "No room for the navigation script's run\n");
        setRaceExitStatus(ui::NavScriptRunner::kExitFailed);
        // Leaves the exit request to the first update, which posts it; the exit status is already
        // set by then.
        navRunMissing = true;
        return;
    }
    navRun->start(*config);
}

// Runs one frame in a fixed order: kart ground rays, the systems, the navigation script, then any
// pending exit work. The result is that of the systems; the later steps do not change it.
QEerrno GameModule::update(const QeFrameTiming& timing)
{
    // The step has moved the karts: their wheel rays run on the workers while the systems ahead
    // of the kart module run here.
    if (karts != nullptr && karts->active != 0 && !timing.paused)
        karts->castGroundRaysAhead();
    // Comes after the rays have been started, so that they overlap with the systems ahead of the
    // kart module. Moving it up would lose that overlap.
    const QEerrno result = GameModuleBase::update(timing);
    // The script keeps to the run's fixed step whatever the wall clock did.
    if (navRun != nullptr)
        navRun->update(kNavigationStep);
    if (navRunMissing) {
        // Cleared before posting, so the exit is requested once and not on every frame.
        navRunMissing = false;
        qePostExitNow();
    }
    // Stays in force on later frames: a load that was still running when the exit came may finish
    // on any of them.
    if (releaseForExit)
        releaseLoadedForExit();
    return result;
}

// Handles "RACE_FLOW_INITIALISE": marks the race as set up, which is what lets uninitialiseRace
// act later, and gives the network race coordinator the current players.
void GameModule::onRaceInitialise(const GameMessageHeader*)
{
    raceInitialised = 1;
    // Karts driven on this machine are fixed for the race now.
    NetRaceCoordinator* coordinator = kartServices != nullptr ? kartServices->getRaceCoordinator() : nullptr;
    if (coordinator != nullptr) {
        Player* slots[NetRaceCoordinator::kSlots];
        // Copies the player pointers slot by slot, so the index in the array is the slot number
        // the coordinator sees.
        for (uint32_t slot = 0; slot < NetRaceCoordinator::kSlots; ++slot)
            slots[slot] = kartServices->getPlayerSlot(slot);
        coordinator->prepareRace(slots, NetRaceCoordinator::kSlots);
    }
    // The race manager prepares the karts when it activates the race systems.
}

// Also runs for the message this module sends itself from uninitialiseRace, where the flag is
// already 0. For a message sent by others, this is what clears it.
void GameModule::onRaceUninitialise(const GameMessageHeader*)
{
    raceInitialised = 0;
}

// Like the other row getters, returns null before the system is created and after shutdown has
// cleared the rows. The cast is unchecked and relies on the row constant.
GameValueDatabaseModule* GameModule::getGameValueDatabase() const
{
    return static_cast<GameValueDatabaseModule*>(byRow[kRowGameValues]);
}

MessageSystem* GameModule::getMessageSystem() const
{
    return static_cast<MessageSystem*>(byRow[kRowMessages]);
}

PlayerSystem* GameModule::getPlayerSystem() const
{
    return static_cast<PlayerSystem*>(byRow[kRowPlayers]);
}

network::NetworkSystemModule* GameModule::getNetworkSystem() const
{
    return static_cast<network::NetworkSystemModule*>(byRow[kRowNetwork]);
}

FileManager* GameModule::getFileManager() const
{
    return static_cast<FileManager*>(byRow[kRowFiles]);
}

// Shares its null and cast rules with the getters above. The race flow system is a different row
// from the race manager: 50 against 36.
RaceFlowSystem* GameModule::getRaceFlowSystem() const
{
    return static_cast<RaceFlowSystem*>(byRow[kRowRaceFlow]);
}

DatabasesSystem* GameModule::getDatabases() const
{
    return static_cast<DatabasesSystem*>(byRow[kRowDatabases]);
}

GameEventStructureFacade* GameModule::getEventStructure() const
{
    return static_cast<GameEventStructureFacade*>(byRow[kRowEventStructure]);
}

RaceManagerSystem* GameModule::getRaceManager() const
{
    return static_cast<RaceManagerSystem*>(byRow[kRowRaceManager]);
}

// Returns null unless the row holds exactly a CameraSystemModule. The type info addresses are
// compared directly, so a class derived from it with its own type info would be refused as well.
CameraSystemModule* GameModule::getCameraSystem() const
{
    GameSubsystem* system = byRow[kRowCameras];
    return system != nullptr && system->getType() == &CameraSystemModule::typeInfo ? static_cast<CameraSystemModule*>(system)
                                                                                   : nullptr;
}

// Null until createSystems has made the services, and null again after shutdown.
KartGameServices* GameModule::getKartServices() const
{
    return kartServices;
}

// Gives one seed to the global generator and to the systems that draw random numbers of their own.
// A system with its own generator that is not listed here would carry on from its old state, so
// add new ones to this list. Systems that are absent are skipped.
void GameModule::seedRace(uint32_t seed)
{
    seedRaceGenerator(qevo::qeGlobalRandom(), seed);
    if (RaceManagerSystem* race = getRaceManager()) {
        race->getSetupManager().seedRandom(seed);
        const RaceManagerSystem::Links& links = race->getLinks();
        // The two start sequences are reached through the race manager's links, and either link
        // may be null.
        for (RaceStartSequenceGameSubsystem* start : {links.gridStart, links.rollingStart})
            if (start != nullptr)
                start->seedRandom(seed);
    }
    if (AIManagerSystem* ai = findSystem<AIManagerSystem>())
        ai->seedRandom(seed);
    if (RaceSystemPowerup* powerups = findSystem<RaceSystemPowerup>())
        powerups->seedRandom(seed);
    if (PlayModifierSystem* modifiers = findSystem<PlayModifierSystem>())
        modifiers->seedRandom(seed);
    if (SpawnerSystem* spawners = findSystem<SpawnerSystem>())
        spawners->seedRandom(seed);
    if (RaceSystemWeapons* weapons = findSystem<RaceSystemWeapons>())
        weapons->seedRandom(seed);
    if (RaceSystemRaceModifier* modifiers = findSystem<RaceSystemRaceModifier>())
        modifiers->seedRandom(seed);
    if (RaceSystemPointsGate* gates = findSystem<RaceSystemPointsGate>())
        gates->seedRandom(seed);
    if (RaceSystemCatchTheTrophy* trophies = findSystem<RaceSystemCatchTheTrophy>())
        trophies->seedRandom(seed);
    if (DriverAnimationControlSystem* drivers = findSystem<DriverAnimationControlSystem>()) {
        drivers->seedRandom(seed);
        // A static call with no instance, so it is not tied to one driver. It is made only when
        // the driver animation system exists.
        GenericMorphemeComponent::seedRandom(seed);
    }
}

// The field holds a general module pointer. The cast is sound because resolveDependencies looked
// the module up with QeWorldControlModule's type info.
QeWorldControlModule* GameModule::getWorldControl() const
{
    return static_cast<QeWorldControlModule*>(worldControl);
}

// Filled by the required lookups, like the world control, and null before they have run;
// lookupLocalisedText tests for that.
QeLocaleModule* GameModule::getLocaleModule() const
{
    return static_cast<QeLocaleModule*>(localeModule);
}

} // namespace game
