// The particle pack source (.pfx), one directive a line:
//   material <asset>              (materials by index, in the order of their lines)
//   effect <name> [loop]          (the emitters after it belong to it)
//   emitter <material index>      (a simple emitter; the lines after it set its fields)
//     size inherit stretch speed speed_variance spread duration delay lifetime lifetime_variance
//     rate gravity <value>        (seconds, metres, radians, particles per second)
//     offset rotation up facing <x> <y> <z>   attractor <x> <y> <z> <strength>
//     axis <0|1>   orientation <0-5>   layouts <mask>   flags [local] [screen]   draw_distance <m>
// Defaults: size 1, duration 1, lifetime 1, rate 10, every layout, draw distance 100.
#pragma once
#include "QeRenderContent.h"
#include "QeRenderContentText.h"

namespace qetool {

// One "pk" asset, all header. False with a message for an unknown or malformed line, an emitter
// naming a material past the list, a name used twice (case folded) or an effect without emitters.
bool buildParticlePack(content::Reader& r, const std::vector<content::Line>& lines, const RenderAssetIds& ids,
                       RenderAsset* out);

} // namespace qetool
