// The editor's tables: which member each parameter number addresses and the value type it takes.
#include "renderer/scene/particles/QePfxEmitterEditor.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace qevo {

namespace {

// Turns a parameter number and raw value bytes into a change of one description member. A setter
// finds the number's row in its table, checks the value against the row's kind, and then either
// stores it at the row's offset or hands it to the code for textures, complexity, curves or the
// spawn block. Plain kinds need no state. Curves share the editor's slots, and the bits of
// curveMask tell which slots are taken, so the mask and the properties' kinds and indices have to
// change together. The checks come before the reads because the readers do no bounds checking of
// their own.
enum class MemberKind : uint8_t {
    Vector3,      // a 16-byte member takes three floats and a zero
    Float,
    FloatSquared, // a distance, stored squared
    Unsigned,
    Complexity,   // only the emitter's own complexity is accepted; changing it needs a rebuild
    Texture,
    Flag,         // `flag` of the description's flags
    Curve,        // a property: a constant, or a curve of the editor's
    SpawnBlock,
    Unused,       // a parameter our descriptions have no member for: checked, then accepted
};

// One table row. Only Flag rows use `flag`, a mask within the member at `offset`; the other kinds
// carry 0 there.
struct Member {
    int32_t number;
    MemberKind kind;
    uint32_t offset; // in the description
    uint32_t flag;
};

// Zero is also the offset of a struct's first member, so it cannot be tested for. Rows that use it
// need a kind the setters handle before storePlain.
constexpr uint32_t kNoMember = 0;

// offsetof is only guaranteed for standard-layout types, so a virtual function or a mix of access
// levels in either description has to stop the build here.
static_assert(std::is_standard_layout_v<QeRnSimpleEmitterDesc> && std::is_standard_layout_v<QeRnAdvancedEmitterDesc>,
              "members are addressed by offset");

// The offset loses its struct type once it is in a row, so a row in the wrong table would write
// into an unrelated member without any complaint.
#define QE_SIMPLE(member) static_cast<uint32_t>(offsetof(QeRnSimpleEmitterDesc, member))
#define QE_ADVANCED(member) static_cast<uint32_t>(offsetof(QeRnAdvancedEmitterDesc, member))

// Number 10 is the simple emitter's fade start, which it does not have (it draws at full alpha to
// its maximum distance, number 11).
const Member kSimpleMembers[] = {
    {0, MemberKind::Vector3, QE_SIMPLE(offset), 0},
    {1, MemberKind::Float, QE_SIMPLE(size), 0},
    {2, MemberKind::Unsigned, QE_SIMPLE(axisPreference), 0},
    {3, MemberKind::Unsigned, QE_SIMPLE(orientationMode), 0},
    {4, MemberKind::Complexity, kNoMember, 0},
    {5, MemberKind::Vector3, QE_SIMPLE(rotation), 0},
    {6, MemberKind::Vector3, QE_SIMPLE(fixedUp), 0},
    {7, MemberKind::Float, QE_SIMPLE(stretch), 0},
    {8, MemberKind::Float, QE_SIMPLE(speed), 0},
    {9, MemberKind::Float, QE_SIMPLE(speedVariance), 0},
    {10, MemberKind::Unused, kNoMember, 0},
    {11, MemberKind::FloatSquared, QE_SIMPLE(maxDrawDistanceSquared), 0},
    {12, MemberKind::Float, QE_SIMPLE(spreadAngle), 0},
    {13, MemberKind::Float, QE_SIMPLE(inheritVelocity), 0},
    {14, MemberKind::Float, QE_SIMPLE(startDelay), 0},
    {15, MemberKind::Float, QE_SIMPLE(duration), 0},
    {16, MemberKind::Float, QE_SIMPLE(lifetime), 0},
    {17, MemberKind::Texture, kNoMember, 0},
    {18, MemberKind::Flag, QE_SIMPLE(flags), QE_RN_EMITTER_LOCAL_SPACE},
    {19, MemberKind::Vector3, QE_SIMPLE(fixedFacing), 0},
    {20, MemberKind::Vector3, QE_SIMPLE(attractorPosition), 0},
    {21, MemberKind::Flag, QE_SIMPLE(flags), QE_RN_EMITTER_SCREEN_PASS},
    {22, MemberKind::Float, QE_SIMPLE(lifetimeVariance), 0},
    {23, MemberKind::Float, QE_SIMPLE(emissionRate), 0},
    {24, MemberKind::Float, QE_SIMPLE(gravity), 0},
    {25, MemberKind::Float, QE_SIMPLE(attractorStrength), 0},
};

// The numbering is separate from the simple table's: 17 is the texture there and the speed here,
// where the texture is 31. The shape's members can be set one by one through 12 to 16, or together
// with offset and rotation through 8.
const Member kAdvancedMembers[] = {
    {0, MemberKind::Curve, QE_ADVANCED(alpha), 0},
    {1, MemberKind::Curve, QE_ADVANCED(sizeX), 0},
    {2, MemberKind::Vector3, QE_ADVANCED(offset), 0},
    {3, MemberKind::Float, QE_ADVANCED(pivotX), 0},
    {4, MemberKind::Unsigned, QE_ADVANCED(axisPreference), 0},
    {5, MemberKind::Unsigned, QE_ADVANCED(orientationMode), 0},
    {6, MemberKind::Vector3, QE_ADVANCED(rotation), 0},
    {7, MemberKind::Vector3, QE_ADVANCED(fixedUp), 0},
    {8, MemberKind::SpawnBlock, kNoMember, 0},
    {9, MemberKind::Complexity, kNoMember, 0},
    {10, MemberKind::Float, QE_ADVANCED(pivotY), 0},
    {11, MemberKind::Float, QE_ADVANCED(stretch), 0},
    {12, MemberKind::Unsigned, QE_ADVANCED(spawnShape), 0},
    {13, MemberKind::Unsigned, QE_ADVANCED(shapeMode), 0},
    {14, MemberKind::Float, QE_ADVANCED(shapeExtents[0]), 0},
    {15, MemberKind::Float, QE_ADVANCED(shapeExtents[1]), 0},
    {16, MemberKind::Float, QE_ADVANCED(shapeExtents[2]), 0},
    {17, MemberKind::Float, QE_ADVANCED(speed), 0},
    {18, MemberKind::Float, QE_ADVANCED(speedVariance), 0},
    {19, MemberKind::FloatSquared, QE_ADVANCED(fadeStartSquared), 0},
    {20, MemberKind::FloatSquared, QE_ADVANCED(fadeEndSquared), 0},
    {21, MemberKind::Curve, QE_ADVANCED(sizeY), 0},
    {22, MemberKind::Float, QE_ADVANCED(angle1Max), 0},
    {23, MemberKind::Float, QE_ADVANCED(angle2Max), 0},
    {24, MemberKind::Float, QE_ADVANCED(angle1Min), 0},
    {25, MemberKind::Float, QE_ADVANCED(angle2Min), 0},
    {26, MemberKind::Float, QE_ADVANCED(inheritVelocity), 0},
    {27, MemberKind::Float, QE_ADVANCED(spin), 0},
    {28, MemberKind::Float, QE_ADVANCED(spinVariance), 0},
    {29, MemberKind::Float, QE_ADVANCED(initialRotation), 0},
    {30, MemberKind::Curve, QE_ADVANCED(gravity), 0},
    {31, MemberKind::Texture, kNoMember, 0},
    {32, MemberKind::Flag, QE_ADVANCED(flags), QE_RN_EMITTER_LOCAL_SPACE},
    {33, MemberKind::Curve, QE_ADVANCED(force), 0},
    {34, MemberKind::Curve, QE_ADVANCED(drag), 0},
    {35, MemberKind::Float, QE_ADVANCED(rotationVariance), 0},
    {36, MemberKind::Float, QE_ADVANCED(startDelay), 0},
    {37, MemberKind::Vector3, QE_ADVANCED(fixedFacing), 0},
    {38, MemberKind::Vector3, QE_ADVANCED(attractorPosition), 0},
    {39, MemberKind::Float, QE_ADVANCED(duration), 0},
    {40, MemberKind::Float, QE_ADVANCED(lifetime), 0},
    {41, MemberKind::Flag, QE_ADVANCED(flags), QE_RN_EMITTER_SCREEN_PASS},
    {42, MemberKind::Float, QE_ADVANCED(lifetimeVariance), 0},
    {43, MemberKind::Float, QE_ADVANCED(emissionRate), 0},
    {44, MemberKind::Float, QE_ADVANCED(attractorStrength), 0},
    {45, MemberKind::Curve, QE_ADVANCED(spinDrag), 0},
};

#undef QE_SIMPLE
#undef QE_ADVANCED

// Curve value layout.
constexpr uint32_t kCurveAbsoluteVariance = 0;
constexpr uint32_t kCurveRelativeVariance = 4;
constexpr uint32_t kCurveBlendKeep = 8;
constexpr uint32_t kCurveBlendTarget = 12;
// Values fill bytes 16 to 35 and times 36 to 55, room for five floats each, with the values first.
constexpr uint32_t kCurveKeyValues = 16;
constexpr uint32_t kCurveKeyTimes = 36;
constexpr uint32_t kCurveCycles = 56;
// The count is the last word, bytes 60 to 63, which is why a curve value has to be a full 64 bytes
// even when it has one key.
constexpr uint32_t kCurveKeyCount = 60;

// Spawn block words.
constexpr uint32_t kSpawnOffsetWord = 0;
constexpr uint32_t kSpawnRotationWord = 3;
// These are word indices, to be multiplied by 4 for a byte offset: the shape is at byte 24.
constexpr uint32_t kSpawnShapeWord = 6;
constexpr uint32_t kSpawnShapeModeWord = 7;
constexpr uint32_t kSpawnExtentsWord = 8;
// Both ends are valid shapes; 0 is not.
constexpr uint32_t kFirstSpawnShape = 1, kLastSpawnShape = 5;

// Gives the least length a value of this type may have. An unknown type gives 0, which would pass
// any length, so checkValue compares the type first.
uint32_t typeBytes(int32_t type)
{
    switch (type) {
    case QE_PFX_VALUE_BOOL: return 1;
    case QE_PFX_VALUE_INT:
    case QE_PFX_VALUE_FLOAT: return 4;
    case QE_PFX_VALUE_FLOAT2: return 8;
    case QE_PFX_VALUE_FLOAT3: return 12;
    case QE_PFX_VALUE_CURVE: return 64;
    case QE_PFX_VALUE_SPAWN_BLOCK: return 136;
    case QE_PFX_VALUE_TEXTURE: return 8;
    default: return 0;
    }
}

// There is no default case, so a compiler can warn when a new kind has no type here. No kind asks
// for FLOAT2.
int32_t expectedType(MemberKind kind)
{
    switch (kind) {
    case MemberKind::Vector3: return QE_PFX_VALUE_FLOAT3;
    case MemberKind::Float:
    case MemberKind::FloatSquared:
    case MemberKind::Unused: return QE_PFX_VALUE_FLOAT;
    case MemberKind::Unsigned:
    case MemberKind::Complexity: return QE_PFX_VALUE_INT;
    case MemberKind::Texture: return QE_PFX_VALUE_TEXTURE;
    case MemberKind::Flag: return QE_PFX_VALUE_BOOL;
    case MemberKind::Curve: return QE_PFX_VALUE_CURVE;
    case MemberKind::SpawnBlock: return QE_PFX_VALUE_SPAWN_BLOCK;
    }
    return -1;
}

// Building the word byte by byte makes the result independent of the host's byte order and of the
// alignment of `bytes`. The caller must have checked that at + 3 is within the value.
uint32_t readWord(const uint8_t* bytes, uint32_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

float readFloat(const uint8_t* bytes, uint32_t at)
{
    const uint32_t word = readWord(bytes, at);
    float value;
    // Copies the bits without breaking the aliasing rules: bytes 00 00 80 3F give the word
    // 0x3F800000, which is 1.0f. NaN and infinity pass through unchanged.
    memcpy(&value, &word, sizeof(value));
    return value;
}

uint64_t readDoubleWord(const uint8_t* bytes, uint32_t at)
{
    // The low word comes first, and the high word is widened before the shift, since shifting a
    // 32-bit value by 32 is undefined.
    return uint64_t(readWord(bytes, at)) | uint64_t(readWord(bytes, at + 4)) << 32;
}

// Searches by the number itself, not by position, so rows may have gaps or any order. With a
// duplicate number the first row would win.
const Member* findMember(const Member* first, const Member* last, int32_t number)
{
    for (const Member* m = first; m != last; ++m)
        if (m->number == number)
            return m;
    return nullptr;
}

// The type and the length: a value shorter than its type is refused before anything reads it.
int32_t checkValue(const Member& member, const QePfxValue& value)
{
    const int32_t type = expectedType(member.kind);
    // A longer value is accepted and its tail ignored. Passing this test is what lets the later
    // reads go without length checks.
    if (value.type != type || value.bytes == nullptr || value.length < typeBytes(type))
        return QE_PFX_EDIT_TYPE_MISMATCH;
    return QE_PFX_EDIT_OK;
}

// The kinds both descriptions share; Complexity, Texture, Curve and SpawnBlock are the callers'.
void storePlain(uint8_t* desc, const Member& member, const QePfxValue& value)
{
    // Members are written through memcpy at a byte offset, so the row's kind must match the
    // member's real size: 16 bytes for Vector3, 4 for the others.
    uint8_t* at = desc + member.offset;
    switch (member.kind) {
    case MemberKind::Vector3: {
        const QeVector4 v{readFloat(value.bytes, 0), readFloat(value.bytes, 4), readFloat(value.bytes, 8), 0.0f};
        memcpy(at, &v, sizeof(v));
        break;
    }
    case MemberKind::Float: {
        const float f = readFloat(value.bytes, 0);
        memcpy(at, &f, sizeof(f));
        break;
    }
    case MemberKind::FloatSquared: {
        const float f = readFloat(value.bytes, 0);
        // A distance of 30 is stored as 900. The sign is lost, so -30 gives the same result.
        const float squared = f * f;
        memcpy(at, &squared, sizeof(squared));
        break;
    }
    case MemberKind::Unsigned: {
        const uint32_t u = readWord(value.bytes, 0);
        memcpy(at, &u, sizeof(u));
        break;
    }
    case MemberKind::Flag: {
        // Several parameters share this word, local space and screen pass among them, so it is
        // read, changed in one mask and written back to keep the other bits.
        uint32_t flags;
        memcpy(&flags, at, sizeof(flags));
        flags = value.bytes[0] != 0 ? (flags | member.flag) : (flags & ~member.flag);
        memcpy(at, &flags, sizeof(flags));
        break;
    }
    // The remaining kinds have no plain member to write; the setters deal with them before they
    // get here.
    default: break;
    }
}

// Id 0 keeps the look. Our descriptions draw with a material bound when the pack is read, not
// with a texture reference, so any other id needs the effect rebuilt.
int32_t setTexture(const QePfxValue& value)
{
    return readDoubleWord(value.bytes, 0) == 0 ? QE_PFX_EDIT_OK : QE_PFX_EDIT_REQUIRES_REBUILD;
}

// Nothing is written in either case: the emitter's complexity is fixed when its editor is made,
// and a change means another description type.
int32_t checkComplexity(const QePfxValue& value, uint32_t own)
{
    return readWord(value.bytes, 0) == own ? QE_PFX_EDIT_OK : QE_PFX_EDIT_REQUIRES_REBUILD;
}

} // namespace

QePfxEmitterEditor::QePfxEmitterEditor(uint32_t kind, bool owns) : complexity(kind), ownsCurves(owns) {}

// An editor without its own curves leaves the description's range alone, because its properties
// still index the pack's curves.
void QePfxEmitterEditor::bindAdvanced(QeRnAdvancedEmitterDesc& desc)
{
    if (ownsCurves)
        desc.setCurves(curves, kCurveSlots);
}

// Counts the taken slots, from 0 to 16, out of the mask; the curve contents are not looked at.
uint32_t QePfxEmitterEditor::curvesInUse() const
{
    return uint32_t(__builtin_popcount(curveMask));
}

// Looks up the row, checks the value, then acts, so an unknown number is reported as missing even
// when its value is malformed too.
int32_t QePfxEmitterEditor::setSimpleParameter(QeRnSimpleEmitterDesc& desc, int32_t number, const QePfxValue& value)
{
    const Member* member = findMember(kSimpleMembers, kSimpleMembers + sizeof(kSimpleMembers) / sizeof(Member), number);
    if (member == nullptr)
        return QE_PFX_EDIT_MISSING_PARAMETER;
    const int32_t checked = checkValue(*member, value);
    if (checked != QE_PFX_EDIT_OK)
        return checked;
    switch (member->kind) {
    case MemberKind::Complexity: return checkComplexity(value, QE_PFX_EMITTER_SIMPLE);
    case MemberKind::Texture: return setTexture(value);
    // The value has already passed the type check, so a wrongly typed one is still refused
    // although a good one changes nothing.
    case MemberKind::Unused: return QE_PFX_EDIT_OK;
    default: storePlain(reinterpret_cast<uint8_t*>(&desc), *member, value); return QE_PFX_EDIT_OK;
    }
}

int32_t QePfxEmitterEditor::setAdvancedParameter(QeRnAdvancedEmitterDesc& desc, int32_t number,
                                                 const QePfxValue& value)
{
    const Member* member =
        findMember(kAdvancedMembers, kAdvancedMembers + sizeof(kAdvancedMembers) / sizeof(Member), number);
    if (member == nullptr)
        return QE_PFX_EDIT_MISSING_PARAMETER;
    const int32_t checked = checkValue(*member, value);
    if (checked != QE_PFX_EDIT_OK)
        return checked;
    switch (member->kind) {
    case MemberKind::Complexity: return checkComplexity(value, QE_PFX_EMITTER_ADVANCED);
    case MemberKind::Texture: return setTexture(value);
    case MemberKind::Unused: return QE_PFX_EDIT_OK;
    case MemberKind::Curve: {
        // Curve rows hold the offset of a QeRnParticleProperty, so this cast is valid for them
        // alone. setCurve then changes the property in place.
        auto* property = reinterpret_cast<QeRnParticleProperty*>(reinterpret_cast<uint8_t*>(&desc) + member->offset);
        return setCurve(desc, *property, value);
    }
    case MemberKind::SpawnBlock: return setSpawnBlock(desc, value);
    default: storePlain(reinterpret_cast<uint8_t*>(&desc), *member, value); return QE_PFX_EDIT_OK;
    }
}

// A property that is a curve of this editor's holds a slot; going back to one key frees it.
int32_t QePfxEmitterEditor::setCurve(QeRnAdvancedEmitterDesc& desc, QeRnParticleProperty& property,
                                     const QePfxValue& value)
{
    const uint32_t keyCount = readWord(value.bytes, kCurveKeyCount);
    // The count comes from the value bytes and bounds the keys used below, so it is checked before
    // anything is changed.
    if (keyCount > KeyframeCurve::kMaxKeys)
        return QE_PFX_EDIT_TYPE_MISMATCH;
    // A curve property counts as holding a slot only if this editor owns curves and has the bit
    // set; a pack's property may index a pack curve instead. The range test must precede the
    // shift, which is undefined for large counts.
    const bool holdsSlot = ownsCurves && property.kind == QE_RN_PROPERTY_CURVE && property.value < kCurveSlots &&
                           (curveMask & (1u << property.value)) != 0;
    // Zero keys are treated like one: the first key value is read either way and becomes the
    // constant. Variance and blend values are not used on this path, and it works for editors
    // without curves too.
    if (keyCount <= 1) {
        // Only the bit is cleared. The old curve stays in the slot until a later edit overwrites
        // it.
        if (holdsSlot)
            curveMask = uint16_t(curveMask & ~(1u << property.value));
        property.kind = QE_RN_PROPERTY_CONSTANT;
        property.setConstant(readFloat(value.bytes, kCurveKeyValues));
        return QE_PFX_EDIT_OK;
    }
    if (!ownsCurves)
        return QE_PFX_EDIT_REQUIRES_REBUILD;
    // kCurveSlots stands for "no slot". A property that holds a slot reuses it; otherwise the loop
    // takes the lowest free one, so a mask of binary 0101 gives slot 1.
    uint32_t slot = holdsSlot ? property.value : kCurveSlots;
    for (uint32_t i = 0; slot == kCurveSlots && i < kCurveSlots; ++i)
        if ((curveMask & (1u << i)) == 0)
            slot = i;
    // The advanced table has seven Curve rows, so one description needs at most seven of the 16
    // slots. More Curve rows than slots would make this refusal reachable.
    if (slot == kCurveSlots)
        return QE_PFX_EDIT_REQUIRES_REBUILD;
    float times[KeyframeCurve::kMaxKeys], values[KeyframeCurve::kMaxKeys];
    // All key places are read, not just keyCount of them, so the full-size copies below never take
    // uninitialized floats. The length check has already covered these bytes.
    for (uint32_t k = 0; k < KeyframeCurve::kMaxKeys; ++k) {
        times[k] = readFloat(value.bytes, kCurveKeyTimes + 4 * k);
        values[k] = readFloat(value.bytes, kCurveKeyValues + 4 * k);
    }
    QeRnParticleCurve& curve = curves[slot];
    const float cycles = readFloat(value.bytes, kCurveCycles);
    // Setting the keys is the last step that can refuse the edit. The slot is marked and the
    // property switched only afterwards, so a refusal does not take a free slot.
    if (curve.keys.setKeys(times, values, keyCount, cycles) != QE_OK)
        return QE_PFX_EDIT_TYPE_MISMATCH;
    const float keep = readFloat(value.bytes, kCurveBlendKeep);
    curve.absoluteVariance = readFloat(value.bytes, kCurveAbsoluteVariance);
    curve.relativeVariance = readFloat(value.bytes, kCurveRelativeVariance);
    // The value carries the share to keep, and the curve stores the opposite share with the target
    // already multiplied by it: keep 0.25 and target 8 give an amount of 0.75 and a blendTarget of
    // 6.
    curve.blendAmount = 1.0f - keep;
    curve.blendTarget = (1.0f - keep) * readFloat(value.bytes, kCurveBlendTarget);
    memcpy(curve.keyTimes, times, sizeof(times));
    memcpy(curve.keyValues, values, sizeof(values));
    curve.cycles = cycles;
    // Mask bit, kind and index are set together; the next edit's holdsSlot test depends on all
    // three agreeing.
    curveMask = uint16_t(curveMask | (1u << slot));
    property.kind = QE_RN_PROPERTY_CURVE;
    property.value = slot;
    // QePfxEffectEdit::bind makes editors without calling bindAdvanced, so the range is set here
    // as well. Repeating it for a bound description gives the same range.
    desc.setCurves(curves, kCurveSlots);
    return QE_PFX_EDIT_OK;
}

// Words 0-2 the spawn offset, 3-5 its rotation, then the shape, its mode and its three extents.
int32_t QePfxEmitterEditor::setSpawnBlock(QeRnAdvancedEmitterDesc& desc, const QePfxValue& value)
{
    // The shape is the only word that can refuse the block, so it is tested before the first write
    // and the block is applied whole or not at all.
    const uint32_t shape = readWord(value.bytes, 4 * kSpawnShapeWord);
    if (shape < kFirstSpawnShape || shape > kLastSpawnShape)
        return QE_PFX_EDIT_TYPE_MISMATCH;
    // As byte offsets these are 0, 12 and 32.
    const uint32_t o = 4 * kSpawnOffsetWord, r = 4 * kSpawnRotationWord, e = 4 * kSpawnExtentsWord;
    desc.offset = QeVector4{readFloat(value.bytes, o), readFloat(value.bytes, o + 4), readFloat(value.bytes, o + 8), 0.0f};
    desc.rotation = QeVector4{readFloat(value.bytes, r), readFloat(value.bytes, r + 4), readFloat(value.bytes, r + 8), 0.0f};
    desc.spawnShape = shape;
    desc.shapeMode = readWord(value.bytes, 4 * kSpawnShapeModeWord);
    // Reads bytes 32, 36 and 40. The words after that, from byte 44 to the end of the 136, are not
    // used.
    for (uint32_t i = 0; i < 3; ++i)
        desc.shapeExtents[i] = readFloat(value.bytes, e + 4 * i);
    return QE_PFX_EDIT_OK;
}

// The effect has a single parameter and so no table; the checks that checkValue makes for emitters
// are repeated here by hand.
int32_t qePfxSetEffectParameter(uint8_t& loopFlag, int32_t number, const QePfxValue& value)
{
    if (number != 0)
        return QE_PFX_EDIT_MISSING_PARAMETER;
    if (value.type != QE_PFX_VALUE_BOOL || value.bytes == nullptr || value.length < 1)
        return QE_PFX_EDIT_TYPE_MISMATCH;
    // Any nonzero byte becomes exactly 1.
    loopFlag = value.bytes[0] != 0 ? 1 : 0;
    return QE_PFX_EDIT_OK;
}

} // namespace qevo
