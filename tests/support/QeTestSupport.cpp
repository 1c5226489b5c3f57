/*
 * Finds files in the source and build trees, runs commands and children, waits with time limits
 * and keeps per-test scratch folders. scratchDir records each folder it makes in one of two lists,
 * and the listener that removeScratchAfterTests installs empties them as tests and the program
 * end; without that listener the folders simply stay. The two polling waits and waitChildExit pass
 * their limit through waitSeconds, so one build setting stretches them together. The scratch lists
 * have no lock.
 */
#include "support/QeTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>

namespace qetest {

std::string sourceDir()
{
    return QE_SOURCE_DIR;
}

std::string binaryDir()
{
    return QE_BINARY_DIR;
}

std::string sourcePath(const char* relative)
{
    return std::string(QE_SOURCE_DIR) + "/" + relative;
}

double processCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Affinity here belongs to the calling thread (pid 0), so the object must be released or destroyed
// on the thread that made it. If the old set cannot be read or the new one is refused, holding
// stays false and release() has nothing to undo.
OneProcessorHold::OneProcessorHold() : holding(false)
{
    CPU_ZERO(&before);
    if (sched_getaffinity(0, sizeof(before), &before) != 0)
        return;
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &before))
        ++core;
    if (core == CPU_SETSIZE)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    holding = sched_setaffinity(0, sizeof(one), &one) == 0;
}

OneProcessorHold::~OneProcessorHold()
{
    release();
}

bool OneProcessorHold::release()
{
    if (!holding)
        return true;
    // Cleared before the call, so the old set is given back at most once: after an explicit
    // release() the destructor does nothing.
    holding = false;
    return sched_setaffinity(0, sizeof(before), &before) == 0;
}

std::string binaryPath(const char* relative)
{
    return std::string(QE_BINARY_DIR) + "/" + relative;
}

namespace {
// Folders scratchDir made: those of the running test, and those made outside any test (a suite's
// set-up), which later tests of the program may still read.
std::vector<std::filesystem::path>& testScratch()
{
    static std::vector<std::filesystem::path> folders;
    return folders;
}

std::vector<std::filesystem::path>& programScratch()
{
    static std::vector<std::filesystem::path> folders;
    return folders;
}

// The list is emptied even when the folders are kept; otherwise the next passing test would delete
// the folders of an earlier failed one.
void removeFolders(std::vector<std::filesystem::path>& folders, bool keep)
{
    if (!keep) {
        for (const std::filesystem::path& p : folders) {
            std::error_code ignored; // a folder a child process still holds stays; the next run clears it
            std::filesystem::remove_all(p, ignored);
        }
    }
    folders.clear();
}

// The suite leaves no files behind in the build tree: a test's folders go when it passes, the
// program's when every test passed; a failure keeps them to look at, as QE_KEEP_SCRATCH keeps all.
class ScratchCleaner : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override
    {
        removeFolders(testScratch(), keepAll() || test.result()->Failed());
    }
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        removeFolders(programScratch(), keepAll() || unit.Failed());
    }
    static bool keepAll() { return std::getenv("QE_KEEP_SCRATCH") != nullptr; }
};
} // namespace

std::string scratchDir(const char* name)
{
    std::filesystem::path p = std::filesystem::path(QE_BINARY_DIR) / "scratch" / name;
    // ctest may run each test in a process of its own, in parallel: one folder per test, so two
    // tests of a suite never clear or overwrite each other's files.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // There is no current test during a suite's set-up, so the folder is then just scratch/<name>
    // and goes on the program's list.
    if (test != nullptr) {
        std::string leaf = std::string(test->test_suite_name()) + "." + test->name();
        // Parameterised tests have slashes in their names: "Sizes/Pack.Reads/0" becomes the single
        // folder "Sizes_Pack.Reads_0" instead of three nested ones.
        for (char& c : leaf)
            c = c == '/' ? '_' : c;
        p /= leaf;
    }
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    (test != nullptr ? testScratch() : programScratch()).push_back(p);
    return p.string();
}

void removeScratchAfterTests()
{
    // GoogleTest's listener list takes ownership and deletes the cleaner.
    testing::UnitTest::GetInstance()->listeners().Append(new ScratchCleaner);
}

int runCommand(const std::string& command, std::string* output)
{
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return -1;
    char chunk[4096];
    size_t n;
    // Reads to end of file before pclose, so a command with much output never stalls on a full
    // pipe. Only stdout is piped; stderr goes where the test's own does.
    while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0)
        output->append(chunk, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string toolPath(const char* name)
{
    return std::string(QE_BINARY_DIR) + "/tools/" + name;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const void* data, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

void writeFile(const std::string& path, const std::string& bytes)
{
    writeFile(path, bytes.data(), bytes.size());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    writeFile(path, bytes.data(), bytes.size());
}

#ifndef QE_TEST_WAIT_SCALE
#define QE_TEST_WAIT_SCALE 1
#endif

int waitSeconds(int seconds)
{
    return seconds * QE_TEST_WAIT_SCALE;
}

// A missing file reads as empty, so this can also wait for a file not yet created. With 60 seconds
// and a scale of 1 it makes 600 polls, then one last read after the final sleep.
bool waitForFileText(const std::string& path, const char* text, int seconds)
{
    seconds = waitSeconds(seconds);
    for (int i = 0; i < seconds * 10; ++i) {
        if (readFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return readFile(path).find(text) != std::string::npos;
}

bool waitUntil(const std::function<bool()>& condition, int seconds)
{
    seconds = waitSeconds(seconds);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        // The condition is asked once more past the limit, since it may have come true while this
        // thread was not running.
        if (std::chrono::steady_clock::now() >= limit)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int waitChildExit(int pid, int seconds)
{
    seconds = waitSeconds(seconds);
    int status = 0;
    for (int i = 0; i < seconds * 10; ++i) {
        // WNOHANG gives 0 while the child runs. A match also reaps it, so the pid must not be
        // waited for again.
        if (waitpid(pid_t(pid), &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_t(pid), SIGKILL);
    // Blocks until the killed child is reaped, leaving no zombie. A child that ended just before
    // the kill still reports its own status, not 137.
    waitpid(pid_t(pid), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace qetest
