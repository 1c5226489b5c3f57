#include "support/QeTestSupport.h"

#include <filesystem>

namespace qetest {

std::string sourcePath(const char* relative)
{
    return std::string(QE_SOURCE_DIR) + "/" + relative;
}

std::string scratchDir(const char* name)
{
    std::filesystem::path p = std::filesystem::path(QE_BINARY_DIR) / "scratch" / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

} // namespace qetest
