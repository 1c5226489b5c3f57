// Driver voice lines, their repeat limits and the kart messages' sound events.
#include "audio/DriverVoicePlayer.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "base/core/QeTrace.h"
#include "audio/AudioContent.h"
#include "audio/AudioRaceView.h"
#include "audio/AudioSlotTable.h"
#include "audio/SplitScreenAudioRouter.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/DriverRoster.h"

#include <cstdio>
#include <ctime>

namespace game {

using namespace qevo;

namespace {

// Turns kart messages into sounds on the kart's emitter: onKartMessage sends voice kinds to
// playKartLine and kinds 510-553 to playKartSoundEvent. A line is picked by kind, then held
// against a timer for human karts or the recent history for the others, and enters that history
// once it was posted. age() has to run every frame, as the timer and the history's blank entries
// rest on the time it adds up. The events are found by name hash, and the voice banks behind the
// lines are loaded and unloaded through the slot table.
constexpr int32_t kRaceStateRacing = 2;
constexpr int32_t kRaceStateFinished = 3;
constexpr uint32_t kEventNameBytes = 64;

// Message kinds that have a driver line.
bool isVoiceMessage(uint32_t kind)
{
    // Kinds listed here without a case in lineForEvent, such as 203 and 207, say nothing.
    switch (kind) {
    case 6: case 7: case 101: case 102: case 103: case 156: case 202: case 203: case 205: case 206: case 207:
    case 208: case 209: case 210: case 211: case 213: case 216: case 217: case 220: case 221: case 222:
    case 223: case 224: case 225: case 227: case 228:
        return true;
    default:
        return false;
    }
}

uint32_t calendarSeed()
{
    return uint32_t(time(nullptr));
}

bool postNamed(QeSoundGameObject* emitter, const char* name)
{
    QeSoundEventDescriptionHandle handle;
    // False covers a missing emitter, an unknown event and a refused play alike, so playKartLine
    // can keep unsaid lines out of the history.
    if (emitter == nullptr || qeSoundFindEvent(handle, qeSoundEventNameHash(name)) != QE_OK)
        return false;
    return emitter->playEvent(handle);
}

} // namespace

DriverVoicePlayer::DriverVoicePlayer(AudioRaceView& race, SplitScreenAudioRouter& router, AudioSlotTable& slots)
    : race(&race), router(&router), slots(&slots)
{
    clearHistory();
    random.seed(kMegaBoostRandomSeed);
}

void DriverVoicePlayer::clearHistory()
{
    // 100 matches no driver with a voice and 20 no line that is checked, so blank entries hold
    // nothing back.
    for (Entry& entry : history)
        entry = {kNoDriver, kVoiceLineNone};
}

void DriverVoicePlayer::pushHistory(int32_t driver, int32_t line)
{
    // Runs from the back so that no entry is overwritten before it was copied; the oldest drops
    // out.
    for (uint32_t i = kHistory - 1; i > 0; --i)
        history[i] = history[i - 1];
    history[0] = {driver, line};
    sinceLastEntry = 0.0f;
}

int32_t DriverVoicePlayer::lineForEvent(uint32_t kind, bool human)
{
    // Kinds 213, 217, 223 and 227 do not test this, so human karts can still say those lines after
    // the finish.
    const bool over = race->getRaceState() == kRaceStateFinished;
    switch (kind) {
    case 6:
        return !over && human ? kVoiceYawn : kVoiceLineNone;
    case 7:
        return !over && human ? kVoiceSnore : kVoiceLineNone;
    case 101:
        return !over ? kVoiceJumpYeah : kVoiceLineNone;
    case 102:
    case 103:
    case 156:
        return !over ? kVoiceOof : kVoiceLineNone;
    case 157: {
        if (over || !human)
            return kVoiceLineNone;
        // Seeding at each use ties the pick to the clock alone: calendarSeed counts whole seconds,
        // so calls within one second get the same answer.
        random.seed(clockSeed != nullptr ? clockSeed() : calendarSeed());
        return random.rangeInt(0, 2) == 1 ? kVoiceMegaBoostYeah : kVoiceLineNone;
    }
    case 202:
        return !over && human ? kVoiceFistPumpYeah : kVoiceLineNone;
    case 205:
    case 228:
        return !over ? kVoiceAlright : kVoiceLineNone;
    case 206:
        return !over ? kVoiceDammit : kVoiceLineNone;
    case 208:
        return !over ? kVoiceSeeya : kVoiceLineNone;
    case 209:
        return !over && human ? kVoiceTauntLaugh : kVoiceLineNone;
    case 210:
        return !over && human ? kVoiceHeeey : kVoiceLineNone;
    case 213:
        return human ? kVoiceFinishAirKiss : kVoiceLineNone;
    case 217:
        return human ? kVoiceFinishLaugh : kVoiceLineNone;
    case 220:
        return !over ? kVoiceGrrr : kVoiceLineNone;
    case 221:
        return !over ? kVoiceYeah : kVoiceLineNone;
    case 222:
        return !over && human ? kVoiceLoseOhShoot : kVoiceLineNone;
    case 223:
        return human ? kVoiceHeadShakeSob : kVoiceLineNone;
    case 224:
        return !over ? kVoiceWoah : kVoiceLineNone;
    case 227:
        return human ? kVoiceAlright : kVoiceLineNone;
    default:
        return kVoiceLineNone;
    }
}

bool DriverVoicePlayer::allowHumanLine(int32_t line)
{
    if (sinceHumanLine < kHumanRepeatSeconds && (line == lastHumanLine || sinceHumanLine < kHumanGapSeconds))
        return false;
    lastHumanLine = line;
    sinceHumanLine = 0.0f;
    return true;
}

bool DriverVoicePlayer::allowAiLine(int32_t driver, int32_t line) const
{
    // A check_num_entries above the history's size looks at the entries it holds.
    const int32_t entries = limits.checkNumEntries < int32_t(kHistory) ? limits.checkNumEntries : int32_t(kHistory);
    // With checkNumEntries 4 and driverDepthCheck 2, a line found in the newest 4 entries is
    // refused, and a driver found in the newest 2 may say nothing at all. Zero entries switch both
    // checks off.
    for (int32_t i = 0; i < entries; ++i) {
        if (history[i].line == line)
            return false;
        if (i < limits.driverDepthCheck && history[i].driver == driver)
            return false;
    }
    return true;
}

void DriverVoicePlayer::postVoxLine(uint32_t slot, const char* voice, bool human, const float position[3])
{
    static const char* const s_vox[4] = {"SL_Vox_%s_SS%dD_1", "SL_Vox_%s_SS%dD_2", "SL_Vox_%s_SS%dD_3", "SL_Vox_%s_SS%dD_4"};
    const int32_t player = router->nearestPlayer(position);
    // Keeps the index within the four names above.
    if (player < 0 || player > 3)
        return;
    char name[kEventNameBytes];
    // For player 1 and an AI kart with voice X this gives "SL_Vox_X_SS3D_2".
    snprintf(name, sizeof(name), s_vox[player], voice, human ? 2 : 3);
    postNamed(race->getKartEmitter(slot), name);
}

bool DriverVoicePlayer::playKartLine(uint32_t slot, uint32_t kind)
{
    AudioKartState kart;
    if (!enabled || race->getRaceState() < kRaceStateRacing || !race->getKart(slot, &kart))
        return false;
    const char* voice = driverVoiceName(kart.rosterIndex);
    if (voice == nullptr)
        return false;
    // Without a local kart the distance reads -1: every line is near enough.
    if (!(router->distanceToNearestPlayer(kart.position) < kAudibleDistanceSq))
        return false;
    // Anything but a local profile counts as AI here; remote karts are kept out by onKartMessage,
    // not by this method.
    const bool human = kart.playerKind == Player::eTypeProfile;
    const int32_t line = lineForEvent(kind, human);
    if (human && !allowHumanLine(line))
        return false;
    if (line == kVoiceLineNone)
        return false;
    const int32_t driver = kart.rosterIndex;
    if (!human && !allowAiLine(driver, line))
        return false;
    char name[kEventNameBytes];
    snprintf(name, sizeof(name), "play_%s%s", voice, voiceLineSuffix(line));
    if (!postNamed(race->getKartEmitter(slot), name))
        return false;
    qeTraceChannel("GAME", "kart %u says \"%s\" (message %u) at %.3f s of the sound output\n", slot, name, kind,
                   qeSoundOutputSeconds());
    // Human lines are recorded too, so they also hold back AI karts.
    pushHistory(driver, line);
    if (race->getLocalPlayerCount() > 1)
        postVoxLine(slot, voice, human, kart.position);
    return true;
}

void DriverVoicePlayer::playKartSoundEvent(uint32_t slot, uint32_t eventId, bool humanOnly)
{
    AudioKartState kart;
    if (!race->getKart(slot, &kart))
        return;
    if (humanOnly && kart.playerKind != Player::eTypeProfile)
        return;
    QeSoundGameObject* emitter = race->getKartEmitter(slot);
    if (emitter == nullptr)
        return;
    QeSoundEventDescriptionHandle handle;
    if (qeSoundFindEvent(handle, eventId) == QE_OK && emitter->playEvent(handle))
        qeTraceChannel("GAME", "kart %u message sound 0x%08x at %.3f s of the sound output\n", slot, eventId,
                       qeSoundOutputSeconds());
    // Runs even when the kart's own event was not found.
    if (!humanOnly) {
        QeSoundEventDescriptionHandle allKarts;
        if (qeSoundFindEvent(allKarts, kKartMessageAllKartsEvent) == QE_OK)
            emitter->playEvent(allKarts);
    } else if (race->getLayout() != 0) {
        // In split screen the router picks a further event from the kart's position; an invalid
        // handle means there is none to play.
        QeSoundEventDescriptionHandle routing = router->triggerForKartEventSound(kart.position);
        if (routing.isValid())
            emitter->playEvent(routing);
    }
}

void DriverVoicePlayer::onKartMessage(uint32_t slot, uint32_t kind)
{
    if (isVoiceMessage(kind)) {
        AudioKartState kart;
        if (race->getKart(slot, &kart) && kart.playerKind >= 0 && kart.playerKind != Player::eTypeRemote)
            playKartLine(slot, kind);
        return;
    }
    const uint32_t eventId = kartMessageSoundEventId(kind);
    // Kind 544 is the last for humans only; 545 sounds on every kart and adds the shared event.
    if (eventId != 0)
        playKartSoundEvent(slot, eventId, kind <= kKartSoundMessageHumanOnlyLast);
}

void DriverVoicePlayer::age(float dt)
{
    // Counted before the early return, so the human limits work even with maxTimeBetweenTriggers
    // at 0.
    sinceHumanLine += dt;
    if (limits.maxTimeBetweenTriggers <= 0.0f)
        return;
    sinceLastEntry += dt;
    // Blank entries push old lines out of reach: with a limit of 10 s and checkNumEntries 3, a
    // line is free again after three blanks, 30 s of silence. pushHistory restarts the timer.
    if (sinceLastEntry >= limits.maxTimeBetweenTriggers)
        pushHistory(kNoDriver, kVoiceLineNone);
}

void DriverVoicePlayer::loadVoiceBanks()
{
    for (uint32_t slot = 0; slot < AudioRaceView::kSlots; ++slot) {
        AudioKartState kart;
        const char* voice = race->getKart(slot, &kart) ? driverVoiceName(kart.rosterIndex) : nullptr;
        if (voice == nullptr)
            continue;
        char bank[kEventNameBytes + 1];
        snprintf(bank, sizeof(bank), "%s%s", kart.playerKind == Player::eTypeProfile ? "bk_voc_P_" : "bk_voc_AI_", voice);
        // create() gives null for an occupied slot, so two karts with one driver load a single
        // bank, and the first in slot order decides between the P and AI bank.
        if (AudioSlotSound* sound = slots->create(bank, slots->findBankIndex(voice)))
            sound->load();
    }
}

void DriverVoicePlayer::unloadVoiceBanks()
{
    for (uint32_t slot = 0; slot < AudioRaceView::kSlots; ++slot) {
        AudioKartState kart;
        const char* voice = race->getKart(slot, &kart) ? driverVoiceName(kart.rosterIndex) : nullptr;
        // Finds the banks through the karts again, so it has to run while the race still holds
        // them. A second unload for a shared driver changes nothing.
        if (AudioSlotSound* sound = voice != nullptr ? slots->get(slots->findBankIndex(voice)) : nullptr)
            sound->unload();
    }
}

} // namespace game
