// Bodies of the team-icon and team-modifier controls.
#include "osd/controls/OsdControlsTeam.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "osd/HudPlayerView.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/elements/OsdElementsTeam.h"

#include <cstdio>

namespace game {

using namespace qevo;

namespace {

// Shows a team icon and a team modifier banner on the HUD from their records. In both cases a
// group control resolves the record during update, caches it and exposes it to its children, and
// the child nodes use their own binding first and the group's record as a fallback. A node's
// context hash decides its role. For the icon, layout nodes write their world transforms into the
// record, and the "object" node later reads the selected one to move itself there. For the banner,
// the group follows the player's view while its children apply the fade and supply the text.
constexpr uint32_t kPositions[TeamIconRecord::kLayoutCount] = {qeUIHashName("pos_std"), qeUIHashName("pos_table"),
                                                               qeUIHashName("pos_table3"), qeUIHashName("pos_table2")};
constexpr uint32_t kObject = qeUIHashName("object");
constexpr uint32_t kDriverHead = qeUIHashName("driver_head");
constexpr uint32_t kTextSub = qeUIHashName("textSub");
constexpr uint32_t kPin = qeUIHashName("pin");
constexpr float kFramesPerSecond = 60.0f;
constexpr float kBannerTextFrame = 50.0f;

// A team icon node's record: its own binding's, else its group's.
TeamIconRecord* iconRecordOf(const OsdControl& control)
{
    // The fallback is an unchecked cast, so a node without its own binding must sit under a group
    // whose record is a TeamIconRecord.
    if (auto* record = control.resolve<TeamIconRecord>())
        return record;
    return static_cast<TeamIconRecord*>(control.parentRecord());
}

TeamModifierRecord* bannerRecordOf(const OsdControl& control)
{
    if (auto* record = control.resolve<TeamModifierRecord>())
        return record;
    return static_cast<TeamModifierRecord*>(control.parentRecord());
}

} // namespace

const QeObjectTypeInfo OsdControlTeamIcon::typeInfo("OsdControlTeamIcon", "OsdControlTeamIcon", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTeamIconNode::typeInfo("OsdControlTeamIconNode", "OsdControlTeamIconNode", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTeamModifier::typeInfo("OsdControlTeamModifier", "OsdControlTeamModifier", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTeamModifierObject::typeInfo("OsdControlTeamModifierObject", "OsdControlTeamModifierObject", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTeamModifierIcon::typeInfo("OsdControlTeamModifierIcon", "OsdControlTeamModifierIcon", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlTeamModifierText::typeInfo("OsdControlTeamModifierText", "OsdControlTeamModifierText", &OsdControl::typeInfo);

// ---- Team icon

void OsdControlTeamIcon::update(float frameTime)
{
    // The cached pointer is replaced on every update, including with null, so children stop seeing
    // a record once it no longer resolves.
    auto* icon = resolve<TeamIconRecord>();
    record = icon;
    setVisible(icon != nullptr && icon->shown != 0);
    QeUIControl::update(frameTime);
}

void OsdControlTeamIconNode::update(float frameTime)
{
    TeamIconRecord* icon = iconRecordOf(*this);
    if (icon != nullptr && isShown()) {
        // The index p links the context table to the record's positions, and layout selects from
        // the same array, so the table's order must match the layout values. Nodes that are not
        // shown skip the write and leave the last captured position in place.
        for (uint32_t p = 0; p < TeamIconRecord::kLayoutCount; ++p) {
            if (context == kPositions[p])
                ownWorldTransform(&icon->positions[p]);
        }
    }
    QeUIControl::update(frameTime);
}

uint32_t OsdControlTeamIconNode::getOverrideKey() const
{
    const TeamIconRecord* icon = iconRecordOf(*this);
    OsdTransform element;
    // Layout comes from the record and is range checked before it indexes positions. Nodes other
    // than "object" get no override.
    if (context != kObject || icon == nullptr || icon->layout < 0 || icon->layout >= TeamIconRecord::kLayoutCount ||
        !ownWorldTransform(&element))
        return 0;
    OsdTransform moved;
    const OsdTransform& position = icon->positions[icon->layout];
    // Row 3 holds the translation, and the override is the offset between the two places. An
    // element at x 10 with a target at x 110 gets a shift of 100. Rotation and scale of the layout
    // node are not taken over.
    for (uint32_t a = 0; a < 3; ++a)
        moved.m[3][a] = position.m[3][a] - element.m[3][a];
    return osdWriteDrawTransform(owner, "TeamIcon.Position", moved);
}

bool OsdControlTeamIconNode::getBoundObject(uint32_t* out) const
{
    const TeamIconRecord* icon = iconRecordOf(*this);
    if (context != kDriverHead || icon == nullptr)
        return false;
    // A portrait name wins over a gamer picture; with no portrait, picture 3 gives "GamerPics.3".
    // Names longer than 63 characters are cut before hashing and would yield a different hash.
    char name[64] = "";
    if (icon->portraitName != nullptr)
        std::snprintf(name, sizeof(name), "DriverPortraits.%s", icon->portraitName);
    else if (icon->gamerPicture >= 0)
        std::snprintf(name, sizeof(name), "GamerPics.%d", int(icon->gamerPicture));
    if (out != nullptr)
        *out = qeUIHashName(name); // the empty name when the driver has no picture
    return true;
}

// ---- Team modifier

void OsdControlTeamModifier::update(float frameTime)
{
    auto* banner = resolve<TeamModifierRecord>();
    record = banner;
    setVisible(banner != nullptr && banner->opacity > 0.0f);
    QeUIControl::update(frameTime);
}

uint32_t OsdControlTeamModifier::getOverrideKey() const
{
    // Uses the pointer cached by update instead of resolving again, so an update has to run before
    // this can return an override.
    const auto* banner = static_cast<const TeamModifierRecord*>(record);
    const OsdModule* module = OsdModule::instance;
    OsdTransform element;
    if (banner == nullptr || module == nullptr || banner->placed == 0 || banner->localPlayer < 0 ||
        !ownWorldTransform(&element))
        return 0;
    const HudPlayerView& view = module->getPlayerView(uint32_t(banner->localPlayer));
    if (!view.isValid())
        return 0;
    OsdTransform placed;
    view.toElementTransform(element, banner->point, 0.0f, 1.0f, true, banner->mirrored != 0, &placed);
    return osdWriteDrawTransform(owner, "TeamModifier.Position", placed);
}

void OsdControlTeamModifierObject::update(float frameTime)
{
    // The group switches visibility but does not set opacity, so the banner's fade is applied
    // here, node by node.
    if (const TeamModifierRecord* banner = bannerRecordOf(*this)) {
        setOpacity(banner->opacity);
        // Only the pin carries the team colour. Without a team the index is ignored and -1 is
        // passed in its place.
        if (context == kPin)
            heldTime = banner->team != 0 ? teamColourTime(banner->teamIndex) : teamColourTime(-1);
    }
    QeUIControl::update(frameTime);
}

void OsdControlTeamModifierIcon::update(float frameTime)
{
    // No record is consulted: the icon is hidden again on each update, whatever the banner's
    // state.
    setVisible(false);
    QeUIControl::update(frameTime);
}

void OsdControlTeamModifierText::update(float frameTime)
{
    // Of the text nodes using this control, only those with the "textSub" context are shown. The
    // animation is held at frame 50, about 0.833 s, while the fade comes from opacity.
    setVisible(context == kTextSub);
    heldTime = kBannerTextFrame / kFramesPerSecond;
    if (const TeamModifierRecord* banner = bannerRecordOf(*this))
        setOpacity(banner->opacity);
    QeUIControl::update(frameTime);
}

bool OsdControlTeamModifierText::getText(char* out, uint32_t capacity) const
{
    const TeamModifierRecord* banner = bannerRecordOf(*this);
    // A zero capacity is refused because there would be no room even for the terminator.
    if (banner == nullptr || capacity == 0)
        return false;
    // The range test depends on the order of the phase values: whatever lies between the
    // modifier's in and out phases shows the modifier text, and phases on either side show the
    // name.
    const bool modifierShown = banner->phase >= kBannerModifierIn && banner->phase <= kBannerModifierOut;
    qeStringCopy(out, modifierShown ? banner->modifier : banner->name, capacity);
    return true;
}

bool OsdControlTeamModifierText::getDisplayText(QeUIString& out) const
{
    // The buffer is sized for the modifier text, and the name passes through it as well, with its
    // size given as the copy limit. If getText fails, the output string is left untouched.
    char text[TeamModifierRecord::kModifierBytes];
    if (!getText(text, sizeof(text)))
        return false;
    out.assign(text);
    return true;
}

} // namespace game
