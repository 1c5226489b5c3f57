// car_probe as the MechEditor's car: the real dnet_tool listens, the real car_probe connects to
// it with --link, and the tool's requests change the probe's car (its CSV shows them). Each run
// waits on both programs' ends, never on time.
#include "CtfWriter.h"
#include "QeCarTestRig.h"
#include "engine/source/engine/systems/debug/dnet/DnetTestLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarHandling.h"

// Checks that a car can be changed while it lives, first inside this process and then across two
// running programs. The first test rebuilds a car through the rig and reads the new car directly.
// The others need both program paths defined at build time and go through runLinked, which starts
// the tool, hands its port to the probe, waits for the ends and returns exit codes, printed text
// and CSV rows as a LinkedRun. The tests then judge the probe's car only by those texts, so
// requests are built as word lists and most results are compared as strings.
TEST(CarProbeLink, TheRigsRebuiltCarKeepsItsPlaceModeAndDamageLevels)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    ASSERT_TRUE(rig.isValid());
    qevo::QEerrno err = qevo::QE_OK;
    qevo::QeCar* car = rig.addCar(qetest::boxCarFiles(), qevo::QeVector4{2.0f, 0.5f, 3.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    // Mode and damage level are set on the car itself and not in the handling, so the rebuilt car
    // can match only if the rebuild brings them over.
    car->transmission().setMode(qevo::QE_CAR_MODE_MANUAL);
    car->damageModel().setLevel(qevo::QE_DAMAGE_GEARBOX, 0.4f);
    qevo::QeCarHandling heavier = car->handling();
    heavier.values[uint32_t(qevo::QeCarHandlingItem::mass)] = 1500.0f;
    qevo::QeCar* rebuilt = rig.rebuildCar(car, heavier, &err);
    ASSERT_NE(rebuilt, nullptr) << err;
    EXPECT_EQ(rebuilt->transmission().getMode(), qevo::QE_CAR_MODE_MANUAL);
    EXPECT_FLOAT_EQ(rebuilt->damageModel().levels[qevo::QE_DAMAGE_GEARBOX], 0.4f);
    // Row 3 of the body matrix is the position; 2 and 3 come from the addCar call above.
    EXPECT_FLOAT_EQ(rebuilt->body().matrix.row[3].x, 2.0f);
    EXPECT_FLOAT_EQ(rebuilt->body().matrix.row[3].z, 3.0f);
    // Measured against the rebuilt car's own idle speed, so the check does not depend on the idle
    // figure in the handling.
    EXPECT_FLOAT_EQ(rebuilt->engineSpeed(), 1.2f * rebuilt->idleSpeed());
    EXPECT_FLOAT_EQ(rebuilt->handling().get(qevo::QeCarHandlingItem::mass), 1500.0f);
    EXPECT_EQ(rig.rebuildCar(nullptr, heavier, &err), nullptr);
    EXPECT_EQ(err, qevo::QE_EINVAL) << "not the rig's car";
}

#if defined(QE_CAR_PROBE) && defined(QE_DNET_TOOL)

namespace {

// Both exit codes stay -1 until a program has really ended by itself, so a program that never
// started or was killed fails the tests' checks for 0 or 1.
struct LinkedRun {
    int toolExit = -1;
    int probeExit = -1;
    std::string printed;                        // the tool's output
    std::vector<std::vector<std::string>> rows; // the probe's CSV rows, without the head
    std::vector<std::string> columns;

    // Looks the column up by its head and returns that field of the final row. A missing column,
    // no rows or a row too short all give an empty string, which then shows up as a failed
    // comparison.
    const std::string& last(const char* column) const
    {
        // Static because a reference is returned; a local string would be gone by the time the
        // caller reads it.
        static const std::string none;
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c] == column && !rows.empty() && c < rows.back().size())
                return rows.back()[c];
        return none;
    }
    // Returns columns.size() for an unknown name, so compare the result with a row's size before
    // using it as an index.
    size_t column(const char* name) const
    {
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c] == name)
                return c;
        return columns.size();
    }
};

// The comma added to the line flushes the last field: "a,b" gives two fields, "a," gives "a" and
// an empty one, and an empty line gives one empty field. Quotes have no special meaning.
std::vector<std::string> splitCsv(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    for (char ch : line + ",") {
        if (ch == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += ch;
        }
    }
    return fields;
}

// Polls instead of blocking, so a hung program fails the test and does not stall it. Returns the
// exit code, or -1 if the program was killed or ended by a signal.
int waitForEnd(pid_t child)
{
    int status = 0;
    pid_t ended = 0;
    // 24000 polls of 5 ms are about 120 s, twice the 60 that both programs are given as their
    // wait.
    for (int i = 0; i < 24000 && ended == 0; ++i) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        // SIGKILL cannot be ignored, so this blocking wait returns soon; it also reaps the child,
        // which would otherwise stay as a zombie.
        waitpid(child, &status, 0);
        ADD_FAILURE() << "a program did not end";
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::string& path)
{
    const std::vector<uint8_t> bytes = carrig::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// dnet_tool runs `toolWords` while car_probe drives the box car on flat ground with `probeWords`
// after its own; both prove the same test key.
LinkedRun runLinked(const std::vector<std::string>& toolWords, const std::vector<std::string>& probeWords)
{
    uint8_t key[qevo::kDnetKeyBytes];
    qetest::fillTestKey(key, 9);
    const std::string folder = qetest::scratchDir("car_probe_link");
    const std::string keyPath = folder + "/dnet.key", portPath = folder + "/port";
    const std::string toolOut = folder + "/tool.out", probeOut = folder + "/probe.csv";
    // A port file left by an earlier run would hand the probe an old port before the new tool has
    // written its own.
    unlink(portPath.c_str());
    if (FILE* keyFile = fopen(keyPath.c_str(), "wb")) {
        fwrite(key, 1, sizeof key, keyFile);
        fclose(keyFile);
    }
    chmod(keyPath.c_str(), 0600);
    LinkedRun run;
    // Port 0 leaves the choice of port open, and the real one is read back from the port file. The
    // array holds bare pointers into the path strings and toolWords, which must outlive the spawn
    // call.
    std::vector<const char*> toolArgv = {QE_DNET_TOOL, "-port", "0", "-port-file", portPath.c_str(), "-key",
                                         keyPath.c_str(), "-wait", "60"};
    for (const std::string& w : toolWords)
        toolArgv.push_back(w.c_str());
    // The list is passed without a length, so the null pointer marks its end.
    toolArgv.push_back(nullptr);
    const pid_t tool = qetest::spawnDnetTool(toolArgv.data(), toolOut);
    if (tool == 0) {
        ADD_FAILURE() << "dnet_tool did not start";
        return run;
    }
    // The tool has to be up before the probe's arguments can be built, since its port is one of
    // them.
    const std::string port = std::to_string(qetest::waitForToolPort(portPath));
    const std::string data = qetest::binaryDir() + "/data";
    std::vector<const char*> probeArgv = {QE_CAR_PROBE, "boxcar",   "flat",          "--workers", "1",
                                          "--data",     data.c_str(), "--link",      port.c_str(), "--key",
                                          keyPath.c_str(), "--wait", "60"};
    for (const std::string& w : probeWords)
        probeArgv.push_back(w.c_str());
    probeArgv.push_back(nullptr);
    // The spawn helper takes the program from the first argument, so it serves for the probe as
    // well; its output file becomes the CSV.
    const pid_t probe = qetest::spawnDnetTool(probeArgv.data(), probeOut);
    run.probeExit = probe != 0 ? waitForEnd(probe) : -1;
    // With no probe to connect, the tool has nothing to wait for; killing it makes the wait below
    // return at once with -1.
    if (probe == 0)
        kill(tool, SIGKILL);
    run.toolExit = waitForEnd(tool);
    // Both output files are read only after both programs have ended, so no line is still being
    // written.
    run.printed = readAll(toolOut);
    const std::string csv = readAll(probeOut);
    size_t start = 0;
    // Takes only lines closed by a newline. The first becomes the head and the others rows;
    // splitCsv gives at least one field even for a blank line, so the head is set exactly once.
    for (size_t end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> fields = splitCsv(csv.substr(start, end - start));
        if (run.columns.empty())
            run.columns = std::move(fields);
        else
            run.rows.push_back(std::move(fields));
    }
    return run;
}

// "mec N w0 .. wN-1": a handling table as the tool's handling-data request.
std::vector<std::string> handlingWords(std::vector<uint8_t> ctf)
{
    // Pads with zeros to whole 4-byte words: 10 bytes become (10 + 3) / 4 * 4 = 12, sent as 3
    // words. The table is taken by value, so the caller's copy keeps its length.
    ctf.resize((ctf.size() + 3) / 4 * 4, 0);
    std::vector<std::string> words = {"mec", std::to_string(ctf.size() / 4)};
    for (size_t i = 0; i < ctf.size(); i += 4) {
        // Lowest byte first: the bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b)
            word |= uint32_t(ctf[i + b]) << (8 * b);
        words.push_back(std::to_string(word));
    }
    return words;
}

// Builds a binary table from the box car's text with the first occurrence of `from` replaced. If
// the text lacks it, the test is marked failed but goes on with the unchanged table.
std::vector<uint8_t> boxCarTableWith(const char* from, const char* to)
{
    std::string text = qetest::readText("data/cars/boxcar/boxcar.ctf.txt");
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, std::strlen(from), to);
    std::vector<uint8_t> table;
    std::string error;
    EXPECT_TRUE(ctf::writeFromText(text, table, error)) << error;
    return table;
}

} // namespace

TEST(CarProbeLink, TheToolsDamageSelectionReachesTheProbesCarAndPrintsInItsCsv)
{
    struct Case {
        std::vector<std::string> words;
        const char* kind;
        const char* level;
    };
    // Stepping back from kind 0 wraps round to 17. The levels are compared as printed, with four
    // decimals.
    const Case cases[] = {
        {{"mec", "-88913", "50"}, "0", "0.5000"},   // set level 50: the selected kind's level 0.5
        {{"mec", "-88912", "0"}, "17", "0.0000"},   // previous kind from kind 0
        {{"mec", "-88911", "0"}, "1", "0.0000"},    // next kind
    };
    // Each case starts a fresh pair of programs, so no selection or damage carries over from the
    // case before.
    for (const Case& c : cases) {
        const LinkedRun run = runLinked(c.words, {"--seconds", "0.5"});
        EXPECT_EQ(run.toolExit, 0) << c.words[1];
        EXPECT_EQ(run.probeExit, 0) << c.words[1];
        EXPECT_EQ(run.printed, "r.mec mec OKAY\n") << c.words[1];
        EXPECT_EQ(run.last("damage_kind"), c.kind) << c.words[1];
        EXPECT_EQ(run.last("damage_level"), c.level) << c.words[1];
        // Damage is applied to the living car; only new handling calls for a rebuild.
        EXPECT_EQ(run.last("rebuilds"), "0") << c.words[1];
    }
}

TEST(CarProbeLink, HandlingFromTheToolRebuildsTheCarOnlyWhenItChangesAndARefusedTableKeepsTheOld)
{
    const std::vector<uint8_t> same = carrig::readFile(qetest::binaryDir() + "/data/cars/boxcar/boxcar.ctf");
    ASSERT_FALSE(same.empty());
    std::vector<uint8_t> refused = same;
    // Only the first byte changes, so the refusal comes from the format and not from damaged
    // contents.
    refused[0] = 99; // format 99
    // The probe drives from the tool's answered request on, so the table holds from its first
    // frame whenever the request came.
    const std::vector<std::string> accel = {"--seconds", "3", "--throttle", "1", "--from", "1", "--first-request"};
    struct Case {
        const char* name;
        std::vector<uint8_t> table;
        const char* printed;
        const char* rebuilds;
    };
    // The refused table is still answered OKAY, so the answer alone cannot tell it from an
    // accepted one; the rebuild count and the speed do.
    const Case cases[] = {
        {"identical", same, "r.mec mec OKAY\n", "0"},
        {"refused by the reader", refused, "r.mec mec OKAY\n", "0"},
        {"twice the mass", boxCarTableWith("mass = 1200", "mass = 2400"), "r.mec mec OKAY\n", "1"},
    };
    // Filled in the order of the cases: 0 is identical, 1 refused, 2 twice the mass. A failed
    // ASSERT leaves the test before these are read.
    std::vector<float> finalSpeed;
    for (const Case& c : cases) {
        const LinkedRun run = runLinked(handlingWords(c.table), accel);
        EXPECT_EQ(run.toolExit, 0) << c.name;
        EXPECT_EQ(run.probeExit, 0) << c.name;
        EXPECT_EQ(run.printed, c.printed) << c.name;
        EXPECT_EQ(run.last("rebuilds"), c.rebuilds) << c.name;
        ASSERT_FALSE(run.rows.empty()) << c.name;
        // column() gives the number of columns when the name is missing, so this guards the index
        // on the next line.
        ASSERT_LT(run.column("rebuilds"), run.rows.front().size()) << c.name;
        EXPECT_EQ(run.rows.front()[run.column("rebuilds")], c.rebuilds) << c.name << ": rebuilt before the first frame";
        // The speed along the road 3 s in (the run may last longer while the tool stays).
        const size_t vz = run.column("vz");
        // At 60 frames a second, 3 s are 180 rows, so the row for 3 s has index 179.
        ASSERT_GE(run.rows.size(), 180u) << c.name;
        ASSERT_LT(vz, run.rows[179].size()) << c.name;
        finalSpeed.push_back(std::fabs(std::stof(run.rows[179][vz])));
    }
    EXPECT_GT(finalSpeed[0], 1.0f) << "the car drives off";
    EXPECT_FLOAT_EQ(finalSpeed[1], finalSpeed[0]) << "a refused table keeps the handling";
    EXPECT_LT(finalSpeed[2], 0.9f * finalSpeed[0]) << "the heavier car is slower";
}

TEST(CarProbeLink, RefusedRequestsAreAnsweredErrorAndLeaveTheProbesCarAsItWas)
{
    // Chunk words: index, total, byte count, offset; the chunk's bytes from byte 64.
    auto chunk = [](uint32_t index, uint32_t total, uint32_t count, uint32_t offset) {
        // Every field but the one under test is valid, so the refusal can be put down to that
        // field.
        std::vector<std::string> words = {"mec", "-777", "1", std::to_string(index), std::to_string(total),
                                          std::to_string(count), std::to_string(offset)};
        // Fills up to 21 words: "mec", 16 header words (16 * 4 = 64 bytes) and 4 words of chunk
        // data, enough for the 4 bytes the cases declare.
        while (words.size() < 1 + 16 + 4)
            words.push_back("0");
        return words;
    };
    struct Case {
        const char* name;
        std::vector<std::string> words;
    };
    // Chunk indexes run from 0, so index 2 of 2 is one too far. The third case announces 5 words
    // but carries one.
    const Case cases[] = {
        {"chunk offset past the buffer", chunk(0, 1, 4, 2 * 8192)},
        {"total of 100,000 chunks", chunk(0, 100000, 4, 0)},
        {"word count past the message", {"mec", "5", "1"}},
        {"chunk index equal to the total", chunk(2, 2, 4, 0)},
    };
    for (const Case& c : cases) {
        const LinkedRun run = runLinked(c.words, {"--seconds", "0.5"});
        // The tool reports the ERROR answer as exit code 1, while the probe must finish its run
        // normally.
        EXPECT_EQ(run.toolExit, 1) << c.name;
        EXPECT_EQ(run.probeExit, 0) << c.name;
        EXPECT_EQ(run.printed, "r.mec mec ERROR\n") << c.name;
        EXPECT_EQ(run.last("rebuilds"), "0") << c.name;
        EXPECT_EQ(run.last("damage_level"), "0.0000") << c.name;
    }
}

TEST(CarProbeLink, TheToolsTelemetrySamplesCarryTheProbesWheelSpinsSubStepBySubStep)
{
    // Set down on the ground at full throttle: the wheels turn within 0.3 s. One sample a sub-step,
    // 16 a frame: each frame's last is the frame's CSV row.
    constexpr size_t kSubSteps = 16, kFrames = 30, kSamples = kSubSteps * kFrames;
    const LinkedRun run = runLinked({"mec-telemetry", std::to_string(kSamples)},
                                    {"--seconds", "1", "--throttle", "1", "--from", "0", "--drop", "0"});
    EXPECT_EQ(run.toolExit, 0);
    EXPECT_EQ(run.probeExit, 0);
    std::vector<std::vector<std::string>> samples;
    size_t start = 0;
    for (size_t end; (end = run.printed.find('\n', start)) != std::string::npos; start = end + 1)
        samples.push_back(splitCsv(run.printed.substr(start, end - start)));
    // 16 * 30 = 480 samples plus two leading lines make 482.
    ASSERT_EQ(samples.size(), 2 + kSamples) << run.printed;
    samples.erase(samples.begin(), samples.begin() + 2); // the answer and the head
    const char* spinColumns[4] = {"spin_rl", "spin_rr", "spin_fl", "spin_fr"};
    // Compares the four wheels of one CSV row with one sample. A sample's field 0 is its number,
    // so wheel w is field 1 + w, in the order of spinColumns.
    auto spinsMatch = [&](size_t row, size_t sample) {
        for (int w = 0; w < 4; ++w)
            if (std::fabs(std::stof(run.rows[row][run.column(spinColumns[w])]) - std::stof(samples[sample][1 + w])) >
                1e-4f)
                return false;
        return true;
    };
    // The row of the first sample's frame, then one row per frame.
    size_t first = run.rows.size();
    // The frame in which sampling began depends on when the request arrived, so each possible
    // start row is tried. `first` equal to the row count means not found, and r + kFrames keeps
    // the 30 rows in range.
    for (size_t r = 0; r + kFrames <= run.rows.size() && first == run.rows.size(); ++r) {
        bool all = true;
        // Frame f ends with sample f * 16 + 15: sample 15 for frame 0, and 479, the last one, for
        // frame 29.
        for (size_t f = 0; f < kFrames && all; ++f)
            all = spinsMatch(r + f, f * kSubSteps + kSubSteps - 1);
        if (all)
            first = r;
    }
    ASSERT_LT(first, run.rows.size()) << "no steps of the CSV in a row carry the samples' spins";
    // Without this, a car standing still would pass, since rows of zeros match samples of zeros.
    EXPECT_GT(std::fabs(std::stof(samples.back()[1])), 1.0f) << "the wheels turn";
    // The numbers must run from 0 without a gap, so no sub-step was lost or sent twice.
    for (size_t s = 0; s < kSamples; ++s)
        EXPECT_EQ(samples[s][0], std::to_string(s));
}

#endif
