// Fuzz target: the sound synthesiser's recipe reader over arbitrary bytes. A recipe that parses
// must hold only values inside its documented ranges, and a short render of it must stay in
// bounds; a refused one must name a line within the text.
#include "synth/QeSoundSynth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qetool;
    QeSynthRecipe recipe;
    uint32_t line = 0;
    const QeSynthError error = qeSynthParseRecipe(reinterpret_cast<const char*>(data), size, &recipe, &line);
    if (error != QeSynthError::None) {
        if (line > size + 1)
            std::abort();
        return 0;
    }
    if (recipe.rate < 8000 || recipe.rate > 96000 || recipe.channels < 1 || recipe.channels > kSynthMaxChannels ||
        recipe.layerCount == 0 || recipe.layerCount > kSynthMaxLayers || !(recipe.seconds > 0.0) || recipe.seconds > 30.0)
        std::abort();
    // A few milliseconds are enough to run every layer and the envelope.
    recipe.seconds = 0.005;
    std::vector<int16_t> samples;
    qeSynthRender(recipe, &samples);
    if (samples.size() != size_t(uint32_t(recipe.seconds * recipe.rate)) * recipe.channels)
        std::abort();
    return 0;
}
