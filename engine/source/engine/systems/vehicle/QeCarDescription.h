// The vehicle description: the body half of a car's data, read from the sections of a QED
// structured document (collision planes and mesh, wheel geometry, the deformation lattice's
// settings and strength boxes, sub-division, windows and parts). Cars point at one description
// kept by their damage asset; it is read once and never written after.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIXmlTreeNode;

static constexpr uint32_t QE_CAR_MAX_PLANES = 32;
static constexpr uint32_t QE_CAR_MAX_STRENGTH_BOXES = 32;
static constexpr uint32_t QE_CAR_MAX_HULL_POINTS = 80;
static constexpr uint32_t QE_CAR_MAX_HULL_TRIANGLES = 110;
static constexpr uint32_t QE_CAR_MAX_DETACHABLE_PARTS = 16;
static constexpr uint32_t QE_CAR_MAX_WINDOWS = 8;

struct QeCarStrengthBox {
    float transform[16]; // rows first
    float size[4];
    float crush;
    float crushY;
    float crushZ;
    float damage;
};

struct QeCarPlane {
    float normal[3];
    float distance;
};

// Positions and sizes in metres in the car's frame (x left, y up, z forward).
struct QeCarWheelGeometry {
    float rearPosition[3];
    float rearXFromPivot;
    float rearRadius;
    float frontPosition[3];
    float frontXFromPivot;
    float frontRadius;
    float rearRimRadius;
    float frontRimRadius;
    float frontLeftWidth;
    float frontRightWidth;
    float rearLeftWidth;
    float rearRightWidth;
    float offsetFromCaliper[4]; // rear y, front y, rear z, front z
    float offsetFromDisc[6];    // rear x, front x, rear y, front y, rear z, front z
};

// The collision cage: where the body's sides, ends and roof are.
enum QeCarCage : uint32_t {
    QE_CAGE_CENTRE_X,
    QE_CAGE_BOTTOM_Y,
    QE_CAGE_FRONT_CENTRE_Z,
    QE_CAGE_LEFT_X,
    QE_CAGE_RIGHT_X,
    QE_CAGE_FRONT_LEFT_Z,
    QE_CAGE_FRONT_RIGHT_Z,
    QE_CAGE_REAR_LEFT_Z,
    QE_CAGE_REAR_RIGHT_Z,
    QE_CAGE_REAR_CENTRE_Z,
    QE_CAGE_FRONT_MID_Y,
    QE_CAGE_REAR_MID_Y,
    QE_CAGE_ROOF_Y,
    QE_CAGE_ROOF_FRONT_Z,
    QE_CAGE_ROOF_REAR_Z,
    QE_CAGE_ROOF_LEFT_X,
    QE_CAGE_ROOF_RIGHT_X,
    QE_CAGE_VALUES
};

struct QeCarDescription {
    uint8_t editorFlag;

    // Deformation lattice.
    float damageMultiple;
    float maxCompressionFactor;
    float enableEditorExtraParameters;
    float latticeMin[3];
    float latticeMax[3];
    float wheelBurstDistanceFront;
    float wheelBurstDistanceRear;
    float normalMapDistanceFull;
    float normalMapDistanceStart;
    float normalMapRamp; // 1 / (full - start), 0 when they are equal
    float scratchMapVelThreshold;
    float scratchMapVelScale;
    float scratchMapImpactScale;
    float wheelMountDamage; // "m_wheel_mount_damage": scales a bent wheel mount's toe and camber
    float dentPerSpeed;     // "m_dent_per_speed": m a blow bends the body per m/s it takes away
    QeCarStrengthBox strengthBoxes[QE_CAR_MAX_STRENGTH_BOXES];
    uint32_t strengthBoxCount;

    QeCarWheelGeometry wheels;

    QeCarPlane planes[QE_CAR_MAX_PLANES];
    uint32_t planeCount;
    uint8_t planesActive;

    float hullPoints[QE_CAR_MAX_HULL_POINTS][4];
    uint32_t hullPointCount;
    uint16_t hullTriangles[QE_CAR_MAX_HULL_TRIANGLES][3];
    uint32_t hullTriangleCount;
    uint8_t hasCollisionMesh;

    float cage[QE_CAGE_VALUES];
    int32_t wheelsRequireBoxes; // 0 none, 1 all-wheel box and per wheel, 2 per wheel (+ all-wheel unless simplified)
    int32_t flattenBack;
    int32_t flattenBottom;
    int32_t flattenFront;
    int32_t subdivX; // 1 or 3
    int32_t subdivZ; // 1 or 3
    float subdivXPositions[3];
    float subdivZPositions[3];
    float groundClearance;

    float crackCosTheta;
    float smashCosTheta;
    // The window panes (WINDOW/PANE: "corners", three points x y z in the car's frame spanning
    // the pane's plane); later ones past QE_CAR_MAX_WINDOWS are ignored.
    float windowCorners[QE_CAR_MAX_WINDOWS][3][3];
    uint32_t windowCount;

    float smashLightCluster;
    uint8_t wiperDetachesWithWindscreen;
    // The detachable parts (PARTS/PART: "anchor" x y z in the car's frame, "release" m); later
    // ones past QE_CAR_MAX_DETACHABLE_PARTS are ignored.
    struct DetachablePart {
        float anchor[3];
        float releaseDistance;
    };
    DetachablePart detachableParts[QE_CAR_MAX_DETACHABLE_PARTS];
    uint32_t detachablePartCount;
    uint8_t flagWhenAllGone; // PARTS "m_flag_when_all_gone" (0): the last part off raises the flag

    // Clears the block and reads the sections of the document under `root` (the document's
    // root element). Refused with 34 and a trace line: a wheel width outside 0 <= w < 5, more
    // than 32 planes, a triangle naming a point that does not exist, a sub-division count
    // other than 1 or 3. The block holds nothing usable after a refusal.
    QEerrno read(const QeIXmlTreeNode& root);

    // Replaces the cage by values measured on the collision mesh (when it exists and the
    // simple planes are not active).
    void deriveCage();
};

// The first hit of the segment from `start` to `end` on the description's collision mesh;
// false when it crosses no triangle.
bool qeCarHullSegment(const QeCarDescription& description, const float start[3], const float end[3], float hit[3]);

} // namespace qevo
