// Helpers shared by the test programs.
#pragma once
#include <string>

namespace qetest {
// Absolute path of a file in the source tree (e.g. "data/system/config.xml").
std::string sourcePath(const char* relative);
// A fresh empty folder under the build tree for one test; removed and re-created on each call.
std::string scratchDir(const char* name);
} // namespace qetest
