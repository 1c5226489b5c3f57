// Tuning graphs and blend curves of the chase camera. A graph is a game value holding evenly
// spaced samples of a uniform Catmull-Rom curve over [0, 1] whose first and last samples only
// shape the ends; a blend curve is a graph with a duration. Both hold references resolved once
// and read on every use, so live edits apply at once. Update thread.
#pragma once

namespace game {

struct GameValue;

// The float of a referenced value; 0 without a reference or payload (or of another kind).
float chaseValueFloat(const GameValue* value);
bool chaseValueBool(const GameValue* value);
// The text; null without a reference or payload, "" for a value of another kind.
const char* chaseValueText(const GameValue* value);
// A reference whose value carries data (a missing one reads as empty).
bool chaseValuePresent(const GameValue* value);

struct ValueGraph {
    const GameValue* value = nullptr; // not owned; null: no graph

    // The curve at t in [0, 1]: the second sample at 0, the second-to-last at 1; a list too
    // short for a span is a straight line through its samples; 0 without samples.
    float evaluate(float t) const;
    bool present() const;
};

// A record of type "blend" in the collection ("camera.blends", "blend").
struct BlendCurve {
    ValueGraph blendGraph; // weight from 0 to 1 over the blend
    const GameValue* timeDuration = nullptr; // seconds

    // The record whose metadata name is `name`; null or "" names none (both references null),
    // a missing record gives references without data.
    static void read(const char* name, BlendCurve* out);
};

} // namespace game
