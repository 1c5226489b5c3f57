// The program started with the race switches: malformed switches refuse the run before anything
// starts, an install without its boot script or a bundle of the boot and a named track that does
// not load end the run with their cause and a failure status, a lap of the oval ends with the
// classification, the same for every run with the seed (on one busy processor too), a Refuel race
// hands out its fuel pickups, and slot 0 is
// driven through its input slot, by the computer driver's or the line driver's pad or by a
// script's keys.
#include "GameProgramTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the program (the built one unless another is named) with `arguments`, its output going
// to `output`; the child's id.
pid_t startProgram(const std::string& folder, const std::string& output, const std::vector<std::string>& arguments,
                   std::string program = qetest::binaryDir() + "/tumblewheel")
{
    return gametest::startGameProgram(program, arguments, output, folder, folder);
}

// Runs the program with `arguments`; its exit status, with its output in `text`.
int runProgram(const std::string& name, const std::vector<std::string>& arguments, std::string* text)
{
    const std::string folder = qetest::scratchDir(name.c_str());
    const std::string output = folder + "/output.txt";
    const pid_t pid = startProgram(folder, output, arguments);
    if (pid <= 0)
        return -1;
    // A sanitized race of several views on a busy machine takes minutes: the limit only ends a
    // run that hangs.
    const int status = qetest::waitChildExit(pid, 900);
    *text = qetest::readFile(output);
    return status;
}

} // namespace

TEST(HeadlessRaceProcess, MalformedSwitchesRefuseTheRun)
{
    std::string text;
    EXPECT_EQ(runProgram("race_bad_switches", {"-race", "../oval", "-headless"}, &text), 2);
    EXPECT_NE(text.find("bad race switches"), std::string::npos) << text;
    EXPECT_EQ(text.find("Running..."), std::string::npos) << text;
}

namespace {

// The program and the build's data linked into `install`, but for the bundles whose names start
// with `droppedBundle` (when given), the bundle `cutBundle` (when given), copied with its "syst"
// section file cut in half, and the boot script: the build's when `bootScript` is null, none when
// it is empty, else that text.
void makeInstall(const std::filesystem::path& install, const char* droppedBundle, const char* bootScript,
                 const char* cutBundle = nullptr)
{
    namespace fs = std::filesystem;
    const fs::path built = qetest::binaryDir();
    std::error_code error;
    fs::remove_all(install, error);
    fs::create_directories(install / "data" / "bundles");
    fs::create_directories(install / "data" / "system");
    fs::create_hard_link(built / "tumblewheel", install / "tumblewheel", error);
    if (error)
        fs::copy_file(built / "tumblewheel", install / "tumblewheel", error);
    ASSERT_FALSE(error) << error.message();
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "data")) {
        const fs::path name = entry.path().filename();
        if (name != "bundles" && name != "system")
            fs::create_symlink(entry.path(), install / "data" / name);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "data" / "system"))
        if (entry.path().filename() != "boot_script.lua" || bootScript == nullptr)
            fs::create_symlink(entry.path(), install / "data" / "system" / entry.path().filename());
    if (bootScript != nullptr && bootScript[0] != '\0')
        qetest::writeFile((install / "data" / "system" / "boot_script.lua").string(), std::string(bootScript));
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "data" / "bundles")) {
        const std::string name = entry.path().filename().string();
        if (cutBundle != nullptr && name == cutBundle)
            continue;
        if (droppedBundle == nullptr || name.rfind(droppedBundle, 0) != 0)
            fs::create_symlink(entry.path(), install / "data" / "bundles" / name);
    }
    if (cutBundle == nullptr)
        return;
    const fs::path cut = install / "data" / "bundles" / cutBundle;
    fs::create_directories(cut);
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "data" / "bundles" / cutBundle)) {
        std::string bytes = qetest::readFile(entry.path().string());
        if (entry.path().filename() == "syst.bundle")
            bytes.resize(bytes.size() / 2);
        qetest::writeFile((cut / entry.path().filename()).string(), bytes);
    }
}

} // namespace

// Installs that lack what the start needs: each run once spun on for ever (or said nothing). Each
// now ends with a line naming the file and the reason and a failure status.
TEST(HeadlessRaceProcess, AStartThatCannotLoadWhatItNeedsEndsWithItsCause)
{
    struct Case {
        const char* name;
        const char* droppedBundle;
        const char* bootScript;
        int status;
        const char* line;
        const char* cutBundle = nullptr;
    };
    const Case cases[] = {
        {"race_no_interface", "ui_functional", nullptr, 3, "Tumblewheel: the asset group \"ui_functional\" did not load"},
        {"race_no_boot_script", nullptr, "", 1, "Tumblewheel: cannot read system/boot_script.lua"},
        {"race_boot_script_syntax", nullptr, "started = = true\n", 1,
         "Tumblewheel: system/boot_script.lua did not load: a syntax error"},
        {"race_boot_script_error", nullptr, "error(\"no flow today\")\n", 1,
         "Tumblewheel: system/boot_script.lua stopped with an error"},
        {"race_no_game_values", "gamevaluedata", nullptr, 1, "Tumblewheel: the asset group \"gamevaluedata\" did not load"},
        {"race_no_hud", "single_player_osd", nullptr, 3,
         "Tumblewheel: the asset group \"single_player_osd\" did not load"},
        {"race_no_frontend_world", "frontend_world", nullptr, 3, "Tumblewheel: the world \"frontend_world\" did not load"},
        // A bundle cut short: the failure names the file whose records run past the cut.
        {"race_cut_kart_assets", nullptr, nullptr, 1,
         "BundleLoader: bundles/kart_assets/_toc.bundle is not a table of contents this bundle can use", "kart_assets"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path folder = qetest::scratchDir(c.name);
        // Apart from the folder the run keeps its user files in.
        const std::filesystem::path install = folder / "install";
        makeInstall(install, c.droppedBundle, c.bootScript, c.cutBundle);
        const std::string output = (folder / "output.txt").string();
        const pid_t pid = startProgram(folder.string(), output, {"-race", "oval", "-laps", "1", "-headless", "-seed", "1"},
                                       (install / "tumblewheel").string());
        ASSERT_GT(pid, 0);
        const int status = qetest::waitChildExit(pid, 300);
        const std::string text = qetest::readFile(output);
        EXPECT_EQ(status, c.status) << c.name << "\n" << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
    }
}

// The sound bundle is the one group a race can do without: an install without it (or a machine
// without a sound device) races silent to its classification.
TEST(HeadlessRaceProcess, ARaceWithoutItsSoundBundleRacesSilent)
{
    const std::filesystem::path folder = qetest::scratchDir("race_no_sound");
    const std::filesystem::path install = folder / "install";
    makeInstall(install, "sound", nullptr);
    const std::string output = (folder / "output.txt").string();
    const pid_t pid = startProgram(folder.string(), output, {"-race", "oval", "-laps", "1", "-karts", "2", "-headless", "-seed", "1"},
                                   (install / "tumblewheel").string());
    ASSERT_GT(pid, 0);
    const int status = qetest::waitChildExit(pid, 300);
    const std::string text = qetest::readFile(output);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("the optional asset group \"sound\" goes without"), std::string::npos) << text;
}

TEST(HeadlessRaceProcess, ATrackThatDoesNotLoadEndsWithAFailure)
{
    std::string text;
    const int status = runProgram("race_bad_track", {"-race", "no_such_track", "-laps", "1", "-headless", "-seed", "1"}, &text);
    EXPECT_NE(status, 0) << text;
    EXPECT_NE(text.find("Flow: loading world no_such_track"), std::string::npos) << text;
    EXPECT_NE(text.find("Race: the track \"no_such_track\" did not load"), std::string::npos) << text;
}

// Two karts on the oval: the winner's lap is classified with its total and the run prints the
// classification and exits. A hole in the ground, a kart that cannot lap or a race whose
// objects keep their assets loaded (so the run never ends) all fail here. Two runs side by side
// (their loading takes different numbers of frames) print the same bytes: the start lights'
// wait, the race entry and the computer karts' alternate wheel tests once hung on the clock.
// Every spawn template loads: each component type it names has a factory. The second run traces
// its camera and runs on after the finish: the oval's trackside cameras cut in during the lap and
// its post-event camera after the finish, and none of it changes the race.
TEST(HeadlessRaceProcess, ALapOfTheOvalIsClassifiedAndRepeatsForItsSeed)
{
    // No power-ups: which kart draws a boost would decide who crosses the line first, and the
    // race ends with the computer karts through.
    const std::vector<std::string> plain = {"-race", "oval", "-laps", "1", "-karts", "2", "-headless", "-seed", "1",
                                            "-workers", "2", "-powerups", "none"};
    std::vector<std::string> traced = plain;
    traced.insert(traced.end(), {"-camera-trace", "-after-finish", "12"});
    std::string folders[2], outputs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        folders[i] = qetest::scratchDir(i == 0 ? "race_oval_lap" : "race_oval_lap_again");
        outputs[i] = folders[i] + "/output.txt";
        pids[i] = startProgram(folders[i], outputs[i], i == 0 ? plain : traced);
        ASSERT_GT(pids[i], 0);
    }
    int statuses[2];
    for (int i = 0; i < 2; ++i)
        statuses[i] = qetest::waitChildExit(pids[i], 300);
    const std::string text = qetest::readFile(outputs[0]);
    const std::string again = qetest::readFile(outputs[1]);
    EXPECT_EQ(statuses[0], 0) << text;
    EXPECT_EQ(statuses[1], 0) << again;
    EXPECT_EQ(gametest::resultLines(text), gametest::resultLines(again));
    EXPECT_NE(text.find("Race oval: 1 laps, 2 karts"), std::string::npos) << text;
    // The run presses for itself: the main menu passes on the mode its list is on.
    EXPECT_NE(text.find("Main menu: Single Race chosen"), std::string::npos) << text;
    // Slot 0 is a player's kart: its computer driver reaches it through the pad in input slot 0.
    EXPECT_NE(text.find("xinput_pad 0 given to player slot 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Kart 0 reads input player slot 0"), std::string::npos) << text;
    const size_t slot0 = text.find("slot  0 laps ");
    ASSERT_NE(slot0, std::string::npos) << text;
    const std::string line = text.substr(slot0, text.find('\n', slot0) - slot0);
    EXPECT_NE(line.find(" total "), std::string::npos) << line;
    EXPECT_EQ(line.find("estimated"), std::string::npos) << "slot 0 drove its lap: " << line;
    EXPECT_NE(text.find("Kart state hash "), std::string::npos) << text;
    EXPECT_EQ(text.find("no component factory"), std::string::npos) << text;
    EXPECT_NE(text.find("AI splines built: 1 racing lines"), std::string::npos) << "the track's AI object\n" << text;

    const size_t finish = again.find("Race oval: 1 laps");
    ASSERT_NE(finish, std::string::npos) << again;
    const char* const trackside = "shown by CamLogicStatic";
    EXPECT_NE(again.substr(0, finish).find(trackside), std::string::npos) << "a trackside camera in the lap\n" << again;
    EXPECT_NE(again.find(trackside, finish), std::string::npos) << "the post-event camera after the finish\n" << again;
}

// A race's result hangs on its seed, inputs and worker count alone: pinned to one processor that
// a busy loop shares (frames come late, waits sleep rather than spin), it ends as a run with the
// machine's processors to itself. Such runs once took a thousand frames more and left slot 0
// short of the line.
TEST(HeadlessRaceProcess, ARaceOnOneBusyProcessorEndsAsOneWithEveryProcessor)
{
    const std::vector<std::string> arguments = {"-race", "oval", "-laps", "1", "-karts", "4", "-headless", "-seed", "1",
                                                "-workers", "1"};
    const std::string freeFolder = qetest::scratchDir("race_every_processor");
    const std::string busyFolder = qetest::scratchDir("race_one_busy_processor");
    std::atomic<bool> spinning{true};
    std::thread spinner;
    pid_t busy = -1;
    {
        // The busy loop and the race's process take this thread's one processor with them: the
        // last it may use (every game's render thread starts on the first).
        cpu_set_t before, one;
        ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
        int last = CPU_SETSIZE - 1;
        while (last > 0 && !CPU_ISSET(last, &before))
            --last;
        CPU_ZERO(&one);
        CPU_SET(last, &one);
        if (sched_setaffinity(0, sizeof(one), &one) != 0)
            GTEST_SKIP() << "the system refused to pin the test to one processor";
        spinner = std::thread([&spinning] {
            while (spinning.load(std::memory_order_relaxed)) {
            }
        });
        busy = startProgram(busyFolder, busyFolder + "/output.txt", arguments);
        EXPECT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
    }
    const pid_t everyRun = startProgram(freeFolder, freeFolder + "/output.txt", arguments);
    const int freeStatus = everyRun > 0 ? qetest::waitChildExit(everyRun, 300) : -1;
    const int busyStatus = busy > 0 ? qetest::waitChildExit(busy, 900) : -1;
    spinning.store(false);
    spinner.join();
    const std::string freeText = qetest::readFile(freeFolder + "/output.txt");
    const std::string busyText = qetest::readFile(busyFolder + "/output.txt");
    ASSERT_EQ(freeStatus, 0) << freeText;
    ASSERT_EQ(busyStatus, 0) << busyText;
    EXPECT_NE(freeText.find("Kart state hash "), std::string::npos) << freeText;
    EXPECT_EQ(gametest::resultLines(busyText), gametest::resultLines(freeText));
    const size_t slot0 = busyText.find("slot  0 laps ");
    ASSERT_NE(slot0, std::string::npos) << busyText;
    const std::string line = busyText.substr(slot0, busyText.find('\n', slot0) - slot0);
    EXPECT_EQ(line.find("estimated"), std::string::npos) << "slot 0 drove its lap on the busy processor: " << line;
}

// "-drivers ai": the computer drivers drive both karts along the racing line, slot 0 through its
// pad; one seed and worker count, one result, and one worker gives the result of two.
TEST(HeadlessRaceProcess, ComputerDriversLapTheFigureEightAlike)
{
    // Without power-ups: a weapon hit just short of the line can leave slot 0 last when the race ends, its lap
    // estimated, which says nothing of who drove it.
    std::vector<std::string> arguments = {"-race", "figure8", "-laps", "1", "-karts", "3", "-headless", "-seed", "4",
                                          "-drivers", "ai", "-powerups", "none", "-workers", "2"};
    std::string texts[3];
    int statuses[3];
    pid_t pids[3];
    for (int i = 0; i < 3; ++i) {
        const std::string folder = qetest::scratchDir(i == 0 ? "race_ai" : (i == 1 ? "race_ai_again" : "race_ai_one"));
        texts[i] = folder + "/output.txt";
        if (i == 2)
            arguments.back() = "1";
        pids[i] = startProgram(folder, texts[i], arguments);
        ASSERT_GT(pids[i], 0);
    }
    for (int i = 0; i < 3; ++i) {
        statuses[i] = qetest::waitChildExit(pids[i], 300);
        texts[i] = qetest::readFile(texts[i]);
        EXPECT_EQ(statuses[i], 0) << texts[i];
    }
    EXPECT_EQ(gametest::resultLines(texts[0]), gametest::resultLines(texts[1]));
    EXPECT_EQ(gametest::resultLines(texts[0]), gametest::resultLines(texts[2])) << "one worker or two";
    EXPECT_NE(texts[0].find("Race figure8: 1 laps, 3 karts"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[0].find(" DNF"), std::string::npos) << texts[0];
    const size_t slot0 = texts[0].find("slot  0 laps ");
    ASSERT_NE(slot0, std::string::npos) << texts[0];
    const std::string line = texts[0].substr(slot0, texts[0].find('\n', slot0) - slot0);
    EXPECT_EQ(line.find("estimated"), std::string::npos) << "the AI drove slot 0 through: " << line;
}

// A race that ends on a score: the winner's lap closes at its finish, once.
TEST(HeadlessRaceProcess, AScoreEndedRaceListsTheWinnersLastLapOnce)
{
    const std::string folder = qetest::scratchDir("race_gates");
    const std::string output = folder + "/output.txt";
    const pid_t pid = startProgram(folder, output, {"-race", "oval", "-laps", "3", "-karts", "4", "-headless", "-seed",
                                                    "1", "-workers", "2", "-mode", "gates"});
    ASSERT_GT(pid, 0);
    const int status = qetest::waitChildExit(pid, 300);
    const std::string text = qetest::readFile(output);
    EXPECT_EQ(status, 0) << text;
    const size_t first = text.find("P1  slot ");
    ASSERT_NE(first, std::string::npos) << text;
    const std::string line = text.substr(first, text.find('\n', first) - first);
    const size_t laps = line.find(" laps ");
    const size_t total = line.find(" total ");
    ASSERT_TRUE(laps != std::string::npos && total != std::string::npos) << line;
    std::istringstream times(line.substr(laps + 6, total - laps - 6));
    std::vector<double> lapTimes;
    for (double t; times >> t;)
        lapTimes.push_back(t);
    ASSERT_FALSE(lapTimes.empty()) << line;
    EXPECT_TRUE(lapTimes.size() < 2 || lapTimes[lapTimes.size() - 1] != lapTimes[lapTimes.size() - 2])
        << "the finishing lap is listed once: " << line;
    EXPECT_NE(line.find(" score "), std::string::npos) << line;
}

// The Refuel rules make the fuel pickups' pool, so the track's fuel row hands pickups out and
// karts driving through it refuel.
TEST(HeadlessRaceProcess, ARefuelRaceHandsOutTheTracksFuelPickups)
{
    std::string text;
    const int status = runProgram("race_refuel", {"-race", "oval", "-laps", "2", "-karts", "4", "-headless", "-seed", "1",
                                                  "-workers", "2", "-mode", "refuel", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("no template \"FuelPickup\""), std::string::npos) << text;
    for (const char* slot : {"stats fuel slot  0 ", "stats fuel slot  3 "})
        EXPECT_NE(text.find(slot), std::string::npos) << slot << text;
    const size_t total = text.find("stats fuel refuels ");
    ASSERT_NE(total, std::string::npos) << text;
    EXPECT_GT(std::stoi(text.substr(total + 19)), 0) << text.substr(total, 40);
}

// The generated branch test track places a train beside the road: its spawner makes three solid,
// swaying carriages at race initialise and releases them one after another, and they travel along
// the loop while the race runs.
TEST(HeadlessRaceProcess, TheBranchTestTracksTrainRunsItsCarriagesAlongTheLoop)
{
    std::string text;
    const int status = runProgram("race_train", {"-race", "branch_test", "-laps", "1", "-karts", "2", "-headless", "-seed",
                                                 "1", "-workers", "2", "-powerups", "none", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("no template \"MoverSpline\""), std::string::npos) << text;
    const size_t line = text.find("stats trains spawners 1 carriages 3 released ");
    ASSERT_NE(line, std::string::npos) << text;
    const std::string stats = text.substr(line, text.find('\n', line) - line);
    unsigned released = 0, moving = 0, solid = 0, animated = 0;
    float travelled = 0.0f;
    ASSERT_EQ(std::sscanf(stats.c_str(),
                          "stats trains spawners 1 carriages 3 released %u moving frames %u travelled %f m solid %u "
                          "animated %u",
                          &released, &moving, &travelled, &solid, &animated),
              5)
        << stats;
    EXPECT_EQ(solid, 3u) << "each carriage's body from the spawner's collision asset: " << stats;
    EXPECT_EQ(animated, 3u) << "each carriage plays the spawner's clip: " << stats;
    EXPECT_GE(released, 3u) << stats;
    EXPECT_GT(moving, 0u) << stats;
    EXPECT_GT(travelled, 177.0f) << "at least one carriage's loop: " << stats;
}

// The branch test track's spline jump: every kart that drives through its trigger rides the
// jump's path; a lap of two karts launches each at least once.
TEST(HeadlessRaceProcess, TheBranchTestTracksSplineJumpLaunchesTheKartsThatDriveThroughIt)
{
    std::string text;
    const int status = runProgram("race_jump", {"-race", "branch_test", "-laps", "1", "-karts", "2", "-headless", "-seed",
                                                "1", "-workers", "2", "-powerups", "none", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    const size_t line = text.find("stats splinejumps triggers 1 karts launched ");
    ASSERT_NE(line, std::string::npos) << text;
    unsigned launched = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + line, "stats splinejumps triggers 1 karts launched %u", &launched), 1);
    EXPECT_GE(launched, 2u) << text.substr(line, 80);
}

// The oval has no pit lane: the row of repair pickups past its start line mends karts the race
// damaged, and no pit lane repairs any.
TEST(HeadlessRaceProcess, KartsDamagedOnTheOvalAreRepairedByItsRepairPickups)
{
    std::string text;
    const int status = runProgram("race_repair_pickups", {"-race", "oval", "-laps", "2", "-karts", "6", "-headless", "-seed",
                                                          "1", "-workers", "2", "-powerups", "only:Bounce", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    const char* const hitsKey = "stats damage KARTDAMAGED ";
    const char* const repairsKey = "stats pickup repairs ";
    const size_t hits = text.find(hitsKey), repairs = text.find(repairsKey);
    ASSERT_NE(hits, std::string::npos) << text;
    ASSERT_NE(repairs, std::string::npos) << text;
    const int hitCount = std::atoi(text.c_str() + hits + std::strlen(hitsKey));
    const int repairCount = std::atoi(text.c_str() + repairs + std::strlen(repairsKey));
    EXPECT_GT(repairCount, 0) << text.substr(repairs, 40);
    EXPECT_LE(repairCount, hitCount) << "only a damaged kart takes one";
    EXPECT_EQ(text.find("stats pit repairs "), std::string::npos) << "no pit lane";
}

// The branch test track's event graph, packed in its asset group, opens its start shortcut to the
// computer drivers once, when the track loads, for its 60 s; the race runs past them, so the
// timer runs out whole. The oval's group carries no graph: none of its shortcuts opens.
TEST(HeadlessRaceProcess, TheBranchTestTracksGraphOpensItsShortcutForItsMinute)
{
    std::string text;
    const int status = runProgram("race_shortcut_graph", {"-race", "branch_test", "-laps", "2", "-karts", "2", "-headless",
                                                          "-seed", "1", "-workers", "2", "-powerups", "none", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    const size_t line = text.find("stats ai shortcut ");
    ASSERT_NE(line, std::string::npos) << text;
    unsigned id = 99, openings = 0;
    float open = 0.0f;
    ASSERT_EQ(std::sscanf(text.c_str() + line, "stats ai shortcut %u openings %u open %f s", &id, &openings, &open), 3)
        << text.substr(line, 60);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(openings, 1u);
    EXPECT_NEAR(open, 60.0f, 0.1f);
    EXPECT_EQ(text.find("stats ai shortcut ", line + 1), std::string::npos) << "one shortcut, one graph";

    std::string oval;
    EXPECT_EQ(runProgram("race_shortcut_none", {"-race", "oval", "-laps", "1", "-karts", "2", "-headless", "-seed", "1",
                                                "-workers", "2", "-powerups", "none", "-stats"},
                         &oval),
              0)
        << oval;
    EXPECT_NE(oval.find("stats slot "), std::string::npos) << oval;
    EXPECT_EQ(oval.find("stats ai shortcut "), std::string::npos) << oval;
}

// Bottle rockets on the branch test track, its jump among them: every ride ends where the freed
// kart keeps to the road, so no rider is set back within the watch after its dismount.
TEST(HeadlessRaceProcess, BottleRocketRidersKeepToTheRoadAfterTheirDismount)
{
    std::string text;
    const int status = runProgram("race_rockets", {"-race", "branch_test", "-laps", "2", "-karts", "6", "-headless", "-seed",
                                                   "1", "-workers", "2", "-powerups", "only:BottleRocket", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    const size_t line = text.find("stats rockets rides ");
    ASSERT_NE(line, std::string::npos) << text;
    unsigned rides = 0, rams = 0, dismounts = 0, corks = 0, riding = 0, afterDismount = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + line,
                          "stats rockets rides %u rams %u dismounts %u corks %u respawns riding %u after dismount %u",
                          &rides, &rams, &dismounts, &corks, &riding, &afterDismount),
              6);
    EXPECT_GE(rides, 2u) << text.substr(line, 120);
    EXPECT_EQ(dismounts, rides) << text.substr(line, 120);
    EXPECT_EQ(riding, 0u) << text.substr(line, 120);
    EXPECT_EQ(afterDismount, 0u) << text.substr(line, 120);
}

// Teleports on the oval: each kart that comes back does so further along the race than it left,
// and still further a moment later, driving on.
TEST(HeadlessRaceProcess, TeleportedKartsComeBackFurtherAlongTheRace)
{
    std::string text;
    const int status = runProgram("race_teleports", {"-race", "oval", "-laps", "1", "-karts", "6", "-headless", "-seed",
                                                     "1", "-workers", "2", "-powerups", "only:Teleport", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    const size_t line = text.find("stats teleport rematerialised ");
    ASSERT_NE(line, std::string::npos) << text;
    unsigned back = 0, further = 0, cut = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + line, "stats teleport rematerialised %u further along %u cut short %u", &back,
                          &further, &cut),
              3);
    EXPECT_GE(back, 2u) << text.substr(line, 120);
    EXPECT_EQ(further, back) << text.substr(line, 120);
    unsigned listed = 0;
    for (size_t at = text.find("stats teleport ", line + 1); at != std::string::npos;
         at = text.find("stats teleport ", at + 1)) {
        double time = 0.0, gained = 0.0, later = 0.0;
        unsigned slot = 0;
        const int read = std::sscanf(text.c_str() + at, "stats teleport %lf slot %u gained %lf, %lf", &time, &slot,
                                     &gained, &later);
        if (read < 3)
            continue; // cut short by the race's end
        ++listed;
        EXPECT_GT(gained, 0.0) << text.substr(at, 80);
        if (read == 4) {
            EXPECT_GT(later, gained) << text.substr(at, 80);
        }
    }
    EXPECT_GE(listed, 2u);
    EXPECT_LE(listed, back);
}

// The safety car's body is found by the branch test track's spline-jump trigger, which hands the
// car the jump's path as it hands it to the karts.
TEST(HeadlessRaceProcess, TheSafetyCarTakesTheBranchTestTracksSplineJump)
{
    std::string text;
    const int status = runProgram("race_safetycar_jump", {"-race", "branch_test", "-laps", "2", "-karts", "6", "-headless",
                                                          "-seed", "1", "-workers", "2", "-powerups", "only:SafetyCar", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    const size_t line = text.find("stats safetycar launched ");
    ASSERT_NE(line, std::string::npos) << text;
    const size_t jumps = text.find(" jumps ", line);
    ASSERT_NE(jumps, std::string::npos) << text.substr(line, 160);
    EXPECT_GE(std::atoi(text.c_str() + jumps + 7), 1) << text.substr(line, 160);
}

// A damage race on the branch test track: Bounce hits damage karts ("KARTDAMAGED"), the
// computer drivers of damaged karts take the pit lane, and the pit repair mends each kart it
// takes in after the hit that damaged it.
TEST(HeadlessRaceProcess, KartsDamagedInTheRaceAreRepairedInThePitLane)
{
    std::string text;
    const int status = runProgram("race_pit_lane", {"-race", "branch_test", "-laps", "2", "-karts", "6", "-headless", "-seed",
                                                    "1", "-workers", "2", "-powerups", "only:Bounce", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    const char* const totalKey = "stats damage KARTDAMAGED ";
    const size_t total = text.find(totalKey);
    ASSERT_NE(total, std::string::npos) << text;
    EXPECT_GT(std::atoi(text.c_str() + total + std::strlen(totalKey)), 0) << text.substr(total, 40);
    struct Hit {
        float time;
        unsigned kart;
    };
    std::vector<Hit> hits;
    unsigned mendedAfterAHit = 0, pits = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        Hit hit{};
        unsigned state = 0;
        float mendedAt = 0.0f;
        if (std::sscanf(line.c_str(), "stats damage %f kart %u damage state %u", &hit.time, &hit.kart, &state) == 3) {
            EXPECT_LT(state, 2u) << line;
            hits.push_back(hit);
        } else if (std::sscanf(line.c_str(), "stats pit %f kart %u damage state %u mended at %f", &hit.time, &hit.kart, &state,
                               &mendedAt) >= 3) {
            ++pits;
            EXPECT_LT(state, 2u) << "only damaged karts are taken in: " << line;
            bool hitBefore = false;
            for (const Hit& earlier : hits)
                hitBefore = hitBefore || (earlier.kart == hit.kart && earlier.time <= hit.time);
            if (hitBefore && line.find(" mended at ") != std::string::npos && mendedAt >= hit.time)
                ++mendedAfterAHit;
        }
    }
    EXPECT_GT(pits, 0u) << text.substr(total);
    EXPECT_GT(mendedAfterAHit, 0u) << text.substr(total);
}

// Safety cars only, three laps of the oval on seed 21: the trace shows a car led from the start
// falling to Catchup and back to Ahead, a car that charges, skips (event 173) and, close enough
// behind the leader, chases it, and one that rematerialises ahead of it (event 186); karts are
// slowed. Two runs side by side print the same safety-car lines and kart hash.
TEST(SafetyCarRaceProcess, SafetyCarsTraceTheirStatesAndRepeatForTheSeed)
{
    const std::vector<std::string> arguments = {"-race", "oval", "-laps", "3", "-karts", "12", "-headless", "-seed", "21",
                                                "-workers", "2", "-powerups", "only:SafetyCar", "-stats"};
    std::string outputs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        const std::string folder = qetest::scratchDir(i == 0 ? "race_safetycar" : "race_safetycar_again");
        outputs[i] = folder + "/output.txt";
        pids[i] = startProgram(folder, outputs[i], arguments);
        ASSERT_GT(pids[i], 0);
    }
    std::string lines[2], text;
    for (int i = 0; i < 2; ++i) {
        const int status = qetest::waitChildExit(pids[i], 800);
        const std::string output = qetest::readFile(outputs[i]);
        EXPECT_EQ(status, 0) << output;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("stats safetycar", 0) == 0 || line.rfind("Kart state hash", 0) == 0)
                lines[i] += line + "\n";
        if (i == 0)
            text = output;
    }
    EXPECT_EQ(lines[0], lines[1]);
    std::vector<std::string> states;
    std::istringstream in(lines[0]);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("State: ");
        if (at != std::string::npos)
            states.push_back(line.substr(at + 7, line.find(" leader ahead") - at - 7));
    }
    auto follows = [&states](const std::vector<std::string>& run) {
        for (size_t i = 0; i + run.size() <= states.size(); ++i)
            if (std::equal(run.begin(), run.end(), states.begin() + long(i)))
                return true;
        return false;
    };
    EXPECT_TRUE(follows({"InitialTravel", "Ahead", "Catchup", "Ahead"})) << lines[0];
    EXPECT_TRUE(follows({"TeleportCharging", "Skipping (event 173)", "Chasing", "Ahead"})) << lines[0];
    EXPECT_TRUE(follows({"TeleportCharging", "Skipping (event 173)", "Rematerialising", "Ahead (event 186)"})) << lines[0];
    unsigned launched = 0, slowed = 0;
    const size_t figures = lines[0].find("stats safetycar launched ");
    ASSERT_NE(figures, std::string::npos) << text;
    EXPECT_EQ(std::sscanf(lines[0].c_str() + figures, "stats safetycar launched %u", &launched), 1);
    const size_t karts = lines[0].find(" karts slowed ", figures);
    ASSERT_NE(karts, std::string::npos);
    EXPECT_EQ(std::sscanf(lines[0].c_str() + karts, " karts slowed %u", &slowed), 1);
    EXPECT_GT(launched, 0u);
    EXPECT_GT(slowed, 0u);
}

// The pack manager keeps the field near a slow player: with slot 0 at 70 % of its pace the
// computer karts' race distances around it at the end of lap 2 spread less than in the same
// race with the bands set wide by tuning overrides.
TEST(BandingRaceProcess, ThePackManagerKeepsTheFieldCloserToASlowPlayerThanWideBands)
{
    const std::vector<std::string> race = {"-race",   "oval", "-laps",    "3",    "-karts",  "12",  "-headless",
                                           "-seed",   "1",    "-workers", "2",    "-drivers", "slow", "70",
                                           "-powerups", "on", "-stats"};
    std::vector<std::string> wide = race;
    for (const char* band : {"ai.pack_manager.forward_band=100000", "ai.pack_manager.rear_band=100000"}) {
        wide.push_back("-tune");
        wide.push_back(band);
    }
    const std::vector<std::string>* runs[2] = {&race, &wide};
    std::string outputs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        const std::string folder = qetest::scratchDir(i == 0 ? "race_banding" : "race_banding_wide");
        outputs[i] = folder + "/output.txt";
        pids[i] = startProgram(folder, outputs[i], *runs[i]);
        ASSERT_GT(pids[i], 0);
    }
    float rms[2] = {0.0f, 0.0f};
    unsigned karts[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const int status = qetest::waitChildExit(pids[i], 900);
        outputs[i] = qetest::readFile(outputs[i]);
        EXPECT_EQ(status, 0) << outputs[i];
        const size_t at = outputs[i].find("stats banding lap 2 karts ");
        ASSERT_NE(at, std::string::npos) << outputs[i];
        ASSERT_EQ(std::sscanf(outputs[i].c_str() + at, "stats banding lap 2 karts %u rms %f", &karts[i], &rms[i]), 2);
        EXPECT_EQ(karts[i], 11u) << "every computer kart is measured";
    }
    EXPECT_NE(outputs[1].find("Tuning override: ai.pack_manager.rear_band = 100000"), std::string::npos) << outputs[1];
    EXPECT_EQ(outputs[0].find("Tuning override"), std::string::npos);
    EXPECT_LT(rms[0], rms[1]) << "pack manager " << rms[0] << " m, wide bands " << rms[1] << " m";
}

// Wet weathers only: each one rains on the others ("WETWEATHERSTART", later "WETWEATHEREND") and
// slows them, and lays puddles at the track's puddle points that slow the karts driving through.
TEST(WetWeatherRaceProcess, WetWeatherSlowsTheOthersAndLaysPuddlesThatSlowKarts)
{
    std::string text;
    const int status = runProgram("race_wet_weather", {"-race", "oval", "-laps", "2", "-karts", "12", "-headless", "-seed", "1",
                                                       "-workers", "2", "-powerups", "only:WetWeather", "-stats"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    unsigned starts = 0, ends = 0, rained = 0, laid = 0, splashed = 0;
    const size_t rain = text.find("stats wetweather WETWEATHERSTART");
    ASSERT_NE(rain, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + rain, "stats wetweather WETWEATHERSTART %u WETWEATHEREND %u slowed kart frames %u",
                          &starts, &ends, &rained),
              3)
        << text.substr(rain, 120);
    EXPECT_GT(starts, 0u);
    EXPECT_GE(ends + 1, starts) << "every wet weather but the last one running ends within the race";
    EXPECT_GT(rained, 0u);
    const size_t puddles = text.find("stats wetweather puddles laid ");
    ASSERT_NE(puddles, std::string::npos) << text.substr(rain, 400);
    ASSERT_EQ(std::sscanf(text.c_str() + puddles, "stats wetweather puddles laid %u slowed kart frames %u", &laid, &splashed), 2)
        << text.substr(puddles, 120);
    EXPECT_GT(laid, 0u);
    EXPECT_GT(splashed, 0u) << "karts drove through the puddles and were slowed";
}

// "-drivers script": slot 0 reads the keyboard the script presses; the computer drivers still race.
TEST(HeadlessRaceProcess, AScriptDrivesSlotZeroThroughTheKeyboard)
{
    const std::string folder = qetest::scratchDir("race_script");
    const std::string script = folder + "/drive.txt";
    qetest::writeFile(script, std::string("0.5 key_down Up\n"));
    std::string text;
    const int status = runProgram("race_script_run",
                                  {"-race", "oval", "-laps", "1", "-karts", "2", "-headless", "-seed", "1", "-workers",
                                   "1", "-drivers", "script", script},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Input: scripted from " + script), std::string::npos) << text;
    EXPECT_NE(text.find("keyboard 0 given to player slot 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Kart 0 reads input player slot 0"), std::string::npos) << text;
    const size_t slot1 = text.find("slot  1 laps ");
    ASSERT_NE(slot1, std::string::npos) << text;
    const std::string line = text.substr(slot1, text.find('\n', slot1) - slot1);
    EXPECT_EQ(line.find("estimated"), std::string::npos) << "the computer driver laps: " << line;
}

// A headless race of three local players: the computer drivers drive every local player's kart,
// each through its own pad, so each local kart finishes its first lap (one left on the grid has no
// lap time however the race ends).
TEST(HeadlessRaceProcess, TheComputerDriversDriveEveryLocalPlayersKart)
{
    std::string text;
    const int status = runProgram("race_three_players",
                                  {"-race", "oval", "-laps", "2", "-karts", "4", "-players", "3", "-headless", "-seed",
                                   "1", "-workers", "1"},
                                  &text);
    EXPECT_EQ(status, 0) << text;
    for (const char slot : {'0', '1', '2'}) {
        EXPECT_NE(text.find(std::string("given to player slot ") + slot), std::string::npos) << slot << "\n" << text;
        const std::string row = std::string("slot  ") + slot + " laps ";
        const size_t at = text.find(row);
        ASSERT_NE(at, std::string::npos) << text;
        const char first = text[at + row.size()];
        EXPECT_TRUE(first >= '0' && first <= '9') << "a local player's kart was left standing: "
                                                  << text.substr(at, text.find('\n', at) - at);
    }
}

// "-mode 8": a time trial. The first lap becomes the ghost; on the second the ghost kart object
// stands on the track where the replay puts it, its driver aboard and its helmet on, its wheels
// rolling; no crossing after the finish closes a lap of nothing.
TEST(HeadlessTimeTrial, ItsFirstLapRacesAsAGhostKartWithItsDriverAboard)
{
    std::string text;
    const int status = runProgram("race_time_trial", {"-race", "oval", "-laps", "2", "-karts", "1", "-headless", "-seed",
                                                      "1", "-workers", "1", "-mode", "8"}, &text);
    ASSERT_EQ(status, 0) << text;
    uint32_t placed = 0;
    double rolled = 0.0;
    for (size_t at = text.find("the ghost is at ("); at != std::string::npos; at = text.find("the ghost is at (", at + 1)) {
        const std::string replayed = text.substr(at + 16, text.find(')', at) - at - 15);
        const size_t kartLine = text.find("Ghost: the ghost kart stands at ", at);
        ASSERT_NE(kartLine, std::string::npos) << "no ghost kart object follows the replay";
        const std::string line = text.substr(kartLine, text.find('\n', kartLine) - kartLine);
        EXPECT_NE(line.find("stands at " + replayed), std::string::npos) << replayed << " / " << line;
        EXPECT_NE(line.find("its driver aboard, helmet on"), std::string::npos) << line;
        const double wheels = std::stod(line.substr(line.find("wheels rolled ") + 14));
        EXPECT_GT(wheels, rolled) << line;
        rolled = wheels;
        ++placed;
    }
    EXPECT_GE(placed, 3u) << text;
    EXPECT_EQ(text.find("Ghost: lap of 0.000 s"), std::string::npos) << "a lap of nothing was compared";
}

// The race's HUD group by local player count brings the HUD package and its split-screen layout:
// each local player's HUD screen opens in its own scene, and no other player's.
TEST(HeadlessRaceProcess, EachLocalPlayersHudOpensFromTheGroupOfItsPlayerCount)
{
    struct Case {
        const char* name;
        const char* players;
        uint32_t opened;
    };
    const Case cases[] = {{"race_hud_one_player", "1", 1}, {"race_hud_four_players", "4", 4}};
    pid_t pids[2] = {};
    std::string outputs[2];
    for (uint32_t c = 0; c < 2; ++c) {
        const std::string folder = qetest::scratchDir(cases[c].name);
        outputs[c] = folder + "/output.txt";
        pids[c] = startProgram(folder, outputs[c],
                               {"-race", "oval", "-laps", "1", "-karts", "4", "-players", cases[c].players, "-headless",
                                "-seed", "1", "-workers", "1"});
        ASSERT_GT(pids[c], 0);
    }
    for (uint32_t c = 0; c < 2; ++c) {
        const int status = qetest::waitChildExit(pids[c], 300);
        const std::string text = qetest::readFile(outputs[c]);
        EXPECT_EQ(status, 0) << cases[c].name << "\n" << text;
        for (uint32_t q = 0; q < 4; ++q) {
            const std::string line = "Screen hud[" + std::to_string(q) + "] opened in main_stage/hud_scene[" +
                                     std::to_string(q) + "]";
            EXPECT_EQ(text.find(line) != std::string::npos, q < cases[c].opened) << cases[c].name << ": " << line;
        }
        EXPECT_EQ(text.find("No screen hud["), std::string::npos) << cases[c].name;
    }
}
