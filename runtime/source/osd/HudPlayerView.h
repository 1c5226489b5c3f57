// One local player's view as the HUD projects with it: the camera's world, view, projection and
// view-projection matrices (row vectors, the translation in the fourth row, Direct3D's
// right-handed perspective) and the player's viewport in a 1280 x 720 virtual screen. The HUD
// module keeps four and updates them at the start of each frame; the in-game tags and the pit
// warning place their markers with them. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class OsdRaceView;
struct OsdTransform;

struct HudScreenPoint {
    float x = 0.0f, y = 0.0f; // normalised screen coordinates, -1..1 inside the view
};

class HudPlayerView {
public:
    static constexpr float kScreenWidth = 1280.0f;
    static constexpr float kScreenHeight = 720.0f;
    // The HUD layouts' screen plane: half its width and height in layout units (the HUD camera
    // "camera0" sees 45 degrees at 10 units, 16:9).
    static constexpr float kPlaneHalfWidth = 7.364f;
    static constexpr float kPlaneHalfHeight = 4.142f;
    HudPlayerView();

    // Takes the local player's camera from the race; invalid when the race has none.
    void update(const OsdRaceView& race, int32_t localPlayer);
    bool isValid() const { return valid != 0; }

    // The point in normalised screen coordinates (and its depth, z / w, when asked); false while
    // invalid or at the camera's plane.
    bool project(const float world[3], HudScreenPoint* out, float* depth = nullptr) const;
    // True when the point lies more than `minForward` in front of the camera and no further than
    // `maxDistance` from it; `*depth` is its distance from the camera.
    bool isInView(const float world[3], float minForward, float maxDistance, float* depth) const;
    // Projects A and the direction from A to B: the point of A and the screen angle of the
    // direction from the screen's vertical axis (acos of its y, negated when its x is not
    // negative; 0 when the two points coincide).
    bool screenAngleBetween(const float a[3], const float b[3], HudScreenPoint* out, float* angle) const;
    // A transform placing an element at the screen point in the player's viewport: the point in
    // virtual pixels (rows counted down the screen), then on the layouts' screen plane, relative
    // to the element's world transform `element` (its offset divided by the lengths of its first
    // two axes), turned by `angle` about the screen normal and scaled by `scale`; with `mirror`
    // in a mirrored race the x offset and the angle change sign.
    void toElementTransform(const OsdTransform& element, const HudScreenPoint& point, float angle, float scale,
                            bool mirror, bool mirrored, OsdTransform* out) const;

    const float* cameraPosition() const { return camera[3]; }
    const float* cameraAxis(uint32_t axis) const { return camera[axis < 3 ? axis : 0]; }
    float halfWidth() const { return half[0]; }
    float halfHeight() const { return half[1]; }
    float lensOffset() const { return lens; }

private:
    void clear();
    uint8_t valid = 0;
    int32_t localPlayer = -1;
    float camera[4][4];
    float view[4][4];
    float projection[4][4];
    float viewProjection[4][4];
    float size[2] = {kScreenWidth, kScreenHeight};
    float half[2] = {kScreenWidth / 2.0f, kScreenHeight / 2.0f};
    float origin[2] = {};
    float lens = 0.0f;
};

// num / den, or 0 when den is 0: a zero range from absent game values gives the range's first end.
float osdSafeRatio(float num, float den);

} // namespace game
