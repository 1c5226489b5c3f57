// Helpers shared by the test programs.
#pragma once
#include <string>

namespace qevo {
class QeTypedValue;
}

namespace qetest {
// Absolute path of a file in the source tree (e.g. "data/system/config.xml").
std::string sourcePath(const char* relative);
// A fresh empty folder under the build tree for one test; removed and re-created on each call.
std::string scratchDir(const char* name);
// Runs a shell command, appending what it prints on stdout to *output; its exit status, or -1
// when it could not be run or did not exit.
int runCommand(const std::string& command, std::string* output);
// The value as text (at most 511 characters); "<none>" for null.
std::string valueText(const qevo::QeTypedValue* value);
} // namespace qetest
