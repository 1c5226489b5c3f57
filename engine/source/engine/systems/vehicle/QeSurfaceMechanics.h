// Surface mechanics: the vehicle block of each physics material (grip, slowdown, bumps, wear,
// heat, water depth, force-feedback surface kind), filled from the material's MECHANICS element
// whenever the physics world reads its materials. The car model finds the block of the material
// under a wheel through the slot registered once at the vehicle module's start.
#pragma once
#include <cstdint>

namespace qevo {

class QeIXmlTreeNode;
class QePhysicsMaterialList;

enum QeSurfaceKind : int32_t {
    QE_SURFACE_TARMAC = 0,
    QE_SURFACE_RUMBLESTRIP = 1,
    QE_SURFACE_CONCRETE = 2,
    QE_SURFACE_ROCK = 3,
    QE_SURFACE_GRAVEL = 4,
    QE_SURFACE_MUD = 5,
    QE_SURFACE_SAND = 6,
    QE_SURFACE_GRASS = 7,
    QE_SURFACE_WATER = 8,
    QE_SURFACE_COBBLESTONE = 9,
    QE_SURFACE_METAL = 10,
    QE_SURFACE_DEFAULT = 11,
};

struct QeSurfaceMechanics {
    float grip;
    float waterDepth;
    float shakeCarSpeedFull;   // ls_cs_full
    float shakeCarSpeedNo;     // ls_cs_no
    float shakeSteerSpeedNo;   // ls_ss_no
    float shakeSteerSpeedFull; // ls_ss_full
    float shakeAmplitude;      // ls_amp
    float shakeWavelength;     // ls_wavelen
    uint8_t bumpsTimeBased;
    float bumpsWavelength;
    float bumpsMagnitude;
    float bumpsRealProportion; // 0..1
    float bumpsProportionCarDependent;
    float depth;
    float minimumSpeedForSlowdown;
    float speedForMaximumSlowdown;
    float slowdown;
    float cameraFactor;
    float roughness;
    char name[64];
    float hardness;
    float heat;
    float wear;
    uint8_t dirtBuildUp;
    int32_t ffbSurface; // QeSurfaceKind
};
static_assert(sizeof(QeSurfaceMechanics) <= 160, "the block reserved in every material is 160 bytes");

static constexpr uint32_t QE_SURFACE_MECHANICS_BLOCK = 160;

// The kind of a surface name (case-insensitive); QE_SURFACE_DEFAULT for any other text or null.
int32_t qeSurfaceKindFromName(const char* name);

// Fills a block from a MATERIAL element (the physics world's user-block callback).
void readSurfaceMechanics(void* block, const QeIXmlTreeNode* material);

// Reserves the block in every material of `list` and keeps the slot for the process; -1 when the
// list no longer takes registrations. `world` is kept beside it for the cars' ground queries.
int32_t qeCarRegisterUserBlock(QePhysicsMaterialList& list, void* world);
// The world and slot kept by the last registration (null and -1 before it); offsetOut gets the
// block's byte offset inside a material entry.
void* qeCarUserBlockSlot(int32_t* slotOut, uint32_t* offsetOut);
void qeCarForgetUserBlock();

// The block of a material entry, or null when no slot was registered.
const QeSurfaceMechanics* qeCarSurfaceOf(const void* materialEntry);

} // namespace qevo
