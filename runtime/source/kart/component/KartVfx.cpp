// The kart's effect set: handle set-up from the "kart_vfx." values, the effect mask, boosts,
// timed and one-shot effects, screen effects and the viewport camera feed.
#include "kart/component/KartVfx.h"

#include "animation/AttachmentHelper.h"
#include "base/core/QeErrno.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "kart/component/Kart.h"
#include "kart/component/KartEffectModels.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "kart/ribbons/RibbonComponent.h"
#include "kart/values/KartValueBinding.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"

#include <cmath>
#include <cstdio>

namespace game {

using namespace qevo;

namespace {

constexpr QEerrno kNoAttachmentHelper = QE_EDOOFUS;
constexpr float kMaxSpeedChange = 500.0f;
constexpr uint32_t kBoostKindShort = 0x1;
constexpr uint32_t kBoostKindMedium = 0x2;
constexpr uint32_t kBoostKindLong = 0x4;
constexpr uint32_t kBoostStartLine = 0x20;
constexpr uint32_t kBoostStartLineSource = 0x40000000;
constexpr uint32_t kSuffixBytes = 50;
constexpr uint32_t kConfettiSpreadParameter = 14;
constexpr float kConfettiSpreadTwoViews = 3.5f;
constexpr uint32_t kScreenAlphaParameter = 0;

// Game-value keys, bound at each initialise (a handle follows its value's edits).
enum VfxKey : uint32_t {
    VK_SINGLE_NAME,                                    // kSingleCount names
    // Each block starts where the one before it ends, so the key of entry i is the block's first
    // key plus i. A new block or key has to go before VK_COUNT, which sizes s_keys.
    VK_SINGLE_POINT = VK_SINGLE_NAME + KartVfx::kSingleCount, // kSingleCount points
    VK_FLAME_NAME = VK_SINGLE_POINT + KartVfx::kSingleCount,  // kRacingLineSets each
    VK_FLAME_POINT = VK_FLAME_NAME + KartVfx::kRacingLineSets,
    VK_LOOP_NAME = VK_FLAME_POINT + KartVfx::kRacingLineSets,
    VK_LOOP_POINT = VK_LOOP_NAME + KartVfx::kRacingLineSets,
    VK_RIBBON_NAME = VK_LOOP_POINT + KartVfx::kRacingLineSets,
    VK_RIBBON_POINT = VK_RIBBON_NAME + KartVfx::kRacingLineSets,
    VK_PICKUP_SWIRL_TIMER = VK_RIBBON_POINT + KartVfx::kRacingLineSets,
    VK_ECM_ATTACKER_DEBUG,
    VK_BOOST_ACCESSORY_POINT,
    VK_COUNT
};

struct SingleKeys {
    const char* name;
    const char* point; // null: the effect is not attached
    uint8_t kept;      // acquired keeping its slot
};

// The row number is the index into singles, so the rows must keep the order of the Single
// enumeration; setUpSingles compares the same index with eStaticScreen.
const SingleKeys s_singleKeys[KartVfx::kSingleCount] = {
    {"kart_vfx.Damage.Light.Spark.pfx_name", "kart_vfx.Damage.Light.Spark.pfx_at_pt", 1},
    {"kart_vfx.Damage.Heavy.Spark.pfx_name", "kart_vfx.Damage.Heavy.Spark.pfx_at_pt", 1},
    {"kart_vfx.Damage.Parts.Nose.pfx_name", "kart_vfx.Damage.Parts.Nose.pfx_at_pt", 0},
    {"kart_vfx.Damage.Parts.Engine.pfx_name", "kart_vfx.Damage.Parts.Engine.pfx_at_pt", 0},
    {"kart_vfx.Damage.Parts.Left.pfx_name", "kart_vfx.Damage.Parts.Left.pfx_at_pt", 0},
    {"kart_vfx.Damage.Parts.Right.pfx_name", "kart_vfx.Damage.Parts.Right.pfx_at_pt", 0},
    {"kart_vfx.ECM.pfx_name", "kart_vfx.ECM.pfx_at_pt", 1},
    {"kart_vfx.DustBurst.pfx_name", "kart_vfx.DustBurst.pfx_at_pt", 0},
    {"kart_vfx.BottleRocketButtonPress.pfx_name", "kart_vfx.BottleRocketButtonPress.pfx_at_pt", 0},
    {"kart_vfx.BubbleBurst.Red.pfx_name", "kart_vfx.BubbleBurst.Red.pfx_at_pt", 0},
    {"kart_vfx.BubbleBurst.Blue.pfx_name", "kart_vfx.BubbleBurst.Blue.pfx_at_pt", 0},
    {"kart_vfx.BubbleBurst.Purple.pfx_name", "kart_vfx.BubbleBurst.Purple.pfx_at_pt", 0},
    {"kart_vfx.ECMAttacker.pfx_name", "kart_vfx.ECMAttacker.pfx_at_pt", 1},
    {"kart_vfx.ConfettiSwarm.name", "kart_vfx.ConfettiSwarm.at_pt", 1},
    {"kart_vfx.startline.burnout.name", "kart_vfx.startline.burnout.at_pt", 1},
    {"kart_vfx.Teleport.dematerialise_name", "kart_vfx.Teleport.dematerialise_at", 0},
    {"kart_vfx.Teleport.materialise_name", "kart_vfx.Teleport.materialise_at", 0},
    {"kart_vfx.Teleport.charge_name", "kart_vfx.Teleport.charge_at", 0},
    {"kart_vfx.PickupSwirl.effect_name", "kart_vfx.PickupSwirl.attachment_name", 1},
    {"kart_vfx.collision.karttokart.pfx_name", nullptr, 0},
    {"kart_vfx.ConfettiScreenSpace.effectName", nullptr, 1},
    {"kart_vfx.BoostScreenSpace.pfx_name", nullptr, 1},
    {"weapon.VFX.static.effectName", nullptr, 0},
};

// Racing-line sets by index; null: the set has no such entry.
struct RacingLineKeys {
    const char* flameName;
    const char* flamePoint;
    const char* loopName;
    const char* loopPoint;
    const char* ribbonName;
    const char* ribbonPoint;
};

// Rows 0, 2 and 4 are the short, medium and long boosts, and the row after each holds only its
// second ribbon. Row 6 is DRS. boostBitsOf and setDrsActive count on these positions.
const RacingLineKeys s_racingLineKeys[KartVfx::kRacingLineSets] = {
    {"kart_vfx.RacingLine.Short.pfx_name", "kart_vfx.RacingLine.Short.pfx_at_pt",
     "kart_vfx.RacingLine.Short.loop_pfx_name", "kart_vfx.RacingLine.Short.loop_pfx_at_pt",
     "kart_vfx.RacingLine.Short.ribbon_name", "kart_vfx.RacingLine.Short.ribbon_at_pt"},
    {nullptr, nullptr, nullptr, nullptr, "kart_vfx.RacingLine.Short.ribbon_name_2", "kart_vfx.RacingLine.Short.ribbon_at_pt_2"},
    {"kart_vfx.RacingLine.Medium.pfx_name", "kart_vfx.RacingLine.Medium.pfx_at_pt",
     "kart_vfx.RacingLine.Medium.loop_pfx_name", "kart_vfx.RacingLine.Medium.loop_pfx_at_pt",
     "kart_vfx.RacingLine.Medium.ribbon_name", "kart_vfx.RacingLine.Medium.ribbon_at_pt"},
    {nullptr, nullptr, nullptr, nullptr, "kart_vfx.RacingLine.Medium.ribbon_name_2", "kart_vfx.RacingLine.Medium.ribbon_at_pt_2"},
    {"kart_vfx.RacingLine.Long.pfx_name", "kart_vfx.RacingLine.Long.pfx_at_pt",
     "kart_vfx.RacingLine.Long.loop_pfx_name", "kart_vfx.RacingLine.Long.loop_pfx_at_pt",
     "kart_vfx.RacingLine.Long.ribbon_name", "kart_vfx.RacingLine.Long.ribbon_at_pt"},
    {nullptr, nullptr, nullptr, nullptr, "kart_vfx.RacingLine.Long.ribbon_name_2", "kart_vfx.RacingLine.Long.ribbon_at_pt_2"},
    {"kart_vfx.DRS.pfx_name", "kart_vfx.DRS.pfx_at_pt", nullptr, nullptr, "kart_vfx.DRS.ribbon_name",
     "kart_vfx.DRS.ribbon_at_pt"},
};

// Shared by all karts; each initialise binds the same keys again.
GameValue* s_keys[VK_COUNT];

void bindKeys()
{
    // Entries left null here, such as the flame of a second-ribbon row or the point of a screen
    // effect, stay null in s_keys, and keyText reports them as having no text.
    const char* names[VK_COUNT] = {};
    for (uint32_t i = 0; i < KartVfx::kSingleCount; ++i) {
        names[VK_SINGLE_NAME + i] = s_singleKeys[i].name;
        names[VK_SINGLE_POINT + i] = s_singleKeys[i].point;
    }
    for (uint32_t i = 0; i < KartVfx::kRacingLineSets; ++i) {
        names[VK_FLAME_NAME + i] = s_racingLineKeys[i].flameName;
        names[VK_FLAME_POINT + i] = s_racingLineKeys[i].flamePoint;
        names[VK_LOOP_NAME + i] = s_racingLineKeys[i].loopName;
        names[VK_LOOP_POINT + i] = s_racingLineKeys[i].loopPoint;
        names[VK_RIBBON_NAME + i] = s_racingLineKeys[i].ribbonName;
        names[VK_RIBBON_POINT + i] = s_racingLineKeys[i].ribbonPoint;
    }
    names[VK_PICKUP_SWIRL_TIMER] = "kart_vfx.PickupSwirl.timer";
    names[VK_ECM_ATTACKER_DEBUG] = "kart_vfx.ECMAttacker.debugActivate";
    names[VK_BOOST_ACCESSORY_POINT] = "kart_vfx.boost.accessoryAtPt";
    for (uint32_t i = 0; i < VK_COUNT; ++i)
        s_keys[i] = names[i] != nullptr ? getGameValue(names[i]) : nullptr;
}

// The key's text; null when the key has no text value.
const char* keyText(uint32_t key)
{
    const char* text = s_keys[key] != nullptr ? s_keys[key]->asText() : nullptr;
    return text != nullptr && text[0] != 0 ? text : nullptr;
}

uint64_t bitOf(uint32_t bit) { return uint64_t(1) << bit; }

// The six effect-mask bits of a boost kind: ribbons, spare, one-shot flames, loop. False for
// kinds without racing-line effects.
bool boostBitsOf(uint32_t kindFlags, uint32_t out[KartVfx::kBoostBits])
{
    // The tests run in order, so a kind with both the short and the long flag gets the short set.
    // A start-line boost uses the medium set, but only when both of its flags are present.
    uint32_t set;
    if ((kindFlags & kBoostKindShort) != 0)
        set = 0;
    else if ((kindFlags & kBoostKindMedium) != 0 ||
             ((kindFlags & kBoostStartLine) != 0 && (kindFlags & kBoostStartLineSource) != 0))
        set = 2;
    else if ((kindFlags & kBoostKindLong) != 0)
        set = 4;
    else
        return false;
    // For a medium boost the set is 2, giving ribbon bits 2 and 3, flame bits 2 and 3 and loop bit
    // 2, each counted from its group's first bit. Flame 3 has no key, so its bit is carried in the
    // mask but starts nothing.
    out[0] = KartVfx::eRibbonFirst + set;
    out[1] = KartVfx::eRibbonFirst + set + 1;
    out[2] = KartVfx::kNoBit;
    out[3] = KartVfx::eFlameFirst + set;
    out[4] = KartVfx::eFlameFirst + set + 1;
    out[5] = KartVfx::eLoopFirst + set;
    return true;
}

QeMatrix4 identityMatrix()
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    return m;
}

} // namespace

KartVfx::~KartVfx()
{
    releaseKickUp();
    releaseHandles();
}

// Ribbons are not part of this: they are spawned world objects, and releaseRibbons takes them
// away.
void KartVfx::releaseHandles()
{
    for (ParticleEffectHandle& h : flames)
        h.reset();
    for (ParticleEffectHandle& h : loops)
        h.reset();
    for (ParticleEffectHandle& h : singles)
        h.reset();
    // Both handlers are bound to this object, so they are cancelled along with the effects and no
    // later message is delivered to it.
    wetWeather.cancel();
    boostApplied.cancel();
}

QEerrno KartVfx::initialise(Kart& owner, ParticleEffectTable* effectTable, AttachmentHelper* attachment)
{
    kart = &owner;
    table = effectTable;
    // Without a helper no keys are bound and no messages are subscribed, and update returns early
    // for as long as helper is null.
    if (attachment == nullptr)
        return qeSetErrno(kNoAttachmentHelper);
    helper = attachment;
    bindKeys();
    bindScreenSpeedValues();
    GameMessageBus* bus = GameMessageBus::get();
    if (bus != nullptr) {
        wetWeather.bind<KartVfx, &KartVfx::onWetWeatherMessage>(this);
        boostApplied.bind<KartVfx, &KartVfx::onBoostAppliedMessage>(this);
        bus->subscribe("WETWEATHERSTART", &wetWeather);
        bus->subscribe("BOOSTAPPLIED", &boostApplied);
    }
    return QE_OK;
}

void KartVfx::onWetWeatherMessage(const GameMessageHeader*) { onWetWeatherStart(); }

void KartVfx::onBoostAppliedMessage(const GameMessageHeader* record)
{
    if (const BoostAppliedMessage* message = messageAs<BoostAppliedMessage>(record))
        onBoostApplied(*message);
}

ParticleEffectHandle KartVfx::makeHandle(const char* effectName, const char* attachPointName, uint32_t package) const
{
    ParticleEffectHandle h;
    h.setup(effectName, attachPointName, helper, package);
    h.table = table;
    return h;
}

// Run from the first update rather than from initialise, and only once, guarded by setUpDone. A
// later change of an effect name in the game values therefore does not reach handles that are
// already made.
void KartVfx::setUpHandles()
{
    uint32_t kartIndex = 0;
    if (KartModule* module = kart->owner != nullptr ? kart->owner->getKartModule() : nullptr)
        kartIndex = module->indexOfKart(kart);
    setUpRacingLineSets(kartIndex);
    setUpSingles();
    setUpDone = 1;
}

void KartVfx::setUpRacingLineSets(uint32_t kartIndex)
{
    const char* suffix = kart->trioData.effectSuffix; // zero-filled when the kart has none
    for (uint32_t i = 0; i < kRacingLineSets; ++i) {
        const char* flameName = keyText(VK_FLAME_NAME + i);
        const char* flamePoint = keyText(VK_FLAME_POINT + i);
        if (flameName != nullptr && flamePoint != nullptr) {
            // The kart's boost visual names its own flames: the joined name is cut by the handle.
            char joined[kSuffixBytes];
            // The precision limits the read to the suffix array, so a suffix that fills it without
            // a terminator is still read within bounds. The joined text holds at most 49
            // characters and the terminator.
            snprintf(joined, sizeof(joined), "%s%.*s", flameName, int(sizeof(kart->trioData.effectSuffix)), suffix);
            // The flames are set up with the kart's index plus 1, so the first kart passes 1; 0 is
            // what the loops and the single effects pass.
            flames[i] = makeHandle(joined, flamePoint, kartIndex + 1);
        }
        const char* loopName = keyText(VK_LOOP_NAME + i);
        const char* loopPoint = keyText(VK_LOOP_POINT + i);
        if (loopName != nullptr && loopPoint != nullptr)
            loops[i] = makeHandle(loopName, loopPoint, 0);
        const char* ribbonName = keyText(VK_RIBBON_NAME + i);
        const char* ribbonPoint = keyText(VK_RIBBON_POINT + i);
        if (ribbonName != nullptr && ribbonPoint != nullptr)
            ribbons[i] = spawnRibbon(ribbonName, ribbonPoint); // a failed spawn leaves the set without one
    }
}

QeWorldObjectRecord* KartVfx::spawnRibbon(const char* ribbonName, const char* attachPointName)
{
    KartModelSpawner* spawner = kart != nullptr && kart->owner != nullptr ? kart->owner->getModelSpawner() : nullptr;
    // The room in attached is checked before spawning, so there is never an object that could not
    // be recorded and later despawned.
    if (spawner == nullptr || helper == nullptr || ribbonName == nullptr || attachedCount >= kAttachedObjects)
        return nullptr;
    KartModelDescription desc = {kRibbonTemplate, 0, 0, 0, ribbonName};
    QeWorldObjectRecord* object = nullptr;
    QeModelComponent* model = nullptr;
    if (spawner->spawnModelObject(desc, &object, &model) != QE_OK || object == nullptr)
        return nullptr;
    helper->attachToPoint(attachPointName, object);
    // The spawner is stored beside the object so that the despawn goes back to the one that made
    // it.
    attached[attachedCount++] = AttachedObject{object, spawner};
    return object;
}

bool KartVfx::despawnRibbon(QeWorldObjectRecord* object)
{
    for (uint32_t i = 0; i < attachedCount; ++i) {
        if (attached[i].object != object)
            continue;
        // Detached first, while the object still exists.
        if (helper != nullptr)
            helper->detachObject(object);
        attached[i].spawner->despawnModelObject(object);
        // The last entry fills the gap, so the order of attached is not kept. Leaving the loop
        // right after this means the moved entry cannot be skipped.
        attached[i] = attached[--attachedCount];
        // Clears the set's pointer too; otherwise setRibbon would look for a component on a
        // despawned object.
        for (QeWorldObjectRecord*& ribbon : ribbons)
            ribbon = ribbon == object ? nullptr : ribbon;
        return true;
    }
    return false;
}

void KartVfx::releaseRibbons()
{
    // Each pass removes one entry, and taking the last one means nothing has to be moved.
    while (attachedCount > 0)
        despawnRibbon(attached[attachedCount - 1].object);
}

void KartVfx::setRibbon(uint32_t set, bool on)
{
    RibbonComponent* ribbon = set < kRacingLineSets ? ribbonComponentOf(ribbons[set]) : nullptr;
    if (ribbon == nullptr)
        return;
    if (on)
        ribbon->start();
    else
        ribbon->stop();
}

void KartVfx::setUpSingles()
{
    for (uint32_t i = 0; i < kSingleCount; ++i) {
        const char* name = keyText(VK_SINGLE_NAME + i);
        if (name == nullptr)
            continue;
        // Only players of the profile type get the static screen, so startBit has to test this
        // handle before using it.
        if (i == eStaticScreen && (kart->player == nullptr || kart->player->getKind() != Player::eTypeProfile))
            continue;
        singles[i] = makeHandle(name, s_singleKeys[i].point != nullptr ? keyText(VK_SINGLE_POINT + i) : nullptr, 0);
    }
}

void KartVfx::setVisibility(bool visible, bool fullDetail)
{
    near = fullDetail ? 1 : 0;
    const bool wasShown = shown != 0;
    shown = visible ? 1 : 0;
    if (visible && !wasShown) {
        // applyEffectMask starts only what appliedMask lacks, so the mask is emptied for the call
        // to make every remembered effect start again, and then put back. With 0x5 remembered,
        // bits 0 and 2 are started.
        const uint64_t mask = appliedMask;
        appliedMask = 0;
        applyEffectMask(mask);
        appliedMask = mask;
    } else if (!visible && wasShown) {
        // Stops the running effects but leaves appliedMask as it was, which is how the next
        // showing knows what to bring back.
        applyEffectMask(0);
    }
}

// Works out the difference from appliedMask and acts on it without storing the result; that is
// left to the callers. With 0x3 applied and 0x6 asked for at full detail, bit 2 starts, bit 0
// stops and bit 1 runs on.
void KartVfx::applyEffectMask(uint64_t mask)
{
    // At reduced detail the bits outside kReducedDetailBits count as not wanted, so they are
    // neither started nor kept running.
    const uint64_t target = near != 0 ? mask : (mask & kReducedDetailBits);
    const uint64_t started = target & ~appliedMask;
    const uint64_t stopped = appliedMask & ~target;
    // All starts come before all stops, so a start may already have released an effect whose own
    // stop follows, as with the two kinds of damage sparks.
    for (uint32_t bit = 0; bit < kNoBit; ++bit) {
        if ((started & bitOf(bit)) != 0)
            startBit(bit);
    }
    for (uint32_t bit = 0; bit < kNoBit; ++bit) {
        if ((stopped & bitOf(bit)) != 0)
            stopBit(bit);
    }
}

// The bit number selects the group and, less the group's first bit, the set within it. Flames and
// loops are tested first because some sets have none.
void KartVfx::startBit(uint32_t bit)
{
    if (bit < eRibbonFirst + kRacingLineSets) {
        setRibbon(bit - eRibbonFirst, true);
        return;
    }
    if (bit >= eFlameFirst && bit < eFlameFirst + kRacingLineSets) {
        if (flames[bit - eFlameFirst].isSetUp())
            flames[bit - eFlameFirst].acquire(true);
        return;
    }
    if (bit >= eLoopFirst && bit < eLoopFirst + kRacingLineSets) {
        if (loops[bit - eLoopFirst].isSetUp())
            loops[bit - eLoopFirst].acquire(true);
        return;
    }
    switch (bit) {
    case eLightDamageSparks:
        // Light and heavy sparks exclude each other: starting one releases the other, even if both
        // bits are in the mask.
        singles[eHeavySparks].release(false);
        singles[eLightSparks].acquire(true);
        break;
    case eHeavyDamageSparks:
        singles[eLightSparks].release(false);
        singles[eHeavySparks].acquire(true);
        break;
    case eEcm:
        singles[eEcmEffect].acquire(true);
        if (singles[eStaticScreen].isSetUp()) {
            restartSingle(eStaticScreen);
            singles[eStaticScreen].apply(identityMatrix());
            singles[eStaticScreen].setViewMask(1);
        }
        break;
    case eEcmAttacker: restartSingle(eEcmAttackerEffect, true); break;
    case eConfettiSwarm: singles[eConfettiSwarmEffect].acquire(true); break;
    case eStartLineBurnout: singles[eBurnout].acquire(true); break;
    default: break; // ribbons and the bits without an effect
    }
}

void KartVfx::stopBit(uint32_t bit)
{
    if (bit < eRibbonFirst + kRacingLineSets) {
        setRibbon(bit - eRibbonFirst, false);
        return;
    }
    if (bit >= eFlameFirst && bit < eFlameFirst + kRacingLineSets) {
        if (flames[bit - eFlameFirst].isSetUp())
            flames[bit - eFlameFirst].release(false);
        return;
    }
    if (bit >= eLoopFirst && bit < eLoopFirst + kRacingLineSets) {
        if (loops[bit - eLoopFirst].isSetUp())
            loops[bit - eLoopFirst].release(false);
        return;
    }
    switch (bit) {
    case eLightDamageSparks: singles[eLightSparks].release(false); break;
    case eHeavyDamageSparks: singles[eHeavySparks].release(false); break;
    case eEcm: singles[eEcmEffect].release(false); break;
    case eEcmAttacker: singles[eEcmAttackerEffect].release(false); break;
    case eConfettiSwarm: singles[eConfettiSwarmEffect].release(false); break;
    case eStartLineBurnout: singles[eBurnout].release(false); break;
    default: break;
    }
}

void KartVfx::applyDesiredMask()
{
    // A hidden kart only records the mask; setVisibility starts the effects from it when the kart
    // is shown.
    if (shown != 0)
        applyEffectMask(desiredMask);
    appliedMask = desiredMask;
}

void KartVfx::onBoostApplied(const BoostAppliedMessage& message)
{
    if (message.kart != kart || kart == nullptr)
        return;
    // The old boost's bits are dropped first, whatever the new kind is, so two boosts never hold
    // bits at the same time.
    for (uint32_t& bit : boostBits) {
        if (bit < kNoBit)
            desiredMask &= ~bitOf(bit);
        bit = kNoBit;
    }
    // The stop is applied now and not left to update. If a short boost follows a short boost, the
    // same bits would otherwise be cleared and set again within one frame, update would see no
    // change, and the flames would not play a second time.
    if (shown != 0) {
        applyEffectMask(desiredMask);
        appliedMask = desiredMask;
    }
    if (!boostBitsOf(message.boost, boostBits))
        return;
    // A message that does not report a start raises the effects only while the kart still has
    // boost time left.
    if (message.started == 0 && !(kart->boostRemaining > 0.0f))
        return;
    for (uint32_t bit : boostBits) {
        if (bit < kNoBit)
            desiredMask |= bitOf(bit);
    }
    // Arms endBoostEffects; the bits themselves are started by the mask step at the end of the
    // next update.
    flags |= eBoostEffectsOn;
}

void KartVfx::setDrsActive(bool on)
{
    drsActive = on ? 1 : 0;
    // Set 6 is the DRS row, and only its ribbon is switched here.
    setEffectBit(eRibbonFirst + 6, on);
}

// The release comes first so that an effect still running begins again from its start.
void KartVfx::restartSingle(Single which, bool keep)
{
    singles[which].release(false);
    singles[which].acquire(keep);
}

void KartVfx::stopSingle(Single which) { singles[which].release(false); }

// The matrix is filled in either case, with the identity when there is no body, so callers may
// ignore the result.
bool KartVfx::getBodyMatrix(QeMatrix4* out) const
{
    if (kart == nullptr || kart->physics.body == nullptr) {
        qeMatrixIdentity(out);
        return false;
    }
    kart->getBodyTransform(out);
    return true;
}

void KartVfx::playDustBurst()
{
    restartSingle(eDustBurst);
    QeMatrix4 body;
    getBodyMatrix(&body);
    singles[eDustBurst].apply(body);
}

void KartVfx::restartPickupSwirl()
{
    restartSingle(ePickupSwirl, true);
    pickupSwirlTimer = kartValueFloat(s_keys[VK_PICKUP_SWIRL_TIMER]);
}

void KartVfx::playKartCollision(const QeMatrix4& contact)
{
    restartSingle(eKartCollision);
    singles[eKartCollision].apply(contact);
}

void KartVfx::attachTimedEffect(const ParticleEffectHandle& handle, const char* attachPointName, float duration,
                                const QeMatrix4& offset)
{
    // Takes the first free slot. With all slots busy it stays 0, so the new effect replaces the
    // one in slot 0.
    uint32_t slot = 0;
    for (uint32_t i = 0; i < kTimedEffects; ++i) {
        if (timed[i].active == 0) {
            slot = i;
            break;
        }
    }
    TimedEffect& entry = timed[slot];
    entry.active = 1;
    entry.remaining = duration;
    entry.handle = handle;
    // Points are placed relative to the kart object, which the body carries.
    QeVector4 local = offset.row[3];
    // A point at (0, 0.5, -1) with an offset of (0, 0.1, 0) gives (0, 0.6, -1). If the point is
    // not found, the offset alone is used. Only the translation row of the offset matrix counts;
    // the effect takes its rotation from the body.
    if (helper != nullptr) {
        if (QeAttachmentPoint* point = helper->getPoint(helper->findPointIndex(attachPointName))) {
            QeMatrix4 bind;
            point->getMatrix(&bind);
            local = qeVec4Add(bind.row[3], offset.row[3]);
        }
    }
    entry.offset = QeVector4{local.x, local.y, local.z, 0.0f};
    QeMatrix4 body;
    getBodyMatrix(&body);
    QeMatrix4 world = body;
    world.row[3] = qeVec4AddPoint(body.row[3], qeMatrixTransformVector(body, entry.offset));
    // Placed at once, so the effect is in position before the next updateTimedEffects.
    entry.handle.apply(world);
}

void KartVfx::updateTimedEffects(float dt)
{
    QeMatrix4 body;
    getBodyMatrix(&body);
    for (TimedEffect& entry : timed) {
        if (entry.active == 0)
            continue;
        QeMatrix4 world = body;
        world.row[3] = qeVec4AddPoint(body.row[3], qeMatrixTransformVector(body, entry.offset));
        entry.handle.apply(world);
        // The time is taken off after placing, so even a duration of 0 follows the kart for one
        // update. Expiry ends the following and frees the slot; the handle stays there until
        // another effect takes its place.
        entry.remaining -= dt;
        if (entry.remaining <= 0.0f)
            entry.active = 0;
    }
}

void KartVfx::updateSpeed()
{
    float now;
    // A kart not driven on this machine reports its speed through getSpeed; a local one is
    // measured from its body's velocity, and counts as 0 without a body.
    if (!kart->locallyDriven) {
        now = kart->getSpeed();
    } else {
        QeVector4 v = {};
        if (kart->physics.body != nullptr)
            kart->physics.getLinearVelocity(&v);
        now = qeVec3Length(v);
    }
    const float change = now - speed;
    // A jump from 10 to 700 would be a change of 690, so it counts as 0. The new speed is stored
    // all the same, and the next change is measured from 700.
    speedChange = std::fabs(change) > kMaxSpeedChange ? 0.0f : change;
    speed = now;
}

int32_t KartVfx::viewportIndex() const
{
    return kart->player != nullptr ? kart->player->getLocalIndex() : -1;
}

void KartVfx::feedViewportCamera(float dt)
{
    KartGameServices* services = kart->owner;
    const int32_t index = viewportIndex();
    // Karts without a local view have index -1 and feed nothing; the sign has to be tested before
    // the cast to unsigned.
    if (services == nullptr || index < 0 || uint32_t(index) >= kViewports || uint32_t(index) >= services->getViewCount())
        return;
    KartViewCamera camera;
    if (!services->getViewCamera(uint32_t(index), &camera))
        return;
    QeMatrix4 cameraMatrix;
    QeTransform::fromPositionRotation(camera.position, camera.orientation).toMatrix(&cameraMatrix);
    const QeVector4 moved = qeVec4Subtract(camera.position, lastCameraPosition);
    // Half a unit in 0.02 s is a speed of 25. A dt of 0 gives 0 instead of a division by zero.
    float cameraSpeed = dt > 0.0f ? qeVec3Length(moved) / dt : 0.0f;
    // Moving along the camera's own +z is moving backwards: it looks down -z.
    if (qeVec3Dot(moved, cameraMatrix.row[2]) > 0.0f)
        cameraSpeed = -cameraSpeed;
    lastCameraPosition = camera.position;
    services->feedViewportCamera(uint32_t(index), cameraMatrix, cameraSpeed);
    cameraFed = 1;
}

void KartVfx::updatePickupSwirl(float dt)
{
    // Clamped to exactly 0 so that the equality test below is reliable. With 0.01 left and a dt of
    // 0.016 the timer lands on 0, the swirl is released once, and -1 marks it idle.
    if (pickupSwirlTimer > 0.0f)
        pickupSwirlTimer = pickupSwirlTimer - dt > 0.0f ? pickupSwirlTimer - dt : 0.0f;
    if (pickupSwirlTimer == 0.0f) {
        singles[ePickupSwirl].release(false);
        pickupSwirlTimer = -1.0f;
    }
}

void KartVfx::endBoostEffects()
{
    // Both the kind and the remaining time have to be gone, so the effects last through the whole
    // boost. The bits are only taken out of desiredMask here; the mask step later in update stops
    // them.
    if ((flags & eBoostEffectsOn) == 0 || kart->boostKind != 0 || kart->boostRemaining > 0.0f)
        return;
    for (uint32_t& bit : boostBits) {
        if (bit < kNoBit)
            desiredMask &= ~bitOf(bit);
        bit = kNoBit;
    }
    flags &= ~eBoostEffectsOn;
}

void KartVfx::playRequestedBursts()
{
    // The position in this list is the bit in debrisRestarts, and it differs from the row order of
    // the key table: bit 3 is the engine, although its row comes second.
    static const Single debris[4] = {eNoseDebris, eLeftDebris, eRightDebris, eEngineDebris};
    for (uint32_t i = 0; i < 4; ++i) {
        if ((debrisRestarts & (1u << i)) != 0)
            restartSingle(debris[i]);
    }
    debrisRestarts = 0;
    // 0, 1 and 2 are red, blue and purple, which needs the three burst entries to stay next to
    // each other in the enumeration. Any other value plays nothing.
    if (pendingBurst < 3)
        restartSingle(Single(eBubbleBurstRed + pendingBurst));
    pendingBurst = kNoBurst;
}

void KartVfx::update(float dt, int32_t volumeKind)
{
    if (kart == nullptr || helper == nullptr)
        return;
    updateTimedEffects(dt);
    updateSpeed();
    feedViewportCamera(dt);
    // Before the bursts and the mask, both of which use the handles, so requests made before the
    // first update are still played.
    if (setUpDone == 0)
        setUpHandles();
    playRequestedBursts();
    updatePickupSwirl(dt);
    endBoostEffects();
    if (kartTakeFlag(s_keys[VK_ECM_ATTACKER_DEBUG]))
        setEffectBit(eEcmAttacker, true);
    updateKickUp(volumeKind);
    updateScreenSpeedEffect();
    // Last, so that all changes to desiredMask made during the frame are applied in one step.
    if (desiredMask != appliedMask)
        applyDesiredMask();
}

void KartVfx::startBoostScreenEffect()
{
    // Both flags are set before the acquire and stay set if no effect could be had.
    boostScreenEffect = 1;
    screenSpeedEffect = 1;
    ParticleEffectHandle& h = singles[eBoostScreen];
    if (h.acquire(true) == 0)
        return;
    const int32_t index = viewportIndex();
    // One bit per view, so viewport 1 gives mask 2. A kart without a viewport gets 0, which
    // selects no view.
    h.setViewMask(index >= 0 && index < int32_t(kViewports) ? 1u << index : 0u);
    h.apply(identityMatrix());
    h.setEmitterParameter(0.0f, 0, kScreenAlphaParameter, ParticleEffectHandle::eEmitterAssign);
}

void KartVfx::startConfettiScreenEffect()
{
    confettiScreenEffect = 1;
    ParticleEffectHandle& h = singles[eConfettiScreen];
    if (h.acquire(true) == 0)
        return;
    const int32_t index = viewportIndex();
    h.setViewMask(index >= 0 && index < int32_t(kViewports) ? 1u << index : 0u);
    // A screen effect is laid out in the screen camera's space; a slot's object keeps the
    // place of the effect it last played, so the confetti is put at the identity as the boost is.
    h.apply(identityMatrix());
    // The wider spread is set for exactly two views; with any other count the effect keeps its own
    // value.
    if (kart != nullptr && kart->owner != nullptr && kart->owner->getViewCount() == 2)
        h.setEmitterParameter(kConfettiSpreadTwoViews, 0, kConfettiSpreadParameter,
                              ParticleEffectHandle::eEmitterAssign);
}

void KartVfx::releaseBoostScreenEffect()
{
    boostScreenEffect = 0;
    singles[eBoostScreen].release(false);
}

void KartVfx::releaseConfettiScreenEffect()
{
    confettiScreenEffect = 0;
    singles[eConfettiScreen].stop();
    singles[eConfettiScreen].release(false);
}

} // namespace game
