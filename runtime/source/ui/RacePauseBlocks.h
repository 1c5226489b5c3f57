// The race pause screen's game values, published under the names its package binds: "pause_options"
// (a selection over Resume, Restart, Quit and Options), "pause_championship", "pause_track",
// "pause_restart" and "pause_finish" (their time-trial forms in a time trial). Every block points
// into this object, so it withdraws them before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdint>

namespace ui {

class RacePauseBlocks {
public:
    enum Option : uint32_t { kOptionResume, kOptionRestart, kOptionQuit, kOptionOptions, kOptionCount };

    RacePauseBlocks();
    ~RacePauseBlocks(); // withdraw()
    RacePauseBlocks(const RacePauseBlocks&) = delete;
    RacePauseBlocks& operator=(const RacePauseBlocks&) = delete;

    qevo::QEerrno publish(); // 0 once every block is published; else the first refusal's code
    void withdraw();

    // The texts of the race paused (`event` may be "" outside a championship); the selection goes
    // back to Resume.
    void take(const char* event, const char* track, bool timeTrial);
    Option getChoice() const { return Option(selection.getIndex()); }
    const char* getOptionText(Option option) const { return options.textAt(option); }
    const char* getTrack() const { return track; }
    const char* getRestartText() const { return restartText; }
    const char* getFinishText() const { return finishText; }

private:
    class OptionList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return kOptionCount; }
        const char* textAt(uint32_t index) const override;
    };

    static constexpr uint32_t kNameBytes = 64;
    OptionList options;
    qevo::QeSelection selection;
    char event[kNameBytes] = "";
    char track[kNameBytes] = "";
    const char* eventText = event;
    const char* trackText = track;
    const char* restartText = "";
    const char* finishText = "";
    bool published = false;
};

} // namespace ui
