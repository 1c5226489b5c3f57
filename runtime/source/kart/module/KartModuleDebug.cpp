// The kart module's console commands for developers and the debug kart's text block.
#include "kart/module/KartModule.h"

#include "base/core/containers/QeArray.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/RaceKartClass.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "game_event_structure/DriverRoster.h"
#include "game_event_structure/Player.h"
#include "gameplay/powerups/PowerupType.h"
#include "kart/animation/KartDriverComponent.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartVisibility.h"
#include "tasks/console/QeConsoleCommandTable.h"

#include <cmath>
#include <cstdio>

namespace game {

using namespace qevo;

// Static, so the flag is shared by every module instance, and the command that flips it needs no
// context.
bool KartModule::prototypeWheels = false;

namespace {

// Longest part of a display name that is compared; two names that agree in their first 64
// characters count as equal.
constexpr uint32_t kNameChars = 64;
constexpr int32_t kClass100 = 100;
constexpr int32_t kClass150 = 150;
// Metres per second to miles per hour: 10 m/s shows as about 22.4 m.p.h.
constexpr float kMilesPerHourPerMetre = 2.2369363f;
constexpr uint32_t kDebugTextBytes = 1024;
constexpr uint32_t kShadowColour = 0xFF000000u;
constexpr uint32_t kTextColour = 0xFFFFFFFFu;
constexpr float kTextX = 0.001f, kTextY = 0.25f, kShadowStep = 0.0005f;

// Each command is registered with the module itself as its context, so this cast holds only while
// registerCommands passes a KartModule pointer there.
KartModule& moduleOf(void* context)
{
    return *static_cast<KartModule*>(context);
}

QEerrno onKartDebug(const QeConsoleArgList&, void* context)
{
    // The field starts at 0 and is only flipped in its lowest bit here, so it stays 0 or 1 and a
    // second call restores the first state.
    moduleOf(context).debug.text ^= 1;
    return QE_OK;
}

QEerrno onKartMaterialDebug(const QeConsoleArgList&, void* context)
{
    moduleOf(context).debug.surfaceMaterial ^= 1;
    return QE_OK;
}

QEerrno onKartAudioDebug(const QeConsoleArgList&, void* context)
{
    moduleOf(context).debug.audio ^= 1;
    return QE_OK;
}

QEerrno onKartDebugIndex(const QeConsoleArgList& args, void* context)
{
    // The number is stored as typed, without a range check. getKart gives null from 12 on, and a
    // negative number becomes a large unsigned one, so both select no kart.
    if (args.count == 1)
        moduleOf(context).debug.kart = uint32_t(args.args[0].i);
    return QE_OK;
}

QEerrno onKartDebugName(const QeConsoleArgList& args, void* context)
{
    if (args.count != 1)
        return QE_OK;
    KartModule& module = moduleOf(context);
    const uint32_t index = module.findKartByName(args.args[0].text);
    // An unknown name leaves the debug kart as it was, since kNoKart is not a slot.
    if (index != KartModule::kNoKart)
        module.debug.kart = index;
    return QE_OK;
}

QEerrno onKartDisplayNames(const QeConsoleArgList&, void* context)
{
    KartModule& module = moduleOf(context);
    // Empty slots are skipped but the printed number is still the slot, so the list may have gaps
    // and each number can be given to kartdebugindex as it stands.
    for (uint32_t i = 0; i < KartModule::kMaxKarts; ++i)
        if (const Kart* kart = module.getKart(i))
            QeDebugConsole::printf(" %u) %s\n", i, KartModule::displayNameOf(kart->getPlayer()));
    return QE_OK;
}

// The kart index argument is read but every listed kart with an empty holder gets the kind.
QEerrno onKartPowerup(const QeConsoleArgList& args, void* context)
{
    if (args.count != 2)
        return QE_EDOOFUS;
    // Reports failure when no kart was given a power-up, for instance when every listed kart
    // already holds one.
    return moduleOf(context).assignDebugPowerup(kPowerupEnergyProjectile) > 0 ? QE_OK : QE_EDOOFUS;
}

QEerrno onKartProtoWheels(const QeConsoleArgList&, void*)
{
    KartModule::prototypeWheels = !KartModule::prototypeWheels;
    return QE_OK;
}

QEerrno onKartClass(const QeConsoleArgList& args, void* context)
{
    if (args.count != 1)
        return QE_EINVAL;
    const int32_t cc = args.args[0].i;
    // 100 gives class 1 and 150 gives class 2; 50 and any other number give class 0. The class is
    // set before the services are asked to reload the AI tuning; without services only the class
    // changes.
    setRaceKartClass(cc == kClass100 ? 1 : (cc == kClass150 ? 2 : 0));
    if (KartGameServices* services = moduleOf(context).getServices())
        services->reloadAiClassTuning();
    return QE_OK;
}

QEerrno onKartMorph(const QeConsoleArgList& args, void* context)
{
    // With any other argument count nothing is changed, yet the command still reports success.
    if (args.count == 2)
        moduleOf(context).setMorphemeFlags(uint32_t(args.args[0].i), uint32_t(args.args[1].i), false);
    return QE_OK;
}

QEerrno onKartDriverMorph(const QeConsoleArgList& args, void* context)
{
    if (args.count == 2)
        moduleOf(context).setMorphemeFlags(uint32_t(args.args[0].i), uint32_t(args.args[1].i), true);
    return QE_OK;
}

QEerrno onKartPowerupDebug(const QeConsoleArgList&, void* context)
{
    moduleOf(context).debug.powerupTable ^= 1;
    return QE_OK;
}

QEerrno onMorphVisible(const QeConsoleArgList& args, void* context)
{
    if (args.count != 1)
        return QE_OK;
    // The override works in pairs of bits: a force bit says that the override applies, a value bit
    // says what it is. Setting the force bit while clearing the value bit therefore forces karts
    // to be not visible, which differs from having no override.
    uint32_t& bits = moduleOf(context).viewOverride;
    bits |= KART_VIEW_FORCE_VISIBLE;
    bits = args.args[0].i != 0 ? (bits | KART_VIEW_VISIBLE_VALUE) : (bits & ~uint32_t(KART_VIEW_VISIBLE_VALUE));
    return QE_OK;
}

QEerrno onMorphLod(const QeConsoleArgList& args, void* context)
{
    if (args.count != 1)
        return QE_OK;
    uint32_t& bits = moduleOf(context).viewOverride;
    bits |= KART_VIEW_FORCE_DETAIL;
    // Non-zero asks for the far, low detail; 0 forces the near one. The visibility pair is left
    // untouched, so morphvis and morphlod can be combined in either order.
    bits = args.args[0].i != 0 ? (bits | KART_VIEW_FAR_VALUE) : (bits & ~uint32_t(KART_VIEW_FAR_VALUE));
    return QE_OK;
}

QEerrno onUnsetVisibleLod(const QeConsoleArgList&, void* context)
{
    // Only the force bits are cleared. The value bits may keep their old setting, which does no
    // harm to a later morphvis or morphlod because each rewrites its own value bit when it forces
    // again.
    moduleOf(context).viewOverride &= ~uint32_t(KART_VIEW_FORCE_VISIBLE | KART_VIEW_FORCE_DETAIL);
    return QE_OK;
}

// The second column declares the arguments, and the handlers read them by that type: "%d" through
// the integer member, "%s" through the text member. Change a declaration and its handler together.
// Each handler that takes arguments also checks their count itself.
const QeConsoleCommandSpec kCommands[] = {
    {"kartdebug", "", "Toggle draw debug text data for Kart: ", &onKartDebug},
    {"kartmaterialdebug", "", "Toggle draw debug text data for Kart: ", &onKartMaterialDebug},
    {"kartaudiodebug", "", "Toggle draw debug text data for Kart audio state: ", &onKartAudioDebug},
    {"kartdebugindex", "%d<kartIndex>[0:11]", "Set which kart's information is shown in the debug text: ",
     &onKartDebugIndex},
    {"kartdebugname", "%s<name>", "Set which kart's information is shown in the debug text: ", &onKartDebugName},
    {"kartdisplaynames", "", "Displays the names of the karts and their kart index: ", &onKartDisplayNames},
    {"kartpowerup", "%d<index> %d<poweruptype>", "Assign a powerup to a kart: ", &onKartPowerup},
    {"kartprotowheels", "", "enables the prototype wheels: ", &onKartProtoWheels},
    {"kartcc", "%d<cc>", "set the default class (50,100,150)  of the kart: ", &onKartClass},
    {"kartmorph", "%d<whichKart> %d<flags>", "sets the morpheme update flags for the kart: ", &onKartMorph},
    {"kartdrivermorph", "%d<whichKart> %d<flags>", "sets the morpheme update flags for the kart driver: ",
     &onKartDriverMorph},
    {"kartpowerupdebug", "", "shows kart powerup debug data", &onKartPowerupDebug},
    {"morphvis", "%d<visible>", "morpheme force visiblity for all karts: ", &onMorphVisible},
    {"morphlod", "%d<lowlod>", "morpheme force low level lod for all karts: ", &onMorphLod},
    {"unvislod", "", "unsets morpheme visibility and lod details for all karts", &onUnsetVisibleLod},
};

// Boost kinds are bits, tested in a fixed order, and the first match names the boost: 0x21 shows
// as "SHRT" although 0x20 is set too. A value with none of the tested bits, such as 0x8, shows as
// "NONE".
const char* boostKindName(uint32_t kind)
{
    if ((kind & 0x1u) != 0)
        return "SHRT";
    if ((kind & 0x2u) != 0)
        return "MEDI";
    if ((kind & 0x4u) != 0)
        return "LONG";
    if ((kind & 0x10u) != 0)
        return "TINY";
    if ((kind & 0x20u) != 0)
        return "STRT";
    return "NONE";
}

const char* damageStateName(uint32_t state)
{
    static const char* const names[] = {"Red", "Yellow", "Green", "Invalid"};
    // States from 3 on share the last entry, so an unexpected value cannot read past the table.
    return names[state < 3 ? state : 3];
}

// Length over x, y and z only; w is ignored.
float lengthOf(const QeVector4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

QEerrno KartModule::registerCommands()
{
    // With the console down this returns success with nothing registered, so the result alone does
    // not tell whether the commands exist.
    if (!QeDebugConsole::isInitialised())
        return QE_OK;
    // Drops this module's earlier registration first, so a repeated call does not add the commands
    // on top of themselves.
    QeDebugConsole::unregisterCommands(this);
    // The module pointer is both the handlers' context and the key for unregistering, so the
    // commands must be unregistered before the module is destroyed.
    return qeRegisterConsoleCommands(kCommands, sizeof(kCommands) / sizeof(kCommands[0]), this);
}

void KartModule::unregisterCommands()
{
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
}

const char* KartModule::displayNameOf(const Player* player)
{
    if (player == nullptr)
        return "";
    if (player->getDisplayName()[0] != 0)
        return player->getDisplayName();
    // The roster lookup can give null for a choice without a name; callers get an empty string
    // instead and need no null check.
    const char* roster = driverVoiceName(player->driverChoice);
    return roster != nullptr ? roster : "";
}

// Searches in slot order, so when two karts share a name the lower index wins. Karts beyond twelve
// are not searched, as they have no slot.
uint32_t KartModule::findKartByName(const char* name) const
{
    for (uint32_t i = 0; i < kMaxKarts; ++i) {
        const Kart* kart = getKart(i);
        if (kart != nullptr && qeStringCompareNoCaseN(displayNameOf(kart->getPlayer()), name, kNameChars) == 0)
            return i;
    }
    return kNoKart;
}

uint32_t KartModule::assignDebugPowerup(uint32_t kind)
{
    PowerupType* type = powerupTypeOfKind(kind);
    uint32_t given = 0;
    // An unknown kind has no type object, so the loop does not run and the count stays 0.
    for (uint32_t i = 0; i < kMaxKarts && type != nullptr; ++i) {
        Kart* kart = getKart(i);
        // A kart that already holds something is passed over and not counted, so repeating the
        // command never replaces a held power-up.
        if (kart == nullptr || kart->powerupHolder.held != nullptr)
            continue;
        kart->powerupHolder.held = type;
        ++given;
    }
    return given;
}

void KartModule::setMorphemeFlags(uint32_t index, uint32_t flags, bool driver)
{
    const Kart* kart = getKart(index);
    if (kart == nullptr)
        return;
    if (driver) {
        // The list pointer is tested in the loop condition because the lists do not exist before
        // initialise.
        for (uint32_t i = 0; driverComponents != nullptr && i < driverComponents->size(); ++i) {
            KartDriverComponent* component = (*driverComponents)[i];
            if (component->getKart() == kart) {
                if (QeMorphemeComponent* animation = component->getAnimation())
                    animation->updateFlags = flags;
                // The search ends at the kart's first driver component even if that one has no
                // animation; later ones are not tried.
                return;
            }
        }
        return;
    }
    for (uint32_t i = 0; animationComponents != nullptr && i < animationComponents->size(); ++i) {
        KartSkinComponent* component = (*animationComponents)[i];
        if (component->getKart() == kart) {
            if (QeMorphemeComponent* animation = component->getAnimation())
                animation->updateFlags = flags;
            return;
        }
    }
}

uint32_t Kart::formatDebugText(char* out, uint32_t bytes) const
{
    // Forward speed comes from the locomotion state while the other three speeds come from the
    // physics body, so a gap between them shows where the two disagree. Without a body the other
    // three are 0.
    const float forward = locomotion.localVelocity.z;
    QeVector4 velocity = {};
    if (physics.body != nullptr)
        physics.getLinearVelocity(&velocity);
    QeMatrix4 body;
    getBodyTransform(&body);
    // Projects the world velocity onto the body's three axes. While those axes are unit length and
    // at right angles, the length matches the world speed.
    const QeVector4 local = {qeVec3Dot(velocity, body.row[0]), qeVec3Dot(velocity, body.row[1]),
                             qeVec3Dot(velocity, body.row[2]), 0.0f};
    const float inFrame = lengthOf(local);
    const float total = lengthOf(velocity);
    // Leaves out the vertical part: a velocity of (3, 4, 0) has a total of 5 but a horizontal
    // speed of 3.
    const float horizontal = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    float raw[4];
    input.readRawActions(raw);
    const float m = kMilesPerHourPerMetre;
    // Values are matched to the format by position alone, so a new field must be added at the same
    // place in both. Throttle is shown less brake, so braking harder than accelerating reads as
    // negative.
    const int n = std::snprintf(
        out, bytes,
        "Speed: %4.2f (%4.2f)[%4.2f]<%4.2f> m/s or %4.1f (%4.1f)[%4.2f]<%4.2f> m.p.h.\nGrip: %4.2f\nRevs "
        "(estimate):%4.0f in Gear %d (%d)\nBoost: %s (%4.2fs)\nSurfaceGrip %4.2f\nTurn Speed %4.2f\nsteeringInput "
        "%4.2f, throttle %4.2f\nDamage state: %s\nMaxSpeedMult %4.2f AccelMult %4.2f TurnSpeedMult %4.2f\nRawInput: "
        "accl:%4.2f brak:%4.2f left:%4.2f right:%4.2f\n",
        double(forward), double(inFrame), double(total), double(horizontal), double(forward * m),
        double(inFrame * m), double(total * m), double(horizontal * m), double(locomotion.grip),
        double(locomotion.revs), int(locomotion.gear), int(locomotion.gear), boostKindName(boostKind),
        double(boostElapsed), double(locomotion.grip), double(locomotion.yawRate), double(locomotion.steer),
        double(locomotion.throttle - locomotion.brake), damageStateName(damage.state),
        double(locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED]),
        double(locomotion.frameFactors[KartLocomotion::FACTOR_ACCELERATION]),
        double(locomotion.frameFactors[KartLocomotion::FACTOR_TURN]), double(raw[0]), double(raw[1]), double(raw[2]),
        double(raw[3]));
    // snprintf returns the length the whole text would have had, not what fitted. With 1024 bytes
    // a text of 1500 characters returns 1023, the characters really stored; a formatting error
    // returns 0. The buffer must hold at least one byte.
    return n < 0 ? 0 : (uint32_t(n) < bytes ? uint32_t(n) : bytes - 1);
}

// Four black copies a half-thousandth around the white text, for a shadow on any background.
void Kart::drawDebugText() const
{
    if (owner == nullptr)
        return;
    char text[kDebugTextBytes];
    formatDebugText(text, sizeof text);
    // The copies sit at the four corners around the text: x 0.0005 and 0.0015, y 0.2495 and
    // 0.2505.
    const float xs[2] = {kTextX - kShadowStep, kTextX + kShadowStep};
    const float ys[2] = {kTextY - kShadowStep, kTextY + kShadowStep};
    for (float x : xs)
        for (float y : ys)
            owner->drawDebugTextInColour(x, y, kShadowColour, text);
    // Drawn last so that the white text lies over its shadow.
    owner->drawDebugTextInColour(kTextX, kTextY, kTextColour, text);
}

} // namespace game
