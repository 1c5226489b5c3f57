// Case-insensitive name lookup and the cache of folder listings it reads.
#include "platform/win32/W32FolderCache.h"

#include "platform/win32/W32File.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace w32 {

std::string toSystemPath(const char* path)
{
    std::string s = path != nullptr ? path : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

static bool equalNoCase(const std::string& a, const char* b)
{
    size_t n = a.size();
    if (strlen(b) != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

struct FolderNames {
    uint64_t stamp;
    std::vector<std::string> names;
};

// Listings of folders looked into after a miss, kept while their stamp does not change.
class FolderCache {
public:
    // The name in `folder` equal to `name` without regard to case; false when none.
    // knownStamp: the folder's stamp from a stat just made (0: ask the backend).
    bool findNoCase(const std::string& folder, const std::string& name, std::string* found, uint64_t knownStamp)
    {
        FileBackend& b = fileBackend();
        uint64_t stamp = knownStamp != 0 ? knownStamp : b.folderStamp(folder.c_str());
        std::lock_guard<std::mutex> guard(lock);
        auto it = folders.find(folder);
        if (it == folders.end() || it->second.stamp != stamp || stamp == 0) {
            FolderNames fresh;
            fresh.stamp = stamp;
            if (b.listFolder(folder.c_str(), &collect, &fresh.names) != 0)
                return false;
            if (folders.size() >= kMaxFolders)
                folders.clear();
            it = folders.insert_or_assign(folder, std::move(fresh)).first;
        }
        for (const std::string& n : it->second.names) {
            if (equalNoCase(n, name.c_str())) {
                *found = n;
                return true;
            }
        }
        return false;
    }

    // The nearest folder above `path` whose listing is held under a settled stamp: *cut is the
    // index of the "/" that ends it, *holds whether the name after it is in the listing as
    // written, *stamp the stamp it was taken under. False when there is none, or when a name
    // on the way cannot be judged by a listing ("", ".", "..").
    bool nearestKept(const std::string& path, size_t* cut, bool* holds, uint64_t* stamp)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (folders.empty())
            return false;
        std::string_view s(path);
        for (size_t c = s.rfind('/'); c != std::string_view::npos; c = c > 0 ? s.rfind('/', c - 1) : s.npos) {
            size_t end = s.find('/', c + 1);
            std::string_view name = s.substr(c + 1, end == s.npos ? s.npos : end - c - 1);
            if (name.empty() || name == "." || name == "..")
                return false;
            auto it = folders.find(s.substr(0, c + 1));
            if (it == folders.end() || (it->second.stamp & kFolderStampSettled) == 0)
                continue;
            *cut = c;
            *stamp = it->second.stamp;
            *holds = std::find(it->second.names.begin(), it->second.names.end(), name) != it->second.names.end();
            return true;
        }
        return false;
    }

    void forget(const std::string& folder)
    {
        std::lock_guard<std::mutex> guard(lock);
        folders.erase(folder);
    }

private:
    static bool collect(void* context, const char* name)
    {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
        return true;
    }
    static constexpr size_t kMaxFolders = 256;
    std::mutex lock;
    std::map<std::string, FolderNames, std::less<>> folders;
};

FolderCache s_folderCache;

} // namespace

// A path whose name is missing from a folder's kept listing, while that folder's stamp still
// holds, is not there as written: the search can start at that folder, one stat in all. The
// nearest kept folder above the path decides; a kept folder that holds the name, or one that
// changed, leaves the search to the ordinary way. True with the folder (ending in "/"), the
// index of the name after it and the folder's stamp.
static bool startAtKeptFolder(const std::string& s, std::string* folder, size_t* next, uint64_t* stamp)
{
    size_t cut = 0;
    bool holds = false;
    uint64_t keptStamp = 0;
    if (!s_folderCache.nearestKept(s, &cut, &holds, &keptStamp) || holds)
        return false;
    std::string key = s.substr(0, cut + 1);
    FileAttributeData data;
    if (fileBackend().stat(cut > 0 ? s.substr(0, cut).c_str() : "/", &data) != 0 || data.folderStamp != keptStamp) {
        s_folderCache.forget(key);
        return false;
    }
    *folder = key;
    *next = cut + 1;
    *stamp = keptStamp;
    return true;
}

bool locate(const char* path, bool allowMissingLast, std::string* out, uint32_t* error, FileAttributeData* attributes)
{
    if (attributes != nullptr)
        attributes->attributes = kInvalidFileAttributes;
    std::string s = toSystemPath(path);
    if (s.empty()) {
        *error = kErrorPathNotFound;
        return false;
    }
    FileAttributeData data;
    std::string current = s[0] == '/' ? "/" : "";
    size_t i = s[0] == '/' ? 1 : 0;
    bool firstKnownMissing = false; // the component after `current` is known missing as written
    uint64_t currentStamp = 0;      // of `current`, when its stat told
    if (startAtKeptFolder(s, &current, &i, &currentStamp)) {
        firstKnownMissing = true;
    } else {
        uint32_t err = fileBackend().stat(s.c_str(), &data);
        if (err == 0) {
            *out = s;
            if (attributes != nullptr)
                *attributes = data;
            return true;
        }
        if (err != kErrorFileNotFound && err != kErrorPathNotFound) {
            *error = err;
            return false;
        }
    }
    // Step back to the deepest folder that exists as written (every folder above it exists
    // too), so only the components after it are looked up; usually just the last one.
    for (size_t cut = s.rfind('/'); !firstKnownMissing && cut != std::string::npos && cut > 0;
         cut = s.rfind('/', cut - 1)) {
        std::string prefix = s.substr(0, cut);
        if (fileBackend().stat(prefix.c_str(), &data) == 0) {
            current = prefix + "/";
            i = cut + 1;
            firstKnownMissing = true;
            currentStamp = data.folderStamp;
            break;
        }
    }
    // Walk the components; a missing one is looked for without regard to case.
    bool found = false;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos)
            j = s.size();
        std::string component = s.substr(i, j - i);
        bool last = j >= s.size();
        if (!component.empty()) {
            std::string candidate = current + component;
            found = !firstKnownMissing && fileBackend().stat(candidate.c_str(), &data) == 0;
            firstKnownMissing = false;
            if (!found) {
                std::string real;
                std::string folder = current.empty() ? "." : current;
                if (component != "." && component != ".." &&
                    s_folderCache.findNoCase(folder, component, &real, currentStamp)) {
                    candidate = current + real;
                } else if (last && allowMissingLast) {
                    *out = candidate;
                    return true;
                } else {
                    *error = last ? kErrorFileNotFound : kErrorPathNotFound;
                    return false;
                }
            }
            current = candidate;
            currentStamp = found ? data.folderStamp : 0;
            if (!last)
                current += '/';
        } else if (last) {
            break;
        }
        i = j + 1;
    }
    *out = current;
    if (found && attributes != nullptr)
        *attributes = data;
    return true;
}

} // namespace w32
