// A ribbon template: one record of type "ribbon_base_template" in the game-value collection
// "ribbons". The values are read live every frame; a cached copy of the shape values tells the
// instances when the template changed, and two samplers keep "alpha" and "width_curve" sampled
// at the template's point count. Render thread only; the handles stay valid while the game-value
// database lives.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class GameValueCollection;
struct GameValue;

// The orientation axis of "cam_axis".
enum RibbonOrientationMode : uint32_t {
    RIBBON_ORIENT_NONE = 0,
    RIBBON_ORIENT_X = 1,
    RIBBON_ORIENT_Y = 2,
    RIBBON_ORIENT_Z = 3,
    RIBBON_ORIENT_TRAVEL = 4,
};

// The mode a "cam_axis" text selects; `current` for a first letter that names none.
uint32_t ribbonOrientationMode(const char* camAxis, uint32_t current);

// Samples of one curve value at i / count for i in 0 .. count - 1, with a copy of the curve's
// points to see edits.
class RibbonCurveSampler {
public:
    ~RibbonCurveSampler() { release(); }
    void bind(qevo::QeIAllocPool& pool, GameValue* curve);
    void release();
    // True when the curve's points differ from the stored copy (the copy is then renewed).
    bool keysChanged();
    // 12 when the pool refuses (the old samples stay).
    qevo::QEerrno resample(uint32_t count);
    float sample(uint32_t i) const { return i < count ? samples[i] : 0.0f; }
    float evaluate(float t) const; // the curve itself; 0 without one
    uint32_t getCount() const { return count; }

private:
    qevo::QeIAllocPool* pool = nullptr;
    GameValue* curve = nullptr;
    float* samples = nullptr; // count, from pool
    uint32_t count = 0;
    float* keys = nullptr;    // keyCapacity, from pool
    uint32_t keyCount = 0;
    uint32_t keyCapacity = 0;
};

// The shape values instances are built from; compared with the cached copy every frame.
struct RibbonShapeValues {
    int32_t cpCount;
    int32_t exDetail;
    int32_t cyDetail;
    float orientation;   // degrees
    float widthScale;
    float widthOffset;
    float cyRot;
    float uScale, vScale;
    float uScroll, vScroll;
    char camAxis;        // first letter of "cam_axis", 0 for empty
};

class RibbonTemplate {
public:
    // Point counts are held to what the ribbon shader's point array takes; details to keep a
    // mesh's vertex count in 16 bits.
    static constexpr int32_t kMaxPoints = 64;
    static constexpr int32_t kMaxDetail = 16;

    RibbonTemplate() = default;
    RibbonTemplate(const RibbonTemplate&) = delete;
    RibbonTemplate& operator=(const RibbonTemplate&) = delete;

    // Binds every value of `record`, samples both curves and caches the shape values; 12 when
    // the samplers get no memory.
    qevo::QEerrno load(qevo::QeIAllocPool& pool, const GameValueCollection& record);
    void release();

    // Sets `changed` when a cached value, a curve's keys or the point count changed; resamples
    // the curves that need it.
    void checkChanged();
    // Renews the cached copy and clears `changed`; after every instance has been updated.
    void recache();

    const char* getName() const;        // "_metadata_", "" when absent
    const char* getMaterialName() const; // "mat_name"
    bool isChanged() const { return changed; }
    // The live values, held to their ranges.
    RibbonShapeValues readShape() const;
    const RibbonShapeValues& getCached() const { return cached; }
    bool isTube() const;
    bool uSpeedModEnabled() const;
    bool vSpeedModEnabled() const;
    float uSpeedMod() const;
    float vSpeedMod() const;
    bool alphaModEnabled() const;
    float alphaMod() const;
    bool lengthAlpha() const;
    const char* camAxisText() const;

    RibbonCurveSampler alpha;
    RibbonCurveSampler width;

private:
    enum Key : uint32_t {
        KEY_NAME, KEY_CP_COUNT, KEY_EX_DETAIL, KEY_MAT_NAME, KEY_ALPHA, KEY_WIDTH_CURVE, KEY_ORIENTATION,
        KEY_WIDTH_SCALE, KEY_WIDTH_OFFSET, KEY_CAM_AXIS, KEY_CY_VOL, KEY_CY_DETAIL, KEY_CY_ROT, KEY_U_SCALE,
        KEY_V_SCALE, KEY_U_SCROLL, KEY_V_SCROLL, KEY_U_SPEED_MOD, KEY_V_SPEED_MOD, KEY_U_SPEED_MOD_EN,
        KEY_V_SPEED_MOD_EN, KEY_ALPHA_MOD, KEY_ALPHA_MOD_EN, KEY_LEN_ALPHA, KEY_COUNT
    };
    static const char* const kKeyNames[KEY_COUNT];

    float readFloat(Key key) const;
    int32_t readInt(Key key) const;
    bool readBool(Key key) const;
    const char* readText(Key key) const;

    GameValue* values[KEY_COUNT] = {};
    RibbonShapeValues cached = {};
    bool changed = false;
};

} // namespace game
