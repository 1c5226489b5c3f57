// The solver's joint rows: measuring a joint's axes (row counting), building its rows, reading
// its forces back and breaking it, and its rows in the position pass.
//
// Signs: every row is J v = target with J = (+a on A, -a on B), so a positive lambda pushes A
// along a and B against it. Each coordinate x grows when B moves or turns along +a relative
// to A (dx/dt = -J v), so target = invDt erp error drives the error back to 0; an upper limit
// row only pushes (lo 0), a lower one only pulls (hi 0). Angles turn right-handed about their
// axis: the plane alignment angle alpha turns e about n onto xB, and the rigidity reference is
// re-based by turning it right-handed about the axis by (x - 0.8 bound). Rows are laid out as:
// distance or rigidity rows, alignment, angular axis, cone tangent, twist, then the linear axes.
#include "physics/world/solver/QePhysicsIslandSolver.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsRigidBody.h"

#include <cfloat>
#include <cmath>

namespace qevo {

static const QeVector4 ZERO = {0.0f, 0.0f, 0.0f, 0.0f};

// A zero vector comes back as ZERO instead of being divided by its length, so the cross product of
// two parallel axes yields a zero axis and not NaN.
static QeVector4 unit(const QeVector4& v)
{
    float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : ZERO;
}

static QeVector4 negated(const QeVector4& v)
{
    return qeVec4Scale(v, -1.0f);
}

// Rounding can push the dot product of two unit vectors slightly past 1, for example to 1.0000001,
// and acos would then return NaN. Every angle measured here with acos on such a product needs the
// clamp or an equivalent minimum.
static float clampCos(float c)
{
    return c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
}

// v turned right-handed about the unit axis k by angle.
static QeVector4 turned(const QeVector4& v, const QeVector4& k, float angle)
{
    // Rodrigues' rotation formula, which holds only for a unit k. Turning +X about +Z by a quarter
    // turn gives c = 0 and s = 1, so the result is Z x X = +Y.
    float c = std::cos(angle), s = std::sin(angle);
    QeVector4 out = qeVec4Add(qeVec4Scale(v, c), qeVec4Scale(qeVec3Cross(k, v), s));
    return qeVec4Add(out, qeVec4Scale(k, qeVec3Dot(k, v) * (1.0f - c)));
}

// Rebuilds state and both errors from scratch, so nothing carries over from the previous step. The
// returned count must agree with the row bits left in state, because buildAxisRows later emits one
// row for each bit.
int32_t QePhysicsJointAxis::updateState(float x)
{
    state = 0;
    limitError = springError = 0.0f;
    // Equal limits mean a locked axis: neither one-sided bit is set, so the row can both push and
    // pull. With limits -1 and 1, x = 1.2 gives error 0.2 and a push-only row; with both limits 0,
    // x = -0.1 gives error -0.1 and a two-sided row.
    bool differ = upperLimit != lowerLimit;
    int32_t rows = 0;
    // Reaching the limit exactly already creates a row with error 0, so motion past the limit is
    // resisted before there is any overshoot to correct.
    if (x >= upperLimit) {
        limitError = x - upperLimit;
        state = QE_JOINT_AXIS_UPPER | QE_JOINT_AXIS_LIMIT_ROW | (differ ? QE_JOINT_AXIS_LIMIT_PUSH_ONLY : 0u);
        ++rows;
    } else if (x <= lowerLimit) {
        limitError = x - lowerLimit;
        state = QE_JOINT_AXIS_LIMIT_ROW | (differ ? QE_JOINT_AXIS_LIMIT_PULL_ONLY : 0u);
        ++rows;
    }
    if (stiffness == 0.0f && damping == 0.0f)
        return rows;
    // The offset shifts both ends of the spring's free zone down together. Starts of 0.5 and -0.5
    // with offset 0.2 give a zone from -0.7 to 0.3, so x = 0.4 has a spring error of 0.1. Inside
    // the zone the spring needs no row.
    float u = upperSpringStart - springOffset, l = lowerSpringStart - springOffset;
    if (x > u) {
        state |= QE_JOINT_AXIS_SPRING_UPPER | QE_JOINT_AXIS_SPRING_ROW;
        springError = x - u;
    } else if (x < l) {
        state = (state | QE_JOINT_AXIS_SPRING_ROW) & ~QE_JOINT_AXIS_SPRING_UPPER;
        springError = x - l;
    } else {
        return rows;
    }
    // A pure damper against an active limit adds nothing; the row is dropped with its count.
    if ((state & QE_JOINT_AXIS_LIMIT_ROW) != 0 && stiffness == 0.0f)
        state &= ~QE_JOINT_AXIS_SPRING_ROW;
    else
        ++rows;
    return rows;
}

int32_t QePhysicsJointAxis::rowCount() const
{
    // Recounts from the state bits, so countJointRows can separate the linear rows from the total
    // after updateState has run on the axes.
    return ((state & QE_JOINT_AXIS_LIMIT_ROW) != 0 ? 1 : 0) + ((state & QE_JOINT_AXIS_SPRING_ROW) != 0 ? 1 : 0);
}

// Shortest turn from +Z onto the unit direction a, applied to +Y.
static QeVector4 frameFromDirection(const QeVector4& a)
{
    // Close to -Z the shortest turn has no unique axis and h below approaches 0, which would make
    // d blow up. A half turn about X is chosen instead, and that takes +Y to -Y.
    if (a.z < -0.9995f)
        return QeVector4{0.0f, -1.0f, 0.0f, 0.0f};
    // Builds the quaternion (x, y, 0, w) of the turn and returns only the image of +Y. For a = +Y:
    // h = 1, d = 0.707, x = -0.707 and w = 0.707, giving (0, 0, -1), as expected when +Z swings
    // onto +Y.
    float h = 1.0f + a.z;
    float d = 1.0f / std::sqrt(2.0f * h);
    float x = -a.y * d, y = a.x * d, z = 0.0f, w = h * d;
    return QeVector4{2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * w * x,
                     0.0f};
}

// cfm and erp of a spring row; the defaults for a spring that is infinite or absent.
static void springToErpCfm(float stiffness, float damping, float dt, float* erp, float* cfm)
{
    // Leaving both outputs untouched keeps the defaults the caller put there, so callers must
    // initialise erp and cfm first. Otherwise, dt 0.01, stiffness 100 and damping 1 give cfm = 1 /
    // 2 = 0.5 and erp = 1 x 0.5 = 0.5. A pure damper gets erp 0 and so corrects no position.
    if (stiffness == FLT_MAX || damping == FLT_MAX || (stiffness == 0.0f && damping == 0.0f))
        return;
    *cfm = 1.0f / (dt * stiffness + damping);
    *erp = dt * stiffness * *cfm;
}

static void setAxisBounds(QePhysicsSolverRow* row, float limit, const QePhysicsRowBuilder& b)
{
    if (limit == FLT_MAX) {
        row->lo = -FLT_MAX;
        row->hi = FLT_MAX;
        return;
    }
    row->hi = b.invDt * limit * b.m0;
    row->lo = -row->hi;
}

// Stored frames are relative to a centre-of-mass frame only when there is a body to follow. With a
// null body the stored frame is already in world space and is copied as it is.
static void frameInWorld(QeMatrix4* out, const QeMatrix4& stored, const QePhysicsRigidBody* body)
{
    if (body != nullptr)
        qeMatrixMultiply(out, stored, body->centreOfMassFrame);
    else
        *out = stored;
}

// countJointRows keeps n, e and alpha in the joint for buildJointRows, so the rows use the very
// axes the coordinate was measured with. buildRigidityRows uses the same measurement against its
// own reference frame.
struct PlaneMeasure {
    QeVector4 n, e;
    float alpha;
    float coordinate;
};

// B's first axis held in the plane normal to zA; the coordinate is B's turn about e.
static PlaneMeasure measurePlane(const QeVector4& zA, const QeVector4& xB, const QeVector4& yB, const QeVector4& zB)
{
    PlaneMeasure m;
    // The two cross products strip from xB its part along zA, leaving e as the direction of xB
    // within the plane normal to zA, with n perpendicular to both.
    m.n = unit(qeVec3Cross(zA, xB));
    m.e = unit(qeVec3Cross(m.n, zA));
    float c = qeVec3Dot(xB, m.e);
    if (c < 0.0f) {
        m.e = negated(m.e);
        m.n = negated(m.n);
        c = -c;
    }
    // Turning e about n by alpha gives e cos(alpha) - zA sin(alpha).
    m.alpha = std::acos(qeMinFloat(c, 1.0f));
    // acos loses the sign, so it is restored from the side of the plane xB lies on. For xB = 0.8 e
    // + 0.6 zA, alpha is -acos(0.8), about -0.64, and e cos(alpha) - zA sin(alpha) gives xB back.
    if (qeVec3Dot(xB, zA) > 0.0f)
        m.alpha = -m.alpha;
    // Applying to zA the turn that carries e onto xB makes it perpendicular to xB, like zB. The
    // angle between the two is then purely the turn about the hinge axis, free of misalignment,
    // and yB supplies its sign.
    QeVector4 zTurned = turned(zA, m.n, m.alpha);
    float theta = std::acos(clampCos(qeVec3Dot(zTurned, zB)));
    m.coordinate = qeVec3Dot(zTurned, yB) > 0.0f ? theta : -theta;
    return m;
}

struct ConeMeasure {
    QeVector4 w, t;
    float coordinate;
};

static ConeMeasure measureCone(const QeVector4& zA, const QeVector4& xB, const QeVector4& zB)
{
    ConeMeasure m;
    float c = clampCos(qeVec3Dot(zA, zB));
    // The tilt is always reported as zero or negative, so an open cone meets its lower limit. With
    // limits of +/-0.5, a tilt of 0.6 gives x = -0.6, error -0.1 and a pull-only row about w.
    m.coordinate = -std::acos(c);
    // Nearly parallel axes make the cross product too short to trust. The scaled difference
    // crossed with zB equals ten times zB x zA, so the 0.001 test rejects sines below about
    // 0.0001, and xB then serves as the axis.
    if (std::fabs(c) >= 0.999f) {
        QeVector4 v = qeVec3Cross(qeVec4Scale(qeVec4Subtract(zB, zA), 10.0f), zB);
        m.w = qeVec3Length(v) < 0.001f ? xB : unit(v);
    } else {
        m.w = unit(qeVec3Cross(zB, zA));
    }
    m.t = unit(qeVec3Cross(zA, m.w));
    return m;
}

// A's turn about its third axis against the reference frame T (world).
static float measureTwist(const QeMatrix4& frameA, const QeMatrix4& reference)
{
    // A's axes are taken into the reference frame, then compared with the +Y that a pure swing
    // onto zA would produce; what remains is twist. If A alone turns 0.3 about its third axis, y
    // dot xA = sin 0.3 is positive and the result is -0.3, matching coordinates that grow with B's
    // turn.
    QeVector4 xA = qePhysicsRotateIn(reference, frameA.row[0]);
    QeVector4 yA = qePhysicsRotateIn(reference, frameA.row[1]);
    QeVector4 zA = qePhysicsRotateIn(reference, frameA.row[2]);
    QeVector4 y = frameFromDirection(unit(zA));
    float angle = std::acos(clampCos(qeVec3Dot(yA, y)));
    return qeVec3Dot(y, xA) >= 0.0f ? -angle : angle;
}

// World frames of one step: the joint's linear frame and anchors, both angular frames.
struct JointPose {
    QeMatrix4 frameA, frameB;
    QeVector4 anchorA, anchorB;
};

// Besides filling pose, this writes linearFrameWorld and otherWorldAnchor into the joint.
// buildJointRows reads those later, so it must run after countJointRows in the same step and
// before the bodies' frames change.
static void measurePose(QePhysicsJointConstraint* j, JointPose* pose)
{
    QePhysicsRigidBody* a = j->bodyA;
    QePhysicsRigidBody* b = j->solvedBodyB();
    bool followA = j->hasFlag(QE_JOINT_AXES_FOLLOW_A);
    QePhysicsRigidBody* follow = followA ? a : b;
    QePhysicsRigidBody* other = followA ? b : a;
    frameInWorld(&j->linearFrameWorld, j->linearFrame, follow);
    j->otherWorldAnchor =
        other != nullptr ? qeMatrixTransformPoint(other->centreOfMassFrame, j->otherLocalAnchor) : j->otherLocalAnchor;
    pose->anchorA = followA ? j->linearFrameWorld.row[3] : j->otherWorldAnchor;
    pose->anchorB = followA ? j->otherWorldAnchor : j->linearFrameWorld.row[3];
    frameInWorld(&pose->frameA, j->angularFrameA, a);
    frameInWorld(&pose->frameB, j->angularFrameB, b);
}

static void rebaseRigidity(QePhysicsJointConstraint* j, const JointPose& pose, const float* coordinates)
{
    // Starting from A's current frame means zero rigidity error about any axis that is within 80
    // percent of its limits. An axis beyond that gets its reference set back to the 80 percent
    // mark: limits +/-1 and x = 0.95 turn the frame by 0.15, so rigidity draws the joint away from
    // the limit.
    QeMatrix4 frame = pose.frameA;
    int32_t records[2] = {QE_JOINT_ANGULAR, QE_JOINT_TWIST};
    QeVector4 recordAxes[2] = {j->workAxes[0], j->twistAxis};
    bool used[2] = {j->rotationType != 0, j->twistType != 0};
    for (int32_t k = 0; k < 2; ++k) {
        const QePhysicsJointAxis& axis = j->axes[records[k]];
        float x = coordinates[k], bound = 0.0f;
        if (!used[k])
            continue;
        if (x > 0.8f * axis.upperLimit)
            bound = 0.8f * axis.upperLimit;
        else if (x < 0.8f * axis.lowerLimit)
            bound = 0.8f * axis.lowerLimit;
        else
            continue;
        for (int32_t r = 0; r < 3; ++r)
            frame.row[r] = turned(frame.row[r], recordAxes[k], x - bound);
    }
    QePhysicsRigidBody* b = j->solvedBodyB();
    if (b == nullptr)
        j->rigidityFrame = frame;
    else
        qePhysicsRelativeMatrix(&j->rigidityFrame, &frame, b->centreOfMassFrame);
}

// A plane joint needs only two rigidity rows because its alignment row already holds the third
// direction. Counting, building and reading back all use this number, so it must not depend on
// anything that changes between them.
static int32_t rigidityRowCount(const QePhysicsJointConstraint* j)
{
    return j->rigidity > 0.0f ? (j->rotationType == 1 ? 2 : 3) : 0;
}

// Measures the joint and fixes its row count, which the build and read-back passes depend on. Any
// condition that adds a row here has a counterpart in the build functions; if the two drift apart,
// rows are attributed to the wrong axes.
void QePhysicsIslandSolver::countJointRows(QePhysicsConstraint* constraint)
{
    QePhysicsJointConstraint* j = static_cast<QePhysicsJointConstraint*>(constraint);
    QePhysicsRigidBody* a = j->bodyA;
    QePhysicsRigidBody* b = j->solvedBodyB();
    if (j->hasFlag(QE_JOINT_DISTANCE_MODE)) {
        j->linearFrameWorld.row[3] = qeMatrixTransformPoint(a->centreOfMassFrame, j->linearFrame.row[3]);
        j->otherWorldAnchor =
            b != nullptr ? qeMatrixTransformPoint(b->centreOfMassFrame, j->otherLocalAnchor) : j->otherLocalAnchor;
        j->currentLength = qeVec3Length(qeVec4Subtract(j->otherWorldAnchor, j->linearFrameWorld.row[3]));
        // The fourth row is the rope itself, reserved before the rope is taut: with maxLength 2 it
        // appears from length 1.8. The other three are the angular damping rows.
        j->rows = j->firstPassRows = j->currentLength >= 0.9f * j->maxLength ? 4 : 3;
        return;
    }
    JointPose pose;
    measurePose(j, &pose);
    int32_t rows = 0;
    QeVector4 d = qeVec4Subtract(pose.anchorB, pose.anchorA);
    for (int32_t i = 0; i < 3; ++i)
        rows += j->axes[i].updateState(qeVec3Dot(d, j->linearFrameWorld.row[i]));
    const QeVector4& zA = pose.frameA.row[2];
    const QeVector4 &xB = pose.frameB.row[0], &yB = pose.frameB.row[1], &zB = pose.frameB.row[2];
    float coordinates[2] = {0.0f, 0.0f};
    // Flags and states are cleared before the rotation type is examined, since a joint without a
    // rotation or twist limit skips updateState and would otherwise keep stale row bits.
    j->jointFlags &= uint8_t(~QE_JOINT_CONE_LOCKED);
    j->axes[QE_JOINT_ANGULAR].state = 0;
    j->axes[QE_JOINT_TWIST].state = 0;
    if (j->rotationType == 1) {
        PlaneMeasure m = measurePlane(zA, xB, yB, zB);
        j->workAxes[0] = m.e;
        j->workAxes[2] = m.n;
        j->alignAngle = m.alpha;
        coordinates[0] = m.coordinate;
        rows += 1 + j->axes[QE_JOINT_ANGULAR].updateState(m.coordinate);
    } else if (j->rotationType == 2) {
        ConeMeasure m = measureCone(zA, xB, zB);
        j->workAxes[0] = m.w;
        j->workAxes[1] = m.t;
        coordinates[0] = m.coordinate;
        const QePhysicsJointAxis& axis = j->axes[QE_JOINT_ANGULAR];
        // With no room between the limits, the limit row about w alone leaves the tilt about t
        // free. The flag adds a second row about t, both here and in buildJointRows.
        if (axis.upperLimit - axis.lowerLimit <= 0.0f)
            j->jointFlags |= QE_JOINT_CONE_LOCKED;
        rows += j->axes[QE_JOINT_ANGULAR].updateState(m.coordinate);
        if (j->tangentSpringS != 0.0f || j->hasFlag(QE_JOINT_CONE_LOCKED))
            ++rows;
    }
    j->twistAxis = zA;
    if (j->twistType != 0) {
        QeMatrix4 reference;
        frameInWorld(&reference, j->twistFrame, b);
        coordinates[1] = measureTwist(pose.frameA, reference);
        rows += j->axes[QE_JOINT_TWIST].updateState(coordinates[1]);
    }
    // Raised by readBackJoint in an earlier solve and consumed here, once this step's coordinates
    // are known. Clearing it first makes each overload re-base the reference once.
    if (j->hasFlag(QE_JOINT_OVERLOAD_SEEN)) {
        j->jointFlags &= uint8_t(~QE_JOINT_OVERLOAD_SEEN);
        rebaseRigidity(j, pose, coordinates);
    }
    if (j->rigidity > 0.0f) {
        rows += rigidityRowCount(j);
        float leverA = qeVec3Length(j->hasFlag(QE_JOINT_AXES_FOLLOW_A) ? j->linearFrame.row[3] : j->otherLocalAnchor);
        if (b != nullptr) {
            float leverB =
                qeVec3Length(j->hasFlag(QE_JOINT_AXES_FOLLOW_A) ? j->otherLocalAnchor : j->linearFrame.row[3]);
            // The bound grows with the lever arms and the masses carried. Levers 0.5 and 1.5,
            // masses 2 and 3 and rigidity 10 give 2 x 5 x 10 = 100. Which stored anchor belongs to
            // A depends on the body the axes follow.
            j->rigidityLimit = (leverA + leverB) * (a->mass + b->mass) * j->rigidity;
        } else {
            j->rigidityLimit = leverA * a->mass * j->rigidity;
        }
    }
    int32_t linearRows = j->axes[0].rowCount() + j->axes[1].rowCount() + j->axes[2].rowCount();
    // The linear rows are built last, so this is also the index of the first of them. The
    // read-back uses it to choose a break limit and the position pass to find the rows it
    // corrects.
    j->rowsBeforeLinear = rows - linearRows;
    j->rows = j->firstPassRows = rows;
}

// Rows go into the joint's first-pass region; one-body rows carry only A's blocks.
QePhysicsSolverRow* QePhysicsIslandSolver::appendJointRow(QePhysicsRowBuilder& b, QePhysicsConstraint* joint,
                                                          const QeVector4& linear, const QeVector4& angularA,
                                                          const QeVector4& angularB)
{
    bool twoBody = !joint->isOneBody();
    QePhysicsSolverRow* row = appendRow(b, twoBody ? QE_SOLVER_TWO_BODY_FIRST : QE_SOLVER_ONE_BODY_FIRST,
                                        joint->islandIndexA, twoBody ? joint->islandIndexB : -1);
    row->jLinA = linear;
    row->jAngA = angularA;
    if (twoBody) {
        row->jLinB = negated(linear);
        row->jAngB = negated(angularB);
    }
    row->target = 0.0f;
    row->cfm = b.defaultCfm;
    row->lo = -FLT_MAX;
    row->hi = FLT_MAX;
    return row;
}

void QePhysicsIslandSolver::buildAxisRows(QePhysicsRowBuilder& b, QePhysicsConstraint* joint,
                                          const QePhysicsJointAxis& axis, const QeVector4& linear,
                                          const QeVector4& angularA, const QeVector4& angularB, float limit)
{
    // The limit row goes before the spring row of the same axis. buildJointPositionRows walks the
    // rows in that order from the state bits alone.
    for (int32_t r = 0; r < 2; ++r) {
        uint32_t bit = r == 0 ? QE_JOINT_AXIS_LIMIT_ROW : QE_JOINT_AXIS_SPRING_ROW;
        if ((axis.state & bit) == 0)
            continue;
        QePhysicsSolverRow* row = appendJointRow(b, joint, linear, angularA, angularB);
        float erp = b.erp;
        // FLT_MAX is tested before scaling by m0, because the scaled product would no longer
        // compare equal to it and an infinite spring would be treated as a finite one.
        if (r == 1)
            springToErpCfm(axis.stiffness == FLT_MAX ? FLT_MAX : b.m0 * axis.stiffness,
                           axis.damping == FLT_MAX ? FLT_MAX : b.m0 * axis.damping, b.dt, &erp, &row->cfm);
        row->target = b.invDt * erp * (r == 0 ? axis.limitError : axis.springError);
        setAxisBounds(row, limit, b);
        uint32_t pushOnly = r == 0 ? QE_JOINT_AXIS_LIMIT_PUSH_ONLY : QE_JOINT_AXIS_SPRING_PUSH_ONLY;
        uint32_t pullOnly = r == 0 ? QE_JOINT_AXIS_LIMIT_PULL_ONLY : QE_JOINT_AXIS_SPRING_PULL_ONLY;
        // One-sided bounds are applied after setAxisBounds, which writes both ends; the other way
        // round, a limit row would regain the force that holds the joint against its limit.
        if ((axis.state & pushOnly) != 0)
            row->lo = 0.0f;
        if ((axis.state & pullOnly) != 0)
            row->hi = 0.0f;
    }
}

void QePhysicsIslandSolver::buildDistanceRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b)
{
    QePhysicsJointConstraint* j = static_cast<QePhysicsJointConstraint*>(joint);
    QePhysicsRigidBody* bodyB = j->solvedBodyB();
    const QeVector4& anchorA = j->linearFrameWorld.row[3];
    const QeVector4& anchorB = j->otherWorldAnchor;
    QeVector4 along = qeVec4Subtract(anchorB, anchorA);
    QeVector4 d = j->currentLength > 0.0f ? qeVec4Scale(along, 1.0f / j->currentLength) : ZERO;
    if (j->rows == 4) {
        QeVector4 rA = qeVec4Subtract(anchorA, j->bodyA->centreOfMassFrame.row[3]);
        QeVector4 rB = bodyB != nullptr ? qeVec4Subtract(anchorB, bodyB->centreOfMassFrame.row[3]) : ZERO;
        QePhysicsSolverRow* rope = appendJointRow(b, j, d, qeVec3Cross(rA, d), qeVec3Cross(rB, d));
        // A rope that is nearly taut has a negative error, which is clamped so the row never aims
        // at lengthening. With maxLength 2, length 1.9 gives target 0 and only resists stretching,
        // while 2.1 gives an error of 0.1 to pull back.
        rope->target = qeMaxFloat(0.0f, b.invDt * b.erp * (j->currentLength - j->maxLength));
        rope->lo = 0.0f;
    }
    QeVector4 o = qeVec3Length(along) < 1e-5f ? QeVector4{0.0f, 1.0f, 0.0f, 0.0f} : d;
    QeVector4 reference = o.x > 0.707f ? QeVector4{0.0f, 1.0f, 0.0f, 0.0f} : QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    QeVector4 p = unit(qeVec3Cross(reference, o));
    QeVector4 axes[3] = {o, p, qeVec3Cross(o, p)};
    // In distance mode the two break fields are the rope's angular damping terms.
    float terms[3] = {j->breakLinearImpulse, j->breakAngularImpulse, j->breakLinearImpulse};
    for (int32_t k = 0; k < 3; ++k) {
        QePhysicsSolverRow* row = appendJointRow(b, j, ZERO, axes[k], axes[k]);
        float product = b.m0 * terms[k];
        if (product != 0.0f && product < FLT_MAX)
            row->cfm = 1.0f / product;
    }
}

void QePhysicsIslandSolver::buildRigidityRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b,
                                              const QeMatrix4& frameA)
{
    QePhysicsJointConstraint* j = static_cast<QePhysicsJointConstraint*>(joint);
    QeMatrix4 reference;
    frameInWorld(&reference, j->rigidityFrame, j->solvedBodyB());
    const QeVector4& zA = frameA.row[2];
    float twistError = measureTwist(frameA, reference);
    QeVector4 axes[3];
    float errors[3];
    int32_t count = rigidityRowCount(j);
    if (j->rotationType == 1) {
        PlaneMeasure m = measurePlane(zA, reference.row[0], reference.row[1], reference.row[2]);
        axes[0] = m.e;
        errors[0] = m.coordinate;
        axes[1] = zA;
        errors[1] = twistError;
    } else {
        ConeMeasure m = measureCone(zA, reference.row[0], reference.row[2]);
        axes[0] = m.w;
        errors[0] = m.coordinate;
        axes[1] = m.t;
        errors[1] = 0.0f;
        axes[2] = zA;
        errors[2] = twistError;
    }
    // Unlike the other angular rows, these are bounded by rigidityLimit and not by the break
    // impulse, so an overloaded joint yields here instead of breaking. The cone's second error is
    // 0 because its whole tilt is measured about w.
    float bound = b.m0 * j->rigidityLimit;
    for (int32_t k = 0; k < count; ++k) {
        QePhysicsSolverRow* row = appendJointRow(b, j, ZERO, axes[k], axes[k]);
        row->target = b.invDt * b.erp * errors[k];
        row->lo = -bound;
        row->hi = bound;
    }
}

// Emits rows in exactly the order countJointRows assumed. The axis states, work axes and world
// anchors come from that call; only angular frame A is recomputed.
void QePhysicsIslandSolver::buildJointRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b)
{
    QePhysicsJointConstraint* j = static_cast<QePhysicsJointConstraint*>(joint);
    if (j->hasFlag(QE_JOINT_DISTANCE_MODE)) {
        buildDistanceRows(j, b);
        return;
    }
    QePhysicsRigidBody* bodyB = j->solvedBodyB();
    QeMatrix4 frameA;
    frameInWorld(&frameA, j->angularFrameA, j->bodyA);
    if (j->rigidity > 0.0f)
        buildRigidityRows(j, b, frameA);
    if (j->rotationType == 1) {
        const QeVector4& n = j->workAxes[2];
        QePhysicsSolverRow* align = appendJointRow(b, j, ZERO, n, n);
        align->target = b.invDt * b.erp * j->alignAngle;
        setAxisBounds(align, j->breakAngularImpulse, b);
    }
    if (j->rotationType != 0) {
        const QeVector4& axis = j->workAxes[0];
        buildAxisRows(b, j, j->axes[QE_JOINT_ANGULAR], ZERO, axis, axis, j->breakAngularImpulse);
    }
    if (j->rotationType == 2 && (j->tangentSpringS != 0.0f || j->hasFlag(QE_JOINT_CONE_LOCKED))) {
        const QeVector4& t = j->workAxes[1];
        QePhysicsSolverRow* extra = appendJointRow(b, j, ZERO, t, t);
        // Locked, the row stays hard (default cfm) so that zB is held on zA; the target is 0.
        float erp = desc.globalErp;
        // Stiffness 0 makes this a pure damper: m0 2 and tangentSpringS 5 give cfm 0.1. The erp
        // result goes unused because the target stays 0.
        if (!j->hasFlag(QE_JOINT_CONE_LOCKED))
            springToErpCfm(0.0f, b.m0 * j->tangentSpringS, b.dt, &erp, &extra->cfm);
        setAxisBounds(extra, j->breakAngularImpulse, b);
    }
    if (j->twistType != 0)
        buildAxisRows(b, j, j->axes[QE_JOINT_TWIST], ZERO, j->twistAxis, j->twistAxis, j->breakAngularImpulse);
    if (j->axes[0].state == 0 && j->axes[1].state == 0 && j->axes[2].state == 0)
        return;
    bool followA = j->hasFlag(QE_JOINT_AXES_FOLLOW_A);
    const QeVector4& anchorA = followA ? j->linearFrameWorld.row[3] : j->otherWorldAnchor;
    const QeVector4& anchorB = followA ? j->otherWorldAnchor : j->linearFrameWorld.row[3];
    // Lever arms run from each centre of mass to that object's own anchor, not to a shared point,
    // so the two differ while the joint is stretched.
    QeVector4 rA = qeVec4Subtract(anchorA, j->bodyA->centreOfMassFrame.row[3]);
    QeVector4 rB = bodyB != nullptr ? qeVec4Subtract(anchorB, bodyB->centreOfMassFrame.row[3]) : ZERO;
    for (int32_t i = 0; i < 3; ++i) {
        const QeVector4& a = j->linearFrameWorld.row[i];
        QeVector4 axis = QeVector4{a.x, a.y, a.z, 0.0f};
        buildAxisRows(b, j, j->axes[i], axis, qeVec3Cross(rA, axis), qeVec3Cross(rB, axis), j->breakLinearImpulse);
    }
}

void QePhysicsIslandSolver::buildTwoBodyJointRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b)
{
    buildJointRows(joint, b);
}

void QePhysicsIslandSolver::buildOneBodyJointRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b)
{
    buildJointRows(joint, b);
}

// The comparison is strict, so an impulse equal to the limit still holds, and FLT_MAX rules out
// breaking whatever the impulse.
static bool overLimit(float limit, float impulse)
{
    return limit != FLT_MAX && limit < impulse;
}

void QePhysicsIslandSolver::readBackJoint(QePhysicsConstraint* joint, const QePhysicsSolverRow* first, float dt,
                                          float invM0)
{
    QePhysicsJointConstraint* j = static_cast<QePhysicsJointConstraint*>(joint);
    // The break fields of a distance joint hold damping terms, so comparing impulses with them
    // would be meaningless; such a joint leaves here without forces and without breaking.
    if (j->hasFlag(QE_JOINT_DISTANCE_MODE))
        return;
    j->forceA = j->torqueA = j->forceB = j->torqueB = ZERO;
    int32_t rigidRows = rigidityRowCount(j);
    if (rigidRows > 0) {
        // Dividing by invM0 restores m0, so the threshold is 95 percent of the bound set in
        // buildRigidityRows. Rigidity rows only raise the flag; they count neither towards the
        // reported forces nor towards breaking.
        float overload = 0.95f * (1.0f / invM0) * j->rigidityLimit;
        for (int32_t r = 0; r < rigidRows; ++r)
            if (std::fabs(first[r].lambda) >= overload)
                j->jointFlags |= QE_JOINT_OVERLOAD_SEEN;
    }
    for (int32_t r = rigidRows; r < j->rows; ++r) {
        const QePhysicsSolverRow& row = first[r];
        float back = row.sorScale != 0.0f ? row.lambda / row.sorScale : 0.0f; // J is stored times sorScale
        j->forceA = qeVec4Add(j->forceA, qeVec4Scale(row.jLinA, back));
        j->torqueA = qeVec4Add(j->torqueA, qeVec4Scale(row.jAngA, back));
        j->forceB = qeVec4Add(j->forceB, qeVec4Scale(row.jLinB, back));
        j->torqueB = qeVec4Add(j->torqueB, qeVec4Scale(row.jAngB, back));
        // The 1.01 lets a row stopped by its bound exceed the limit despite rounding: a limit of 5
        // reads back as 5.05 and breaks the joint.
        float limit = r < j->rowsBeforeLinear ? j->breakAngularImpulse : j->breakLinearImpulse;
        // A row that ran into its bound: the joint could not hold.
        if (overLimit(limit, std::fabs(row.lambda * invM0 * dt * 1.01f)))
            j->disabled = 1;
    }
    float scale = invM0 * dt;
    j->forceA = qeVec4Scale(j->forceA, scale);
    j->torqueA = qeVec4Scale(j->torqueA, scale);
    j->forceB = qeVec4Scale(j->forceB, scale);
    j->torqueB = qeVec4Scale(j->torqueB, scale);
    // Rows that each stay under the limit can still exceed it together. Three perpendicular linear
    // rows of 4 against a limit of 5 combine to about 6.9, so the joint breaks.
    if (overLimit(j->breakLinearImpulse, qeVec3Length(j->forceA)) ||
        overLimit(j->breakLinearImpulse, qeVec3Length(j->forceB)) ||
        overLimit(j->breakAngularImpulse, qeVec3Length(j->torqueA)) ||
        overLimit(j->breakAngularImpulse, qeVec3Length(j->torqueB)))
        j->disabled = 1;
}

void QePhysicsIslandSolver::readBackTwoBodyJoint(QePhysicsConstraint* joint, const QePhysicsSolverRow* first, float dt,
                                                 float invM0)
{
    readBackJoint(joint, first, dt, invM0);
}

void QePhysicsIslandSolver::readBackOneBodyJoint(QePhysicsConstraint* joint, const QePhysicsSolverRow* first, float dt,
                                                 float invM0)
{
    readBackJoint(joint, first, dt, invM0);
}

// A row left out of the position pass: zero Jacobians move nothing once the rows are prepared.
static void neutralise(QePhysicsSolverRow* row)
{
    row->jLinA = row->jAngA = row->jLinB = row->jAngB = ZERO;
    row->rhs = 0.0f;
}

// Keeps the correction only when it points out of the allowed range.
static bool setPositionRhs(QePhysicsSolverRow* row, float value, bool keepPositive)
{
    if (keepPositive ? value <= 0.0f : value >= 0.0f) {
        row->rhs = 0.0f;
        return false;
    }
    row->rhs = value;
    return true;
}

bool QePhysicsIslandSolver::buildJointPositionRows(QePhysicsConstraint* joint, QePhysicsSolverRow* first,
                                                   QePhysicsRowBuilder& b)
{
    QePhysicsJointConstraint* j = static_cast<QePhysicsJointConstraint*>(joint);
    // A joint marked broken still owns its rows in the solver's arrays, so they are emptied in
    // place and the row layout stays intact.
    if (j->disabled != 0) {
        for (int32_t r = 0; r < j->rows; ++r)
            neutralise(&first[r]);
        return false;
    }
    if (j->hasFlag(QE_JOINT_DISTANCE_MODE)) {
        int32_t angular = 0;
        bool found = false;
        if (j->rows == 4) {
            // The position pass tolerates 0.1 of extra length. With maxLength 2 and erp 0.2,
            // length 2.3 gives 0.2 x 0.2 = 0.04, while 2.05 gives a negative value and no
            // correction.
            found = setPositionRhs(&first[0], b.erp * (j->currentLength - (j->maxLength + 0.1f)), true);
            angular = 1;
        }
        for (int32_t r = angular; r < j->rows; ++r)
            neutralise(&first[r]);
        return found;
    }
    for (int32_t r = 0; r < j->rowsBeforeLinear; ++r)
        neutralise(&first[r]);
    // Springs give way by design: only the limit rows of the linear axes are corrected.
    bool found = false;
    int32_t r = j->rowsBeforeLinear;
    for (int32_t i = 0; i < 3; ++i) {
        const QePhysicsJointAxis& axis = j->axes[i];
        if ((axis.state & QE_JOINT_AXIS_LIMIT_ROW) != 0) {
            // The slop shrinks the error towards 0 from either side, and setPositionRhs drops it
            // if the sign flips. With slop 0.01, an error of 0.03 leaves 0.02 to correct, while
            // -0.005 becomes 0.005 and is discarded.
            float e = axis.limitError;
            if (e < 0.0f)
                found |= setPositionRhs(&first[r], b.erp * (e + b.jointSlop), false);
            else
                found |= setPositionRhs(&first[r], b.erp * (e - b.jointSlop), true);
            ++r;
        }
        // A spring row is still stepped over, since r must stay aligned with the rows
        // buildAxisRows emitted for the next axis.
        if ((axis.state & QE_JOINT_AXIS_SPRING_ROW) != 0)
            neutralise(&first[r++]);
    }
    // A one-body joint reports true even when all its corrections are zero; a two-body joint does
    // so only when a linear limit is exceeded by more than the slop.
    return found || joint->isOneBody();
}

} // namespace qevo
