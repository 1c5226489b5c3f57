// The light-probe debug view: a sphere at every probe position of every volume of the
// global-illumination data, in the debug-draw group "LightProbes". The caller decides whether
// the view is on; the context's draw state is the same afterwards.
#pragma once
#include <cstdint>

namespace qevo {

class QeDebugDrawContext;
class QeRnGIResource;

constexpr uint32_t QE_RN_LIGHT_PROBE_COLOUR = 0xff0000ffu; // red, opaque
constexpr const char* QE_RN_LIGHT_PROBE_GROUP = "LightProbes";

// Probe (i, j, k) sits at (i, j, k) x spacing in grid space, taken to world space through the
// inverse of the volume's matrix; a volume whose matrix has no inverse draws nothing. Returns
// the number of spheres drawn. Any thread that owns `context`.
uint32_t qeRnDrawLightProbes(QeDebugDrawContext& context, const QeRnGIResource& gi, float radius);

} // namespace qevo
