// The program itself run from fixture folders: Ctrl-C or a termination request ends a run
// cleanly with status 0, and a failed start gives a failing status after its clean-up. In volume
// mode it boots from the build's win_000.qfs as it does from loose folders.
#include "QeApplicationTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Up to 60 s (a loaded machine, a sanitised build) for `text` in the output.
bool waitForText(const std::string& path, const char* text)
{
    return qetest::waitForFileText(path, text);
}

int waitExit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// For a run expected to end by itself or on a signal already sent.
int waitExitWithin60s(pid_t pid)
{
    return qetest::waitChildExit(pid);
}

// The folder `make run-volume` lays out: the program, the system files it reads before storage is
// set up, a user layer that turns volume mode on, and `volume` as win_000.qfs (none when null).
std::string placeVolumeRun(apptest::FixtureFolder& folder, const std::string* volume)
{
    std::string program = apptest::placeProgram(folder);
    for (const auto& entry : std::filesystem::directory_iterator(qetest::binaryDir() + "/data/system")) {
        std::filesystem::copy_file(entry.path(), folder.path() + "/data/system/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::string user = qetest::readFile(qetest::sourcePath("data/system/config_user.xml"));
    size_t at = user.find("<config>");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
        user.insert(at + 8, "<configset name=\"Storage\"><configset name=\"StorageManager\">"
                            "<property name=\"useVolumeFile\" value=\"true\"/></configset></configset>");
    }
    folder.write("data/system/config_user.xml", user.c_str());
    if (volume != nullptr)
        qetest::writeFile(folder.path() + "/win_000.qfs", *volume);
    return program;
}

// The volume the build packs from the project's data (target qe_data_volume).
std::string builtVolume()
{
    return qetest::readFile(qetest::binaryDir() + "/win_000.qfs");
}

} // namespace

// Ctrl-C in the terminal and a termination request both end the run through the window's close
// request: one signal each, as a terminal or a service manager sends it.
TEST(QeApplicationProcess, InterruptOrTerminationEndsTheRunCleanly)
{
    struct Case {
        const char* folder;
        int signal;
    };
    const Case cases[] = {{"app_process_sigint", SIGINT}, {"app_process_sigterm", SIGTERM}};
    for (const Case& c : cases) {
        apptest::FixtureFolder folder(c.folder);
        folder.write("data/system/config.xml", apptest::kFixedTimeConfig);
        std::string program = apptest::placeProgram(folder);
        std::string output = folder.path() + "/output.txt";
        pid_t pid = apptest::launchProgram(program, output);
        ASSERT_GT(pid, 0);
        bool running = waitForText(output, "Running...");
        kill(pid, c.signal);
        EXPECT_EQ(waitExit(pid), 0) << c.folder;
        EXPECT_TRUE(running) << c.folder;
        std::string text = qetest::readFile(output);
        EXPECT_NE(text.find("- Qevo Engine v1.06.0"), std::string::npos) << c.folder;
        EXPECT_NE(text.find("Clean up..."), std::string::npos) << c.folder;
        EXPECT_NE(text.find("Clean up ok."), std::string::npos) << c.folder;
    }
}

// Ctrl-C while the engine is still starting is kept for the first frame: the run still ends
// cleanly, whether the program inherited SIGINT ignored or at its default.
TEST(QeApplicationProcess, InterruptDuringStartUpEndsTheRunCleanly)
{
    struct Case {
        const char* folder;
        void (*disposition)(int);
    };
    const Case cases[] = {{"app_startup_sigint_ignored", SIG_IGN}, {"app_startup_sigint_default", SIG_DFL}};
    for (const Case& c : cases) {
        apptest::FixtureFolder folder(c.folder);
        folder.write("data/system/config.xml", apptest::kFixedTimeConfig);
        std::string program = apptest::placeProgram(folder);
        std::string output = folder.path() + "/output.txt";
        pid_t pid = apptest::launchProgram(program, output, c.disposition);
        ASSERT_GT(pid, 0);
        // The engine's banner comes before its first step, long before the window opens.
        bool started = waitForText(output, "- Qevo Engine v");
        kill(pid, SIGINT);
        EXPECT_EQ(waitExitWithin60s(pid), 0) << c.folder;
        std::string text = qetest::readFile(output);
        EXPECT_TRUE(started) << c.folder;
        EXPECT_NE(text.find("Running..."), std::string::npos) << c.folder << "\n" << text;
        EXPECT_NE(text.find("Clean up ok."), std::string::npos) << c.folder << "\n" << text;
    }
}

TEST(QeApplicationProcess, FailedStartExitsWithFailure)
{
    apptest::FixtureFolder folder("app_process_fail");
    folder.remove("data/system/memory_map_update.xml");
    std::string program = apptest::placeProgram(folder);
    std::string output = folder.path() + "/output.txt";
    pid_t pid = apptest::launchProgram(program, output);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid), 1);
    std::string text = qetest::readFile(output);
    EXPECT_NE(text.find("Start-up step 2 failed with 5"), std::string::npos);
    EXPECT_NE(text.find("Clean up..."), std::string::npos);
}

// Broken system files end the start at the step that needs them: status 1, the file named,
// clean-up run, no crash.
TEST(QeApplicationProcess, BrokenSystemFilesFailTheStartCleanly)
{
    const std::string modules = qetest::readFile(qetest::sourcePath("data/system/modules.xml"));
    std::string withoutApplication;
    for (size_t at = 0; at < modules.size();) {
        size_t end = modules.find('\n', at);
        end = end == std::string::npos ? modules.size() : end + 1;
        const std::string line = modules.substr(at, end - at);
        if (line.find("\"Application\"") == std::string::npos)
            withoutApplication += line;
        at = end;
    }
    ASSERT_NE(withoutApplication, modules);
    struct Case {
        const char* file;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"data/system/modules.xml", "", "system/modules.xml read with error"},
        {"data/system/modules.xml", "\x01\x02 not a document <<>>", "system/modules.xml read with error"},
        {"data/system/modules.xml", "<modules/>", "system/modules.xml read with error"},
        {"data/system/modules.xml", withoutApplication, "system/modules.xml lists no \"Application\" module"},
        {"data/system/memory_map_application.xml", "", "system/memory_map_application.xml read with error"},
        {"data/system/memory_map_application.xml", "<memorymap/>", "system/memory_map_application.xml"},
    };
    int index = 0;
    for (const Case& c : cases) {
        apptest::FixtureFolder folder(("app_process_broken_" + std::to_string(index++)).c_str());
        std::string program = apptest::placeProgram(folder);
        folder.write(c.file, c.text.c_str());
        std::string output = folder.path() + "/output.txt";
        pid_t pid = apptest::launchProgram(program, output);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitExitWithin60s(pid), 1) << c.file << " " << c.text;
        std::string text = qetest::readFile(output);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_NE(text.find("Clean up..."), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
        EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    }
}

// A block size the file stream cannot work with ends the start with the key and range named.
TEST(QeApplicationProcess, OutOfRangeStorageSettingsFailTheStart)
{
    const std::string user = qetest::readFile(qetest::sourcePath("data/system/config_user.xml"));
    const size_t at = user.find("<config>");
    ASSERT_NE(at, std::string::npos);
    int index = 0;
    for (const char* value : {"0", "4G", "-1"}) {
        apptest::FixtureFolder folder(("app_process_block_size_" + std::to_string(index++)).c_str());
        std::string program = apptest::placeProgram(folder);
        std::string layer = user;
        layer.insert(at + 8, std::string("<configset name=\"Storage\"><configset name=\"FileStreamDevice\">"
                                         "<property name=\"blockSize\" value=\"") +
                                 value + "\"/></configset></configset>");
        folder.write("data/system/config_user.xml", layer.c_str());
        std::string output = folder.path() + "/output.txt";
        pid_t pid = apptest::launchProgram(program, output);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitExitWithin60s(pid), 1) << value;
        std::string text = qetest::readFile(output);
        EXPECT_NE(text.find(std::string("\"Storage.FileStreamDevice.blockSize\" = \"") + value + "\" is outside 512..67108864"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Clean up ok."), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    }
}

TEST(QeApplicationProcess, BootsFromTheArchiveVolume)
{
    const std::string volume = builtVolume();
    ASSERT_FALSE(volume.empty()) << "no win_000.qfs in the build";
    apptest::FixtureFolder folder("app_volume_run");
    std::string program = placeVolumeRun(folder, &volume);
    std::string output = folder.path() + "/output.txt";
    pid_t pid = apptest::launchProgram(program, output);
    ASSERT_GT(pid, 0);
    bool running = waitForText(output, "Running...");
    bool booted = running && waitForText(output, "Boot script ran");
    kill(pid, SIGINT);
    EXPECT_EQ(waitExitWithin60s(pid), 0);
    std::string text = qetest::readFile(output);
    EXPECT_TRUE(running) << text;
    EXPECT_TRUE(booted) << text;
    EXPECT_EQ(text.find("Cannot mount"), std::string::npos) << text;
    EXPECT_NE(text.find("Clean up ok."), std::string::npos) << text;
}

// The same folder with a volume that does not mount: the start fails there, so the run above
// really read its storage from the volume.
TEST(QeApplicationProcess, AVolumeThatDoesNotMountFailsTheStart)
{
    const std::string volume = builtVolume();
    ASSERT_GT(volume.size(), 64u) << "no win_000.qfs in the build";
    std::string scrambled = volume;
    for (size_t i = 0; i < 64; ++i)
        scrambled[i] = char(~scrambled[i]);
    struct Case {
        const char* folder;
        const std::string* volume;
    };
    const Case cases[] = {
        {"app_volume_scrambled", &scrambled}, // its header fails the checks
        {"app_volume_missing", nullptr},      // no falling back to loose folders
    };
    for (const Case& c : cases) {
        apptest::FixtureFolder folder(c.folder);
        std::string program = placeVolumeRun(folder, c.volume);
        std::string output = folder.path() + "/output.txt";
        pid_t pid = apptest::launchProgram(program, output);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitExitWithin60s(pid), 1) << c.folder;
        std::string text = qetest::readFile(output);
        EXPECT_NE(text.find("Cannot mount the volume win_000.qfs"), std::string::npos) << text;
        EXPECT_EQ(text.find("Running..."), std::string::npos) << text;
        EXPECT_NE(text.find("Clean up ok."), std::string::npos) << text;
    }
}
