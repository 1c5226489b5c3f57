// Particle packs ("PK") from their line source: materials by index, effects of simple and advanced
// emitters, the advanced ones' curves.
// The whole pack is the asset's header: the loader reads it from the staging part. Every record
// index, name offset and count the writer puts in an effect entry points inside its own tables.
#include "QeParticlePackContent.h"

#include "base/core/hashing/QeHash.h"

#include <cstring>
#include <iterator>

namespace qetool {

namespace {

using content::Bytes;
using content::Line;
using content::Reader;

// Turns parsed source lines into one binary particle pack. buildParticlePack walks the lines once,
// collecting materials, effects and emitters in source order; each emitter carries its record
// bytes, which start from defaults and are overwritten in place by property lines. The first bad
// line stops the build, and only when all lines have passed does writePack number the records,
// work out the table offsets and append the tables. Materials and an effect must come before the
// emitters that use them, since an emitter line is checked against what has been read so far.
constexpr uint32_t kHeaderBytes = 64;
// The record sizes end just past the last field of the matching enum: 140 + 4, 388 + 4 and 60 + 4.
// A field added at the end needs its size changed too, and the sizes also go into the pack's
// header.
constexpr uint32_t kSimpleRecordBytes = 144;
constexpr uint32_t kAdvancedRecordBytes = 392;
constexpr uint32_t kCurveRecordBytes = 64;
// The records have room for exactly this many keys: curve values fill bytes 16 to 35 and times 36
// to 55, and colour keys fill 48 to 107. Raising it alone would overwrite the fields that follow.
constexpr uint32_t kMaxKeys = 5;
constexpr uint32_t kMaxCurves = 4096;
constexpr uint32_t kMaxMaterials = 256;
constexpr uint32_t kMaxEmitters = 1024;
constexpr uint32_t kMaxEffects = 256;
// Counts the characters without the terminating zero that writePack adds.
constexpr uint32_t kMaxNameBytes = 63;
constexpr uint32_t kLoopWord = 1;
constexpr float kDefaultDrawDistance = 100.0f; // m

// Byte offsets of a simple emitter record's fields.
enum SimpleField : uint32_t {
    // Bytes 4 and 136 have no field here and keep the zero that newEmitter fills in.
    kMaterialIndex = 0,
    kAxisPreference = 8,
    kOrientationMode = 12,
    kLayoutMask = 16,
    kFlags = 20,
    kSize = 24,
    kInheritVelocity = 28,
    kStretch = 32,
    kSpeed = 36,
    kSpeedVariance = 40,
    kSpreadAngle = 44,
    kDuration = 48,
    kStartDelay = 52,
    kLifetime = 56,
    kLifetimeVariance = 60,
    // A vector takes 12 bytes, x first, so the next field starts at 76.
    kOffset = 64,
    kRotation = 76,
    kFixedUp = 88,
    kFixedFacing = 100,
    kAttractorPosition = 112,
    kAttractorStrength = 124,
    kEmissionRate = 128,
    kGravity = 132,
    // Holds the square of the distance given in the source, 10000 for the default of 100.
    kMaxDrawDistanceSquared = 140,
};

// Byte offsets of an advanced emitter record's fields.
enum AdvancedField : uint32_t {
    kColourRelativeVariance = 0, // three channels each
    kColourAbsoluteVariance = 12,
    kColourKeep = 24,
    kColourTarget = 36,
    kColourKeys = 48,  // five keys of hue, saturation, lightness
    kColourTimes = 108,
    kColourCycles = 128,
    kColourKeyCount = 132,
    // From here to kSpinDrag each property takes eight bytes: a PropertyKind word, then either the
    // number itself or a curve index.
    kAlpha = 136,
    kSizeX = 144,
    kSizeY = 152,
    kGravityProperty = 160,
    kForce = 168,
    kDrag = 176,
    kSpinDrag = 184,
    kAdvancedMaterialIndex = 192,
    kAdvancedAxisPreference = 200,
    kAdvancedOrientationMode = 204,
    // The count and the first curve are filled in by writePack, when the emitter's place in the
    // common curve table is known.
    kCurveCount = 208,
    kFirstCurve = 212,
    kSpawnShape = 216,
    kShapeMode = 220,
    kAdvancedLayoutMask = 224,
    kAdvancedFlags = 228,
    kPivotX = 232,
    kPivotY = 236,
    kAdvancedInherit = 240,
    kAdvancedStretch = 244,
    kAdvancedSpeed = 248,
    kAdvancedSpeedVariance = 252,
    // Both maxima come before both minima, unlike the "angles" line, which gives minimum and
    // maximum of each angle in turn.
    kAngle1Max = 256,
    kAngle2Max = 260,
    kAngle1Min = 264,
    kAngle2Min = 268,
    kSpin = 272,
    kSpinVariance = 276,
    kInitialRotation = 280,
    kRotationVariance = 284,
    kAdvancedDuration = 288,
    kAdvancedStartDelay = 292,
    kAdvancedLifetime = 296,
    kAdvancedLifetimeVariance = 300,
    kAdvancedOffset = 304,
    kAdvancedRotation = 316,
    kAdvancedFixedUp = 328,
    kAdvancedFixedFacing = 340,
    kAdvancedAttractorPosition = 352,
    kAdvancedAttractorStrength = 364,
    kAdvancedEmissionRate = 368,
    kShapeExtents = 372,
    kFadeStartSquared = 384,
    kFadeEndSquared = 388,
};

// Byte offsets of a curve record's fields.
enum CurveField : uint32_t {
    kCurveRelativeVariance = 0,
    kCurveAbsoluteVariance = 4,
    kCurveKeep = 8,
    kCurveTarget = 12,
    kCurveValues = 16,
    kCurveTimes = 36,
    kCurveCycles = 56,
    kCurveKeyCount = 60,
};

// Says how the second word of a property is read: as a float for kConstant, as an index into the
// emitter's own curves for kCurve.
enum PropertyKind : uint32_t {
    kConstant = 0,
    kCurve = 1,
};

enum EmitterFlag : uint32_t {
    kLocalSpace = 0x1,
    kScreenPass = 0x2,
};

// Writes the low byte first whatever the host's byte order. The position is not checked, so the
// vector must already reach at + 4 bytes.
void putWord(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

// Stores the float's bit pattern unchanged; no conversion to an integer takes place.
void putReal(std::vector<uint8_t>& bytes, uint32_t at, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    putWord(bytes, at, v);
}

// The length of record depends on advanced, so the simple offsets are for use only when it is
// false and the advanced ones only when it is true. A simple emitter's curves stay empty.
struct Emitter {
    bool advanced = false;
    std::vector<uint8_t> record;
    std::vector<std::vector<uint8_t>> curves; // an advanced emitter's own curve records, in index order

    void word(uint32_t at, uint32_t v) { putWord(record, at, v); }
    void real(uint32_t at, float f) { putReal(record, at, f); }
};

struct Effect {
    std::string name;
    bool loops = false;
    std::vector<uint32_t> emitters; // indices into the emitter list, in emitter-number order
};

// Properties written as they stand: one number each, or three for a vector.
struct Field {
    const char* name;
    uint32_t at;
};
// The draw distance is absent because its field holds a square; readProperty handles that
// directive itself.
const Field kScalars[] = {
    {"size", kSize},
    {"inherit", kInheritVelocity},
    {"stretch", kStretch},
    {"speed", kSpeed},
    {"speed_variance", kSpeedVariance},
    {"spread", kSpreadAngle},
    {"duration", kDuration},
    {"delay", kStartDelay},
    {"lifetime", kLifetime},
    {"lifetime_variance", kLifetimeVariance},
    {"rate", kEmissionRate},
    {"gravity", kGravity},
};
const Field kVectors[] = {
    {"offset", kOffset},
    {"rotation", kRotation},
    {"up", kFixedUp},
    {"facing", kFixedFacing},
};

// Lowers only A to Z, independent of locale, so "Smoke" and "smoke" give the same hash and count
// as the same effect name.
uint32_t lowerNameHash(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return qevo::qeHashDjb2(lower.data(), lower.size());
}

// An emitter line with no properties after it is still complete: size, duration and lifetime 1,
// rate 10, all layout bits set, and zero for everything else.
Emitter newEmitter(uint32_t material)
{
    Emitter e;
    e.record.assign(kSimpleRecordBytes, 0);
    e.word(kMaterialIndex, material);
    e.word(kLayoutMask, 0xFFFFFFFFu);
    e.real(kSize, 1.0f);
    e.real(kDuration, 1.0f);
    e.real(kLifetime, 1.0f);
    e.real(kEmissionRate, 10.0f);
    e.real(kMaxDrawDistanceSquared, kDefaultDrawDistance * kDefaultDrawDistance);
    return e;
}

// The words are combined into one mask that replaces the earlier one, so a bare "flags" line
// clears both bits. out is written only when each word is known.
bool readFlags(Reader& r, const Line& line, uint32_t* out)
{
    uint32_t v = 0;
    for (size_t w = 1; w < line.words.size(); ++w) {
        if (line.words[w] == "local")
            v |= kLocalSpace;
        else if (line.words[w] == "screen")
            v |= kScreenPass;
        else
            return r.fail(line, "\"" + line.words[w] + "\" is not an emitter flag (local, screen)");
    }
    *out = v;
    return true;
}

// Reads the n numbers after a line's directive word.
bool readReals(Reader& r, const Line& line, uint32_t n, float* out)
{
    // The expected count includes the directive word itself, hence n + 1.
    if (!r.count(line, n + 1))
        return false;
    for (uint32_t k = 0; k < n; ++k)
        if (!r.real(line, k + 1, &out[k]))
            return false;
    return true;
}

// The fields of one emitter kind's record that take a number or a vector as they stand, and where
// it keeps the directives both kinds share.
struct EmitterLayout {
    // The tables are static arrays that the layout points to and does not own; the numbers after
    // them are byte offsets in the emitter's record.
    const Field* scalars;
    size_t scalarCount;
    const Field* vectors;
    size_t vectorCount;
    uint32_t axisPreference, orientationMode, layoutMask, flags, attractorPosition, attractorStrength;
};

const EmitterLayout kSimpleLayout = {kScalars,          std::size(kScalars), kVectors,    std::size(kVectors),
                                     kAxisPreference,   kOrientationMode,    kLayoutMask, kFlags,
                                     kAttractorPosition, kAttractorStrength};

// kFailed ends the build. kNotShared means that neither the emitter nor the reader was touched, so
// the caller may try its own directives.
enum class LineRead { kRead, kFailed, kNotShared };

// A line both emitter kinds read alike; kNotShared leaves the line to the kind's own directives.
LineRead readSharedLine(Reader& r, const Line& line, const EmitterLayout& layout, Emitter* e)
{
    const std::string& what = line.words[0];
    // Four is the longest case, the attractor's position and strength.
    float v[4];
    // The names are looked up in the layout's tables, so the same word lands at a different offset
    // for each kind: "speed" goes to 36 in a simple record and to 248 in an advanced one.
    for (size_t i = 0; i < layout.scalarCount; ++i)
        if (what == layout.scalars[i].name) {
            if (!readReals(r, line, 1, v))
                return LineRead::kFailed;
            e->real(layout.scalars[i].at, v[0]);
            return LineRead::kRead;
        }
    for (size_t i = 0; i < layout.vectorCount; ++i)
        if (what == layout.vectors[i].name) {
            if (!readReals(r, line, 3, v))
                return LineRead::kFailed;
            for (uint32_t k = 0; k < 3; ++k)
                e->real(layout.vectors[i].at + 4 * k, v[k]);
            return LineRead::kRead;
        }
    uint32_t word = 0;
    if (what == "axis") {
        if (!r.count(line, 2) || !r.integer(line, 1, 0, 1, &word))
            return LineRead::kFailed;
        e->word(layout.axisPreference, word);
    } else if (what == "orientation") {
        if (!r.count(line, 2) || !r.integer(line, 1, 0, 5, &word))
            return LineRead::kFailed;
        e->word(layout.orientationMode, word);
    } else if (what == "layouts") {
        // Any 32-bit mask is accepted, 0 included; without this line the mask keeps its default of
        // all ones.
        if (!r.count(line, 2) || !r.integer(line, 1, 0, 0xFFFFFFFFu, &word))
            return LineRead::kFailed;
        e->word(layout.layoutMask, word);
    } else if (what == "flags") {
        if (!readFlags(r, line, &word))
            return LineRead::kFailed;
        e->word(layout.flags, word);
    } else if (what == "attractor") {
        // Position and strength.
        if (!readReals(r, line, 4, v))
            return LineRead::kFailed;
        for (uint32_t k = 0; k < 3; ++k)
            e->real(layout.attractorPosition + 4 * k, v[k]);
        e->real(layout.attractorStrength, v[3]);
    } else {
        return LineRead::kNotShared;
    }
    return LineRead::kRead;
}

// One property line of the current emitter.
bool readProperty(Reader& r, const Line& line, Emitter* e)
{
    // Shared directives go first; kRead and kFailed are both final, and only kNotShared reaches
    // the check for "draw_distance".
    const LineRead shared = readSharedLine(r, line, kSimpleLayout, e);
    if (shared != LineRead::kNotShared)
        return shared == LineRead::kRead;
    const std::string& what = line.words[0];
    if (what == "draw_distance") {
        float d = 0.0f;
        if (!r.count(line, 2) || !r.real(line, 1, &d))
            return false;
        // The sign has to be tested before squaring, which would turn -50 into the same 2500 as
        // 50.
        if (d < 0.0f)
            return r.fail(line, "a draw distance cannot be negative");
        e->real(kMaxDrawDistanceSquared, d * d);
    } else {
        return r.fail(line, "unknown directive \"" + what + "\" in a particle pack");
    }
    return true;
}


// Sets both words, so a constant given after a curve for the same property replaces the curve
// reference as well as the value.
void setConstant(Emitter* e, uint32_t at, float v)
{
    e->word(at, kConstant);
    e->real(at + 4, v);
}

// White, opaque, a unit billboard from a point, as a simple emitter's defaults.
Emitter newAdvancedEmitter(uint32_t material)
{
    Emitter e;
    e.advanced = true;
    // Hue, saturation, the key times and both colour variances rely on this zero fill; only fields
    // with another default are set below.
    e.record.assign(kAdvancedRecordBytes, 0);
    e.word(kAdvancedMaterialIndex, material);
    e.word(kAdvancedLayoutMask, 0xFFFFFFFFu);
    for (uint32_t c = 0; c < 3; ++c)
        e.real(kColourKeep + 4 * c, 1.0f);
    e.real(kColourKeys + 8, 1.0f); // lightness 1: white
    e.real(kColourCycles, 1.0f);
    // One key at time 0 is a constant colour; its time is already zero.
    e.word(kColourKeyCount, 1);
    setConstant(&e, kAlpha, 1.0f);
    setConstant(&e, kSizeX, 1.0f);
    setConstant(&e, kSizeY, 1.0f);
    for (uint32_t at : {kGravityProperty, kForce, kDrag, kSpinDrag})
        setConstant(&e, at, 0.0f);
    e.real(kAdvancedDuration, 1.0f);
    e.real(kAdvancedLifetime, 1.0f);
    e.real(kAdvancedEmissionRate, 10.0f);
    // Equal start and end leave no fading range, which makes this a plain cut-off at the default
    // distance.
    e.real(kFadeStartSquared, kDefaultDrawDistance * kDefaultDrawDistance);
    e.real(kFadeEndSquared, kDefaultDrawDistance * kDefaultDrawDistance);
    return e;
}

// Key times rise from 0 to 1; false (with the line) otherwise.
bool readKeyTimes(Reader& r, const Line& line, const std::vector<float>& times)
{
    // Both ends of the range are allowed, but the first key need not be at 0 nor the last at 1.
    // Times 0, 0.5, 1 pass, while 0, 0.5, 0.5 fail because equal times do not rise.
    for (size_t k = 0; k < times.size(); ++k) {
        if (times[k] < 0.0f || times[k] > 1.0f)
            return r.fail(line, "key times lie from 0 to 1");
        if (k > 0 && times[k] <= times[k - 1])
            return r.fail(line, "key times must rise");
    }
    return true;
}

// "<name> <value>" or "<name> curve <time> <value> ..." (at most five keys).
bool readAdvancedProperty(Reader& r, const Line& line, uint32_t at, Emitter* e)
{
    // Two words can only be the constant form, so "alpha curve" on its own fails as a bad number.
    if (line.words.size() == 2) {
        float v = 0.0f;
        if (!r.real(line, 1, &v))
            return false;
        setConstant(e, at, v);
        return true;
    }
    // The name, "curve" and whole pairs always make an even count of at least 4: "alpha curve 0 1
    // 1 0" has six words and so (6 - 2) / 2 = 2 keys.
    if (line.words.size() < 4 || line.words[1] != "curve" || line.words.size() % 2 != 0)
        return r.fail(line, "\"" + line.words[0] + "\" takes a value, or \"curve\" and pairs of time and value");
    const size_t keys = (line.words.size() - 2) / 2;
    if (keys > kMaxKeys)
        return r.fail(line, "a curve has at most " + std::to_string(kMaxKeys) + " keys");
    if (e->curves.size() == kMaxCurves)
        return r.fail(line, "more than " + std::to_string(kMaxCurves) + " curves");
    // The keys are parsed into temporaries, so neither the record nor the curve list changes until
    // the whole line has passed.
    std::vector<float> times(keys), values(keys);
    for (size_t k = 0; k < keys; ++k)
        if (!r.real(line, 2 + 2 * k, &times[k]) || !r.real(line, 3 + 2 * k, &values[k]))
            return false;
    if (!readKeyTimes(r, line, times))
        return false;
    // Slots beyond the given keys stay zero; kCurveKeyCount tells how many are in use.
    std::vector<uint8_t> curve(kCurveRecordBytes, 0);
    putReal(curve, kCurveKeep, 1.0f);
    for (size_t k = 0; k < keys; ++k) {
        putReal(curve, kCurveValues + 4 * uint32_t(k), values[k]);
        putReal(curve, kCurveTimes + 4 * uint32_t(k), times[k]);
    }
    putReal(curve, kCurveCycles, 1.0f);
    putWord(curve, kCurveKeyCount, uint32_t(keys));
    e->word(at, kCurve);
    // The index counts within this emitter's curves and must be taken before the push below.
    // writePack leaves it as it is and stores the emitter's start in kFirstCurve instead.
    e->word(at + 4, uint32_t(e->curves.size()));
    e->curves.push_back(std::move(curve));
    return true;
}

// "colour <h> <s> <l>" or "colour curve <time> <h> <s> <l> ..." (at most five keys).
bool readColour(Reader& r, const Line& line, Emitter* e)
{
    // The plain form has its numbers from word 1 in threes, the keyed form from word 2 in fours.
    // "colour 0 0 1" gives (4 - 1) / 3 = 1 key, and a curve line of ten words gives (10 - 2) / 4 =
    // 2.
    const bool keyed = line.words.size() > 1 && line.words[1] == "curve";
    const size_t first = keyed ? 2 : 1;
    const size_t per = keyed ? 4 : 3;
    if (line.words.size() <= first || (line.words.size() - first) % per != 0)
        return r.fail(line, "\"colour\" takes hue, saturation and lightness, or \"curve\" and keys of a time and those three");
    const size_t keys = (line.words.size() - first) / per;
    if (keys > kMaxKeys)
        return r.fail(line, "a curve has at most " + std::to_string(kMaxKeys) + " keys");
    // In the plain form the times stay 0. Six plain numbers would count as two keys, and
    // readKeyTimes then refuses them because their times do not rise.
    std::vector<float> times(keys, 0.0f);
    for (size_t k = 0; k < keys; ++k) {
        const size_t at = first + k * per;
        if (keyed && !r.real(line, at, &times[k]))
            return false;
        for (uint32_t c = 0; c < 3; ++c) {
            float v = 0.0f;
            if (!r.real(line, at + (keyed ? 1 : 0) + c, &v))
                return false;
            // Goes straight into the record before the times are checked. That does no harm
            // because a failed line ends the build and the record is never written out.
            e->real(kColourKeys + 12 * uint32_t(k) + 4 * c, v);
        }
    }
    if (!readKeyTimes(r, line, times))
        return false;
    // All five slots are rewritten, here and in the next loop, so a short colour line leaves no
    // keys behind from a longer one before it.
    for (size_t k = 0; k < kMaxKeys; ++k)
        e->real(kColourTimes + 4 * uint32_t(k), k < keys ? times[k] : 0.0f);
    for (size_t k = keys; k < kMaxKeys; ++k)
        for (uint32_t c = 0; c < 3; ++c)
            e->real(kColourKeys + 12 * uint32_t(k) + 4 * c, 0.0f);
    e->word(kColourKeyCount, uint32_t(keys));
    return true;
}

// "shape <kind> <mode> <e1> <e2> <e3>".
bool readShape(Reader& r, const Line& line, Emitter* e)
{
    // The order of these names fixes the stored numbers: shapes count from 1 and modes from 0.
    // Reordering or inserting a name changes what existing sources build.
    static const char* const kShapes[] = {"rectangle", "circle", "box", "sphere", "cylinder"};
    static const char* const kModes[] = {"corners", "outline", "surface", "volume"};
    if (!r.count(line, 6))
        return false;
    // Shape 0 is the record's default and doubles as "not found" here. Mode 0 is a real mode,
    // "corners", so the modes need the separate known flag.
    uint32_t shape = 0, mode = 0;
    for (uint32_t i = 0; i < 5; ++i)
        shape = line.words[1] == kShapes[i] ? i + 1 : shape;
    if (shape == 0)
        return r.fail(line, "\"" + line.words[1] + "\" is not a shape (rectangle, circle, box, sphere, cylinder)");
    bool known = false;
    for (uint32_t i = 0; i < 4; ++i)
        if (line.words[2] == kModes[i]) {
            mode = i;
            known = true;
        }
    if (!known)
        return r.fail(line, "\"" + line.words[2] + "\" is not a shape mode (corners, outline, surface, volume)");
    float extents[3];
    for (uint32_t k = 0; k < 3; ++k)
        if (!r.real(line, 3 + k, &extents[k]))
            return false;
    e->word(kSpawnShape, shape);
    e->word(kShapeMode, mode);
    for (uint32_t k = 0; k < 3; ++k)
        e->real(kShapeExtents + 4 * k, extents[k]);
    return true;
}

// "size" and "gravity" are missing because an advanced emitter treats them as properties that may
// be curves.
const Field kAdvancedScalars[] = {
    {"inherit", kAdvancedInherit},
    {"stretch", kAdvancedStretch},
    {"speed", kAdvancedSpeed},
    {"speed_variance", kAdvancedSpeedVariance},
    {"spin", kSpin},
    {"spin_variance", kSpinVariance},
    {"turn", kInitialRotation},
    {"turn_variance", kRotationVariance},
    {"duration", kAdvancedDuration},
    {"delay", kAdvancedStartDelay},
    {"lifetime", kAdvancedLifetime},
    {"lifetime_variance", kAdvancedLifetimeVariance},
    {"rate", kAdvancedEmissionRate},
    {"pivot_x", kPivotX},
    {"pivot_y", kPivotY},
};
const Field kAdvancedVectors[] = {
    {"offset", kAdvancedOffset},
    {"rotation", kAdvancedRotation},
    {"up", kAdvancedFixedUp},
    {"facing", kAdvancedFixedFacing},
};
// Each offset is that of an eight-byte pair of kind and value, so these names must go through
// readAdvancedProperty and not the plain tables.
const Field kAdvancedProperties[] = {
    {"alpha", kAlpha},
    {"size_x", kSizeX},
    {"size_y", kSizeY},
    {"gravity", kGravityProperty},
    {"force", kForce},
    {"drag", kDrag},
    {"spin_drag", kSpinDrag},
};

// The last six entries are all plain uint32_t offsets matched by position, so a swapped pair would
// compile without complaint.
const EmitterLayout kAdvancedLayout = {kAdvancedScalars,
                                       std::size(kAdvancedScalars),
                                       kAdvancedVectors,
                                       std::size(kAdvancedVectors),
                                       kAdvancedAxisPreference,
                                       kAdvancedOrientationMode,
                                       kAdvancedLayoutMask,
                                       kAdvancedFlags,
                                       kAdvancedAttractorPosition,
                                       kAdvancedAttractorStrength};

// One property line of the current advanced emitter.
bool readAdvancedLine(Reader& r, const Line& line, Emitter* e)
{
    // The shared words are tried first, so a name added to the shared tables hides a directive of
    // the same name below.
    const LineRead shared = readSharedLine(r, line, kAdvancedLayout, e);
    if (shared != LineRead::kNotShared)
        return shared == LineRead::kRead;
    const std::string& what = line.words[0];
    for (const Field& f : kAdvancedProperties)
        if (what == f.name)
            return readAdvancedProperty(r, line, f.at, e);
    float v[4];
    if (what == "size") {
        // Both extents at once, sharing one curve when they have one.
        if (!readAdvancedProperty(r, line, kSizeX, e))
            return false;
        // Copies the kind word together with the value or curve index. With a curve both
        // properties refer to the same one, and only one is added to the emitter.
        memcpy(&e->record[kSizeY], &e->record[kSizeX], 8);
    } else if (what == "colour") {
        return readColour(r, line, e);
    } else if (what == "colour_spread") {
        // Each particle's hue, saturation and lightness moved by up to these, at random.
        if (!readReals(r, line, 3, v))
            return false;
        for (uint32_t k = 0; k < 3; ++k)
            e->real(kColourAbsoluteVariance + 4 * k, v[k]);
    } else if (what == "shape") {
        return readShape(r, line, e);
    } else if (what == "angles") {
        // Tilt from the emitter's +Y and turn about it: minimum and maximum of each.
        if (!readReals(r, line, 4, v))
            return false;
        e->real(kAngle1Min, v[0]);
        e->real(kAngle1Max, v[1]);
        e->real(kAngle2Min, v[2]);
        e->real(kAngle2Max, v[3]);
    } else if (what == "fade") {
        // Distances where the particles begin to fade and where they are gone.
        if (!readReals(r, line, 2, v))
            return false;
        // Together the two tests keep both distances from being negative, which the squares could
        // no longer show. Equal distances are allowed.
        if (v[0] < 0.0f || v[1] < v[0])
            return r.fail(line, "fade distances are 0 or more, the end not before the start");
        e->real(kFadeStartSquared, v[0] * v[0]);
        e->real(kFadeEndSquared, v[1] * v[1]);
    } else if (what == "draw_distance") {
        if (!readReals(r, line, 1, v))
            return false;
        if (v[0] < 0.0f)
            return r.fail(line, "a draw distance cannot be negative");
        // Equal start and end mean no fading range. "fade" writes the same two fields, so the
        // later of the two lines wins.
        e->real(kFadeStartSquared, v[0] * v[0]);
        e->real(kFadeEndSquared, v[0] * v[0]);
    } else {
        return r.fail(line, "unknown directive \"" + what + "\" in a particle pack");
    }
    return true;
}

// Works in three stages: number the records, build the effect entries and names aside, then append
// everything in the order of the offsets. The emitters are not const because their curve fields
// are filled in here. The offsets count from the start of out->header.
void writePack(const std::vector<uint64_t>& materials, std::vector<Emitter>& emitters,
               const std::vector<Effect>& effects, RenderAsset* out)
{
    // Record indices in each kind's table; an advanced emitter's curves get their place in the
    // pack's curve table.
    std::vector<uint32_t> recordIndex(emitters.size());
    // Each kind is numbered separately in source order: simple, advanced, simple gives the indices
    // 0, 0, 1.
    uint32_t simpleCount = 0, advancedCount = 0, curveCount = 0;
    for (size_t i = 0; i < emitters.size(); ++i) {
        Emitter& e = emitters[i];
        if (!e.advanced) {
            recordIndex[i] = simpleCount++;
            continue;
        }
        recordIndex[i] = advancedCount++;
        // curveCount is the running total before this emitter's curves are added: emitters with 2
        // and 3 curves start at 0 and 2, and the total becomes 5.
        e.word(kFirstCurve, curveCount);
        e.word(kCurveCount, uint32_t(e.curves.size()));
        curveCount += uint32_t(e.curves.size());
    }
    std::string names;
    std::vector<uint8_t> entries;
    Bytes entry(entries);
    uint32_t indexWords = 0;
    for (const Effect& e : effects) {
        std::vector<uint32_t> simple, advanced;
        uint32_t curves = 0;
        for (uint32_t index : e.emitters) {
            if (emitters[index].advanced) {
                advanced.push_back(recordIndex[index]);
                curves += uint32_t(emitters[index].curves.size());
            } else {
                simple.push_back(recordIndex[index]);
            }
        }
        // Emitter number n's place among the entry's records: the simple ones come first.
        std::vector<uint32_t> order;
        // For emitters simple, advanced, simple the entry lists two simple records and then the
        // advanced one, so order becomes 0, 2, 1.
        uint32_t simpleSeen = 0, advancedSeen = 0;
        for (uint32_t index : e.emitters)
            order.push_back(emitters[index].advanced ? uint32_t(simple.size()) + advancedSeen++ : simpleSeen++);
        const uint32_t count = uint32_t(e.emitters.size());
        // The name offset is the length of names before this name is added below. An entry is six
        // words and then two for each emitter, so its length varies: three emitters take 24 + 24 =
        // 48 bytes.
        entry.u32(lowerNameHash(e.name)).u32(uint32_t(names.size())).u32(uint32_t(simple.size()));
        entry.u32(uint32_t(advanced.size())).u32(curves).u32(e.loops ? kLoopWord : 0);
        for (uint32_t index : simple)
            entry.u32(index);
        for (uint32_t index : advanced)
            entry.u32(index);
        for (uint32_t position : order)
            entry.u32(position); // emitter number n is the entry's order[n]-th record
        // Each emitter accounts for two words, its record index and its place in the order; the
        // header stores the total for all effects.
        indexWords += 2 * count;
        names += e.name;
        names.push_back('\0');
    }
    // Each table starts where the one before it ends, so this order must match the appends below.
    // With one material and one simple emitter, simpleAt is 64 + 8 = 72 and advancedAt 72 + 144 =
    // 216.
    const uint32_t materialsAt = kHeaderBytes;
    const uint32_t simpleAt = materialsAt + 8 * uint32_t(materials.size());
    const uint32_t advancedAt = simpleAt + kSimpleRecordBytes * simpleCount;
    const uint32_t curvesAt = advancedAt + kAdvancedRecordBytes * advancedCount;
    const uint32_t effectsAt = curvesAt + kCurveRecordBytes * curveCount;
    const uint32_t namesAt = effectsAt + uint32_t(entries.size());
    out->kind = "pk";
    Bytes b(out->header);
    // The code and the fifteen words after it fill the 64 bytes of kHeaderBytes; adding a word
    // means raising that constant, or the offsets shift.
    b.code("PKPC").u32(uint32_t(materials.size())).u32(simpleCount).u32(advancedCount).u32(curveCount);
    b.u32(uint32_t(effects.size())).u32(kSimpleRecordBytes).u32(kAdvancedRecordBytes).u32(uint32_t(names.size()));
    b.u32(materialsAt).u32(simpleAt).u32(advancedAt).u32(curvesAt).u32(effectsAt).u32(namesAt).u32(indexWords);
    // Asset ids have 64 bits and go out as two words, the low half first.
    for (uint64_t m : materials)
        b.u32(uint32_t(m)).u32(uint32_t(m >> 32));
    // The first pass writes the simple records and the second the advanced ones, each in source
    // order, which is the numbering in recordIndex.
    for (bool advanced : {false, true})
        for (const Emitter& e : emitters)
            if (e.advanced == advanced)
                out->header.insert(out->header.end(), e.record.begin(), e.record.end());
    // The curves follow in emitter order, as counted for kFirstCurve; simple emitters add none.
    for (const Emitter& e : emitters)
        for (const std::vector<uint8_t>& c : e.curves)
            out->header.insert(out->header.end(), c.begin(), c.end());
    out->header.insert(out->header.end(), entries.begin(), entries.end());
    out->header.insert(out->header.end(), names.begin(), names.end());
}

} // namespace

// Returns false at the first error. out is left alone until the last step, so a failed build does
// not leave half a pack in it.
bool buildParticlePack(Reader& r, const std::vector<Line>& lines, const RenderAssetIds& ids, RenderAsset* out)
{
    std::vector<uint64_t> materials;
    std::vector<Emitter> emitters;
    std::vector<Effect> effects;
    // True while property lines have an emitter to go to, the last one in the list.
    bool inEmitter = false;
    for (const Line& line : lines) {
        // Takes for granted that a line has at least one word.
        const std::string& what = line.words[0];
        if (what == "material") {
            if (!r.count(line, 2))
                return false;
            if (!ids)
                return r.fail(line, "materials need asset ids");
            if (materials.size() == kMaxMaterials)
                return r.fail(line, "more than " + std::to_string(kMaxMaterials) + " materials");
            // A material's index is its place among the material lines; naming the same one twice
            // gives it two indices.
            materials.push_back(ids(line.words[1]));
        } else if (what == "effect") {
            if (line.words.size() != 2 && !(line.words.size() == 3 && line.words[2] == "loop"))
                return r.fail(line, "\"effect\" takes a name and, optionally, \"loop\"");
            const std::string& name = line.words[1];
            if (name.size() > kMaxNameBytes)
                return r.fail(line, "an effect name has at most " + std::to_string(kMaxNameBytes) + " characters");
            // The hashes are compared because the hash is what an entry stores, so two different
            // names that share one are refused as well.
            for (const Effect& e : effects)
                if (lowerNameHash(e.name) == lowerNameHash(name))
                    return r.fail(line, "the effect \"" + name + "\" is named twice");
            if (effects.size() == kMaxEffects)
                return r.fail(line, "more than " + std::to_string(kMaxEffects) + " effects");
            effects.push_back(Effect{name, line.words.size() == 3, {}});
            // Closes the previous effect's emitter, so a property line right after "effect" is an
            // error and does not change the emitter before it.
            inEmitter = false;
        } else if (what == "emitter" || what == "advanced") {
            uint32_t material = 0;
            if (effects.empty())
                return r.fail(line, "\"" + what + "\" before any effect");
            if (materials.empty())
                return r.fail(line, "\"" + what + "\" before any material");
            // The test for empty materials above must come first; otherwise size - 1 would wrap to
            // 0xFFFFFFFF and let any index through.
            if (!r.count(line, 2) || !r.integer(line, 1, 0, uint32_t(materials.size()) - 1, &material))
                return false;
            if (emitters.size() == kMaxEmitters)
                return r.fail(line, "more than " + std::to_string(kMaxEmitters) + " emitters");
            // The index is taken before the push below, when the list's size is still the new
            // emitter's position. The effect keeps an index and not a pointer, since the vector
            // may move its elements as it grows.
            effects.back().emitters.push_back(uint32_t(emitters.size()));
            emitters.push_back(what == "advanced" ? newAdvancedEmitter(material) : newEmitter(material));
            inEmitter = true;
        } else if (!inEmitter) {
            return r.fail(line, "\"" + what + "\" outside an emitter");
        } else if (emitters.back().advanced ? !readAdvancedLine(r, line, &emitters.back())
                                            : !readProperty(r, line, &emitters.back())) {
            return false;
        }
    }
    // These two checks have to wait for the last line, since an effect may receive its emitters
    // right up to the end.
    if (effects.empty())
        return r.failSource("a particle pack needs at least one effect");
    for (const Effect& e : effects)
        if (e.emitters.empty())
            return r.failSource("the effect \"" + e.name + "\" has no emitter");
    writePack(materials, emitters, effects, out);
    return true;
}

} // namespace qetool
