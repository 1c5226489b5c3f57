// The small value types of action maps: the reference naming one input device, the response
// curve of a binding and the binding of one control to one action with its per-update state.
// Control values are floats in [0, 1]; -1 means no reading.
#pragma once
#include "input/system/QeInputActionIdWrapper.h"

#include <cstdint>

namespace qevo {

constexpr uint32_t QE_INPUT_NO_INDEX = 0xFFFFFFFFu;

// {library name id, device kind id, index in the library}; the default is fully cleared.
struct QeInputSourceRef {
    QeInputActionIdWrapper library;
    QeInputActionIdWrapper kind;
    uint32_t index = QE_INPUT_NO_INDEX;

    // Both ids set and an index: a device a binding can read.
    bool isValid() const { return !library.isNull() && !kind.isNull() && index != QE_INPUT_NO_INDEX; }
    // Exactly {0, 0, 0xFFFFFFFF}: what unbinding leaves.
    bool isCleared() const { return library.isNull() && kind.isNull() && index == QE_INPUT_NO_INDEX; }
    bool operator==(const QeInputSourceRef& o) const { return library == o.library && kind == o.kind && index == o.index; }
    bool operator!=(const QeInputSourceRef& o) const { return !(*this == o); }
};

enum QeInputCurveType : int32_t {
    QE_INPUT_CURVE_UNKNOWN = -1,
    QE_INPUT_CURVE_UNI_POSITIVE = 0, // "uniDirectionalPositive"
    QE_INPUT_CURVE_UNI_NEGATIVE = 1, // "uniDirectionalNegative"
    QE_INPUT_CURVE_BI_UPPER = 2,     // "biDirectionalUpper": the half above the centre 0.5
    QE_INPUT_CURVE_BI_LOWER = 3,     // "biDirectionalLower": the half below it, mirrored
};

struct QeInputResponseCurve {
    int32_t type = QE_INPUT_CURVE_UNI_POSITIVE;
    float deadZone = 0.2f;
    float saturation = 1.0f;
    float threshold = 0.5f; // down strictly above it
    // Derived by setUp.
    float scale = 1.25f;
    float lowerBound = 0.2f;
    float upperBound = 1.0f;
    bool inverted = false;

    // Derives bounds, inversion and scale from type, dead zone and saturation. An unknown type
    // keeps the bounds and inversion it has; the scale is recomputed from them.
    void setUp();
    // The curve applied to a raw reading.
    float evaluate(float raw) const;
    // A raw reading the curve takes to `value` (clamped to 0..1): past the dead zone's edge for
    // any value above 0, the control at rest (0, 1 inverted, 0.5 for a half) for 0. For a program
    // that works a control as a player would.
    float rawFor(float value) const;
    // The type of a document's "type" text; QE_INPUT_CURVE_UNKNOWN for any other text.
    static int32_t typeFromName(const char* name);
};

struct QeInputBinding {
    QeInputActionIdWrapper control; // a control name of a device library
    QeInputSourceRef source;
    QeInputResponseCurve curve;
    float value = 0.0f;
    bool down = false;
    bool pressed = false; // for exactly one update after the edge
    bool released = false;

    // Same control, same three source words, same curve type; the tuning does not count.
    bool isSameBinding(const QeInputBinding& o) const
    {
        return control == o.control && source == o.source && curve.type == o.curve.type;
    }
    // Folds one reading into the state; raw -1 (no reading) gives 0 and no edges.
    void applyReading(float raw);
};

} // namespace qevo
