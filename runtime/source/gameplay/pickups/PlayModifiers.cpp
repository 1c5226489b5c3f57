// The modifier table and the three modifiers that act during the race.
#include "gameplay/pickups/PlayModifiers.h"

#include "game_event_structure/KartHandlingModifiers.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueRef.h"
#include "gameplay/pickups/PlayModifierSystem.h"
#include "kart/component/Kart.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "kart/module/KartMessages.h"

#include <cmath>
#include <cstring>

namespace game {

namespace {

// Turns a held modifier into changes of kart behaviour. Most need only their table row, which
// apply and remove read to set or reset kinds in the player's handling modifiers. Three do more
// during the race: one pushes nearby karts away, one drops balloons behind a kart that has kept up
// its speed, and one answers horn messages with collision hits. One object serves all players who
// hold it, so state per player sits in arrays indexed by slot. loadValues has to run before the
// effects count, because an unbound game value reads as 0.
constexpr uint32_t P = PlayModifierBase::kPositive;
constexpr uint32_t N = PlayModifierBase::kNegative;
constexpr uint32_t G = PlayModifierBase::kGlobal;

// Handling-modifier kinds the table names.
enum HandlingKind : int8_t {
    // These numbers are passed to KartHandlingModifiers as they are, so they cannot be renumbered
    // here alone. kNone fills the kind columns that a row does not use.
    kTopSpeed = 0,
    kStartlineBoost = 1,
    kDamage = 2,
    kShockAbsorbers = 3,
    kAutoRepair = 4,
    kRepairPoints = 5,
    kNoPickups = 6,
    kIronKart = 7,
    kDangerSigns = 8,
    kTriplesOnly = 9,
    kScaredyCat = 10,
    kPlayingDriver = 11,
    kSlipstream = 12,
    kExperience = 13,
    kNoHat = 14, // ElephantMan and QualityProduct share it
    kDamagedStart = 16,
    kStartKers = 17,
    kStartWetWeather = 18,
    kStartBottleRocket = 19,
    kBackOfThePack = 20,
    kNone = -1,
};

// Adjacent string literals join at compile time, so prefix and tail form one key. The key is
// looked up exactly as spelled, so changing a letter here means changing the game values too.
#define PM_POSITIVE "play_modifiers.modifiers.positive."
#define PM_NEGATIVE "play_modifiers.modifiers.negative."

// Row order must match PlayModifierIndex, because the position is the modifier's identity:
// initialise picks the class by it, so moving ScaredyCat from row 18 would give its class to
// another row. The constant counts only where the key is null, as in DangerSigns with its factor
// of 2.
const PlayModifierDesc kDescs[kPlayModifierCount] = {
    {"TopSpeedInc", P, PlayEffect::Add, kTopSpeed, kNone, 0.0f, PM_POSITIVE "top_speed_increase.kart_speed_multiplier"},
    {"StartlineBoost", P, PlayEffect::Flag, kStartlineBoost, kNone, 0.0f, nullptr},
    {"ArmouredKart", N, PlayEffect::Multiply, kDamage, kNone, 1.0f, PM_POSITIVE "armoured_kart.damage_multiplier"},
    {"IronKart", P, PlayEffect::Flag, kIronKart, kNone, 0.0f, nullptr},
    {"DangerSigns", P, PlayEffect::Multiply, kDangerSigns, kNone, 2.0f, nullptr},
    {"TriplesOnly", P, PlayEffect::Flag, kTriplesOnly, kNone, 0.0f, nullptr},
    {"ClowningAround", P, PlayEffect::None, kNone, kNone, 0.0f, nullptr},
    {"LearnOnTheJob", P, PlayEffect::Multiply, kExperience, kNone, 1.0f, PM_POSITIVE "learning_on_the_job.experience_multiplier"},
    {"SmoothOperator", P, PlayEffect::Multiply, kSlipstream, kNone, 1.0f, PM_POSITIVE "smooth_operator.slipstream_effect_multiplier"},
    {"QualityProduct", N, PlayEffect::Flag, kNoHat, kNone, 0.0f, nullptr},
    {"FanCar", P, PlayEffect::None, kNone, kNone, 0.0f, nullptr},
    {"StartKers", P, PlayEffect::Flag, kStartKers, kNone, 0.0f, nullptr},
    {"StBottleRocket", P, PlayEffect::Flag, kStartBottleRocket, kNone, 0.0f, nullptr},
    {"StWetWeather", P, PlayEffect::Flag, kStartWetWeather, kNone, 0.0f, nullptr},
    {"TopSpeedDec", N, PlayEffect::Add, kTopSpeed, kNone, 0.0f, PM_NEGATIVE "top_spead_decrease.kart_speed_multiplier"},
    {"FragileChasis", N, PlayEffect::Multiply, kDamage, kNone, 1.0f, PM_NEGATIVE "fragile_chasis.damage_multiplier"},
    {"BackOfThePack", N, PlayEffect::Flag, kBackOfThePack, kNone, 0.0f, nullptr},
    {"NoPickups", N, PlayEffect::Flag, kNoPickups, kNone, 0.0f, nullptr},
    {"ScaredyCat", N, PlayEffect::Flag, kScaredyCat, kNone, 0.0f, nullptr},
    {"PlayingDriver", N, PlayEffect::Flag, kPlayingDriver, kNone, 0.0f, nullptr},
    {"DirtyAir", N, PlayEffect::Multiply, kSlipstream, kNone, 1.0f, PM_NEGATIVE "dirty_air.slipstream_effect_multiplier"},
    {"ElephantMan", N, PlayEffect::Flag, kNoHat, kNone, 0.0f, nullptr},
    {"DamagedStart", N, PlayEffect::Flag, kDamagedStart, kNone, 0.0f, nullptr},
    {"ShockAbsorbers", P, PlayEffect::Flag, kShockAbsorbers, kNone, 0.0f, nullptr},
    {"AutoRepair", P, PlayEffect::FlagAndAdd, kAutoRepair, kRepairPoints, 0.0f,
     "play_modifiers.modifiers.balanced.auto_repair.repair_points"},
    {"FragileChasisE", G, PlayEffect::Multiply, kDamage, kNone, 2.0f, nullptr},
};

#undef PM_POSITIVE
#undef PM_NEGATIVE

// Null reads as 0, which lets the callers work before the values are bound or when a key is not
// found.
float valueOf(const GameValue* value)
{
    return value != nullptr ? value->asFloat() : 0.0f;
}

float curveAt(const GameValue* curve, float t)
{
    GameValuePayload* p = curve != nullptr ? curve->getPayload() : nullptr;
    // The cast below is valid only for these two payload types. Anything else yields 0, which
    // fanCarPush turns into a zero impulse.
    if (p == nullptr || (p->getType() != GAME_VALUE_GRAPH && p->getType() != GAME_VALUE_FLOAT_LIST))
        return 0.0f;
    return static_cast<GameValueRef*>(p)->evaluate(t);
}

const qevo::QeVector4& kartPosition(const Kart& kart)
{
    // The fourth row of the transform holds the translation.
    return kart.kartTransform.row[3];
}

} // namespace

const PlayModifierDesc& playModifierDesc(uint32_t index)
{
    // An index out of range gets row 0, so the returned reference is always valid:
    // kNoPlayModifier, 26, gives TopSpeedInc. The caller has to check the index if that matters.
    return kDescs[index < kPlayModifierCount ? index : 0];
}

// desc stays a reference for the modifier's whole life, so it must name something that outlives
// it, as the static table rows do. The name is copied into the modifier's own buffer.
PlayModifier::PlayModifier(PlayModifierSystem& system, const PlayModifierDesc& description)
    : owner(system), desc(description)
{
    category = desc.category;
    setName(desc.name);
}

void PlayModifier::setName(const char* text)
{
    std::strncpy(name, text, kNameBytes - 1);
    // strncpy writes no terminator when the text has 15 characters or more, so the last byte is
    // set by hand.
    name[kNameBytes - 1] = '\0';
}

void PlayModifier::loadValues()
{
    value = desc.valueKey != nullptr ? getGameValue(desc.valueKey) : nullptr;
}

float PlayModifier::valueOrConstant() const
{
    // A row with a key never falls back to its constant. If ArmouredKart is applied before
    // loadValues has run, the factor is 0 and not the 1 in its row.
    return desc.valueKey != nullptr ? valueOf(value) : desc.constant;
}

void PlayModifier::apply(KartHandlingModifiers& modifiers)
{
    switch (desc.effect) {
    case PlayEffect::Flag:
        modifiers.setByteStat(desc.kind, 1);
        break;
    case PlayEffect::Multiply:
    case PlayEffect::Add:
        // The call is the same for Multiply and Add and passes only kind and amount, so the kind
        // settles how the two are combined. A row's effect therefore has to agree with its kind.
        modifiers.apply(desc.kind, valueOrConstant());
        break;
    case PlayEffect::FlagAndAdd:
        modifiers.setByteStat(desc.kind, 1);
        modifiers.apply(desc.addKind, valueOrConstant());
        break;
    case PlayEffect::None:
        break;
    }
}

// Undoes by kind and not by amount: nothing is divided or subtracted, the flag goes to 0 or the
// float kind is reset as a whole.
void PlayModifier::remove(KartHandlingModifiers& modifiers)
{
    switch (desc.effect) {
    case PlayEffect::Flag:
        modifiers.setByteStat(desc.kind, 0);
        break;
    case PlayEffect::Multiply:
    case PlayEffect::Add:
        modifiers.reset(desc.kind);
        break;
    case PlayEffect::FlagAndAdd:
        modifiers.setByteStat(desc.kind, 0);
        modifiers.reset(desc.addKind);
        break;
    case PlayEffect::None:
        break;
    }
}

// ---- FanCar ----

float fanCarCurveParameter(const qevo::QeVector4& from, const qevo::QeVector4& to, float minDistance)
{
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    // Compared squared, so the root is taken only for points in range. The negated tests also send
    // NaN to -1, and the second keeps 0 out of the division below.
    const float squared = dx * dx + dy * dy + dz * dz;
    // "At most": a kart exactly at the minimum distance is still pushed.
    if (!(squared <= minDistance * minDistance) || !(minDistance > 0.0f))
        return -1.0f;
    const float distance = std::sqrt(squared);
    // At a minimum distance of 10, a distance of 5 gives 0.5 and a distance of 0 gives 0.01 / 10 =
    // 0.001. A valid result is above 0, so it cannot be mistaken for the -1.
    return (distance == 0.0f ? 0.01f : distance) / minDistance;
}

bool fanCarPush(const qevo::QeVector4& from, const qevo::QeVector4& to, float minDistance, float curveAtDistance,
                float maxForce, qevo::QeVector4* impulse)
{
    // Cleared first, so that both false returns leave a zero impulse.
    impulse->setZero();
    if (fanCarCurveParameter(from, to, minDistance) < 0.0f)
        return false;
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length == 0.0f)
        return false; // no direction to push along
    // Dividing by length here makes the unscaled differences act as a unit direction. For a
    // difference of (3, 0, 4), a curve value of 0.5 and a maximum force of 100, magnitude is 50 /
    // 5 = 10 and the impulse (30, 0, 40), which is 50 long.
    const float magnitude = curveAtDistance * maxForce / length;
    *impulse = {dx * magnitude, dy * magnitude, dz * magnitude, 0.0f};
    return true;
}

void FanCarModifier::loadValues()
{
    PlayModifier::loadValues();
    minimumDistance = getGameValue("play_modifiers.modifiers.positive.fan_car.minimum_distance");
    repelForce = getGameValue("play_modifiers.modifiers.positive.fan_car.repell_force");
    maxRepelForce = getGameValue("play_modifiers.modifiers.positive.fan_car.max_repell_force");
}

// The holder's kart is the source and the others are pushed away from it. Only karts driven on
// this machine receive an impulse, while the holder's own kart may be driven elsewhere.
void FanCarModifier::updateForPlayer(Player& player, float)
{
    const Kart* self = player.getKart();
    if (self == nullptr)
        return;
    // Reads 0 while unbound, and fanCarCurveParameter then answers -1 for all karts, so nobody is
    // pushed.
    const float minDistance = valueOf(minimumDistance);
    for (uint32_t slot = 0; slot < PlayModifierSystem::kPlayerSlots; ++slot) {
        Player* other = owner.getPlayer(slot);
        Kart* kart = other != nullptr ? other->getKart() : nullptr;
        if (kart == nullptr || kart == self || !kart->locallyDriven)
            continue;
        // The ratio is needed before the push because the curve is sampled at it; fanCarPush
        // repeats the range test for itself.
        const float t = fanCarCurveParameter(kartPosition(*self), kartPosition(*kart), minDistance);
        qevo::QeVector4 impulse;
        if (t >= 0.0f && fanCarPush(kartPosition(*self), kartPosition(*kart), minDistance, curveAt(repelForce, t),
                                    valueOf(maxRepelForce), &impulse))
            kart->locomotion.addImpulseAtCentre(impulse);
    }
}

// ---- ClowningAround ----

ClowningAroundModifier::ClowningAroundModifier(PlayModifierSystem& system, const PlayModifierDesc& description)
    : PlayModifier(system, description)
{
    // Holds until PlayModifierSystem::seedRandom passes on a seed derived from the race seed.
    random.seed(PlayModifierSystem::kRandomSeed);
}

void ClowningAroundModifier::seedRandom(uint32_t seed)
{
    random.seed(seed);
}

// The base apply is left out because this row's effect is None. Nothing here says which player is
// meant, so all twelve timers restart, those of earlier holders too.
void ClowningAroundModifier::apply(KartHandlingModifiers&)
{
    for (float& timer : timers)
        timer = 0.0f;
}

void ClowningAroundModifier::loadValues()
{
    PlayModifier::loadValues();
    minimumSpeed = getGameValue("play_modifiers.modifiers.positive.clowning_around.minimum_speed");
    balloonChance = getGameValue("play_modifiers.modifiers.positive.clowning_around.balloon_chance");
    timeLimit = getGameValue("play_modifiers.modifiers.positive.clowning_around.time_limit");
}

void ClowningAroundModifier::updateForPlayer(Player& player, float dt)
{
    Kart* kart = player.getKart();
    const uint32_t slot = player.assignedKartIndex;
    // The slot indexes timers, so it is checked against the array's twelve entries before any use.
    if (kart == nullptr || !kart->locallyDriven || slot >= 12)
        return;
    const qevo::QeVector4& velocity = kart->locomotion.worldVelocity;
    const float squared = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    const float speed = squared > 1.1920929e-7f ? std::sqrt(squared) : 0.0f;
    // Dropping below the minimum speed or letting go of the throttle throws away the time
    // gathered, so the whole limit must be driven without a break.
    if (speed < valueOf(minimumSpeed) || kart->locomotion.throttle <= 0.0f) {
        if (timers[slot] > 0.0f)
            timers[slot] = 0.0f;
        return;
    }
    const float limit = valueOf(timeLimit);
    // Stops exactly at the limit so that the test below can tell a full timer. With a limit of 10,
    // a timer of 9.99 and a dt of 0.02, the sum 10.01 becomes 10 and the roll takes place.
    timers[slot] = timers[slot] + dt < limit ? timers[slot] + dt : limit;
    if (timers[slot] < limit)
        return;
    // The chance is a percentage: at 25, draws from 0 to 25 drop balloons. The generator advances
    // only when a timer is full, so the outcome depends on the order in which players are updated.
    if (valueOf(balloonChance) >= random.rangeFloat(0.0f, 100.0f))
        dropBalloons(*kart, slot);
    // Restarts after a failed roll as well, so the next chance comes a full time limit later.
    timers[slot] = 0.0f;
}

// A group of balloons behind the kart, launched as the balloon power-up launches them.
void ClowningAroundModifier::dropBalloons(Kart& kart, uint32_t slot)
{
    RaceSystemWeapons* weapons = owner.getWeapons();
    if (weapons == nullptr)
        return;
    PowerupUseRequest request;
    request.setUser(&kart, slot);
    request.kind = kBalloonKind;
    weapons->launchBalloonGroup(request);
}

// ---- ScaredyCat ----

ScaredyCatModifier::ScaredyCatModifier(PlayModifierSystem& system, const PlayModifierDesc& description)
    : PlayModifier(system, description)
{
    honkHorn.name = "HONKHORN";
    // The subscription holds a pointer to this object, so the object must stay where it is and
    // cancel before it goes away.
    honkHorn.bind<ScaredyCatModifier, &ScaredyCatModifier::onHonkHorn>(this);
}

ScaredyCatModifier::~ScaredyCatModifier()
{
    // Applications can be left over at shutdown, where the lists are cleared without the handling
    // modifiers that remove needs. The bus would otherwise keep a handler on a destroyed object.
    if (applications > 0)
        honkHorn.cancel();
}

void ScaredyCatModifier::apply(KartHandlingModifiers& modifiers)
{
    PlayModifier::apply(modifiers);
    for (float& cooldown : cooldowns)
        cooldown = 0.0f;
    // Counts holders, so the handler is subscribed once and not once per player. With two players
    // the count goes 1, 2 and back 1, 0: the first step subscribes and the last one cancels.
    if (applications++ == 0)
        if (GameMessageBus* bus = GameMessageBus::get())
            bus->subscribe(honkHorn.name, &honkHorn);
}

void ScaredyCatModifier::remove(KartHandlingModifiers& modifiers)
{
    PlayModifier::remove(modifiers);
    // The test for above 0 keeps a surplus remove from wrapping the unsigned count round to its
    // maximum.
    if (applications > 0 && --applications == 0)
        honkHorn.cancel();
}

void ScaredyCatModifier::loadValues()
{
    PlayModifier::loadValues();
    minimumDistance = getGameValue("play_modifiers.modifiers.negative.scaredy_cat.minimum_distance");
    cooldownTime = getGameValue("play_modifiers.modifiers.negative.scaredy_cat.cooldown_time");
}

void ScaredyCatModifier::update(float dt)
{
    for (float& cooldown : cooldowns)
        if (cooldown > 0.0f)
            cooldown = cooldown - dt > 0.0f ? cooldown - dt : 0.0f;
}

void ScaredyCatModifier::scareKart(Kart& kart, uint32_t slot)
{
    // Zeroed first, so the fields not set here go out as 0.
    CollisionHitMessage hit = {};
    hit.kart = &kart;
    hit.value = 1;
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&hit.header, "COLLISIONHIT", sizeof(hit));
    // Starts the wait that onHonkHorn checks, so a horn held down does not scare the same kart
    // again at once. While cooldownTime is unbound there is no wait.
    if (slot < 12)
        cooldowns[slot] = valueOf(cooldownTime);
}

// A horn of a kart driven here scares every flagged kart near it that has cooled down.
void ScaredyCatModifier::onHonkHorn(const GameMessageHeader* record)
{
    const KartMessage* message = messageAs<KartMessage>(record);
    const Kart* horn = message != nullptr ? message->kart : nullptr;
    // Only horns of karts driven on this machine are handled. The karts they scare may be driven
    // elsewhere.
    if (horn == nullptr || !horn->locallyDriven)
        return;
    const float reach = valueOf(minimumDistance);
    for (uint32_t slot = 0; slot < PlayModifierSystem::kPlayerSlots; ++slot) {
        Player* player = owner.getPlayer(slot);
        Kart* kart = player != nullptr ? player->getKart() : nullptr;
        // The handler serves all holders at once, so the flag set by apply tells which players
        // hold the modifier. A kart never scares itself with its own horn.
        if (kart == nullptr || kart == horn || player->getHandlingModifiers().getByteStat(kScaredyCat) == 0 ||
            cooldowns[slot] > 0.0f)
            continue;
        const qevo::QeVector4& a = kartPosition(*horn);
        const qevo::QeVector4& b = kartPosition(*kart);
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        // Squares are compared to save the root, and the edge counts as near: with a reach of 10
        // and differences of 6, 0 and 8, 100 <= 100 scares the kart.
        if (dx * dx + dy * dy + dz * dz <= reach * reach)
            scareKart(*kart, slot);
    }
}

} // namespace game
