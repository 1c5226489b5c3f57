// The pills, the time-trial table and the on-screen message intake.
#include "osd/elements/OsdElementsStandings.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/GameMessage.h"
#include "gameplay/race/RaceEventMessages.h"
#include "kart/module/KartMessages.h"
#include "osd/OsdModule.h"
#include "osd/OsdRaceView.h"
#include "osd/controls/OsdControl.h"
#include "osd/elements/OsdElementsScoring.h"
#include "osd/elements/OsdMessageText.h"
#include "osd/OsdTuning.h"
#include "utils/TimeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace game {

using qevo::qeStringCopy;
using qevo::qeTraceChannel;

namespace {

// Compared with getRaceMode() and the setup's raceMode. The mode decides whether the left pill may
// start, which texts the right pill formats, whether the elimination messages are subscribed and
// whether the time-trial table opens.
enum PillRaceMode : int32_t {
    kRaceModeRace = 0,
    kRaceModeElimination = 1,
    kRaceModeRefuel = 2,
    kRaceModeCatchTheTrophy = 3,
    kRaceModePolePosition = 4,
    kRaceModeGates = 5,
    kRaceModeTotalRacing = 6,
    kRaceModeOwnTheCorners = 7,
    kRaceModeTimeTrial = 8,
};
// Values of raceFlowState(). The pills start only while the flow is running and slide out once it
// is not; the finished value only keeps a late table message from opening the table.
constexpr int32_t kFlowRunning = 2;
constexpr int32_t kFlowFinished = 3;
// Upper bound for the lap number in the corner mode, used there in place of the race's lap count.
constexpr int32_t kMaxCornerLap = 99;
constexpr uint32_t kMaxTeamMembers = 12;
constexpr float kCountdownLimitSeconds = 999.99f;
constexpr uint32_t kLeaderboardEntries = 64; // the entries the table chooses from
// Turns the tuning's focus ranges, given in frames, into seconds.
constexpr float kFramesPerSecond = 60.0f;
constexpr int32_t kTimeLimitMs = 5999999;  // 99:59.99
constexpr float kTimeLimitSeconds = 5999.99f;

// With no bus the subscription is simply left unattached and the element runs without its
// messages. The bus is given the subscription's address, so the owner has to cancel it before the
// subscription goes away.
void subscribe(MessageSubscription& subscription, const char* name)
{
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(name, &subscription);
}

// A plus sign and the hundredths minimum go together: both are set only for the difference shown
// during a time-trial flash.
TimeTextStyle styleOf(const TextSeparators& separators, bool plus)
{
    TimeTextStyle style;
    style.plus = plus;
    style.atLeastHundredth = plus;
    style.minuteSeparator = separators.minute;
    style.hundredthSeparator = separators.decimal;
    return style;
}

} // namespace

// Placeholder for a time that does not exist yet: with ":" and "." as separators it writes
// "--:--.--". snprintf cuts the text to the capacity.
void formatNoTime(char* out, uint32_t capacity, const TextSeparators& separators)
{
    std::snprintf(out, capacity, "--%s--%s--", separators.minute, separators.decimal);
}

namespace {

// A reset clears the pulse but keeps its danger flag and rate, which the kart messages set.
PillMotion resetMotion(const PillMotion& motion)
{
    // What is not copied back, the phase and the shake included, returns to the defaults of
    // PillMotion.
    PillMotion fresh;
    fresh.pulse.inDanger = motion.pulse.inDanger;
    fresh.pulse.rate = motion.pulse.rate;
    return fresh;
}

} // namespace

// ---- Both pills

OsdPillElement::OsdPillElement(const char* elementName, void* elementRecord, uint32_t recordSize,
                               PillMotion& pillMotion, const OsdElementLinks& elementLinks)
    : OsdElement(elementName, elementRecord, recordSize), motion(pillMotion), links(elementLinks)
{
    // motion refers into the record of the derived pill, which is constructed after this base. The
    // constructor may therefore bind the reference but must not read or write through it.
    trackPosition.bind<OsdPillElement, &OsdPillElement::onTrackPosition>(this);
    kartEliminated.bind<OsdPillElement, &OsdPillElement::onKartEliminated>(this);
}

// The bus was given the addresses of these members, so they are withdrawn before the memory goes
// away.
OsdPillElement::~OsdPillElement()
{
    trackPosition.cancel();
    kartEliminated.cancel();
}

// The position and elimination messages feed only the danger pulse, so they are subscribed in
// elimination races alone. Cancelling first drops the subscriptions of an earlier race, which also
// covers entering twice without an exit and a change to another mode.
void OsdPillElement::enter(const OsdRaceSetup& raceSetup)
{
    OsdElement::enter(raceSetup);
    trackPosition.cancel();
    kartEliminated.cancel();
    if (getRaceMode() == kRaceModeElimination) {
        subscribe(trackPosition, "TRACKPOSITIONCHANGED");
        subscribe(kartEliminated, "KARTELIMINATED");
    }
}

void OsdPillElement::exit()
{
    trackPosition.cancel();
    kartEliminated.cancel();
    OsdElement::exit();
}

// Takes only the position changes of this player's own kart and hands the pulse the last place,
// counted from 0: with 8 karts remaining that is 7. A count of zero gives 0 instead of wrapping
// around to a huge unsigned number.
void OsdPillElement::onTrackPosition(const GameMessageHeader* header)
{
    const TrackPositionMessage* message = messageAs<TrackPositionMessage>(header);
    if (message == nullptr || player == nullptr || message->kart == nullptr || message->kart != player->getKart() ||
        links.race == nullptr)
        return;
    const int32_t remaining = links.race->kartsRemaining();
    motion.pulse.onTrackPosition(message->newPosition, remaining > 0 ? uint32_t(remaining - 1) : 0u);
}

// Unlike the position message, this one matters whichever kart it names: the pulse gets the
// eliminated kart's place together with the player's own. An unknown own position is passed on as
// the largest uint32_t.
void OsdPillElement::onKartEliminated(const GameMessageHeader* header)
{
    const KartEliminatedMessage* message = messageAs<KartEliminatedMessage>(header);
    if (message == nullptr || links.race == nullptr || localPlayer < 0)
        return;
    const int32_t position = links.race->racePosition(localPlayer);
    motion.pulse.onEliminated(message->racePosition, position >= 0 ? uint32_t(position) : uint32_t(-1));
}

// Moves the phase at most one step per call: idle, starting, running, ending, idle. With `starts`
// true in two successive calls, the first only marks the pill as starting and the second requests
// the slide-in. The result tells whether the pill was starting or running when the call began, so
// it is still true in the call that requests the slide-out.
bool OsdPillElement::stepPhases(bool starts, bool ends)
{
    switch (motion.phase) {
    // `ends` is not looked at here: a pill that has begun to start becomes running first and
    // slides out on the following call.
    case kPillStarting:
        motion.animation.request(kPillSlideIn);
        motion.phase = kPillRunning;
        return true;
    case kPillRunning:
        if (ends) {
            motion.animation.request(kPillSlideOut);
            motion.phase = kPillEnding;
        }
        return true;
    case kPillEnding:
        motion.phase = kPillIdle;
        return false;
    default:
        if (starts)
            motion.phase = kPillStarting;
        return false;
    }
}

// Called after stepPhases, so it sees the new phase: the motion begins in the update that requests
// the slide-in and stops in the one that requests the slide-out.
void OsdPillElement::runMotion(float dt, const HudShakeAxis* axes)
{
    if (motion.phase != kPillRunning)
        return;
    if (getRaceMode() == kRaceModeElimination && links.race != nullptr) {
        // Without tuning both pulse limits are 0.
        const float slowest = links.tuning != nullptr ? links.tuning->eliminationPulseMin : 0.0f;
        const float fastest = links.tuning != nullptr ? links.tuning->eliminationPulseMax : 0.0f;
        motion.pulse.update(dt, links.race->eliminationCountdown(), links.race->eliminationInterval(), slowest, fastest);
    }
    motion.shake.update(dt, interference != nullptr ? *interference : 0.0f, axes);
}

// ---- Left pill

OsdElementLeftPill::OsdElementLeftPill(const OsdElementLinks& elementLinks)
    : OsdPillElement(kName, &record, sizeof(record), record.motion, elementLinks)
{
}

void OsdElementLeftPill::resetState()
{
    // The motion is saved before the record is overwritten and put back afterwards. The record is
    // assigned in place, so the base class's reference to its motion stays valid.
    const PillMotion kept = resetMotion(record.motion);
    record = LeftPillRecord{};
    record.motion = kept;
}

// Runs the phases and the motion before the texts, and writes the texts even while the pill is
// idle, so they are ready when it slides in.
void OsdElementLeftPill::update(float dt)
{
    if (!isActive() || links.race == nullptr)
        return;
    const int32_t flow = links.race->raceFlowState();
    const int32_t mode = getRaceMode();
    const bool lapped = mode == kRaceModeRace || mode == kRaceModeElimination || mode == kRaceModeRefuel;
    // Only the start depends on the mode. In a mode outside these three the pill stays idle, while
    // a pill already running is ended by the race flow alone.
    stepPhases(flow == kFlowRunning && lapped, flow != kFlowRunning);
    runMotion(dt, leftPillShake());
    const int32_t position = links.race->racePosition(localPlayer);
    // A negative position means the player has none. The reset also puts the phase back to its
    // default, so the pill has to go through its start again once a position is known.
    if (position < 0) {
        resetState();
        return;
    }
    record.position = position + 1;
    osdWriteInt(record.position, record.positionText, sizeof(record.positionText));
    // The suffix table is indexed by the position counted from 0: position 0 is shown as 1 and
    // takes suffixes[0]. A missing table, a place beyond it or a null entry gives an empty suffix.
    const char* suffix = suffixes != nullptr && uint32_t(position) < kSuffixes ? suffixes[position] : nullptr;
    qeStringCopy(record.suffixText, suffix != nullptr ? suffix : "", sizeof(record.suffixText));
}

// ---- Right pill

OsdElementRightPill::OsdElementRightPill(const OsdElementLinks& elementLinks)
    : OsdPillElement(kName, &record, sizeof(record), record.motion, elementLinks)
{
    difference.bind<OsdElementRightPill, &OsdElementRightPill::onTimeTrialDifference>(this);
    lap.bind<OsdElementRightPill, &OsdElementRightPill::onTimeTrialLap>(this);
}

OsdElementRightPill::~OsdElementRightPill()
{
    difference.cancel();
    lap.cancel();
}

// These two subscriptions last from attach to detach, not from enter to exit like the elimination
// ones of the base. Cancelling first keeps a second attach from subscribing the same object twice.
void OsdElementRightPill::attach(int32_t quadrant, Player* owner)
{
    difference.cancel();
    lap.cancel();
    OsdElement::attach(quadrant, owner);
    subscribe(difference, "OSDTIMETRIALDIFFERENCE");
    subscribe(lap, "TIMETRIALLAP");
}

void OsdElementRightPill::detach()
{
    difference.cancel();
    lap.cancel();
    OsdElement::detach();
}

void OsdElementRightPill::resetState()
{
    const PillMotion kept = resetMotion(record.motion);
    record = RightPillRecord{};
    record.motion = kept;
    // The largest uint32_t stands for "no lap yet". It lets onTimeTrialLap use a plain minimum: a
    // first lap of 83456 ms replaces it without a special case.
    bestLapMs = uint32_t(-1);
}

// Only stores the values and starts the flash timer; formatTimeTrial writes the texts on the
// following updates. A second message during a flash replaces the values and restarts the full
// time.
void OsdElementRightPill::onTimeTrialDifference(const GameMessageHeader* header)
{
    const TimeTrialDifferenceMessage* message = messageAs<TimeTrialDifferenceMessage>(header);
    if (message == nullptr || localPlayer < 0 || message->quadrant != localPlayer)
        return;
    record.timeTrialState = message->newBest == 0 ? kTimeTrialFlashSlower : kTimeTrialFlashBest;
    record.flashLeft = RightPillRecord::kFlashSeconds;
    record.difference = message->difference;
    record.lapTime = message->lapTime;
}

// Matched by the player's slot, where the difference message is matched by quadrant. The minimum
// means that a slower lap leaves the best one alone.
void OsdElementRightPill::onTimeTrialLap(const GameMessageHeader* header)
{
    const TimeTrialLapMessage* message = messageAs<TimeTrialLapMessage>(header);
    if (message == nullptr || player == nullptr || message->slot != int32_t(player->slotIndex))
        return;
    bestLapMs = std::min(bestLapMs, message->lapTimeMs);
}

void OsdElementRightPill::enter(const OsdRaceSetup& raceSetup)
{
    // resetState clears the whole record, so the text pointer is set again from outside the record
    // on each entry.
    record.lapText = lapText;
    OsdPillElement::enter(raceSetup);
}

void OsdElementRightPill::update(float dt)
{
    if (!isActive() || links.race == nullptr)
        return;
    // A player without race data counts as not finished.
    const bool finished = raceData != nullptr && raceData->finished != 0;
    const bool running = links.race->raceFlowState() == kFlowRunning;
    // The two conditions are exact opposites, so a pill that is not starting always has a reason
    // either to run or to leave. A player who finishes while others still race loses the pill at
    // once.
    stepPhases(running && !finished, !running || finished);
    runMotion(dt, rightPillShake());
    switch (getRaceMode()) {
    case kRaceModeElimination:
        formatElimination();
        break;
    case kRaceModeCatchTheTrophy:
    case kRaceModePolePosition:
    case kRaceModeGates:
    case kRaceModeTotalRacing:
        formatScore();
        break;
    case kRaceModeOwnTheCorners:
        formatLaps(kMaxCornerLap);
        formatCorner();
        break;
    case kRaceModeTimeTrial:
        formatLaps(0);
        formatTimeTrial(dt);
        break;
    default:
        formatLaps(0);
        formatLapTime();
        break;
    }
}

// `highestLap` 0: the race's lap count is the highest lap shown.
void OsdElementRightPill::formatLaps(int32_t highestLap)
{
    // The shown lap is held between 1 and the cap. With 3 laps and highestLap 0, a current lap of
    // 0 shows 1 and a current lap of 4 shows 3. With highestLap 99 the lap count no longer caps
    // the number but is still written as "/3". A lap count of 0 means no limit: the number is
    // uncapped unless highestLap is given, and the limit text is empty.
    const int32_t limit = links.race->lapCount();
    int32_t lapShown = std::max(links.race->currentLap(localPlayer), 1); // the grid counts as lap 1
    if (highestLap > 0)
        lapShown = std::min(lapShown, highestLap);
    else if (limit > 0)
        lapShown = std::min(lapShown, limit);
    osdWriteInt(lapShown, record.lapCount, sizeof(record.lapCount));
    if (limit > 0)
        osdWriteNumber("/", limit, nullptr, record.lapLimit, sizeof(record.lapLimit));
    else
        record.lapLimit[0] = '\0';
}

// Shows the running time of the whole race, not that of the current lap.
void OsdElementRightPill::formatLapTime()
{
    qeFormatTimeSeconds(links.race->raceTime(), record.raceTime, sizeof(record.raceTime), styleOf(separators, false),
                        kTimeLimitSeconds);
}

// The corner the player drives through, the first of its scoring widget's corner list: its time
// while it runs, and who owns it (the owner's picture: a signed-in local player's own, else the
// portrait of its driver).
void OsdElementRightPill::formatCorner()
{
    // The fields are cleared first so that each early return leaves a consistent state: no time,
    // owner 0 for nobody, no portrait, and -1 for no picture.
    record.cornerTime[0] = '\0';
    record.cornerOwner = 0;
    record.cornerPortrait = nullptr;
    record.cornerGamerPicture = -1;
    const ScoringWidgetMode* mode = scoring != nullptr ? scoring->getMode() : nullptr;
    // The kind has to be checked before the static_cast below, which does no check of its own;
    // with another kind the mode object would be read as the wrong type.
    if (mode == nullptr || scoring->record.kind != kScoringOwnTheCorners)
        return;
    const auto& corners = static_cast<const OwnTheCornersScoringMode&>(*mode);
    if (corners.sectionCount == 0 || corners.sections[0] == nullptr)
        return;
    const CornerSectionTiming& section = *corners.sections[0];
    // Outside a corner the time is a placeholder, "--.--" with "." as separator, and the owner
    // fields stay cleared.
    if (section.inCorner == 0) {
        std::snprintf(record.cornerTime, sizeof(record.cornerTime), "--%s--", separators.decimal);
        return;
    }
    qeFormatTimeShort(section.cornerTime, record.cornerTime, sizeof(record.cornerTime), styleOf(separators, false),
                      kCountdownLimitSeconds);
    const char* name = nullptr;
    const Player* owner = nullptr;
    // The time is already written here, so a corner that nobody owns still shows its time.
    if (!links.race->corner(section.currentCorner, &name, &owner) || owner == nullptr)
        return;
    // 1 for this player, 2 for somebody else; 0 from the clearing above remains for no owner.
    record.cornerOwner = owner == player ? 1 : 2;
    const int32_t picture = owner->getKind() == Player::eTypeProfile ? links.race->gamerPicture(*owner) : -1;
    if (picture >= 0)
        record.cornerGamerPicture = picture;
    else
        record.cornerPortrait = links.race->portraitName(*owner);
}

// The count is written with its slash only, for example "/5" with five karts left. A negative
// countdown means there is none to show and gives the placeholder, while exactly 0 is still
// formatted as a time.
void OsdElementRightPill::formatElimination()
{
    osdWriteNumber("/", int32_t(links.race->kartsRemaining()), nullptr, record.eliminationCount, sizeof(record.eliminationCount));
    const float countdown = links.race->eliminationCountdown();
    if (countdown < 0.0f)
        std::snprintf(record.eliminationCountdown, sizeof(record.eliminationCountdown), "--%s--", separators.decimal);
    else
        qeFormatTimeShort(countdown, record.eliminationCountdown, sizeof(record.eliminationCountdown),
                          styleOf(separators, false), kCountdownLimitSeconds);
}

// In a team race the team's points, the sum of its members'.
void OsdElementRightPill::formatScore()
{
    const OsdRaceView& race = *links.race;
    // The player's own score is the default. It stays when the race has no teams, when the player
    // has no team, or when race data is missing, which gives 0.
    int32_t score = raceData != nullptr ? raceData->getScore() : 0;
    const int32_t team = raceData != nullptr ? raceData->teamIndex : -1;
    if (race.teamCount() > 0 && team >= 0) {
        Player* members[kMaxTeamMembers] = {};
        // The minimum keeps the loop inside the array whatever count the race view returns.
        const uint32_t count = std::min(race.teamMembers(uint32_t(team), members, kMaxTeamMembers), kMaxTeamMembers);
        score = 0;
        // A member without race data adds 0: three members with 10, 5 and no data give 15.
        for (uint32_t m = 0; m < count; ++m)
            score += members[m] != nullptr && members[m]->raceData != nullptr ? members[m]->raceData->getScore() : 0;
    }
    osdWriteInt(int32_t(score), record.scoreCount, sizeof(record.scoreCount));
    osdWriteNumber("/", int32_t(race.scoreLimit()), nullptr, record.scoreLimit, sizeof(record.scoreLimit));
}

// Shows either the flash or the running times, in the same two text fields. During a flash
// currentTime holds the signed difference and bestTime the lap just driven; otherwise they hold
// the current lap and the best lap.
void OsdElementRightPill::formatTimeTrial(float dt)
{
    // The timer is tested before it is reduced, so the flash ends one update after it runs out.
    // With 0.01 s left and a dt of 0.016 the flash is drawn once more and leaves -0.006; the next
    // call sets 0 and clears the state.
    if (record.flashLeft <= 0.0f) {
        record.flashLeft = 0.0f;
        record.timeTrialState = kTimeTrialFlashNone;
    }
    if (record.timeTrialState != kTimeTrialFlashNone) {
        record.flashLeft -= dt;
        qeFormatTimeSeconds(record.difference, record.currentTime, sizeof(record.currentTime),
                            styleOf(separators, true), kTimeLimitSeconds);
        qeFormatTimeSeconds(record.lapTime, record.bestTime, sizeof(record.bestTime), styleOf(separators, false),
                            kTimeLimitSeconds);
        return;
    }
    qeFormatTimeMs(int32_t(links.race->currentLapMs(localPlayer)), record.currentTime, sizeof(record.currentTime),
                   styleOf(separators, false), kTimeLimitMs);
    if (bestLapMs != uint32_t(-1))
        qeFormatTimeMs(int32_t(bestLapMs), record.bestTime, sizeof(record.bestTime), styleOf(separators, false),
                       kTimeLimitMs);
    else
        formatNoTime(record.bestTime, sizeof(record.bestTime), separators);
}

// ---- Time-trial table

OsdElementTimeTrial::OsdElementTimeTrial(const OsdElementLinks& elementLinks, const OsdElementRightPill* rightPill)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks), pill(rightPill)
{
    table.bind<OsdElementTimeTrial, &OsdElementTimeTrial::onTable>(this);
}

OsdElementTimeTrial::~OsdElementTimeTrial()
{
    table.cancel();
}

// The subscription lasts from attach to detach, so onTable itself has to test whether the element
// is active and the mode is right.
void OsdElementTimeTrial::attach(int32_t quadrant, Player* owner)
{
    table.cancel();
    OsdElement::attach(quadrant, owner);
    subscribe(table, "OSDTIMETRIALTABLE");
}

void OsdElementTimeTrial::detach()
{
    table.cancel();
    OsdElement::detach();
}

void OsdElementTimeTrial::resetState()
{
    record = TimeTrialRecord{};
}

// Copies the texts into the element, outside the record, so resetState does not lose them. A null
// name, list or entry becomes an empty text. The medal names must be in the same order as the par
// times, since insertMedalRow uses one index for both.
void OsdElementTimeTrial::setTexts(const char* playerName, const char* const medals[3])
{
    qeStringCopy(name, playerName != nullptr ? playerName : "", sizeof(name));
    for (uint32_t i = 0; i < 3; ++i)
        qeStringCopy(medalNames[i], medals != nullptr && medals[i] != nullptr ? medals[i] : "", sizeof(medalNames[i]));
}

// The message is only a trigger; its content is not read. The old rows are cleared even when the
// message is then ignored.
void OsdElementTimeTrial::onTable(const GameMessageHeader*)
{
    for (TimeTrialRow& row : record.rows)
        row = TimeTrialRow{};
    if (!isActive() || getRaceMode() != kRaceModeTimeTrial || links.race == nullptr ||
        links.race->raceFlowState() == kFlowFinished)
        return;
    // The rows must carry their slide-in requests before phase 1 is next updated, because that
    // phase ends as soon as no request is left.
    fillRows();
    setPhase(1);
}

namespace {

// The leaderboard times nearest the best lap: the two below it (a smaller time) and the two at
// or above it, the player's own entry left out; -1 where there is none.
struct NearestTimes {
    int32_t below[2] = {-1, -1}; // below[0] the nearest
    int32_t above[2] = {-1, -1};
};

// Finds the neighbours in one pass, without needing sorted entries. For a best lap of 80000 and
// times 78000, 85000, 79000, 80000 and 81000 it yields 79000 and 78000 below, 80000 and 81000
// above. With no best lap bestMs is the largest uint32_t, so real times all count as below.
NearestTimes nearestTimes(const OsdLeaderboardEntry* entries, uint32_t count, uint32_t bestMs)
{
    NearestTimes nearest;
    auto closer = [&](int32_t candidate, int32_t current, bool below) {
        // An empty slot accepts its first candidate. The comparisons after it are strict, so of
        // two equal times the earlier entry keeps its slot.
        if (current < 0)
            return true;
        return below ? entries[candidate].timeMs > entries[current].timeMs
                     : entries[candidate].timeMs < entries[current].timeMs;
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].own)
            continue;
        const bool below = entries[i].timeMs < bestMs;
        int32_t* pair = below ? nearest.below : nearest.above;
        if (closer(int32_t(i), pair[0], below)) {
            // The former nearest becomes the second-nearest and has to be moved before its slot is
            // overwritten.
            pair[1] = pair[0];
            pair[0] = int32_t(i);
        } else if (closer(int32_t(i), pair[1], below)) {
            pair[1] = int32_t(i);
        }
    }
    return nearest;
}

} // namespace

// Places the leaderboard rows first, since they decide the index of the player's row, then fills
// that row, and adds the medal last because it shifts rows that are already complete.
void OsdElementTimeTrial::fillRows()
{
    const uint32_t bestMs = pill != nullptr ? pill->getBestLapMs() : uint32_t(-1); // -1 is the largest
    const uint32_t ownRow = addLeaderboardRows(bestMs);
    TimeTrialRow& own = record.rows[ownRow];
    own.active = 1;
    own.local = 1;
    qeStringCopy(own.tag, name, sizeof(own.tag));
    // With no best lap this stores -1. insertMedalRow converts it back to unsigned, where it is
    // again the largest time, so the medal goes above the player's row.
    own.timeMs = int32_t(bestMs);
    if (bestMs != uint32_t(-1))
        qeFormatTimeMs(int32_t(bestMs), own.timeText, sizeof(own.timeText), styleOf(separators, false), kTimeLimitMs);
    else
        formatNoTime(own.timeText, sizeof(own.timeText), separators);
    own.colourTime = kColourPlayer;
    own.mainState = own.subState = kSlideInRequested;
    // insertMedalRow may move the player's row down by one, after which `own` can name a different
    // row. It must not be used past this call.
    if (links.tuning != nullptr && links.tuning->timeTrialShowParTimes != 0)
        insertMedalRow(bestMs);
}

// In time order around the player's row: the second-nearest time below the best only when no
// time lies above it, the nearest below, [the player], the nearest above, and the second-nearest
// above only when none lies below. The player's row index.
uint32_t OsdElementTimeTrial::addLeaderboardRows(uint32_t bestMs)
{
    OsdLeaderboardEntry entries[kLeaderboardEntries];
    // The minimum protects the search from a returned count larger than the array.
    const uint32_t count = std::min(links.race->timeTrialLeaderboard(entries, kLeaderboardEntries), kLeaderboardEntries);
    const NearestTimes nearest = nearestTimes(entries, count, bestMs);
    const bool anyBelow = nearest.below[0] >= 0, anyAbove = nearest.above[0] >= 0;
    // Holds entry indices in display order, with -1 for the player's row. At most three places are
    // used. With times of 78000 and 79000 below a best lap of 80000 and none above, the order is
    // 78000, 79000, player, and the returned row is 2.
    int32_t order[TimeTrialRecord::kRows] = {};
    uint32_t rows = 0;
    uint32_t ownRow = 0;
    if (!anyAbove && nearest.below[1] >= 0)
        order[rows++] = nearest.below[1];
    if (anyBelow)
        order[rows++] = nearest.below[0];
    ownRow = rows;
    order[rows++] = -1;
    if (anyAbove)
        order[rows++] = nearest.above[0];
    if (!anyBelow && nearest.above[1] >= 0)
        order[rows++] = nearest.above[1];
    for (uint32_t r = 0; r < rows; ++r) {
        // The player's row is left for fillRows.
        if (order[r] < 0)
            continue;
        const OsdLeaderboardEntry& entry = entries[order[r]];
        TimeTrialRow& row = record.rows[r];
        row.active = 1;
        qeStringCopy(row.tag, entry.name != nullptr ? entry.name : "", sizeof(row.tag));
        // Clamped while still unsigned, so a huge time cannot turn negative in the signed field.
        row.timeMs = int32_t(std::min(entry.timeMs, uint32_t(kTimeLimitMs)));
        qeFormatTimeMs(row.timeMs, row.timeText, sizeof(row.timeText), styleOf(separators, false), kTimeLimitMs);
        row.mainState = row.subState = kSlideInRequested;
    }
    return ownRow;
}

// Adds one par time in its place by time. Without par times the table stays as it is.
void OsdElementTimeTrial::insertMedalRow(uint32_t bestMs)
{
    uint32_t par[3];
    if (!links.race->parTimesMs(par))
        return;
    // The next medal to aim for: the lowest one the best lap has not reached.
    uint32_t medal = 2;
    // The tests expect the par times from slowest to fastest. With 90000, 85000 and 80000, a best
    // lap of 95000 picks index 0 and one of 87000 picks index 1. Index 2 is also the choice when
    // the best lap has beaten all three. With no lap yet, bestMs is the largest value and index 0
    // is picked.
    if (par[0] < bestMs)
        medal = 0;
    else if (par[1] < bestMs)
        medal = 1;
    // kRows doubles as "not found" and stops the search at the first slower row. The comparison is
    // strict, so a row with exactly the par time stays above the medal.
    uint32_t at = TimeTrialRecord::kRows;
    for (uint32_t i = 0; i < TimeTrialRecord::kRows && at == TimeTrialRecord::kRows; ++i) {
        if (record.rows[i].active != 0 && uint32_t(record.rows[i].timeMs) > par[medal])
            at = i;
    }
    if (at == TimeTrialRecord::kRows)
        return; // slower than every row shown
    // Copies from the end upwards so that no row is overwritten before it has moved. If the table
    // is full, its last row drops out.
    for (uint32_t i = TimeTrialRecord::kRows - 1; i > at; --i)
        record.rows[i] = record.rows[i - 1];
    TimeTrialRow& row = record.rows[at];
    // This place still holds a copy of the row that moved down. Starting afresh keeps its local
    // flag and other fields from staying on the medal row.
    row = TimeTrialRow{};
    row.active = 1;
    qeStringCopy(row.tag, medalNames[medal], sizeof(row.tag));
    row.timeMs = int32_t(par[medal]);
    qeFormatTimeMs(row.timeMs, row.timeText, sizeof(row.timeText), styleOf(separators, false), kTimeLimitMs);
    row.colourTime = kColourMedal[medal];
    row.mainState = row.subState = kSlideInRequested;
}

// A row counts while either of its two states matches, so a phase waits until both the main and
// the sub state have moved on.
bool OsdElementTimeTrial::anyState(uint32_t state) const
{
    for (const TimeTrialRow& row : record.rows) {
        if (row.mainState == state || row.subState == state)
            return true;
    }
    return false;
}

void OsdElementTimeTrial::setFocus(float value)
{
    for (TimeTrialRow& row : record.rows) {
        if (row.active != 0)
            row.focus = value;
    }
}

// Each phase measures its time from its own start, so elapsed is cleared together with the change.
void OsdElementTimeTrial::setPhase(uint32_t phase)
{
    record.phase = phase;
    record.elapsed = 0.0f;
}

// Phase 1 waits until the slide-in requests are taken up, 2 raises the focus during the slide, 3
// holds the table, 4 waits for the slide-out requests to be taken up, 5 lowers the focus, and 0 is
// idle. This method makes the slide-out request but otherwise only watches the row states; it does
// not advance them.
void OsdElementTimeTrial::update(float dt)
{
    if (localPlayer < 0 || getRaceMode() != kRaceModeTimeTrial || links.tuning == nullptr)
        return;
    const OsdTuning& t = *links.tuning;
    switch (record.phase) {
    case 1:
        if (!anyState(kSlideInRequested))
            setPhase(2);
        break;
    case 2: {
        record.elapsed += dt;
        // Half the range in seconds. A range from frame 10 to 70 gives 0.5: the focus stays 0 for
        // the first half second and then rises to 1 at one second.
        const float half = (t.timeTrialFocusEnd - t.timeTrialFocusStart) / kFramesPerSecond * 0.5f;
        // A zero range (absent values) focuses at once.
        const float value = record.elapsed < half ? 0.0f : half > 0.0f ? std::clamp((record.elapsed - half) / half, 0.0f, 1.0f) : 1.0f;
        setFocus(value);
        // The end of the slide decides, not the end of the ramp. If the slide is over sooner,
        // phase 3 sets the focus straight to 1.
        if (!anyState(kSlidingIn))
            setPhase(3);
        break;
    }
    case 3:
        record.elapsed += dt;
        setFocus(1.0f);
        if (record.elapsed >= t.timeTrialDelayTime) {
            // Both states are requested together for the active rows; phase 4 then waits until
            // none of them is still a request.
            for (TimeTrialRow& row : record.rows) {
                if (row.active != 0)
                    row.mainState = row.subState = kSlideOutRequested;
            }
            setPhase(4);
        }
        break;
    case 4:
        if (!anyState(kSlideOutRequested))
            setPhase(5);
        break;
    case 5: {
        record.elapsed += dt;
        // The reverse of phase 2 in timing too: the focus falls during the first half and stays 0
        // afterwards. With a half of 0.5 s it is 0.5 after a quarter second. A zero range drops it
        // to 0 at once.
        const float half = (t.timeTrialUnfocusEnd - t.timeTrialUnfocusStart) / kFramesPerSecond * 0.5f;
        const float value = half > 0.0f && record.elapsed <= half ? 1.0f - std::clamp(record.elapsed / half, 0.0f, 1.0f) : 0.0f;
        setFocus(value);
        // Going idle leaves the rows as they are; the next table message or a reset clears them.
        if (!anyState(kSlidingOut))
            setPhase(0);
        break;
    }
    default:
        break;
    }
}

// ---- On-screen message intake

OsdElementOnScreenMessage::OsdElementOnScreenMessage(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
    // The subscription and the queue both get this element's address, so it has to stay where it
    // was constructed.
    message.bind<OsdElementOnScreenMessage, &OsdElementOnScreenMessage::onMessage>(this);
    queue.setHost(this);
}

OsdElementOnScreenMessage::~OsdElementOnScreenMessage()
{
    message.cancel();
}

void OsdElementOnScreenMessage::attach(int32_t quadrant, Player* owner)
{
    message.cancel();
    OsdElement::attach(quadrant, owner);
    subscribe(message, "OSDONSCREENMESSAGE");
}

void OsdElementOnScreenMessage::detach()
{
    message.cancel();
    OsdElement::detach();
}

void OsdElementOnScreenMessage::enter(const OsdRaceSetup& raceSetup)
{
    OsdElement::enter(raceSetup);
    queue.setTimeTrial(raceSetup.raceMode == kRaceModeTimeTrial);
}

// The loop is stopped first because stopLoop reads the display record that is wiped below;
// afterwards nothing would tell which cue to stop. The count of received messages survives the
// reset.
void OsdElementOnScreenMessage::resetState()
{
    stopLoop();
    const uint32_t received = record.received;
    record = OnScreenMessageRecord{};
    record.received = received;
}

// The wrong-way and reverse messages loop their cue from their arrival until they are asked to leave.
void OsdElementOnScreenMessage::stopLoop()
{
    // Only an arrived message in its holding state has a loop to stop. The record is left
    // unchanged, which lets onResume find the same message after a pause.
    const OsdMessageDisplayRecord& shown = record.display;
    if (shown.arrived == 0 || shown.state != kMessageHolding)
        return;
    if (shown.current == kMessageWrongWay)
        playCue(kCueWrongWayLoopStop, kRouteMessage);
    else if (shown.current == kMessageReverse)
        playCue(kCueReverseLoopStop, kRouteMessage);
}

void OsdElementOnScreenMessage::onPause()
{
    stopLoop();
}

// Uses the same test as stopLoop, so a loop silenced by onPause starts again only if its message
// is still holding.
void OsdElementOnScreenMessage::onResume()
{
    const OsdMessageDisplayRecord& shown = record.display;
    if (shown.arrived == 0 || shown.state != kMessageHolding)
        return;
    if (shown.current == kMessageWrongWay)
        playCue(kCueWrongWayLoop, kRouteMessage);
    else if (shown.current == kMessageReverse)
        playCue(kCueReverseLoop, kRouteMessage);
}

bool OsdElementOnScreenMessage::composeText(const OsdMessageRow& row, const char* text, uint32_t value, char* out,
                                            uint32_t capacity)
{
    return osdComposeMessageText(links.race, row, text, value, out, capacity);
}

// Without a race view or a local player the cue is dropped silently.
void OsdElementOnScreenMessage::playCue(uint32_t cue, uint32_t route)
{
    if (links.race != nullptr && localPlayer >= 0)
        links.race->playPlayerCue(cue, localPlayer, route);
}

// Checks the message, records it as it came and passes it on to display. The view index is tested
// against the valid range first, so that a bad index is reported, and only then against this
// element's own player.
void OsdElementOnScreenMessage::onMessage(const GameMessageHeader* header)
{
    const GameMessage* shown = messageAs<GameMessage>(header);
    if (shown == nullptr) {
        qeTraceChannel("GAME", "HUD: an on-screen message of %u bytes is too short; dropped\n",
                       header != nullptr ? header->size : 0u);
        return;
    }
    // The view index comes from whoever sent the message: one past the players is dropped.
    if (shown->localView > kMaxQuadrant) {
        if (localPlayer == 0) // one line, not one per element
            qeTraceChannel("GAME", "HUD: on-screen message %u for player %u dropped\n", shown->kind, shown->localView);
        return;
    }
    if (localPlayer < 0 || shown->localView != uint32_t(localPlayer))
        return;
    ++record.received;
    // A request to hide clears the recorded message only if it is of the same kind. The display is
    // told in either case, since its queue may hold a kind other than the one recorded last.
    if (shown->shown == 0) {
        if (record.kind == int32_t(shown->kind))
            record.shown = 0;
        display(*shown);
        return;
    }
    record.kind = int32_t(shown->kind);
    record.shown = 1;
    record.value = shown->value;
    // The length is bounded one short of the field, so text without a terminator is cut and there
    // is room for the one added here. record.text has to be at least as large as the message's
    // field.
    const size_t length = strnlen(shown->text, sizeof(shown->text) - 1);
    std::memcpy(record.text, shown->text, length);
    record.text[length] = '\0';
    // Comes last because display hands record.text, not the message's own text, to the queue.
    display(*shown);
}

// The player's own finish ends this even while the race goes on for others. Missing race data
// counts as not finished.
bool OsdElementOnScreenMessage::racing() const
{
    return links.race != nullptr && links.race->raceFlowState() == kFlowRunning &&
           (raceData == nullptr || raceData->finished == 0);
}

// The intake's record above is taken as it came; the display then applies the type's rules.
void OsdElementOnScreenMessage::display(const GameMessage& shown)
{
    // A kind without a row in the message table is counted and recorded by the intake but not
    // displayed.
    const OsdMessageRow* row = osdMessageRow(int32_t(shown.kind));
    if (row == nullptr)
        return;
    // Hiding comes before the filters below, so a message can be taken down even when it could not
    // be shown now, for instance after the race has ended.
    if (shown.shown == 0) {
        queue.hide(*row);
        return;
    }
    if (isHudSuppressed() && row->reducedHud == 0)
        return;
    if (row->racingOnly != 0 && !racing())
        return;
    queue.show(*row, record.text, shown.value);
}

// The finish message's position, once the race's results are due, and its end after them.
void OsdElementOnScreenMessage::runFinish()
{
    // Acts only while the finish message is holding. The sub-state goes from waiting to a request,
    // and once it is found at position due the text is written here; the steps in between are made
    // elsewhere.
    OsdMessageDisplayRecord& shown = record.display;
    if (shown.current != kMessageFinish || shown.state != kMessageHolding || links.tuning == nullptr)
        return;
    const OsdModule* module = OsdModule::instance;
    // Both delays below are measured on this one clock from the finish, not one after the other.
    // Without the module the clock stays at 0.
    const float clock = module != nullptr ? module->getTimeSinceFinish() : 0.0f;
    switch (shown.subState) {
    case kFinishWaiting:
        if (clock > links.tuning->resultsPositionDelay)
            shown.subState = kFinishInRequested;
        break;
    case kFinishPositionDue: {
        const int32_t position = links.race != nullptr ? links.race->racePosition(localPlayer) : -1;
        // While the position is unknown the sub-state is kept, so the lookup is repeated on the
        // next update.
        if (position >= 0) {
            osdWritePositionText(position, shown.text, sizeof(shown.text));
            shown.subState = kFinishPositionShown;
        }
        break;
    }
    case kFinishHolding:
        if (clock > links.tuning->resultsOff)
            queue.endCurrent();
        break;
    default:
        break;
    }
}

// The queue is updated first, so runFinish and the flash work with the message that is current
// after this step.
void OsdElementOnScreenMessage::update(float dt)
{
    queue.update(dt, racing());
    runFinish();
    record.localPlayer = getLocalPlayer();
    const bool wrongWay = record.display.current == kMessageWrongWay && links.tuning != nullptr;
    // Grows with time while the wrong-way message is current: a speed of 2 over half a second adds
    // 1. It returns to 0 with another message, so each showing starts from the beginning.
    record.wrongWayFlash = wrongWay ? record.wrongWayFlash + links.tuning->wrongWayAnimSpeed * dt : 0.0f;
}

} // namespace game
