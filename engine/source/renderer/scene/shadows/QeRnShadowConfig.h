// The shadow configuration: up to four shadow-map entries read from the renderer asset's
// 296-byte record (spot maps first, then cascades of the key light), their bias defaults and
// validation, the map format each technique and quality gets on the device, and the set-up
// record the pipeline scripts read to declare the shadow targets. Pure functions; render thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeRnShadowSetup;

constexpr uint32_t QE_RN_SHADOW_MAX_MAPS = 4;
constexpr uint32_t QE_RN_SHADOW_CONFIG_RECORD_BYTES = 296;

enum QeRnShadowKind : uint32_t {
    QE_RN_SHADOW_UNUSED = 0,
    QE_RN_SHADOW_CASCADE = 1,
    QE_RN_SHADOW_SPOT = 2,
};

// The shadow-map kind; shadow casters draw in the technique's pass.
enum QeRnShadowTechnique : uint32_t {
    QE_RN_SHADOW_TECHNIQUE_DEPTH = 0,         // "shadow": a depth map sampled with comparison
    QE_RN_SHADOW_TECHNIQUE_LIN_LIN_SQR = 1,   // "shadowLinLinSqr": depth and depth squared
    QE_RN_SHADOW_TECHNIQUE_LIN = 2,           // "shadowLin": linear depth
    QE_RN_SHADOW_TECHNIQUE_COUNT = 3,
};

struct QeRnShadowConfigEntry {
    uint32_t kind;          // QeRnShadowKind
    uint32_t technique;     // QeRnShadowTechnique
    uint32_t preFilterMode; // 0 none, 1 blurred at a quarter of the size
    uint32_t quality;       // 0-2
    uint32_t width, height; // texels
    float depthBias;        // the device truncates it to an integer bias in depth-buffer units
    float slopeScaledDepthBias;
    float cascadeExtent;    // world units covered by a cascade
    float second;           // always 0
    uint8_t reserved[24];
};

struct QeRnShadowConfig {
    QeRnShadowConfigEntry entries[QE_RN_SHADOW_MAX_MAPS];
    uint32_t word;           // 1
    uint8_t packedShadowMap; // 0
    uint8_t shadowMask;      // the record's mask flag
};

// Kind 0, technique 0, pre-filter 0, quality 1, 1024 x 1024, bias 0.0001, slope 1.25, the rest 0.
void qeRnShadowConfigDefaults(QeRnShadowConfig* out);
// Spot entries fill entries 0..S-1, cascades S..S+C-1 over the defaults. 22 (and *out untouched)
// when `bytes` is short of the record or S + C exceeds four.
QEerrno qeRnShadowConfigRead(const uint8_t* record, uint32_t bytes, QeRnShadowConfig* out);
// Technique 0 takes bias 0.0003, spots 0.005, each with slope 1.25; `integerDepthBias` (the
// Direct3D 11 device) multiplies every depth bias by 10,000,000, its depth-buffer units.
void qeRnShadowConfigBias(QeRnShadowConfig& config, bool integerDepthBias);
// Used entries first, spots before every other kind, kinds and techniques in range: else 22
// and `config` untouched. Then every spot gets technique 0 without pre-filter.
QEerrno qeRnShadowConfigValidate(QeRnShadowConfig& config);

// The pass name of a technique; null outside 0-2.
const char* qeRnShadowPassName(uint32_t technique);

// Answers whether the device can make a render target of that format code (depth codes as depth
// targets), 1024 x 1024.
typedef bool (*QeRnShadowFormatProbe)(void* context, uint32_t formatCode, bool depth);

enum QeRnShadowFormatCode : uint32_t {
    QE_RN_SHADOW_FORMAT_DEPTH24 = 0x1003003,   // readable 24-bit depth, sampled with comparison
    QE_RN_SHADOW_FORMAT_DEPTH16 = 0x1003002,
    QE_RN_SHADOW_FORMAT_RG32F = 0x40002005,
    QE_RN_SHADOW_FORMAT_RG16F = 0x40002002,
    QE_RN_SHADOW_FORMAT_R32F = 0x40002004,
    QE_RN_SHADOW_FORMAT_R16F = 0x40002000,
    QE_RN_SHADOW_FORMAT_DEPTH_STENCIL = 0x5001, // the device's standard depth-stencil target
};

struct QeRnShadowMapFormat {
    uint32_t format;
    bool isDepth;
    const char* passName;
};
// 22 for a technique outside 0-2. When the technique's low-quality format cannot be made the map
// becomes a depth map of the standard depth-stencil format.
QEerrno qeRnShadowChooseMapFormat(uint32_t technique, uint32_t quality, QeRnShadowFormatProbe probe, void* context,
                                  QeRnShadowMapFormat* out);

// The name and shader symbol of the `number`-th map of a kind (from 0): "shadowCascade"n or
// "shadowSpot"n, and "s_" followed by the name.
void qeRnShadowMapNames(uint32_t kind, uint32_t number, char name[32], char symbol[32]);

// Fills `setup` from a validated configuration: map names "shadowCascade"i / "shadowSpot"i, their
// "s_" symbols, formats, pre-filter records with their intermediate targets ("shadowInterm"n,
// two per pre-filtered size), the cascade count and the mask names. 22 for a kind above 2 (maps
// before it stay filled).
QEerrno qeRnShadowApplyConfig(const QeRnShadowConfig& config, QeRnShadowFormatProbe probe, void* context,
                              QeRnShadowSetup* setup);

} // namespace qevo
