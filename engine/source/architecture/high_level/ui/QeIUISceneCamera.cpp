/*
 * Defines the virtual destructors of the scene camera and its listener out of line.
 */
#include "architecture/high_level/ui/QeIUISceneCamera.h"

namespace qevo {

QeIUISceneCameraListener::~QeIUISceneCameraListener() = default;
QeIUISceneCamera::~QeIUISceneCamera() = default;

} // namespace qevo
