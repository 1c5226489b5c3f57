// The car body's deformation lattice: a regular grid of nodes over the body whose displacement
// from rest moves whatever lies near it. It keeps a ten-step ring of the strongest impact speeds,
// from which it decides when the body has settled and how far each quarter of it is bent, and
// the hold of the strongest impact that softens the chassis's contacts. Stepped in the car's job.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

static constexpr uint32_t QE_LATTICE_MAX_NODES = 400;
static constexpr uint32_t QE_LATTICE_MAX_LINKS = 1200;
static constexpr uint32_t QE_LATTICE_HISTORY = 10;

// Front/rear (the node's x index in the first or second half) by left/right (z index).
enum QeCarLatticeQuadrant : uint32_t {
    QE_LATTICE_LOW_X_LOW_Z = 0,
    QE_LATTICE_LOW_X_HIGH_Z = 1,
    QE_LATTICE_HIGH_X_LOW_Z = 2,
    QE_LATTICE_HIGH_X_HIGH_Z = 3,
    QE_LATTICE_QUADRANTS = 4,
};

// The lattice state record a car may be created with (at the head of its external state block),
// little-endian: the present flag, the node counts x, y and z, the spacing, the link count (32
// bits each), the origin (four floats); then per node its current position (four floats), per
// node its stiffness value (a float), per node its state byte, and per link its two node indices
// (16 bits each). Nodes in the order of QeCarLattice::nodeIndex.
enum QeCarLatticeRecordLayout : uint32_t {
    QE_LATTICE_RECORD_ABSENT = 0,
    QE_LATTICE_RECORD_PRESENT = 1,
    QE_LATTICE_RECORD_HEADER_BYTES = 40,
    QE_LATTICE_RECORD_NODE_BYTES = 16 + 4 + 1,
    QE_LATTICE_RECORD_LINK_BYTES = 4,
    QE_LATTICE_RECORD_MAX_BYTES = QE_LATTICE_RECORD_HEADER_BYTES + QE_LATTICE_MAX_NODES * QE_LATTICE_RECORD_NODE_BYTES +
                                  QE_LATTICE_MAX_LINKS * QE_LATTICE_RECORD_LINK_BYTES,
};

struct QeCarLatticeLink {
    uint16_t a;
    uint16_t b;
    float maxLength;
};

// The impact factor of a contact speed (m/s): the curve over 0..150 mph, times `scale`.
float qeCarImpactFactor(float speed, float scale = 1.0f);

struct QeCarDescription;

// How a blow bends the body: the nodes it reaches (two spacings and twice its depth from the
// point) move along its direction, less the farther they are; links then pull stretched
// neighbours along.
struct QeCarDent {
    QeVector4 point;     // lattice frame
    QeVector4 direction; // unit, into the body
    float depth;         // m the node at the point moves
    float limit;         // m no node moves farther from its rest position
};

class QeCarLattice {
public:
    static constexpr uint8_t kFreshNode = 255;

    // Places node (i, j, k) at origin + (i, j, k) * spacing, at rest, and clears the impact state.
    // 22 when a count is 0, the nodes number more than QE_LATTICE_MAX_NODES or the spacing is not
    // positive; the lattice is then empty and moves nothing.
    QEerrno build(uint32_t nx, uint32_t ny, uint32_t nz, float spacing, const QeVector4& origin);
    // The lattice a state record describes, enabled, its link limits taken from the recorded
    // positions; a record whose present flag is clear empties and disables the lattice. 5 with a
    // trace line, the lattice unchanged, for a record that is cut short, has a count of 0 or more
    // than QE_LATTICE_MAX_NODES nodes or QE_LATTICE_MAX_LINKS links, a link index outside its
    // nodes, or a spacing, origin, position or value that is not finite (or a spacing not above 0).
    QEerrno readRecord(const void* record, uint32_t size);
    // Writes the lattice as a present record; *written its length. 12 when `capacity` is too small,
    // 22 for an empty lattice; nothing is written then.
    QEerrno writeRecord(void* out, uint32_t capacity, uint32_t* written) const;
    // The point moved by the lattice: a point outside the box moves as the nearest one inside.
    QeVector4 displace(const QeVector4& point) const;
    // Once per car step: a new ring slot, and the settling check.
    void historyStep();
    // A contact's relative normal speed; the current slot keeps the step's largest.
    void recordImpactSpeed(float speed);
    float historyMaximum() const;
    // Post-step: the hold timer runs down; when it has run out the strength halves and the
    // impact is forgotten.
    void holdStep(float dt);
    void hold(float seconds, float strength, float energy, int32_t point);
    // At every reset: each link may stretch to between 0.2 and 2 spacings of its length now.
    void resetLinkLimits();
    // Bends the nodes by a blow (nothing while disabled); the index of the node nearest the
    // point, -1 when nothing moved.
    int32_t dent(const QeCarDent& blow);
    // Every node back where the lattice was built or read (the dents of play undone) and the
    // impact state cleared: a full reset.
    void restore();
    // The stiffness the chassis offers a contact at `point` (lattice frame): normalSpeed is the
    // bodies' relative speed along the contact normal (held to 5 m/s when either mass is below
    // 100 kg, and kept by the ring); FLT_MAX keeps full stiffness: a disabled lattice, a quarter
    // bent further than the ring's impacts reach, or no node value near the point.
    // sameClass: the other object's material is of the car's own class.
    float contactSoftness(const QeVector4& point, float normalSpeed, float bodyMass, float otherMass, bool sameClass);
    void setNodeValue(uint32_t node, float value) { nodeValue[node] = value; }
    void setClassFactors(float same, float other) { sameClassFactor = same; otherClassFactor = other; }
    float strongestImpactFactor() const { return strongestFactor; }
    float strongestImpactSpeed() const { return strongestSpeed; }
    // Bit i for each of `count` (at most 8) points moved farther than distances[i]; 0 while
    // the lattice is disabled.
    uint8_t burstWheels(const QeVector4* mounts, const float* distances, uint32_t count) const;
    QEerrno addLink(uint16_t a, uint16_t b); // 22 for a node outside the lattice, 12 when full

    uint32_t nodeCount() const { return count[0] * count[1] * count[2]; }
    uint32_t nodeIndex(uint32_t i, uint32_t j, uint32_t k) const { return (k * count[1] + j) * count[0] + i; }
    QeVector4& position(uint32_t node) { return current[node]; }
    const QeVector4& position(uint32_t node) const { return current[node]; }
    const QeVector4& restPosition(uint32_t node) const { return rest[node]; }
    float quadrantMaximum(uint32_t quadrant) const { return quadrantMax[quadrant]; }
    const QeCarLatticeLink& link(uint32_t index) const { return links[index]; }
    uint32_t linkCount() const { return linkTotal; }
    bool isMoving() const { return moving; }
    bool isEnabled() const { return enabled; }
    void setEnabled(bool on) { enabled = on; }
    float impactStrength() const { return strength; }
    float impactEnergy() const { return energy; }
    int32_t lastImpactPoint() const { return lastPoint; }
    float spacing() const { return h; }

private:
    void measureQuadrants();
    void clearImpactState();

    uint32_t count[3] = {0, 0, 0};
    float h = 0.0f;
    QeVector4 origin{};
    QeVector4 current[QE_LATTICE_MAX_NODES]{};
    QeVector4 rest[QE_LATTICE_MAX_NODES]{};
    QeVector4 built[QE_LATTICE_MAX_NODES]{}; // as built or read: what a full reset restores
    uint8_t state[QE_LATTICE_MAX_NODES]{};
    float nodeValue[QE_LATTICE_MAX_NODES]{}; // the local stiffness measure of each node
    QeCarLatticeLink links[QE_LATTICE_MAX_LINKS]{};
    uint32_t linkTotal = 0;
    float history[QE_LATTICE_HISTORY]{};
    uint32_t historyIndex = 0;
    float quadrantMax[QE_LATTICE_QUADRANTS]{};
    float holdTime = 0.0f;
    float strength = 0.0f;
    float energy = 0.0f;
    int32_t lastPoint = -1;
    float strongestFactor = 0.0f; // of the current hold
    float strongestSpeed = 0.0f;
    float sameClassFactor = 1.0f;
    float otherClassFactor = 1.0f;
    bool enabled = false;
    bool moving = false;
};

// The lattice record a car's creator may hand over for a description: a grid of `spacing` (grown
// until it fits QE_LATTICE_MAX_NODES) over the description's lattice box, every node at rest,
// its value the largest crush of the strength boxes holding it (the softest, 0.1 outside them),
// and a link from each node to its next neighbour along each axis. 22 for a description whose
// box is empty or a spacing not above 0; 12 when `capacity` is too small.
QEerrno qeCarLatticeRecordFromDescription(const QeCarDescription& description, float spacing, void* out,
                                          uint32_t capacity, uint32_t* written);

static constexpr uint32_t QE_CAR_MAX_PARTS = 16;
static constexpr uint32_t QE_CAR_MAX_WINDOW_PANES = 8; // as many as a description holds

enum QeCarPartState : uint8_t {
    QE_CAR_PART_NONE = 0,
    QE_CAR_PART_ATTACHED = 1,
    QE_CAR_PART_DETACHED = 2,
};

enum QeCarWindowState : uint8_t {
    QE_CAR_WINDOW_INTACT = 0,
    QE_CAR_WINDOW_CRACKED = 1,
    QE_CAR_WINDOW_SMASHED = 2,
};

// The body parts that come off when the lattice moves their anchor farther than their release
// distance (the description's PARTS/PART elements), and the window panes that crack and smash
// when it turns their plane (WINDOW/PANE).
class QeCarParts {
public:
    struct Part {
        uint8_t state;
        QeVector4 anchor; // car frame
        float releaseDistance;
    };
    struct Window {
        uint8_t state;        // QeCarWindowState: only ever worse until a full reset
        QeVector4 corners[3]; // car frame, at rest
        QeVector4 restNormal;
    };

    // The description's parts, all attached, and its panes, all intact.
    void setUp(const QeCarDescription& description);
    // Each part's state from its anchor's displacement; a detached part comes back only when
    // `allowReattach`. Each pane cracks when the cosine between its bent and its rest plane
    // falls below the description's crack cosine and smashes below its smash cosine; with
    // `allowReattach` every pane is whole again. Returns how many parts came off now; when that
    // took the last one and the description asks for it, the all-gone flag rises. Nothing while
    // the lattice is disabled (the panes then keep their undeformed planes).
    uint32_t update(const QeCarLattice& lattice, bool allowReattach);
    uint32_t count() const { return total; }
    uint32_t detachedCount() const;
    const Part& part(uint32_t i) const { return parts[i]; }
    uint32_t windowCount() const { return windows; }
    const Window& window(uint32_t i) const { return panes[i]; }
    bool allGone() const { return allGoneFlag != 0; }

private:
    void updateWindows(const QeCarLattice& lattice, bool makeWhole);

    Part parts[QE_CAR_MAX_PARTS]{};
    uint32_t total = 0;
    Window panes[QE_CAR_MAX_WINDOW_PANES]{};
    uint32_t windows = 0;
    float crackCosine = 1.0f;
    float smashCosine = 1.0f;
    uint8_t flagWhenAllGone = 0;
    uint8_t allGoneFlag = 0;
};

} // namespace qevo
