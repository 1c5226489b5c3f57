// Light rigs: the store, the rig transform and the sixteen light registers, the editor's edits
// and the XML dump.
#include "architecture/high_level/ui/QeUILightRigs.h"

#include "architecture/high_level/ui/QeUIRenderPlugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace qevo {

// Limits in radians for the cone's half-angles, about 1.4 and 88 degrees. Their cosines, about
// 0.9997 and 0.032, stay above zero.
static constexpr float kConeMinAngle = 0.025f;
static constexpr float kConeMaxAngle = 1.5386f;

// The lights start zeroed with no present bits, so whatever the layout leaves unset is filled from
// the defaults when the rig is first applied. A position w of 1 makes a perspective rig follow the
// camera.
static QeUILightRig emptyRig(uint32_t id, bool orthographic)
{
    QeUILightRig rig{};
    rig.id = id;
    rig.position = QeVector4{0, 0, 0, 1};
    rig.rotation = QeVector4{0, 0, 0, 1};
    rig.ambient = QeVector4{1, 1, 1, 1};
    rig.orthographic = orthographic ? 1 : 0;
    return rig;
}

static QeUILight light(const QeVector4& direction, const QeVector4& position, const QeVector4& colour,
                       const QeVector4& attenuation, const QeVector4& cone, uint32_t present)
{
    return QeUILight{present, direction, position, colour, attenuation, cone};
}

QeUILightRigStore::QeUILightRigStore()
{
    // Entry 0 serves perspective bindings and entry 1 orthographic ones. The id of 0 is a
    // placeholder that rigForBinding overwrites in its copy. In each cone, x and y are the cosines
    // of the outer and inner angles (0.9397 and 0.9848 are 20 and 10 degrees) and w is the light
    // type.
    defaults[0] = emptyRig(0, false);
    defaults[0].lights[0] = light({0.5774f, -0.5774f, -0.5774f, 1}, {0, 0, 1.5f, 1}, {1, 1, 1, 1}, {0, 0, 0.1f, 6},
                                  {0.9397f, 0.9848f, 1, 2}, kQeUILightHasAll);
    defaults[0].lights[1] = light({0, 0, -1, 1}, {5, -2, 3.5f, 1}, {0.8f, 0.8f, 1, 1}, {0, 0, 0.1f, 6},
                                  {0.9397f, 0.9848f, 1, 2}, kQeUILightHasAll);
    defaults[0].lights[2] = light({0, 0, -1, 1}, {3, 0.5f, 1, 1}, {1, 0.8f, 0.8f, 1}, {0, 0, 0.1f, 2.5f}, {0, 0, 1, 1},
                                  29);
    defaults[1] = emptyRig(0, true);
    defaults[1].lights[0] = light({-0.43f, 0.39f, -0.82f, 0}, {-0.17f, -0.11f, 0.56f, 0}, {1, 1, 1, 0},
                                  {0, 0, 0.82f, 4.33f}, {0.77f, 0.86f, 1.777778f, 2}, kQeUILightHasAll);
    defaults[1].lights[1] = light({-0.25f, 0.86f, -0.44f, 1}, {1, -0.34f, 0.66f, 0}, {0, 0, 0.8f, 0},
                                  {0, 0, 0.1f, 5.18f}, {0.92f, 0.96f, 1.777778f, 2}, kQeUILightHasAll);
    defaults[1].lights[2] = light({0.07f, 0.1f, -0.99f, 1}, {-0.28f, -0.66f, 0.66f, 0}, {0.8f, 0.8f, 1, 1},
                                  {0, 0, 0.1f, 5.17f}, {0.72f, 0.84f, 1.777778f, 2}, 29);
}

// A rig is keyed by id and projection together, so one id can have a perspective and an
// orthographic rig side by side. Null means that the table is full and the pair is not in it.
QeUILightRig* QeUILightRigStore::findOrCreate(uint32_t rigId, bool orthographic)
{
    for (uint32_t i = 0; i < rigCount; ++i) {
        if (rigs[i].id == rigId && (rigs[i].orthographic != 0) == orthographic)
            return &rigs[i];
    }
    if (rigCount == kMaxRigs)
        return nullptr;
    rigs[rigCount] = emptyRig(rigId, orthographic);
    return &rigs[rigCount++];
}

const QeUILightRig* QeUILightRigStore::findRig(uint32_t rigId, bool orthographic) const
{
    for (uint32_t i = 0; i < rigCount; ++i) {
        if (rigs[i].id == rigId && (rigs[i].orthographic != 0) == orthographic)
            return &rigs[i];
    }
    return nullptr;
}

// Leaves the lights alone, so the header and the lights of a rig may be set in either order;
// whichever comes first creates the rig.
bool QeUILightRigStore::setRigHeader(uint32_t rigId, bool orthographic, const QeVector4& position,
                                     const QeVector4& rotation, const QeVector4& ambient)
{
    QeUILightRig* rig = findOrCreate(rigId, orthographic);
    if (rig == nullptr)
        return false;
    rig->position = position;
    rig->rotation = rotation;
    rig->ambient = ambient;
    return true;
}

bool QeUILightRigStore::setRigLight(uint32_t rigId, bool orthographic, uint32_t index, uint32_t present,
                                    const QeVector4& direction, const QeVector4& position, const QeVector4& colour,
                                    const QeVector4& attenuation, const QeVector4& cone)
{
    // The index is checked before the lookup so that a bad one does not use up a rig slot.
    QeUILightRig* rig = index < 3 ? findOrCreate(rigId, orthographic) : nullptr;
    if (rig == nullptr)
        return false;
    QeUILight& l = rig->lights[index];
    l.present = present & kQeUILightHasAll;
    l.direction = direction;
    l.position = position;
    // Squaring takes the authored colour roughly from gamma to linear space: 0.5 is stored as
    // 0.25. The w is kept as given. Defaults and editor changes do not pass through here and are
    // used as they stand.
    l.colour = QeVector4{colour.x * colour.x, colour.y * colour.y, colour.z * colour.z, colour.w};
    l.attenuation = attenuation;
    l.cone = cone;
    if (l.cone.z == 0.0f)
        l.cone.z = 1.0f;
    return true;
}

// An orthographic binding takes the orthographic rig of its id at once, or else falls back to a
// perspective one; a perspective binding accepts nothing but a perspective rig. When neither is
// found, a copy of the matching defaults is added under the id, so the next call finds it. Null is
// returned when that copy is needed and the table is full.
QeUILightRig* QeUILightRigStore::rigForBinding(uint32_t rigId, bool orthographic)
{
    QeUILightRig* found = nullptr;
    for (uint32_t i = 0; i < rigCount; ++i) {
        if (rigs[i].id != rigId)
            continue;
        if (orthographic && rigs[i].orthographic != 0)
            return &rigs[i];
        if (rigs[i].orthographic == 0)
            found = &rigs[i];
    }
    if (found != nullptr || rigCount == kMaxRigs)
        return found;
    rigs[rigCount] = defaults[orthographic ? 1 : 0];
    rigs[rigCount].id = rigId;
    return &rigs[rigCount++];
}

// Marking everything present at the end makes later calls leave the light alone, so editor changes
// survive. A bit that cycleType clears brings the default value back on the next apply.
static void completeFrom(QeUILight& l, const QeUILight& def)
{
    if ((l.present & kQeUILightHasPosition) == 0)
        l.position = def.position;
    if ((l.present & kQeUILightHasDirection) == 0)
        l.direction = def.direction;
    if ((l.present & kQeUILightHasColour) == 0)
        l.colour = def.colour;
    if ((l.present & kQeUILightHasAttenuation) == 0)
        l.attenuation = def.attenuation;
    if ((l.present & kQeUILightHasCone) == 0)
        l.cone = def.cone;
    l.present = kQeUILightHasAll;
}

// Rz Ry Rx of the rig's angles (radians), row vectors.
static QeMatrix4 rigRotation(const QeVector4& angles)
{
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    const QeMatrix4 rz{{QeVector4{cz, sz, 0, 0}, QeVector4{-sz, cz, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, 0, 0, 1}}};
    const QeMatrix4 ry{{QeVector4{cy, 0, -sy, 0}, QeVector4{0, 1, 0, 0}, QeVector4{sy, 0, cy, 0}, QeVector4{0, 0, 0, 1}}};
    const QeMatrix4 rx{{QeVector4{1, 0, 0, 0}, QeVector4{0, cx, sx, 0}, QeVector4{0, -sx, cx, 0}, QeVector4{0, 0, 0, 1}}};
    // With row vectors the leftmost factor acts first: the turn about z, then y, then x.
    QeMatrix4 zy, zyx;
    qeMatrixMultiply(&zy, rz, ry);
    qeMatrixMultiply(&zyx, zy, rx);
    return zyx;
}

// A zero vector stays zero instead of being divided by its length. The w of the result is 0 in
// both cases.
static QeVector4 normalised3(const QeVector4& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f)
        return QeVector4{0, 0, 0, 0};
    return QeVector4{v.x / length, v.y / length, v.z / length, 0};
}

// Writes one half of the binding's constants per call and counts `changed` down, so the caller has
// to pass the two halves in turn for both to receive a change. Sixteen registers are filled: five
// per light (position, direction, colour, attenuation, cone) and the ambient colour in the last.
// Light 2, for example, starts at register 10. Nothing is written once `changed` is 0.
void QeUILightRigStore::applyLightRig(QeUILightBinding& binding, uint32_t rigId, const QeMatrix4& world, uint32_t half)
{
    if (binding.changed == 0 || half > 1)
        return;
    const QeUILightRig& def = defaults[binding.orthographic ? 1 : 0];
    QeUILightRig* rig = rigForBinding(rigId, binding.orthographic);
    if (rig != nullptr) {
        for (uint32_t i = 0; i < 3; ++i)
            completeFrom(rig->lights[i], def.lights[i]);
    }
    QeVector4* out = binding.lightConstants[half];
    if (rig == nullptr) {
        // No room for a rig: the camera itself places the default lights, without ambient light.
        for (uint32_t i = 0; i < 3; ++i) {
            const QeUILight& l = def.lights[i];
            out[i * 5 + 0] = qeMatrixTransformPoint(world, QeVector4{l.position.x, l.position.y, l.position.z, 1});
            out[i * 5 + 0].w = 0;
            out[i * 5 + 1] = normalised3(qeMatrixTransformPoint(world, QeVector4{l.direction.x, l.direction.y, l.direction.z, 0}));
            out[i * 5 + 2] = l.colour;
            out[i * 5 + 3] = l.attenuation;
            out[i * 5 + 4] = l.cone;
        }
        out[15] = QeVector4{0, 0, 0, 1};
        --binding.changed;
        return;
    }

    QeMatrix4 transform = rigRotation(rig->rotation);
    transform.row[3] = QeVector4{rig->position.x, rig->position.y, rig->position.z, 1};
    // A perspective rig whose position w is 1 is placed relative to `world`: its own rotation and
    // offset apply first, then `world`. Other rigs keep their own transform alone.
    if (!binding.orthographic && rig->position.w == 1.0f) {
        QeMatrix4 placed;
        qeMatrixMultiply(&placed, transform, world);
        transform = placed;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        const QeUILight& l = rig->lights[i];
        QeVector4 position = l.position;
        // A w of 1 marks a light position as relative to the rig; with another value it is used as
        // given. The flag is for this choice alone, so w is cleared before the register is
        // written.
        if (position.w == 1.0f)
            position = qeMatrixTransformPoint(transform, QeVector4{position.x, position.y, position.z, 1});
        position.w = 0;
        QeVector4 direction = l.direction;
        // Directions carry the same flag. One without it is passed on as stored and is not
        // normalised.
        if (direction.w == 1.0f)
            direction = normalised3(qeMatrixTransformPoint(transform, QeVector4{direction.x, direction.y, direction.z, 0}));
        direction.w = 0;
        out[i * 5 + 0] = position;
        out[i * 5 + 1] = direction;
        out[i * 5 + 2] = l.colour;
        out[i * 5 + 3] = l.attenuation;
        out[i * 5 + 4] = l.cone;
    }
    out[15] = rig->ambient;
    // The editor reaches a rig through this pointer, so a screen has nothing to edit until its rig
    // has been applied once.
    binding.rig = rig;
    --binding.changed;
}

// The pointer itself is kept, so the binding must stay alive until removeBinding. A null binding,
// or one more than the table holds, is dropped without a report.
void QeUILightRigStore::addBinding(QeUILightBinding* binding)
{
    if (binding != nullptr && bindingCount < kMaxBindings)
        bindings[bindingCount++] = binding;
}

void QeUILightRigStore::removeBinding(QeUILightBinding* binding)
{
    for (uint32_t i = 0; i < bindingCount; ++i) {
        if (bindings[i] != binding)
            continue;
        for (uint32_t j = i + 1; j < bindingCount; ++j)
            bindings[j - 1] = bindings[j];
        --bindingCount;
        // The selection is an index, so it may now lie past the end. With three bindings and the
        // last one selected, removing one leaves two, and the selection goes back to 0; with none
        // left it becomes -1. An unselected -1 passes through unchanged.
        if (selectedScreen >= int32_t(bindingCount))
            selectedScreen = bindingCount == 0 ? -1 : 0;
        // The parameter list describes the selected screen's rig, which may have changed with the
        // removal.
        buildParams();
        return;
    }
}

// Null when no screen is selected or when the selected binding has not had a rig applied yet.
QeUILightRig* QeUILightRigStore::selectedRig() const
{
    if (selectedScreen < 0 || selectedScreen >= int32_t(bindingCount))
        return nullptr;
    return const_cast<QeUILightRig*>(bindings[selectedScreen]->rig);
}

// The type is stored as a float in the cone's w. Going through a signed integer turns a negative
// value into a very large unsigned one, which matches none of the known types.
static uint32_t lightType(const QeUILight& l)
{
    return uint32_t(int32_t(l.cone.w));
}

// Lists what can be edited on the selected rig, in the order selectParam steps through it. The
// list depends on the light types: three rig entries, then for each light its type followed by 4
// entries for a point light, 6 for a spot or 2 for a directional one. One light of each type gives
// 3 + 5 + 7 + 3 = 18.
void QeUILightRigStore::buildParams()
{
    paramCount = 0;
    const QeUILightRig* rig = selectedRig();
    if (rig == nullptr)
        return;
    auto add = [&](QeUILightParam kind, uint8_t index) {
        if (paramCount < kMaxParams)
            params[paramCount++] = Param{kind, index};
    };
    add(kQeUIParamRigPosition, 0);
    add(kQeUIParamRigRotation, 0);
    add(kQeUIParamAmbient, 0);
    for (uint8_t i = 0; i < 3; ++i) {
        add(kQeUIParamLightType, i);
        switch (lightType(rig->lights[i])) {
        case kQeUILightPoint:
            for (QeUILightParam p : {kQeUIParamLightPosition, kQeUIParamAttenuation, kQeUIParamRange, kQeUIParamLightColour})
                add(p, i);
            break;
        case kQeUILightSpot:
            for (QeUILightParam p : {kQeUIParamLightPosition, kQeUIParamLightDirection, kQeUIParamCone,
                                     kQeUIParamAttenuation, kQeUIParamRange, kQeUIParamLightColour})
                add(p, i);
            break;
        case kQeUILightDirectional:
            add(kQeUIParamLightDirection, i);
            add(kQeUIParamLightColour, i);
            break;
        default:
            break;
        }
    }
    // Changing a spot to a directional light shortens the list, which can leave the old index past
    // its end.
    if (selectedParam >= paramCount)
        selectedParam = 0;
}

void QeUILightRigStore::selectScreen(int32_t delta)
{
    if (bindingCount == 0)
        return;
    const int32_t n = int32_t(bindingCount);
    // Adding n before the second remainder keeps a backward step in range: from 0 with -1 and
    // three screens, -1 becomes 2. From -1, a step of +1 selects screen 0.
    selectedScreen = ((selectedScreen + delta) % n + n) % n;
    selectedParam = 0;
    buildParams();
}

void QeUILightRigStore::selectParam(int32_t delta)
{
    // A type edit or a newly applied rig changes the list, so it is rebuilt before the index is
    // wrapped to its length.
    buildParams();
    if (paramCount == 0)
        return;
    const int32_t n = int32_t(paramCount);
    selectedParam = uint32_t(((int32_t(selectedParam) + delta) % n + n) % n);
}

static float clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

static QeVector4 editedColour(const QeVector4& c, float x, float y, float z)
{
    return QeVector4{clamp01(c.x + x), clamp01(c.y - z), clamp01(c.z - y), 1.0f};
}

static float clampConeAngle(float a)
{
    return a < kConeMinAngle ? kConeMinAngle : a > kConeMaxAngle ? kConeMaxAngle : a;
}

// Steps from directional to point to spot and back to directional; an unknown type becomes a spot.
// The present bits follow the fields the new type uses, and a cleared bit lets the next apply
// replace that field with its default. The cone's bit is left alone, because losing it would also
// lose the type in w.
static void cycleType(QeUILight& l)
{
    switch (lightType(l)) {
    case kQeUILightDirectional:
        l.present = (l.present & ~uint32_t(kQeUILightHasDirection)) | kQeUILightHasPosition | kQeUILightHasAttenuation;
        l.cone.w = float(kQeUILightPoint);
        break;
    case kQeUILightPoint:
        // A spot cannot shine along a zero vector, and normalising would leave it zero. It gets -z
        // relative to the rig and a cone of 20 degrees outer, 10 inner.
        if (l.direction.x == 0.0f && l.direction.y == 0.0f && l.direction.z == 0.0f) {
            l.direction = QeVector4{0, 0, -1, 1};
            l.cone = QeVector4{0.9397f, 0.9848f, 0, 2};
        }
        l.present |= kQeUILightHasDirection;
        l.cone.w = float(kQeUILightSpot);
        break;
    case kQeUILightSpot:
        if (l.direction.x == 0.0f && l.direction.y == 0.0f && l.direction.z == 0.0f)
            l.direction = QeVector4{0, 0, -1, 1};
        l.present = (l.present | kQeUILightHasDirection) & ~uint32_t(kQeUILightHasPosition | kQeUILightHasAttenuation);
        l.cone.w = float(kQeUILightDirectional);
        break;
    default:
        l.cone.w = float(kQeUILightSpot);
        break;
    }
}

// Changes the rig itself, not the binding's constants; these follow when applyLightRig next runs
// for the binding. Without a selected rig nothing happens.
void QeUILightRigStore::editSelectedParam(float x, float y, float z, bool leftShoulder, bool rightShoulder)
{
    QeUILightRig* rig = selectedRig();
    if (rig == nullptr)
        return;
    // The list may date from before the last type change, so it is rebuilt before the index is
    // used.
    buildParams();
    if (selectedParam >= paramCount)
        return;
    const Param param = params[selectedParam];
    QeUILightBinding& binding = *bindings[selectedScreen];
    QeUILight& l = rig->lights[param.light];
    // Orthographic scenes take the stick's z as downward movement and its y as depth: an input of
    // (0, 0, 1) moves by (0, -1, 0).
    const QeVector4 move = binding.orthographic ? QeVector4{x, -z, y, 0} : QeVector4{x, y, z, 0};
    switch (param.kind) {
    case kQeUIParamRigPosition:
        rig->position = QeVector4{rig->position.x + move.x, rig->position.y + move.y, rig->position.z + move.z,
                                  rig->position.w};
        break;
    case kQeUIParamRigRotation:
        rig->rotation = QeVector4{rig->rotation.x - z, rig->rotation.y - x, rig->rotation.z, rig->rotation.w};
        break;
    case kQeUIParamAmbient:
        rig->ambient = editedColour(rig->ambient, x, y, z);
        break;
    case kQeUIParamLightType:
        // The sticks do nothing on this entry. Leaving here skips the rewrite below, as nothing
        // has changed.
        if (!leftShoulder && !rightShoulder)
            return;
        cycleType(l);
        break;
    case kQeUIParamLightPosition:
        l.position = QeVector4{l.position.x + move.x, l.position.y + move.y, l.position.z + move.z, l.position.w};
        break;
    case kQeUIParamLightDirection: {
        QeMatrix4 turn = rigRotation(QeVector4{-z, -x, 0, 0});
        const QeVector4 d = normalised3(qeMatrixTransformPoint(turn, QeVector4{l.direction.x, l.direction.y, l.direction.z, 0}));
        // The turned direction is normalised again, and the old w is put back because it says
        // whether the direction is relative to the rig.
        l.direction = QeVector4{d.x, d.y, d.z, l.direction.w};
        break;
    }
    case kQeUIParamAttenuation:
        // The three factors sit in x, y and z and the range in w. None may fall below zero.
        l.attenuation.x = std::fmax(0.0f, l.attenuation.x + x);
        l.attenuation.y = std::fmax(0.0f, l.attenuation.y + z);
        l.attenuation.z = std::fmax(0.0f, l.attenuation.z + y);
        break;
    case kQeUIParamRange:
        l.attenuation.w = std::fmax(0.0f, l.attenuation.w + x);
        break;
    case kQeUIParamCone: {
        // The cone holds cosines, so the edit converts them to angles, adds a tenth of the input
        // and converts back. The inner angle may not exceed the outer; when they cross, the one
        // pushed harder wins and the other follows. From 20 and 10 degrees (0.349 and 0.175), an x
        // of -2 brings the outer to 0.149 and pulls the inner down with it.
        float outer = clampConeAngle(std::acos(l.cone.x) + 0.1f * x);
        float inner = clampConeAngle(std::acos(l.cone.y) + 0.1f * z);
        if (inner > outer) {
            if (std::fabs(x) > std::fabs(z))
                inner = outer;
            else
                outer = inner;
        }
        l.cone.x = std::cos(outer);
        l.cone.y = std::cos(inner);
        break;
    }
    case kQeUIParamLightColour:
        l.colour = editedColour(l.colour, x, y, z);
        break;
    }
    // Restarts the countdown in applyLightRig, so that the edit is written to the constants again.
    binding.changed = kQeUILightHalvesToWrite;
}

namespace {

// Appends formatted lines to a bounded buffer, each line formatted on its own first.
class DumpWriter {
public:
    DumpWriter(char* out, uint32_t capacity) : out(out), capacity(capacity)
    {
        // Text already in the buffer is kept and appended to, so the buffer must hold a terminated
        // string on entry. The search stops at capacity - 1, which leaves room for the terminator.
        used = capacity != 0 ? uint32_t(strnlen(out, capacity - 1)) : 0;
        start = used;
    }
    template <class... Args>
    void line(const char* format, Args... args)
    {
        char buffer[QeUILightRigStore::kDumpLine];
        const int n = snprintf(buffer, sizeof buffer, format, args...);
        if (n <= 0 || capacity == 0)
            return;
        // snprintf returns the length it wanted, so a line longer than the local buffer is counted
        // at the buffer's size less the terminator.
        const uint32_t length = uint32_t(n) < sizeof buffer ? uint32_t(n) : uint32_t(sizeof buffer) - 1;
        // `used` never passes capacity - 1, so this cannot go below zero. Once the output is full,
        // `room` is 0 and further lines add nothing.
        const uint32_t room = capacity - 1 - used;
        const uint32_t take = length < room ? length : room;
        memcpy(out + used, buffer, take);
        used += take;
        out[used] = 0;
    }
    void vector(const char* indent, const char* name, const QeVector4& v)
    {
        // Two decimals are written, so a cone cosine of 0.9397 appears as 0.94.
        line("%s<Attribute Name=\"%s\" ValueType=\"vector4\" Value=\"%.2f,%.2f,%.2f,%.2f\" />\n", indent, name,
             double(v.x), double(v.y), double(v.z), double(v.w));
    }
    uint32_t appended() const { return used - start; }

private:
    char* out;
    uint32_t capacity;
    uint32_t used;
    uint32_t start;
};

} // namespace

// Appends the selected rig and returns the characters added, not the total length. It returns 0
// and leaves the buffer untouched when no rig is selected, which is how dumpText knows to write
// its own list.
uint32_t QeUILightRigStore::dumpLightRigXml(char* out, uint32_t capacity) const
{
    const QeUILightRig* rig = selectedRig();
    if (rig == nullptr || out == nullptr || capacity == 0)
        return 0;
    DumpWriter w(out, capacity);
    static const char* const kRigIndent = "        ";
    static const char* const kLightIndent = "       ";
    w.line("screen: %s\n\n\n", "unknown");
    w.line("<Attribute Name=\"lightrig\" ValueType=\"lightrig_structure\">\n");
    w.line("    <Attributes>\n");
    w.vector(kRigIndent, "position", rig->position);
    w.vector(kRigIndent, "rotation", rig->rotation);
    w.vector(kRigIndent, "ambientColour", rig->ambient);
    w.line("    </Attributes>\n");
    w.line("</Attribute>\n");
    for (uint32_t i = 0; i < 3; ++i) {
        const QeUILight& l = rig->lights[i];
        const uint32_t type = lightType(l);
        // A light of unknown type is left out, but the others keep their own numbers in the names.
        if (type > kQeUILightSpot)
            continue;
        w.line("<Attribute Name=\"light%u\" ValueType=\"light_structure\">\n", i);
        w.line("    <Attributes>\n");
        // Fields the type does not use are omitted, matching what buildParams offers for editing.
        // The cone is written for every listed type because its w carries the type.
        if (type != kQeUILightDirectional)
            w.vector(kLightIndent, "position", l.position);
        if (type != kQeUILightPoint)
            w.vector(kLightIndent, "direction", l.direction);
        if (type != kQeUILightDirectional)
            w.vector(kLightIndent, "attenuation", l.attenuation);
        w.vector(kLightIndent, "cone", l.cone);
        w.vector(kLightIndent, "colour", l.colour);
        w.line("    </Attributes>\n");
        w.line("</Attribute>\n");
    }
    w.line("\n");
    return w.appended();
}

} // namespace qevo
