// Type records, pools and flags of the HUD's systems, and the HUD audio system's helpers.
#include "osd/HudSystems.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "audio/AudioAssetGroupManager.h"
#include "audio/AudioSlotTable.h"
#include "audio/DriverVoicePlayer.h"
#include "audio/GameAudioPlayer.h"
#include "osd/HudAudioComponents.h"
#include "osd/HudAudioServices.h"
#include "audio/SoundCueTable.h"
#include "audio/SplitScreenAudioRouter.h"
#include "audio/TriggerHudAudioEvent.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/presentation/AudioSequencerNode.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "game_event_structure/Player.h"
#include "kart/component/Kart.h"
#include "states/GameFlowSystems.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <cmath>
#include <cstring>
#include <lua.h>

namespace game {

using namespace qevo;

namespace {

// Drives the HUD's sound from race and world events: it owns the cue table, player, bank slots,
// split-screen router, driver voices and music state, and forwards requests to them. initialise
// takes the pools, builds these helpers in dependency order, then sets up the message queue and
// the script global; shutdown takes them down so that users go before what they use. World and
// race start fill the cue table and load banks, and update then moves loading, music, voices and
// routing on each frame. Most entry points tolerate missing helpers, because a failed initialise
// leaves a partial set until shutdown.
enum HudAudioPool : uint32_t { kPoolGame = 0, kPoolRace = 1 };
// Global events for the speaker mode.
constexpr uint32_t kSpeakerModeStereo = 0x326E7AE6u;
constexpr uint32_t kSpeakerModeOther = 0xDA7530B6u;
constexpr int32_t kSpeakerModeUnknown = 0;
constexpr int32_t kSpeakerModeTwoChannels = 2;

// The race music's asset groups (slots 28-30) and the start and stop events of their banks.
const char* const kRaceMusicGroups[AudioAssetGroupKeys::kGroups] = {"music_race_1", "music_race_2", "music_race_3"};
// The three arrays belong together by index: startRaceMusic copies entry i of each into group i of
// the keys.
constexpr uint32_t kRaceMusicStart[AudioAssetGroupKeys::kGroups] = {0xd5edf4fdu, 0x22e831beu, 0x6fe26e7fu};
constexpr uint32_t kRaceMusicStop[AudioAssetGroupKeys::kGroups] = {0x4c4d0935u, 0x4ea231d6u, 0x50f75a77u};

// The option cues and the sound events of the race's own cues.
enum : uint32_t {
    // Cue numbers go through playPlayerCue to the cue table, while the event ids at the end go
    // straight to postSoundEvent.
    kCueEffectsChanged = 0,
    kCueOptionSet = 1,
    kCueOptionCleared = 2,
    kCueEffectsOther = 7,
    kCueEffectsFirst = 8, // 0.1; up to 17 for 1.0
    kCueMusicLowest = 18,
    kCueMusicLow = 19,
    kCueMusicFirstBand = 20,
    kCueMusicHighest = 28,
    // A category passed along with a cue, not a cue number itself.
    kCueCategoryPlayer = 3,
    kRaceLoopStartEvent = 0xEE4CEC79u,
    kRaceLoopStopEvent = 0xB7EA7AF7u,
    kRaceOneShotEvent = 0xEE4D78DAu,
};
constexpr int32_t kRaceStateFinished = 3;
constexpr const char* kScriptGlobal = "__bgm";

} // namespace

const QeObjectTypeInfo HudAudioSystem::typeInfo("HudAudioSystem", "HudAudioSystem", &GameSubsystem::typeInfo);
// The order must match HudAudioPool, whose values index the taken pools.
static const GameSubsystemPool s_hudAudioSystemPools[] = {{"UPDATE", "AUDIO_GAME"}, {"UPDATE", "AUDIO_RACE"}};
const GameSubsystemPools HudAudioSystem::pools = {s_hudAudioSystemPools, 2};

HudAudioSystem::HudAudioSystem() = default;

HudAudioSystem::~HudAudioSystem()
{
    shutdown();
}

const QeObjectTypeInfo* HudAudioSystem::getType() const
{
    return &typeInfo;
}

// Takes effect when called before initialise, because createHelpers makes its own service for a
// pointer that is still null and hands the pointers to the other helpers. Services set here stay
// the caller's and are not deleted by shutdown.
void HudAudioSystem::setServices(AudioRaceView* raceView, AudioAssetGroupLoader* groupLoader)
{
    race = raceView;
    loader = groupLoader;
}

QEerrno HudAudioSystem::initialise()
{
    QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    // Read before createHelpers, which copies the enabled flag into the voice player. Without a
    // configuration the members keep their values.
    if (const QeConfig* config = gameConfig(owner)) {
        config->getBool("Hud.audio", &enabled, true);
        config->getBool("Hud.allplayers", &allPlayers, false);
    }
    err = createHelpers();
    if (err == QE_OK)
        err = createQueue();
    if (err == QE_OK) {
        publishToScripts();
        active = 1;
    }
    return err;
}

// Protected: the light userdata is the system. Its class table is registered under the system's
// type name; a holder that cannot be made raises "Failed to create (ptr) ...".
int HudAudioSystem::bindScriptObject(lua_State* L)
{
    // publishToScripts passes the system's own pointer as the single argument. The class has to be
    // registered and closed before an object of it can be pushed.
    void* system = lua_touserdata(L, 1);
    QeScriptClassBinder binder(L, typeInfo.getShortName());
    binder.addMethod("play", static_cast<QeScriptIntMethod>(&HudAudioSystem::scriptPlay))
        .addMethod("stop", static_cast<QeScriptIntMethod>(&HudAudioSystem::scriptStop))
        .addMethod("stopAll", static_cast<QeScriptMethod>(&HudAudioSystem::scriptStopAll));
    binder.close();
    qeScriptPushObject(L, typeInfo.getShortName(), system);
    lua_setglobal(L, kScriptGlobal);
    return 0;
}

void HudAudioSystem::scriptPlay(void* self, int32_t track)
{
    // Just records the request. Another track number is ignored and leaves the earlier request
    // standing.
    if (track == 0 || track == 1)
        static_cast<HudAudioSystem*>(self)->requestedTrack = track;
}

void HudAudioSystem::scriptStop(void* self, int32_t track)
{
    if (track == 0 || track == 1)
        static_cast<HudAudioSystem*>(self)->requestedTrack = -1;
}

void HudAudioSystem::scriptStopAll(void*) {}

void HudAudioSystem::publishToScripts()
{
    QeScriptSystemModule* scripts =
        owner != nullptr ? static_cast<QeScriptSystemModule*>(owner->getScriptSystem()) : nullptr;
    if (scripts == nullptr || scripts->getApplicationEnvironment() == nullptr)
        return;
    // Remembered so that withdrawFromScripts clears the global only if this system set it.
    scriptsBound =
        scripts->callProtected(&HudAudioSystem::bindScriptObject, this, "HUD audio: \"__bgm\" cannot be bound") == QE_OK;
}

void HudAudioSystem::withdrawFromScripts()
{
    QeScriptSystemModule* scripts =
        owner != nullptr ? static_cast<QeScriptSystemModule*>(owner->getScriptSystem()) : nullptr;
    // The script object holds this system's address, so the global must go before the system does.
    if (scriptsBound && scripts != nullptr)
        scripts->clearGlobal(kScriptGlobal);
    scriptsBound = false;
}

QEerrno HudAudioSystem::createHelpers()
{
    QeIAllocPool* pool = taken[kPoolGame];
    // A service is made here only when none was set. The extra gameRace and gameLoader pointers
    // record ownership: shutdown deletes through them and never through race or loader.
    if (race == nullptr) {
        gameRace = qeNewFromPool<GameAudioRaceView>(pool, owner);
        race = gameRace;
    }
    if (loader == nullptr) {
        gameLoader = qeNewFromPool<GameAudioGroupLoader>(pool, owner, taken[kPoolRace]);
        loader = gameLoader;
    }
    if (race == nullptr || loader == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Order matters: the player takes a reference to the cues, and the voices take references to
    // the router and slots. Each is made only if what it refers to exists.
    cues = qeNewFromPool<SoundCueTable>(pool, 0);
    player = cues != nullptr ? qeNewFromPool<GameAudioPlayer>(pool, 0, *cues, race) : nullptr;
    slots = qeNewFromPool<AudioSlotTable>(pool, *taken[kPoolRace], *taken[kPoolGame], *loader);
    router = qeNewFromPool<SplitScreenAudioRouter>(pool, *race);
    voices = router != nullptr && slots != nullptr ? qeNewFromPool<DriverVoicePlayer>(pool, *race, *router, *slots) : nullptr;
    music = qeNewFromPool<AudioMusicState>(pool);
    if (gameRace != nullptr)
        gameRace->setRouter(router);
    // One test covers all the allocations. What did succeed stays in the members and is returned
    // to the pool by shutdown.
    if (cues == nullptr || player == nullptr || slots == nullptr || router == nullptr || voices == nullptr || music == nullptr)
        return qeSetErrno(QE_ENOMEM);
    voices->enabled = enabled;
    return QE_OK;
}

QEerrno HudAudioSystem::createQueue()
{
    QeIAllocPool* messages = findPool("UPDATE", "IXO_UPDATE_MESSAGE_QUEUE");
    QeIAllocPool* handlers = findPool("UPDATE", "IXO_UPDATE_MESSAGE_HANDLERMAP");
    if (messages == nullptr || handlers == nullptr)
        return QE_OK; // cues then come only by direct calls
    // Kept in its own member so the queue is later deleted from the pool it was made from.
    queuePool = taken[kPoolGame];
    queue = qeNewFromPool<QeMessageQueue>(queuePool, messages, handlers, kQueueName);
    if (queue == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // A queue without its handler would never play anything, so it is dropped again and the error
    // is returned.
    const QEerrno err = queue->registerHandler<TriggerHudAudioEvent>(&HudAudioSystem::onTriggerHudAudioEvent, this);
    if (err != QE_OK)
        qeDeleteFromPoolAndNull(queuePool, queue);
    return err;
}

uint32_t HudAudioSystem::onTriggerHudAudioEvent(void* self, QeMessage* message)
{
    const TriggerHudAudioEvent* event = static_cast<const TriggerHudAudioEvent*>(message);
    HudAudioSystem* system = static_cast<HudAudioSystem*>(self);
    // Goes straight to the player with category 0, so a cue sent by message does not show in
    // lastCue or the cue counters.
    if (system->player != nullptr)
        system->player->playCue(event->cue, event->player, 0);
    // Lets further handlers of the same message run.
    return QE_DISPATCH_CONTINUE;
}

QEerrno HudAudioSystem::registerComponentTypes()
{
    QeComponentFactoryList* list = owner != nullptr ? owner->getComponentFactories() : nullptr;
    // A missing list or pool is not an error: there is then nothing to register with.
    if (list == nullptr || taken[kPoolGame] == nullptr)
        return QE_OK;
    if (QeEventNodeFactoryRegistry* nodes = owner->getEventNodeRegistry()) {
        // The sequencer nodes come first, and an error there leaves the component factories
        // unregistered.
        const QEerrno err = registerAudioSequencerNodes(*nodes, *taken[kPoolGame], this);
        if (err != QE_OK)
            return err;
    }
    return registerHudAudioComponents(*list, *taken[kPoolGame], this);
}

bool HudAudioSystem::isFrontEndWorld() const
{
    const RaceManagerSystem* raceManager = owner != nullptr ? owner->getRaceManager() : nullptr;
    return raceManager != nullptr && strcmp(raceManager->getWorldName(), "frontend_world") == 0;
}

void HudAudioSystem::registerMusicOwner(AudioAssetGroupManager* manager)
{
    if (music != nullptr)
        music->registerManager(manager);
    // This list exists so that shutdown can tell managers still alive to forget their slots. A
    // manager past the limit is still known to the music state but is not in the list.
    if (groupManagerCount < kMaxGroupManagers)
        groupManagers[groupManagerCount++] = manager;
    else
        qeTraceChannel("GAME", "HudAudioSystem: more than %u audio asset-group managers\n", kMaxGroupManagers);
}

void HudAudioSystem::unregisterMusicOwner(AudioAssetGroupManager* manager)
{
    if (music != nullptr)
        music->unregisterManager(manager);
    for (uint32_t i = 0; i < groupManagerCount; ++i)
        if (groupManagers[i] == manager) {
            // The last entry fills the gap, so the order is not kept: removing A from A, B, C
            // leaves C, B.
            groupManagers[i] = groupManagers[--groupManagerCount];
            break;
        }
}

void HudAudioSystem::onGameValuesChanged()
{
    // The limits come from the game value database, so the voices keep their earlier limits until
    // it is ready.
    if (voices == nullptr || !isGameValueDatabaseReady())
        return;
    DriverVoicePlayer::Limits limits;
    limits.checkNumEntries = getGameValue("audio.sound_reservoir_limits.check_num_entries")->asInt();
    limits.maxTimeBetweenTriggers = getGameValue("audio.sound_reservoir_limits.max_time_between_triggers")->asFloat();
    limits.driverDepthCheck = getGameValue("audio.sound_reservoir_limits.driver_depth_check")->asInt();
    voices->setLimits(limits);
}

void HudAudioSystem::fillThemeCues()
{
    // Runs from update until the race music's bank has loaded, then once per loadRaceMusic, which
    // clears the flag.
    if (themeCuesFilled || slots == nullptr)
        return;
    const AudioSlotSound* raceMusic = slots->get(AudioSlotTable::kRaceMusic);
    if (raceMusic == nullptr || !raceMusic->isLoaded())
        return;
    cues->fillTheme(raceTheme);
    themeCuesFilled = true;
}

QEerrno HudAudioSystem::update(float timeStep)
{
    // Messages are dispatched even when the slots are missing. The slots are updated before the
    // theme cues are tried, so a bank that finishes loading in this frame has its cues filled in
    // the same frame.
    if (queue != nullptr)
        queue->dispatch();
    if (slots == nullptr)
        return QE_OK;
    slots->update();
    // A race that finished or ended leaves no loop sounding.
    if (race != nullptr && raceLoops > 0 && (race->getRaceState() >= kRaceStateFinished || race->getRaceState() == 0))
        stopAllLooping();
    fillThemeCues();
    music->update(timeStep, *slots);
    voices->age(timeStep);
    router->update();
    if (gameRace != nullptr)
        gameRace->placeEmitters();
    return QE_OK;
}

void HudAudioSystem::postSpeakerMode()
{
    const int32_t mode = qeSoundGetSpeakerMode();
    // After one failed post no further attempt is made. An unknown mode is not a failure, so the
    // next world start asks again.
    if (speakerModeFailed || mode == kSpeakerModeUnknown)
        return;
    QeSoundEventDescriptionHandle event;
    qeSoundFindEvent(event, mode == kSpeakerModeTwoChannels ? kSpeakerModeStereo : kSpeakerModeOther);
    if (qeSoundPostEvent(event) != QE_OK)
        speakerModeFailed = true;
}

void HudAudioSystem::onWorldStart(bool frontEnd)
{
    if (cues == nullptr)
        return;
    // The cue table is filled for the kind of world before the player makes its channels.
    if (frontEnd)
        cues->fillFrontEnd();
    else
        cues->fillRace();
    player->createChannels();
    postSpeakerMode();
}

void HudAudioSystem::onWorldEnd()
{
    if (player != nullptr)
        player->destroyChannels();
}

// The race cues are filled first and the theme's cues follow from update once its bank has loaded.
// The order is undone by onRaceEnd, which must run before the next race can start its music
// afresh.
void HudAudioSystem::onRaceBegin(uint32_t theme)
{
    onWorldStart(false);
    loadRaceMusic(theme);
    if (voices != nullptr)
        voices->loadVoiceBanks();
    startRaceMusic();
}

// The race's music as a placed asset-group manager would play it: the first group loads at
// once and "start_music" waits for it.
void HudAudioSystem::startRaceMusic()
{
    // A manager still present means the music is already set up, so a second call does nothing.
    if (raceMusic != nullptr || slots == nullptr || taken[kPoolRace] == nullptr)
        return;
    AudioAssetGroupKeys keys;
    for (uint32_t i = 0; i < AudioAssetGroupKeys::kGroups; ++i) {
        // At most kNameBytes - 1 characters are written, so the last byte keeps the value the keys
        // were constructed with.
        std::strncpy(keys.groups[i], kRaceMusicGroups[i], AudioAssetGroupKeys::kNameBytes - 1);
        keys.start[i] = kRaceMusicStart[i];
        keys.stop[i] = kRaceMusicStop[i];
    }
    raceMusic = qeNewFromPool<AudioAssetGroupManager>(taken[kPoolRace], *slots);
    if (raceMusic == nullptr)
        return;
    // On failure the manager has not been registered yet, so it can be deleted without
    // unregistering.
    if (raceMusic->initialise(keys) != QE_OK) {
        qeTraceChannel("GAME", "HudAudioSystem: the race music's asset groups cannot be set up\n");
        qeDeleteFromPoolAndNull(taken[kPoolRace], raceMusic);
        return;
    }
    // Registered before the pin starts it, so the music state knows the manager when the music is
    // asked for.
    registerMusicOwner(raceMusic);
    raceMusic->onPin(AudioAssetGroupManager::pinId("start_music"));
}

void HudAudioSystem::stopRaceMusic()
{
    if (raceMusic == nullptr)
        return;
    // Deactivated while its slots still exist, then unregistered, then deleted. Deleting it first
    // would leave its address in the music state and the manager list.
    raceMusic->deactivate();
    unregisterMusicOwner(raceMusic);
    qeDeleteFromPoolAndNull(taken[kPoolRace], raceMusic);
}

// Voices and music go before the channels, which onWorldEnd destroys last.
void HudAudioSystem::onRaceEnd()
{
    if (voices != nullptr)
        voices->unloadVoiceBanks();
    unloadRaceMusic();
    stopRaceMusic();
    onWorldEnd();
}

void HudAudioSystem::loadRaceMusic(uint32_t theme)
{
    const char* bank = raceMusicBank(theme);
    // A theme without a bank leaves the previous theme, its cues and its music as they are.
    if (bank == nullptr || slots == nullptr)
        return;
    raceTheme = theme;
    // Cleared before loading, so that update fills the cues for the new theme when the bank
    // arrives.
    themeCuesFilled = false;
    if (AudioSlotSound* sound = slots->create(bank, AudioSlotTable::kRaceMusic))
        sound->load();
}

void HudAudioSystem::unloadRaceMusic()
{
    if (AudioSlotSound* sound = slots != nullptr ? slots->get(AudioSlotTable::kRaceMusic) : nullptr)
        sound->unload();
}


uint32_t HudAudioSystem::musicLevelCue(float level)
{
    // In thousandths, so a band's lower bound (0.15, 0.25 ...) falls in that band.
    const long thousandths = std::lround(double(level) * 1000.0);
    // The two ends are single cues and the middle is cut into bands of 100. A level of 0.05 gives
    // 18, 0.1 gives 19, 0.25 gives 20 + (250 - 150) / 100 = 21, 0.94 gives 27 and 0.95 gives 28.
    if (thousandths <= 50)
        return kCueMusicLowest;
    if (thousandths < 150)
        return kCueMusicLow;
    if (thousandths >= 950)
        return kCueMusicHighest;
    return kCueMusicFirstBand + uint32_t((thousandths - 150) / 100);
}

uint32_t HudAudioSystem::effectsLevelCue(float level)
{
    for (uint32_t tenth = 1; tenth <= 10; ++tenth) {
        // Compared exactly, so the level must be the nearest float to a tenth: 0.3 gives 8 + 3 - 1
        // = 10, while 0 or 0.35 gives 7. A level built up by repeated additions can miss its tenth
        // by the last bit.
        if (level == float(tenth) / 10.0f)
            return kCueEffectsFirst + tenth - 1;
    }
    return kCueEffectsOther;
}

// Acts on changes alone, and stores each new value before playing, so repeating the same settings
// is silent. playNow holds back the effects-changed and option cues, but the two level cues are
// played regardless.
void HudAudioSystem::setRaceAudioLevel(float musicLevel, float effectsLevel, bool optionFlag, bool playNow)
{
    if (player == nullptr)
        return;
    if (musicLevel != lastMusicLevel) {
        lastMusicLevel = musicLevel;
        playCue(musicLevelCue(musicLevel));
    }
    if (effectsLevel != lastEffectsLevel) {
        lastEffectsLevel = effectsLevel;
        if (playNow)
            playPlayerCue(kCueEffectsChanged, 0, kCueCategoryPlayer);
        playPlayerCue(effectsLevelCue(effectsLevel), 0, kCueCategoryPlayer);
    }
    if (optionFlag != audioOptionFlag) {
        // Stored even when playNow is false, so the change is not announced by a later call.
        audioOptionFlag = optionFlag;
        if (playNow)
            playPlayerCue(optionFlag ? kCueOptionSet : kCueOptionCleared, 0, kCueCategoryPlayer);
    }
}

void HudAudioSystem::postSoundEvent(uint32_t eventId)
{
    QeSoundEventDescriptionHandle event;
    // An id the sound system does not know is skipped without a message.
    if (qeSoundFindEvent(event, eventId) == QE_OK)
        qeSoundPostEvent(event);
}

void HudAudioSystem::requestRaceAudioCue(uint32_t kind)
{
    // Ignored once the race has finished. Loops still counted then are ended by update through
    // stopAllLooping, not by their own stop requests.
    if (race != nullptr && race->getRaceState() >= kRaceStateFinished)
        return;
    switch (kind) {
    case kRaceCueLoopStart:
        // Loops are counted so that overlapping ones share a single sound: start, start, stop,
        // stop posts the start event on the first call and the stop event on the last.
        if (raceLoops++ == 0)
            postSoundEvent(kRaceLoopStartEvent);
        break;
    case kRaceCueLoopStop:
        // The test before the decrement keeps a stop without a start from wrapping the unsigned
        // count.
        if (raceLoops > 0 && --raceLoops == 0)
            postSoundEvent(kRaceLoopStopEvent);
        break;
    case kRaceCueOneShot:
        postSoundEvent(kRaceOneShotEvent);
        break;
    default:
        break;
    }
}

void HudAudioSystem::stopAllLooping()
{
    // One stop event is enough whatever the count, because one start event was posted for all of
    // them.
    if (raceLoops > 0)
        postSoundEvent(kRaceLoopStopEvent);
    raceLoops = 0;
}

void HudAudioSystem::playCue(uint32_t cue)
{
    playPlayerCue(cue, 0, 0);
}

void HudAudioSystem::playPlayerCue(uint32_t cue, int32_t localPlayer, uint32_t category)
{
    // The cue is recorded and counted before the player is checked, so the counters also cover
    // cues that could not sound. Numbers from kCues up are counted in the total but have no
    // counter of their own.
    lastCue = cue;
    ++cueCount;
    if (cue < kCues)
        ++playedCount[cue];
    qeTraceChannel("GAME", "HUD cue %u\n", cue);
    if (player != nullptr && localPlayer >= 0)
        player->playCue(cue, uint32_t(localPlayer), category);
}

void HudAudioSystem::playKartSound(const Kart& kart, uint32_t eventId)
{
    // Asking for the emitter makes it if the kart has not sounded before.
    QeSoundGameObject* emitter = race != nullptr ? race->getKartEmitter(kart.playerSlot) : nullptr;
    QeSoundEventDescriptionHandle event;
    if (emitter == nullptr || qeSoundFindEvent(event, eventId) != QE_OK || !emitter->playEvent(event))
        return;
    qeTraceChannel("GAME", "kart %u sound 0x%08x at %.3f s of the sound output\n", kart.playerSlot, eventId,
                   qeSoundOutputSeconds());
    // In split screen a new sound is heard by the nearest local player until the kart's sound
    // block routes it otherwise.
    AudioKartState state;
    // The routing event is played after the sound, on the same emitter, and only in a split
    // layout.
    if (router != nullptr && race->getLayout() != 0 && race->getKart(kart.playerSlot, &state)) {
        QeSoundEventDescriptionHandle route = router->triggerForKartSound(state.position);
        if (route.isValid())
            emitter->playEvent(route);
    }
}

void HudAudioSystem::routeKartSound(const Kart& kart, uint32_t routingEvent)
{
    QeSoundGameObject* emitter = race != nullptr ? race->getKartEmitter(kart.playerSlot) : nullptr;
    AudioKartState state;
    // An emitter can be non-null only when race is set, so race needs no test of its own here.
    if (emitter == nullptr || router == nullptr || !race->getKart(kart.playerSlot, &state))
        return;
    QeSoundEventDescriptionHandle event;
    // 0 asks the router to choose by the kart's position; any other value names the routing event
    // itself.
    if (routingEvent == 0)
        event = router->triggerForKartSound(state.position);
    else if (qeSoundFindEvent(event, routingEvent) != QE_OK)
        return;
    emitter->playEvent(event);
}

uint32_t HudAudioSystem::getLocalPlayerCount()
{
    // Without a race view a single local player is assumed.
    return race != nullptr ? race->getLocalPlayerCount() : 1;
}

float HudAudioSystem::getRouterDistance(const Kart& kart)
{
    AudioKartState state;
    if (router == nullptr || race == nullptr || !race->getKart(kart.playerSlot, &state))
        return 0.0f;
    const float distance = router->distanceToNearestPlayer(state.position);
    // A negative distance from the router becomes 0, the same answer as for a kart that cannot be
    // found.
    return distance > 0.0f ? distance : 0.0f;
}

uint32_t HudAudioSystem::getNearestListener(const Kart& kart)
{
    AudioKartState state;
    if (router == nullptr || race == nullptr || !race->getKart(kart.playerSlot, &state))
        return 0;
    const int32_t player = router->nearestPlayer(state.position);
    // 0 means the first local player and also stands in when no nearest player is found.
    return player > 0 ? uint32_t(player) : 0;
}

void HudAudioSystem::playPlayerSound(int32_t localPlayer, uint32_t eventId, uint32_t layout)
{
    QeSoundEventDescriptionHandle event;
    // Plays the event directly, without the cue table or the cue counters.
    if (player != nullptr && localPlayer >= 0 && qeSoundFindEvent(event, eventId) == QE_OK)
        player->play(event, uint32_t(localPlayer), layout);
}

bool HudAudioSystem::isRaceSounding()
{
    return race != nullptr && race->getRaceState() != 0;
}

void HudAudioSystem::setKartSoundParameter(const Kart& kart, uint32_t parameterId, float value)
{
    // Makes the emitter if needed, so a parameter can be set before the kart's first sound.
    if (QeSoundGameObject* emitter = race != nullptr ? race->getKartEmitter(kart.playerSlot) : nullptr)
        emitter->setGameParameter(parameterId, value);
}

void HudAudioSystem::onKartMessage(const Kart& kart, uint32_t kind)
{
    if (voices != nullptr)
        voices->onKartMessage(kart.playerSlot, kind);
}

void HudAudioSystem::playKartLine(const Kart& kart, uint32_t kind)
{
    const Player* owner = kart.getPlayer();
    // A kart without a player or with a remote one says nothing from here; its messages still
    // reach the voices through onKartMessage.
    if (voices != nullptr && owner != nullptr && owner->getKind() != Player::eTypeRemote)
        voices->playKartLine(kart.playerSlot, kind);
}

// Runs from the destructor as well, and copes with a set that createHelpers left incomplete.
// Sounds and music are stopped while the helpers that do it still exist.
QEerrno HudAudioSystem::shutdown()
{
    QeIAllocPool* pool = taken[kPoolGame];
    // Nodes made later, or still alive, no longer reach this system.
    if (QeEventNodeFactoryRegistry* nodes = owner != nullptr ? owner->getEventNodeRegistry() : nullptr)
        if (pool != nullptr)
            registerAudioSequencerNodes(*nodes, *pool, nullptr);
    // The nodes are not owned. With the count at 0, a node that unregisters later finds no entry
    // and changes nothing.
    sequencerNodeCount = 0;
    withdrawFromScripts();
    stopAllLooping();
    stopRaceMusic();
    if (voices != nullptr)
        voices->unloadVoiceBanks();
    // The voices go before the router, slots and race view they refer to, and the player before
    // the cues.
    qeDeleteFromPoolAndNull(pool, voices);
    qeDeleteFromPoolAndNull(pool, player);
    if (cues != nullptr)
        cues->invalidateAll();
    qeDeleteFromPoolAndNull(pool, cues);
    if (slots != nullptr)
        slots->releaseResidentMusic();
    qeDeleteFromPoolAndNull(pool, music);
    if (gameRace != nullptr)
        gameRace->setRouter(nullptr); // the router goes first; the emitters it tracked go with the view
    qeDeleteFromPoolAndNull(pool, router);
    // Managers owned by components may outlive this system, so they drop their slots before the
    // table is deleted. The race's own manager has already left the list in stopRaceMusic.
    for (uint32_t i = 0; i < groupManagerCount; ++i)
        groupManagers[i]->forgetSlots();
    groupManagerCount = 0;
    qeDeleteFromPoolAndNull(pool, slots);
    qeDeleteFromPoolAndNull(queuePool, queue);
    // Compared before the delete below, which sets gameRace to null. A race view supplied through
    // setServices does not match and keeps its pointer.
    if (gameRace != nullptr && race == gameRace)
        race = nullptr;
    if (gameLoader != nullptr && loader == gameLoader)
        loader = nullptr;
    // The race view and loader go last, since the helpers deleted above were built on them.
    qeDeleteFromPoolAndNull(pool, gameRace);
    qeDeleteFromPoolAndNull(pool, gameLoader);
    return QE_OK;
}

} // namespace game
