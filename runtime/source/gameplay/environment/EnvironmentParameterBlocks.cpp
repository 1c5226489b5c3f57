// The environment's parameter blocks: their names and their registration with the renderer.
#include "gameplay/environment/EnvironmentParameterBlocks.h"

#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/scene/frame/QeRenderer.h"

namespace game {

// The array bound comes from the size constant, so a list shorter than the constant still compiles
// and leaves null names at its end. Change the two together.
const char* const kEnvironmentBlock1Names[kEnvironmentBlock1Size] = {
    "p_feAmbient",        "p_lightShadowColour", "p_lightMidColour",  "p_lightColour",         "p_fogRangesLow",
    "p_fogRangesHigh",    "p_fogColourCenter",   "p_fogColourSun",    "p_fogColourOppSun",     "p_playerIDAsFlag",
    "p_playerIDAsCount",  "p_ColourFree",        "p_ColourOwned",     "p_ColourDisowned",      "p_ColourTeam1",
    "p_ColourTeam2",      "p_ColourTeam3",       "p_ColourTeam4",     "p_lightIndirectColour", "p_feSunlight",
    "p_feSunColourScale"};

// Every name of block 1 recurs here beside five water and reflection colours, but often at another
// index: "p_fogRangesLow" is entry 4 there and 21 here. An offset into one block therefore can't
// be used for the other.
const char* const kEnvironmentBlock2Names[kEnvironmentBlock2Size] = {
    "p_feAmbient",       "p_lightShadowColour", "p_lightMidColour",  "p_lightColour",     "p_waterColour1",
    "p_waterColour2",    "p_reflColour1",       "p_reflColour2",     "p_reflColour3",     "p_lightIndirectColour",
    "p_playerIDAsFlag",  "p_playerIDAsCount",   "p_ColourFree",      "p_ColourOwned",     "p_ColourDisowned",
    "p_ColourTeam1",     "p_ColourTeam2",       "p_ColourTeam3",     "p_ColourTeam4",     "p_feSunlight",
    "p_feSunColourScale", "p_fogRangesLow",     "p_fogRangesHigh",   "p_fogColourCenter", "p_fogColourSun",
    "p_fogColourOppSun"};

namespace {

bool addBlock(qevo::QeRenderer& renderer, const char* const* names, uint32_t count)
{
    // Sized for the larger block, so `count` must not exceed 26; only the first `count` entries
    // are filled and passed on.
    qevo::QeGfxConstantBlockEntry entries[kEnvironmentBlock2Size];
    for (uint32_t i = 0; i < count; ++i)
        entries[i] = {names[i], 1};
    return renderer.addParameterBlock(true, entries, count) != nullptr;
}

} // namespace

bool registerEnvironmentParameterBlocks(qevo::QeRenderer& renderer)
{
    // Block 2 is tried only once block 1 is made, so false can still mean that block 1 was added.
    return addBlock(renderer, kEnvironmentBlock1Names, kEnvironmentBlock1Size) &&
           addBlock(renderer, kEnvironmentBlock2Names, kEnvironmentBlock2Size);
}

uint32_t environmentPlayerParameters(uint32_t playerBits, bool mirrorMode, float flag[4], float count[4])
{
    // Lanes are visited upwards, so the last set bit wins. Bits 0101 give flag (1, 0, 1, 0) and
    // highest 2, hence count (2, mirror, 2, 2). Bits above the fourth are ignored.
    uint32_t highest = 0;
    for (uint32_t n = 0; n < 4; ++n) {
        const bool has = (playerBits >> n & 1u) != 0;
        flag[n] = has ? 1.0f : 0.0f;
        if (has)
            highest = n;
    }
    const float i = float(highest);
    count[0] = i;
    count[1] = mirrorMode ? 1.0f : 0.0f;
    count[2] = i;
    count[3] = i;
    return highest;
}

} // namespace game
