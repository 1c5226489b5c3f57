// Files of the sound tools (qe_sound_bankdump, qe_sound_play): whole files, the banks named beside
// a configuration and the sample files of a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

bool readWholeFile(const std::string& path, std::vector<uint8_t>* out);

// The build's data/sound folder, beside the folder of the running program's folder.
std::string defaultSoundSamples();

// A bank named without a folder that is not there is looked for in the configuration's "banks"
// folder.
std::string soundBankPath(const std::string& config, const std::string& name);

struct SoundFile {
    uint64_t guid; // the asset id of "sound/<file name>"
    std::string path;
    uint32_t size;
};

// The regular files of a folder (none when it cannot be read).
std::vector<SoundFile> listSoundFiles(const std::string& folder);

} // namespace qetool
