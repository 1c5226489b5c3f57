// Timers fire when they were above 0 and reach 0 or below, and count only while the race runs,
// so a timer whose start time is missing (0) never fires. The calendar comes from an injectable
// date source so tests and replays pick the day.
#include "gameplay/CrowdSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/CustomChampionship.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameConsole.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/presentation/CrowdComponent.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "tasks/console/QeDebugConsole.h"
#include "track_data/TrackSpace.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo CrowdSystem::typeInfo("CrowdSystem", "CrowdSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools CrowdSystem::pools = {nullptr, 0};

namespace {

// Both marks are negative, so callers need just one test for a usable index, while recordOf can
// still tell a search not yet made from one that failed.
constexpr int32_t kRecordUnknown = -1; // not looked up yet
constexpr int32_t kRecordMissing = -2; // looked up: no record

// The position is the message type number, 0 to 11, and the text is the key by which recordOf
// finds the message's record, so neither order nor spelling is free to change.
const char* const kFixedNames[] = {"Countdown", "StartRace", "Halloween",   "Christmas",     "Valentine",
                                   "Chinese New Year", "Over", "Corner",   "Elimination",   "Pole",
                                   "Timetrial Good", "Timetrial Bad"};

// Twenty bytes hold the longest names, such as "TrackSpecific 20", which takes 16 characters and a
// terminator.
char s_typeNames[CrowdSystem::kTypeCount][20];

void buildTypeNames()
{
    // A filled first entry means the table is already built, which lets the constructor and the
    // static typeName both call this freely.
    if (s_typeNames[0][0] != '\0')
        return;
    for (int32_t t = 0; t < 12; ++t)
        qeStringCopy(s_typeNames[t], kFixedNames[t], sizeof(s_typeNames[t]));
    // Numbered names count from 1 while types count from 0: type 14 is "Team 03" and type 25 is
    // "TrackSpecific 06". The first idle type, 40, has no number, so the next one, 41, is "Idle
    // 02".
    for (int32_t i = 0; i < 6; ++i)
        qeStringFormat(s_typeNames[12 + i], sizeof(s_typeNames[0]), "Team %02d", i + 1);
    qeStringCopy(s_typeNames[18], "Lap Record", sizeof(s_typeNames[0]));
    qeStringCopy(s_typeNames[19], "Credits", sizeof(s_typeNames[0]));
    for (int32_t i = 0; i < 20; ++i)
        qeStringFormat(s_typeNames[20 + i], sizeof(s_typeNames[0]), "TrackSpecific %02d", i + 1);
    qeStringCopy(s_typeNames[40], "Idle", sizeof(s_typeNames[0]));
    for (int32_t i = 1; i < 20; ++i)
        qeStringFormat(s_typeNames[40 + i], sizeof(s_typeNames[0]), "Idle %02d", i + 1);
}

GameValueCollection messageCollection()
{
    return GameValueCollection("crowds.crowdmessages", "CrowdMessage");
}

float valueFloat(const GameValue* v)
{
    // A game value that was not found reads as 0, here and in valueInt, so callers need no null
    // tests of their own.
    return v != nullptr ? v->asFloat() : 0.0f;
}

int32_t valueInt(const GameValue* v)
{
    return v != nullptr ? v->asInt() : 0;
}

QEerrno onForceCommand(const QeConsoleArgList& args, void* self)
{
    if (!gameConsoleArgumentsOk(args, 1))
        return QE_EDOOFUS;
    static_cast<CrowdSystem*>(self)->forceMessage(args.args[0].i);
    return QE_OK;
}

// A timer counts down; true when this step made it fire.
bool fires(float* timer, float step)
{
    // Written as a negated comparison so that NaN also counts as stopped. A timer at 0.05 with a
    // step of 0.1 drops to -0.05 and fires once; after that it stays stopped until someone sets it
    // again.
    if (!(*timer > 0.0f))
        return false;
    *timer -= step;
    return *timer <= 0.0f;
}

} // namespace

CrowdSystem::CrowdSystem() : dateSource(&clockDate)
{
    // The fixed seed makes the random draws repeat from run to run as long as they are asked for
    // in the same order.
    buildTypeNames();
    for (int32_t& r : recordIndex)
        r = kRecordUnknown;
    random.seed(305419896u);
}

CrowdSystem::~CrowdSystem()
{
    // The message subscriptions and the console command hold this object's address, so they have
    // to go before it does.
    shutdown();
}

const QeObjectTypeInfo* CrowdSystem::getType() const
{
    return &typeInfo;
}

const char* CrowdSystem::typeName(int32_t type)
{
    buildTypeNames();
    return type >= 0 && type < kTypeCount ? s_typeNames[type] : "";
}

// Reads the date in UTC, not local time. The clock's month counts from 0 and its year from 1900,
// so month 9 and year 126 become October 2026. On failure the output is left untouched.
bool CrowdSystem::clockDate(void*, CrowdDate* out)
{
    QeTm tm;
    if (!qeGmTime(qeTime(), &tm))
        return false;
    *out = CrowdDate{tm.dayOfMonth, tm.month + 1, tm.year + 1900};
    return true;
}

void CrowdSystem::setDateSource(CrowdDateSource source, void* context)
{
    // Falling back to the clock keeps dateSource non-null, which lets its users call it without a
    // test. The Chinese new year record is chosen in onGameValuesChanged, so a source set after
    // that affects the choice at the next such call.
    dateSource = source != nullptr ? source : &clockDate;
    dateContext = context;
}

void CrowdSystem::setKartServices(KartModule* kartModule, PlayerSystem* playerSystem)
{
    karts = kartModule;
    players = playerSystem;
}

// Goes from kart to player, then searches the player slots for that same pointer. The slot is
// written only on success; a negative index, an empty kart or a player in no slot gives null.
const Player* CrowdSystem::playerOfKart(int32_t kartIndex, uint32_t* slot) const
{
    if (karts == nullptr || players == nullptr || kartIndex < 0)
        return nullptr;
    const Kart* kart = karts->getKart(static_cast<uint32_t>(kartIndex));
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    if (player == nullptr)
        return nullptr;
    for (uint32_t s = 0; s < PlayerSystem::kSlotCount; ++s) {
        if (players->getPlayer(s) == player) {
            *slot = s;
            return player;
        }
    }
    return nullptr;
}

void CrowdSystem::setCrowdList(CrowdComponent* const* list, uint32_t count)
{
    // Keeps the caller's array, not a copy. The running race goes on with its current list until
    // onRaceInitialise takes this one over.
    crowdSource = list;
    crowdSourceCount = list != nullptr ? count : 0;
}

QEerrno CrowdSystem::initialise()
{
    // Links that are already set are kept, so services handed in through setKartServices take
    // precedence over the owner's.
    if (owner != nullptr && raceFlow == nullptr)
        raceFlow = owner->getRaceFlowSystem();
    if (owner != nullptr && players == nullptr)
        players = owner->getPlayerSystem();
    MessageSystem* bus = MessageSystem::getInstance();
    if (bus != nullptr && !subscribed) {
        subscriptions[0].bind<CrowdSystem, &CrowdSystem::onRaceInitialise>(this);
        subscriptions[1].bind<CrowdSystem, &CrowdSystem::onRaceUninitialise>(this);
        subscriptions[2].bind<CrowdSystem, &CrowdSystem::onRaceBegin>(this);
        subscriptions[3].bind<CrowdSystem, &CrowdSystem::onRaceStart>(this);
        subscriptions[4].bind<CrowdSystem, &CrowdSystem::onRaceRestart>(this);
        subscriptions[5].bind<CrowdSystem, &CrowdSystem::onPlayerFinished>(this);
        subscriptions[6].bind<CrowdSystem, &CrowdSystem::onCornerOwnerChanged>(this);
        subscriptions[7].bind<CrowdSystem, &CrowdSystem::onEliminationStarted>(this);
        subscriptions[8].bind<CrowdSystem, &CrowdSystem::onTrackPositionChanged>(this);
        subscriptions[9].bind<CrowdSystem, &CrowdSystem::onTimeTrialLap>(this);
        // Names and subscriptions pair up by index, so a new message needs its binding and its
        // name in the same position. A subscription that fails is traced and the others still go
        // ahead.
        const char* const names[] = {"RACE_FLOW_INITIALISE", "RACE_FLOW_UNINITIALISE", "RACE_FLOW_BEGIN",
                                     "RACE_FLOW_START",      "RACE_FLOW_RESTART",      "RACE_EVENT_PLAYER_FINISHED",
                                     "CORNEROWNERCHANGED",   "ELIMINATIONSTARTED",     "TRACKPOSITIONCHANGED",
                                     "TIMETRIALLAP"};
        for (uint32_t i = 0; i < 10; ++i)
            if (bus->subscribe(names[i], &subscriptions[i]) != QE_OK)
                qeTrace("CrowdSystem: cannot subscribe to %s\n", names[i]);
        subscribed = true;
    } else if (bus == nullptr) {
        qeTrace("CrowdSystem: no message bus, race messages are not heard\n");
    }
    if (QeDebugConsole::registerCommand("forceCrowdMessage", "Force a crowd message", "%d<crowd message type index>",
                                        &onForceCommand, this) != QE_OK)
        qeTrace("CrowdSystem: console command forceCrowdMessage not registered\n");
    return QE_OK;
}

QEerrno CrowdSystem::shutdown()
{
    // The flag makes repeated calls harmless for the subscriptions and lets a later initialise
    // subscribe again.
    if (subscribed)
        for (MessageSubscription& s : subscriptions)
            s.cancel();
    subscribed = false;
    QeDebugConsole::unregisterCommands(this);
    return QE_OK;
}

// Looks up the values once and keeps the pointers, so that the race code reads them without
// searching by name. The two Chinese new year limits have to be fetched before
// chineseNewYearRecord is called, because it compares the year with them.
void CrowdSystem::onGameValuesChanged()
{
    static const char* const eventNames[] = {"christmas", "halloween", "valentine"};
    static const char* const fields[] = {"startdate_month", "startdate_day", "enddate_month", "enddate_day"};
    GameValueCollection dates("crowds.eventdates", "EventDate");
    chineseNewYearFirst = getGameValue("crowds.parameters.chinesenewyear_first");
    chineseNewYearLast = getGameValue("crowds.parameters.chinesenewyear_last");
    CrowdDate today{};
    char chinese[64];
    // Without a date the year is 0, which lies below any positive first year and so selects the
    // default record.
    chineseNewYearRecord(dateSource(dateContext, &today) ? today.year : 0, chinese, sizeof(chinese));
    for (uint32_t e = 0; e < eEventCount; ++e) {
        bool found = false;
        // The first three names must follow the order of EventIndex, since realWorldEventToday
        // uses it to index eventDates; the last place takes the record name built for the year.
        const GameValueCollection record = dates.findRecord(e < 3 ? eventNames[e] : chinese, &found);
        GameValue** targets[] = {&eventDates[e].startMonth, &eventDates[e].startDay, &eventDates[e].endMonth,
                                 &eventDates[e].endDay};
        // A missing record clears the four pointers, and realWorldEventToday takes a null start
        // month to mean that the event has no dates.
        for (uint32_t f = 0; f < 4; ++f)
            *targets[f] = found ? record.findValue(fields[f]) : nullptr;
    }
    // The order has to match the Parameter values, which index this list's results. A name that is
    // not found later reads as 0, which leaves a timer started from it stopped.
    static const char* const parameterNames[eParameterCount] = {
        "crowds.parameters.trackspecific_starttime", "crowds.parameters.trackspecific_refreshtime",
        "crowds.parameters.realworld_starttime",     "crowds.parameters.realworld_refreshtime",
        "crowds.parameters.teamracing_starttime",    "crowds.parameters.teamracing_refreshtime",
        "crowds.parameters.credits_starttime",       "crowds.parameters.elimination_time",
        "crowds.parameters.idle_number",             "pole_position_rules.pole_position_rule.race_start_delay"};
    for (uint32_t p = 0; p < eParameterCount; ++p)
        parameters[p] = getGameValue(parameterNames[p]);
    active = 1;
}

float CrowdSystem::parameter(Parameter p) const
{
    return valueFloat(parameters[p]);
}

void CrowdSystem::chineseNewYearRecord(int32_t year, char* out, uint32_t capacity) const
{
    // Both limits are inclusive. With limits of 2020 and 2030, the year 2026 gives
    // "chinesenewyear_2026" and 2031 gives the default name.
    if (year < valueInt(chineseNewYearFirst) || year > valueInt(chineseNewYearLast))
        qeStringCopy(out, "chinesenewyear_default", capacity);
    else
        qeStringFormat(out, capacity, "chinesenewyear_%i", year);
}

// Both ends are included, and days matter only in the first and last month. For October 25 to
// November 2, October 31 and November 1 pass and November 3 fails. The start must not come later
// in the year than the end: December to January matches no day.
bool CrowdSystem::dateInRange(const CrowdDate& d, int32_t startMonth, int32_t startDay, int32_t endMonth, int32_t endDay)
{
    if (d.month < startMonth || d.month > endMonth)
        return false;
    if (d.month == startMonth && d.day < startDay)
        return false;
    if (d.month == endMonth && d.day > endDay)
        return false;
    return true;
}

// Finds a message's record by its type name on first use and remembers the outcome, including a
// failed search, so a type without a record costs one search.
int32_t CrowdSystem::recordOf(int32_t type)
{
    if (type < 0 || type >= kTypeCount)
        return kRecordMissing;
    if (recordIndex[type] == kRecordUnknown) {
        const int32_t index = messageCollection().findRecordIndex(typeName(type));
        recordIndex[type] = index >= 0 ? index : kRecordMissing;
    }
    return recordIndex[type];
}

void CrowdSystem::raiseInto(CrowdPendingMessage& slot, int32_t type)
{
    const int32_t index = recordOf(type);
    if (index < 0)
        return;
    const GameValueCollection record = messageCollection().getRecord(index);
    const int32_t priority = valueInt(record.findValue("message_priority"));
    // A tie goes to the newcomer: over a held priority of 3, another 3 replaces the message and a
    // 2 is dropped. A type without a record never gets this far and leaves the slot as it was.
    if (priority >= slot.priority)
        slot = CrowdPendingMessage{type, priority, valueFloat(record.findValue("message_lifetime"))};
}

void CrowdSystem::raiseMessage(int32_t type)
{
    // There is one shared slot, so messages raised between two updates compete and a single one
    // reaches the crowds.
    raiseInto(pending, type);
}

void CrowdSystem::raisePlayerMessage(uint32_t slot, int32_t type)
{
    // These messages are not shown by update; they wait in the player's slot for readers such as
    // CrowdEventNode::test.
    if (slot < kPlayerSlots)
        raiseInto(perPlayer[slot], type);
}

bool CrowdSystem::readMessage(int32_t type, CrowdMessageParams* out)
{
    const int32_t index = recordOf(type);
    if (index < 0)
        return false;
    const GameValueCollection r = messageCollection().getRecord(index);
    out->from = valueInt(r.findValue("from"));
    out->to = valueInt(r.findValue("to"));
    const GameValue* repeatable = r.findValue("repeatable");
    // A true boolean or an integer with a non-zero low byte makes the message repeatable. As an
    // integer, 1 counts, but 256 has a low byte of 0 and doesn't.
    out->repeatable = repeatable != nullptr && (repeatable->asBool() || (repeatable->asInt() & 0xFF) != 0);
    struct FloatField {
        const char* name;
        float* target;
    };
    // Pairs each field name with its destination. Fields the record lacks become 0, so a range
    // with neither end present is 0 to 0.
    const FloatField floats[] = {
        {"delay_min", &out->delayMin},           {"delay_max", &out->delayMax},
        {"timestill_min", &out->timeStillMin},   {"timestill_max", &out->timeStillMax},
        {"noisescale_min", &out->noiseScaleMin}, {"noisescale_max", &out->noiseScaleMax},
        {"frameduration_min", &out->frameDurationMin}, {"frameduration_max", &out->frameDurationMax},
        {"swipeduration_min", &out->swipeDurationMin}, {"swipeduration_max", &out->swipeDurationMax},
        {"occupyingtime_min", &out->occupyingTimeMin}, {"occupyingtime_max", &out->occupyingTimeMax},
        {"animationx_min", &out->animationMin[0]}, {"animationx_max", &out->animationMax[0]},
        {"animationy_min", &out->animationMin[1]}, {"animationy_max", &out->animationMax[1]},
        {"animationz_min", &out->animationMin[2]}, {"animationz_max", &out->animationMax[2]},
        {"animationw_min", &out->animationMin[3]}, {"animationw_max", &out->animationMax[3]},
    };
    for (const FloatField& f : floats)
        *f.target = valueFloat(r.findValue(f.name));
    out->force = valueInt(r.findValue("force"));
    return true;
}

// Draws a fresh value from each range for every crowd, so crowds showing the same message differ.
// Changing the order of the draws changes which random number each setting receives.
void CrowdSystem::show(CrowdComponent& crowd, int32_t type, const CrowdMessageParams& p, int32_t force)
{
    CrowdShowing s;
    // Treats x, y, z and w as four consecutive floats, in the same order as the animation arrays.
    for (uint32_t i = 0; i < 4; ++i)
        (&s.animation.x)[i] = random.rangeFloat(p.animationMin[i], p.animationMax[i]);
    s.occupyingTime = random.rangeFloat(p.occupyingTimeMin, p.occupyingTimeMax);
    s.swipeDuration = random.rangeFloat(p.swipeDurationMin, p.swipeDurationMax);
    s.frameDuration = random.rangeFloat(p.frameDurationMin, p.frameDurationMax);
    s.noiseScale = random.rangeFloat(p.noiseScaleMin, p.noiseScaleMax);
    s.timeStill = random.rangeFloat(p.timeStillMin, p.timeStillMax);
    s.delay = random.rangeFloat(p.delayMin, p.delayMax);
    s.from = p.from;
    s.to = p.to;
    s.repeatable = p.repeatable;
    // Built from the upper limits, not the drawn values, so it is the same for every crowd showing
    // the message. Limits of 2 for noise, 0.5 for swipe and 0.1 for frame give 2 * 0.5 + 0.1 + 0.5
    // = 1.6.
    s.noiseExtent = p.noiseScaleMax * p.swipeDurationMax + p.frameDurationMax + p.swipeDurationMax;
    s.force = force;
    s.type = type;
    crowd.requestAnimation(s);
}

void CrowdSystem::showMessage(CrowdComponent& crowd, int32_t type)
{
    CrowdMessageParams params;
    if (readMessage(type, &params))
        show(crowd, type, params, params.force);
}

int32_t CrowdSystem::drawIdleType()
{
    // At most 20 idle types exist; fewer than two idle records leave only the first.
    int32_t n = valueInt(parameters[eIdleNumber]);
    if (n > 21)
        n = 21;
    // A missing idle count reads as 0 and ends here too, without using up a random number.
    if (n <= 1)
        return eIdle;
    return eIdle + random.rangeInt(0, n - 1);
}

void CrowdSystem::showIdleMessage(CrowdComponent& crowd)
{
    showMessage(crowd, drawIdleType());
}

// Reads the record once, then draws separately for each crowd. A null override leaves the record's
// own force in place. Between races the list is empty and nothing is shown.
void CrowdSystem::showOnAll(int32_t type, const int32_t* forceOverride)
{
    CrowdMessageParams params;
    if (!readMessage(type, &params))
        return;
    for (uint32_t i = 0; i < crowdCount; ++i)
        if (crowds[i] != nullptr)
            show(*crowds[i], type, params, forceOverride != nullptr ? *forceOverride : params.force);
}

void CrowdSystem::forceMessage(int32_t type)
{
    // Goes round the pending slot, so neither priority nor lifetime can hold a forced message
    // back.
    showOnAll(type, nullptr);
}

// Clears the crowds first, so that the message shown afterwards survives. The track message
// competes by priority with whatever is already pending, and the winner is shown at once with a
// force of 2 in place of the record's. Emptying the slot at the end keeps update from showing it a
// second time.
void CrowdSystem::restart()
{
    for (uint32_t i = 0; i < crowdCount; ++i)
        if (crowds[i] != nullptr)
            crowds[i]->clearAnimation();
    if (trackMessage != -1)
        raiseMessage(eTrackSpecific + trackMessage);
    const int32_t force = 2;
    if (pending.type != kNone)
        showOnAll(pending.type, &force);
    pending = CrowdPendingMessage();
}

void CrowdSystem::bindFromOwner()
{
    if (owner == nullptr)
        return;
    if (environment == nullptr)
        environment = owner->findSystem<EnvironmentSubSystem>();
    // The environment's crowds replace a list set earlier; without an environment that earlier
    // list remains in use.
    if (environment != nullptr)
        setCrowdList(environment->getCrowds(), environment->getCrowdCount());
    RaceManagerSystem* manager = raceManager();
    if (karts == nullptr && manager != nullptr)
        karts = manager->getLinks().karts;
    // The track-specific message follows the current event's track.
    const GameEventStructureFacade* events = owner->getEventStructure();
    const RaceEventSettings* event = events != nullptr ? events->getCurrentEvent() : nullptr;
    const DatabasesSystem* databases = owner->getDatabases();
    const DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    // When the event or the store is unavailable, the previous track number is kept.
    if (event != nullptr && store != nullptr)
        currentTrack = store->indexOfEventTrack(*event);
}

void CrowdSystem::onRaceInitialise(const GameMessageHeader*)
{
    // The order matters: binding supplies the crowd list and the track number, which the lines
    // below copy and turn into trackMessage, and restart at the end needs both.
    bindFromOwner();
    crowds = crowdSource;
    crowdCount = crowdSourceCount;
    trackTimer = parameter(eTrackStart);
    realWorldTimer = parameter(eRealWorldStart);
    // Forgets the event found for the last race, so the date is looked at again in this one.
    realWorldEvent = -1;
    teamTimer = parameter(eTeamStart);
    leadingTeam = -1;
    creditsTimer = parameter(eCreditsStart);
    overShown = false;
    // Stays stopped until onEliminationStarted sets it.
    eliminationTimer = 0.0f;
    // The track-specific messages are 20 of them; a track beyond has none.
    trackMessage = currentTrack >= 0 && currentTrack < 20 ? currentTrack : -1;
    restart();
}

void CrowdSystem::onRaceUninitialise(const GameMessageHeader*)
{
    // Drops the borrowed crowd list, so a message forced after the race touches no crowd, and
    // stops the timers.
    crowds = nullptr;
    crowdCount = 0;
    trackMessage = realWorldEvent = leadingTeam = -1;
    trackTimer = realWorldTimer = teamTimer = creditsTimer = eliminationTimer = 0.0f;
}

void CrowdSystem::onRaceBegin(const GameMessageHeader*)
{
    raiseMessage(eCountdown);
}

void CrowdSystem::onRaceStart(const GameMessageHeader*)
{
    raiseMessage(eStartRace);
}

void CrowdSystem::onRaceRestart(const GameMessageHeader*)
{
    restart();
}

void CrowdSystem::onPlayerFinished(const GameMessageHeader*)
{
    // The first finisher ends the race for the crowd; later finishers are ignored until
    // onRaceInitialise clears the flag.
    if (overShown)
        return;
    overShown = true;
    raiseMessage(eOver);
}

namespace {

// The 32-bit payload word at `offset` of the record; false when the record is too short.
bool payloadWord(const GameMessageHeader* record, uint32_t offset, void* out)
{
    // The offset counts from the start of the record, header included, so a word at 16 needs a
    // size of at least 20.
    if (record == nullptr || record->size < offset + 4)
        return false;
    // Copying bytes lets the same helper fill an int or a float and asks no alignment of the
    // record.
    memcpy(out, reinterpret_cast<const uint8_t*>(record) + offset, 4);
    return true;
}

} // namespace

void CrowdSystem::onCornerOwnerChanged(const GameMessageHeader* record)
{
    int32_t newOwner = -1;
    uint32_t slot = 0;
    // A record that is too short fails the first test. The word is taken as a kart index, and the
    // message goes to that kart's player alone.
    if (payloadWord(record, 16, &newOwner) && playerOfKart(newOwner, &slot) != nullptr)
        raisePlayerMessage(slot, eCorner);
}

void CrowdSystem::onEliminationStarted(const GameMessageHeader* record)
{
    float timeLeft = 0.0f;
    if (!payloadWord(record, 12, &timeLeft))
        return;
    // Waits until the remaining time has shrunk to the configured lead. With 30 seconds left and a
    // lead of 5, the timer starts at 25; with 3 left the result is -2, which the minimum below
    // replaces.
    const float delay = timeLeft - parameter(eEliminationTime);
    // At least a tenth of a second, so the timer still fires (NaN counts as too short).
    eliminationTimer = delay > 0.1f ? delay : 0.1f;
}

RaceManagerSystem* CrowdSystem::raceManager()
{
    // Fetched on first need, then remembered. The result can still be null, so callers test it.
    if (race.raceManager == nullptr && owner != nullptr)
        race.raceManager = owner->getRaceManager();
    return race.raceManager;
}

int32_t CrowdSystem::raceMode()
{
    RaceManagerSystem* manager = raceManager();
    return manager != nullptr ? manager->raceMode : -1;
}

bool CrowdSystem::raceRunning() const
{
    return raceFlow != nullptr && raceFlow->getFlowState() == RaceFlowSystem::kStateRunning;
}

void CrowdSystem::onTrackPositionChanged(const GameMessageHeader* record)
{
    int32_t newPosition = -1;
    // Position 0 is the one that counts; other positions, records that are too short and changes
    // outside a running race are ignored.
    if (!payloadWord(record, 16, &newPosition) || newPosition != 0 || !raceRunning())
        return;
    RaceManagerSystem* manager = raceManager();
    if (manager == nullptr || manager->raceMode != eModePolePosition)
        return;
    // Nobody holds pole until the start delay has passed.
    if (manager->raceTime >= parameter(ePoleStartDelay))
        raiseMessage(ePole);
}

void CrowdSystem::onTimeTrialLap(const GameMessageHeader* record)
{
    const TimeTrialLapMessage* lap = messageAs<TimeTrialLapMessage>(record);
    if (lap != nullptr && raceMode() == eModeTimeTrial && lap->lapRecord != 0)
        raiseMessage(eLapRecord);
}

// Compares the kart's lap distance with the track position of the ghost in the same player slot,
// and leaves the verdict in that player's message. CrowdEventNode::tryTimetrial relies on this
// having run before it tests for either result.
void CrowdSystem::checkTimeTrialLap(int32_t kartIndex)
{
    if (raceMode() != eModeTimeTrial || karts == nullptr || kartIndex < 0)
        return;
    uint32_t slot = 0;
    if (playerOfKart(kartIndex, &slot) == nullptr)
        return;
    if (race.ghosts == nullptr && raceManager() != nullptr) {
        RaceGameSubsystem* ghost = raceManager()->getLinks().ghost;
        // The link is typed as a general subsystem, so the exact type is checked before the cast.
        if (ghost != nullptr && ghost->getType() == &RaceSystemGhost::typeInfo)
            race.ghosts = static_cast<RaceSystemGhost*>(ghost);
    }
    const RaceSystemGhost::Ghost* ghost = race.ghosts != nullptr ? race.ghosts->getGhost(slot) : nullptr;
    if (ghost == nullptr)
        return;
    const TrackSpace* space = race.trackSpace;
    if (space == nullptr)
        if (const TrackSpaceSystem* system = TrackSpaceSystem::getInstance())
            space = system->getTrackSpace(0);
    // Without a track space the ghost counts as being at 0, so a kart with a positive lap distance
    // is judged good.
    const float ghostDistance = space != nullptr ? space->getTrackDistanceAt(ghost->transform, nullptr) : 0.0f;
    const Kart* kart = karts->getKart(static_cast<uint32_t>(kartIndex));
    // The kart can't be null here, since playerOfKart has already reached the player through it.
    // Being ahead must be strict: 850 against 840 is good, 840 against 840 is bad.
    raisePlayerMessage(slot, kart->trackProgress.lapDistance > ghostDistance ? eTimetrialGood : eTimetrialBad);
}

void CrowdSystem::teamTimerFired()
{
    if (race.teams == nullptr && raceManager() != nullptr)
        race.teams = raceManager()->getLinks().team;
    leadingTeam = race.teams != nullptr ? race.teams->leadingTeam() : -1;
    // The timer is set again only when a team leads. A leader of 2 raises the type named "Team
    // 03".
    if (leadingTeam != -1) {
        raiseMessage(eTeam + leadingTeam);
        teamTimer = parameter(eTeamRefresh);
    }
}

bool CrowdSystem::lastEventOfLongChampionship()
{
    if (race.events == nullptr && owner != nullptr)
        race.events = owner->getEventStructure();
    EventStructureMode* mode = race.events != nullptr ? race.events->getCurrentMode() : nullptr;
    const CustomChampionship* championship = mode != nullptr ? mode->getCurrentChampionship() : nullptr;
    // Long means more than 10 events, so exactly 10 is refused. The index counts from 0: of 12
    // events the last has index 11, and 11 + 1 equals 12.
    if (championship == nullptr || championship->getEventCount() <= 10)
        return false;
    return championship->getCurrentIndex() + 1 == championship->getEventCount();
}

int32_t CrowdSystem::realWorldEventToday()
{
    CrowdDate today{};
    if (!dateSource(dateContext, &today))
        return -1;
    // Where date ranges overlap, the earlier row wins, so Christmas comes first. Each row pairs
    // the index of the dates with the message type, which are separate numberings.
    static const struct {
        EventIndex event;
        int32_t type;
    } order[] = {{eEventChristmas, eChristmas}, {eEventHalloween, eHalloween}, {eEventValentine, eValentine},
                 {eEventChineseNewYear, eChineseNewYear}};
    for (const auto& o : order) {
        const EventDate& d = eventDates[o.event];
        if (d.startMonth == nullptr)
            continue;
        if (dateInRange(today, valueInt(d.startMonth), valueInt(d.startDay), valueInt(d.endMonth), valueInt(d.endDay)))
            return o.type;
    }
    return -1;
}

// Runs the timers first and shows the shared message afterwards, so one raised by a timer appears
// in the same step. Outside a running race the step is 0, which freezes the timers, but pending
// messages are still shown.
QEerrno CrowdSystem::update(float timeStep)
{
    const float step = raceRunning() ? timeStep : 0.0f;
    // The timer test stands first so that the timer counts down even when the track has no
    // message.
    if (fires(&trackTimer, step) && trackMessage != -1) {
        raiseMessage(eTrackSpecific + trackMessage);
        trackTimer = parameter(eTrackRefresh);
    }
    if (fires(&realWorldTimer, step)) {
        // The event found is kept for the rest of the race, so passing midnight doesn't change it.
        // On a day without an event the timer isn't set again.
        if (realWorldEvent == -1)
            realWorldEvent = realWorldEventToday();
        if (realWorldEvent != -1) {
            raiseMessage(realWorldEvent);
            realWorldTimer = parameter(eRealWorldRefresh);
        }
    }
    if (fires(&teamTimer, step))
        teamTimerFired();
    // This timer is not set again here, so the credits condition is examined once for each start
    // of the timer.
    if (fires(&creditsTimer, step) && lastEventOfLongChampionship())
        raiseMessage(eCredits);
    if (fires(&eliminationTimer, step))
        raiseMessage(eElimination);
    // For the shared message the lifetime is merely a condition: above 0, the message is shown
    // once and the slot emptied, whatever the length.
    if (pending.lifetime > 0.0f) {
        showOnAll(pending.type, nullptr);
        pending = CrowdPendingMessage();
    }
    for (CrowdPendingMessage& slot : perPlayer) {
        if (slot.lifetime > 0.0f) {
            // Uses the full time step, so player messages also run out while the race isn't
            // running. A lifetime of 2 seconds at steps of 0.5 ends on the fourth update; until
            // then the message keeps lower priorities out of its slot.
            slot.lifetime -= timeStep;
            if (slot.lifetime <= 0.0f)
                slot = CrowdPendingMessage();
        }
    }
    return QE_OK;
}

} // namespace game
