// Bodies of the in-game id tag and pit warning controls.
#include "osd/controls/OsdControlsMarkers.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/text/QeStringUtil.h"
#include "osd/HudPlayerView.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/elements/OsdElementsMarkers.h"
#include "osd/elements/OsdElementsTeam.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

// Divides a frame number into the seconds that heldTime takes: frame 50 gives about 0.833 s, frame
// 10 about 0.167 s.
constexpr float kFramesPerSecond = 60.0f;
// Multiplied with the tag's own size when it is placed, so a size of 2 is drawn at scale 1.5.
constexpr float kPinScale = 0.75f;
constexpr float kTextFrame = 50.0f;
constexpr float kPlainPinFrame = 10.0f;
constexpr uint32_t kSafety = qeUIHashName("safety");
constexpr uint32_t kTextMain = qeUIHashName("textMain");

// The order carries meaning: a name's slot is the index into the record's targets, so "id3" has to
// stay fourth.
constexpr uint32_t kTags[12] = {qeUIHashName("id0"), qeUIHashName("id1"), qeUIHashName("id2"),  qeUIHashName("id3"),
                                qeUIHashName("id4"), qeUIHashName("id5"), qeUIHashName("id6"),  qeUIHashName("id7"),
                                qeUIHashName("id8"), qeUIHashName("id9"), qeUIHashName("id10"), qeUIHashName("id11")};
// tagIndexOf searches kPlayers entries, so more players than names would read past the table.
// Fewer players merely leave the last names unmatched.
static_assert(IngameIdRecord::kPlayers <= 12);

// The tag a control's context names: "id0".."id11" the players', "safety" the extra one; -1 for
// none.
int32_t tagIndexOf(const OsdControl& control)
{
    // Tested apart because "safety" is not in the table; its target sits at kSpecial.
    if (control.getContext() == kSafety)
        return int32_t(IngameIdRecord::kSpecial);
    return control.contextIndexIn(kTags, IngameIdRecord::kPlayers);
}

// The children of an id tag read the target their parent took in its own update, so they depend on
// the parent going first. The cast is unchecked: a child laid out under another kind of control
// would misread that control's record. Null means the parent has no tag.
const IngameIdTarget* tagOf(const OsdControl& control)
{
    return static_cast<const IngameIdTarget*>(control.parentRecord());
}

// Can be null, and both callers test for it before they use a view.
const OsdModule* hudModule()
{
    return OsdModule::instance;
}

} // namespace

const QeObjectTypeInfo OsdControlIngameIdBase::typeInfo("OsdControlIngameIdBase", "OsdControlIngameIdBase", &OsdControl::typeInfo);
// The second name differs from the class name here and for the text, background and pin, so a
// search for one does not find the other.
const QeObjectTypeInfo OsdControlIngameId::typeInfo("OsdControlIngameId", "OsdIngameIdentification", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlIngameIdText::typeInfo("OsdControlIngameIdText", "OsdIngameIdText", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlIngameIdTextBg::typeInfo("OsdControlIngameIdTextBg", "OsdIngameIdTextBg", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlIngameIdPin::typeInfo("OsdControlIngameIdPin", "OsdIngameIdPin", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlIngameIdIcon::typeInfo("OsdControlIngameIdIcon", "OsdControlIngameIdIcon", &OsdControl::typeInfo);

// Stores the record before QeUIControl::update because the children reach it through
// getChildRecord; in the other order they would work with the last frame's pointer. A missing
// record hides the whole group.
void OsdControlIngameIdBase::update(float frameTime)
{
    auto* tags = resolve<IngameIdRecord>();
    record = tags;
    setVisible(tags != nullptr && tags->showState != 0);
    QeUIControl::update(frameTime);
}

// Replaces the plain walk over the children. A tag that stays hidden gets its work done by
// keepsHiddenIn and is skipped; every other child, and every child while there is no record, gets
// its normal update.
void OsdControlIngameIdBase::updateChildren(float frameTime)
{
    // The tags read this control's record: while it has one, a tag's update is its pass here.
    auto* all = static_cast<IngameIdRecord*>(record);
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUINodeBase* child = (*children)[i];
        // The order of the tests matters: keepsHiddenIn needs a record to refer to, the cast is
        // valid only after the type tag matches, and the call itself changes the tag's fields.
        if (all != nullptr && child->typeTag() == OsdControlIngameId::kTag &&
            static_cast<OsdControlIngameId*>(child)->keepsHiddenIn(*all))
            continue;
        child->update(frameTime);
    }
}

// Both pointers are overwritten even when nothing is found, so a context without a tag or a
// missing record leaves null in `tag` and not an old target.
bool OsdControlIngameId::takeTag(IngameIdRecord* all)
{
    const int32_t index = tagIndexOf(*this);
    IngameIdTarget* found = all != nullptr && index >= 0 ? &all->targets[index] : nullptr;
    tag = found;
    tags = all;
    // The visible flag alone is not enough: with both scales at 0 the tag hides, while a pin at 0
    // and a label at 0.2 still show it.
    return found != nullptr && found->visible != 0 && (found->pinScale > 0.0f || found->labelScale > 0.0f);
}

void OsdControlIngameId::update(float frameTime)
{
    // The control's own binding comes first and the group's record is the fallback; keepsHiddenIn
    // must use the same order or the two paths could choose different tags.
    auto* all = resolve<IngameIdRecord>();
    if (all == nullptr)
        all = static_cast<IngameIdRecord*>(parentRecord());
    setVisible(takeTag(all));
    // A hidden tag still has a target, so this tests the pointer and not visibility; interference
    // follows the quadrant either way.
    if (tag != nullptr)
        applyInterference(static_cast<const IngameIdTarget*>(tag)->quadrant);
    QeUIControl::update(frameTime);
}

// True means that update's own work is done and the call can be dropped. It must mirror update: a
// step added there for hidden tags has to be added here too.
bool OsdControlIngameId::keepsHiddenIn(IngameIdRecord& group)
{
    // Leaves before any field is touched, so update starts from an unchanged control.
    if (!restsHidden())
        return false;
    // The record the update reads: its own binding's, else the group's, as parentRecord finds it.
    auto* all = resolve<IngameIdRecord>();
    // A tag that would now show goes back to the full update, which takes the tag a second time
    // with the same result.
    if (takeTag(all != nullptr ? all : &group))
        return false;
    if (tag != nullptr)
        applyInterference(static_cast<const IngameIdTarget*>(tag)->quadrant);
    return true;
}

// Places the element at the target's screen point through the player's HUD view. Returns 0 without
// a target, module, world transform or valid view. The quadrant's sign is tested before the cast,
// as -1 would become 4294967295 as a view index.
uint32_t OsdControlIngameId::getOverrideKey() const
{
    const auto* found = static_cast<const IngameIdTarget*>(tag);
    const OsdModule* module = hudModule();
    OsdTransform element;
    if (found == nullptr || module == nullptr || found->quadrant < 0 || !ownWorldTransform(&element))
        return 0;
    const HudPlayerView& view = module->getPlayerView(uint32_t(found->quadrant));
    if (!view.isValid())
        return 0;
    OsdTransform placed;
    const HudScreenPoint point{found->x, found->y};
    const bool mirrored = tags != nullptr && static_cast<const IngameIdRecord*>(tags)->mirrored != 0;
    view.toElementTransform(element, point, found->pinAngle, kPinScale * found->size, true, mirrored, &placed);
    return osdWriteDrawTransform(owner, "GameIdPin.Position", placed);
}

void OsdControlIngameIdText::update(float frameTime)
{
    const IngameIdTarget* found = tagOf(*this);
    setVisible(context == kTextMain);
    // Set on each update, even without a target, so the animation rests at about 0.833 s.
    heldTime = kTextFrame / kFramesPerSecond;
    if (found != nullptr) {
        applyInterference(found->quadrant);
        // The label scale serves as opacity; the background uses the same value, so name and
        // background fade together.
        setOpacity(found->labelScale);
    }
    QeUIControl::update(frameTime);
}

// Sources in order: a localisation key, a literal text, then the target player's name. The zero
// capacity test guards the direct write to out[0] further down.
bool OsdControlIngameIdText::getText(char* out, uint32_t capacity) const
{
    const IngameIdTarget* found = tagOf(*this);
    const OsdModule* module = hudModule();
    if (found == nullptr || capacity == 0)
        return false;
    const OsdRaceView* race = module != nullptr ? &module->getRaceView() : nullptr;
    if (found->labelKey != nullptr) {
        const char* text = race != nullptr ? race->localise(found->labelKey) : nullptr;
        // Without a race view or a translation the key itself is shown, so the label is not blank.
        qeStringCopy(out, text != nullptr ? text : found->labelKey, capacity);
        return true;
    }
    if (found->labelText != nullptr) {
        qeStringCopy(out, found->labelText, capacity);
        return true;
    }
    // Cleared first, so a missing target or race view returns false with an empty string in `out`
    // and not old text.
    out[0] = '\0';
    return found->target != nullptr && race != nullptr && race->playerName(*found->target, out, capacity);
}

void OsdControlIngameIdTextBg::update(float frameTime)
{
    if (const IngameIdTarget* found = tagOf(*this)) {
        applyInterference(found->quadrant);
        setOpacity(found->labelScale);
    }
    QeUIControl::update(frameTime);
}

// Team pins show their team's frame; a team past the frame table shows the plain pin.
void OsdControlIngameIdPin::update(float frameTime)
{
    if (const IngameIdTarget* found = tagOf(*this)) {
        applyInterference(found->quadrant);
        setOpacity(found->pinScale);
        // A key wins over a literal text, as in getText. A key holds the start, a literal or team
        // 0 holds frame 10 (about 0.167 s), and anything else takes its team's time. Without a
        // target the last time stays.
        if (found->labelKey != nullptr)
            heldTime = 0.0f;
        else if (found->labelText != nullptr || found->team == 0)
            heldTime = kPlainPinFrame / kFramesPerSecond;
        else
            heldTime = teamColourTime(found->teamIndex);
    }
    QeUIControl::update(frameTime);
}

void OsdControlIngameIdIcon::update(float frameTime)
{
    const IngameIdTarget* found = tagOf(*this);
    setVisible(found != nullptr && found->iconName != nullptr);
    if (found != nullptr) {
        applyInterference(found->quadrant);
        setOpacity(found->pinScale);
    }
    QeUIControl::update(frameTime);
}

// Needs the same icon name that update tests for visibility, so a shown icon has an object to
// draw. A null `out` only asks whether there is one.
bool OsdControlIngameIdIcon::getBoundObject(uint32_t* out) const
{
    const IngameIdTarget* found = tagOf(*this);
    if (found == nullptr || found->iconName == nullptr)
        return false;
    if (out != nullptr)
        *out = qeUIHashName(found->iconName);
    return true;
}

} // namespace game

namespace ui {

using namespace qevo;
using game::PitWarningRecord;

const QeObjectTypeInfo OsdControlPitWarning::typeInfo("ui::OsdControlPitWarning", "OsdPitWarning", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlPitWarningAnimation::typeInfo("ui::OsdControlPitWarningAnimation", "OsdControlPitWarningAnimation", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlPitWarningVisibility::typeInfo("ui::OsdControlPitWarningVisibility", "OsdControlPitWarningVisibility", &game::OsdControl::typeInfo);

void OsdControlPitWarning::update(float frameTime)
{
    // Without a record the visibility stays as it was, unlike the id tag group, which hides.
    if (const auto* pit = resolve<PitWarningRecord>())
        setVisible(pit->opacity > 0.0f && pit->mirrored == 0);
    QeUIControl::update(frameTime);
}

// Resolves the record anew, since this control keeps no pointer from update. A negative local
// player is refused before the cast to an unsigned view index.
uint32_t OsdControlPitWarning::getOverrideKey() const
{
    const auto* pit = resolve<PitWarningRecord>();
    const game::OsdModule* module = game::OsdModule::instance;
    game::OsdTransform element;
    if (pit == nullptr || module == nullptr || pit->localPlayer < 0 ||
        !ownWorldTransform(&element))
        return 0;
    const game::HudPlayerView& view = module->getPlayerView(uint32_t(pit->localPlayer));
    if (!view.isValid())
        return 0;
    game::OsdTransform placed;
    view.toElementTransform(element, game::HudScreenPoint{pit->x, pit->y}, pit->roll, pit->scale, true, pit->mirrored != 0,
                            &placed);
    return game::osdWriteDrawTransform(owner, "PitWarn.Location", placed);
}

// A pulse plays its two-thirds of a second each time the last one has ended.
void OsdControlPitWarningAnimation::update(float frameTime)
{
    if (const auto* pit = resolve<PitWarningRecord>()) {
        // Counts updates that find the flag set, so a flag left up for three updates adds three.
        if (pit->pulse != 0)
            ++starts;
    }
    QeUIControl::update(frameTime);
}

void OsdControlPitWarningVisibility::update(float frameTime)
{
    if (const auto* pit = resolve<PitWarningRecord>())
        applyInterference(pit->localPlayer);
    QeUIControl::update(frameTime);
}

uint32_t OsdControlPitWarningVisibility::getOverrideKey() const
{
    const auto* pit = resolve<PitWarningRecord>();
    if (pit == nullptr)
        return 0;
    // Clamped before scaling so the alpha fits its byte: 0.5 becomes 127.5, cut to 127, and the
    // tint is 0x7FFFFFFF. The colour bits stay white, so only the alpha changes. fmax also turns a
    // NaN opacity into 0.
    const float alpha = std::trunc(std::fmin(std::fmax(pit->opacity, 0.0f), 1.0f) * 255.0f);
    return game::osdWriteDrawTint(owner, "PitWarn.Icon", 0x00FFFFFFu | uint32_t(alpha) << 24);
}

} // namespace ui
