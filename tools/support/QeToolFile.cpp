// Whole-file reads and writes for the content tools.
#include "QeToolFile.h"

#include <cstdio>
#include <filesystem>

namespace qetool {

namespace {
template <typename Bytes>
bool readInto(const char* path, Bytes* out)
{
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return false;
    // Cleared only once the file is open: a failed open leaves *out as it was, a failed read
    // leaves the part already read.
    out->clear();
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        out->insert(out->end(), chunk, chunk + n);
    // fread gives 0 both at the end and on an error; ferror tells them apart and must be asked
    // before fclose.
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}
} // namespace

bool readFile(const char* path, std::vector<uint8_t>* out)
{
    return readInto(path, out);
}

bool readFile(const char* path, std::string* out)
{
    return readInto(path, out);
}

bool writeFile(const char* path, const void* data, size_t size)
{
    FILE* f = fopen(path, "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (fclose(f) != 0)
        ok = false;
    return ok;
}

bool isSafeRelativeName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return false;
    size_t start = 0;
    // The <= gives a trailing separator one more round: for "a/" start reaches 2, the step is
    // empty and the name is refused.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string step = name.substr(start, end - start);
        if (step.empty() || step == "." || step == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool resolveInside(const std::string& folder, const std::string& name, std::string* path)
{
    namespace fs = std::filesystem;
    if (!isSafeRelativeName(name))
        return false;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const fs::path joined = fs::path(folder) / name;
    // Weakly canonical follows links in the part that exists, so the file itself need not exist
    // yet.
    const fs::path target = fs::weakly_canonical(joined, ec);
    if (ec)
        return false;
    const fs::path rest = target.lexically_relative(root);
    // A rest starting with ".." lies outside the root, and "." is the root itself.
    if (rest.empty() || rest == "." || *rest.begin() == "..")
        return false;
    *path = target.string();
    return true;
}

bool hasNoLinkedStep(const std::string& folder, const std::string& name)
{
    namespace fs = std::filesystem;
    fs::path at = folder;
    for (const fs::path& step : fs::path(name)) {
        at /= step;
        std::error_code ec;
        // symlink_status looks at the link, not its target; a step that does not exist yet passes.
        if (fs::is_symlink(fs::symlink_status(at, ec)))
            return false;
    }
    return true;
}

} // namespace qetool
