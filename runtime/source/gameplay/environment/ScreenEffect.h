// Timed screen effects: a post-processing definition of the content store played on one viewport
// over its "Duration", shaped by an envelope that rises over the first fifth and falls over the
// last, its timelines read as curves over the effect's progress. Update thread.
#pragma once
#include "gameplay/environment/EnvironmentBlocks.h"

namespace game {

class PPDefinitionDatabaseEntry;
struct GameValue;

// A tuning curve at x in [0, 1]: a graph or float list as a uniform Catmull-Rom curve (one of fewer
// than four points as the straight line through them), a keyed curve as its keys, a number as
// itself; 0 for anything else.
float environmentCurveAt(const GameValue* value, float x);

// 5x below x = 0.2, 5 (1 - x) above 0.8, 1 between.
float screenEffectEnvelope(float x);

// What a running effect does to the viewport's post-effect members.
struct ScreenEffectFrame {
    float progress; // x: elapsed / duration
    float elapsed;  // s
};

// Writes the enabled stages of `definition` at `frame` into the block's post-effect members,
// blended with their current contents by the envelope where the stage fades; *radialBlur is set
// when the effect runs a radial blur.
void applyScreenEffect(const PPDefinitionDatabaseEntry& definition, const ScreenEffectFrame& frame,
                       EnvironmentLightingBlock* block, bool* radialBlur);

} // namespace game
