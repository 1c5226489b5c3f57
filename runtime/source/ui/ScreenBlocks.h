// The game's values the project's screens read, published under the names their packages bind:
// the main menu's "main_menu_collection" (its modes), the options screen's "options_video_rows",
// "options_sound_rows", "options_controls_rows", "options_resolution_text", "options_music_text"
// and "options_effects_text", the front end's "kart_count" {index, count} and "race_karts",
// the loading screen's "track_name"
// and the results screen's "race_results" (a selection over the classified karts) with each row's
// texts "result_pos_N", "result_kart_N" and "result_time_N". Every block points into this object,
// so it withdraws them all before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdint>

namespace game {
class RaceManagerSystem;
}

namespace ui {

class ScreenBlocks {
public:
    static constexpr uint32_t kResultRows = 12;
    static constexpr uint32_t kMaxKarts = 12;
    static constexpr uint32_t kNameBytes = 65;
    static constexpr uint32_t kTimeBytes = 16;

    enum Column : uint32_t { kColumnPosition = 0, kColumnKart = 1, kColumnTime = 2, kColumnCount = 3 };
    // The main menu's modes, in the order its rows show them.
    enum MainMenuMode : uint32_t {
        kModeSingleRace = 0,
        kModeChampionship = 1,
        kModeCareer = 2,
        kModeTimeTrial = 3,
        kModeOptions = 4,
        kModeStatistics = 5,
        kModeContentPacks = 6,
        kModeQuit = 7,
        kMainMenuModes = 8,
    };
    static constexpr uint32_t kVideoRows = 5; // resolution, full screen, brightness, vertical sync, defaults
    static constexpr uint32_t kRowResolution = 0;
    static constexpr uint32_t kRowVideoDefaults = 4;
    enum SoundRow : uint32_t {
        kRowMusic = 0,
        kRowEffects = 1,
        kRowVocals = 2,
        kRowVoice = 3,
        kRowVoiceMethod = 4,
        kRowSoundDefaults = 5,
        kSoundRows = 6
    };
    enum ControlsRow : uint32_t { kRowVibration = 0, kRowControlsDefaults = 1, kControlsRows = 2 };

    // One row of the results screen, in finishing order.
    struct ResultRow {
        const char* name; // cut to 64 bytes; null shows nothing
        float time;       // s of race time at the finish
        bool finished;    // false: "DNF" in the time column
    };

    ScreenBlocks();
    ~ScreenBlocks(); // withdraw()
    ScreenBlocks(const ScreenBlocks&) = delete;
    ScreenBlocks& operator=(const ScreenBlocks&) = delete;

    // 0 once every block is published; else the first refusal's code, and the blocks published
    // so far stay until withdraw. Publishing twice publishes nothing new.
    qevo::QEerrno publish();
    void withdraw();
    bool isPublished() const { return published; }

    // Kept to 1 .. kMaxKarts.
    void setKartCount(uint32_t karts);
    uint32_t getKartCount() const { return raceKarts; }
    qevo::QeSelection& mainMenuSelection() { return mainMenu; }
    qevo::QeSelection& videoRowSelection() { return videoRows; }
    qevo::QeSelection& soundRowSelection() { return soundRows; }
    qevo::QeSelection& controlsRowSelection() { return controlsRows; }
    // The music's or the effects' slider text, "<step> / <last step>"; "-" for a slider without
    // steps. Other rows are left alone.
    void setVolume(SoundRow row, uint32_t step, uint32_t steps);
    const char* getMusicText() const { return musicText; }
    const char* getEffectsText() const { return effectsText; }
    // "<width> x <height>"; "-" for no resolution.
    void setResolution(uint32_t width, uint32_t height);
    const char* getResolutionText() const { return resolutionText; }
    // Cut to 64 bytes; null is "".
    void setTrackName(const char* name);
    const char* getTrackName() const { return trackName; }
    // The rows past `count` show nothing; rows past kResultRows are left out.
    void setResults(const ResultRow* rows, uint32_t count);
    // The race's final classification, each kart by its player's name or else "Kart <slot + 1>".
    void takeResults(const game::RaceManagerSystem& race);
    uint32_t getResultCount() const { return results.count(); }
    const char* getResultText(uint32_t row, Column column) const; // "" past the rows
    const qevo::QeSelection& getResultSelection() const { return resultSelection; }

    // "m:ss.mmm" rounded to the millisecond; "-" for a time that is negative or not a number.
    static void formatRaceTime(float seconds, char* out, uint32_t size);

private:
    // The kart names of the classified rows, the list the results selection steps.
    class ResultList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return rows; }
        const char* textAt(uint32_t index) const override;
        char names[kResultRows][kNameBytes] = {};
        uint32_t rows = 0;
    };
    // A fixed list of the menu's own texts.
    class TextList final : public qevo::QeBoundList {
    public:
        TextList(const char* const* texts, uint32_t count) : texts(texts), items(count) {}
        uint32_t count() const override { return items; }
        const char* textAt(uint32_t index) const override { return index < items ? texts[index] : ""; }

    private:
        const char* const* texts;
        uint32_t items;
    };
    struct RowTexts {
        char position[4];
        char time[kTimeBytes];
        const char* shown[kColumnCount]; // what each column's block points at
    };
    qevo::QEerrno publishRowBlocks();

    TextList mainMenuModes;
    qevo::QeSelection mainMenu;
    TextList videoRowNames;
    qevo::QeSelection videoRows;
    TextList soundRowNames;
    qevo::QeSelection soundRows;
    TextList controlsRowNames;
    qevo::QeSelection controlsRows;
    char resolutionText[24] = "-";
    const char* resolutionShown = resolutionText;
    char musicText[24] = "-";
    const char* musicShown = musicText;
    char effectsText[24] = "-";
    const char* effectsShown = effectsText;
    uint32_t kartSlider[2] = {kMaxKarts - 1, kMaxKarts}; // {index, count}
    uint32_t raceKarts = kMaxKarts;
    char trackName[kNameBytes] = {};
    const char* trackShown = trackName;
    ResultList results;
    qevo::QeSelection resultSelection;
    RowTexts rows[kResultRows] = {};
    bool published = false;
};

} // namespace ui
