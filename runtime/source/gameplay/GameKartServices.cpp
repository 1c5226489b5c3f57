// The kart services over the game module's engine modules; each answers "none" while its module
// is missing (tests, tools, a headless start without a renderer).
#include "gameplay/GameKartServices.h"

#include "ai/AISystems.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/QeTrace.h"
#include "engine/systems/attachments/QeAttachmentSystemModule.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"
#include "engine/systems/services/QeUIModule.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "game_event_structure/Player.h"
#include "gameplay/DebugText.h"
#include "gameplay/GameMessage.h"
#include "gameplay/GameModule.h"
#include "gameplay/weapons/HomingPoolQueries.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/safetycar/SafetyCarPowerupComponent.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/WetWeatherPuddleComponent.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "kart/module/KartSystems.h"
#include "osd/HudSystems.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "renderer/scene/shadows/QeRenderShadow.h"
#include "states/GameFlowSystems.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

namespace {
constexpr float kBlobShade = 0.6f; // how dark a blob at full alpha makes the ground
// Adding and removing the results callback both use this name, so the two cannot drift apart.
constexpr const char* kResultsClosedFlowPoint = "ResultsClosed";
} // namespace

// Karts ask for the same few systems many times a frame. The list only grows at start-up and
// empties at shut-down, so a find stays good while its row still holds the system found.
GameSubsystem* GameKartServices::SystemCache::find(const GameModule& game, const QeObjectTypeInfo* type)
{
    // The cached pointer counts only while its remembered row is in range and still holds it;
    // otherwise the search runs again and rewrites the row. A system that was not found stays
    // null, so the next call searches again and can pick up one added later.
    if (system == nullptr || row >= game.getSystemCount() || game.getSystemAt(row) != system)
        system = game.findSystem(type, &row);
    return system;
}

// The row of a class name in the game's system table, which is fixed for the process; the
// table's size when the class is not listed.
static uint32_t systemTableRow(const char* className)
{
    uint32_t count = 0;
    const GameSystemEntry* rows = gameSystemTable(&count);
    uint32_t row = 0;
    // The bound is tested before the name, so a class that is not listed ends the loop at count
    // without reading past the table.
    while (row < count && strcmp(rows[row].className, className) != 0)
        ++row;
    return row;
}

// Karts ask for the HUD's audio system for each sound parameter, several times a frame.
HudAudioSystem* GameKartServices::hudAudio() const
{
    // The row is worked out once, on the first call, and shared by all instances. The system
    // itself is fetched on each call and may be null, which is why the callers below test it.
    static const uint32_t row = systemTableRow("HudAudioSystem");
    return static_cast<HudAudioSystem*>(game.getSystemByRow(row));
}

KartModule* GameKartServices::getKartModule()
{
    // The downcast holds because the search was made for exactly this type; a missing module stays
    // null. The other cached getters follow the same pattern.
    return static_cast<KartModule*>(kartModuleCache.find(game, &KartModule::typeInfo));
}

NetRaceCoordinator* GameKartServices::getRaceCoordinator() const
{
    return static_cast<NetRaceCoordinator*>(coordinatorCache.find(game, &NetRaceCoordinator::typeInfo));
}

// True means only that there is an AI system to ask. On false, out has not been written, so the
// caller must not read it.
bool GameKartServices::getAiKartControls(Kart& kart, KartControls* out)
{
    const AIManagerSystem* ai = static_cast<AIManagerSystem*>(aiCache.find(game, &AIManagerSystem::typeInfo));
    if (ai == nullptr)
        return false;
    ai->getKartControls(kart, out);
    return true;
}

void GameKartServices::onKartPowerupReceived(Kart& kart)
{
    if (auto* ai = static_cast<AIManagerSystem*>(aiCache.find(game, &AIManagerSystem::typeInfo)))
        ai->onKartPowerupReceived(kart);
}

void GameKartServices::onKartPowerupChanged(Kart& kart)
{
    if (auto* ai = static_cast<AIManagerSystem*>(aiCache.find(game, &AIManagerSystem::typeInfo)))
        ai->onKartPowerupChanged(kart);
}

// `kartIndex` is the kart module's; the AI finds the kart's own slot.
void GameKartServices::resetDriverForKart(uint32_t kartIndex)
{
    auto* ai = static_cast<AIManagerSystem*>(aiCache.find(game, &AIManagerSystem::typeInfo));
    // The kart module is looked up only when the AI exists, so a kart found below also proves that
    // ai is not null. Dropping this condition would make the unguarded call at the end unsound.
    const KartModule* karts = ai != nullptr ? getKartModule() : nullptr;
    const Kart* kart = karts != nullptr && kartIndex < KartModule::kMaxKarts ? karts->getKart(kartIndex) : nullptr;
    if (kart != nullptr)
        ai->resetDriverForKart(*kart);
}

void GameKartServices::onAiKartHit(Player& player, uint32_t kind)
{
    auto* ai = static_cast<AIManagerSystem*>(aiCache.find(game, &AIManagerSystem::typeInfo));
    // A player without a kart has nothing for the AI to react to, so the hit is dropped.
    if (ai != nullptr && player.getKart() != nullptr)
        ai->onKartHit(*player.getKart(), kind);
}

void GameKartServices::assignPlayerInput(Kart& kart)
{
    const Player* player = kart.getPlayer();
    const QeGameComponent* component = kart.input.inputComponent;
    // A negative local index marks a player with no input slot here, and rejecting it also keeps
    // the unsigned cast below from turning -1 into a huge slot number. The component's type is
    // checked because the kart holds it as a plain game component.
    if (player == nullptr || player->getLocalIndex() < 0 || component == nullptr || game.inputModule == nullptr ||
        !component->getTypeInfo()->isA(&QeInputComponent::typeInfo))
        return;
    auto* input = static_cast<QeInputSystemModule*>(game.inputModule);
    // The slot keeps the devices the default assignment gave it.
    if (input->assignComponent(uint32_t(player->getLocalIndex()), *static_cast<const QeInputComponent*>(component)) == QE_OK)
        qeTraceChannel("KART", "Kart %u reads input player slot %d\n", kart.playerSlot, int(player->getLocalIndex()));
}

bool GameKartServices::isAiDriven(uint32_t kartIndex)
{
    const AIManagerSystem* ai = static_cast<AIManagerSystem*>(aiCache.find(game, &AIManagerSystem::typeInfo));
    const KartModule* karts = ai != nullptr ? getKartModule() : nullptr;
    const Kart* kart = karts != nullptr ? karts->getKart(kartIndex) : nullptr;
    // A kart can be non-null only when the AI was found above, so ai needs no test of its own.
    return kart != nullptr && ai->drivesKart(*kart);
}

bool GameKartServices::isDrivenHere(uint32_t playerSlot)
{
    const NetRaceCoordinator* coordinator = getRaceCoordinator();
    // Without a coordinator the answer is false for every slot, local players included.
    return coordinator != nullptr && coordinator->getPlayerFlag(playerSlot);
}

QePhysicsWorld* GameKartServices::getPhysicsWorld()
{
    QeModule* module = game.physicsSystem;
    // The module is held under its base type, so its real type is checked before the cast; a
    // module of another type counts as missing. The morpheme, viewport and attachment lookups do
    // the same.
    if (module == nullptr || !module->getTypeInfo()->isA(&QePhysicsSystemModule::typeInfo))
        return nullptr;
    return static_cast<QePhysicsSystemModule*>(module)->getWorld();
}

QeAnimMorphemeModule* GameKartServices::getMorphemeModule()
{
    QeModule* module = game.morpheme;
    if (module == nullptr || !module->getTypeInfo()->isA(&QeAnimMorphemeModule::typeInfo))
        return nullptr;
    return static_cast<QeAnimMorphemeModule*>(module);
}

// The record must begin with a GameMessageHeader, and size covers the whole record, header
// included. Without a message bus the message is dropped silently.
void GameKartServices::sendMessage(void* record, const char* name, uint32_t size)
{
    if (MessageSystem* bus = MessageSystem::getInstance())
        bus->send(static_cast<GameMessageHeader*>(record), name, size);
}

static QeViewportManagerModule* viewportManager(QeModule* module)
{
    if (module == nullptr || !module->getTypeInfo()->isA(&QeViewportManagerModule::typeInfo))
        return nullptr;
    return static_cast<QeViewportManagerModule*>(module);
}

uint32_t GameKartServices::getViewCount()
{
    QeViewportManagerModule* manager = viewportManager(game.viewportManager);
    return manager != nullptr ? manager->viewportCount() : 0;
}

bool GameKartServices::getViewCamera(uint32_t index, KartViewCamera* out)
{
    QeViewportManagerModule* manager = viewportManager(game.viewportManager);
    QeViewport* viewport = manager != nullptr ? manager->viewport(index) : nullptr;
    // On false nothing has been written to out.
    if (viewport == nullptr)
        return false;
    const QeCameraView& view = viewport->view;
    out->position = view.position;
    out->orientation = view.orientation;
    out->verticalFov = 2.0f * std::atan(view.width * 0.5f / (view.distanceA - view.distanceB));
    // A view of zero height gets aspect 1 instead of a division by zero; one of 1920 by 1080 gives
    // about 1.78.
    out->aspect = view.height != 0.0f ? view.width / view.height : 1.0f;
    out->nearClip = view.nearClip;
    out->farClip = view.farClip;
    return true;
}

Player* GameKartServices::getPlayerSlot(uint32_t slot)
{
    PlayerSystem* players = game.getPlayerSystem();
    return players != nullptr ? players->getPlayer(slot) : nullptr;
}

QEerrno GameKartServices::registerComponentFactory(QeComponentFactory& factory, QeIAllocPool& pool)
{
    QeComponentFactoryList* factories = game.getComponentFactories();
    // Without a factory list the caller gets QE_EINVAL and the factory is not registered.
    return factories != nullptr ? factories->add(factory, pool) : QE_EINVAL;
}

uint32_t GameKartServices::getFrameCounter()
{
    return game.getFrameCount();
}

float GameKartServices::getGameTime()
{
    return game.getGameTime();
}

GameKartServices::~GameKartServices()
{
    // The shadow came from the game's pool and must return to it, so that pool has to outlive
    // these services.
    if (renderShadow != nullptr)
        qeDeleteFromPool(game.getPool(), renderShadow);
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    // Handlers are unregistered only if the current dispatcher is the one they were registered
    // with. After the network system has been replaced or removed, the old dispatcher is gone and
    // must not be touched.
    if (network != nullptr && &network->getDispatcher() == messagesDispatcher)
        messages.unregisterMessages();
    if (network != nullptr && &network->getDispatcher() == raceMessagesDispatcher)
        raceMessages.unregisterMessages();
}

void GameKartServices::updateRenderShadow(Player& player, const QeVector4& position)
{
    // Only profile players count as local here. A player of another kind gets -1 and, like a local
    // index of 4 or more, casts no render shadow.
    const int32_t local = player.getKind() == Player::eTypeProfile ? player.getLocalIndex() : -1;
    if (local < 0 || local >= 4 || game.getPool() == nullptr)
        return;
    // Created on first use. If the pool has no room the pointer stays null and the next call tries
    // again.
    if (renderShadow == nullptr)
        renderShadow = qeNewFromPool<QeRenderShadow>(game.getPool());
    if (renderShadow != nullptr)
        renderShadow->update(position, uint32_t(local));
}

// Returns the handlers bound to the network system of the moment. The kart module is set on each
// call because it may have appeared or changed since the last one, and a change of dispatcher
// forces a fresh registration.
network::NetRaceKartMessages& GameKartServices::raceKartMessages()
{
    raceMessages.karts = getKartModule();
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    network::NetMessageDispatcher* dispatcher = network != nullptr ? &network->getDispatcher() : nullptr;
    if (dispatcher != raceMessagesDispatcher) {
        // The assignment wipes the whole object, the kart module included, so that has to be set
        // again on the next line.
        raceMessages = network::NetRaceKartMessages();
        raceMessages.karts = getKartModule();
        raceMessagesDispatcher = nullptr;
        // The dispatcher is remembered only after a successful registration. After a failure the
        // stored pointer stays null, differs from the live one on the next call and so causes
        // another attempt.
        if (dispatcher != nullptr && raceMessages.registerMessages(*dispatcher) == qevo::QE_OK)
            raceMessagesDispatcher = dispatcher;
    }
    return raceMessages;
}

// Follows the same scheme as raceKartMessages, with its own remembered dispatcher, so either set
// can be registered while the other still waits.
network::KartNetMessages& GameKartServices::kartMessages()
{
    messages.karts = getKartModule();
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    network::NetMessageDispatcher* dispatcher = network != nullptr ? &network->getDispatcher() : nullptr;
    if (dispatcher != messagesDispatcher) {
        // The old dispatcher went with its network system: forget it without touching it.
        messages = network::KartNetMessages();
        messages.karts = getKartModule();
        messagesDispatcher = nullptr;
        if (dispatcher != nullptr && messages.registerMessages(*dispatcher) == qevo::QE_OK)
            messagesDispatcher = dispatcher;
    }
    return messages;
}

int32_t GameKartServices::getNetworkRole()
{
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    // No network system reads as the offline role, so callers need no separate test for a game
    // without networking.
    return network != nullptr ? network->getNetworkRole() : network::kNetworkRoleOffline;
}

void GameKartServices::sendKartProgress(const KartProgressReport& report)
{
    kartMessages().sendProgress(report);
}

void GameKartServices::sendKartPair(uint32_t message, uint32_t a, uint32_t b)
{
    kartMessages().sendPair(message, a, b);
}

void GameKartServices::sendKartAction(Kart& kart, uint32_t action)
{
    // The action takes effect on the local kart first and is then sent, so the local result does
    // not wait for the network. sendKartDamageState differs: it only sends, and the caller must
    // change the kart itself.
    kart.applyKartAction(action);
    raceKartMessages().sendKartAction(kart.playerSlot, action);
}

void GameKartServices::sendKartDamageState(Kart& kart, uint32_t state)
{
    raceKartMessages().sendDamageState(kart.playerSlot, state);
}

bool GameKartServices::getBoostSetting()
{
    const RaceManagerSystem* race = game.getRaceManager();
    // Any non-zero setting counts as on; without a race manager boost reads as off.
    return race != nullptr && race->getActiveSettings().boost != 0;
}

void GameKartServices::reportBoost(Kart& kart, uint32_t code)
{
    raceKartMessages().sendBoostReport(kart.playerSlot, code);
}

void GameKartServices::setViewportEffect(Player& player, const char* effect)
{
    if (EnvironmentSubSystem* environment = environmentSystem())
        environment->setViewportEffect(player.getLocalIndex(), effect);
}

void GameKartServices::playHudCue(Player& player, uint32_t cue, uint32_t argument)
{
    // The argument order changes here: the HUD takes the cue first and the player's local index
    // second.
    if (HudAudioSystem* hud = hudAudio())
        hud->playPlayerCue(cue, player.getLocalIndex(), argument);
}

void GameKartServices::playKartSound(Kart& kart, uint32_t eventId)
{
    if (HudAudioSystem* hud = hudAudio())
        hud->playKartSound(kart, eventId);
}

void GameKartServices::playDriverLine(Kart& kart, uint32_t line)
{
    if (HudAudioSystem* hud = hudAudio())
        hud->playKartLine(kart, line);
}

void GameKartServices::onKartMessage(Kart& kart, uint32_t kind)
{
    if (HudAudioSystem* hud = hudAudio())
        hud->onKartMessage(kart, kind);
}

void GameKartServices::routeKartSound(Kart& kart, uint32_t routingEvent)
{
    if (HudAudioSystem* hud = hudAudio())
        hud->routeKartSound(kart, routingEvent);
}

uint32_t GameKartServices::getLocalPlayerCount()
{
    HudAudioSystem* hud = hudAudio();
    // Without HUD audio this answers 1 player, whereas the router distance and the nearest
    // listener below fall back to 0.
    return hud != nullptr ? hud->getLocalPlayerCount() : 1;
}

float GameKartServices::getRouterDistance(Kart& kart)
{
    HudAudioSystem* hud = hudAudio();
    return hud != nullptr ? hud->getRouterDistance(kart) : 0.0f;
}

uint32_t GameKartServices::getNearestListener(Kart& kart)
{
    HudAudioSystem* hud = hudAudio();
    return hud != nullptr ? hud->getNearestListener(kart) : 0;
}

void GameKartServices::playPlayerChannelSound(Player& player, uint32_t eventId, uint32_t layout)
{
    if (HudAudioSystem* hud = hudAudio())
        hud->playPlayerSound(player.getLocalIndex(), eventId, layout);
}

bool GameKartServices::isEngineSoundOn()
{
    HudAudioSystem* hud = hudAudio();
    return hud != nullptr && hud->isRaceSounding();
}

void GameKartServices::setKartSoundParameter(Kart& kart, uint32_t parameterId, float value)
{
    if (HudAudioSystem* hud = hudAudio())
        hud->setKartSoundParameter(kart, parameterId, value);
}

uint32_t GameKartServices::getRaceState()
{
    const auto* flow = static_cast<const RaceFlowSystem*>(raceFlowCache.find(game, &RaceFlowSystem::typeInfo));
    // State 0 is also the answer without a race flow, so a caller cannot tell the two apart.
    return flow != nullptr ? uint32_t(flow->getState()) : 0;
}

PowerupSystem* GameKartServices::powerupSystem()
{
    auto* race = static_cast<RaceSystemPowerup*>(powerupCache.find(game, &RaceSystemPowerup::typeInfo));
    // The result is null in two cases: the race system is missing, or it holds no powerup system.
    // Callers have to test it either way.
    return race != nullptr ? race->getPowerupSystem() : nullptr;
}

bool GameKartServices::forcePowerupOfType(Kart& kart, uint32_t kind, uint32_t flag)
{
    PowerupSystem* system = powerupSystem();
    return system != nullptr && system->forcePowerupOfType(kart, kind, flag != 0);
}

bool GameKartServices::awardPowerup(Kart& kart, uint32_t excludedKind)
{
    PowerupSystem* system = powerupSystem();
    return system != nullptr && system->awardPowerup(kart, excludedKind);
}

void GameKartServices::applyAutoForce(Kart& kart)
{
    if (PowerupSystem* system = powerupSystem())
        system->applyAutoForce(kart);
}

void GameKartServices::removeHeldItem(Kart& kart)
{
    PowerupSystem* system = powerupSystem();
    PowerupType* held = kart.powerupHolder.held;
    // Only a powerup that the system still lists is released; a held pointer it does not list is
    // left as it is.
    if (system != nullptr && held != nullptr && system->isListed(held))
        system->releasePowerup(held);
}

PlayerHudData* GameKartServices::getHudData(Player& player)
{
    // Slots 0 to 11 have HUD data and a higher slot gives null. The pointer leads into this
    // object, so it must not be kept beyond the services' life.
    return player.slotIndex < 12 ? &hudData[player.slotIndex] : nullptr;
}

uint32_t GameKartServices::spawnModeEffect(uint32_t kind, const qevo::QeVector4& position)
{
    RaceSystemVFXSpawner* spawner = findGameSystem<RaceSystemVFXSpawner>(&game, "RaceSystemVFXSpawner");
    // The spawner takes three floats, so w is dropped.
    const float at[3] = {position.x, position.y, position.z};
    return spawner != nullptr ? spawner->spawnEffect(kind, at) : 0;
}

ParticleEffectSpawner* GameKartServices::getParticleEffectSpawner()
{
    QeModule* control = game.getWorldObjectControl();
    if (control == nullptr || !control->getTypeInfo()->isA(&QeWorldObjectControlModule::typeInfo) || game.getPool() == nullptr)
        return nullptr;
    // Bound again on each call, so the spawner follows the current control module and pool.
    // Handing out effects without this could leave it tied to a module that has been replaced.
    effects.bind(static_cast<QeWorldObjectControlModule*>(control), game.getPool());
    return &effects;
}

KartModelSpawner* GameKartServices::getModelSpawner()
{
    // One object serves both spawner interfaces. The call is made for its binding as well as its
    // null test, so the model spawner is never handed out unbound.
    return getParticleEffectSpawner() != nullptr ? &effects : nullptr;
}

AttachmentHelper* GameKartServices::getAttachmentHelper(Kart& kart)
{
    QeModule* module = game.getAttachSystem();
    if (module == nullptr || !module->getTypeInfo()->isA(&QeAttachmentSystemModule::typeInfo))
        return nullptr;
    // Helpers are requested by player slot, along with the kart and the attachment system.
    return attachments.helperFor(kart, kart.playerSlot, static_cast<QeAttachmentSystemModule*>(module)->getSystem());
}

// Translates the kart's blob into the skid-mark system's arguments. The result is posted even when
// the blob is hidden, so that the handle learns it is no longer visible.
void GameKartServices::updateBlob(uint16_t handle, const KartBlob& blob)
{
    KartSkidMarksSubSystem* skids = getSkidMarks();
    if (skids == nullptr)
        return;
    // The blob's first half-size spans its side axis, the second its forward axis.
    SkidBlobArgs args = {};
    args.centre = blob.centre;
    // The axes swap places on the way: index 1 becomes the tangent and index 0 the binormal. The
    // two half-sizes below must keep the same pairing, or the blob would be stretched along the
    // wrong axis.
    args.tangent = blob.axes[1];
    args.binormal = blob.axes[0];
    args.materialChoice = 0;
    // An active blob that has faded to alpha 0 is reported as not visible.
    args.visible = blob.active != 0 && blob.alpha > 0.0f;
    args.scale = blob.halfSize[0];
    args.radius = blob.halfSize[1];
    // Black, with the opacity scaled down: a blob at alpha 0.5 darkens with 0.3, and one at full
    // alpha with 0.6.
    args.tint = QeVector4{0.0f, 0.0f, 0.0f, kBlobShade * blob.alpha};
    skids->postBlob(handle, args);
}

KartSkidMarksSubSystem* GameKartServices::getSkidMarks()
{
    return static_cast<KartSkidMarksSubSystem*>(skidMarksCache.find(game, &KartSkidMarksSubSystem::typeInfo));
}

KickUpSubSystem* GameKartServices::getKickUp()
{
    return static_cast<KickUpSubSystem*>(kickUpCache.find(game, &KickUpSubSystem::typeInfo));
}

EnvironmentSubSystem* GameKartServices::environmentSystem()
{
    return static_cast<EnvironmentSubSystem*>(environmentCache.find(game, &EnvironmentSubSystem::typeInfo));
}

bool GameKartServices::isWetWeatherOn()
{
    const EnvironmentSubSystem* environment = environmentSystem();
    return environment != nullptr && environment->isWetWeatherOn();
}

bool GameKartServices::isMirrorMode()
{
    const EnvironmentSubSystem* environment = environmentSystem();
    return environment != nullptr && environment->isMirrorMode();
}

void GameKartServices::setWetWeather(bool on)
{
    EnvironmentSubSystem* environment = environmentSystem();
    if (environment == nullptr)
        return;
    if (on)
        environment->beginWetWeather();
    else
        environment->endWetWeather();
}

bool GameKartServices::wetWeatherSlowsNobody()
{
    const RaceManagerSystem* race = game.getRaceManager();
    return race != nullptr && race->wetWeatherSlowsNobody != 0;
}

uint32_t GameKartServices::layWetWeatherPuddles(Kart& owner)
{
    SpawnerSystem* spawners = game.findSystem<SpawnerSystem>();
    // The qualifier is needed because this method hides the free function of the same name. Before
    // :: only namespaces and types are considered, so game means the namespace here and not the
    // member.
    return spawners != nullptr ? game::layWetWeatherPuddles(*spawners, owner) : 0;
}

bool GameKartServices::listenForResultsClosed(void (*function)(void*), void* object, bool listen)
{
    qevo::QeModule* module = game.getUIModule();
    qevo::QeUISystem* ui = module != nullptr && module->getTypeInfo()->isA(&qevo::QeUIModule::typeInfo)
                               ? static_cast<qevo::QeUIModule*>(module)->getUISystem()
                               : nullptr;
    // False without a UI system, whether the caller is adding or removing.
    if (ui == nullptr)
        return false;
    if (listen)
        return ui->addFlowCallback(kResultsClosedFlowPoint, function, object) == qevo::QE_OK;
    // Removal takes the same function and object as the registration did. Its outcome is not
    // checked, so true here means only that the UI was there to ask.
    ui->removeFlowCallback(kResultsClosedFlowPoint, function, object);
    return true;
}

uint32_t GameKartServices::getPlayerTeam(Player& player)
{
    return TeamPickup::teamOf(&player);
}

// Walks from the spawner system to the spawned object and then to the TeamPickup among its
// parent's components, giving null as soon as a link is missing. The void pointer returned is a
// TeamPickup, and a caller must cast it back to exactly that type.
void* GameKartServices::spawnTeamPickup(const qevo::QeMatrix4& transform, Kart& kart, uint32_t team)
{
    SpawnerSystem* spawners = game.findSystem<SpawnerSystem>();
    ObjectSpawner* spawner = spawners != nullptr ? spawners->getObjectSpawner(kSpawnTeamPickup) : nullptr;
    // The matrix is passed as a pointer to its first float, which relies on its rows lying one
    // after another in memory.
    SpawnableObjectComponent* object = spawner != nullptr ? spawner->spawnAndSync(&transform.row[0].x, 0, 0, 0) : nullptr;
    qevo::QeGameComponent* found =
        object != nullptr && object->parent != nullptr ? object->parent->findComponent(&TeamPickup::typeInfo) : nullptr;
    TeamPickup* pickup = static_cast<TeamPickup*>(found);
    if (pickup == nullptr)
        return nullptr;
    pickup->dropBehindKart(kart);
    pickup->setTeam(team);
    // The drop is counted last, so a spawn that produced no pickup never reaches the count.
    if (pickup->system != nullptr)
        pickup->system->countTeamDrop();
    return pickup;
}

uint32_t GameKartServices::getActiveSafetyCarCount()
{
    const auto* weapons = static_cast<const RaceSystemWeapons*>(weaponsCache.find(game, &RaceSystemWeapons::typeInfo));
    // No weapons system means no live safety cars, so the count is 0.
    return weapons != nullptr ? weapons->countLiveSafetyCars() : 0;
}

void GameKartServices::recallSafetyCar()
{
    auto* weapons = static_cast<RaceSystemWeapons*>(weaponsCache.find(game, &RaceSystemWeapons::typeInfo));
    if (weapons != nullptr)
        weapons->renewSafetyCar();
}

void GameKartServices::setAimerShown(Kart& kart, bool shown)
{
    auto* weapons = static_cast<RaceSystemWeapons*>(game.findSystem(&RaceSystemWeapons::typeInfo));
    if (weapons != nullptr)
        weapons->setKartAimerShown(kart, shown);
}

void GameKartServices::updateAimer(Kart& kart, float dt)
{
    (void)dt;
    auto* weapons = static_cast<RaceSystemWeapons*>(game.findSystem(&RaceSystemWeapons::typeInfo));
    // The weapons system works from the kart alone, so the time step plays no part here.
    if (weapons != nullptr)
        weapons->updateKartAimer(kart);
}

const TrackSpace* GameKartServices::getTrackSpace()
{
    TrackSpaceSystem* system = TrackSpaceSystem::getInstance();
    // Track space 0 is the one karts use; it is null until the track-space system exists.
    return system != nullptr ? system->getTrackSpace(0) : nullptr;
}

qevo::QEerrno GameKartServices::collectInsideZone(qevo::QeGameComponent& zone,
                                                 qevo::QeArray<qevo::QeGameComponent*>& objects)
{
    // A zone of another type is not an error: the result is QE_OK and the array is left as it
    // came. Success therefore does not prove that the zone was searched.
    if (!zone.getTypeInfo()->isA(&qevo::QeStaticPhysicsComponent::typeInfo))
        return qevo::QE_OK;
    return static_cast<qevo::QeStaticPhysicsComponent&>(zone).collectInside(objects, kTriggerQueryFlags);
}

void GameKartServices::handSplineJumpToObject(qevo::QeGameComponent& object, const PathSpline* path, float rideTime)
{
    // Only a hierarchy can be searched for components. An object of another type, or one without a
    // safety car component, ignores the jump.
    if (!object.getTypeInfo()->isA(&qevo::QeGameComponentHierarchy::typeInfo))
        return;
    qevo::QeGameComponent* car =
        static_cast<qevo::QeGameComponentHierarchy&>(object).findComponent(&SafetyCarPowerupComponent::typeInfo);
    if (car != nullptr)
        static_cast<SafetyCarPowerupComponent*>(car)->followSpline(path, rideTime);
}

uint32_t GameKartServices::getRaceMode()
{
    const RaceManagerSystem* race = game.getRaceManager();
    // A negative mode would become a huge number once unsigned, so -1 reads as 0, as does a
    // missing race manager; mode 3 stays 3.
    return race != nullptr && race->raceMode >= 0 ? uint32_t(race->raceMode) : 0;
}

int32_t GameKartServices::getDamageOption()
{
    RaceManagerSystem* race = game.getRaceManager();
    return race != nullptr ? race->getSetupManager().active.damageOption : 0;
}

bool GameKartServices::isDamageSystemActive()
{
    const RaceManagerSystem* race = game.getRaceManager();
    const RaceGameSubsystem* damage = race != nullptr ? race->getLinks().damage : nullptr;
    // The damage system has to be both linked to the race and active; being linked alone is not
    // enough.
    return damage != nullptr && damage->active != 0;
}

int32_t GameKartServices::getTeamMode()
{
    const RaceManagerSystem* race = game.getRaceManager();
    return race != nullptr ? race->teamMode : 0;
}

void GameKartServices::playRestartCue()
{
    HudAudioSystem* hud = hudAudio();
    PlayerSystem* players = game.getPlayerSystem();
    if (hud == nullptr)
        return;
    uint32_t local = 0;
    for (uint32_t slot = 0; players != nullptr && slot < PlayerSystem::kSlotCount; ++slot) {
        const Player* player = players->getPlayer(slot);
        // Only profile players with a local index count. The loop condition tests players, so a
        // missing player system simply leaves the count at 0.
        if (player != nullptr && player->getKind() == Player::eTypeProfile && player->getLocalIndex() >= 0)
            ++local;
    }
    // The cue plays once for each local player and at least once: two local players among ten
    // computer ones give two plays, and no local player gives one.
    for (uint32_t i = 0; i < (local > 0 ? local : 1); ++i)
        hud->playCue(49);
}

float GameKartServices::getWeaponDamage(uint32_t kind)
{
    return weaponDamageOfKind(kind);
}

uint32_t GameKartServices::listWeaponsInUse(uint32_t pool, KartWeaponInUse* out, uint32_t max)
{
    return weaponsInUseOfPool(pool, out, max);
}

void GameKartServices::sendHintMessage(uint32_t playerSlot, uint32_t message, bool shown)
{
    // The record lives on the stack, so its address is good only until this method returns.
    GameMessage record;
    record.set(playerSlot, message, shown, "", 0xFFFFFFFFu);
    sendMessage(&record, "OSDONSCREENMESSAGE", sizeof record);
}

void GameKartServices::countHitTaken(Player& player, uint32_t baseKind)
{
    if (StatsManagerModule* stats = findGameSystem<StatsManagerModule>(&game, "StatsManagerModule"))
        if (player.getLocalIndex() >= 0)
            stats->incrementCounter(uint32_t(player.getLocalIndex()), baseKind, false);
}

void GameKartServices::drawDebugText(float x, float y, const char* text)
{
    // The arguments change order here, text first, and the line is drawn in opaque white.
    debugDrawTextShadowed(text, x, y, 0xFFFFFFFFu);
}

} // namespace game
