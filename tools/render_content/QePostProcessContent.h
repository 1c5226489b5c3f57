// The post-process description source (.pp), one directive a line:
//   name <description name>                       (at most 31 characters; first)
//   region <name> <format> <width> <height> <depth> <flags>
//       format R8G8B8A8 | R16G16B16A16_FLOAT | R32G32B32A32_FLOAT | R10G10B10A2 | source;
//       flags bit 0, 1, 2: width, height, depth are scales of the source's size
//   pass <name> <shader pass> <flags>             (flags: 1 fine grid, 2 bind, 4 clear, 8 close,
//                                                  16 enabled; name at most 15 characters)
//     output target|region <name>
//     constant <name> <x> <y> <z> <w>
//     texture <binding> <shader sampler> <sampler or ->
//     input target|region <name> <shader sampler> <sampler or ->
// Regions are named before the passes that use them; a pass needs an output.
#pragma once
#include "QeRenderContent.h"
#include "QeRenderContentText.h"

namespace qetool {

// One "pp" asset, all header. False with a message for an unknown or malformed line, a name too
// long, a region named twice or unknown, or a pass without output.
bool buildPostProcess(content::Reader& r, const std::vector<content::Line>& lines, RenderAsset* out);

} // namespace qetool
