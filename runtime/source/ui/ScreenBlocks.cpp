// The screens' game values: fixed buffers the published blocks point into, refilled in place so a
// binding never reads a freed text.
#include "ui/ScreenBlocks.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSessionState.h"

#include <cmath>
#include <cstdio>

namespace ui {

namespace {

// Registers the values that the menu, options and result screens bind to: selections over lists of
// names, formatted texts, kart numbers and one block for each cell of the result table. publish
// adds them in one chain and withdraw removes the same names; the setters rewrite members in place
// and need no new registration. Results travel from takeResults, which reads the race manager's
// final order, through setResults, which formats each row, to the pointers the cell blocks expose.
constexpr const char* kMainMenu = "main_menu_collection";
constexpr const char* kVideoRowsBlock = "options_video_rows";
constexpr const char* kSoundRowsBlock = "options_sound_rows";
constexpr const char* kControlsRowsBlock = "options_controls_rows";
constexpr const char* kResolutionText = "options_resolution_text";
constexpr const char* kMusicText = "options_music_text";
constexpr const char* kEffectsText = "options_effects_text";
constexpr const char* kKartSlider = "kart_count";
constexpr const char* kRaceKarts = "race_karts";
constexpr const char* kTrackName = "track_name";
constexpr const char* kResults = "race_results";
constexpr const char* kColumnBlocks[ScreenBlocks::kColumnCount] = {"result_pos", "result_kart", "result_time"};

// Row 3 of the kart column gives "result_kart_3". Publishing and withdrawing both build names
// here, so the two cannot drift apart.
void rowBlockName(uint32_t row, ScreenBlocks::Column column, char* out, size_t size)
{
    std::snprintf(out, size, "%s_%u", kColumnBlocks[column], unsigned(row));
}

// The size comes from the class, so a missing name would still compile and leave a null pointer at
// the end; this holds for the row tables below too.
constexpr const char* kMainMenuModeNames[ScreenBlocks::kMainMenuModes] = {
    "Single Race", "Championship", "Career", "Time Trial", "Options", "Statistics", "Content Packs", "Quit",
};
constexpr const char* kVideoRowNames[ScreenBlocks::kVideoRows] = {"Resolution", "Full screen", "Brightness",
                                                                   "Vertical sync", "Restore defaults"};
constexpr const char* kSoundRowNames[ScreenBlocks::kSoundRows] = {"Music",      "Effects",      "Vocals",
                                                                   "Voice chat", "Voice method", "Restore defaults"};
constexpr const char* kControlsRowNames[ScreenBlocks::kControlsRows] = {"Vibration", "Restore defaults"};

// Steps count from 0, so the last is steps - 1: step 4 of 11 reads "4 / 10", and step 11 or above
// reads "10 / 10". Fewer than two steps give "-", which also keeps steps - 1 from wrapping at 0.
void setSliderText(char* out, size_t size, uint32_t step, uint32_t steps)
{
    if (steps < 2)
        qevo::qeStringCopy(out, "-", size);
    else
        std::snprintf(out, size, "%u / %u", unsigned(step < steps ? step : steps - 1), unsigned(steps - 1));
}

} // namespace

const char* ScreenBlocks::ResultList::textAt(uint32_t index) const
{
    return index < rows ? names[index] : "";
}

ScreenBlocks::ScreenBlocks()
    : mainMenuModes(kMainMenuModeNames, kMainMenuModes), mainMenu(mainMenuModes), videoRowNames(kVideoRowNames, kVideoRows),
      videoRows(videoRowNames), soundRowNames(kSoundRowNames, kSoundRows), soundRows(soundRowNames),
      controlsRowNames(kControlsRowNames, kControlsRows), controlsRows(controlsRowNames), resultSelection(results)
{
    // The menus stop at their ends, so the highlight never jumps from the last row to the first.
    mainMenu.wrap = false;
    videoRows.wrap = false;
    soundRows.wrap = false;
    controlsRows.wrap = false;
    resultSelection.wrap = false;
    // Gives the cells a valid empty text to point at until setResults fills them.
    for (RowTexts& row : rows)
        for (const char*& shown : row.shown)
            shown = "";
}

ScreenBlocks::~ScreenBlocks()
{
    withdraw();
}

qevo::QEerrno ScreenBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    qevo::QEerrno err = registry.addBuffer(kMainMenu, &mainMenu);
    // Once a step fails the later ones are skipped, so err still holds the first refusal when it
    // is returned.
    if (err == qevo::QE_OK)
        err = registry.addBuffer(kVideoRowsBlock, &videoRows);
    if (err == qevo::QE_OK)
        err = registry.addBuffer(kSoundRowsBlock, &soundRows);
    if (err == qevo::QE_OK)
        err = registry.addBuffer(kControlsRowsBlock, &controlsRows);
    if (err == qevo::QE_OK)
        err = registry.add(kResolutionText, &resolutionShown, sizeof resolutionShown);
    if (err == qevo::QE_OK)
        err = registry.add(kMusicText, &musicShown, sizeof musicShown);
    if (err == qevo::QE_OK)
        err = registry.add(kEffectsText, &effectsShown, sizeof effectsShown);
    // Passed without an address operator because it is an array: the block covers both values that
    // setKartCount writes, the step and the number of steps.
    if (err == qevo::QE_OK)
        err = registry.add(kKartSlider, kartSlider, sizeof kartSlider);
    if (err == qevo::QE_OK)
        err = registry.add(kRaceKarts, &raceKarts, sizeof raceKarts);
    if (err == qevo::QE_OK)
        err = registry.add(kTrackName, &trackShown, sizeof trackShown);
    if (err == qevo::QE_OK)
        err = registry.addBuffer(kResults, &resultSelection);
    if (err == qevo::QE_OK)
        err = publishRowBlocks();
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The screens' game values not all published (%d)\n", int(err));
    return err;
}

// Stops at the first refusal, leaving the earlier cells registered; withdraw goes over every row
// and column and so removes them.
qevo::QEerrno ScreenBlocks::publishRowBlocks()
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    for (uint32_t row = 0; row < kResultRows; ++row) {
        for (uint32_t column = 0; column < kColumnCount; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            rowBlockName(row, Column(column), name, sizeof name);
            const qevo::QEerrno err = registry.add(name, &rows[row].shown[column], sizeof rows[row].shown[column]);
            if (err != qevo::QE_OK)
                return err;
        }
    }
    return qevo::QE_OK;
}

// Must name each block that publish adds. One added there and left out here would keep pointing
// into this object after it is destroyed.
void ScreenBlocks::withdraw()
{
    if (!published)
        return;
    published = false;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    registry.removeSelection(&mainMenu);
    registry.removeSelection(&videoRows);
    registry.removeSelection(&soundRows);
    registry.removeSelection(&controlsRows);
    registry.remove(kResolutionText);
    registry.remove(kMusicText);
    registry.remove(kEffectsText);
    registry.remove(kKartSlider);
    registry.remove(kRaceKarts);
    registry.remove(kTrackName);
    registry.removeSelection(&resultSelection);
    for (uint32_t row = 0; row < kResultRows; ++row) {
        for (uint32_t column = 0; column < kColumnCount; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            rowBlockName(row, Column(column), name, sizeof name);
            registry.remove(name);
        }
    }
}

// Holds the count between 1 and kMaxKarts. The slider counts from 0, so 5 karts is step 4, and a
// request for 0 karts becomes 1 kart at step 0.
void ScreenBlocks::setKartCount(uint32_t karts)
{
    raceKarts = karts < 1 ? 1 : (karts > kMaxKarts ? kMaxKarts : karts);
    kartSlider[0] = raceKarts - 1;
    kartSlider[1] = kMaxKarts;
}

void ScreenBlocks::setResolution(uint32_t width, uint32_t height)
{
    // A size with either side 0 is shown as "-"; 1920 and 1080 give "1920 x 1080".
    if (width == 0 || height == 0)
        qevo::qeStringCopy(resolutionText, "-", sizeof resolutionText);
    else
        std::snprintf(resolutionText, sizeof resolutionText, "%u x %u", unsigned(width), unsigned(height));
}

// Only the music and effects rows have a text here; other rows are ignored.
void ScreenBlocks::setVolume(SoundRow row, uint32_t step, uint32_t steps)
{
    if (row == kRowMusic)
        setSliderText(musicText, sizeof musicText, step, steps);
    else if (row == kRowEffects)
        setSliderText(effectsText, sizeof effectsText, step, steps);
}

void ScreenBlocks::setTrackName(const char* name)
{
    qevo::qeStringCopy(trackName, name != nullptr ? name : "", sizeof trackName);
}

void ScreenBlocks::setResults(const ResultRow* resultRows, uint32_t count)
{
    const uint32_t shownRows = count < kResultRows ? count : kResultRows;
    // Walks every row, not just the filled ones, so that a shorter result clears what a longer one
    // left behind.
    for (uint32_t row = 0; row < kResultRows; ++row) {
        RowTexts& texts = rows[row];
        char* name = results.names[row];
        if (row >= shownRows) {
            texts.position[0] = '\0';
            texts.time[0] = '\0';
            name[0] = '\0';
        } else {
            const ResultRow& result = resultRows[row];
            // The position comes from the order of the rows passed in, counted from 1, so the
            // caller must pass them already ranked.
            std::snprintf(texts.position, sizeof texts.position, "%u", unsigned(row + 1));
            if (result.finished)
                formatRaceTime(result.time, texts.time, sizeof texts.time);
            else
                qevo::qeStringCopy(texts.time, "DNF", sizeof texts.time);
            qevo::qeStringCopy(name, result.name != nullptr ? result.name : "", kNameBytes);
        }
        texts.shown[kColumnPosition] = texts.position;
        texts.shown[kColumnKart] = name;
        texts.shown[kColumnTime] = texts.time;
    }
    // The new row count is stored before the selection's own index goes through setIndex again, so
    // that call works against the new list.
    results.rows = shownRows;
    resultSelection.setIndex(resultSelection.getIndex());
}

void ScreenBlocks::takeResults(const game::RaceManagerSystem& race)
{
    ResultRow resultRows[kResultRows] = {};
    // Holds the made-up names until setResults has copied them; the rows keep only pointers.
    char fallbackNames[kResultRows][kNameBytes] = {};
    const uint32_t count = race.finalResultCount < kResultRows ? race.finalResultCount : kResultRows;
    for (uint32_t row = 0; row < count; ++row) {
        const game::Player* player = race.finalResults[row];
        const char* name = player != nullptr ? player->getDisplayName() : "";
        // A player without a display name is named after the slot holding it, counted from 1: slot
        // 2 gives "Kart 3".
        if (name == nullptr || name[0] == '\0') {
            uint32_t slot = 0;
            while (slot < game::RaceManagerSystem::kSlots && race.getPlayer(slot) != player)
                ++slot;
            std::snprintf(fallbackNames[row], kNameBytes, "Kart %u", unsigned(slot + 1));
            name = fallbackNames[row];
        }
        const game::PlayerRaceData* data = player != nullptr ? player->raceData : nullptr;
        // Without race data the row counts as not finished, so setResults shows "DNF" and the 0.0
        // is not displayed.
        resultRows[row] = {name, data != nullptr ? data->finishTime : 0.0f, data != nullptr && data->finished != 0};
    }
    setResults(resultRows, count);
}

const char* ScreenBlocks::getResultText(uint32_t row, Column column) const
{
    return row < kResultRows && column < kColumnCount ? rows[row].shown[column] : "";
}

void ScreenBlocks::formatRaceTime(float seconds, char* out, uint32_t size)
{
    // Written as a negated comparison so that NaN is caught along with negative times. The upper
    // limit is 3,600,000,000 milliseconds, which still fits the 32-bit value passed to
    // formatLapTime.
    if (!(seconds >= 0.0f) || seconds > 3.6e6f) {
        qevo::qeStringCopy(out, "-", size);
        return;
    }
    // Rounded once, as whole milliseconds, so 59.9996 s reads 1:00.000 and never 0:60.000.
    const uint64_t millis = uint64_t(std::llround(double(seconds) * 1000.0));
    game::formatLapTime(uint32_t(millis), out, size);
}

} // namespace ui
