/*
 * Writes a settings file next to the wave file and names it in the process environment, where
 * OpenAL Soft looks for it.
 */
#include "QeToolWaveOutput.h"

#include "QeToolFile.h"

#include <cstdlib>
#include <string>

namespace qetool {

bool selectWaveOutput(const char* out, uint32_t rate, const char* speakers)
{
    const std::string configPath = std::string(out) + ".alsoftrc";
    const std::string config = "[general]\nfrequency = " + std::to_string(rate) + "\nchannels = " + speakers +
                               "\nsample-type = int16\n[wave]\nfile = " + out + "\n";
    if (!writeFile(configPath.c_str(), config.data(), config.size()))
        return false;
    // The final 1 replaces a value the user's environment already holds.
    setenv("ALSOFT_CONF", configPath.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return true;
}

} // namespace qetool
