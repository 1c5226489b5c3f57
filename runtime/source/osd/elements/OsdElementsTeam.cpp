// The team icon and the team modifier banner.
#include "osd/elements/OsdElementsTeam.h"

#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "osd/OsdModule.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"
#include "osd/controls/OsdControl.h"

#include <algorithm>
#include <cstdio>

namespace game {

namespace {

// Fills the records of two HUD elements from the race view and the player on each update. The team
// icon keeps no state between updates: it is rebuilt, or cleared when there is nothing to show.
// The modifier banner is a timed sequence, the name fading in and out and then the modifier: the
// race flow messages start, release or idle it, and update advances it by the frame time. Its
// texts, place over the kart and team are refreshed afterwards whatever the phase.
constexpr int32_t kFlowRunning = 2;
constexpr int32_t kModeCatchTheTrophy = 3;
constexpr int32_t kModeOwnTheCorners = 7;
constexpr int32_t kModeTimeTrial = 8;
constexpr uint32_t kColourTeams = 10;
constexpr float kColourFrames[kColourTeams] = {50, 60, 70, 30, 40, 20, 80, 90, 100, 110};
constexpr float kNoTeamFrames = 10;
constexpr float kFramesPerSecond = 60.0f;
constexpr const char* kBonusesOff = "lng_bonuses_off";
constexpr const char* kGlyphStyle = "osd_icons_small";
constexpr const char* kTextStyle = "osd_gamertag_text";

// Without a message bus the subscription is skipped, and the element still updates but hears no
// race flow.
void subscribe(MessageSubscription& subscription, const char* name)
{
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(name, &subscription);
}

} // namespace

float teamColourTime(int32_t team)
{
    // Teams outside 0 to 9, such as the -1 of a player without one, take the neutral frame. Team 3
    // gives 30 / 60 = 0.5 s, team 10 gives 10 / 60 s.
    const float frames = team >= 0 && team < int32_t(kColourTeams) ? kColourFrames[team] : kNoTeamFrames;
    return frames / kFramesPerSecond;
}

// ---- Team icon

OsdElementTeamIcon::OsdElementTeamIcon(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
}

void OsdElementTeamIcon::resetState()
{
    clear();
}

// Everything but the layout's positions, which the node controls place once.
void OsdElementTeamIcon::clear()
{
    record.shown = 0;
    record.layout = TeamIconRecord::kLayoutNone;
    record.teamIndex = 0;
    record.portraitName = nullptr;
    record.gamerPicture = -1;
}

void OsdElementTeamIcon::update(float)
{
    const OsdRaceView* race = links.race;
    // Checked on each update, so the icon goes as soon as the race leaves the running flow state
    // and nothing stale stays in the record.
    if (race == nullptr || player == nullptr || race->teamCount() == 0 || race->raceFlowState() != kFlowRunning) {
        clear();
        return;
    }
    record.shown = 1;
    record.teamIndex = raceData != nullptr ? raceData->teamIndex : 0;
    const int32_t picture = player->getKind() == Player::eTypeProfile ? race->gamerPicture(*player) : -1;
    record.gamerPicture = picture;
    // Picture and portrait exclude each other. Index 0 is a valid picture, so only a negative one
    // falls back to the driver portrait.
    record.portraitName = picture >= 0 ? nullptr : race->portraitName(*player);
    const int32_t mode = getRaceMode();
    // Relies on the score modes being contiguous, 3 to 7 inclusive.
    const bool scoreMode = mode >= kModeCatchTheTrophy && mode <= kModeOwnTheCorners;
    if (race->localPlayerCount() == 1 && scoreMode) {
        const uint32_t teams = race->teamCount();
        // The layout numbers run against the team counts: two teams give layout 3, three give 2,
        // and any other count gives 1.
        record.layout = teams == 2   ? TeamIconRecord::kLayoutTableTwo
                        : teams == 3 ? TeamIconRecord::kLayoutTableThree
                                     : TeamIconRecord::kLayoutTable;
    } else {
        record.layout = TeamIconRecord::kLayoutStandard;
    }
}

// ---- Team modifier

OsdElementTeamModifier::OsdElementTeamModifier(const OsdElementLinks& elementLinks, const HudPlayerView* playerViews)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks), views(playerViews)
{
    begin.bind<OsdElementTeamModifier, &OsdElementTeamModifier::onRaceBegin>(this);
    start.bind<OsdElementTeamModifier, &OsdElementTeamModifier::onRaceStart>(this);
    restart.bind<OsdElementTeamModifier, &OsdElementTeamModifier::onRaceRestart>(this);
}

OsdElementTeamModifier::~OsdElementTeamModifier()
{
    OsdElementTeamModifier::detach();
}

void OsdElementTeamModifier::attach(int32_t quadrant, Player* owner)
{
    begin.cancel(); // a second attach subscribes once
    start.cancel();
    restart.cancel();
    // The base is attached before the subscriptions, so no handler can run on a half-attached
    // element.
    OsdElement::attach(quadrant, owner);
    subscribe(begin, "RACE_FLOW_BEGIN");
    subscribe(start, "RACE_FLOW_START");
    subscribe(restart, "RACE_FLOW_RESTART");
}

void OsdElementTeamModifier::detach()
{
    begin.cancel();
    start.cancel();
    restart.cancel();
    OsdElement::detach();
}

// The HUD module resets its elements on RACE_FLOW_BEGIN after this element has heard it: the
// banner that message began keeps its phase.
void OsdElementTeamModifier::resetState()
{
    // The phase is saved before the record is replaced. If a begin message has just set phase 1,
    // the reset keeps 1 while time, opacity and texts start afresh; without this the banner would
    // fall back to idle and not appear.
    const uint32_t begun = begunThisFrame ? record.phase : uint32_t(kBannerIdle);
    record = TeamModifierRecord{};
    record.phase = begun;
}

// Each phase measures its fade or hold from zero, so a phase must be changed through here. Time
// past the end of the old phase is dropped.
void OsdElementTeamModifier::setPhase(uint32_t phase)
{
    record.phase = phase;
    record.elapsed = 0.0f;
}

void OsdElementTeamModifier::onRaceBegin(const GameMessageHeader*)
{
    const int32_t mode = links.race != nullptr ? links.race->raceMode() : getRaceMode();
    // Time Trial has no banner. The idle test keeps a repeated begin message from restarting one
    // already under way.
    if (mode != kModeTimeTrial && record.phase == kBannerIdle) {
        setPhase(kBannerNameIn);
        begunThisFrame = true;
    }
}

void OsdElementTeamModifier::onRaceStart(const GameMessageHeader*)
{
    // A fully shown modifier leaves at once, even before its hold time is over. In any other phase
    // the start is only remembered, and runPhase acts on it when the modifier's turn comes.
    if (record.phase == kBannerModifier)
        setPhase(kBannerModifierOut);
    else
        record.startReceived = 1;
}

void OsdElementTeamModifier::onRaceRestart(const GameMessageHeader*)
{
    setPhase(kBannerIdle);
    begunThisFrame = false;
}

void OsdElementTeamModifier::update(float dt)
{
    // From here on a reset clears the banner: only one that falls between the begin message and
    // this update keeps the phase.
    begunThisFrame = false;
    runPhase(dt);
    // The fill and placement methods below use the race and the player without checking them, so
    // this test must stay ahead of them. The phase clock has already advanced and runs on without
    // either.
    if (links.race == nullptr || player == nullptr)
        return;
    fillName();
    fillModifier();
    placeOverKart();
    const int32_t team = raceData != nullptr ? raceData->teamIndex : -1;
    const bool teamed = links.race->teamCount() > 0 && team >= 0;
    record.team = teamed ? 1u : 0u;
    // Index 0 is also a real team, so readers must look at the team flag first.
    record.teamIndex = teamed ? team : 0;
}

void OsdElementTeamModifier::runPhase(float dt)
{
    record.elapsed += dt;
    // The factor 2 is the inverse of the 0.5 s fade time, and the two must change together. At
    // 0.25 s the fade is 0.5.
    const float fade = std::min(2.0f * record.elapsed, 1.0f);
    const bool faded = record.elapsed >= TeamModifierRecord::kFadeSeconds;
    const bool held = record.elapsed >= TeamModifierRecord::kHoldSeconds;
    // At most one phase change happens per call, however long the frame. With the start already
    // received, the whole banner lasts 0.5 + 1.5 + 0.5 + 0.5 + 1.5 + 0.5 = 5 s, plus what frame
    // steps add.
    switch (record.phase) {
    case kBannerNameIn:
    case kBannerModifierIn:
        record.opacity = fade;
        if (faded) {
            record.opacity = 1.0f;
            // Relies on the enum order: each fade-in is followed directly by its hold phase, 1 by
            // 2 and 4 by 5.
            setPhase(record.phase + 1);
        }
        break;
    case kBannerName:
        record.opacity = 1.0f;
        if (held)
            setPhase(kBannerNameOut);
        break;
    case kBannerNameOut:
        record.opacity = 1.0f - fade;
        if (faded)
            setPhase(kBannerModifierIn);
        break;
    case kBannerModifier:
        record.opacity = 1.0f;
        // Both conditions are needed: a late start keeps the modifier up, and an early one still
        // leaves it 1.5 s to be read.
        if (record.startReceived != 0 && held)
            setPhase(kBannerModifierOut);
        break;
    case kBannerModifierOut:
        record.opacity = 1.0f - fade;
        if (faded)
            setPhase(kBannerIdle);
        break;
    default:
        record.opacity = 0.0f;
        break;
    }
}

// The kart's point moved by the banner's offset along the kart's own axes, and the screen angle
// of the kart's up axis from there.
void OsdElementTeamModifier::placeOverKart()
{
    // Cleared first, so that each early return leaves the banner unplaced; point and angle may
    // then hold old values.
    record.placed = 0;
    record.localPlayer = getLocalPlayer();
    record.mirrored = isMirrored() ? 1 : 0;
    const int32_t quadrant = getLocalPlayer();
    OsdTransform kart;
    // The range test guards the index into the views. The transform is fetched last and fills the
    // kart used below.
    if (views == nullptr || links.tuning == nullptr || quadrant < 0 || quadrant >= int32_t(OsdModule::kQuadrants) ||
        !links.race->kartTransform(*player, &kart))
        return;
    const float* offset = links.tuning->idKartOffset;
    float anchor[3], above[3];
    for (uint32_t c = 0; c < 3; ++c) {
        // Rows 0 to 2 of the matrix are the kart's axes and row 3 its position. An offset of (0,
        // 2, 0) moves the point two lengths of row 1, so it follows the kart when it tilts.
        anchor[c] = kart.m[3][c] + offset[0] * kart.m[0][c] + offset[1] * kart.m[1][c] + offset[2] * kart.m[2][c];
        above[c] = anchor[c] + kart.m[1][c];
    }
    if (views[quadrant].screenAngleBetween(anchor, above, &record.point, &record.angle))
        record.placed = 1;
}

void OsdElementTeamModifier::fillName()
{
    // A failed lookup empties the name instead of leaving the previous one on show.
    if (!links.race->playerName(*player, record.name, sizeof(record.name)))
        record.name[0] = '\0';
}

void OsdElementTeamModifier::fillModifier()
{
    const OsdRaceView& race = *links.race;
    char* out = record.modifier;
    const uint32_t capacity = sizeof(record.modifier);
    // Switched-off powerups take precedence over any modifier the player has.
    if (!race.powerupsEnabled()) {
        const char* off = race.localise(kBonusesOff);
        if (off != nullptr)
            qevo::qeStringCopy(out, off, capacity);
        else
            osdJoinText("<", kBonusesOff, ">", out, capacity);
        return;
    }
    const char* modifierName = nullptr;
    const char* labelKey = nullptr;
    if (!race.raceModifierOf(*player, &modifierName, &labelKey)) {
        out[0] = '\0';
        return;
    }
    // A missing key and a missing translation end the same way: the modifier's own name is shown
    // in angle brackets.
    const char* label = labelKey != nullptr ? race.localise(labelKey) : nullptr;
    if (label == nullptr) {
        osdJoinText("<", modifierName, ">", out, capacity);
        return;
    }
    // The bonus's input glyph goes where the label brackets it; without action glyph views the
    // styles close around an empty glyph.
    substituteBracketedStyled(label, "", out, capacity, kTextStyle, kGlyphStyle);
}

} // namespace game
