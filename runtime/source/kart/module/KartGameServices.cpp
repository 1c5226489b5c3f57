// The defaults: a game without the service.
#include "kart/module/KartGameServices.h"

#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "kart/track/KartTrackProgress.h"

namespace game {

// Supplies the answers a kart gets when nothing overrides a service: mostly null, zero, false or
// an empty body. A few defaults do real work by forwarding to another virtual method, to the kart
// module or to the kart itself, so overriding one method can change what another does. The
// progress, pair and placement messages all depend on getKartModule and are dropped while it
// returns null.
KartGameServices::~KartGameServices() = default;

KartModule* KartGameServices::getKartModule()
{
    return nullptr;
}

qevo::QePhysicsWorld* KartGameServices::getPhysicsWorld()
{
    return nullptr;
}

qevo::QeAnimMorphemeModule* KartGameServices::getMorphemeModule()
{
    return nullptr;
}

Player* KartGameServices::getPlayerSlot(uint32_t)
{
    return nullptr;
}

// Keeps neither the identity nor the kart pointer, so there is nothing for unregisterObject to
// undo.
void KartGameServices::registerObject(const uint8_t*, Kart*) {}

void KartGameServices::unregisterObject(const uint8_t*) {}

// The record is left untouched, so its bus header is filled only by an override.
void KartGameServices::sendMessage(void*, const char*, uint32_t) {}

uint32_t KartGameServices::getRaceMode()
{
    return 0;
}

// Answers true, unlike most of the yes-or-no defaults here, so power-ups count as in play without
// a race system.
bool KartGameServices::arePowerupsInPlay()
{
    return true;
}

uint32_t KartGameServices::getViewCount()
{
    return 0;
}

// Leaves the output camera unwritten; a caller may read it only after true.
bool KartGameServices::getViewCamera(uint32_t, KartViewCamera*)
{
    return false;
}

// Reports an error rather than QE_OK because the factory was not added anywhere.
qevo::QEerrno KartGameServices::registerComponentFactory(qevo::QeComponentFactory&, qevo::QeIAllocPool&)
{
    return qevo::QE_EINVAL;
}

bool KartGameServices::isDrivenHere(uint32_t)
{
    return false;
}

bool KartGameServices::isAiDriven(uint32_t)
{
    return false;
}

uint32_t KartGameServices::getRaceState()
{
    return 0;
}

// A constant counter never changes parity, so work that alternates on it stays on the same side.
uint32_t KartGameServices::getFrameCounter()
{
    return 0;
}

void KartGameServices::startForceFeedback(Player&, uint32_t, const char*, float, float, uint32_t) {}

void KartGameServices::stopForceFeedback(Player&, uint32_t) {}

void KartGameServices::setPadIdle(Player&, bool) {}

void KartGameServices::setPlayerRaceFlag(Player&, uint8_t) {}

void KartGameServices::postKartIdle(uint32_t, bool) {}

void KartGameServices::addStatistic(Player&, uint32_t, float) {}
void KartGameServices::sendKartDamageState(Kart&, uint32_t) {}

void KartGameServices::setStatistic(Player&, uint32_t, float) {}

void KartGameServices::updateRenderShadow(Player&, const qevo::QeVector4&) {}

void KartGameServices::setHudDamageState(Player&, uint32_t) {}

void KartGameServices::updateBlob(uint16_t, const KartBlob&) {}

void KartGameServices::setKartCameraValue(Kart&, uint32_t) {}

void KartGameServices::playKartSound(Kart&, uint32_t) {}

void KartGameServices::playKartSoundEntry(Kart& kart, uint32_t entry)
{
    // Event 0 means the entry has no sound and is skipped. Other events go through the virtual
    // playKartSound, so an override of that method also receives table entries.
    if (const uint32_t eventId = KartAudio::eventOfEntry(entry))
        playKartSound(kart, eventId);
}

void KartGameServices::setKartSoundParameter(Kart&, uint32_t, float) {}

// Falls back to the main sound path, so surface sounds are still heard when only playKartSound is
// overridden.
void KartGameServices::playKartSurfaceSound(Kart& kart, uint32_t eventId)
{
    playKartSound(kart, eventId);
}

void KartGameServices::routeKartSound(Kart&, uint32_t) {}

uint32_t KartGameServices::getLocalPlayerCount()
{
    return 1;
}

float KartGameServices::getRouterDistance(Kart&)
{
    return 0.0f;
}

uint32_t KartGameServices::getNearestListener(Kart&)
{
    return 0;
}

bool KartGameServices::isKartCovered(Kart&)
{
    return false;
}

bool KartGameServices::isWetWeatherOn()
{
    return false;
}

bool KartGameServices::isKartUnderRainCloud(Kart&)
{
    return false;
}

KickUpSubSystem* KartGameServices::getKickUp()
{
    return nullptr;
}

void KartGameServices::playPlayerChannelSound(Player&, uint32_t, uint32_t) {}

bool KartGameServices::isEngineSoundOn()
{
    // Any race state other than 0 counts, not just a running race. The call is virtual, so
    // overriding getRaceState is enough to turn engine sound on.
    return getRaceState() != 0;
}

KartSkidMarksSubSystem* KartGameServices::getSkidMarks()
{
    return nullptr;
}

// The clock stands still: the difference between two readings is 0, so a wait measured by it does
// not elapse.
float KartGameServices::getRaceTime()
{
    return 0.0f;
}

float KartGameServices::getGameTime()
{
    return 0.0f;
}

// Not 0, because that value would make this machine the host.
int32_t KartGameServices::getNetworkRole()
{
    return 2;
}

// The report is applied inside the call, so the tracker has already changed when the caller
// continues.
void KartGameServices::sendKartProgress(const KartProgressReport& report)
{
    if (KartModule* module = getKartModule())
        kartApplyProgress(*module, report);
}

// The message number and the order of a and b pass through unchanged; kartApplyPair tells the two
// messages apart.
void KartGameServices::sendKartPair(uint32_t message, uint32_t a, uint32_t b)
{
    if (KartModule* module = getKartModule())
        kartApplyPair(*module, message, a, b);
}

void KartGameServices::resetDriverForKart(uint32_t) {}

const TrackSpace* KartGameServices::getTrackSpace()
{
    return nullptr;
}

// Finding nothing is a success here. The array is not cleared, so entries already in it remain.
qevo::QEerrno KartGameServices::collectInsideZone(qevo::QeGameComponent&, qevo::QeArray<qevo::QeGameComponent*>&)
{
    return qevo::QE_OK;
}

void KartGameServices::handSplineJumpToObject(qevo::QeGameComponent&, const PathSpline*, float) {}

// Takes effect before returning, so the caller must be ready for the kart to have moved.
void KartGameServices::sendKartPlacement(uint32_t kartIndex, const qevo::QeMatrix4& transform)
{
    if (KartModule* module = getKartModule())
        module->applyKartPlacement(kartIndex, transform);
}

int32_t KartGameServices::getTeamMode()
{
    return 0;
}

// -1 rather than 0, since 0 would be a valid place in the list; the same holds for
// getStandingsIndex.
int32_t KartGameServices::getTeamListIndex(const Player&)
{
    return -1;
}

int32_t KartGameServices::getStandingsIndex(const Player&)
{
    return -1;
}

int32_t KartGameServices::getStoredRank(const Player&)
{
    return 0;
}

void KartGameServices::playRestartCue() {}
bool KartGameServices::isMirrorMode()
{
    return false;
}

// The controls are not filled on false, so the caller has to keep or clear its own.
bool KartGameServices::getAiKartControls(Kart&, KartControls*)
{
    return false;
}

void KartGameServices::assignPlayerInput(Kart&) {}

bool KartGameServices::getKeyboardMouse(Kart&, KartMouseRecord*)
{
    return false;
}

void KartGameServices::setLookBehind(Kart&, bool) {}

bool KartGameServices::isCameraLookingBehind(Kart&)
{
    return false;
}

void KartGameServices::sendKartAction(Kart&, uint32_t) {}
bool KartGameServices::forcePowerupOfType(Kart&, uint32_t, uint32_t) { return false; }

bool KartGameServices::getBoostSetting()
{
    return false;
}

void KartGameServices::reportBoost(Kart&, uint32_t) {}

void KartGameServices::setViewportEffect(Player&, const char*) {}

ParticleEffectSpawner* KartGameServices::getParticleEffectSpawner()
{
    return nullptr;
}

KartModelSpawner* KartGameServices::getModelSpawner()
{
    return nullptr;
}

AttachmentHelper* KartGameServices::getAttachmentHelper(Kart&)
{
    return nullptr;
}

void KartGameServices::feedViewportCamera(uint32_t, const qevo::QeMatrix4&, float) {}

bool KartGameServices::awardPowerup(Kart&, uint32_t)
{
    return false;
}

void KartGameServices::playHudCue(Player&, uint32_t, uint32_t) {}

void KartGameServices::setAimerShown(Kart&, bool) {}

void KartGameServices::updateAimer(Kart&, float) {}

void KartGameServices::playDriverLine(Kart&, uint32_t) {}

void KartGameServices::onKartMessage(Kart&, uint32_t) {}

// 0 is the normal damage option, yet isDamageSystemActive answers false; the two are separate
// questions.
int32_t KartGameServices::getDamageOption()
{
    return 0;
}

bool KartGameServices::isDamageSystemActive()
{
    return false;
}

PlayerHudData* KartGameServices::getHudData(Player&) { return nullptr; }
bool KartGameServices::isNoRouletteRace() { return false; }
void KartGameServices::onKartPowerupReceived(Kart&) {}
void KartGameServices::onKartPowerupChanged(Kart&) {}
void KartGameServices::countPowerupUse(Player&, uint32_t) {}
void KartGameServices::requestRaceAudioCue(uint32_t) {}
void KartGameServices::setWetWeather(bool) {}
bool KartGameServices::wetWeatherSlowsNobody() { return false; }
uint32_t KartGameServices::layWetWeatherPuddles(Kart&) { return 0; }
// The function and object are not stored, so the callback never comes and false tells the caller
// not to wait for it.
bool KartGameServices::listenForResultsClosed(void (*)(void*), void*, bool) { return false; }
uint32_t KartGameServices::getActiveSafetyCarCount() { return 0; }
void KartGameServices::recallSafetyCar() {}
void KartGameServices::removeHeldItem(Kart&) {}
void KartGameServices::applyAutoForce(Kart&) {}
uint32_t KartGameServices::getPlayerTeam(Player&) { return 0; }
void* KartGameServices::spawnTeamPickup(const qevo::QeMatrix4&, Kart&, uint32_t) { return nullptr; }
void KartGameServices::handOverTeamPickup(void*) {}
bool KartGameServices::profileBlocksFuel(Player&) { return false; }
bool KartGameServices::isHudVisible() { return false; }
void KartGameServices::sendOnScreenMessage(uint32_t, uint32_t) {}
// Acts on the kart directly, without the kart module. An override replaces this call, so it must
// reach the local tank itself if that tank is to hear the notice.
void KartGameServices::announceOutOfFuel(Kart& kart) { kart.fuelTank.outOfFuel(); }
// Handle 0 stands for no effect, and the move and release defaults below ignore whatever handle
// they get.
uint32_t KartGameServices::spawnModeEffect(uint32_t, const qevo::QeVector4&) { return 0; }
void KartGameServices::moveModeEffect(uint32_t, const qevo::QeVector4&) {}
void KartGameServices::releaseModeEffect(uint32_t, uint32_t) {}

void KartGameServices::triggerCameraEffect(Kart&, const char*) {}
void KartGameServices::onAiKartHit(Player&, uint32_t) {}
void KartGameServices::countHitTaken(Player&, uint32_t) {}
float KartGameServices::getWeaponDamage(uint32_t) { return 0.0f; }
void KartGameServices::sendAttackDefended(Kart*, Kart&, uint32_t, uint32_t, float) {}
// A count of 0 means no element of the output array was written.
uint32_t KartGameServices::listWeaponsInUse(uint32_t, KartWeaponInUse*, uint32_t) { return 0; }
bool KartGameServices::isTutorialEventPending() { return false; }
void KartGameServices::sendHintMessage(uint32_t, uint32_t, bool) {}
void KartGameServices::drawDebugText(float, float, const char*) {}

void KartGameServices::drawDebugTextInColour(float x, float y, uint32_t, const char* text)
{
    // Drops the colour but keeps position and text, so an override of the plain form alone still
    // shows coloured lines.
    drawDebugText(x, y, text);
}

void KartGameServices::reloadAiClassTuning() {}

} // namespace game
