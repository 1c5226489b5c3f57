// Bodies of the fuel, king-of-the-screen, racing-line, power-up indicator and warning controls.
#include "osd/controls/OsdControlsGauges.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/text/QeStringUtil.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/elements/OsdElementsGauges.h"
#include "osd/elements/OsdElementsPowerup.h"

#include <cmath>
#include <cstdio>

namespace game {

using namespace qevo;

namespace {

// Turns a frame number into the seconds that heldTime takes: OsdControlRacingLineText uses it to
// make frame 40 into about 0.667.
constexpr float kFramesPerSecond = 60.0f;
constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;

// The contexts the controls answer to, hashed at compile time so that an update or a draw compares
// integers instead of strings.
constexpr uint32_t kRed = qeUIHashName("red");
constexpr uint32_t kBlack = qeUIHashName("black");
constexpr uint32_t kWhiteOverlay = qeUIHashName("white");
constexpr uint32_t kWeight = qeUIHashName("weight");
constexpr uint32_t kFuel = qeUIHashName("fuel");
constexpr uint32_t kLeftApproach = qeUIHashName("left_approach");
constexpr uint32_t kRightApproach = qeUIHashName("right_approach");
constexpr uint32_t kOtcFlags = qeUIHashName("otc_flags");
constexpr uint32_t kTextCorners = qeUIHashName("text_corners");
constexpr uint32_t kText = qeUIHashName("text");
constexpr uint32_t kMainAnim = qeUIHashName("main_anim");
constexpr uint32_t kSubAnim = qeUIHashName("sub_anim");
// The order is a contract: entry a belongs to anchors[a] and anchorKnown[a] of the indicator
// record, and powerupCountAnchor returns an index into those same arrays. Reordering the names
// alone would make the count text take its place from the wrong anchor.
constexpr uint32_t kAnchorContexts[PowerupIndicatorRecord::kAnchors] = {
    qeUIHashName("std_position"), qeUIHashName("kers_position"), qeUIHashName("trap_bubble_position")};
constexpr uint32_t kIconPowerup = qeUIHashName("icon_powerup");
constexpr uint32_t kIconCar = qeUIHashName("icon_car");
constexpr uint32_t kCountText = qeUIHashName("count_text");
constexpr uint32_t kBounceAnim = qeUIHashName("bounce_anim");
constexpr uint32_t kBounceFill = qeUIHashName("bounce_fill");
constexpr uint32_t kBounceAlpha = qeUIHashName("bounce_alpha");

// Finds the record for a child control: its own binding wins, otherwise it takes what the parent
// group stored in its record field during update. The result is null when neither has one, so
// callers test it.
template <class Record>
Record* recordOf(const OsdControl& control)
{
    if (auto* record = control.resolve<Record>())
        return record;
    // The cast is unchecked, so Record has to be the type the parent group publishes; a fuel
    // child, for instance, belongs under a control whose record is a FuelPumpRecord.
    return static_cast<Record*>(control.parentRecord());
}

// Puts an alpha on the 0 to 255 scale into the top byte of a tint and drops whatever the colour
// had there. The fraction is cut, not rounded: white with 127.5 gives 0x7FFFFFFF.
uint32_t withAlpha(uint32_t rgb, float alpha255)
{
    // The clamp has to come before the cast: a negative float has no defined uint32_t value, and
    // one above 255 would lose its high bits in the shift, so 256 would come out as fully
    // transparent.
    const float clamped = alpha255 < 0.0f ? 0.0f : alpha255 > 255.0f ? 255.0f : alpha255;
    return (rgb & kRgbMask) | uint32_t(clamped) << 24;
}

// The hash of the picture name `prefix` + `name`, cut to 63 characters as every picture name is.
uint32_t hashJoined(const char* prefix, const char* name)
{
    // Room for 63 characters and the terminator. Two long names that differ only after that cut
    // hash to the same picture.
    char text[64];
    osdJoinText(prefix, name, nullptr, text, sizeof(text));
    return qeUIHashName(text);
}

// The level mark a context stands for: "level1" is 1 ... "level12" is 12; 0 for any other.
constexpr uint32_t kLevelContexts[12] = {
    qeUIHashName("level1"), qeUIHashName("level2"),  qeUIHashName("level3"),  qeUIHashName("level4"),
    qeUIHashName("level5"), qeUIHashName("level6"),  qeUIHashName("level7"),  qeUIHashName("level8"),
    qeUIHashName("level9"), qeUIHashName("level10"), qeUIHashName("level11"), qeUIHashName("level12")};
// levelMarkOf passes kMarks as the length of the table above, so the two have to change together.
static_assert(KingOfScreenRecord::kMarks == 12);

int32_t levelMarkOf(const OsdControl& control)
{
    // The index is zero-based and the mark one-based. A context outside the table has to end up as
    // 0, which levelShows rejects.
    return control.contextIndexIn(kLevelContexts, KingOfScreenRecord::kMarks) + 1;
}

// A level shows from one below its mark; a player who is not king (level -1) shows none.
bool levelShows(const KingOfScreenRecord* king, const OsdControl& level)
{
    const int32_t mark = levelMarkOf(level);
    // With level 3 the marks 1 to 4 show, and with level 0 just mark 1. The test for mark > 0 is
    // needed because an unknown context has mark 0, and level -1 would otherwise pass as -1 >= -1.
    return king != nullptr && mark > 0 && king->level >= mark - 1;
}

} // namespace

const QeObjectTypeInfo OsdControlFuel::typeInfo("OsdControlFuel", "OsdControlFuel", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlFuelOverlay::typeInfo("OsdControlFuelOverlay", "OsdControlFuelOverlay", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlFuelParameter::typeInfo("OsdControlFuelParameter", "OsdControlFuelParameter", &OsdControl::typeInfo);
// The second string differs from the class name here, as it does for OsdControlKingOfScreenLevel,
// so the two strings can't be derived from each other.
const QeObjectTypeInfo OsdControlFuelGeometry::typeInfo("OsdControlFuelGeometry", "OsdControlFuelBackground", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlKingOfScreen::typeInfo("OsdControlKingOfScreen", "OsdControlKingOfScreen", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlKingOfScreenLevel::typeInfo("OsdControlKingOfScreenLevel", "OsdControlKingOfTheScreenLevel", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlRacingLine::typeInfo("OsdControlRacingLine", "OsdControlRacingLine", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlRacingLineObject::typeInfo("OsdControlRacingLineObject", "OsdControlRacingLineObject", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlRacingLineAnim::typeInfo("OsdControlRacingLineAnim", "OsdControlRacingLineAnim", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlRacingLineText::typeInfo("OsdControlRacingLineText", "OsdControlRacingLineText", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlPowerup::typeInfo("OsdControlPowerup", "OsdControlPowerup", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlPowerupIcon::typeInfo("OsdControlPowerupIcon", "OsdControlPowerupIcon", &OsdControl::typeInfo);

// ---- Fuel

void OsdControlFuel::update(float frameTime)
{
    auto* pump = resolve<FuelPumpRecord>();
    // Stored on each update, null included, so that children asking for the parent's record don't
    // keep a pointer to a pump that no longer resolves.
    record = pump;
    setVisible(pump != nullptr && pump->phase != 0);
    QeUIControl::update(frameTime);
}

// Three layers share this class and differ by context: red follows the blink value, black shows as
// long as there is a pump, and white shows while flash time is left. Another context, or no pump,
// hides the control.
void OsdControlFuelOverlay::update(float frameTime)
{
    const FuelPumpRecord* pump = recordOf<FuelPumpRecord>(*this);
    bool shown = false;
    if (pump != nullptr) {
        if (context == kRed)
            shown = pump->blink > 0.0f;
        else if (context == kBlack)
            shown = true;
        else if (context == kWhiteOverlay)
            shown = pump->flashLeft > 0.0f;
    }
    setVisible(shown);
    if (shown && pump != nullptr)
        applyInterference(pump->localPlayer);
    QeUIControl::update(frameTime);
}

// Although const, this writes: it puts this layer's tint into the shared "Fuel.Colour" record and
// returns the key. As all layers use that one name, the value holds just for the element drawn
// next, so the write can't be moved to update.
uint32_t OsdControlFuelOverlay::getOverrideKey() const
{
    const FuelPumpRecord* pump = recordOf<FuelPumpRecord>(*this);
    if (pump == nullptr)
        return 0;
    float alpha = 255.0f;
    // A blink of 0.5 becomes floor(127.5) = 127, a tint of 0x7FFFFFFF. The black layer keeps the
    // full 255 set above.
    if (context == kRed)
        alpha = std::floor(pump->blink * 255.0f);
    else if (context == kWhiteOverlay)
        alpha = pump->flashLeft > 0.0f ? 255.0f : 0.0f;
    return osdWriteDrawTint(owner, "Fuel.Colour", withAlpha(kWhite, alpha));
}

void OsdControlFuelParameter::update(float frameTime)
{
    const FuelPumpRecord* pump = recordOf<FuelPumpRecord>(*this);
    // The pump's level goes into heldTime unscaled. While the control is hidden, or has another
    // context, heldTime keeps its last value.
    if (pump != nullptr && isShown() && (context == kWeight || context == kFuel))
        heldTime = pump->level;
    QeUIControl::update(frameTime);
}

void OsdControlFuelGeometry::update(float frameTime)
{
    const FuelPumpRecord* pump = recordOf<FuelPumpRecord>(*this);
    if (isShown() && pump != nullptr)
        applyInterference(pump->localPlayer);
    QeUIControl::update(frameTime);
}

// ---- King of the screen

void OsdControlKingOfScreen::update(float frameTime)
{
    auto* king = resolve<KingOfScreenRecord>();
    record = king;
    setVisible(king != nullptr && king->phase != 0);
    QeUIControl::update(frameTime);
}

// Walks the children itself in order to leave out levels that are hidden and stay hidden. With
// level 3, marks 5 to 12 are skipped once they rest hidden, while marks 1 to 4 are updated as
// usual.
void OsdControlKingOfScreen::updateChildren(float frameTime)
{
    // The levels read this control's record: while it has one, a hidden level it keeps hidden
    // would only stay as it is.
    const auto* king = static_cast<const KingOfScreenRecord*>(record);
    for (uint32_t i = 0; i < getChildCount(); ++i) {
        QeUINodeBase* child = (*children)[i];
        // The type tag is what makes the static_cast below valid, so it has to be compared first.
        // Without a king record the shortcut is off and the levels are updated, which lets them
        // hide themselves.
        if (king != nullptr && child->typeTag() == OsdControlKingOfScreenLevel::kTag) {
            const auto& level = static_cast<const OsdControlKingOfScreenLevel&>(*child);
            // Both conditions are needed: a level that is still visible must run its update to
            // become hidden, and a hidden one that now qualifies must run it to appear.
            if (level.restsHidden() && !levelShows(king, level))
                continue;
        }
        child->update(frameTime);
    }
}

void OsdControlKingOfScreenLevel::update(float frameTime)
{
    // Uses the same test as the skip in OsdControlKingOfScreen::updateChildren. If the two came to
    // differ, a hidden level could be skipped although it is due to show.
    setVisible(levelShows(static_cast<const KingOfScreenRecord*>(parentRecord()), *this));
    QeUIControl::update(frameTime);
}

// ---- Racing line

void OsdControlRacingLine::update(float frameTime)
{
    auto* line = resolve<RacingLineRecord>();
    record = line;
    // The message is tested as well as the state, because the children read its key for their
    // text. OsdControlRacingLineAnim clears the message when the hide range is over.
    setVisible(line != nullptr && line->mainState != kLineIdle && line->message != nullptr &&
               line->message->key != nullptr);
    QeUIControl::update(frameTime);
}

// Picks which of the approach arrows and the corner flags shows. Distance messages (50m to 200m)
// show one of the two arrows, corner messages show the flags, and other kinds show nothing.
void OsdControlRacingLineObject::update(float frameTime)
{
    const RacingLineRecord* line = recordOf<RacingLineRecord>(*this);
    bool shown = false;
    if (line != nullptr && line->message != nullptr) {
        applyInterference(line->localPlayer);
        const int32_t kind = line->message->kind;
        // The range test relies on the 50m to 200m kinds being consecutive in their enum, with no
        // unrelated kind between them.
        if (kind >= kRacingLine50m && kind <= kRacingLine200m && (context == kLeftApproach || context == kRightApproach)) {
            // Mirroring swaps the sides: a right turn on a mirrored track gives true != true, so
            // right is false and left_approach shows.
            const bool right = racingLineTurnsRight(line->value) != (line->mirrored != 0);
            shown = (context == kRightApproach) == right;
        } else if (kind == kRacingLineCorner) {
            shown = context == kOtcFlags;
        }
    }
    setVisible(shown);
    QeUIControl::update(frameTime);
}

bool OsdControlRacingLineObject::getBoundObject(uint32_t* out) const
{
    const RacingLineRecord* line = recordOf<RacingLineRecord>(*this);
    if (line == nullptr || line->message == nullptr)
        return false;
    const char* name = nullptr;
    // The player's own flag takes precedence over cornerOwned, so green wins when both are set;
    // grey means neither is. Other contexts get the arrow for the turn's value, and a value
    // without an arrow reports no picture.
    if (context == kOtcFlags)
        name = line->ownedByPlayer != 0 ? "OtcFlags.GreenFlag" : line->cornerOwned != 0 ? "OtcFlags.RedFlag" : "OtcFlags.GreyFlag";
    else
        name = racingLineArrow(line->value);
    if (name == nullptr)
        return false;
    // A caller may pass null to learn just whether there is a picture.
    if (out != nullptr)
        *out = qeUIHashName(name);
    return true;
}

// Requested states play their range, which has ended by the next update.
void OsdControlRacingLineAnim::update(float frameTime)
{
    // This control moves the shared record's state on, at most one step per update: show
    // requested, showing, shown, then hide requested, hiding, idle. The steps from shown to hide
    // requested and from idle to show requested are not made here. Since the state lives in the
    // record, a second main_anim control on the same line would advance it twice as fast.
    auto* line = recordOf<RacingLineRecord>(*this);
    if (line != nullptr && context == kMainAnim) {
        switch (line->mainState) {
        case kLineShowRequested:
            line->mainState = kLineShowing;
            break;
        case kLineShowing:
            line->mainState = kLineShown;
            // The timer restarts when the show range has ended, so it doesn't count the time spent
            // showing.
            line->timer = 0.0f;
            break;
        case kLineHideRequested:
            line->mainState = kLineHiding;
            break;
        case kLineHiding:
            // The message is dropped only after the hide range, because the text and arrow
            // controls still read it while that range plays.
            line->message = nullptr;
            line->mainState = kLineIdle;
            line->timer = 0.0f;
            break;
        default:
            break;
        }
    } else if (line != nullptr && context == kSubAnim) {
        // The else keeps a request from being started and finished in one update; the pulsing
        // state has to last until the next one.
        if (line->subState == kPulseRequested)
            line->subState = kPulsing;
        else if (line->subState == kPulsing)
            line->subState = kPulseIdle;
    }
    QeUIControl::update(frameTime);
}

void OsdControlRacingLineText::update(float frameTime)
{
    const RacingLineRecord* line = recordOf<RacingLineRecord>(*this);
    const bool hasMessage = line != nullptr && line->message != nullptr;
    // Without a message the kind falls back to kRacingLineNone. That hides text_corners, and it
    // also guards the read of line->value below, which relies on this kind lying outside the 50m
    // to 200m range.
    const int32_t kind = hasMessage ? line->message->kind : kRacingLineNone;
    if (context == kTextCorners)
        setVisible(kind == kRacingLineCorner);
    else if (context == kText)
        setVisible(hasMessage);
    if (context == kText && kind >= kRacingLine50m && kind <= kRacingLine200m) {
        const int32_t shape = line->value;
        // The turn's shape selects a fixed time: shapes 1 and 5 give 0.5, shapes 2 and 6 give 40 /
        // 60, about 0.667, and the rest give 0.
        heldTime = shape == 1 || shape == 5 ? 0.5f : shape == 2 || shape == 6 ? 40.0f / kFramesPerSecond : 0.0f;
    }
    QeUIControl::update(frameTime);
}

bool OsdControlRacingLineText::getText(char* out, uint32_t capacity) const
{
    const RacingLineRecord* line = recordOf<RacingLineRecord>(*this);
    // A capacity of 0 is refused because not even the terminator would fit.
    if (line == nullptr || line->message == nullptr || capacity == 0)
        return false;
    const int32_t kind = line->message->kind;
    if (context == kTextCorners && kind == kRacingLineCorner) {
        // Corner text is copied from the record as it stands, while the distance texts below are
        // looked up by the message's key.
        qeStringCopy(out, line->text, capacity);
        return true;
    }
    if (context != kText || kind < kRacingLine50m || kind > kRacingLine200m)
        return false;
    const OsdModule* module = OsdModule::instance;
    // Without a module, or when the lookup returns null, the key itself is written in angle
    // brackets, so the line isn't left blank.
    const char* text = module != nullptr ? module->getRaceView().localise(line->message->key) : nullptr;
    if (text != nullptr)
        qeStringCopy(out, text, capacity);
    else
        std::snprintf(out, capacity, "<%s>", line->message->key);
    return true;
}

// ---- Power-up indicator

void OsdControlPowerup::update(float frameTime)
{
    auto* indicator = resolve<PowerupIndicatorRecord>();
    record = indicator;
    setVisible(indicator != nullptr && indicator->phase != kIndicatorHidden);
    QeUIControl::update(frameTime);
}

// One class serves all parts of the indicator, chosen by context. Contexts that name an anchor are
// handled first and return early; the rest fall through to the visibility choice, where an unknown
// context ends up hidden.
void OsdControlPowerupIcon::update(float frameTime)
{
    PowerupIndicatorRecord* indicator = recordOf<PowerupIndicatorRecord>(*this);
    if (indicator == nullptr) {
        QeUIControl::update(frameTime);
        return;
    }
    for (uint32_t a = 0; a < PowerupIndicatorRecord::kAnchors; ++a) {
        if (context != kAnchorContexts[a])
            continue;
        // An anchor is measured once. The flag is set only after the transform was obtained, so a
        // failed attempt is repeated on the next update and getOverrideKey doesn't use an anchor
        // that was not filled in.
        if (indicator->anchorKnown[a] == 0 && ownWorldTransform(&indicator->anchors[a]))
            indicator->anchorKnown[a] = 1;
        // Anchor controls exist for their position alone and are not drawn.
        setVisible(false);
        QeUIControl::update(frameTime);
        return;
    }
    applyInterference(indicator->localPlayer);
    const bool bounce = indicator->bounceActive != 0;
    bool shown = false;
    if (context == kMainAnim) {
        shown = true;
        indicator->changed = 0; // its range plays once per change
    } else if (context == kIconPowerup) {
        shown = true;
    } else if (context == kIconCar) {
        // The car icon gives way to an active override, except during a bounce, when it shows
        // regardless.
        shown = bounce || indicator->overrideOn == 0;
    } else if (context == kCountText) {
        // A single item has no number. getText and the matrix in getOverrideKey use the same limit
        // of two, so the three have to change together.
        shown = indicator->count >= 2;
        const float alpha = indicator->disabled != 0 && OsdModule::instance != nullptr
                                ? OsdModule::instance->getTuning().powerupDisabledTextAlpha
                                : 255.0f;
        const float dim = 1.0f - alpha / 255.0f;
        // Blends between two times by how far the text is dimmed: alpha 255 gives 1/6, alpha 0
        // gives 1/4, and 127.5 gives 0.5/6 + 0.5/4, about 0.208.
        heldTime = (1.0f - dim) / 6.0f + dim / 4.0f;
    } else if (bounce && context == kBounceAnim) {
        shown = true;
        heldTime = 0.5f;
    } else if (bounce && context == kBounceFill) {
        shown = true;
        // The meter's value is used directly as the time, so the fill follows it instead of
        // playing on its own.
        heldTime = indicator->bounceMeter;
    } else if (bounce && context == kBounceAlpha) {
        shown = true;
    }
    setVisible(shown);
    QeUIControl::update(frameTime);
}

bool OsdControlPowerupIcon::getText(char* out, uint32_t capacity) const
{
    const PowerupIndicatorRecord* indicator = recordOf<PowerupIndicatorRecord>(*this);
    if (context != kCountText || indicator == nullptr || indicator->phase == kIndicatorHidden || indicator->count <= 1)
        return false;
    // The count is unsigned while osdWriteInt takes an int32_t, so a count above 2147483647 would
    // come out negative there and is printed as unsigned instead.
    if (indicator->count <= uint32_t(INT32_MAX))
        osdWriteInt(int32_t(indicator->count), out, capacity);
    else
        std::snprintf(out, capacity, "%u", unsigned(indicator->count));
    return true;
}

bool OsdControlPowerupIcon::getBoundObject(uint32_t* out) const
{
    const PowerupIndicatorRecord* indicator = recordOf<PowerupIndicatorRecord>(*this);
    if (indicator == nullptr)
        return false;
    uint32_t image = 0;
    // The power-up picture is named from the whole indicator record, the car picture from shownId
    // alone, so the two can differ in what they react to.
    if (context == kIconPowerup)
        image = hashJoined("PowerupIndicator.", powerupIndicatorName(*indicator));
    else if (context == kIconCar)
        image = hashJoined("PowerupIndicatorCar.", powerupIconName(indicator->shownId));
    else
        return false;
    if (out != nullptr)
        *out = image;
    return true;
}

// Writes the override that fits the context just before the element draws: a tint for the icons
// and the bounce overlay, a transform for the count text. Contexts without an override return 0.
uint32_t OsdControlPowerupIcon::getOverrideKey() const
{
    const PowerupIndicatorRecord* indicator = recordOf<PowerupIndicatorRecord>(*this);
    const OsdModule* module = OsdModule::instance;
    if (indicator == nullptr || module == nullptr)
        return 0;
    const float dimmed = module->getTuning().powerupDisabledAlpha;
    // OsdOverrideName hashes its name at compile time, so the choice has to be between two
    // finished objects; a name picked at run time could not be passed to its constructor.
    if (context == kIconPowerup || context == kIconCar)
        return osdWriteDrawTint(owner, context == kIconPowerup ? OsdOverrideName("icon_powerup") : OsdOverrideName("icon_car"),
                                withAlpha(kWhite, indicator->disabled != 0 ? dimmed : 255.0f));
    // The bounce overlay takes the dimmed alpha whether or not the indicator is disabled, unlike
    // the icons above.
    if (context == kBounceAlpha && indicator->bounceActive != 0)
        return osdWriteDrawTint(owner, "Powerup.Colour", withAlpha(kWhite, dimmed));
    if (context != kCountText)
        return 0;
    OsdTransform aligned;
    const uint32_t anchor = powerupCountAnchor(indicator->shownId);
    // Moves the count text onto the anchor for the shown power-up, as an offset in the element's
    // own scale: an anchor at x = 10 with the element at 4 and an axis length of 2 gives 3. If the
    // anchor is not yet measured or no count shows, the transform is written as constructed.
    if (indicator->anchorKnown[anchor] != 0 && indicator->count > 1)
        osdAlignToElement(getOwningElement(), indicator->anchors[anchor], &aligned);
    return osdWriteDrawTransform(owner, "Powerup.Matrix", aligned);
}

} // namespace game

namespace ui {

using namespace qevo;
using game::PowerupWarning;
using game::PowerupWarningRecord;

const QeObjectTypeInfo OsdControlPowerupWarningBase::typeInfo("ui::OsdControlPowerupWarningBase", "OsdPowerupWarning", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlPowerupWarning::typeInfo("ui::OsdControlPowerupWarning", "OsdPowerupWarning", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlPowerupWarningIcon::typeInfo("ui::OsdControlPowerupWarningIcon", "OsdPowerupWarnIcon", &game::OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlPowerupWarningRing::typeInfo("ui::OsdControlPowerupWarningRing", "OsdPowerupWarnRing", &game::OsdControl::typeInfo);

namespace {

// Factors from a warning's x and y to the translation written by OsdControlPowerupWarning, about
// 0.2207 and 0.1241; x = 100 becomes about 22.07.
constexpr float kWarningScreen[2] = {640.0f / 2900.0f, 360.0f / 2900.0f}; // the warnings' layout units

// The result is always 1, so whether a picture is reported depends just on the callers' null test
// of the warning. The hash is computed only if it is asked for.
uint32_t warningImage(const char* prefix, const char* name, uint32_t* out)
{
    if (out != nullptr)
        *out = game::hashJoined(prefix, name);
    return 1;
}

uint32_t warningTint(QeUIOwner* owner, game::OsdOverrideName name, const PowerupWarning& warning)
{
    // The opacity is limited to 0 to 1 before scaling, which keeps the cast and the shift in
    // range. 0.5 gives 127 and a tint of 0x7FFFFFFF; a NaN becomes 0, since fmax returns its other
    // argument.
    const float alpha = std::floor(std::fmin(std::fmax(warning.opacity, 0.0f), 1.0f) * 255.0f);
    return game::osdWriteDrawTint(owner, name, 0x00FFFFFFu | uint32_t(alpha) << 24);
}

} // namespace

void OsdControlPowerupWarningBase::update(float frameTime)
{
    // Without a record the visibility stays as it was, whereas the fuel and power-up groups hide
    // in that case. OsdControlPowerupWarning does the same with its own warning.
    if (const auto* warnings = resolve<PowerupWarningRecord>())
        setVisible(warnings->phase != 0);
    QeUIControl::update(frameTime);
}

void OsdControlPowerupWarning::update(float frameTime)
{
    if (const auto* warning = resolve<PowerupWarning>())
        setVisible(warning->opacity > 0.0f);
    QeUIControl::update(frameTime);
}

// Builds the warning's placement from its angle in radians, scale and position, and writes it for
// the element drawn next. The translation is in the last row, as OsdTransform expects.
uint32_t OsdControlPowerupWarning::getOverrideKey() const
{
    const auto* warning = resolve<PowerupWarning>();
    if (warning == nullptr)
        return 0;
    const float c = std::cos(warning->angle), s = std::sin(warning->angle), scale = warning->scale;
    game::OsdTransform placed;
    // The first two rows are the rotated axes times the scale: angle 0 and scale 2 give (2, 0) and
    // (0, 2), a quarter turn gives (0, 2) and (-2, 0). The x and y offsets are not multiplied by
    // the scale, so resizing a warning doesn't shift it.
    const float rows[4][4] = {{scale * c, scale * s, 0, 0},
                              {-scale * s, scale * c, 0, 0},
                              {0, 0, scale, 0},
                              {warning->x * kWarningScreen[0], warning->y * kWarningScreen[1], scale, 1}};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t k = 0; k < 4; ++k)
            placed.m[r][k] = rows[r][k];
    return game::osdWriteDrawTransform(owner, "PowerupWarning.Position", placed);
}

void OsdControlPowerupWarningIcon::update(float frameTime)
{
    if (const auto* warning = resolve<PowerupWarning>())
        applyInterference(warning->localPlayer);
    QeUIControl::update(frameTime);
}

bool OsdControlPowerupWarningIcon::getBoundObject(uint32_t* out) const
{
    const auto* warning = resolve<PowerupWarning>();
    return warning != nullptr && warningImage("PowerupWarningIcon.", warning->iconName, out) != 0;
}

// Icon and ring write separate tint records but take their alpha from the same opacity, so the two
// parts of a warning fade together.
uint32_t OsdControlPowerupWarningIcon::getOverrideKey() const
{
    const auto* warning = resolve<PowerupWarning>();
    return warning != nullptr ? warningTint(owner, "PowerupWarningIcon.Colour", *warning) : 0;
}

void OsdControlPowerupWarningRing::update(float frameTime)
{
    if (const auto* warning = resolve<PowerupWarning>())
        applyInterference(warning->localPlayer);
    QeUIControl::update(frameTime);
}

bool OsdControlPowerupWarningRing::getBoundObject(uint32_t* out) const
{
    const auto* warning = resolve<PowerupWarning>();
    // The ring is named by ringName and the icon by iconName, each with its own prefix, so one can
    // change without the other.
    return warning != nullptr && warningImage("PowerupWarningRing.", warning->ringName, out) != 0;
}

uint32_t OsdControlPowerupWarningRing::getOverrideKey() const
{
    const auto* warning = resolve<PowerupWarning>();
    return warning != nullptr ? warningTint(owner, "PowerupWarningRing.Colour", *warning) : 0;
}

} // namespace ui
