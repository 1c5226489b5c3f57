// Game-parameter mappings at run time: a property's curves, read at the parameters' normalised
// values, become property offsets: 24c - 12 semitones for pitch, 96.3c - 96.3 dB for the others.
#pragma once
#include "architecture/high_level/sound/config/QeSoundMapping.h"

#include <cstdint>

namespace qevo {

class QeSoundGameParameterSet;

// The offset of curve output c for property p (QeSoundProperty).
float qeSoundMappedOffset(uint32_t property, float curveOutput);
// For each of the five properties and each mapping whose parameter the set (or its parents)
// holds: the curve at the normalised value, as an offset added to modifiers[property].
void qeSoundApplyMappings(const QeSoundMappingTable mappings[5], QeSoundGameParameterSet& parameters, float modifiers[5]);

} // namespace qevo
