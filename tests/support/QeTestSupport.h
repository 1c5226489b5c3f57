// Helpers shared by the test programs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sched.h>

namespace qevo {
class QeTypedValue;
}

namespace qetest {
// The source tree's and the build tree's absolute paths.
std::string sourceDir();
std::string binaryDir();
// Absolute path of a file in the source tree (e.g. "data/system/config.xml").
std::string sourcePath(const char* relative);
// A fresh empty folder under the build tree for one test; removed and re-created on each call.
// Removed again when the test passes (outside a test: when the program's tests all passed), if the
// program called removeScratchAfterTests; QE_KEEP_SCRATCH in the environment keeps every folder.
std::string scratchDir(const char* name);
// Installs the listener that removes scratchDir's folders; the test main calls it once.
void removeScratchAfterTests();
// Runs a shell command, appending what it prints on stdout to *output; its exit status, or -1
// when it could not be run or did not exit.
int runCommand(const std::string& command, std::string* output);
// Absolute path of a file the build made (e.g. "packs/testpack/win_000.qfs").
std::string binaryPath(const char* relative);
// Path of a content tool built in this tree (e.g. "xml2bxml").
std::string toolPath(const char* name);
// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
std::vector<uint8_t> readBytes(const std::string& path);
// Creates or replaces the file with the bytes, creating its folders first.
void writeFile(const std::string& path, const void* data, size_t size);
void writeFile(const std::string& path, const std::string& bytes);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The waits below last `seconds`, times a build's factor for sanitizers that run slower than the
// address sanitizer (ThreadSanitizer: 5); waitSeconds gives that time for a wait of a test's own.
int waitSeconds(int seconds);
// Polls every 100 ms, up to `seconds`, until the file holds `text`; false when it never did.
bool waitForFileText(const std::string& path, const char* text, int seconds = 60);
// Polls every millisecond, up to `seconds`, until `condition` holds; false when it never did.
// Tests wait this way on another thread's state, never for a fixed time.
bool waitUntil(const std::function<bool()>& condition, int seconds = 30);
// The child's exit status, or 128 + its signal. A child still running after `seconds` is killed
// (137).
int waitChildExit(int pid, int seconds = 60);
// Processor time used so far by every thread of this process, in seconds.
double processCpuSeconds();
// While it lives, the calling thread runs on one processor only (the first it was allowed);
// release() or its end gives back the set it had. held() is false when the system refused.
class OneProcessorHold {
public:
    OneProcessorHold();
    ~OneProcessorHold();
    bool held() const { return holding; }
    bool release(); // false when the old set could not be given back
    OneProcessorHold(const OneProcessorHold&) = delete;
    OneProcessorHold& operator=(const OneProcessorHold&) = delete;

private:
    cpu_set_t before;
    bool holding;
};
// The value as text (at most 511 characters); "<none>" for null. In qe_test_values (it needs
// qevo_base), not qe_test_support.
std::string valueText(const qevo::QeTypedValue* value);
} // namespace qetest
