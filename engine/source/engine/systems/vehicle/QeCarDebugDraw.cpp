// Car 0's diagnostic drawing through the debug-draw recorder of the calling thread: surface-grip
// and engine-speed history graphs, the chassis axes with a line through each wheel and each
// wheel's last ground probe, and a screen-space friction circle per wheel, each switched by a
// feature flag of the handling. The probes run in the car jobs, whose threads record nothing:
// their segments are kept and drawn here, one step late. Each
// car keeps its own histories, so no buffer outlives the pool of the car that first drew.
#include "engine/systems/vehicle/QeCar.h"

#include "base/core/text/QeString.h"
#include "engine/systems/vehicle/QeCarDivide.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"
#include "physics/world/world/QePhysicsBody.h"
#include "renderer/device/debug/QeDebugDraw.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Advances the car's history rows and draws the views whose feature flags are set. debugDraw
// pushes the new grip and engine-speed samples first, even when the calling thread has no
// recorder, and then draws through that thread's context. Graph and axis lines go from car space
// through at() with the chassis matrix, while the friction circles are placed directly in screen
// coordinates. The enumerators are the numbers passed to featureFlag.
enum QeCarDebugFlag : uint32_t {
    QE_CAR_DEBUG_AXES = 0,
    QE_CAR_DEBUG_ENGINE = 1,
    QE_CAR_DEBUG_GRIP = 4,
    QE_CAR_DEBUG_FRICTION = 7,
};

constexpr uint32_t kSamples = QE_CAR_DEBUG_SAMPLES;
constexpr uint32_t kBlue = 0xc80000ffu, kGreen = 0xc800ff00u, kRed = 0xc8ff0000u;
constexpr uint32_t kGrey = 0xff808080u, kPink = 0x80ff8080u;
constexpr uint8_t kScreenMode = 3;
constexpr float kScreenDepth = 0.2f;
const char kGroup[] = "CarDebugDraw";

float graphX(uint32_t j)
{
    // Sample 0, the oldest, sits at x = 2, and each later one lies 1/32 further towards negative
    // x: sample 64 is at 0 and sample 127 at -1.96875, where drawGraph starts its base line.
    return 2.0f - float(j) / 32.0f;
}

void pushSample(float* row, float sample)
{
    // The two ranges overlap, which memmove allows and memcpy does not. Shifting keeps the row in
    // time order, newest last, without a write index.
    std::memmove(row, row + 1, (kSamples - 1) * sizeof(float));
    row[kSamples - 1] = sample;
}

QeVector4 at(const QeMatrix4& m, float x, float y, float z)
{
    return QeVector4{m.row[3].x + m.row[0].x * x + m.row[1].x * y + m.row[2].x * z,
                     m.row[3].y + m.row[0].y * x + m.row[1].y * y + m.row[2].y * z,
                     m.row[3].z + m.row[0].z * x + m.row[1].z * y + m.row[2].z * z, 1.0f};
}

void drawLine(QeDebugDrawContext& c, const QeVector4& a, const QeVector4& b)
{
    const QeVector4 points[2] = {a, b};
    c.drawLines(points, 2);
}

void drawGraph(QeDebugDrawContext& c, const QeMatrix4& m, const float* row, float base)
{
    for (uint32_t j = 0; j + 1 < kSamples; ++j) {
        // Both ends of a segment use sample j, so the graph is a row of level steps. A sample of 0
        // gives height 1 and a sample of 1 gives 1.5, so the grip base line marks zero and the
        // engine one marks a sample of 1.
        const float h = 1.0f + 0.5f * row[j];
        drawLine(c, at(m, graphX(j), h, 0.0f), at(m, graphX(j + 1), h, 0.0f));
    }
    drawLine(c, at(m, -1.96875f, base, 0.0f), at(m, 2.0f, base, 0.0f));
}

} // namespace

void QeCar::debugDraw(float)
{
    const QeCarHandling& h = handlingCopy;
    const bool axes = h.featureFlag(QE_CAR_DEBUG_AXES), engineGraph = h.featureFlag(QE_CAR_DEBUG_ENGINE);
    const bool grip = h.featureFlag(QE_CAR_DEBUG_GRIP), friction = h.featureFlag(QE_CAR_DEBUG_FRICTION);
    if (!axes && !engineGraph && !grip && !friction)
        return;
    // A flat view of the rows: 0 to 3 hold the wheels' grip, 4 the engine speed.
    float* history = &debugHistory[0][0];
    {
        if (grip)
            for (uint32_t w = 0; w < QE_CAR_WHEELS; ++w)
                pushSample(history + w * kSamples, wheels[w].surface != nullptr ? 0.5f * wheels[w].surface->grip : 0.0f);
        if (engineGraph)
            pushSample(history + 4 * kSamples, qeCarDivide(powerUnit.speed, powerUnit.maximumSpeed));
    }
    QeDebugDrawContext* c = QeDebugDraw::instance().getThreadContext();
    if (c == nullptr)
        return;
    QeMatrix4 m = bodyState.matrix;
    if (chassisBody != nullptr)
        chassisBody->getWorldMatrix(&m);
    c->resetTransform();
    if (grip)
        for (uint32_t w = 0; w < QE_CAR_WHEELS; ++w) {
            c->setColour(w < 2 ? kBlue : kGreen);
            drawGraph(*c, m, history + w * kSamples, 1.0f);
        }
    if (engineGraph) {
        c->setColour(kBlue);
        drawGraph(*c, m, history + 4 * kSamples, 1.5f);
    }
    if (axes) {
        c->setColour(kBlue);
        drawLine(*c, at(m, -5, 0, 0), at(m, 5, 0, 0));
        drawLine(*c, at(m, 0, -5, 0), at(m, 0, 5, 0));
        drawLine(*c, at(m, 0, 0, -5), at(m, 0, 0, 5));
        c->setColour(kRed);
        for (const QeCarWheel& w : wheels) {
            const float restY = w.mount.y - w.minHeight;
            drawLine(*c, at(m, w.mount.x - 5, restY + w.compression, w.mount.z),
                     at(m, w.mount.x + 5, restY + w.compression, w.mount.z));
        }
        c->setColour(kGreen);
        for (const QeCarWheel& w : wheels)
            drawLine(*c, w.probeTop, w.probeBottom);
    }
    if (friction && QeDebugDraw::instance().isGroupEnabled(kGroup)) {
        c->pushGroup(QeFixedString32(kGroup));
        c->setMode(kScreenMode);
        for (const QeCarWheel& w : wheels) {
            const float cx = w.mount.x < 0.0f ? 0.4f : -0.6f;
            const float cy = w.mount.z > 0.0f ? 0.4f : -0.6f;
            const float k = w.steerCos, s = w.steerSin;
            auto place = [&](float a, float b) {
                // Turns the point by the steering angle before scaling it, so the circle's upright
                // line and the force lines turn with the wheel.
                return QeVector4{cx + 0.09375f * (k * a - s * b), cy + 0.15f * (s * a + k * b), kScreenDepth, 1.0f};
            };
            c->setColour(kGrey);
            drawLine(*c, place(0, -1), place(0, 1));
            for (uint32_t i = 0; i < 20; ++i) {
                // The modulo makes the last segment end at angle 0 exactly, which closes the
                // circle.
                const float t0 = float(i) * 3.14159265f / 10.0f, t1 = float((i + 1) % 20) * 3.14159265f / 10.0f;
                drawLine(*c, place(std::cos(t0), std::sin(t0)), place(std::cos(t1), std::sin(t1)));
            }
            const float f1 = w.forceLongitudinal, f2 = -w.forceLateral;
            const QeVector4 centre{cx, cy, kScreenDepth, 1.0f};
            c->setColour(kPink);
            drawLine(*c, centre, place(f1, f2));
            const float length = std::sqrt(f1 * f1 + f2 * f2);
            // Cuts the force to the unit circle: (3, 4) has length 5 and becomes (0.6, 0.8). The
            // grey line covers the part of the pink one inside the circle, so visible pink is the
            // excess.
            const float scale = length > 1.0f ? 1.0f / length : 1.0f;
            c->setColour(kGrey);
            drawLine(*c, centre, place(f1 * scale, f2 * scale));
        }
        c->popGroup();
    }
}

} // namespace qevo
