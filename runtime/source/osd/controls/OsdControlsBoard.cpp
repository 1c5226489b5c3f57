// Bodies of the live-position and progress-bar controls.
#include "osd/controls/OsdControlsBoard.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "osd/OsdModule.h"
#include "osd/elements/OsdElementsBoard.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

constexpr int32_t kFlowRunning = 2;
// Sizes both the member array in rowDriver and the table of driver contexts, so an index found in
// that table always fits the array.
constexpr uint32_t kMaxMembers = 12;
constexpr float kScoreDepth = 0.1f;
constexpr float kSafetyCarDepth = 0.5f;
// Compared with a strict greater-than: a flash value of 0.75 still hides the flash, 0.8 shows it.
constexpr float kFlashShown = 0.75f;

constexpr uint32_t kSingle = qeUIHashName("single");
constexpr uint32_t kSplit = qeUIHashName("split");
constexpr uint32_t kStart = qeUIHashName("start");
constexpr uint32_t kEnd = qeUIHashName("end");
constexpr uint32_t kStartSplit = qeUIHashName("start_split");
constexpr uint32_t kEndSplit = qeUIHashName("end_split");
constexpr uint32_t kHead = qeUIHashName("head");
constexpr uint32_t kArrow = qeUIHashName("arrow");
constexpr uint32_t kSafetyCar = qeUIHashName("safety_car");
constexpr uint32_t kSafetyCarDot = qeUIHashName("safety_car_dot");
constexpr uint32_t kSafetyCarFlash = qeUIHashName("safety_car_flash");
constexpr uint32_t kOther = qeUIHashName("other");
constexpr uint32_t kPosText = qeUIHashName("posText");
constexpr uint32_t kScoreText = qeUIHashName("scoreText");
constexpr uint32_t kCornerScoreText = qeUIHashName("otcScoreText");
// The order matters: changeIndexOf turns the place in this table into an index of the row's
// changes, so "increase1Text" shows changes[1]. If kChanges grew without a new name here, the
// added entries would be zero.
constexpr uint32_t kIncreaseTexts[LivePositionRow::kChanges] = {
    qeUIHashName("increase0Text"), qeUIHashName("increase1Text"), qeUIHashName("increase2Text")};

// Folds two cases into one null: no module exists, or the HUD is hidden. Callers therefore treat a
// hidden HUD just as if there were no race data to read.
const OsdModule* visibleModule()
{
    const OsdModule* module = OsdModule::instance;
    return module != nullptr && module->isHudVisible() ? module : nullptr;
}

// The numbered contexts, hashed at compile time: a control looks its own up every frame.
constexpr uint32_t kRowContexts[12] = {
    qeUIHashName("pos01"), qeUIHashName("pos02"), qeUIHashName("pos03"), qeUIHashName("pos04"),
    qeUIHashName("pos05"), qeUIHashName("pos06"), qeUIHashName("pos07"), qeUIHashName("pos08"),
    qeUIHashName("pos09"), qeUIHashName("pos10"), qeUIHashName("pos11"), qeUIHashName("pos12")};
// The place in the table is the member's index in the team, so "driver01" is member 0. In a
// driver's row only that first context finds anybody.
constexpr uint32_t kDriverContexts[kMaxMembers] = {
    qeUIHashName("driver01"), qeUIHashName("driver02"), qeUIHashName("driver03"), qeUIHashName("driver04"),
    qeUIHashName("driver05"), qeUIHashName("driver06"), qeUIHashName("driver07"), qeUIHashName("driver08"),
    qeUIHashName("driver09"), qeUIHashName("driver10"), qeUIHashName("driver11"), qeUIHashName("driver12")};
constexpr uint32_t kPlayerContexts[12] = {
    qeUIHashName("player1"), qeUIHashName("player2"),  qeUIHashName("player3"),  qeUIHashName("player4"),
    qeUIHashName("player5"), qeUIHashName("player6"),  qeUIHashName("player7"),  qeUIHashName("player8"),
    qeUIHashName("player9"), qeUIHashName("player10"), qeUIHashName("player11"), qeUIHashName("player12")};
// The lookups pass these counts along with the tables, so a count above 12 would read past the
// end. kGhostRow is used as the number of player rows, as the ghost's row comes right after them.
static_assert(LivePositionRecord::kRows <= 12 && LivePositionRecord::kSlots <= 12 && ProgressBarRecord::kGhostRow <= 12);

} // namespace

// The pointer has to be a QeUIElementBase, as the cast from void is unchecked. On a null element
// it returns false and leaves out untouched, so callers must set their own default or test the
// result.
bool osdWorldTransformOf(const void* element, OsdTransform* out)
{
    if (element == nullptr)
        return false;
    QeMatrix4 world;
    qeTransformConcatParents(*static_cast<const QeUIElementBase*>(element), &world);
    // Copies row by row with no transpose, so row 3 holds the translation; the other functions
    // here read positions from m[3][0] to m[3][2].
    for (uint32_t r = 0; r < 4; ++r) {
        const QeVector4& row = world.row[r];
        out->m[r][0] = row.x;
        out->m[r][1] = row.y;
        out->m[r][2] = row.z;
        out->m[r][3] = row.w;
    }
    return true;
}

namespace {

// The override record of `name`, made when the layouts define none; null without a UI system.
QeUIOverride* drawOverride(QeUIOwner* owner, OsdOverrideName name)
{
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    QeUIOverrideTable* table = system != nullptr ? system->getOverrides() : nullptr;
    if (table == nullptr)
        return nullptr;
    // Looks up by key but creates by text, so both halves of the name have to stand for the same
    // entry. The second find is needed to get the record that the table now holds, as the one
    // passed to set is a temporary.
    QeUIOverride* record = table->find(name.key);
    if (record == nullptr) {
        table->set(name.text, QeUIOverride{});
        record = table->find(name.key);
    }
    return record;
}

} // namespace

// Gives the translation that moves a child of the element to the object's position. The object
// must not be the same transform as out, because out is reset before the object is read. With a
// null element the default transform is the result.
void osdAlignToElement(const void* element, const OsdTransform& object, OsdTransform* out)
{
    *out = OsdTransform{};
    OsdTransform world;
    if (!osdWorldTransformOf(element, &world))
        return;
    for (uint32_t a = 0; a < 3; ++a) {
        const float* axis = world.m[a];
        // The length of an axis row is the element's scale along it. An object 10 units away under
        // an element scaled by 2 needs a local offset of 10 / 2 = 5, since the parent's scale
        // doubles it again. A zero length would divide by zero, so the plain offset is kept.
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        const float offset = object.m[3][a] - world.m[3][a];
        out->m[3][a] = length > 0.0f ? offset / length : offset;
    }
}

// Stores the transform in the named override record and returns its key, or 0 when there is no
// table to write to. The record is shared by all users of that name: the last write before it is
// read wins.
uint32_t osdWriteDrawTransform(QeUIOwner* owner, OsdOverrideName name, const OsdTransform& transform)
{
    QeUIOverride* record = drawOverride(owner, name);
    if (record == nullptr)
        return 0;
    for (uint32_t r = 0; r < 4; ++r)
        record->transform.row[r] = QeVector4{transform.m[r][0], transform.m[r][1], transform.m[r][2], transform.m[r][3]};
    // Or-ed in, so a tint already set on the same record stays in force.
    record->setBits |= QeUIOverride::transformSet;
    return name.key;
}

// Works like osdWriteDrawTransform on the tint alone; a transform set earlier in the record is
// kept.
uint32_t osdWriteDrawTint(QeUIOwner* owner, OsdOverrideName name, uint32_t tint)
{
    QeUIOverride* record = drawOverride(owner, name);
    if (record == nullptr)
        return 0;
    record->tint = tint;
    record->setBits |= QeUIOverride::tintSet;
    return name.key;
}

namespace {

// Sets just the first three diagonal entries; the rest keep the default values of OsdTransform, so
// the caller can fill in the translation afterwards.
OsdTransform uniformScale(float scale)
{
    OsdTransform t;
    for (uint32_t a = 0; a < 3; ++a)
        t.m[a][a] = scale;
    return t;
}

// The driver at `index` of a row: its own driver for index 0 of a driver's row, member `index`
// of its team otherwise; null when there is none.
Player* rowDriver(const LivePositionRow& row, uint32_t index)
{
    // A negative team marks a driver's row. It is answered before the module is asked for, so it
    // works with the HUD hidden, while a team row then yields null.
    if (row.team < 0)
        return index == 0 ? row.participant : nullptr;
    const OsdModule* module = visibleModule();
    if (module == nullptr)
        return nullptr;
    Player* members[kMaxMembers] = {};
    // The returned count is capped at the array's size, so even a larger total could not let the
    // index below run past the members.
    const uint32_t count = std::min(module->getRaceView().teamMembers(uint32_t(row.team), members, kMaxMembers), kMaxMembers);
    return index < count ? members[index] : nullptr;
}

// Tells whether the driver has a picture and, if out is given, writes the hash of its name. A null
// out is allowed and turns the call into a plain test.
bool pictureKey(const Player& driver, uint32_t* out)
{
    const OsdModule* module = visibleModule();
    if (module == nullptr)
        return false;
    const OsdRaceView& race = module->getRaceView();
    char name[64];
    // Only profile players are asked for a gamer picture; others get -1 and fall through to the
    // portrait. Picture 0 is valid, so the test further down is for zero or more.
    const int32_t picture = driver.getKind() == Player::eTypeProfile ? race.gamerPicture(driver) : -1;
    const char* portrait = race.portraitName(driver);
    if (picture >= 0)
        osdWriteNumber("GamerPics.", picture, nullptr, name, sizeof(name));
    else if (portrait != nullptr)
        osdJoinText("DriverPortraits.", portrait, nullptr, name, sizeof(name));
    else
        return false;
    if (out != nullptr)
        *out = qeUIHashName(name);
    return true;
}

// The change's timer as a share of the fade time, held within 0 and 1: a timer of 0.2 with a fade
// time of 0.8 gives 0.25. A fade time of zero or less, or a hidden HUD, gives 1 and avoids the
// division.
float changeShare(const LivePositionChange& change)
{
    const OsdModule* module = visibleModule();
    const float fadeTime = module != nullptr ? module->getTuning().liveAlphaTransitionTime : 0.0f;
    return fadeTime > 0.0f ? std::clamp(change.timer / fadeTime, 0.0f, 1.0f) : 1.0f;
}

int32_t changeIndexOf(uint32_t context)
{
    for (uint32_t i = 0; i < LivePositionRow::kChanges; ++i) {
        if (kIncreaseTexts[i] == context)
            return int32_t(i);
    }
    return -1;
}

} // namespace

// Each entry links to its parent's type info by address. The parent named here has to match the
// C++ base class, or type checks would disagree with the real hierarchy.
const QeObjectTypeInfo OsdControlLivePosition::typeInfo("OsdControlLivePosition", "OsdControlLivePosition", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlLivePositionNode::typeInfo("OsdControlLivePositionNode", "OsdControlLivePositionNode", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlLivePositionObject::typeInfo("OsdControlLivePositionObject", "OsdControlLivePositionObject", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlLivePositionText::typeInfo("OsdControlLivePositionText", "OsdControlLivePositionText", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlLivePositionBackground::typeInfo("OsdControlLivePositionBackground", "OsdControlLivePositionBackground", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlLivePositionStacker::typeInfo("OsdControlLivePositionStacker", "OsdControlLivePositionStacker", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlLivePositionDriver::typeInfo("OsdControlLivePositionDriver", "OsdControlLivePositionDriver", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlProgressBar::typeInfo("OsdControlProgressBar", "OsdControlProgressBar", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlProgressBarNode::typeInfo("OsdControlProgressBarNode", "OsdControlProgressBarNode", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlProgressBarSafetyCar::typeInfo("OsdControlProgressBarSafetyCar", "OsdControlProgressBarSafetyCar", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlProgressBarObject::typeInfo("OsdControlProgressBarObject", "OsdControlProgressBarObject", &OsdControl::typeInfo);
// The three marker types link to OsdControlProgressBarObject and not to OsdControl, so they also
// count as progress bar objects.
const QeObjectTypeInfo OsdControlProgressBarBigHead::typeInfo("OsdControlProgressBarBigHead", "OsdControlProgressBarBigHead", &OsdControlProgressBarObject::typeInfo);
const QeObjectTypeInfo OsdControlProgressBarSmallHead::typeInfo("OsdControlProgressBarSmallHead", "OsdControlProgressBarSmallHead", &OsdControlProgressBarObject::typeInfo);
const QeObjectTypeInfo OsdControlProgressBarAiDot::typeInfo("OsdControlProgressBarAiDot", "OsdControlProgressBarAiDot", &OsdControlProgressBarObject::typeInfo);
const QeObjectTypeInfo OsdControlProgressBarIcon::typeInfo("OsdControlProgressBarIcon", "OsdControlProgressBarIcon", &OsdControl::typeInfo);

// ---- Live positions

void OsdControlLivePosition::update(float frameTime)
{
    auto* board = resolve<LivePositionRecord>();
    // Stored even when null, so a pointer from an earlier frame is not kept once the record is
    // gone.
    record = board;
    setVisible(board != nullptr && board->phase != 0);
    QeUIControl::update(frameTime);
}

// Feeds the layout back into the record: each node writes its world transform to the slot with its
// number. Without a record of its own it uses the parent's.
void OsdControlLivePositionNode::update(float frameTime)
{
    auto* board = resolve<LivePositionRecord>();
    if (board == nullptr)
        board = static_cast<LivePositionRecord*>(parentRecord());
    const int32_t slot = contextIndexIn(kRowContexts, LivePositionRecord::kSlots);
    // The slot is marked as known only after its transform has been read, so a reader can tell a
    // measured slot from one that was never filled.
    if (board != nullptr && slot >= 0 && ownWorldTransform(&board->slots[slot]))
        board->slotKnown[slot] = 1;
    QeUIControl::update(frameTime);
}

void OsdControlLivePositionObject::update(float frameTime)
{
    auto* record = resolve<LivePositionRecord>();
    if (record == nullptr)
        record = static_cast<LivePositionRecord*>(parentRecord());
    const int32_t index = contextIndexIn(kRowContexts, LivePositionRecord::kRows);
    LivePositionRow* found = record != nullptr && index >= 0 ? &record->rows[index] : nullptr;
    // Both pointers are renewed on each update and are null when nothing matches. getOverrideKey
    // relies on row, so update has to run before it.
    board = record;
    row = found;
    setVisible(found != nullptr && found->opacity > 0.0f);
    QeUIControl::update(frameTime);
}

uint32_t OsdControlLivePositionObject::getOverrideKey() const
{
    const auto* found = static_cast<const LivePositionRow*>(row);
    OsdTransform element;
    if (found == nullptr || !isShown() || !ownWorldTransform(&element))
        return 0;
    OsdTransform placed = uniformScale(found->scale);
    // The override holds an offset, not a position: with the row at x 300 and the element at x 120
    // it stores 180. Storing the screen position itself would add the element's own place twice.
    for (uint32_t a = 0; a < 3; ++a)
        placed.m[3][a] = found->screenPosition[a] - element.m[3][a];
    return osdWriteDrawTransform(owner, "LivePosition.Position", placed);
}

void OsdControlLivePositionText::update(float frameTime)
{
    // Without a parent row the last opacity is kept and not reset.
    if (const auto* row = static_cast<const LivePositionRow*>(parentRecord()))
        setOpacity(row->opacity);
    QeUIControl::update(frameTime);
}

bool OsdControlLivePositionText::getText(char* out, uint32_t capacity) const
{
    const auto* row = static_cast<const LivePositionRow*>(parentRecord());
    // The capacity test also protects the write of out[0] further down, which needs room for one
    // character.
    if (row == nullptr || capacity == 0)
        return false;
    if (context == kPosText) {
        // Positions count from 0 in the row and from 1 on screen, so position 0 is written as 1.
        osdWriteInt(int32_t(row->position) + 1, out, capacity);
        return true;
    }
    if (context == kScoreText || context == kCornerScoreText) {
        osdWriteInt(int32_t(row->score), out, capacity);
        return true;
    }
    const int32_t change = changeIndexOf(context);
    if (change < 0 || row->active == 0)
        return false;
    // A change that cannot be formatted gives an empty text and still returns true. False is kept
    // for contexts that are not change texts and for rows that are not active.
    if (!formatScoreChange(row->changes[change].change, out, capacity))
        out[0] = '\0';
    return true;
}

uint32_t OsdControlLivePositionText::getOverrideKey() const
{
    const auto* row = static_cast<const LivePositionRow*>(parentRecord());
    if (row == nullptr || !isShown())
        return 0;
    // Score texts are only scaled, by the row's textScale; the change texts below are moved
    // instead and go to a different override name.
    if (context == kScoreText || context == kCornerScoreText)
        return osdWriteDrawTransform(owner, "LivePosition.Text", uniformScale(row->textScale));
    const int32_t index = changeIndexOf(context);
    const OsdModule* module = visibleModule();
    if (index < 0 || module == nullptr || row->changes[index].change == 0)
        return 0;
    const LivePositionChange& change = row->changes[index];
    const float t = changeShare(change);
    const float* travel = change.change > 0 ? module->getTuning().liveScoreIncrease : module->getTuning().liveScoreDecrease;
    OsdTransform offset;
    // The text travels with the share of the fade time. At t = 0.5 a travel of 40 in x gives an
    // offset of 20 and a depth of 0.05. The sign of the change picks which of the two travel
    // settings applies; a change of 0 has already returned.
    offset.m[3][0] = t * travel[0];
    offset.m[3][1] = t * travel[1];
    offset.m[3][2] = t * kScoreDepth;
    return osdWriteDrawTransform(owner, "LivePosition.Score", offset);
}

void OsdControlLivePositionBackground::update(float frameTime)
{
    if (const auto* row = static_cast<const LivePositionRow*>(parentRecord()))
        setOpacity(row->opacity);
    QeUIControl::update(frameTime);
}

void OsdControlLivePositionStacker::update(float frameTime)
{
    const auto* row = static_cast<const LivePositionRow*>(parentRecord());
    const int32_t index = contextIndexIn(kDriverContexts, kMaxMembers);
    // Shows one place per driver the row really has: a team with two members shows driver01 and
    // driver02, a driver's row just driver01.
    setVisible(row != nullptr && index >= 0 && rowDriver(*row, uint32_t(index)) != nullptr);
    QeUIControl::update(frameTime);
}

void OsdControlLivePositionDriver::update(float frameTime)
{
    if (const auto* row = static_cast<const LivePositionRow*>(parentRecord()))
        setOpacity(row->opacity);
    QeUIControl::update(frameTime);
}

// Finds the driver by the same lookup as the stacker, so a place without a driver has no picture
// either. False can also mean that the driver exists but has neither gamer picture nor portrait.
bool OsdControlLivePositionDriver::getBoundObject(uint32_t* out) const
{
    const auto* row = static_cast<const LivePositionRow*>(parentRecord());
    const int32_t index = contextIndexIn(kDriverContexts, kMaxMembers);
    const Player* driver = row != nullptr && index >= 0 ? rowDriver(*row, uint32_t(index)) : nullptr;
    return driver != nullptr && pictureKey(*driver, out);
}

// ---- Progress bar

void OsdControlProgressBar::update(float frameTime)
{
    const OsdModule* module = visibleModule();
    auto* bar = resolve<ProgressBarRecord>();
    // Set before the visibility is decided, so the record is available even while the bar is
    // hidden.
    record = bar;
    bool shown = false;
    if (module != nullptr && module->getProgressBar() != nullptr && (context == kSingle || context == kSplit)) {
        const OsdRaceView& race = module->getRaceView();
        const bool split = race.localPlayerCount() >= 2;
        // True when the context fits the number of local players: both sides true for "split" with
        // two or more, both false for "single" with fewer. The two bars are thus never shown
        // together.
        const bool mine = (context == kSplit) == split;
        // Having no starting lights counts as the lights being gone. This matters for the split
        // bar alone; the single one ignores it.
        const bool lightsGone = module->getStartingLights() == nullptr || module->getStartingLights()->record.delayActive == 0;
        shown = mine && !module->getProgressBar()->isHudSuppressed() && race.raceFlowState() == kFlowRunning &&
                (context == kSingle || lightsGone);
    }
    setVisible(shown);
    QeUIControl::update(frameTime);
}

void OsdControlProgressBarNode::update(float frameTime)
{
    const OsdModule* module = visibleModule();
    auto* bar = resolve<ProgressBarRecord>();
    if (bar == nullptr)
        bar = static_cast<ProgressBarRecord*>(parentRecord());
    if (bar != nullptr && module != nullptr) {
        const bool split = module->getRaceView().localPlayerCount() >= 2;
        // Only the nodes of the layout in use may write the bar's ends. Both layouts share
        // barStart and barEnd, so the unused one would otherwise overwrite them.
        if ((!split && context == kStart) || (split && context == kStartSplit))
            ownWorldTransform(&bar->barStart);
        else if ((!split && context == kEnd) || (split && context == kEndSplit))
            ownWorldTransform(&bar->barEnd);
    }
    QeUIControl::update(frameTime);
}

void OsdControlProgressBarObject::update(float frameTime)
{
    auto* record = resolve<ProgressBarRecord>();
    if (record == nullptr)
        record = static_cast<ProgressBarRecord*>(parentRecord());
    int32_t index = contextIndexIn(kPlayerContexts, ProgressBarRecord::kGhostRow);
    // The ghost's context is not in the player table, so the lookup misses it and the index is set
    // here to the row after the players.
    if (context == kOther)
        index = int32_t(ProgressBarRecord::kGhostRow);
    ProgressBarRow* found = record != nullptr && index >= 0 ? &record->rows[index] : nullptr;
    bar = record;
    row = found;
    // Several marker controls can point at the same row; comparing kinds leaves visible just those
    // whose class matches the row's current kind.
    setVisible(found != nullptr && found->active != 0 && found->kind == markerKind());
    QeUIControl::update(frameTime);
}

uint32_t OsdControlProgressBarObject::getOverrideKey() const
{
    const auto* found = static_cast<const ProgressBarRow*>(row);
    const auto* record = static_cast<const ProgressBarRecord*>(bar);
    // Without a row or record the default transform is written, so the shared override does not
    // keep the place of the marker that wrote it before.
    OsdTransform placed;
    if (found != nullptr && record != nullptr)
        progressBarPosition(*record, *found, &placed);
    return osdWriteDrawTransform(owner, "ProgressBar.Position", placed);
}

void OsdControlProgressBarIcon::update(float frameTime)
{
    const auto* row = static_cast<const ProgressBarRow*>(parentRecord());
    bool shown = false;
    // These conditions have to match the choices in getBoundObject. If they drift apart, an icon
    // could be visible with no picture bound to it.
    if (row != nullptr && context == kHead)
        shown = row->portraitName != nullptr || row->headName != nullptr || row->gamerPicture >= 0;
    else if (row != nullptr && context == kArrow)
        shown = row->arrowName != nullptr;
    setVisible(shown);
    QeUIControl::update(frameTime);
}

bool OsdControlProgressBarIcon::getBoundObject(uint32_t* out) const
{
    const auto* row = static_cast<const ProgressBarRow*>(parentRecord());
    if (row == nullptr)
        return false;
    char name[64];
    // The order sets the priority: portrait, then head, then gamer picture. Head and arrow names
    // are used as they are, while the other two get a prefix.
    if (context == kHead && row->portraitName != nullptr)
        osdJoinText("DriverPortraits.", row->portraitName, nullptr, name, sizeof(name));
    else if (context == kHead && row->headName != nullptr)
        osdJoinText(row->headName, nullptr, nullptr, name, sizeof(name));
    else if (context == kHead && row->gamerPicture >= 0)
        osdWriteNumber("GamerPics.", row->gamerPicture, nullptr, name, sizeof(name));
    else if (context == kArrow && row->arrowName != nullptr)
        osdJoinText(row->arrowName, nullptr, nullptr, name, sizeof(name));
    else
        return false;
    if (out != nullptr)
        *out = qeUIHashName(name);
    return true;
}

void OsdControlProgressBarSafetyCar::update(float frameTime)
{
    const OsdModule* module = visibleModule();
    // Read straight from the module's progress bar and not through resolve or a parent record, so
    // this control works wherever it sits in the layout.
    const OsdElementProgressBar* element = module != nullptr ? module->getProgressBar() : nullptr;
    const bool present = element != nullptr && element->record.safetyCar != 0;
    if (context == kSafetyCar || context == kSafetyCarDot)
        setVisible(present);
    else if (context == kSafetyCarFlash)
        setVisible(present && element->record.flashValue > kFlashShown);
    else
        setVisible(false);
    QeUIControl::update(frameTime);
}

uint32_t OsdControlProgressBarSafetyCar::getOverrideKey() const
{
    const OsdModule* module = visibleModule();
    const OsdElementProgressBar* element = module != nullptr ? module->getProgressBar() : nullptr;
    // Only the "safety_car" context is placed by an override. The dot and the flash return 0 and
    // get none from here.
    if (context != kSafetyCar || element == nullptr || !isShown())
        return 0;
    const ProgressBarRecord& bar = element->record;
    OsdTransform placed;
    for (uint32_t r = 0; r < 4; ++r) {
        // Blends all 16 entries between the bar's ends, scale included. With ends at x 100 and 500
        // and a fraction of 0.25 it gives 75 + 125 = 200. The fraction is not clamped here, so a
        // value outside 0 to 1 would place the car beyond the bar.
        for (uint32_t c = 0; c < 4; ++c)
            placed.m[r][c] = bar.barStart.m[r][c] * (1.0f - bar.safetyCarFraction) + bar.barEnd.m[r][c] * bar.safetyCarFraction;
    }
    // Added after the blend, so the depth offset is the same at every point of the bar.
    placed.m[3][2] += kSafetyCarDepth;
    return osdWriteDrawTransform(owner, "ProgressBar.Position", placed);
}

} // namespace game
