// The UI light editor: developers move and turn the lights of the menus' 3D scenes from the debug
// camera. It knows the active UI scene camera's eye and target (published by that camera), the
// lights it may select, the selected one and the edit mode. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeUILightRigStore;

class QeUILightEditor {
public:
    static constexpr uint32_t kMaxLights = 16;
    static constexpr uint32_t kEditModeCount = 3; // position, direction, colour
    static constexpr uint32_t kDumpCharacters = 4096;

    static QeUILightEditor& instance();

    // Turning the editor on selects the rig store's first screen when none is selected.
    void setEnabled(bool on);
    // The light rigs of the UI system's render plug-in (null when there is none); their dump
    // is the one "edituid" prints once a screen with a rig is selected.
    void setRigStore(QeUILightRigStore* store) { rigStore = store; }
    QeUILightRigStore* getRigStore() const { return rigStore; }
    bool isEnabled() const { return enabled; }

    // The UI scene camera in use publishes its view here; false when none is active.
    void setCameraView(const QeVector4& eye, const QeVector4& target);
    void clearCameraView() { hasCamera = false; }
    bool getCameraView(QeVector4* eye, QeVector4* target) const;

    // A light of a UI scene: its position, its direction and its colour (what the edit modes change).
    struct Light {
        char name[32];
        QeVector4 position;
        QeVector4 direction;
        QeVector4 colour;
    };
    // Lists a light for editing; false when the list is full.
    bool addLight(const char* name, const QeVector4& position, const QeVector4& direction, const QeVector4& colour);
    void clearLights();
    uint32_t getLightCount() const { return lightCount; }
    const Light* getLight(uint32_t index) const { return index < lightCount ? &lights[index] : nullptr; }

    // Next (+1) or previous (-1) light and edit mode, wrapping; nothing without lights.
    void stepLight(int32_t step);
    void stepEditMode(int32_t step);
    uint32_t getSelectedLight() const { return selected; }
    uint32_t getEditMode() const { return editMode; }

    // Applies the move and turn to the selected light in the current edit mode: position moves,
    // direction turns (x pitch, y yaw), colour moves by the move's x, y, z (kept within 0..1).
    // `fine` scales the change by a tenth; `alongView` takes the move in the camera's axes. True
    // when a light changed.
    bool transformSelected(const QeVector4& move, const QeVector4& turn, bool fine, bool alongView);

    // The selected rig as layout XML when the rig store has one, else the listed lights as XML;
    // cut to `size` characters; the characters written. Without either: an empty text.
    uint32_t dumpText(char* out, uint32_t size) const;

private:
    QeUILightEditor() = default;

    Light lights[kMaxLights] = {};
    uint32_t lightCount = 0;
    uint32_t selected = 0;
    uint32_t editMode = 0;
    QeVector4 cameraEye{0.0f, 0.0f, 0.0f, 0.0f};
    QeVector4 cameraTarget{0.0f, 0.0f, 0.0f, 0.0f};
    bool hasCamera = false;
    bool enabled = false;
    QeUILightRigStore* rigStore = nullptr;
};

} // namespace qevo
