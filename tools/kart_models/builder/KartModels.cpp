// Shapes are blocks and cylinders in their node's space; a node's bind translation is the
// network's, so a pose the network writes moves each shape with its bone. Kart space: x right,
// y up, z forward, the ground at y = 0 under the bind pose.
#include "KartModels.h"

#include "QeRenderContent.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/maths/QeTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace qetool {

const float kDriverSeat[3] = {0.0f, 0.07f, -0.3f};

namespace {

constexpr float kWheelRadius = 0.28f;
constexpr float kWheelWidth = 0.22f;
constexpr uint32_t kWheelSegments = 20;
constexpr float kModelDistance = 1000.0f;

const std::vector<KartModelNode> kKartNodes = {
    {"bone_root", -1, {0, 0, 0}},           {"bone_body_01", 0, {0, 0.35f, 0}},
    {"bone_steering_wheel", 1, {0, 0.45f, 0.35f}},
    {"bone_susp_fl", 1, {-0.6f, -0.05f, 0.8f}}, {"bone_hub_fl", 3, {0, 0, 0}},   {"bone_wheel_fl", 4, {-0.05f, 0, 0}},
    {"tyre_fl", 5, {0, 0, 0}},
    {"bone_susp_fr", 1, {0.6f, -0.05f, 0.8f}},  {"bone_hub_fr", 7, {0, 0, 0}},   {"bone_wheel_fr", 8, {0.05f, 0, 0}},
    {"tyre_fr", 9, {0, 0, 0}},
    {"bone_susp_br", 1, {0.6f, -0.05f, -0.7f}}, {"bone_hub_br", 11, {0, 0, 0}},  {"bone_wheel_br", 12, {0.05f, 0, 0}},
    {"tyre_br", 13, {0, 0, 0}},
    {"bone_susp_bl", 1, {-0.6f, -0.05f, -0.7f}}, {"bone_hub_bl", 15, {0, 0, 0}}, {"bone_wheel_bl", 16, {-0.05f, 0, 0}},
    {"tyre_bl", 17, {0, 0, 0}},
};

constexpr float kPi = 3.14159265358979f;

// A child of the driver's attach bone placed at `seated` in the kart body's frame: the inverse
// of the attach bone's turn moves the place into the attach frame and becomes the child's turn.
KartModelNode seatedChild(const char* name, int32_t parent, const float seated[3])
{
    qevo::QeTransform turn, inverse, local;
    qevo::qeTransformFromEuler(&turn, qevo::QeVector4{kPi, 0.0f, kPi / 2.0f, 0.0f});
    qevo::qeTransformInverse(&inverse, turn);
    const qevo::QeTransform place = qevo::QeTransform::fromPositionRotation(
        qevo::QeVector4{seated[0], seated[1], seated[2], 0.0f}, qevo::QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f});
    qevo::QeTransform::multiply(&local, inverse, place);
    KartModelNode node{name, parent, {local.position.x, local.position.y, local.position.z}};
    const qevo::QeQuaternion& q = local.rotation;
    const float sign = q.w < 0.0f ? -1.0f : 1.0f; // one of the two equal quaternions, w >= 0
    node.turn[0] = sign * q.x;
    node.turn[1] = sign * q.y;
    node.turn[2] = sign * q.z;
    node.turn[3] = sign * q.w;
    return node;
}

const float kNeckAboveSeat[3] = {kDriverSeat[0], kDriverSeat[1] + 0.5f, kDriverSeat[2]};

// Seated on the kart's seat with the hands on the steering wheel's rim and the feet in the nose.
const std::vector<KartModelNode> kBodyNodes = {
    {"bone_driver_root", -1, {0, 0, 0}},      {"bone_driver_attach_bone", 0, {0, 0.5f, 0}},
    seatedChild("bone_pelvis", 1, kDriverSeat), {"bone_spine", 2, {0, 0.2f, 0}},
    {"bone_neck", 3, {0, 0.3f, 0}},           {"bone_head", 4, {0, 0.1f, 0}},
    {"bone_helmet", 5, {0, 0.1f, 0}},         {"bone_upperarm_l", 3, {-0.2f, 0.25f, 0}},
    {"bone_forearm_l", 7, {-0.03f, -0.22f, 0.18f}}, {"bone_hand_l", 8, {0.08f, 0.12f, 0.42f}},
    {"bone_thigh_l", 2, {-0.1f, 0, 0.1f}},   {"bone_shin_l", 10, {0, 0, 0.4f}},
    {"bone_upperarm_r", 3, {0.2f, 0.25f, 0}}, {"bone_forearm_r", 12, {0.03f, -0.22f, 0.18f}},
    {"bone_hand_r", 13, {-0.08f, 0.12f, 0.42f}}, {"bone_thigh_r", 2, {0.1f, 0, 0.1f}},
    {"bone_shin_r", 15, {0, 0, 0.4f}},
};

const std::vector<KartModelNode> kHeadNodes = {
    {"bone_head_root", -1, {0, 0, 0}}, {"bone_driver_attach_bone", 0, {0, 0.5f, 0}},
    seatedChild("bone_neck", 1, kNeckAboveSeat), {"bone_head", 2, {0, 0.1f, 0}},
    {"bone_helmet", 3, {0, 0.1f, 0}},  {"bone_jaw", 3, {0, -0.05f, 0.05f}},
    {"bone_eye_l", 3, {-0.03f, 0.05f, 0.08f}}, {"bone_eye_r", 3, {0.03f, 0.05f, 0.08f}},
};

const std::vector<KartModelNode> kHelmetNodes = {{"helmet", -1, {0, 0, 0}}};

// The safety car: its origin rides "weapon.safetycar.groundDistance" (0.5) above the road. The
// parts its teleport hides one by one are nodes of their own, named as the car looks them up
// ("tyres" and "wheels" one node per wheel, "tyres_fl" ...); each wheel's tyre and cap hang on
// its wheel bone, which the car's network turns about the axle. The right-hand wheel bones face
// backwards, as the network's rig has them.
constexpr float kCarRide = 0.5f;
constexpr float kCarWheelRadius = 0.36f;
constexpr float kCarWheelWidth = 0.26f;
constexpr float kCarHubHeight = kCarWheelRadius - kCarRide;
constexpr uint32_t kCarFirstWheelNode = 4; // then per wheel: hub, wheel bone, tyre, cap
const std::vector<KartModelNode> kSafetyCarNodes = {
    {"bone_root", -1, {0, 0, 0}},
    {"bone_body_01", 0, {0, 0, 0}},
    {"main_body", 1, {0, 0, 0}},
    {"steering_wheel", 1, {-0.45f, 0.38f, 0.35f}},
    {"bone_hub_fl", 1, {-0.82f, kCarHubHeight, 1.2f}},
    {"bone_wheel_fl", 4, {0, 0, 0}},
    {"tyres_fl", 5, {0, 0, 0}},
    {"wheels_fl", 5, {0, 0, 0}},
    {"bone_hub_fr", 1, {0.82f, kCarHubHeight, 1.2f}},
    {"bone_wheel_fr", 8, {0, 0, 0}, {0, 1, 0, 0}},
    {"tyres_fr", 9, {0, 0, 0}},
    {"wheels_fr", 9, {0, 0, 0}},
    {"bone_hub_br", 1, {0.82f, kCarHubHeight, -1.2f}},
    {"bone_wheel_br", 12, {0, 0, 0}, {0, 1, 0, 0}},
    {"tyres_br", 13, {0, 0, 0}},
    {"wheels_br", 13, {0, 0, 0}},
    {"bone_hub_bl", 1, {-0.82f, kCarHubHeight, -1.2f}},
    {"bone_wheel_bl", 16, {0, 0, 0}},
    {"tyres_bl", 17, {0, 0, 0}},
    {"wheels_bl", 17, {0, 0, 0}},
};
// The car's driver and helmet are objects of their own placed with the car's transform, so both
// are built in the car's space, seated behind its steering wheel.
// The driver's network pins its attach bone at the car's seat, turned; "bone_marshal" takes the
// seat off again, so the marshal stays built in the car's space.
const float kSafetySeatOff[3] = {0.45f, -0.2f, 0.0f};
const std::vector<KartModelNode> kSafetyDriverNodes = {
    {"bone_driver_root", -1, {0, 0, 0}},
    {"bone_driver_attach_bone", 0, {0, 0, 0}},
    seatedChild("bone_marshal", 1, kSafetySeatOff),
};
const std::vector<KartModelNode> kSafetyHelmetNodes = {{"helmet", -1, {-0.45f, 0.86f, -0.25f}}};
// A puddle: a flat pool on the road, its origin on the road's surface.
const std::vector<KartModelNode> kPuddleNodes = {{"puddle", -1, {0, 0, 0}}};
// The bottle rocket's origin is the rocket's transform, which hovers "kHoverHeight" (1.0) above
// the road with its rider's origin 0.4 below. The rider's kart is hidden for the ride, so the
// bottle lies along the ride under the seated driver, its base forward and its neck (the nozzle)
// backward.
const std::vector<KartModelNode> kBottleRocketNodes = {{"bottle_rocket", -1, {0, 0, 0}}};
// The cork's origin is its rocket's (an attached cork takes the rocket's transform turned to face
// backwards), so the stopper is built where the bottle's neck ends, in the cork's own axes.
const std::vector<KartModelNode> kCorkNodes = {{"cork", -1, {0, 0, 0}}};

struct Colour {
    const char* kart;
    const char* tint;
};
const Colour kKartColours[] = {{"standard", "0.15 0.35 0.9 1"}, {"sprint", "0.9 0.15 0.12 1"}, {"bubblers", "0.15 0.75 0.3 1"}};

// Materials: name, tint (all on white but the tyre's tread picture).
const struct {
    const char* name;
    const char* tint;
    const char* texture;
} kMaterials[] = {
    {"frame", "0.2 0.2 0.22 1", "white"}, {"seat", "0.08 0.08 0.08 1", "white"}, {"metal", "0.75 0.75 0.78 1", "white"},
    {"tyre", "1 1 1 1", "tread"},         {"engine", "0.35 0.35 0.38 1", "white"}, {"suit", "0.95 0.6 0.1 1", "white"},
    {"glove", "0.1 0.1 0.1 1", "white"},  {"skin", "0.93 0.74 0.6 1", "white"},    {"eye", "0.05 0.05 0.05 1", "white"},
    {"helmet", "0.95 0.95 0.95 1", "white"}, {"visor", "0.1 0.12 0.2 1", "white"},
    {"safety_paint", "0.96 0.78 0.08 1", "white"}, {"safety_trim", "0.12 0.12 0.14 1", "white"},
    {"marshal_suit", "0.92 0.92 0.95 1", "white"}, {"marshal_helmet", "0.9 0.3 0.05 1", "white"},
    {"puddle", "0.22 0.33 0.5 1", "white"},
    {"rocket_glass", "0.2 0.55 0.28 1", "white"}, {"rocket_label", "0.95 0.85 0.3 1", "white"},
    {"rocket_fin", "0.85 0.15 0.1 1", "white"}, {"cork", "0.72 0.52 0.3 1", "white"},
};

const char* const kDrivers[] = {"ada", "bo", "cy", "di", "ed", "fay", "gus", "hal", "ivy", "jo", "kit", "lu"};

struct Builder {
    std::vector<KartModelPart> parts;

    KartModelPart& part(const std::string& name, uint32_t node)
    {
        parts.push_back(KartModelPart{name, node, {}, {}, {}});
        return parts.back();
    }
};

void beginRun(KartModelPart& p, const std::string& material)
{
    if (!p.runs.empty() && p.runs.back().material == material)
        return;
    p.runs.push_back({material, uint32_t(p.indices.size()), 0});
}

void addQuad(KartModelPart& p, const float c[4][3], const float n[3])
{
    const uint32_t base = uint32_t(p.vertices.size());
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k)
        p.vertices.push_back({{c[k][0], c[k][1], c[k][2]}, {n[0], n[1], n[2]}, {uv[k][0], uv[k][1]}});
    for (uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u})
        p.indices.push_back(base + i);
    p.runs.back().triangles += 2;
}

// An axis-aligned block from `lo` to `hi` in the part's node space.
void addBlock(KartModelPart& p, const std::string& material, const float lo[3], const float hi[3])
{
    beginRun(p, material);
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float n[3] = {0, 0, 0};
            n[axis] = side == 0 ? -1.0f : 1.0f;
            float c[4][3];
            for (int k = 0; k < 4; ++k) {
                c[k][axis] = side == 0 ? lo[axis] : hi[axis];
                c[k][u] = (k & 1) != 0 ? hi[u] : lo[u];
                c[k][v] = (k & 2) != 0 ? hi[v] : lo[v];
            }
            addQuad(p, c, n);
        }
}

void block(KartModelPart& p, const std::string& material, float x0, float y0, float z0, float x1, float y1, float z1)
{
    const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    addBlock(p, material, lo, hi);
}

// A cylinder about the x axis (a wheel), the y axis (a puddle) or the z axis (the steering
// wheel), centred on `c`.
void addCylinder(KartModelPart& p, const std::string& material, const float c[3], float radius, float width, int axis)
{
    beginRun(p, material);
    const double pi = 3.14159265358979323846;
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    for (uint32_t s = 0; s < kWheelSegments; ++s) {
        const double a0 = 2 * pi * s / kWheelSegments, a1 = 2 * pi * (s + 1) / kWheelSegments;
        float rim[4][3], n[3] = {0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const double a = (k & 1) != 0 ? a1 : a0;
            rim[k][axis] = c[axis] + ((k & 2) != 0 ? 0.5f : -0.5f) * width;
            rim[k][u] = c[u] + radius * float(std::cos(a));
            rim[k][v] = c[v] + radius * float(std::sin(a));
        }
        n[u] = float(std::cos(0.5 * (a0 + a1)));
        n[v] = float(std::sin(0.5 * (a0 + a1)));
        const uint32_t base = uint32_t(p.vertices.size());
        addQuad(p, rim, n);
        // The tread runs once round the texture.
        for (int k = 0; k < 4; ++k)
            p.vertices[base + k].uv[0] = float(s + ((k & 1) != 0 ? 1 : 0)) / kWheelSegments;
        for (int side = 0; side < 2; ++side) {
            float cap[4][3], m[3] = {0, 0, 0};
            m[axis] = side == 0 ? -1.0f : 1.0f;
            for (int k = 0; k < 4; ++k) {
                const int corner = k < 2 ? 0 : 1 + (k & 1);
                for (int d = 0; d < 3; ++d)
                    cap[k][d] = corner == 0 ? c[d] : rim[(corner == 1 ? 0 : 1) + 2 * side][d];
                cap[k][axis] = c[axis] + (side == 0 ? -0.5f : 0.5f) * width;
            }
            addQuad(p, cap, m);
        }
    }
}

void addKart(Builder& b)
{
    // On bone_body_01 (y 0.35 above the ground): the tray, pods, nose, bumper, engine and seat.
    KartModelPart& chassis = b.part("chassis", 1);
    block(chassis, "frame", -0.45f, -0.27f, -0.95f, 0.45f, -0.22f, 1.05f);
    block(chassis, "body", -0.72f, -0.24f, -0.35f, -0.45f, -0.02f, 0.45f);
    block(chassis, "body", 0.45f, -0.24f, -0.35f, 0.72f, -0.02f, 0.45f);
    block(chassis, "body", -0.4f, -0.24f, 0.95f, 0.4f, 0.0f, 1.25f);
    block(chassis, "body", -0.3f, -0.2f, 0.55f, 0.3f, 0.12f, 0.95f);
    block(chassis, "frame", -0.75f, -0.2f, -1.15f, 0.75f, -0.1f, -1.0f);
    block(chassis, "engine", 0.1f, -0.22f, -0.95f, 0.5f, 0.15f, -0.55f);
    block(chassis, "seat", -0.25f, -0.22f, -0.45f, 0.25f, -0.08f, 0.0f);
    block(chassis, "seat", -0.25f, -0.22f, -0.6f, 0.25f, 0.35f, -0.45f);
    block(chassis, "metal", -0.03f, -0.05f, 0.3f, 0.03f, 0.45f, 0.5f); // steering column
    // The steering wheel on its bone, in the driver's hands.
    const float hub[3] = {0, 0, 0};
    addCylinder(b.part("steering", 2), "frame", hub, 0.16f, 0.04f, 2);
    // Each wheel on its wheel bone, the hub cap outward.
    const char* const wheels[] = {"fl", "fr", "br", "bl"};
    const uint32_t wheelNodes[] = {5, 9, 13, 17};
    for (int w = 0; w < 4; ++w) {
        KartModelPart& wheel = b.part(std::string("wheel_") + wheels[w], wheelNodes[w]);
        const float centre[3] = {0, 0, 0};
        addCylinder(wheel, "tyre", centre, kWheelRadius, kWheelWidth, 0);
        const float outward = (w == 0 || w == 3) ? -1.0f : 1.0f;
        const float cap[3] = {outward * 0.5f * kWheelWidth, 0, 0};
        addCylinder(wheel, "metal", cap, 0.12f, 0.03f, 0);
    }
}

// A limb: a block around the segment from a bone's origin towards `to`, `half` thick.
void limb(KartModelPart& p, const std::string& material, const float to[3], float half)
{
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmin(0.0f, to[k]) - half;
        hi[k] = std::fmax(0.0f, to[k]) + half;
    }
    addBlock(p, material, lo, hi);
}

void addBody(Builder& b)
{
    const std::vector<KartModelNode>& n = kBodyNodes;
    auto node = [&](const std::string& name) {
        for (uint32_t i = 0; i < n.size(); ++i)
            if (n[i].name == name)
                return i;
        return 0u;
    };
    const float torso[3] = {0, 0.3f, 0};
    limb(b.part("torso", node("bone_spine")), "suit", torso, 0.16f);
    const float hips[3] = {0, 0.2f, 0};
    limb(b.part("pelvis", node("bone_pelvis")), "suit", hips, 0.15f);
    const float neck[3] = {0, 0.1f, 0};
    limb(b.part("neck", node("bone_neck")), "skin", neck, 0.05f);
    for (const std::string s : {"l", "r"}) {
        // Each limb reaches to the bone it carries.
        const uint32_t upper = node("bone_upperarm_" + s), fore = node("bone_forearm_" + s), hand = node("bone_hand_" + s);
        const uint32_t thigh = node("bone_thigh_" + s), shin = node("bone_shin_" + s);
        const float palm[3] = {0, 0, 0.06f}, foot[3] = {0, -0.15f, 0.35f};
        limb(b.part("upperarm_" + s, upper), "suit", n[fore].at, 0.05f);
        limb(b.part("forearm_" + s, fore), "suit", n[hand].at, 0.045f);
        limb(b.part("hand_" + s, hand), "glove", palm, 0.045f);
        limb(b.part("thigh_" + s, thigh), "suit", n[shin].at, 0.07f);
        limb(b.part("shin_" + s, shin), "suit", foot, 0.06f);
    }
}

void addHead(Builder& b)
{
    KartModelPart& head = b.part("face", 3);
    block(head, "skin", -0.1f, -0.08f, -0.1f, 0.1f, 0.14f, 0.1f);
    for (uint32_t eye : {6u, 7u}) {
        KartModelPart& e = b.part(eye == 6 ? "eye_l" : "eye_r", eye);
        block(e, "eye", -0.02f, -0.02f, 0.0f, 0.02f, 0.02f, 0.03f);
    }
}

void addHelmet(Builder& b)
{
    KartModelPart& helmet = b.part("shell", 0);
    block(helmet, "helmet", -0.14f, -0.12f, -0.15f, 0.14f, 0.16f, 0.14f);
    block(helmet, "visor", -0.11f, -0.02f, 0.14f, 0.11f, 0.08f, 0.16f);
}

// A low open car: the body, a bonnet, a boot and a windscreen frame, so its driver shows above
// the doors; four tyres with hub caps and the steering wheel in front of the driver's seat.
void addSafetyCar(Builder& b)
{
    KartModelPart& body = b.part("main_body", 2);
    block(body, "safety_paint", -0.9f, -0.32f, -1.85f, 0.9f, 0.12f, 1.85f);
    block(body, "safety_paint", -0.88f, 0.12f, 0.7f, 0.88f, 0.22f, 1.8f);   // bonnet
    block(body, "safety_paint", -0.88f, 0.12f, -1.8f, 0.88f, 0.3f, -0.75f); // boot
    block(body, "safety_paint", -0.9f, 0.12f, -0.75f, -0.8f, 0.32f, 0.7f);  // doors
    block(body, "safety_paint", 0.8f, 0.12f, -0.75f, 0.9f, 0.32f, 0.7f);
    block(body, "safety_paint", -0.85f, 0.22f, 0.6f, 0.85f, 0.62f, 0.68f);  // windscreen frame
    block(body, "safety_paint", -0.5f, 0.3f, -0.7f, 0.5f, 0.42f, -0.55f);   // roll bar foot
    block(body, "safety_paint", -0.06f, 0.42f, -0.7f, 0.06f, 0.52f, -0.55f);
    // Each wheel on its own bone; its cap on the bone's -x side, outward for both sides.
    const char* const wheelNames[] = {"fl", "fr", "br", "bl"};
    const float centre[3] = {0, 0, 0};
    const float cap[3] = {-0.5f * kCarWheelWidth, 0, 0};
    for (uint32_t w = 0; w < 4; ++w) {
        const uint32_t tyreNode = kCarFirstWheelNode + 4 * w + 2;
        addCylinder(b.part(std::string("tyres_") + wheelNames[w], tyreNode), "tyre", centre, kCarWheelRadius,
                    kCarWheelWidth, 0);
        addCylinder(b.part(std::string("wheels_") + wheelNames[w], tyreNode + 1), "metal", cap, 0.16f, 0.03f, 0);
    }
    const float hub[3] = {0, 0, 0};
    addCylinder(b.part("steering_wheel", 3), "safety_trim", hub, 0.18f, 0.04f, 2);
}

// The marshal seated behind the car's wheel: body, legs under the bonnet, arms to the wheel.
void addSafetyDriver(Builder& b)
{
    KartModelPart& p = b.part("marshal", 2);
    block(p, "marshal_suit", -0.65f, -0.1f, -0.45f, -0.25f, 0.08f, 0.1f);   // seat of the legs
    block(p, "marshal_suit", -0.62f, -0.2f, 0.1f, -0.28f, -0.02f, 0.7f);    // legs
    block(p, "marshal_suit", -0.63f, 0.08f, -0.4f, -0.27f, 0.62f, -0.12f);  // torso
    block(p, "marshal_suit", -0.66f, 0.4f, -0.3f, -0.58f, 0.5f, 0.3f);      // arms
    block(p, "marshal_suit", -0.32f, 0.4f, -0.3f, -0.24f, 0.5f, 0.3f);
    block(p, "marshal_suit", -0.5f, 0.62f, -0.3f, -0.4f, 0.72f, -0.2f);     // neck
}

void addSafetyHelmet(Builder& b)
{
    KartModelPart& helmet = b.part("shell", 0);
    block(helmet, "marshal_helmet", -0.14f, -0.12f, -0.15f, 0.14f, 0.16f, 0.14f);
    block(helmet, "visor", -0.11f, -0.02f, 0.14f, 0.11f, 0.08f, 0.16f);
}

void addPuddle(Builder& b)
{
    const float centre[3] = {0, 0.01f, 0};
    addCylinder(b.part("pool", 0), "puddle", centre, 1.5f, 0.02f, 1);
}

// The bottle's axis in the rocket's space, and where its neck ends (the cork's seat).
constexpr float kBottleAxisHeight = -0.5f;
constexpr float kBottleRadius = 0.42f;
constexpr float kBottleNeckEnd = -1.6f;
constexpr float kCorkLength = 0.15f;

void addBottleRocket(Builder& b)
{
    KartModelPart& p = b.part("bottle", 0);
    struct Ring {
        float radius, from, to; // m, along the rocket's forward axis
        const char* material;
    };
    // The body from its base forward, the shoulder narrowing in steps to the neck.
    const Ring rings[] = {
        {kBottleRadius, -0.8f, 1.4f, "rocket_glass"}, {0.34f, -1.0f, -0.8f, "rocket_glass"},
        {0.24f, -1.15f, -1.0f, "rocket_glass"},     {0.12f, kBottleNeckEnd, -1.15f, "rocket_glass"},
        {kBottleRadius + 0.01f, 0.0f, 0.6f, "rocket_label"},
    };
    for (const Ring& r : rings) {
        const float centre[3] = {0, kBottleAxisHeight, 0.5f * (r.from + r.to)};
        addCylinder(p, r.material, centre, r.radius, r.to - r.from, 2);
    }
    // A fin each side of the shoulder, level with the axis: none above (the driver) or below (the road).
    block(p, "rocket_fin", -0.7f, kBottleAxisHeight - 0.03f, -1.15f, -kBottleRadius + 0.02f, kBottleAxisHeight + 0.03f, -0.45f);
    block(p, "rocket_fin", kBottleRadius - 0.02f, kBottleAxisHeight - 0.03f, -1.15f, 0.7f, kBottleAxisHeight + 0.03f, -0.45f);
}

// In the cork's axes (x and z the rocket's turned round) the neck's end lies ahead, at -kBottleNeckEnd.
void addCork(Builder& b)
{
    const float centre[3] = {0, kBottleAxisHeight, -kBottleNeckEnd + 0.5f * kCorkLength};
    addCylinder(b.part("stopper", 0), "cork", centre, 0.15f, kCorkLength, 2);
}

std::string uriOf(const char* folder, const std::string& stem, const char* kind)
{
    return std::string("iaid://ixo_package/") + folder + "/" + stem + "." + kind;
}

// The material asset stem of a part's run: kart colours are per kart.
std::string materialStem(const std::string& material, const std::string& colour)
{
    return material == "body" ? "kart_" + colour + "_body" : material;
}

} // namespace

const std::vector<KartModelNode>& kartModelNodes() { return kKartNodes; }
const std::vector<KartModelNode>& driverBodyNodes() { return kBodyNodes; }
const std::vector<KartModelNode>& driverHeadNodes() { return kHeadNodes; }
const std::vector<KartModelNode>& helmetNodes() { return kHelmetNodes; }
const std::vector<KartModelNode>& safetyCarNodes() { return kSafetyCarNodes; }
const std::vector<KartModelNode>& safetyCarDriverNodes() { return kSafetyDriverNodes; }

namespace {

const std::vector<KartModelNode>& nodesOf(const std::string& kind)
{
    if (kind == "safety_car")
        return kSafetyCarNodes;
    if (kind == "safety_car_driver")
        return kSafetyDriverNodes;
    if (kind == "safety_car_helmet")
        return kSafetyHelmetNodes;
    if (kind == "puddle")
        return kPuddleNodes;
    if (kind == "bottle_rocket")
        return kBottleRocketNodes;
    if (kind == "cork")
        return kCorkNodes;
    return kind == "kart" ? kKartNodes : kind == "body" ? kBodyNodes : kind == "head" ? kHeadNodes : kHelmetNodes;
}

// The runs of `material` as a part of their own: only the vertices they use, indices re-based.
KartModelPart runsOf(const KartModelPart& p, const std::string& material, const std::string& name, uint32_t node)
{
    KartModelPart out{name, node, {}, {}, {}};
    std::vector<int64_t> moved(p.vertices.size(), -1);
    for (const KartModelPart::Run& r : p.runs) {
        if (r.material != material)
            continue;
        beginRun(out, material);
        for (uint32_t i = r.firstIndex; i < r.firstIndex + 3 * r.triangles; ++i) {
            const uint32_t v = p.indices[i];
            if (moved[v] < 0) {
                moved[v] = int64_t(out.vertices.size());
                out.vertices.push_back(p.vertices[v]);
            }
            out.indices.push_back(uint32_t(moved[v]));
        }
        out.runs.back().triangles += r.triangles;
    }
    return out;
}

// Splits every part of several materials: the first stays on its node, each further material
// moves to a node of its own hung at the part's node.
void splitByMaterial(KartModel& model)
{
    std::vector<KartModelPart> split;
    for (const KartModelPart& p : model.parts) {
        std::vector<std::string> materials;
        for (const KartModelPart::Run& r : p.runs)
            if (std::find(materials.begin(), materials.end(), r.material) == materials.end())
                materials.push_back(r.material);
        if (materials.size() < 2) {
            split.push_back(p);
            continue;
        }
        split.push_back(runsOf(p, materials[0], p.name, p.node));
        for (size_t m = 1; m < materials.size(); ++m) {
            const std::string name = p.name + "_" + materials[m];
            model.nodes.push_back(KartModelNode{name, int32_t(p.node), {0, 0, 0}});
            split.push_back(runsOf(p, materials[m], name, uint32_t(model.nodes.size() - 1)));
        }
    }
    model.parts = split;
}

} // namespace

KartModel buildKartModel(const std::string& kind, const std::string& colour)
{
    Builder b;
    if (kind == "kart")
        addKart(b);
    else if (kind == "body")
        addBody(b);
    else if (kind == "head")
        addHead(b);
    else if (kind == "helmet")
        addHelmet(b);
    else if (kind == "safety_car")
        addSafetyCar(b);
    else if (kind == "safety_car_driver")
        addSafetyDriver(b);
    else if (kind == "safety_car_helmet")
        addSafetyHelmet(b);
    else if (kind == "puddle")
        addPuddle(b);
    else if (kind == "bottle_rocket")
        addBottleRocket(b);
    else if (kind == "cork")
        addCork(b);
    KartModel model{b.parts.empty() ? std::vector<KartModelNode>() : nodesOf(kind), b.parts};
    splitByMaterial(model);
    for (KartModelPart& p : model.parts)
        for (KartModelPart::Run& r : p.runs)
            r.material = materialStem(r.material, colour);
    return model;
}

std::vector<KartModelPart> buildKartModelParts(const std::string& kind, const std::string& colour)
{
    return buildKartModel(kind, colour).parts;
}

namespace {

// One model the tool makes: its stem under its folder, its kind and kart colour, and every name
// it is packed under.
struct ModelSpec {
    const char* folder;
    std::string stem;
    std::string kind;
    std::string colour;
    std::vector<std::string> names; // asset stems under the folder
};

std::vector<ModelSpec> modelSpecs()
{
    std::vector<ModelSpec> specs;
    for (const Colour& c : kKartColours) {
        const std::string stem = std::string("kart_") + c.kart;
        specs.push_back({"karts", stem, "kart", c.kart, {stem, stem + "_mirrored"}});
    }
    specs.push_back({"drivers", "body", "body", "standard",
                     {"body_male", "body_female", "body_male_mirrored", "body_female_mirrored"}});
    ModelSpec head{"drivers", "head", "head", "standard", {}};
    for (const char* d : kDrivers) {
        head.names.push_back(std::string("driver_") + d + "_head");
        head.names.push_back(std::string("driver_") + d + "_head_mirrored");
    }
    specs.push_back(head);
    specs.push_back({"drivers", "helmet", "helmet", "standard", {"helmet", "helmet_mirrored"}});
    for (const char* weapon : {"safety_car", "safety_car_driver", "safety_car_helmet", "puddle", "bottle_rocket", "cork"})
        specs.push_back({"weapons", weapon, weapon, "standard", {weapon}});
    return specs;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    char line[512];
    va_list args;
    va_start(args, pattern);
    vsnprintf(line, sizeof(line), pattern, args);
    va_end(args);
    return line;
}

std::string meshSource(const KartModelPart& p)
{
    std::string text;
    for (const KartModelVertex& v : p.vertices)
        text += format("vertex %.5f %.5f %.5f %.4f %.4f %.4f %.4f %.4f\n", double(v.position[0]), double(v.position[1]),
                       double(v.position[2]), double(v.normal[0]), double(v.normal[1]), double(v.normal[2]),
                       double(v.uv[0]), double(v.uv[1]));
    for (size_t i = 0; i + 2 < p.indices.size(); i += 3)
        text += format("triangle %u %u %u\n", p.indices[i], p.indices[i + 1], p.indices[i + 2]);
    return text;
}

std::string meshGroupSource(const char* folder, const std::string& stem, const KartModelPart& p)
{
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const KartModelVertex& v : p.vertices)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::fmin(lo[k], v.position[k]);
            hi[k] = std::fmax(hi[k], v.position[k]);
        }
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    std::string text = format("indices %s\nvertices %s\nsphere %.4f %.4f %.4f %.4f\n", uriOf(folder, stem, "ib").c_str(),
                              uriOf(folder, stem, "vb").c_str(), double(0.5f * (lo[0] + hi[0])), double(0.5f * (lo[1] + hi[1])),
                              double(0.5f * (lo[2] + hi[2])), double(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) + 0.01f));
    for (const KartModelPart::Run& r : p.runs)
        text += format("mesh %s %u %u 0\n", uriOf("karts", r.material, "mt").c_str(), r.firstIndex, r.triangles);
    return text;
}

// Node lines of a model; `rootParent` and `rootAt` re-hang the first node (for the preview).
std::string nodeLines(const std::vector<KartModelNode>& nodes, int32_t base, int32_t rootParent, const float* rootAt)
{
    std::string text;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const KartModelNode& n = nodes[i];
        const bool root = n.parent < 0;
        const float* at = root && rootAt != nullptr ? rootAt : n.at;
        text += format("node %s %d %.4f %.4f %.4f\n", n.name.c_str(), root ? rootParent : n.parent + base, double(at[0]),
                       double(at[1]), double(at[2]));
    }
    return text;
}

struct Output {
    std::vector<KartModelFile>* files;
    std::string* error;
    std::string bundle;

    bool emit(const char* folder, const std::string& stem, const char* kind, const std::string& text)
    {
        std::vector<RenderAsset> built;
        std::string why;
        const RenderAssetIds ids = [](const std::string& name) { return qevo::qeMd5Hash64(name.c_str()); };
        if (!buildRenderAssets(kind, text, RenderFileReader(), &built, &why, ids)) {
            *error = stem + "." + kind + ": " + why;
            return false;
        }
        for (const RenderAsset& a : built) {
            files->push_back({std::string(folder) + "/" + stem + "." + a.kind + ".hdr", a.header});
            if (!a.data.empty())
                files->push_back({std::string(folder) + "/" + stem + "." + a.kind + ".dat", a.data});
        }
        return true;
    }
    // A bundle line packing the files of `stem`'s asset of `kind` under `name` (same folder).
    void pack(const char* folder, const std::string& name, const std::string& stem, const char* kind, const char* type,
              bool data)
    {
        bundle += format("  <asset name=\"%s\" type=\"%s\" section=\"vram\"", uriOf(folder, name, kind).c_str(), type);
        if (data)
            bundle += format(" data=\"%s/%s.%s.dat\"", folder, stem.c_str(), kind);
        bundle += format(" temp=\"%s/%s.%s.hdr\"/>\n", folder, stem.c_str(), kind);
    }
};

// The preview kart: the standard kart with the driver seated in it, head and helmet on. No
// network poses it, so the body's attach bone sits on the kart's body bone unturned and the
// pelvis at the seat in the kart's axes.
std::string previewModelSource()
{
    const KartModel kart = buildKartModel("kart", "standard");
    KartModel driver = buildKartModel("body", "standard");
    for (KartModelNode& n : driver.nodes)
        if (n.name == "bone_pelvis")
            std::copy(kDriverSeat, kDriverSeat + 3, n.at);
    const float underBodyBone[3] = {0, -kBodyNodes[1].at[1], 0};
    std::string text = nodeLines(kart.nodes, 0, -1, nullptr);
    const int32_t body = int32_t(kart.nodes.size());
    text += nodeLines(driver.nodes, body, 1, underBodyBone);
    text += "lod 1000\n";
    auto groups = [&](const std::string& model, const std::vector<KartModelPart>& parts, int32_t base, const char* folder,
                      int32_t hangOn) {
        std::string lines;
        for (const KartModelPart& p : parts) {
            const int32_t node = hangOn >= 0 ? hangOn : base + int32_t(p.node);
            lines += format("group %d 0 %s\n", node, uriOf(folder, model + "_" + p.name, "mh").c_str());
        }
        return lines;
    };
    // The head and the helmet hang on the body's head and helmet bones.
    text += groups("kart_standard", kart.parts, 0, "karts", -1);
    text += groups("body", driver.parts, body, "drivers", -1);
    text += groups("head", buildKartModelParts("head"), 0, "drivers", body + 5);
    text += groups("helmet", buildKartModelParts("helmet"), 0, "drivers", body + 6);
    return text;
}

} // namespace

std::vector<std::string> kartModelUris()
{
    std::vector<std::string> uris;
    for (const ModelSpec& spec : modelSpecs())
        for (const std::string& name : spec.names)
            uris.push_back(uriOf(spec.folder, name, "model"));
    uris.push_back(uriOf("karts", "preview_kart", "model"));
    return uris;
}

bool writeKartModels(std::vector<KartModelFile>* out, std::string* error)
{
    out->clear();
    Output o{out, error, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- The karts' and drivers' render models, "
                         "written by kart_models. -->\n<bundle name=\"kart_models\">\n"};
    const char* const tread = "format bgra\nmips full\nchecker 4 16 4 202020ff 383838ff\n";
    const char* const white = "format bgra\nmips full\nchecker 4 4 2 ffffffff ffffffff\n";
    if (!o.emit("karts", "tread", "tex", tread) || !o.emit("karts", "white", "tex", white))
        return false;
    o.pack("karts", "tread", "tread", "tx", "RNTX", true);
    o.pack("karts", "white", "white", "tx", "RNTX", true);
    std::string meshes, groups, models;
    const std::vector<ModelSpec> specs = modelSpecs();
    for (const ModelSpec& spec : specs) {
        const KartModel built = buildKartModel(spec.kind, spec.colour);
        std::string model = nodeLines(built.nodes, 0, -1, nullptr) + format("lod %.0f\n", double(kModelDistance));
        for (const KartModelPart& p : built.parts) {
            const std::string stem = spec.stem + "_" + p.name;
            if (!o.emit(spec.folder, stem, "mesh", meshSource(p)) ||
                !o.emit(spec.folder, stem, "meshgroup", meshGroupSource(spec.folder, stem, p)))
                return false;
            model += format("group %u 0 %s\n", p.node, uriOf(spec.folder, stem, "mh").c_str());
            meshes += format("  <asset name=\"%s\" type=\"RNIB\" section=\"vram\" data=\"%s/%s.ib.dat\" temp=\"%s/%s.ib.hdr\"/>\n",
                             uriOf(spec.folder, stem, "ib").c_str(), spec.folder, stem.c_str(), spec.folder, stem.c_str());
            meshes += format("  <asset name=\"%s\" type=\"RNVB\" section=\"vram\" data=\"%s/%s.vb.dat\" temp=\"%s/%s.vb.hdr\"/>\n",
                             uriOf(spec.folder, stem, "vb").c_str(), spec.folder, stem.c_str(), spec.folder, stem.c_str());
            groups += format("  <asset name=\"%s\" type=\"RNMH\" section=\"vram\" temp=\"%s/%s.mh.hdr\"/>\n",
                             uriOf(spec.folder, stem, "mh").c_str(), spec.folder, stem.c_str());
        }
        if (!o.emit(spec.folder, spec.stem, "model", model))
            return false;
        for (const std::string& name : spec.names)
            models += format("  <asset name=\"%s\" type=\"RNMD\" section=\"vram\" temp=\"%s/%s.md.hdr\"/>\n",
                             uriOf(spec.folder, name, "model").c_str(), spec.folder, spec.stem.c_str());
    }
    if (!o.emit("karts", "preview_kart", "model", previewModelSource()))
        return false;
    models += format("  <asset name=\"%s\" type=\"RNMD\" section=\"vram\" temp=\"karts/preview_kart.md.hdr\"/>\n",
                     uriOf("karts", "preview_kart", "model").c_str());
    o.bundle += meshes;
    o.bundle += "  <asset name=\"iaid://ixo_package/karts/lit.ty\" type=\"RNTY\" section=\"vram\" temp=\"render/env_lit.ty.hdr\"/>\n";
    std::vector<std::pair<std::string, std::string>> materials; // stem, source
    for (const auto& m : kMaterials)
        materials.push_back({m.name, format("type iaid://ixo_package/karts/lit.ty\nvector g_tint %s\ntexture s_diffuse %s\n",
                                            m.tint, uriOf("karts", m.texture, "tx").c_str())});
    for (const Colour& c : kKartColours)
        materials.push_back({std::string("kart_") + c.kart + "_body",
                             format("type iaid://ixo_package/karts/lit.ty\nvector g_tint %s\ntexture s_diffuse %s\n", c.tint,
                                    uriOf("karts", "white", "tx").c_str())});
    for (const auto& m : materials) {
        if (!o.emit("karts", m.first, "material", m.second))
            return false;
        o.pack("karts", m.first, m.first, "mt", "RNMT", false);
    }
    o.bundle += groups + models + "</bundle>\n";
    out->push_back({"karts/kart_models_bundle.xml", std::vector<uint8_t>(o.bundle.begin(), o.bundle.end())});
    return true;
}

} // namespace qetool
