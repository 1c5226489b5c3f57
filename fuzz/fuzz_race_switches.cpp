// The race's command line, split at zero bytes into arguments. A refused line leaves the record
// alone; an accepted one holds values inside their ranges (no more players than karts, seven
// modifier bits, team modes 0-4), a plain track name, and a capture file and an audio output file
// that are named, fit, hold no control character and make absolute paths that fit.
#include "main/RaceSwitches.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048)
        return 0;
    std::vector<std::string> parts(1, "tumblewheel");
    parts.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back().push_back(char(data[i]));
    }
    std::vector<const char*> args;
    for (const std::string& p : parts)
        args.push_back(p.c_str());
    game::RaceSwitches s;
    s.laps = 77;
    const qevo::QEerrno err = game::parseRaceSwitches(int(args.size()), args.data(), &s);
    if (err != qevo::QE_OK) {
        if (s.laps != 77 || s.present)
            abort();
        return 0;
    }
    if (s.laps < 1 || s.laps > 99 || s.karts < 1 || s.karts > 12 || s.mode < 0 || s.mode > 8 || s.workers < 1 ||
        s.workers > 64 || s.drivers > game::RaceSwitches::eDriversAI || s.players < 1 || s.players > 4 ||
        s.players > s.karts || s.captureFrame > game::RaceSwitches::kMaxCaptureFrame || s.modifiers >= (1u << 7) ||
        s.teamMode < 0 || s.teamMode > 4)
        abort();
    if (s.present && (s.track[0] == '\0' || std::memchr(s.track, 0, sizeof(s.track)) == nullptr))
        abort();
    if (std::memchr(s.captureFile, 0, sizeof(s.captureFile)) == nullptr)
        abort();
    if (s.captureFrame != 0) {
        if (s.captureFile[0] == '\0' || s.captureFile[0] == '-')
            abort();
        for (const char* c = s.captureFile; *c != '\0'; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
                abort();
        const game::RaceSwitches before = s;
        if (game::resolveCaptureFile(&s, "/a/working/folder") == qevo::QE_OK) {
            if (s.captureFile[0] != '/' || std::memchr(s.captureFile, 0, sizeof(s.captureFile)) == nullptr)
                abort();
        } else if (std::memcmp(before.captureFile, s.captureFile, sizeof(s.captureFile)) != 0) {
            abort();
        }
    }
    if (std::memchr(s.audioOut, 0, sizeof(s.audioOut)) == nullptr)
        abort();
    if (s.audioOut[0] != '\0') {
        if (s.audioOut[0] == '-')
            abort();
        for (const char* c = s.audioOut; *c != '\0'; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
                abort();
        const game::RaceSwitches before = s;
        if (game::resolveCaptureFile(&s, "/a/working/folder") == qevo::QE_OK) {
            if (s.audioOut[0] != '/' || std::memchr(s.audioOut, 0, sizeof(s.audioOut)) == nullptr)
                abort();
        } else if (std::memcmp(before.audioOut, s.audioOut, sizeof(s.audioOut)) != 0) {
            abort();
        }
    }
    game::RaceSetting settings[game::kRaceSettingCount];
    game::raceSwitchSettings(s, settings);
    return 0;
}
