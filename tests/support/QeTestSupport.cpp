#include "support/QeTestSupport.h"

#include "base/core/QeTypedValue.h"

#include <cstdio>
#include <filesystem>

#include <sys/wait.h>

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

int runCommand(const std::string& command, std::string* output)
{
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return -1;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0)
        output->append(chunk, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string valueText(const qevo::QeTypedValue* value)
{
    if (value == nullptr)
        return "<none>";
    char buffer[512];
    value->toText(buffer, sizeof(buffer));
    return buffer;
}

} // namespace qetest
