// The first full loop played by its navigation script (data/ui/nav/full_loop.nav): title, main
// menu, race set-up, driver select, the race, results, unlock page and back to the main menu,
// each flow point once, the run ending cleanly; the same seed gives the same results rows. The
// race set-up starts on the command line's race and what it is stepped to is the race raced.
// Without an output folder the captures are only named (`make frontend` draws them).
#include "GameProgramTestSupport.h"
#include "support/QeHubProcess.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// `seed` may fill the run's data folder before the start.
std::string runFullLoop(const char* name, const char* scriptPath = "data/ui/nav/full_loop.nav",
                        void (*seed)(const std::string& folder) = nullptr)
{
    const std::string folder = qetest::scratchDir(name);
    if (seed != nullptr)
        seed(folder);
    const std::string output = folder + "/output.txt";
    const std::string script = qetest::sourceDir() + "/" + scriptPath;
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                 {"-headless", "-ui_nav", script, "-race", "oval", "-laps", "1", "-karts",
                                                  "2", "-seed", "1", "-workers", "2"},
                                                 output, folder, folder);
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return "";
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    return qetest::readFile(output);
}

std::vector<std::string> resultsRows(const std::string& text)
{
    std::vector<std::string> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("Results row ") != std::string::npos)
            rows.push_back(line.substr(line.find("Results row ")));
    return rows;
}

// Each step found in `text` after the one before it.
void expectStepsInOrder(const std::string& text, std::initializer_list<const char*> steps)
{
    size_t at = 0;
    for (const char* step : steps) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
}

} // namespace

TEST(FullLoopProcess, TheLoopGoesFromTheTitleThroughARaceBackToTheMainMenu)
{
    const std::string text = runFullLoop("full_loop_1");
    size_t at = 0;
    for (const char* step : {"Screen title shown", "Flow point BootComplete", "Screen main_menu shown", "Front end: frontend",
                             "Screen frontend shown", "Front end: driver_select", "Screen driver_select shown",
                             "Flow point feComplete", "Screen loading shown", "Race oval: 1 laps, 2 karts",
                             "Results row 1: 1 ", "Screen results shown", "Post race: unlock_stamps",
                             "Screen unlock_stamps shown", "Flow point PostRaceFinished", "Screen main_menu shown",
                             "Navigation script: capture main_menu without an output folder",
                             "Navigation script over (0)", "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    for (const char* point : {"Flow point BootComplete", "Flow point feComplete", "Flow point loading_complete",
                              "Flow point PostRaceFinished"}) {
        const size_t first = text.find(point);
        ASSERT_NE(first, std::string::npos) << point;
        EXPECT_EQ(text.find(point, first + 1), std::string::npos) << point << " twice";
    }
    EXPECT_EQ(text.find("Screen results shown", text.find("Flow point PostRaceFinished")), std::string::npos)
        << "the results do not come back once the unlock page has moved the flow on";
    const std::vector<std::string> rows = resultsRows(text);
    ASSERT_EQ(rows.size(), 2u) << text;
    EXPECT_EQ(resultsRows(runFullLoop("full_loop_2")), rows) << "the same seed, the same results";
}

// The command line names oval over one lap; the set-up is stepped to the next track and two laps,
// and that is the race loaded and raced (the race's own report gives its track and laps), its
// slot 0 driven through the program's pad by the line driver. The driver select's cursor is moved
// to the second driver, and the lead's kart spawns with it.
TEST(FullLoopProcess, TheRaceSetUpsChoiceIsTheRaceRaced)
{
    const std::string text = runFullLoop("full_loop_set_up", "tests/fe/nav/race_set_up.nav");
    size_t at = 0;
    for (const char* step : {"Screen frontend shown", "Race set-up: frontend_tracks", "Race set-up: frontend_laps",
                             "Screen driver_select shown", "Race set-up: figure8, Race, 2 laps, class 2, 1 races",
                             "Flow point feComplete", "Driver select: the lead takes driver 1",
                             "Flow: the event's race: figure8, mode 0, 2 laps, class 2", "Flow: loading world figure8",
                             "Grid place 0: slot 0, driver 1", "Race figure8: 2 laps, 2 karts", "Screen results shown", "Navigation script over (0)"}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("Race oval:"), std::string::npos) << "the command line's race is not the one raced";
}

// The set-up's damage, grid, power-up and modifier lists are stepped (damage off, the grid with the
// winner last, boosts only, Mirror Mode and Reversed Steering switched on by Select on the
// modifier list, which goes on to nothing) and those are the rules the race is set up with and
// the power-up table its pickups draw from.
TEST(FullLoopProcess, TheRaceSetUpsRulesAreTheRulesRaced)
{
    const std::string text = runFullLoop("full_loop_rules", "tests/fe/nav/race_rules.nav");
    size_t at = 0;
    for (const char* step : {"Race set-up: frontend_damage", "Race set-up: frontend_grid", "Race set-up: frontend_powerups",
                             "Race set-up: frontend_modifiers", "Screen driver_select shown",
                             "Race set-up rules: grid 1, damage 1, power-ups BoostsOnly, modifiers 0,2",
                             "Flow: the event's rules: grid 1, damage 1, power-ups BoostsOnly, modifier bits 0x05",
                             "Power-up table: BoostsOnly", "Race oval: 1 laps, 2 karts", "Navigation script over (0)"}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("Screen driver_select shown"), text.rfind("Screen driver_select shown"))
        << "Select on the modifier list did not open the driver select";
}

namespace {

// "Standings row N: <place> <driver> race <points> total <points>" lines, by the event whose
// "Standings: Event E of 3" came before them: each driver's race and total points.
struct StandingPoints {
    int race = 0;
    int total = 0;
};
std::vector<std::map<std::string, StandingPoints>> standingsOfEvents(const std::string& text)
{
    std::vector<std::map<std::string, StandingPoints>> events;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Standings: Event ") != std::string::npos) {
            events.emplace_back();
            continue;
        }
        const size_t at = line.find("Standings row ");
        if (at == std::string::npos || events.empty())
            continue;
        std::istringstream row(line.substr(line.find(':', at) + 1));
        std::string place, driver, first, second, raceWord, totalWord;
        StandingPoints points;
        // Driver names are "Kart N" or a player's one-word name.
        row >> place >> first;
        if (first == "Kart")
            row >> second;
        driver = second.empty() ? first : first + " " + second;
        row >> raceWord >> points.race >> totalWord >> points.total;
        EXPECT_EQ(raceWord, "race") << line;
        EXPECT_EQ(totalWord, "total") << line;
        events.back()[driver] = points;
    }
    return events;
}

// "Results row N: <place> <driver> <time>" drivers by the visit of the results, in place order.
std::vector<std::vector<std::string>> resultsOfEvents(const std::string& text)
{
    std::vector<std::vector<std::string>> events;
    for (const std::string& row : resultsRows(text)) {
        std::istringstream fields(row.substr(row.find(':') + 1));
        std::string place, first, second;
        fields >> place >> first;
        if (first == "Kart")
            fields >> second;
        if (place == "1")
            events.emplace_back();
        if (!events.empty())
            events.back().push_back(second.empty() ? first : first + " " + second);
    }
    return events;
}

// The tuning's points of each finishing place ("championships.PointsForWin").
std::vector<int> pointsOfPlaces()
{
    std::istringstream lines(qetest::readFile(qetest::sourcePath("data/tuning/content.tun")));
    std::string line;
    std::vector<int> points;
    while (std::getline(lines, line)) {
        if (line.rfind("championships.PointsForWin intlist ", 0) != 0)
            continue;
        std::istringstream list(line.substr(line.rfind(' ') + 1));
        std::string value;
        while (std::getline(list, value, ','))
            points.push_back(std::stoi(value));
    }
    return points;
}

// The "Statistics row N: <title> | <value>" values of the rows whose title ends with `title`.
std::vector<std::string> statisticsValues(const std::string& text, const std::string& title)
{
    std::vector<std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("Statistics row ");
        const size_t bar = line.find(" | ", at);
        if (at == std::string::npos || bar == std::string::npos)
            continue;
        const std::string shown = line.substr(0, bar);
        if (shown.size() >= title.size() && shown.compare(shown.size() - title.size(), title.size(), title) == 0)
            values.push_back(line.substr(bar + 3));
    }
    return values;
}

} // namespace

// The main menu's Championship: three events of the race set-up's rules over the tracks from
// its own (oval, figure8, oval), each race's results followed by the standings, the last ones by
// the unlock page and the main menu, whose Statistics then counts the three races. Each driver's
// race points are the tuning's points of its place in that race's results, its total after the
// last race the sum of its three races' points, and each race's total the last total plus that
// race's points.
TEST(FullLoopProcess, AChampionshipRacesItsThreeEventsAndShowsTheStandingsAfterEach)
{
    const std::string text = runFullLoop("championship", "tests/fe/nav/championship.nav");
    size_t at = 0;
    for (const char* step : {"Race set-up: oval, Race, 1 laps, class 2, 3 races", "Race oval: 1 laps, 2 karts",
                             "Standings: Event 1 of 3", "Post race: standings", "Screen standings shown",
                             "Race figure8: 1 laps, 2 karts", "Standings: Event 2 of 3", "Race oval: 1 laps, 2 karts",
                             "Standings: Event 3 of 3", "Post race: standings", "Post race: unlock_stamps",
                             "Screen unlock_stamps shown", "Screen main_menu shown", "Front end: statistics",
                             "Statistics: tab 1, ", "Screen statistics shown", "Entry point statistics",
                             "Navigation script: capture statistics", "Front end: main_menu",
                             "Navigation script over (0)", "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    const auto events = standingsOfEvents(text);
    ASSERT_EQ(events.size(), 3u) << text;
    ASSERT_EQ(events[2].size(), 2u) << text;
    int awarded = 0;
    for (const auto& [driver, last] : events[2]) {
        int sum = 0;
        int previousTotal = 0;
        for (const auto& event : events) {
            ASSERT_EQ(event.count(driver), 1u) << driver;
            const StandingPoints& points = event.at(driver);
            EXPECT_EQ(points.total, previousTotal + points.race) << driver;
            previousTotal = points.total;
            sum += points.race;
        }
        EXPECT_EQ(last.total, sum) << driver;
        awarded += sum;
    }
    EXPECT_GT(awarded, 0) << "the races gave points";

    const auto results = resultsOfEvents(text);
    const std::vector<int> points = pointsOfPlaces();
    ASSERT_EQ(results.size(), 3u) << text;
    for (size_t event = 0; event < results.size(); ++event) {
        ASSERT_EQ(results[event].size(), events[event].size()) << "event " << event + 1;
        for (size_t place = 0; place < results[event].size() && place < points.size(); ++place) {
            const std::string& driver = results[event][place];
            ASSERT_EQ(events[event].count(driver), 1u) << driver;
            EXPECT_EQ(events[event].at(driver).race, points[place]) << driver << " in event " << event + 1;
        }
    }

    // The tracks' rows, oval first: its two races and the figure of eight's one.
    EXPECT_EQ(statisticsValues(text, "Races"), (std::vector<std::string>{"2", "1", "0", "0", "0", "0", "0", "0", "0", "0",
                                                                         "0", "0", "0", "0", "0"}))
        << text;
}

// The main menu's Career: the lead's hub over the 32 championships of the content, a new
// profile's first open and the others locked; the locked second is refused, and the first, the
// Starter Cup, chosen: its first event is raced with the championship's own rules (three laps of
// the oval, whatever the command line's laps), and the standings follow the results. It is raced
// as the career's, whose end sends the lead's CHAMPIONSHIPFINISH; the lead's player comes back to
// the front end with its career, so the hub then shows the medal, the trophy tally and, after a
// win, the Mixed Cup open.
TEST(FullLoopProcess, TheCareerHubRacesAnOpenChampionshipAndRefusesALockedOne)
{
    const std::string text = runFullLoop("career_hub", "tests/fe/nav/career.nav");
    size_t at = 0;
    for (const char* step : {"Screen main_menu shown", "Front end: career", "Career hub: 32 championships, tally 0 / 90",
                             "Career row 1: Starter Cup Open", "Career row 2: Mixed Cup Locked",
                             "Career row 32: Ultimate Cup Locked", "Screen career shown", "Entry point career",
                             "Navigation script: capture career", "Career hub: Mixed Cup is locked",
                             "Career hub: Starter Cup chosen, its first event Race Laps: 3", "Front end: driver_select",
                             "Screen driver_select shown", "Race set-up: career Starter Cup, 2 races",
                             "Race oval: 3 laps, 2 karts", "Standings: Event 1 of 2", "Screen results shown",
                             "Post race: standings", "Screen standings shown", "Navigation script: capture career_standings",
                             "Race figure8: 4 laps, 2 karts", "Championship finish: local player 0, championship 0, place ",
                             "Career result: Starter Cup place ", "Standings: Event 2 of 2", "Post race: unlock_stamps",
                             "Screen main_menu shown", "Front end: career", "Career hub: 32 championships, tally ",
                             "Navigation script: capture career_after", "Navigation script over (0)", "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("Career hub: Mixed Cup chosen"), std::string::npos) << "a locked championship is not raced";

    // The career takes the lead's (slot 0's, "Kart 1") place in the last standings: grade 3 for
    // the winner, 2 for the second.
    int place = 0, grade = -1;
    const size_t result = text.find("Career result: Starter Cup place ");
    ASSERT_EQ(std::sscanf(text.c_str() + result, "Career result: Starter Cup place %d, grade %d", &place, &grade), 2);
    const size_t standings = text.find("Standings: Event 2 of 2", result);
    ASSERT_NE(standings, std::string::npos);
    const size_t row = text.find(" Kart 1 race", standings);
    ASSERT_NE(row, std::string::npos);
    const size_t line = text.rfind("Standings row ", row);
    int rowPlace = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + line, "Standings row %d", &rowPlace), 1);
    EXPECT_EQ(place, rowPlace);
    ASSERT_TRUE(place == 1 || place == 2) << "two karts race";
    EXPECT_EQ(grade, 4 - place);

    // The hub after the championship: the lead's trophy, medal and unlocks are still its own.
    const size_t after = text.find("Career hub: 32 championships, tally ", result);
    ASSERT_NE(after, std::string::npos);
    const std::string tally = "Career hub: 32 championships, tally " + std::to_string(grade) + " / 90";
    EXPECT_EQ(text.compare(after, tally.size(), tally), 0) << text.substr(after, 80);
    const std::string medal = std::string("Career row 1: Starter Cup ") + (place == 1 ? "Gold" : "Silver");
    EXPECT_NE(text.find(medal, after), std::string::npos) << medal;
    // The Mixed Cup asks for three trophy points: a gold.
    const std::string second = std::string("Career row 2: Mixed Cup ") + (place == 1 ? "Open" : "Locked");
    EXPECT_NE(text.find(second, after), std::string::npos) << second;
}

namespace {

// The oval's 150cc board in the leaderboards' store with twelve other players' laps, 40.123 s to
// 51.123 s, as the platform stand-in keeps it.
void seedOvalBoard(const std::string& folder)
{
    const std::string boards = folder + "/tumblewheel/user/leaderboards";
    ASSERT_EQ(std::system(("mkdir -p " + boards).c_str()), 0);
    std::ofstream board(boards + "/LB_01_03.txt");
    board << "tumblewheel-leaderboard 1\n";
    const char* names[] = {"Ann", "Bob", "Cleo", "Dev", "Eli", "Fay", "Gus", "Hal", "Ivy", "Jo", "Kai", "Lu"};
    for (int i = 0; i < 12; ++i) {
        const int lap = 40123 + i * 1000;
        board << 1001 + i << " " << -lap << " 3 3 0 " << lap << " " << names[i] << "\n";
    }
}

} // namespace

// The main menu's Time Trial: the track choice over the project's tracks on the oval, with its
// medal targets and no best lap yet; Button3 shows the oval's leaderboard from the store, its
// rows in rank order, eight shown, which nine presses of Down page on by two, the highlight on the
// chosen row; Right and Left step the class (the 50cc board has no laps and no highlight), Button3
// the view (the lead has no lap among its friends); Back goes back to the track choice and again
// to the main menu.
TEST(FullLoopProcess, TheTimeTrialsTrackChoiceShowsItsTargetsAndTheTracksLeaderboard)
{
    const std::string text = runFullLoop("time_trial", "tests/fe/nav/time_trial.nav", &seedOvalBoard);
    size_t at = 0;
    for (const char* step : {"Main menu: Time Trial chosen", "Front end: time_trial", "Time trial: 2 tracks",
                             "Time trial track 1: oval", "Time trial track 2: figure8",
                             "Time trial: oval gold 01:05.00 silver 01:15.00 bronze 01:30.00, best --:--.-- --:--.-- --:--.--",
                             "Screen time_trial shown", "Entry point time_trial", "Navigation script: capture time_trial",
                             "Leaderboard: oval 150cc", "Front end: leaderboards", "Screen leaderboards shown",
                             "Leaderboard: 12 rows (0)", "Leaderboard row 1: 1 Ann 0:40.123",
                             "Leaderboard row 12: 12 Lu 0:51.123", "Leaderboard: highlight on shown row 1",
                             "Navigation script: capture leaderboards", "Leaderboard: highlight on shown row 2",
                             "Leaderboard: highlight on shown row 8", "Leaderboard: rows 2 to 9, row 9",
                             "Leaderboard: rows 3 to 10, row 10", "Navigation script: capture leaderboards_paged",
                             "Leaderboard: oval 50cc, global view", "Leaderboard: no row to highlight", "Leaderboard: 0 rows",
                             "Leaderboard: oval 150cc, global view", "Leaderboard: 12 rows (0)",
                             "Leaderboard: highlight on shown row 1", "Leaderboard: oval 150cc, friends view",
                             "Leaderboard: no row to highlight", "Leaderboard: 0 rows",
                             "Navigation script: capture leaderboards_friends",
                             "Leaderboard: oval 150cc, global view", "Leaderboard: 12 rows (0)", "Front end: time_trial", "Front end: main_menu", "Navigation script over (0)", "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("Front end: player_join"), std::string::npos) << "the time trial is no race set-up's";
}

// A time trial of one lap on the oval raced from the time-trial track choice: the results, then the
// panel with the lap against the oval's targets (a first lap on the track is no new fastest) and
// then the oval's leaderboard read back from the store, the lap in it ahead of the twelve slower
// laps; the store's board file holds it.
TEST(FullLoopProcess, ATimeTrialShowsItsMedalAndPutsTheLapOnTheTracksLeaderboard)
{
    const std::string folder = qetest::scratchDir("time_trial_race");
    seedOvalBoard(folder);
    const std::string output = folder + "/output.txt";
    const pid_t pid = gametest::startGameProgram(
        qetest::binaryDir() + "/tumblewheel",
        {"-headless", "-ui_nav", qetest::sourceDir() + "/tests/fe/nav/time_trial_race.nav", "-race", "oval", "-laps", "1",
         "-karts", "1", "-mode", "timetrial", "-seed", "1", "-workers", "2"},
        output, folder, folder);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    size_t at = 0;
    for (const char* step : {"Time trial: oval chosen", "Front end: driver_select", "Race set-up: oval, Time Trial, 1 laps",
                             "Race oval: 1 laps, 1 karts", "Screen results shown", "Post race: time_trial_results",
                             "Time trial result: 00:3", "medal gold, new fastest 0", "Time trial: the best lap published to the leaderboard",
                             "Screen time_trial_results shown", "Navigation script: capture time_trial_results",
                             "Post race: leaderboards", "Leaderboard: oval 150cc", "Leaderboard: 13 rows (0)",
                             "Leaderboard row 1: 1 ", "Leaderboard row 2: 2 Ann 0:40.123", "Leaderboard row 13: 13 Lu 0:51.123",
                             "Post race: unlock_stamps", "Front end: main_menu", "Navigation script over (0)", "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    // The panel's lap (hundredths) is the board's first row (thousandths).
    unsigned minutes = 0, seconds = 0, hundredths = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Time trial result: "), "Time trial result: %u:%u.%u", &minutes, &seconds,
                          &hundredths),
              3);
    const size_t row = text.find("Leaderboard row 1: 1 ");
    const size_t time = text.find(" 0:", row);
    unsigned rowSeconds = 0, rowMilliseconds = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + time, " 0:%u.%u", &rowSeconds, &rowMilliseconds), 2);
    EXPECT_EQ(minutes * 60 + seconds, rowSeconds);
    EXPECT_EQ(hundredths, rowMilliseconds / 10);
    const std::string board = qetest::readFile(folder + "/tumblewheel/user/leaderboards/LB_01_03.txt");
    char stored[32];
    std::snprintf(stored, sizeof stored, " 3 3 0 %u ", rowSeconds * 1000 + rowMilliseconds);
    EXPECT_NE(board.find(stored), std::string::npos) << board;
}

// A time trial set up in the menus alone (no "-mode" on the command line) puts its one racer on
// the grid and ends after the one lap its set-up shows, with the results, the time-trial panel and
// the oval's leaderboard holding the lap under the lead's name.
TEST(FullLoopProcess, AMenuTimeTrialEndsAfterItsLapsWithTheTimeTrialResults)
{
    const std::string text = runFullLoop("time_trial_menu", "tests/fe/nav/time_trial_race.nav", &seedOvalBoard);
    size_t at = 0;
    for (const char* step : {"Time trial: oval chosen", "Race set-up: oval, Time Trial, 1 laps", "Flow point loading_complete",
                             "Screen results shown", "Post race: time_trial_results", "Time trial result: 00:3",
                             "Time trial: the best lap published to the leaderboard", "Screen time_trial_results shown",
                             "Post race: leaderboards", "Leaderboard: 13 rows (0)", "Leaderboard row 2: 2 Ann 0:40.123",
                             "Post race: unlock_stamps", "Front end: main_menu", "Navigation script over (0)", "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("Screen race_pause shown"), std::string::npos) << "the time trial ended without the pause's Quit";
    EXPECT_NE(text.find("Grid place 0: slot 0"), std::string::npos) << "the one racer takes the grid";
    EXPECT_EQ(text.find("Grid place 1:"), std::string::npos) << "a time trial's field is its one racer";
    // The lap is on the board under the name the lead signed in with.
    const size_t signedIn = text.find(" signed in as the lead");
    ASSERT_NE(signedIn, std::string::npos);
    const size_t name = text.rfind("Profile: ", signedIn) + std::strlen("Profile: ");
    const std::string lead = text.substr(name, signedIn - name);
    EXPECT_NE(text.find("Leaderboard row 1: 1 " + lead + " 0:3"), std::string::npos) << lead << "\n" << text;
    EXPECT_NE(text.find("Time trial panel: " + lead + "\n"), std::string::npos) << "the panel names the lead";
}

// Two players on one machine, each in their own game with their own files, race the oval's time
// trial against one session hub: the second's leaderboard after its lap holds the first's lap
// too, under each one's name, and the board is the hub's, in neither player's files.
TEST(FullLoopProcess, TwoGamesOfOneHubSeeEachOthersTimeTrialLaps)
{
    const std::string folder = qetest::scratchDir("time_trial_hub");
    qetest::HubProcess hub;
    ASSERT_TRUE(hub.start(folder + "/hub")) << "the hub did not start";
    struct Run {
        const char* user;
        const char* name;
        const char* rows;
    };
    const Run runs[] = {{"2001", "Ann", "Leaderboard: 1 rows (0)"}, {"2002", "Bob", "Leaderboard: 2 rows (0)"}};
    std::string text;
    for (const Run& run : runs) {
        const std::string home = folder + "/" + run.name;
        ASSERT_EQ(std::system(("mkdir -p " + home).c_str()), 0);
        // The child takes the platform user from its environment.
        setenv("QE_STEAM_HUB", hub.address.c_str(), 1);
        setenv("QE_STEAM_USER", run.user, 1);
        setenv("QE_STEAM_NAME", run.name, 1);
        const pid_t pid = gametest::startGameProgram(
            qetest::binaryDir() + "/tumblewheel",
            {"-headless", "-ui_nav", qetest::sourceDir() + "/tests/fe/nav/time_trial_race.nav", "-race", "oval", "-laps", "1",
             "-karts", "1", "-seed", "1", "-workers", "2"},
            home + "/output.txt", home, home);
        unsetenv("QE_STEAM_HUB");
        unsetenv("QE_STEAM_USER");
        setenv("QE_STEAM_NAME", "Tester", 1);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(qetest::waitChildExit(pid, 900), 0) << run.name;
        text = qetest::readFile(home + "/output.txt");
        size_t at = 0;
        for (const char* step : {"Post race: time_trial_results", "Time trial: the best lap published to the leaderboard",
                                 "Post race: leaderboards", run.rows, "Navigation script over (0)"}) {
            const size_t found = text.find(step, at);
            ASSERT_NE(found, std::string::npos) << run.name << ": missing or out of order: " << step << "\n" << text;
            at = found;
        }
        EXPECT_FALSE(std::ifstream(home + "/tumblewheel/user/leaderboards/LB_01_03.txt").good())
            << run.name << "'s own files hold no board while the hub answers";
    }
    // The same seed, the same lap: the tie ranks in upload order.
    EXPECT_NE(text.find("Leaderboard row 1: 1 Ann 0:3"), std::string::npos) << text;
    EXPECT_NE(text.find("Leaderboard row 2: 2 Bob 0:3"), std::string::npos) << text;
    const std::string board = qetest::readFile(folder + "/hub/leaderboards/LB_01_03.txt");
    EXPECT_NE(board.find(" Ann\n"), std::string::npos) << board;
    EXPECT_NE(board.find(" Bob\n"), std::string::npos) << board;
}

// A time trial set up in the menus is left before its lap ends: the pad's pause opens the
// pause screen over the race (the race's "RacePause"), Resume goes back to racing, and Quit from a
// second pause ends the time trial without its results, the main menu back.
TEST(FullLoopProcess, TheRacePauseResumesAMenuTimeTrialOrQuitsItForTheMainMenu)
{
    const std::string text = runFullLoop("race_pause", "tests/fe/nav/race_pause.nav");
    size_t at = 0;
    for (const char* step : {"Main menu: Time Trial chosen", "Front end: driver_select", "Flow point loading_complete",
                             "Race pause: oval, Restart time trial | Quit time trial", "Screen race_pause shown",
                             "Entry point race_pause", "Navigation script: capture race_pause", "Race pause: Resume chosen",
                             "Race pause: resumed", "Race pause: oval", "Screen race_pause shown", "Race pause: Quit chosen",
                             "Front end: main_menu", "Flow: StatePost entered", "Screen main_menu shown",
                             "Navigation script over (0)", "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("Screen results shown"), std::string::npos) << "a quit race has no results";
    EXPECT_EQ(text.find("Results row "), std::string::npos);
    EXPECT_EQ(text.find("Flow point PostRaceFinished"), std::string::npos);
    EXPECT_EQ(text.find("Race pause: Options chosen"), std::string::npos);
}

// A single race set up in the menus: the pause's Restart starts it again from the grid (the race's
// pre-race state again), and its Options opens the options screen over the paused race, whose Back
// brings back the pause screen; Resume then races on to the results of the one lap.
TEST(FullLoopProcess, TheRacePauseRestartsTheRaceOrOpensTheOptionsAndComesBack)
{
    const std::string text = runFullLoop("race_pause_restart", "tests/fe/nav/race_pause_restart.nav");
    expectStepsInOrder(text, {"Front end: driver_select", "Flow point loading_complete", "Flow: StatePre entered",
                              "Race pause: oval, Restart race | Quit event", "Race pause: Restart chosen", "Race pause: resumed",
                              "Race pause: the race starts again from the grid", "Flow: StatePre entered",
                              "Screen race_pause shown", "Race pause: Options chosen", "Screen options shown", "Entry point options",
                              "Navigation script: capture race_pause_options", "Race pause: back from the options",
                              "Screen race_pause shown", "Navigation script: capture race_pause_back", "Race pause: Resume chosen",
                              "Race oval: 1 laps, 2 karts", "Results row 2: 2 ", "Screen results shown",
                              "Navigation script over (0)", "Clean up ok."});
    EXPECT_EQ(text.find("does nothing"), std::string::npos);
    const size_t restarted = text.find("Race pause: the race starts again from the grid");
    EXPECT_EQ(text.find("Race pause: Quit chosen"), std::string::npos);
    EXPECT_EQ(text.find("Flow: StatePre entered", text.find("Flow: StatePre entered", restarted) + 1), std::string::npos)
        << "one restart, one more start";
    EXPECT_EQ(text.find("Front end: main_menu", restarted), std::string::npos) << "a restart stays in the race";
}

// The race set-up's Button3 in a championship opens the custom championship over the project's
// tracks: three Selects pick the oval, the figure of eight and the oval again in the set-up's mode,
// the driver select opens, and its press races the first event, on the oval, whose results are
// followed by the standings of event 1 of 3.
TEST(FullLoopProcess, TheCustomChampionshipRacesTheFirstOfTheThreeEventsPicked)
{
    const std::string text = runFullLoop("custom_championship", "tests/fe/nav/custom_championship.nav");
    size_t at = 0;
    for (const char* step : {"Main menu: Championship chosen", "Front end: frontend", "Front end: custom_championship",
                             "Custom championship: 2 tracks", "Screen custom_championship shown", "Entry point custom_championship",
                             "Custom championship event 1: oval Race", "Custom championship event 2: figure8 Race",
                             "Navigation script: capture custom_championship", "Custom championship event 3: oval Race",
                             "Front end: driver_select", "Custom championship: 3 events (oval, figure8, oval), the first raced",
                             "Flow point feComplete", "Race oval: 1 laps, 2 karts", "Standings: Event 1 of 3",
                             "Screen standings shown", "Navigation script over (0)", "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
}

// The custom championship's preset tab (Right) lists the career's 32 championships with the lead's
// locks and the focused one's events; Select on the locked Mixed Cup gives only "invalid_move",
// and on the open Starter Cup makes it the career's, whose first event, on the oval, the driver
// select's press races, followed by the standings of event 1 of 2.
TEST(FullLoopProcess, ThePresetTabRacesAnOpenPresetsFirstEventAndRefusesALockedOne)
{
    const std::string text = runFullLoop("preset_championship", "tests/fe/nav/preset_championship.nav");
    expectStepsInOrder(text, {"Main menu: Championship chosen", "Front end: custom_championship", "Custom championship: 2 tracks",
                              "Screen custom_championship shown", "Custom championship: 32 presets",
                              "Custom championship preset 1: Starter Cup, open, 2 events, the first oval Race",
                              "Navigation script: capture preset_championship",
                              "Custom championship preset 2: Mixed Cup, locked, 3 events, the first oval Elimination",
                              "Custom championship: Mixed Cup is locked: invalid_move",
                              "Navigation script: capture preset_championship_locked",
                              "Custom championship: preset Starter Cup chosen, its first event oval Race", "Front end: driver_select",
                              "Race set-up: career Starter Cup, 2 races", "Flow point feComplete", "Race oval: 3 laps, 2 karts",
                              "Standings: Event 1 of 2", "Screen standings shown", "Navigation script over (0)", "Clean up ok."});
    EXPECT_EQ(text.find("Custom championship: preset Mixed Cup chosen"), std::string::npos) << "a locked preset is not raced";
    EXPECT_EQ(text.find("Custom championship event "), std::string::npos) << "no custom event picked";
}

// Two local players' team race through the menus alone (no race on the command line, so the second
// pad is free to join): the race set-up's Teams list on two teams opens the team select with both
// players in the first team; the second pad's Right moves its player to the second, the team
// select's press opens the driver select, and the race starts with those teams, the computer
// drivers dealt round them. The line driver drives both players' pads while the script holds
// nothing on them, so the race runs to its results with the teams' points.
TEST(FullLoopProcess, TheTeamSelectPutsEachLocalPlayerInTheTeamItChoseForTheRace)
{
    const std::string folder = qetest::scratchDir("team_select");
    const std::string output = folder + "/output.txt";
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                 {"-headless", "-ui_nav", qetest::sourceDir() + "/tests/fe/nav/team_select.nav",
                                                  "-seed", "1", "-workers", "2"},
                                                 output, folder, folder);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    expectStepsInOrder(text, {"Player join: quadrant 2 joined on device place ", "Player join: 2 local players",
                              "Race set-up: frontend_teams", "Navigation script: capture team_select_set_up", "Front end: team_select",
                              "Team select: 2 teams, 2 players", "Team select: Team 1: ", " | Player 2 |  | ",
                              "Team select: Team 2:  |  |  | ", "Screen team_select shown", "Entry point team_select",
                              "Navigation script: capture team_select", "Team select: player 2 to team 2",
                              "Team select: Team 2: Player 2 |  |  | ", "Front end: driver_select",
                              "Race set-up: oval, Race, 1 laps", "Flow point feComplete", "Team race: player 1 (slot 0) in team 1",
                              "Team race: player 2 (slot 1) in team 2", "Team race: slot 0 in team 0", "Team race: slot 1 in team 1",
                              "race system 8 activated: RaceSystemTeam", "Navigation script: capture team_select_race",
                              "Race finished: every racer waited for is done", "Results row 12: ", "Team results row 1: team ",
                              "Team results row 2: team ", "Screen results shown", "Navigation script: capture team_select_results",
                              "Navigation script over (0)", "Clean up ok."});
    // Twelve karts, six in each team, and both teams in the results.
    for (const char* team : {" in team 0\n", " in team 1\n"}) {
        uint32_t members = 0;
        for (size_t found = text.find("[RACE] Team race: slot "); found != std::string::npos;
             found = text.find("[RACE] Team race: slot ", found + 1))
            members += text.compare(text.find(" in team ", found), std::strlen(team), team) == 0 ? 1 : 0;
        EXPECT_EQ(members, 6u) << team;
    }
    for (const char* team : {"team 1, 6 karts, ", "team 2, 6 karts, "})
        EXPECT_NE(text.find(team), std::string::npos) << team;
    // Both players were driven round to their finish, each with a time of its own.
    for (const char* kart : {" Kart 1 0:", " Kart 2 0:"})
        EXPECT_NE(text.find(kart), std::string::npos) << kart;
}

// The main menu's Content Packs: the catalogue's one pack, the test pack (data/packs/testpack), on
// the track packs, owned; the accessory packs have none; Back goes back to the main menu.
TEST(FullLoopProcess, TheContentPacksListTheCataloguesPacksByCategory)
{
    const std::string text = runFullLoop("content_packs", "tests/fe/nav/content_packs.nav");
    size_t at = 0;
    for (const char* step : {"Main menu: Content Packs chosen", "Front end: content_packs", "Content packs: 1 in the catalogue",
                             "Content packs: the track packs, 1 packs", "Content pack row 1: Test Pack | The project's test pack | Owned",
                             "Screen content_packs shown", "Entry point content_packs", "Navigation script: capture content_packs",
                             "Content packs: the accessory packs, 0 packs", "Navigation script: capture content_packs_accessories",
                             "Content packs: the track packs, 1 packs", "Front end: main_menu", "Navigation script over (0)",
                             "Clean up ok."}) {
        const size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found;
    }
}
