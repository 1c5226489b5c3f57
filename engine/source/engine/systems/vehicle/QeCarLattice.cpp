// The deformation lattice: node placement, its state record, trilinear displacement, the impact
// ring and settling, the impact hold and the impact factor curve.
#include "engine/systems/vehicle/QeCarLattice.h"

#include "base/core/QeTrace.h"
#include "engine/systems/vehicle/QeCarDescription.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Example for the curve: 20 m/s gives 44.64, which is 4.464 steps of 10. That falls between
// entries 4 and 5 and yields about 0.28.
constexpr float kMilesPerHourPerMetre = 2.232f; // per m/s
constexpr float kCurveStepMph = 10.0f;
constexpr uint32_t kCurveEntries = 16;
constexpr float kImpactCurve[kCurveEntries] = {0.093f, 0.103f, 0.153f, 0.202f, 0.25f,  0.314f, 0.347f, 0.393f,
                                               0.408f, 0.498f, 0.504f, 0.527f, 0.563f, 0.597f, 0.597f, 0.597f};
// The gap between this and the next threshold is deliberate slack: a ring maximum from 0.5 to 3
// leaves the moving flag as it is, so it can't flicker.
constexpr float kMovingAbove = 3.0f;  // m/s: an impact this strong sets the body moving
constexpr float kSettledBelow = 0.5f; // m/s: a moving body settles when the ring stays below
constexpr float kWeakestStrength = 0.001f;
constexpr float kLightBody = 100.0f;       // kg
constexpr float kLightBodySpeedLimit = 5.0f; // m/s
constexpr float kBentQuarterShare = 0.00001f;
constexpr float kStiffnessPerKg = 15.0f;
constexpr float kShortestLink = 0.2f; // spacings
constexpr float kLongestLink = 2.0f;  // spacings
constexpr float kDentReach = 2.0f;    // spacings a blow reaches from its point ...
constexpr float kDentReachPerDepth = 2.0f; // ... and as far again as twice its depth
constexpr uint32_t kLinkPasses = 4;   // passes pulling stretched links back to their limit
constexpr float kSoftestOutsideBoxes = 0.1f; // a node in no strength box: the default crush

float axisValue(const QeVector4& v, uint32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Little-endian fields of the state record; the callers have checked the length.
uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float readF32(const uint8_t* p)
{
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
// A zero or NaN length fails the comparison and gives the zero vector, so callers never divide by
// zero.
QeVector4 unitOrZero(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : QeVector4{};
}

QeVector4 readVector(const uint8_t* p)
{
    return QeVector4{readF32(p), readF32(p + 4), readF32(p + 8), readF32(p + 12)};
}
void writeU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void writeF32(uint8_t* p, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeU32(p, bits);
}
void writeVector(uint8_t* p, const QeVector4& v)
{
    writeF32(p, v.x);
    writeF32(p + 4, v.y);
    writeF32(p + 8, v.z);
    writeF32(p + 12, v.w);
}
bool finite4(const QeVector4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Offsets of the record's fields.
enum RecordField : uint32_t {
    kFieldPresent = 0,
    kFieldCountX = 4,
    kFieldCountY = 8,
    kFieldCountZ = 12,
    kFieldSpacing = 16,
    kFieldLinkCount = 20,
    kFieldOrigin = 24,
};

// Where each per-node and per-link table of a record with these counts starts.
struct RecordTables {
    // The tables follow each other without padding. States take one byte per node, so links can
    // start at an odd offset, which is why fields are read and written byte by byte.
    uint32_t positions, values, states, links, end;
};
// The counts must be bounded before this call, as the 32-bit sums are not checked here. readRecord
// therefore tests both counts first.
RecordTables recordTables(uint32_t nodes, uint32_t linkCount)
{
    RecordTables t;
    t.positions = QE_LATTICE_RECORD_HEADER_BYTES;
    t.values = t.positions + nodes * 16;
    t.states = t.values + nodes * 4;
    t.links = t.states + nodes;
    t.end = t.links + linkCount * QE_LATTICE_RECORD_LINK_BYTES;
    return t;
}

// Each count is bounded first: three 32-bit counts can multiply past 64 bits.
bool nodeCountsFit(uint32_t nx, uint32_t ny, uint32_t nz)
{
    if (nx == 0 || ny == 0 || nz == 0 || nx > QE_LATTICE_MAX_NODES || ny > QE_LATTICE_MAX_NODES ||
        nz > QE_LATTICE_MAX_NODES)
        return false;
    return uint64_t(nx) * ny * nz <= QE_LATTICE_MAX_NODES;
}

QEerrno refuseRecord(const char* why)
{
    qeTraceChannel("VEHICLE", "lattice state record refused: %s\n", why);
    return qeSetErrno(QE_EIO);
}

} // namespace

float qeCarImpactFactor(float speed, float scale)
{
    const float x = speed * kMilesPerHourPerMetre / kCurveStepMph;
    // Written as a negation so that a NaN speed also takes the first entry instead of reaching the
    // integer cast below.
    if (!(x > 0.0f))
        return kImpactCurve[0] * scale;
    // Stops at the last entry, from about 67.2 m/s upwards, because the interpolation reads entry
    // i + 1.
    if (x >= float(kCurveEntries - 1))
        return kImpactCurve[kCurveEntries - 1] * scale;
    const uint32_t i = uint32_t(x);
    const float f = x - float(i);
    return (kImpactCurve[i] + (kImpactCurve[i + 1] - kImpactCurve[i]) * f) * scale;
}

// Resets the ring, the quadrant maxima and the hold, but leaves nodes, links and the enabled flag
// alone.
void QeCarLattice::clearImpactState()
{
    for (float& slot : history)
        slot = 0.0f;
    historyIndex = 0;
    for (float& q : quadrantMax)
        q = 0.0f;
    holdTime = strength = energy = strongestFactor = strongestSpeed = 0.0f;
    lastPoint = -1;
    moving = false;
}

QEerrno QeCarLattice::build(uint32_t nx, uint32_t ny, uint32_t nz, float spacing, const QeVector4& box)
{
    // Cleared before the arguments are checked, so a refused build leaves an empty lattice, not a
    // half-changed one. Node values and the enabled flag are not set here; the callers supply the
    // values.
    count[0] = count[1] = count[2] = 0;
    linkTotal = 0;
    clearImpactState();
    if (!nodeCountsFit(nx, ny, nz) || !(spacing > 0.0f) || !std::isfinite(spacing))
        return qeSetErrno(QE_EINVAL);
    count[0] = nx;
    count[1] = ny;
    count[2] = nz;
    h = spacing;
    origin = QeVector4{box.x, box.y, box.z, 1.0f};
    for (uint32_t k = 0; k < nz; ++k)
        for (uint32_t j = 0; j < ny; ++j)
            for (uint32_t i = 0; i < nx; ++i) {
                const uint32_t n = nodeIndex(i, j, k);
                rest[n] = QeVector4{origin.x + float(i) * h, origin.y + float(j) * h, origin.z + float(k) * h, 1.0f};
                // Three positions are kept per node: rest is the regular grid that displacement is
                // measured from, built is what restore goes back to, and current is the bent
                // shape.
                current[n] = built[n] = rest[n];
                state[n] = kFreshNode;
            }
    return QE_OK;
}

// Works in two passes: everything that can be refused is checked first, then the lattice is
// changed. A refused record thus leaves the previous lattice intact.
QEerrno QeCarLattice::readRecord(const void* record, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    if (bytes == nullptr || size < 4)
        return refuseRecord("shorter than its present flag");
    const uint32_t present = readU32(bytes + kFieldPresent);
    // An absent record is a valid one of just four bytes: it empties and disables the lattice and
    // still returns QE_OK.
    if (present == QE_LATTICE_RECORD_ABSENT) {
        count[0] = count[1] = count[2] = 0;
        linkTotal = 0;
        clearImpactState();
        enabled = false;
        return QE_OK;
    }
    if (present != QE_LATTICE_RECORD_PRESENT)
        return refuseRecord("unknown present flag");
    if (size < QE_LATTICE_RECORD_HEADER_BYTES)
        return refuseRecord("shorter than its header");
    const uint32_t nx = readU32(bytes + kFieldCountX), ny = readU32(bytes + kFieldCountY),
                   nz = readU32(bytes + kFieldCountZ);
    const float spacing = readF32(bytes + kFieldSpacing);
    const uint32_t linkCount = readU32(bytes + kFieldLinkCount);
    const QeVector4 box = readVector(bytes + kFieldOrigin);
    if (!nodeCountsFit(nx, ny, nz))
        return refuseRecord("node count outside 1..400");
    if (linkCount > QE_LATTICE_MAX_LINKS)
        return refuseRecord("more than 1200 links");
    if (!(spacing > 0.0f) || !std::isfinite(spacing) || !finite4(box))
        return refuseRecord("spacing or origin not finite");
    // The product can't wrap, because nodeCountsFit has already bounded it.
    const uint32_t nodes = nx * ny * nz;
    const RecordTables t = recordTables(nodes, linkCount);
    // Only a shortfall is refused; bytes after the last link are ignored.
    if (size < t.end)
        return refuseRecord("cut short");
    for (uint32_t n = 0; n < nodes; ++n) {
        if (!finite4(readVector(bytes + t.positions + n * 16)) || !std::isfinite(readF32(bytes + t.values + n * 4)))
            return refuseRecord("node position or value not finite");
    }
    for (uint32_t l = 0; l < linkCount; ++l) {
        const uint8_t* p = bytes + t.links + l * QE_LATTICE_RECORD_LINK_BYTES;
        // Each end is a 16-bit little-endian index. It must be below the node count, since dent
        // and resetLinkLimits index the node tables with it unchecked.
        if (uint32_t(p[0] | p[1] << 8) >= nodes || uint32_t(p[2] | p[3] << 8) >= nodes)
            return refuseRecord("link index outside its nodes");
    }
    // Checked whole: from here the lattice takes the record.
    build(nx, ny, nz, spacing, box);
    for (uint32_t n = 0; n < nodes; ++n) {
        // Overwrites the grid positions that build put here, while rest keeps them. A record saved
        // from a bent car therefore shows its dents through displace, and restore returns to that
        // bent shape.
        current[n] = built[n] = readVector(bytes + t.positions + n * 16);
        nodeValue[n] = readF32(bytes + t.values + n * 4);
        state[n] = bytes[t.states + n];
    }
    for (uint32_t l = 0; l < linkCount; ++l) {
        const uint8_t* p = bytes + t.links + l * QE_LATTICE_RECORD_LINK_BYTES;
        links[l] = QeCarLatticeLink{uint16_t(p[0] | p[1] << 8), uint16_t(p[2] | p[3] << 8), 0.0f};
    }
    linkTotal = linkCount;
    // Has to follow the loading of the positions, as the limits are measured from them; the links
    // were stored with a limit of 0.
    resetLinkLimits();
    enabled = true;
    return QE_OK;
}

// Saves the current positions, not the built ones, so reading the record back makes today's dents
// the new built shape. Link limits, the ring and the hold are not saved. On failure neither the
// buffer nor the written size is touched.
QEerrno QeCarLattice::writeRecord(void* out, uint32_t capacity, uint32_t* written) const
{
    const uint32_t nodes = nodeCount();
    if (nodes == 0)
        return qeSetErrno(QE_EINVAL);
    const RecordTables t = recordTables(nodes, linkTotal);
    if (out == nullptr || capacity < t.end)
        return qeSetErrno(QE_ENOMEM);
    uint8_t* bytes = static_cast<uint8_t*>(out);
    // The enabled flag isn't consulted: any lattice with nodes is written as present, and reading
    // it back enables it. qeCarLatticeRecordFromDescription relies on this, as it never enables
    // its own lattice.
    writeU32(bytes + kFieldPresent, QE_LATTICE_RECORD_PRESENT);
    writeU32(bytes + kFieldCountX, count[0]);
    writeU32(bytes + kFieldCountY, count[1]);
    writeU32(bytes + kFieldCountZ, count[2]);
    writeF32(bytes + kFieldSpacing, h);
    writeU32(bytes + kFieldLinkCount, linkTotal);
    writeVector(bytes + kFieldOrigin, origin);
    for (uint32_t n = 0; n < nodes; ++n) {
        writeVector(bytes + t.positions + n * 16, current[n]);
        writeF32(bytes + t.values + n * 4, nodeValue[n]);
        bytes[t.states + n] = state[n];
    }
    for (uint32_t l = 0; l < linkTotal; ++l) {
        uint8_t* p = bytes + t.links + l * QE_LATTICE_RECORD_LINK_BYTES;
        p[0] = uint8_t(links[l].a);
        p[1] = uint8_t(links[l].a >> 8);
        p[2] = uint8_t(links[l].b);
        p[3] = uint8_t(links[l].b >> 8);
    }
    if (written != nullptr)
        *written = t.end;
    return QE_OK;
}

// Adds to the point a blend of the displacements of the eight nodes around it. The cell is found
// on the rest grid, so the point must be given in undeformed coordinates.
QeVector4 QeCarLattice::displace(const QeVector4& p) const
{
    if (nodeCount() == 0)
        return p;
    // Per axis the lower node of the cell and the fraction towards the upper one; a point past
    // the last node takes the last node's displacement.
    uint32_t cell[3];
    uint32_t next[3];
    float f[3];
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const float last = float(count[axis] - 1);
        // Example with origin -1, spacing 0.5 and 5 nodes: a coordinate of 0.3 gives t = 2.6, so
        // nodes 2 and 3 are blended with a fraction of 0.6.
        float t = (axisValue(p, axis) - axisValue(origin, axis)) / h;
        t = t > 0.0f ? (t < last ? t : last) : 0.0f;
        uint32_t c = uint32_t(t);
        // A point on the last node steps back one cell so that an upper node exists: with 5 nodes
        // t = 4 becomes cell 3 with fraction 1. An axis with a single node uses node 0 at both
        // ends and fraction 0.
        if (c + 1 >= count[axis])
            c = count[axis] >= 2 ? count[axis] - 2 : 0;
        cell[axis] = c;
        next[axis] = count[axis] >= 2 ? c + 1 : c;
        f[axis] = count[axis] >= 2 ? t - float(c) : 0.0f;
    }
    QeVector4 moved{0.0f, 0.0f, 0.0f, 0.0f};
    // Bits 0, 1 and 2 of the corner number pick the upper node in x, y and z. The eight weights
    // add up to 1, so a lattice moved as a whole moves the point by the same amount.
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const uint32_t i = (corner & 1u) != 0 ? next[0] : cell[0];
        const uint32_t j = (corner & 2u) != 0 ? next[1] : cell[1];
        const uint32_t k = (corner & 4u) != 0 ? next[2] : cell[2];
        const float w = ((corner & 1u) != 0 ? f[0] : 1.0f - f[0]) * ((corner & 2u) != 0 ? f[1] : 1.0f - f[1]) *
                        ((corner & 4u) != 0 ? f[2] : 1.0f - f[2]);
        const uint32_t n = nodeIndex(i, j, k);
        moved.x += (current[n].x - rest[n].x) * w;
        moved.y += (current[n].y - rest[n].y) * w;
        moved.z += (current[n].z - rest[n].z) * w;
    }
    return QeVector4{p.x + moved.x, p.y + moved.y, p.z + moved.z, p.w};
}

// A slot keeps the strongest impact since the last historyStep, however many contacts report in
// between.
void QeCarLattice::recordImpactSpeed(float speed)
{
    if (speed > history[historyIndex])
        history[historyIndex] = speed;
}

float QeCarLattice::historyMaximum() const
{
    float m = 0.0f;
    for (float slot : history)
        m = slot > m ? slot : m;
    return m;
}

void QeCarLattice::historyStep()
{
    // Moving on before clearing drops the oldest slot, so a peak counts until the ring has come
    // round to it again.
    historyIndex = (historyIndex + 1) % QE_LATTICE_HISTORY;
    history[historyIndex] = 0.0f;
    const float m = historyMaximum();
    if (m > kMovingAbove) {
        moving = true;
    } else if (m < kSettledBelow && moving) {
        // The node scan runs once, at the moment of settling, not on each step. Until then the
        // quadrant maxima are those of the previous rest.
        moving = false;
        measureQuadrants();
    }
}

// Finds the largest displacement in each of four quarters split along x and z; y plays no part.
// Lengths are compared as squares, so only four square roots are taken.
void QeCarLattice::measureQuadrants()
{
    for (float& q : quadrantMax)
        q = 0.0f;
    for (uint32_t k = 0; k < count[2]; ++k)
        for (uint32_t j = 0; j < count[1]; ++j)
            for (uint32_t i = 0; i < count[0]; ++i) {
                const uint32_t n = nodeIndex(i, j, k);
                const QeVector4 d = qeVec4Subtract(current[n], rest[n]);
                const float squared = qeVec3Dot(d, d);
                // The index adds 2 for the upper x half and 1 for the upper z half, the same
                // numbering contactSoftness uses. With 4 nodes on an axis, 0 and 1 are the lower
                // half and 2 and 3 the upper.
                const uint32_t quadrant = (2 * i >= count[0] ? 2u : 0u) + (2 * k >= count[2] ? 1u : 0u);
                if (squared > quadrantMax[quadrant])
                    quadrantMax[quadrant] = squared;
            }
    for (float& q : quadrantMax)
        q = std::sqrt(q);
}

// Replaces any hold still running, even a stronger one. The strongest factor and speed are left
// for contactSoftness to keep.
void QeCarLattice::hold(float seconds, float impactStrength, float impactEnergy, int32_t point)
{
    holdTime = seconds;
    strength = impactStrength;
    energy = impactEnergy;
    lastPoint = point;
}

// Nothing changes while time remains. Once it has run out, each further call halves the strength,
// so it fades rather than stopping at once: from 1.0, the tenth halving gives 0.00098, which is
// below the floor and becomes 0.
void QeCarLattice::holdStep(float dt)
{
    holdTime -= dt;
    if (holdTime > 0.0f)
        return;
    holdTime = 0.0f;
    strength *= 0.5f;
    if (strength < kWeakestStrength)
        strength = 0.0f;
    energy = 0.0f;
    lastPoint = -1;
    // Ends the peak that contactSoftness holds, so the next contact sets a new one.
    strongestFactor = strongestSpeed = 0.0f;
}

// Combines the node values near the contact, the body mass and the strongest impact factor of the
// current hold. FLT_MAX comes back whenever the lattice gives no answer: disabled, empty, an
// already bent quarter or no usable node value.
float QeCarLattice::contactSoftness(const QeVector4& point, float normalSpeed, float bodyMass, float otherMass,
                                    bool sameClass)
{
    float u = normalSpeed;
    // The cap applies only to the speed put in the ring. The curve below still gets the full
    // speed.
    if ((bodyMass < kLightBody || otherMass < kLightBody) && u > kLightBodySpeedLimit)
        u = kLightBodySpeedLimit;
    // Comes before the enabled test, so the ring is fed for a disabled lattice as well, and before
    // the quarter test, which therefore already sees this contact.
    recordImpactSpeed(u);
    if (!enabled || nodeCount() == 0)
        return FLT_MAX;
    const float halfX = origin.x + 0.5f * float(count[0] - 1) * h;
    const float halfZ = origin.z + 0.5f * float(count[2] - 1) * h;
    const uint32_t quadrant = (point.x >= halfX ? 2u : 0u) + (point.z >= halfZ ? 1u : 0u);
    // The share is tiny: a quarter bent by 0.4 sets a threshold of 0.000004 m/s, so only a ring
    // that is almost still takes this exit.
    if (quadrantMax[quadrant] * kBentQuarterShare > historyMaximum())
        return FLT_MAX;

    // The node values within one spacing, weighted by how near they are; else the nearest's.
    float weighted = 0.0f, weights = 0.0f, nearestValue = 0.0f, nearest = FLT_MAX;
    const float reach = h * h;
    for (uint32_t n = 0; n < nodeCount(); ++n) {
        const QeVector4 d = qeVec4Subtract(current[n], point);
        const float squared = qeVec3Dot(d, d);
        if (squared < reach) {
            // The weight falls from the squared spacing at the node to 0 at one spacing. With
            // spacing 0.5, nodes 0.3 and 0.4 away weigh 0.16 and 0.09; values of 1 and 0.5 then
            // average 0.82.
            weighted += nodeValue[n] * (reach - squared);
            weights += reach - squared;
        }
        if (squared < nearest) {
            nearest = squared;
            nearestValue = nodeValue[n];
        }
    }
    const float w = weights > 0.0f ? weighted / weights : nearestValue;
    // A zero value would divide by zero in the next step, and NaN would spread to the result.
    if (!(w > 0.0f) || !std::isfinite(w))
        return FLT_MAX;
    // A larger node value lowers the result: 1200 kg gives 36000 at a value of 0.5 and 18000 at
    // 1.0.
    const float stiffness = bodyMass * kStiffnessPerKg / w;

    const float factor = qeCarImpactFactor(normalSpeed);
    // The peak lasts until holdStep clears it, so a weaker contact during the same hold is divided
    // by the stronger factor.
    if (factor > strongestFactor) {
        strongestFactor = factor;
        strongestSpeed = normalSpeed;
    }
    return stiffness / strongestFactor * (sameClass ? sameClassFactor : otherClassFactor);
}

// Sets bit i when the lattice has moved mount i further than its distance. The byte has room for
// eight mounts, and later ones are ignored. The parameter hides the lattice's own count member.
uint8_t QeCarLattice::burstWheels(const QeVector4* mounts, const float* distances, uint32_t count) const
{
    if (!enabled)
        return 0;
    uint8_t burst = 0;
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        const QeVector4 moved = qeVec4Subtract(displace(mounts[i]), mounts[i]);
        if (qeVec3Length(moved) > distances[i])
            burst = uint8_t(burst | (1u << i));
    }
    return burst;
}

QEerrno QeCarLattice::addLink(uint16_t a, uint16_t b)
{
    if (a >= nodeCount() || b >= nodeCount())
        return qeSetErrno(QE_EINVAL);
    if (linkTotal >= QE_LATTICE_MAX_LINKS)
        return qeSetErrno(QE_ENOMEM);
    // The limit stays 0 until resetLinkLimits runs; a dent before that would pull the two ends
    // together.
    links[linkTotal++] = QeCarLatticeLink{a, b, 0.0f};
    return QE_OK;
}

// Takes the present length of each link as its limit, held between 0.2 and 2 spacings: at a
// spacing of 0.5 that is 0.1 to 1.0. Calling it after a dent would accept the stretched lengths as
// normal.
void QeCarLattice::resetLinkLimits()
{
    for (uint32_t i = 0; i < linkTotal; ++i) {
        QeCarLatticeLink& link = links[i];
        const float length = qeVec3Length(qeVec4Subtract(current[link.a], current[link.b]));
        const float longest = length < kLongestLink * h ? length : kLongestLink * h;
        link.maxLength = longest > kShortestLink * h ? longest : kShortestLink * h;
    }
}

// Pushes the nodes near the blow, lets the links even out the stretch, then caps the total
// displacement. Returns the node nearest to the blow before it moved, or -1 with nothing changed
// when the input is unusable.
int32_t QeCarLattice::dent(const QeCarDent& blow)
{
    if (!enabled || nodeCount() == 0 || !(blow.depth > 0.0f) || !(blow.limit > 0.0f) ||
        !std::isfinite(blow.depth) || !finite4(blow.point) || !finite4(blow.direction))
        return -1;
    // With spacing 0.5 and depth 0.25 the reach is 1.5. A node 0.75 away gets a share of 0.5 and
    // moves 0.125 times the direction, whose length is not normalised here.
    const float reach = kDentReach * h + kDentReachPerDepth * blow.depth;
    int32_t nearestNode = -1;
    float nearest = FLT_MAX;
    for (uint32_t n = 0; n < nodeCount(); ++n) {
        const QeVector4 d = qeVec4Subtract(current[n], blow.point);
        const float distance = qeVec3Length(d);
        // Tested before the reach check, so a nearest node is found even when the blow moves none.
        if (distance < nearest) {
            nearest = distance;
            nearestNode = int32_t(n);
        }
        if (distance >= reach)
            continue;
        const float share = 1.0f - distance / reach;
        current[n] = qeVec4Add(current[n], qeVec4Scale(blow.direction, blow.depth * share));
    }
    // Links hold their neighbours: a stretched link draws both ends towards each other.
    for (uint32_t pass = 0; pass < kLinkPasses; ++pass)
        for (uint32_t l = 0; l < linkTotal; ++l) {
            QeCarLatticeLink& link = links[l];
            const QeVector4 d = qeVec4Subtract(current[link.b], current[link.a]);
            const float length = qeVec3Length(d);
            if (!(length > link.maxLength))
                continue;
            // Each end takes half of the excess: a link of 1.2 with limit 1.0 moves both ends by
            // 0.1. This can stretch links handled earlier, hence the repeated passes; the outcome
            // depends on link order and some stretch may remain.
            const QeVector4 pull = qeVec4Scale(d, 0.5f * (length - link.maxLength) / length);
            current[link.a] = qeVec4Add(current[link.a], pull);
            current[link.b] = qeVec4Subtract(current[link.b], pull);
        }
    for (uint32_t n = 0; n < nodeCount(); ++n) {
        const QeVector4 d = qeVec4Subtract(current[n], rest[n]);
        const float length = qeVec3Length(d);
        // Done last because the links may have drawn nodes further out. The limit is measured from
        // rest, so it bounds the sum of all blows, not this one alone.
        if (length > blow.limit)
            current[n] = qeVec4Add(rest[n], qeVec4Scale(d, blow.limit / length));
        // Puts w back to 1, so a w carried by the blow's direction can't build up over many blows.
        current[n].w = 1.0f;
    }
    return nearestNode;
}

// Link limits need no reset: readRecord measured them while current and built were equal.
void QeCarLattice::restore()
{
    for (uint32_t n = 0; n < nodeCount(); ++n)
        current[n] = built[n];
    clearImpactState();
}

QEerrno qeCarLatticeRecordFromDescription(const QeCarDescription& d, float spacing, void* out, uint32_t capacity,
                                          uint32_t* written)
{
    const float size[3] = {d.latticeMax[0] - d.latticeMin[0], d.latticeMax[1] - d.latticeMin[1],
                           d.latticeMax[2] - d.latticeMin[2]};
    // The negated comparisons refuse NaN as well as empty or inverted bounds.
    if (!(spacing > 0.0f) || !std::isfinite(spacing) || !(size[0] > 0.0f) || !(size[1] > 0.0f) ||
        !(size[2] > 0.0f) || !std::isfinite(size[0] + size[1] + size[2]))
        return qeSetErrno(QE_EINVAL);
    uint32_t n[3];
    for (;;) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // The small slack keeps rounding from adding a cell when the size is a whole multiple
            // of the spacing. A huge quotient becomes one above the maximum, so the cast stays in
            // range and nodeCountsFit refuses it.
            const float cells = std::ceil(size[axis] / spacing - 1e-4f);
            n[axis] = cells < float(QE_LATTICE_MAX_NODES) ? uint32_t(cells) + 1 : QE_LATTICE_MAX_NODES + 1;
        }
        if (nodeCountsFit(n[0], n[1], n[2]))
            break;
        // Coarsens the grid until it fits. With a limit of 400, a box of 4 by 1.5 by 2 at 0.25
        // needs 17 * 7 * 9 = 1071 nodes; after three enlargements the spacing is about 0.488 and
        // 10 * 5 * 6 = 300 fit.
        spacing *= 1.25f;
    }
    QeCarLattice* lattice = new QeCarLattice();
    lattice->build(n[0], n[1], n[2], spacing, QeVector4{d.latticeMin[0], d.latticeMin[1], d.latticeMin[2], 1.0f});
    for (uint32_t node = 0; node < lattice->nodeCount(); ++node) {
        const QeVector4& p = lattice->restPosition(node);
        float value = 0.0f;
        for (uint32_t b = 0; b < d.strengthBoxCount; ++b) {
            const QeCarStrengthBox& box = d.strengthBoxes[b];
            const float* t = box.transform;
            const float offset[3] = {p.x - t[12], p.y - t[13], p.z - t[14]};
            bool inside = true;
            for (uint32_t axis = 0; axis < 3; ++axis) {
                // Projects the offset from the box centre (elements 12 to 14) onto one box axis.
                // The size is compared with the absolute value, so it is a half extent: 0.5 covers
                // -0.5 to 0.5.
                const float along = offset[0] * t[axis * 4] + offset[1] * t[axis * 4 + 1] + offset[2] * t[axis * 4 + 2];
                inside = inside && std::fabs(along) <= box.size[axis] + 1e-4f;
            }
            // Where boxes overlap, the largest crush wins, whatever their order.
            if (inside && box.crush > value)
                value = box.crush;
        }
        // The default also keeps zero out of the table, for which contactSoftness would return
        // FLT_MAX.
        lattice->setNodeValue(node, value > 0.0f ? value : kSoftestOutsideBoxes);
    }
    for (uint32_t k = 0; k < n[2]; ++k)
        for (uint32_t j = 0; j < n[1]; ++j)
            for (uint32_t i = 0; i < n[0]; ++i) {
                const uint16_t here = uint16_t(lattice->nodeIndex(i, j, k));
                // Linking only to the next node on each axis makes every grid edge exactly once.
                // That is fewer than three links per node, so a 10 by 5 by 6 grid has 270 + 240 +
                // 250 = 760.
                if (i + 1 < n[0])
                    lattice->addLink(here, uint16_t(lattice->nodeIndex(i + 1, j, k)));
                if (j + 1 < n[1])
                    lattice->addLink(here, uint16_t(lattice->nodeIndex(i, j + 1, k)));
                if (k + 1 < n[2])
                    lattice->addLink(here, uint16_t(lattice->nodeIndex(i, j, k + 1)));
            }
    // Link limits are not needed here, as the record doesn't carry them and readRecord measures
    // them again.
    const QEerrno err = lattice->writeRecord(out, capacity, written);
    delete lattice;
    return err;
}

void QeCarParts::setUp(const QeCarDescription& description)
{
    total = description.detachablePartCount < QE_CAR_MAX_PARTS ? description.detachablePartCount : QE_CAR_MAX_PARTS;
    for (uint32_t i = 0; i < QE_CAR_MAX_PARTS; ++i) {
        Part& part = parts[i];
        if (i >= total) {
            // Slots past the total are cleared, so parts of an earlier description don't linger.
            part = Part{QE_CAR_PART_NONE, QeVector4{}, 0.0f};
            continue;
        }
        const QeCarDescription::DetachablePart& from = description.detachableParts[i];
        part = Part{QE_CAR_PART_ATTACHED, QeVector4{from.anchor[0], from.anchor[1], from.anchor[2], 1.0f},
                    from.releaseDistance};
    }
    flagWhenAllGone = description.flagWhenAllGone;
    allGoneFlag = 0;
    crackCosine = description.crackCosTheta;
    smashCosine = description.smashCosTheta;
    windows = description.windowCount < QE_CAR_MAX_WINDOW_PANES ? description.windowCount : QE_CAR_MAX_WINDOW_PANES;
    for (uint32_t i = 0; i < windows; ++i) {
        Window& pane = panes[i];
        pane.state = QE_CAR_WINDOW_INTACT;
        for (uint32_t c = 0; c < 3; ++c) {
            const float* p = description.windowCorners[i][c];
            pane.corners[c] = QeVector4{p[0], p[1], p[2], 1.0f};
        }
        // The corner order must match updateWindows: swapping two corners in one place would flip
        // the normal and smash undamaged panes.
        pane.restNormal = unitOrZero(qeVec3Cross(qeVec4Subtract(pane.corners[1], pane.corners[0]),
                                                 qeVec4Subtract(pane.corners[2], pane.corners[0])));
    }
}

// Compares how far the lattice has moved each anchor with its release distance and returns how
// many parts came off in this call. Without allowReattach a detached part stays detached, even if
// the lattice is restored.
uint32_t QeCarParts::update(const QeCarLattice& lattice, bool allowReattach)
{
    if (!lattice.isEnabled())
        return 0;
    uint32_t cameOff = 0;
    for (uint32_t i = 0; i < total; ++i) {
        Part& part = parts[i];
        if (part.state == QE_CAR_PART_NONE)
            continue;
        const QeVector4 moved = qeVec4Subtract(lattice.displace(part.anchor), part.anchor);
        const bool beyond = qeVec3Dot(moved, moved) > part.releaseDistance * part.releaseDistance;
        if (beyond) {
            // Counts only the change of state, so a part already off isn't reported again.
            cameOff += part.state != QE_CAR_PART_DETACHED ? 1u : 0u;
            part.state = QE_CAR_PART_DETACHED;
        } else if (allowReattach) {
            part.state = QE_CAR_PART_ATTACHED;
        }
    }
    if (allowReattach)
        allGoneFlag = 0;
    // Needing a part to come off in this call also stops a car without parts, where 0 equals 0,
    // from raising the flag.
    if (cameOff > 0 && flagWhenAllGone != 0 && detachedCount() == total)
        allGoneFlag = 1;
    updateWindows(lattice, allowReattach);
    return cameOff;
}

void QeCarParts::updateWindows(const QeCarLattice& lattice, bool makeWhole)
{
    for (uint32_t i = 0; i < windows; ++i) {
        Window& pane = panes[i];
        // The pane is judged again below in the same call, so one whose lattice is still bent
        // breaks again at once.
        if (makeWhole)
            pane.state = QE_CAR_WINDOW_INTACT;
        const QeVector4 a = lattice.displace(pane.corners[0]);
        const QeVector4 b = lattice.displace(pane.corners[1]);
        const QeVector4 c = lattice.displace(pane.corners[2]);
        // Only the tilt of the pane is judged: shifting it or stretching it within its plane
        // leaves the normal, and so the state, unchanged.
        const QeVector4 bent = unitOrZero(qeVec3Cross(qeVec4Subtract(b, a), qeVec4Subtract(c, a)));
        // A pane crushed to a line has no plane: its cosine of 0 smashes it.
        const float cosine = qeVec3Dot(bent, pane.restNormal);
        uint8_t state = QE_CAR_WINDOW_INTACT;
        // Smashing is tested first because it needs the smaller cosine. With limits of 0.95 and
        // 0.8, a tilt of 25 degrees (0.906) cracks the pane and one of 40 degrees (0.766) smashes
        // it.
        if (cosine < smashCosine)
            state = QE_CAR_WINDOW_SMASHED;
        else if (cosine < crackCosine)
            state = QE_CAR_WINDOW_CRACKED;
        // Damage only grows here, which needs the state values to rise from intact through cracked
        // to smashed.
        if (state > pane.state)
            pane.state = state;
    }
}

uint32_t QeCarParts::detachedCount() const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < total; ++i)
        n += parts[i].state == QE_CAR_PART_DETACHED ? 1u : 0u;
    return n;
}

} // namespace qevo
