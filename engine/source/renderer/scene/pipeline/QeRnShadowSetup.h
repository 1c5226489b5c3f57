// The shadow set-up record the pipeline script reads to declare the shadow render targets: up to
// four maps (slots 1 to 4; a slot not in use leaves a hole), up to sixteen pre-filter
// intermediate targets (one per non-empty name), and the set-up's flags and mask names. The
// shadow plugin fills it from the renderer's shadow configuration; formats are graphics codes.
#pragma once
#include "base/core/text/QeString.h"

#include <cstdint>

namespace qevo {

struct QeRnShadowPreFilterRecord {
    QeFixedString32 symbolName;
    uint8_t isPreFiltered = 0;
    uint8_t preFilteredToo = 0; // set to 1 with isPreFiltered
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
    uint32_t mode = 0;
};

struct QeRnShadowMapSetup {
    QeFixedString32 name;
    QeFixedString32 symbolName;
    QeFixedString32 techniqueName; // the pass shadow casters of this map draw in
    QeRnShadowPreFilterRecord preFilter;
    uint32_t width = 0, height = 0;
    uint32_t format = 0;
    uint8_t isDepthFormat = 0;
    uint8_t inUse = 0;
};

struct QeRnShadowIntermediateTarget {
    QeFixedString32 name;       // empty: the slot is free
    QeFixedString32 symbolName; // empty
    uint8_t isExclusive = 0;
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
};

struct QeRnShadowSetup {
    static constexpr uint32_t MAX_MAPS = 4;
    static constexpr uint32_t MAX_INTERMEDIATES = 16;

    QeRnShadowMapSetup maps[MAX_MAPS];
    uint32_t cascadeCount = 0;
    uint8_t usesPackedShadowMap = 0;
    uint8_t usesShadowMask = 0;
    uint8_t anyPreFilter = 0;
    QeFixedString32 shadowMaskName;
    QeFixedString32 shadowMaskSymbolName;
    QeRnShadowIntermediateTarget intermediates[MAX_INTERMEDIATES];
};

} // namespace qevo
