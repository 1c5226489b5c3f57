// Chase rigs and their parameter sets.
#include "gameplay/cameras/ChaseRig.h"

#include "engine/systems/camera/QeCameraLookAt.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/cameras/CameraLogicBase.h"
#include "gameplay/cameras/CameraMaths.h"

#include <cmath>

namespace game {

using qevo::QeMatrix4;
using qevo::QeQuaternion;
using qevo::QeVector4;

namespace {

constexpr float kDegrees = 3.1415927f * 0.0055555557f;

float fieldOf(const GameValueCollection& record, const char* name)
{
    const GameValue* value = record.getValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

// The kart's frame without its roll unless the set keeps it; upside down it stays upside down.
void referenceFrame(const ChaseParams& set, const QeMatrix4& pose, QeVector4* right, QeVector4* up)
{
    if (set.enableRoll) {
        *right = pose.row[0];
        *up = pose.row[1];
        return;
    }
    const QeVector4 reference = pose.row[1].y < 0.0f ? QeVector4{0.0f, 1.0f, 0.0f, 0.0f} : QeVector4{0.0f, -1.0f, 0.0f, 0.0f};
    *right = cameraNormalise(qevo::qeVec3Cross(pose.row[2], reference));
    *up = cameraNormalise(qevo::qeVec3Cross(pose.row[2], *right));
}

// Rows of a (row-vector) rotation product A B: each row of A combined over B's rows.
QeMatrix4 multiplyRotations(const QeMatrix4& a, const QeMatrix4& b)
{
    QeMatrix4 out;
    for (int i = 0; i < 3; ++i) {
        const QeVector4& r = a.row[i];
        out.row[i] = qevo::qeVec4Add(qevo::qeVec4Add(qevo::qeVec4Scale(b.row[0], r.x), qevo::qeVec4Scale(b.row[1], r.y)),
                                     qevo::qeVec4Scale(b.row[2], r.z));
    }
    out.row[3] = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    return out;
}

QeMatrix4 rotationRows(QeVector4 x, QeVector4 y, QeVector4 z)
{
    return QeMatrix4{{x, y, z, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}}};
}

// The camera's orientation: the reference frame turned half a turn about y (so the camera's z
// axis points back from the kart), then pitched and rolled by the set's offsets.
QeQuaternion targetOrientation(const ChaseParams& set, const QeVector4& right, const QeVector4& up, const QeVector4& forward)
{
    const float pitch = set.pitchOffset * kDegrees;
    const float yaw = set.yawOffset * kDegrees + 3.1415927f;
    const float roll = set.rollOffset * kDegrees;
    const float cr = std::cos(roll), sr = std::sin(roll);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const QeMatrix4 rz = rotationRows({cr, sr, 0, 0}, {-sr, cr, 0, 0}, {0, 0, 1, 0});
    const QeMatrix4 rx = rotationRows({1, 0, 0, 0}, {0, cp, sp, 0}, {0, -sp, cp, 0});
    const QeMatrix4 ry = rotationRows({cy, 0, -sy, 0}, {0, 1, 0, 0}, {sy, 0, cy, 0});
    const QeMatrix4 frame = rotationRows(right, up, forward);
    const QeMatrix4 turned = multiplyRotations(rz, multiplyRotations(rx, multiplyRotations(ry, frame)));
    return qevo::qeQuaternionFromRotationRows(turned);
}

QeVector4 along(const QeVector4& base, const QeVector4& axis, float distance)
{
    return QeVector4{base.x + axis.x * distance, base.y + axis.y * distance, base.z + axis.z * distance, base.w};
}

} // namespace

bool ChaseParams::read(const char* prefix, const char* name, ChaseParams* out)
{
    GameValueCollection collection(prefix, "chaseparams2");
    bool found = false;
    const GameValueCollection record = collection.findRecord(name, &found);
    *out = ChaseParams();
    if (!found)
        return false;
    static const char* const targetKeys[3] = {"target_offset_x", "target_offset_y", "target_offset_z"};
    static const char* const lookAtKeys[3] = {"look_at_offset_x", "look_at_offset_y", "look_at_offset_z"};
    for (int i = 0; i < 3; ++i) {
        out->targetOffset[i] = fieldOf(record, targetKeys[i]);
        out->lookAtOffset[i] = fieldOf(record, lookAtKeys[i]);
    }
    out->fov = fieldOf(record, "fov");
    out->yawOffset = fieldOf(record, "yaw_offset");
    out->pitchOffset = fieldOf(record, "pitch_offset");
    out->rollOffset = fieldOf(record, "roll_offset");
    out->boomLength = fieldOf(record, "boom_length");
    const GameValue* roll = record.getValue("enableRoll");
    out->enableRoll = roll != nullptr && roll->asBool();
    out->positionDamping = fieldOf(record, "positionDamping");
    out->rotationDamping = fieldOf(record, "rotationDamping");
    return true;
}

ChaseRig::ChaseRig() : orientation{0.0f, 0.0f, 0.0f, 1.0f} {}

void ChaseRig::start(const ChaseParams* set, const QeMatrix4& kartPose)
{
    params = set;
    if (set == nullptr) {
        boom = 1.0f;
        orientation = QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    boom = set->boomLength;
    evaluate(nullptr, true, 0.0f, 1.0f, kartPose);
}

void ChaseRig::evaluate(CameraLogicBase* owner, bool snapping, float dt, float weight, const QeMatrix4& kartPose)
{
    if (params == nullptr)
        return;
    const ChaseParams& set = *params;
    const bool smooth = owner != nullptr && !snapping;
    const float rotationFactor = smooth ? cameraSmoothing(set.rotationDamping, dt) : 1.0f;
    const float positionFactor = smooth ? cameraSmoothing(set.positionDamping, dt) : 1.0f;

    const QeVector4& forward = kartPose.row[2];
    QeVector4 target = along(along(along(kartPose.row[3], kartPose.row[0], set.targetOffset[0]), kartPose.row[1],
                                   set.targetOffset[1]),
                             forward, set.targetOffset[2]);
    QeVector4 right, up;
    referenceFrame(set, kartPose, &right, &up);
    const QeVector4 lookAt =
        along(along(along(target, right, set.lookAtOffset[0]), up, set.lookAtOffset[1]), forward, set.lookAtOffset[2]);

    orientation = cameraSlerp(orientation, targetOrientation(set, right, up, forward), rotationFactor);
    boom += (set.boomLength - boom) * positionFactor;
    if (owner == nullptr || !(weight > 0.0f))
        return;
    QeMatrix4 rows;
    rows.row[3] = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    cameraRowsFromQuaternion(orientation, &rows);
    QeVector4 camera = along(lookAt, rows.row[2], boom);
    camera.w = 1.0f;
    if (weight >= 1.0f) {
        owner->pose = rows;
        owner->pose.row[3] = camera;
        owner->fov = set.fov;
        return;
    }
    const QeQuaternion blended = cameraSlerp(qevo::qeQuaternionFromRotationRows(owner->pose), orientation, weight);
    cameraRowsFromQuaternion(blended, &owner->pose);
    QeVector4& position = owner->pose.row[3];
    position = QeVector4{position.x + (camera.x - position.x) * weight, position.y + (camera.y - position.y) * weight,
                         position.z + (camera.z - position.z) * weight, 1.0f};
    owner->fov += (set.fov - owner->fov) * weight;
}

} // namespace game
