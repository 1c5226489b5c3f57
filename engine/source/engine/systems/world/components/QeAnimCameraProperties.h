// What the animated camera component ("AnimCamera") publishes in its object's property group, for
// the animation that writes it: position and rotation (16 bytes each), then field of view, near
// and far clip distance (32-bit floats).
#pragma once

namespace qevo {

static constexpr const char* QE_ANIM_CAMERA_TYPE_NAME = "AnimCamera";
static constexpr unsigned QE_ANIM_CAMERA_PROPERTY_COUNT = 5;
static constexpr const char* QE_ANIM_CAMERA_PROPERTIES[QE_ANIM_CAMERA_PROPERTY_COUNT] = {
    "AnimCamera.position", "AnimCamera.rotation", "AnimCamera.fov", "AnimCamera.near_clip", "AnimCamera.far_clip"};

} // namespace qevo
