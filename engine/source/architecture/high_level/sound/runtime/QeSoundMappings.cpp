// Game-parameter mappings at run time.
#include "architecture/high_level/sound/runtime/QeSoundMappings.h"

#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundCurves.h"
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"

namespace qevo {

// Turns the outputs of game-parameter curves into property offsets and adds them to a sound's
// modifiers.
static const float kSilenceDecibels = 96.3f;
static const float kPitchSpan = 24.0f; // semitones, -12 to +12

// For pitch, outputs 0, 0.5 and 1 give -12, 0 and +12 semitones. For the others 0 gives -96.3 dB
// and 1 changes nothing.
float qeSoundMappedOffset(uint32_t property, float curveOutput)
{
    if (property == QE_SOUND_PITCH)
        return kPitchSpan * curveOutput - kPitchSpan * 0.5f;
    return kSilenceDecibels * curveOutput - kSilenceDecibels;
}

void qeSoundApplyMappings(const QeSoundMappingTable mappings[5], QeSoundGameParameterSet& parameters, float modifiers[5])
{
    for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT; ++p) {
        const QeSoundMappingTable& table = mappings[p];
        for (uint32_t i = 0; i < table.count; ++i) {
            const QeSoundMappingEntry& entry = table.entries[i];
            float normalised = 0.0f;
            if (entry.curve == nullptr || parameters.getNormalised(entry.gameParameterId, &normalised) != QE_OK)
                continue;
            // Adds to what is there, so several mappings of one property sum up, and the caller
            // must reset the modifiers between rounds.
            modifiers[p] += qeSoundMappedOffset(p, entry.curve->evaluate(normalised));
        }
    }
}

} // namespace qevo
