// The particle pack source (.pfx), one directive a line:
//   material <asset>              (materials by index, in the order of their lines)
//   effect <name> [loop]          (the emitters after it belong to it)
//   emitter <material index>      (a simple emitter; the lines after it set its fields)
//     size inherit stretch speed speed_variance spread duration delay lifetime lifetime_variance
//     rate gravity <value>        (seconds, metres, radians, particles per second)
//     offset rotation up facing <x> <y> <z>   attractor <x> <y> <z> <strength>
//     axis <0|1>   orientation <0-5>   layouts <mask>   flags [local] [screen]   draw_distance <m>
// Defaults: size 1, duration 1, lifetime 1, rate 10, every layout, draw distance 100.
//   advanced <material index>     (an advanced emitter: coloured, fading, from a spawn shape)
//     inherit stretch speed speed_variance spin spin_variance turn turn_variance duration delay
//     lifetime lifetime_variance (a fraction of the lifetime) rate pivot_x pivot_y <value>
//     alpha size_x size_y gravity force drag spin_drag <value> | curve <time> <value> ... (5 keys)
//     size <value> (both extents)   colour <h> <s> <l> | curve <time> <h> <s> <l> ... (5 keys)
//     colour_spread <h> <s> <l> (each particle's colour moved by up to these at random)
//     shape <rectangle|circle|box|sphere|cylinder> <corners|outline|surface|volume> <e1> <e2> <e3>
//     angles <tilt min> <tilt max> <turn min> <turn max>   fade <start m> <end m>
//     offset rotation up facing attractor axis orientation layouts flags draw_distance as above
// Advanced defaults: white, alpha 1, size 1, from a point straight along +Y, duration 1,
// lifetime 1, rate 10, every layout, drawn to 100 m without fading.
#pragma once
#include "QeRenderContent.h"
#include "QeRenderContentText.h"

namespace qetool {

// One "pk" asset, all header. False with a message for an unknown or malformed line, an emitter
// naming a material past the list, a name used twice (case folded) or an effect without emitters.
bool buildParticlePack(content::Reader& r, const std::vector<content::Line>& lines, const RenderAssetIds& ids,
                       RenderAsset* out);

} // namespace qetool
