// The damage model: reset and the parameters' read, impacts on the part boxes, the per-step wear
// and heat, and the effect values computed from the levels.
#include "engine/systems/vehicle/QeCarDamage.h"

#include "base/core/xml/QeXmlTreeNode.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarDivide.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

constexpr int32_t kRandomSeed = 200679;
constexpr float kLoadStepLimit = 0.02f; // s: the longest step a wheel's ground load counts for
// Compared with a squared speed, so a stalled engine restarts below about 0.32 m/s (the root of
// 0.1).
constexpr float kRestartSpeedSquared = 0.1f;
constexpr float kRadiansPerDegree = 0.017453292f;

// NaN comes out as 0, because fmax returns its other operand when one is NaN.
float clamp01(float v)
{
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

// Reads into a local first, so a missing or unreadable attribute leaves *out as it was.
void readKey(const QeIXmlTreeNode& section, const char* key, float* out)
{
    float value;
    if (section.getAttributeFloat(key, &value) == QE_OK)
        *out = value;
}

struct Section {
    const char* name;
    const char* strength; // child element, or null
    // First of three consecutive parameters: damage scale, chance of minor damage, chance of major
    // damage. Ignored when strength is null.
    uint32_t strengthIndex;
    // Entries a section leaves out are zeroed, so the loops skip null keys. A section with more
    // than eleven keys needs a larger array.
    struct Key { const char* key; uint32_t index; } keys[11];
};

// Drives both read and write, so a key added here is loaded and saved alike. The numbers must
// agree with QeCarDamageParam: TURBO's strength starts at 5 and takes 5 to 7, so its own keys
// follow at 8 and 9.
const Section kSections[] = {
    {"GENERAL", nullptr, 0,
     {{"minCollisionAccToCauseDamage", 58}, {"maxCollisionAccToCauseDamage", 59}, {"minLandAccToCauseDamage", 60},
      {"maxLandAccToCauseDamage", 61}, {"impactSphereRadius", 62}, {"majorDamageScale", 63},
      {"minorDamageScale", 64}, {"terminalDamageSpeed", 65}}},
    {"DRIVESHAFT", "DRIVESHAFTSTRENGTH", 0, {{"maxPowerLossPercent", 3}, {"damageToStartEffect", 4}}},
    {"TURBO", "TURBOSTRENGTH", 5, {{"maxTurboLossPercent", 8}, {"damageToStartEffect", 9}}},
    {"SUSPENSION", "SUSPENSIONSTRENGTH", 10,
     {{"maxDamageSpringLoss", 13}, {"maxWheelLockScale", 14}, {"damageToStartEffect", 15}}},
    {"WHEEL", "WHEELSTRENGTH", 16,
     {{"maxRotationalResistance", 19}, {"maxWobbleAngle", 20}, {"maxMisalignAngle", 21},
      {"maxSteerWobbleScale", 22}, {"damageToStartBaseEffect", 23}, {"damageToHaveFullEffect", 24},
      {"damageMinEffect", 25}, {"damageScaleFromVisual", 26}, {"damageScaleFromVisualDisplacement", 27},
      {"terminalDamagePercentage", 28}}},
    {"BRAKE", nullptr, 0,
     {{"maxBrakeLossPercent", 29}, {"minForceToCauseDamage", 30}, {"maxForceToCauseDamage", 31},
      {"damageToStartEffect", 32}}},
    {"REARSPOILER", nullptr, 0, {{"rearGripPercentLoss", 33}}},
    {"FRONTSPOILER", nullptr, 0, {{"maxEngineTemperatureIncrease", 34}}},
    {"RADIATOR", "RADIATORSTRENGTH", 35, {{"maxEngineTemperatureIncrease", 38}, {"damageToStartEffect", 39}}},
    {"ENGINE", nullptr, 0,
     {{"engineTemperatureIncreaseRate", 40}, {"maxEnginePowerLoss", 41}, {"maxEngineCutoutScale", 42},
      {"damageToStartCuttingOut", 43}, {"damageToStartBaseEffect", 44}}},
    {"EXHAUST", "EXHAUSTSTRENGTH", 45, {{"maxPowerLossPercent", 48}, {"damageToStartEffect", 49}}},
    {"GEARBOX", "GEARBOXSTRENGTH", 50,
     {{"timeVulnerableAfterGearChange", 53}, {"damagePerGearChange", 54}, {"damageToStartEffect", 55},
      {"overrevvingDamageRate", 56}, {"maxGearboxEffect", 57}}},
};

// The first parameter of each strength triple. These must match the strengthIndex values in
// kSections, or a triple's chances would go without normalising.
const uint32_t kStrengths[7] = {QE_DP_DRIVESHAFT_STRENGTH, QE_DP_TURBO_STRENGTH, QE_DP_SUSPENSION_STRENGTH,
                                QE_DP_WHEEL_STRENGTH,      QE_DP_RADIATOR_STRENGTH, QE_DP_EXHAUST_STRENGTH,
                                QE_DP_GEARBOX_STRENGTH};

} // namespace

// Maps start..1 onto 0..1: level 0.6 with start 0.2 gives 0.4 / 0.8 = 0.5.
float qeCarDamageNorm(float level, float start)
{
    if (level < start)
        return 0.0f;
    if (start > 1.0f)
        return 1.0f;
    // Avoids dividing by zero; a start of exactly 1 therefore switches the effect off, even at
    // level 1.
    if (start == 1.0f)
        return 0.0f;
    return clamp01((level - start) / (1.0f - start));
}

// Keeps the ratio of the two chances: minor 0.9 and major 0.6 add up to 1.5 and become 0.6 and
// 0.4. A sum up to 1 stays, and the remainder is the chance of a hit with neither scale.
void QeCarDamageParams::normaliseChances()
{
    for (uint32_t first : kStrengths) {
        float& minor = values[first + 1];
        float& major = values[first + 2];
        const float sum = minor + major;
        if (sum > 1.0f) {
            minor /= sum;
            major /= sum;
        }
    }
}

void QeCarDamageParams::read(const QeIXmlTreeNode& root)
{
    // These six go back to their defaults at every read unless the document names them; the other
    // parameters keep whatever they held before.
    values[QE_DP_TERMINAL_SPEED] = 80.0f;
    values[QE_DP_WHEEL_FULL] = 0.95f;
    values[QE_DP_WHEEL_MIN_EFFECT] = 0.1f;
    values[QE_DP_WHEEL_VISUAL_ANGLE] = 27.0f;
    values[QE_DP_WHEEL_VISUAL_DISPLACEMENT] = 0.45f;
    values[QE_DP_WHEEL_TERMINAL] = 150.0f;
    for (const Section& s : kSections) {
        const QeIXmlTreeNode* section = root.firstChildElement(s.name);
        if (section == nullptr)
            continue;
        for (const Section::Key& k : s.keys)
            if (k.key != nullptr)
                readKey(*section, k.key, &values[k.index]);
        if (s.strength == nullptr)
            continue;
        if (const QeIXmlTreeNode* strength = section->firstChildElement(s.strength)) {
            readKey(*strength, "damageScale", &values[s.strengthIndex]);
            readKey(*strength, "chanceOfMinorDamage", &values[s.strengthIndex + 1]);
            readKey(*strength, "chanceOfMajorDamage", &values[s.strengthIndex + 2]);
        }
    }
    normaliseChances();
}

namespace {

// Text appended to a fixed buffer; `fits` turns false at the first piece that does not fit.
struct TextBuffer {
    // `at` counts the characters written so far without the terminating NUL.
    char* out;
    uint32_t capacity;
    uint32_t at;
    bool fits;
};

// vsnprintf returns the length it needed without the NUL, so a piece fits only when at least one
// byte is left over: with capacity 10 and at 4, five characters fit and six do not. A piece that
// fails does not move `at`, and `fits` never turns true again.
__attribute__((format(printf, 2, 3))) void append(TextBuffer& b, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(b.out + b.at, b.at < b.capacity ? b.capacity - b.at : 0, format, args);
    va_end(args);
    if (n < 0 || b.at + uint32_t(n) >= b.capacity)
        b.fits = false;
    else
        b.at += uint32_t(n);
}

} // namespace

// Both failures leave *written untouched, but the buffer may already hold part of the document, so
// its content counts only after QE_OK.
QEerrno QeCarDamageParams::write(char* out, uint32_t capacity, uint32_t* written) const
{
    TextBuffer b{out, capacity, 0, out != nullptr && capacity > 0};
    if (!b.fits)
        return qeSetErrno(QE_ENOSPC);
    // %.9g gives back every float exactly.
    append(b, "<DAMAGE>\n");
    for (const Section& s : kSections) {
        append(b, "  <%s", s.name);
        for (const Section::Key& k : s.keys)
            if (k.key != nullptr)
                append(b, " %s=\"%.9g\"", k.key, double(values[k.index]));
        if (s.strength == nullptr) {
            append(b, "/>\n");
            continue;
        }
        append(b, ">\n    <%s damageScale=\"%.9g\" chanceOfMinorDamage=\"%.9g\" chanceOfMajorDamage=\"%.9g\"/>\n  </%s>\n",
               s.strength, double(values[s.strengthIndex]), double(values[s.strengthIndex + 1]),
               double(values[s.strengthIndex + 2]), s.name);
    }
    append(b, "</DAMAGE>\n");
    if (!b.fits)
        return qeSetErrno(QE_ENOSPC);
    if (written != nullptr)
        *written = b.at;
    return QE_OK;
}

void QeCarDamage::init()
{
    // hitPart passes over a box until its present flag is set.
    for (QeCarDamageBox& b : boxes)
        b = QeCarDamageBox{QeVector4{0, 0, 0, 1}, QeVector4{0, 0, 0, 0}, 0};
    // All parameters start at zero, so the scales drawn by the reset below are provisional. Once a
    // different misalignment or lock scale maximum is read, the next working step notices and
    // draws again.
    std::memset(&params, 0, sizeof params);
    // Must be null before reset, which would otherwise copy levels through an unset pointer.
    boundState = nullptr;
    car = nullptr;
    globalDamageScale = 1.0f;
    damageBlocked = 0;
    boxDisplay = false;
    notificationsEnabled = 1;
    damageFileName[0] = 0;
    // Set before reset, because reset already takes draws from the generator.
    randomState = kRandomSeed;
    reset();
}

void QeCarDamage::seedDraws(uint64_t raceSeed)
{
    // Folds both halves of the seed into 32 bits, in unsigned arithmetic so that it wraps. Seed 1
    // adds 0 and seed 2 adds 1. Scales already drawn stay until the next redraw, so only later
    // draws follow the new seed.
    randomState = int32_t(uint32_t(kRandomSeed) + uint32_t(raceSeed ^ (raceSeed >> 32)) - 1u);
}

float QeCarDamage::draw()
{
    // The multiplication wraps modulo 2^32; done on the signed state it would be undefined on
    // overflow.
    randomState = int32_t(uint32_t(randomState) * 1103515245u + 1079528463u);
    // The remainder is signed and can be negative; its low byte is taken, so -1 gives 255.
    // Changing it to an unsigned remainder would change every car's sequence. The result is one of
    // 256 steps, with both 0 and 1 possible.
    const uint8_t low = uint8_t(uint32_t(randomState % 65535));
    return float(low) / 255.0f;
}

// Parts that already have damage keep their scales, so a bent wheel does not jump to another
// angle. The number of draws used therefore depends on how many parts are undamaged.
void QeCarDamage::drawWheelScales()
{
    for (uint32_t w = 0; w < 4; ++w)
        if (levels[QE_DAMAGE_WHEEL_FIRST + w] == 0.0f)
            misalign[w] = (2.0f * draw() - 1.0f) * params.values[QE_DP_WHEEL_MISALIGN];
    // Side 0 goes with wheel 2 and side 1 with wheel 3. The scale lies between 1 and the
    // parameter: a draw of 0.4 with a parameter of 1.5 gives 1.2.
    for (uint32_t side = 0; side < 2; ++side)
        if (levels[QE_DAMAGE_SUSPENSION_FIRST + 2 + side] == 0.0f)
            lockScale[side] = draw() * (params.values[QE_DP_SUSPENSION_LOCK_SCALE] - 1.0f) + 1.0f;
    // Remembered so that step can tell when either parameter has changed.
    drawnMisalignment = params.values[QE_DP_WHEEL_MISALIGN];
    drawnLockScale = params.values[QE_DP_SUSPENSION_LOCK_SCALE];
}

void QeCarDamage::reset()
{
    std::memset(levels, 0, sizeof levels);
    lockScale[0] = lockScale[1] = 0.0f;
    std::memset(misalign, 0, sizeof misalign);
    // The bound state is laid out as 18 levels, 2 lock scales and 4 misalignments. It is copied
    // before the draw, so damaged parts keep their stored scales while undamaged ones still get
    // new ones.
    if (boundState != nullptr) {
        std::memcpy(levels, boundState->values, sizeof levels);
        std::memcpy(lockScale, boundState->values + QE_DAMAGE_LEVELS, sizeof lockScale);
        std::memcpy(misalign, boundState->values + QE_DAMAGE_LEVELS + 2, sizeof misalign);
    }
    drawWheelScales();
    // Matches no gear, so the first working step after a reset counts as a gear change: it adds
    // that wear and opens the gearbox's vulnerable time.
    lastGear = -1;
    vulnerableTime = 0.0f;
    stalled = false;
    // Comes after the levels, scales and stalled flag are set, since the effects are computed from
    // all of them.
    computeEffects();
    state = QE_CAR_DRIVEABLE;
    lostWheel = 0;
    wheelLossArmed = 1;
}

void QeCarDamage::readParameters(const QeIXmlTreeNode* root, const QeVector4& origin, const QeIXmlTreeNode* standard)
{
    const QeIXmlTreeNode* handling = root != nullptr ? root->firstChildElement("HANDLINGDAMAGE") : nullptr;
    if (handling != nullptr) {
        static const struct { const char* name; uint32_t box; } parts[] = {
            {"GEARBOX", QE_DAMAGE_BOX_GEARBOX}, {"DRIVESHAFT", QE_DAMAGE_BOX_DRIVE_SHAFT},
            {"TURBO", QE_DAMAGE_BOX_TURBO},     {"RADIATOR", QE_DAMAGE_BOX_RADIATOR},
            {"EXHAUST", QE_DAMAGE_BOX_EXHAUST}};
        for (const auto& part : parts) {
            const QeIXmlTreeNode* e = handling->firstChildElement(part.name);
            if (e == nullptr)
                continue;
            // A missing coordinate or size counts as 0, while a part without an element keeps its
            // earlier box.
            float c[3] = {0, 0, 0}, h[3] = {0, 0, 0};
            readKey(*e, "m_centre_x", &c[0]);
            readKey(*e, "m_centre_y", &c[1]);
            readKey(*e, "m_centre_z", &c[2]);
            readKey(*e, "m_size_x", &h[0]);
            readKey(*e, "m_size_y", &h[1]);
            readKey(*e, "m_size_z", &h[2]);
            // Only the centre is moved by origin. The m_size values are taken as half extents, as
            // hitPart expects, and are not halved.
            boxes[part.box] = QeCarDamageBox{QeVector4{c[0] + origin.x, c[1] + origin.y, c[2] + origin.z, 1.0f},
                                             QeVector4{h[0], h[1], h[2], 1.0f}, 1};
        }
        if (const QeIXmlTreeNode* misc = handling->firstChildElement("MISC")) {
            if (const char* name = misc->getAttributeValue("m_damage_file_name")) {
                // The buffer holds names of up to 22 characters whole; longer ones are cut.
                // Returning here leaves params untouched, so the named document has to be read
                // separately.
                std::snprintf(damageFileName, sizeof damageFileName, "cars/%s.hdm", name);
                return;
            }
        }
    }
    if (standard != nullptr)
        params.read(*standard);
}

namespace {

// The level a kind of the damage kind table names: the car's six, then wheel, brake and
// suspension of each wheel in turn; -1 for any other kind.
int32_t levelIndexOfKind(int32_t kind)
{
    if (kind >= 0 && kind <= int32_t(QE_DAMAGE_GEARBOX))
        return kind;
    if (kind < 6 || kind > 17)
        return -1;
    // Kinds from 6 run in threes per wheel: kind 13 is 7 past the first, so wheel 2 and remainder
    // 1, its brake, level 16.
    const uint32_t wheel = uint32_t(kind - 6) / 3;
    static const uint32_t firstOf[3] = {QE_DAMAGE_WHEEL_FIRST, QE_DAMAGE_BRAKE_FIRST, QE_DAMAGE_SUSPENSION_FIRST};
    return int32_t(firstOf[(kind - 6) % 3] + wheel);
}

} // namespace

// The value is stored without clamping, and the effects show it only after the next
// computeEffects.
void QeCarDamage::setLevel(int32_t kind, float value)
{
    const int32_t index = levelIndexOfKind(kind);
    if (index >= 0)
        levels[index] = value;
}

float QeCarDamage::levelOfKind(int32_t kind) const
{
    const int32_t index = levelIndexOfKind(kind);
    return index >= 0 ? levels[index] : 0.0f;
}

// Like qeCarDamageNorm, but the effect begins at `least` and is complete at `full`. With start
// 0.15, full 0.95 and least 0.1, level 0.35 gives 0.9 x 0.25 + 0.1 = 0.325, and a level just under
// 0.15 gives 0.
float QeCarDamage::factorOf(float level) const
{
    const float start = params.values[QE_DP_WHEEL_START];
    const float full = params.values[QE_DP_WHEEL_FULL];
    const float least = params.values[QE_DP_WHEEL_MIN_EFFECT];
    if (level < start)
        return 0.0f;
    if (start > full)
        return 1.0f;
    if (full == start)
        return 0.0f;
    return (1.0f - least) * clamp01((level - start) / (full - start)) + least;
}

float QeCarDamage::effectFactor(uint32_t wheel) const
{
    return wheel < 4 ? factorOf(levels[QE_DAMAGE_WHEEL_FIRST + wheel]) : 0.0f;
}

// Rebuilds every effect from the current levels, scales, parameters and stalled flag, keeping
// nothing from the previous values, so it can be repeated at will.
void QeCarDamage::computeEffects()
{
    const float* v = params.values;
    QeCarDamageEffects& e = effects;
    e.engineTemperatureTarget = clamp01(v[QE_DP_RADIATOR_TEMPERATURE] *
                                        qeCarDamageNorm(levels[QE_DAMAGE_RADIATOR], v[QE_DP_RADIATOR_START]));
    // The three losses are added before clamping: 0.3, 0.2 and 0.1 leave 0.4 of the power, and a
    // sum past 1 leaves none.
    e.enginePowerFraction =
        1.0f - clamp01(v[QE_DP_ENGINE_POWER_LOSS] * qeCarDamageNorm(levels[QE_DAMAGE_ENGINE], v[QE_DP_ENGINE_START]) +
                       v[QE_DP_EXHAUST_LOSS] * qeCarDamageNorm(levels[QE_DAMAGE_EXHAUST], v[QE_DP_EXHAUST_START]) +
                       v[QE_DP_TURBO_LOSS] * qeCarDamageNorm(levels[QE_DAMAGE_TURBO], v[QE_DP_TURBO_START]));
    e.farWheelPowerScale =
        clamp01(1.0f - v[QE_DP_DRIVESHAFT_POWER_LOSS] *
                           qeCarDamageNorm(levels[QE_DAMAGE_DRIVE_SHAFT], v[QE_DP_DRIVESHAFT_START]));
    // The worse of wheels 2 and 3 decides, and the result is capped at 2.
    e.steeringWobbleScale =
        std::fmin(2.0f, v[QE_DP_WHEEL_STEER_WOBBLE] *
                            factorOf(std::fmax(levels[QE_DAMAGE_WHEEL_FIRST + 2], levels[QE_DAMAGE_WHEEL_FIRST + 3])));
    // Blends from 1 to the drawn scale as suspension damage grows: a drawn 1.2 at half effect
    // gives 1.1.
    for (uint32_t side = 0; side < 2; ++side)
        e.lockScale[side] =
            (lockScale[side] - 1.0f) *
                qeCarDamageNorm(levels[QE_DAMAGE_SUSPENSION_FIRST + 2 + side], v[QE_DP_SUSPENSION_START]) +
            1.0f;
    e.cutoutFrequency = v[QE_DP_ENGINE_CUTOUT] * qeCarDamageNorm(levels[QE_DAMAGE_ENGINE], v[QE_DP_ENGINE_CUTOUT_START]);
    e.downforceScale = 1.0f;
    e.gearboxEffect = v[QE_DP_GEARBOX_MAX_EFFECT] * qeCarDamageNorm(levels[QE_DAMAGE_GEARBOX], v[QE_DP_GEARBOX_START]);
    e.stalled = stalled;
    for (uint32_t i = 0; i < 4; ++i) {
        // Reset also runs before a car is bound; the wheels then get neutral values.
        if (car == nullptr) {
            e.springScale[i] = 1.0f;
            e.rotationalResistance[i] = e.wobbleAngle[i] = e.misalignAngle[i] = 0.0f;
            e.brakeScale[i] = 1.0f;
            e.fullEffect[i] = 0;
            continue;
        }
        const float wheel = levels[QE_DAMAGE_WHEEL_FIRST + i];
        const float factor = factorOf(wheel);
        e.springScale[i] = clamp01(1.0f - qeCarDamageNorm(levels[QE_DAMAGE_SUSPENSION_FIRST + i], v[QE_DP_SUSPENSION_START]) *
                                              v[QE_DP_SUSPENSION_SPRING_LOSS]);
        e.rotationalResistance[i] = clamp01(v[QE_DP_WHEEL_RESISTANCE] * factor);
        e.wobbleAngle[i] = v[QE_DP_WHEEL_WOBBLE] * factor;
        e.misalignAngle[i] = misalign[i] * factor;
        e.brakeScale[i] =
            clamp01(1.0f - qeCarDamageNorm(levels[QE_DAMAGE_BRAKE_FIRST + i], v[QE_DP_BRAKE_START]) * v[QE_DP_BRAKE_LOSS]);
        e.fullEffect[i] = wheel >= v[QE_DP_WHEEL_FULL] ? 1 : 0;
    }
}

// Treats the impact as a sphere against the part's box, with p in the car frame. Returns false,
// with the level unchanged, when the box is absent or out of reach.
bool QeCarDamage::hitPart(float* level, const QeVector4& p, float severity, uint32_t strength, uint32_t box)
{
    const QeCarDamageBox& b = boxes[box];
    if (b.present == 0)
        return false;
    const float d[3] = {p.x - b.centre.x, p.y - b.centre.y, p.z - b.centre.z};
    const float half[3] = {b.halfSize.x, b.halfSize.y, b.halfSize.z};
    float outside = 0.0f;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        // Limiting the offset to the box gives the box's nearest point, so `outside` sums to the
        // squared distance from it, 0 for a point inside.
        const float limited = std::fmin(std::fmax(d[axis], -half[axis]), half[axis]);
        outside += (d[axis] - limited) * (d[axis] - limited);
    }
    float weight = 1.0f;
    if (outside > 0.0f) {
        const float radius = params.values[QE_DP_IMPACT_RADIUS];
        // Also covers a zero radius, which returns here before the division below.
        if (outside > radius * radius)
            return false;
        // Falls off linearly with distance: 0.2 m from the box with a radius of 0.5 m weighs 0.6.
        weight = 1.0f - std::sqrt(outside) / radius;
        if (!(weight > 0.0f))
            return false;
    }
    // Drawn only once the box is reached, so misses do not advance the generator.
    const float u = draw();
    const float* v = params.values;
    float amount = weight * severity * v[strength] * globalDamageScale;
    // One draw settles both chances, major first: with major 0.1 and minor 0.3, below 0.1 is
    // major, from there to 0.4 minor, and above that the amount stays unscaled.
    if (u < v[strength + 2])
        amount *= v[QE_DP_MAJOR_SCALE];
    else if (u < v[strength + 1] + v[strength + 2])
        amount *= v[QE_DP_MINOR_SCALE];
    *level = std::fmin(1.0f, *level + amount);
    return true;
}

// Tests every eligible part against one point, so a single impact can raise several levels. True
// means the threshold was passed, even if no box was reached.
bool QeCarDamage::impact(const QeVector4& point, float amount, bool landing)
{
    if (car == nullptr || damageBlocked != 0)
        return false;
    const float mass = car->body().mass;
    const float* v = params.values;
    // The limits are per unit of mass, so a heavier car needs a proportionally larger amount.
    const float threshold = mass * v[landing ? QE_DP_MIN_LANDING : QE_DP_MIN_COLLISION];
    const float full = mass * v[landing ? QE_DP_MAX_LANDING : QE_DP_MAX_COLLISION];
    // Written as a negation so that a NaN amount is rejected too.
    if (!(amount > threshold))
        return false;
    // Measured from zero, not from the threshold: with mass 1000, limits 2 and 10 and amount 5000,
    // the threshold is 2000 and the severity 0.5.
    const float severity = std::fmin(qeCarDivide(amount, full), 1.0f);
    const QeMatrix4& m = car->body().matrix;
    const QeVector4 offset = qeVec4Subtract(point, m.row[3]);
    // Turns the world offset into car coordinates by projecting it on the body's axes, which works
    // only while those rows are orthonormal.
    const QeVector4 p{qeVec3Dot(m.row[0], offset), qeVec3Dot(m.row[1], offset), qeVec3Dot(m.row[2], offset), 1.0f};
    // The wheel boxes raise suspension levels; the wheels' own levels come from wheelDeformation.
    for (uint32_t i = 0; i < 4; ++i)
        hitPart(&levels[QE_DAMAGE_SUSPENSION_FIRST + i], p, severity, QE_DP_SUSPENSION_STRENGTH, i);
    hitPart(&levels[QE_DAMAGE_DRIVE_SHAFT], p, severity, QE_DP_DRIVESHAFT_STRENGTH, QE_DAMAGE_BOX_DRIVE_SHAFT);
    if (!landing) {
        if (car->handling().flag(QeCarHandlingFlag::Turbo))
            hitPart(&levels[QE_DAMAGE_TURBO], p, severity, QE_DP_TURBO_STRENGTH, QE_DAMAGE_BOX_TURBO);
        hitPart(&levels[QE_DAMAGE_RADIATOR], p, severity, QE_DP_RADIATOR_STRENGTH, QE_DAMAGE_BOX_RADIATOR);
    }
    hitPart(&levels[QE_DAMAGE_EXHAUST], p, severity, QE_DP_EXHAUST_STRENGTH, QE_DAMAGE_BOX_EXHAUST);
    // The gearbox can be hit only in the time after a gear change that step counts down.
    if (vulnerableTime > 0.0f)
        hitPart(&levels[QE_DAMAGE_GEARBOX], p, severity, QE_DP_GEARBOX_STRENGTH, QE_DAMAGE_BOX_GEARBOX);
    computeEffects();
    return true;
}

void QeCarDamage::wheelDeformation()
{
    const float* v = params.values;
    // A zero angle parameter turns off the whole pass, the hub shift included.
    if (v[QE_DP_WHEEL_VISUAL_ANGLE] == 0.0f)
        return;
    for (uint32_t i = 0; i < 4; ++i) {
        const QeCarWheel& w = car->wheel(i);
        // The parameter is in degrees and the mount angle in radians: 27 degrees is about 0.471,
        // so a turn of 0.236 counts as half bent.
        const float byAngle = qeCarDivide(std::fabs(w.mountAngle), v[QE_DP_WHEEL_VISUAL_ANGLE] * kRadiansPerDegree);
        const float byShift = qeCarDivide(w.mountShift, v[QE_DP_WHEEL_VISUAL_DISPLACEMENT]);
        const float bent = clamp01(std::fmax(byAngle, byShift));
        float& level = levels[QE_DAMAGE_WHEEL_FIRST + i];
        // Takes the larger value, so straightening a mount does not repair the wheel.
        level = std::fmax(level, bent);
    }
}

void QeCarDamage::step(float dt)
{
    if (car == nullptr || damageBlocked != 0)
        return;
    // A tool changed the largest misalignment or lock scale: the wheels' own are drawn again.
    if (params.values[QE_DP_WHEEL_MISALIGN] != drawnMisalignment ||
        params.values[QE_DP_SUSPENSION_LOCK_SCALE] != drawnLockScale)
        drawWheelScales();
    const float* v = params.values;
    const QeMatrix4& m = car->body().matrix;
    for (uint32_t i = 0; i < 4; ++i) {
        // This shortens dt itself, so the heating, gearbox wear and vulnerable time below are
        // limited as well: a step of 0.05 s counts as 0.02 s in all of them.
        dt = std::fmin(dt, kLoadStepLimit);
        const QeVector4 centre = qeMatrixTransformPoint(m, boxes[i].centre);
        // Load times time is an impulse, applied as a landing at the wheel's own box centre; parts
        // near that point can be damaged too.
        impact(centre, car->wheel(i).load * dt, true);
    }
    wheelDeformation();
    params.normaliseChances();

    const float target = effects.engineTemperatureTarget;
    float& engine = levels[QE_DAMAGE_ENGINE];
    // Heats gradually but never past the target: from 0.2 towards 0.5, at rate 0.1 and scale 1, a
    // 0.02 s step gives 0.202. A level above the target drops to it at once, including one put
    // there by setLevel.
    if (target > engine)
        engine = std::fmin(engine + globalDamageScale * v[QE_DP_ENGINE_HEAT_RATE] * dt, target);
    else
        engine = target;

    // The car's up axis points downwards, so it is overturned. The stall then lasts until the car
    // is upright again and nearly at rest.
    if (m.row[1].y < 0.0f)
        stalled = true;
    else if (stalled && qeVec3Dot(car->body().linearVelocity, car->body().linearVelocity) < kRestartSpeedSquared)
        stalled = false;

    float& gearbox = levels[QE_DAMAGE_GEARBOX];
    const float governor = car->governorValue();
    if (governor > 0.0f)
        gearbox = std::fmin(1.0f, gearbox + globalDamageScale * v[QE_DP_GEARBOX_OVERREV] * governor * dt);
    const int32_t gear = car->transmission().gear;
    // A new gear restarts the full vulnerable time and adds wear once; an unchanged gear only lets
    // the time run out. The wheel impacts above have already been handled, so a change found here
    // exposes the gearbox to later impacts.
    if (gear == lastGear) {
        vulnerableTime = std::fmax(0.0f, vulnerableTime - dt);
    } else {
        lastGear = gear;
        vulnerableTime = v[QE_DP_GEARBOX_VULNERABLE_TIME];
        gearbox = std::fmin(1.0f, gearbox + globalDamageScale * v[QE_DP_GEARBOX_PER_CHANGE]);
    }
    // Comes last so that the effects include this step's wheel, engine, gearbox and stall changes.
    computeEffects();
}

} // namespace qevo
