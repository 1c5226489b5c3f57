// Light rigs of the 3D UI: one ambient colour and three lights per UI camera id, authored on
// layout nodes, completed from two built-in default rigs, turned into sixteen light registers of
// a camera's light binding when the binding changed, edited live by the light-rig editor and
// dumped as layout XML. Filling side only (the element walk, property reading, the editor's
// console commands), without a lock of its own.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeUIElementBase;
struct QeUILightBinding;

enum QeUILightPresent : uint32_t {
    kQeUILightHasPosition = 1,
    kQeUILightHasDirection = 2,
    kQeUILightHasColour = 4,
    kQeUILightHasAttenuation = 8,
    kQeUILightHasCone = 16,
    kQeUILightHasAll = 31,
};

enum QeUILightType : uint32_t { kQeUILightDirectional = 0, kQeUILightPoint = 1, kQeUILightSpot = 2 };

struct QeUILight {
    uint32_t present;
    QeVector4 direction;   // w 1: turned with the rig
    QeVector4 position;    // w 1: moved with the rig
    QeVector4 colour;      // linear: authored red, green and blue squared
    QeVector4 attenuation; // three factors, range in w
    QeVector4 cone;        // cos outer, cos inner, spot aspect, type in w
};

struct QeUILightRig {
    uint32_t id;
    QeVector4 position; // w 1: relative to the camera
    QeVector4 rotation; // radians about x, y, z
    QeVector4 ambient;
    uint8_t orthographic;
    QeUILight lights[3];
};

// What the editor changes, in display order.
enum QeUILightParam : uint8_t {
    kQeUIParamRigPosition,
    kQeUIParamRigRotation,
    kQeUIParamAmbient,
    kQeUIParamLightType,
    kQeUIParamLightPosition,
    kQeUIParamLightDirection,
    kQeUIParamAttenuation,
    kQeUIParamRange,
    kQeUIParamCone,
    kQeUIParamLightColour,
};

class QeUILightRigStore {
public:
    static constexpr uint32_t kMaxRigs = 64;
    static constexpr uint32_t kMaxBindings = 32;
    static constexpr uint32_t kMaxParams = 24;
    static constexpr uint32_t kDumpLine = 256;

    QeUILightRigStore();

    // Authored values; a new rig of that id and flag is made when none exists (false when full).
    bool setRigHeader(uint32_t rigId, bool orthographic, const QeVector4& position, const QeVector4& rotation,
                      const QeVector4& ambient);
    // Squares the colour's red, green and blue; a cone's aspect of 0 becomes 1.
    bool setRigLight(uint32_t rigId, bool orthographic, uint32_t index, uint32_t present, const QeVector4& direction,
                     const QeVector4& position, const QeVector4& colour, const QeVector4& attenuation,
                     const QeVector4& cone);
    const QeUILightRig* findRig(uint32_t rigId, bool orthographic) const;

    // The editor's screens, in creation order; a full list leaves the binding out of the editor.
    void addBinding(QeUILightBinding* binding);
    void removeBinding(QeUILightBinding* binding);

    // Writes the binding's registers of frame half `half` from its rig when it changed (the other
    // half keeps what the render side reads); `world` is the camera's world matrix.
    void applyLightRig(QeUILightBinding& binding, uint32_t rigId, const QeMatrix4& world, uint32_t half);

    // Editor: select a screen (binding) and a parameter, both wrapping; change the selected one.
    void selectScreen(int32_t delta);
    void selectParam(int32_t delta);
    void editSelectedParam(float x, float y, float z, bool leftShoulder, bool rightShoulder);
    uint32_t getParamCount() const { return paramCount; }
    QeUILightParam getParam(uint32_t index) const { return params[index].kind; }
    uint32_t getParamLight(uint32_t index) const { return params[index].light; }
    uint32_t getSelectedParam() const { return selectedParam; }
    int32_t getSelectedScreen() const { return selectedScreen; }

    // Appends the selected binding's rig as layout XML to `out` (kept terminated); the
    // characters appended. Nothing without a selected binding or its rig.
    uint32_t dumpLightRigXml(char* out, uint32_t capacity) const;

private:
    struct Param {
        QeUILightParam kind;
        uint8_t light;
    };

    QeUILightRig* findOrCreate(uint32_t rigId, bool orthographic);
    QeUILightRig* rigForBinding(uint32_t rigId, bool orthographic);
    void buildParams();
    QeUILightRig* selectedRig() const;

    QeUILightRig defaults[2];
    QeUILightRig rigs[kMaxRigs];
    uint32_t rigCount = 0;
    QeUILightBinding* bindings[kMaxBindings] = {};
    uint32_t bindingCount = 0;
    int32_t selectedScreen = -1;
    Param params[kMaxParams] = {};
    uint32_t paramCount = 0;
    uint32_t selectedParam = 0;
};

} // namespace qevo
