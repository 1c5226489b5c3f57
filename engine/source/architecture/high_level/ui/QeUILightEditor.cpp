/*
 * Holds the lights a developer can edit, steps through them and the edit modes, and applies moves
 * and turns to the selected one. The camera's last published view is kept here so that a move can
 * be taken along it. One shared instance carries this state from call to call, so a selection made
 * earlier decides what a later transform changes. Text output goes to the attached rig store first
 * and falls back to the listed lights when the store writes nothing.
 */
#include "architecture/high_level/ui/QeUILightEditor.h"

#include "architecture/high_level/ui/QeUILightRigs.h"

#include "base/core/text/QeStringUtil.h"

#include <cmath>
#include <cstdio>

namespace qevo {

namespace {

constexpr float kFineScale = 0.1f;

// The sum is taken in 64 bits so a negative step cannot wrap an unsigned value. From 0 with step
// -1 and count 3, the remainder is -1 and adding 3 gives 2. `count` must not be zero.
uint32_t wrapStep(uint32_t value, int32_t step, uint32_t count)
{
    const int64_t next = (int64_t(value) + step) % int64_t(count);
    return uint32_t(next < 0 ? next + count : next);
}

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

QeUILightEditor& QeUILightEditor::instance()
{
    static QeUILightEditor editor;
    return editor;
}

void QeUILightEditor::setCameraView(const QeVector4& eye, const QeVector4& target)
{
    cameraEye = eye;
    cameraTarget = target;
    hasCamera = true;
}

bool QeUILightEditor::getCameraView(QeVector4* eye, QeVector4* target) const
{
    if (!hasCamera)
        return false;
    *eye = cameraEye;
    *target = cameraTarget;
    return true;
}

bool QeUILightEditor::addLight(const char* name, const QeVector4& position, const QeVector4& direction,
                               const QeVector4& colour)
{
    if (lightCount == kMaxLights)
        return false;
    Light& light = lights[lightCount++];
    qeStringCopy(light.name, name != nullptr ? name : "", sizeof(light.name));
    light.position = position;
    light.direction = direction;
    light.colour = colour;
    return true;
}

void QeUILightEditor::clearLights()
{
    lightCount = 0;
    selected = 0;
}

void QeUILightEditor::stepLight(int32_t step)
{
    if (lightCount != 0)
        selected = wrapStep(selected, step, lightCount);
}

void QeUILightEditor::stepEditMode(int32_t step)
{
    editMode = wrapStep(editMode, step, kEditModeCount);
}

bool QeUILightEditor::transformSelected(const QeVector4& move, const QeVector4& turn, bool fine, bool alongView)
{
    // An empty list ends here too, since `selected` is then 0.
    if (selected >= lightCount)
        return false;
    const float scale = fine ? kFineScale : 1.0f;
    Light& light = lights[selected];
    QeVector4 step = qeVec4Scale(move, scale);
    if (alongView && hasCamera) {
        // Forward is towards the target, sideways level with the ground.
        const QeVector4 forward = qeVec4Subtract(cameraTarget, cameraEye);
        const float length = qeVec3Length(forward);
        if (length > 0.0f) {
            const QeVector4 f = qeVec4Scale(forward, 1.0f / length);
            QeVector4 side = qeVec3Cross(f, QeVector4{0.0f, 1.0f, 0.0f, 0.0f});
            const float sideLength = qeVec3Length(side);
            // Looking along -z gives a side of +x. Looking straight up or down makes the cross
            // product zero, so the x axis stands in.
            side = sideLength > 0.0f ? qeVec4Scale(side, 1.0f / sideLength) : QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
            step = qeVec4Add(qeVec4Add(qeVec4Scale(side, step.x), QeVector4{0.0f, step.y, 0.0f, 0.0f}),
                             qeVec4Scale(f, step.z));
        }
    }
    switch (editMode) {
    case 0:
        light.position = qeVec4AddPoint(light.position, step);
        return move.x != 0.0f || move.y != 0.0f || move.z != 0.0f;
    case 1: {
        const float pitch = turn.x * scale, yaw = turn.y * scale;
        if (pitch == 0.0f && yaw == 0.0f)
            return false;
        // Yaw turns the vector about the y axis first, then pitch is added to its elevation. The
        // result is rebuilt from the two angles, so it has unit length whatever the old length
        // was. A yaw of a quarter turn takes (0, 0, 1) to (1, 0, 0).
        QeVector4 d = light.direction;
        const float cy = std::cos(yaw), sy = std::sin(yaw);
        d = QeVector4{d.x * cy + d.z * sy, d.y, -d.x * sy + d.z * cy, 0.0f};
        const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
        const float elevation = std::atan2(d.y, horizontal) + pitch;
        const float heading = std::atan2(d.x, d.z);
        light.direction = QeVector4{std::cos(elevation) * std::sin(heading), std::sin(elevation),
                                    std::cos(elevation) * std::cos(heading), 0.0f};
        return true;
    }
    default:
        light.colour = QeVector4{clamp01(light.colour.x + step.x), clamp01(light.colour.y + step.y),
                                 clamp01(light.colour.z + step.z), light.colour.w};
        return move.x != 0.0f || move.y != 0.0f || move.z != 0.0f;
    }
}

void QeUILightEditor::setEnabled(bool on)
{
    enabled = on;
    // An unselected store reports -1, so a step of +1 lands on screen 0.
    if (on && rigStore != nullptr && rigStore->getSelectedScreen() < 0)
        rigStore->selectScreen(1);
}

uint32_t QeUILightEditor::dumpText(char* out, uint32_t size) const
{
    if (out == nullptr || size == 0)
        return 0;
    // The rig store appends after text already in the buffer, so the buffer has to be terminated
    // before it is handed over.
    out[0] = '\0';
    if (rigStore != nullptr) {
        const uint32_t written = rigStore->dumpLightRigXml(out, size);
        if (written != 0)
            return written;
    }
    if (lightCount == 0) // no rig to write
        return 0;
    uint32_t used = 0;
    auto append = [&](const char* format, auto... args) {
        if (used + 1 >= size)
            return;
        const int n = std::snprintf(out + used, size - used, format, args...);
        // snprintf returns the full length even when it cuts the text. With size 10, 4 used and 20
        // wanted, `used` stops at 9 and later appends do nothing.
        if (n > 0)
            used = used + uint32_t(n) < size ? used + uint32_t(n) : size - 1;
    };
    append("<ui_lights>\n");
    for (uint32_t i = 0; i < lightCount; ++i) {
        const Light& l = lights[i];
        append("  <light name=\"%s\" position=\"%g %g %g\" direction=\"%g %g %g\" colour=\"%g %g %g\"/>\n", l.name,
               double(l.position.x), double(l.position.y), double(l.position.z), double(l.direction.x),
               double(l.direction.y), double(l.direction.z), double(l.colour.x), double(l.colour.y), double(l.colour.z));
    }
    append("</ui_lights>\n");
    return used;
}

} // namespace qevo
