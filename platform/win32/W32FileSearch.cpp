// Folder search: the matches of a pattern are gathered at findFirstFile and handed out in turn.
#include "platform/win32/W32FileSearch.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"
#include "platform/win32/W32FolderCache.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace w32 {

// '*' any run, '?' one character; letters compared without regard to case.
static bool globNoCase(const char* pattern, const char* text)
{
    // The last '*' met, and the place in the text where the part after it was last tried.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text != '\0') {
        // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where
        // the text holds a '*' too.
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' ||
                   (*pattern != '\0' && tolower(static_cast<unsigned char>(*pattern)) ==
                                            tolower(static_cast<unsigned char>(*text)))) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            // On a mismatch the last '*' takes one more character and the rest of the pattern
            // starts over. "*.txt" on "a.b.txt" first tries the dot at index 1, fails at 'b', and
            // succeeds from the dot at index 3. Earlier stars need no second try.
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a", while "a?" doesn't.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// A snapshot of the matches, so later changes in the folder don't show. findFirstFile allocates it
// and findClose frees it.
struct Find {
    std::vector<FindData> entries;
    size_t next = 0;
};

namespace {

// Borrows locals of findFirstFile, so it is good only during the listFolder call.
struct FindContext {
    const std::string* folder;
    const char* pattern;
    std::vector<FindData>* entries;
};

// Returns true for skipped names as well, because false would end the listing.
bool collectMatch(void* context, const char* name)
{
    FindContext* c = static_cast<FindContext*>(context);
    // The length limit keeps the name and its terminator within kMaxPath bytes when it is copied
    // below.
    if (!globNoCase(c->pattern, name) || strlen(name) >= kMaxPath)
        return true;
    FindData data{};
    FileAttributeData attributes;
    std::string full = *c->folder + "/" + name;
    if (fileBackend().stat(full.c_str(), &attributes) != 0)
        return true; // gone meanwhile, or a dangling link
    data.attributes = attributes.attributes;
    data.size = attributes.size;
    memcpy(data.name, name, strlen(name) + 1);
    c->entries->push_back(data);
    return true;
}

} // namespace

FindHandle findFirstFile(const char* pattern, FindData* data)
{
    std::string s = toSystemPath(pattern);
    size_t slash = s.rfind('/');
    // "save\*.dat" splits into "save" and "*.dat", "/a*" into "/" and "a*", and a bare "*.dat"
    // searches the current folder.
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : s.substr(0, slash));
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    Find* find = new (std::nothrow) Find();
    if (find == nullptr) {
        fail(kErrorNotEnoughMemory);
        return nullptr;
    }
    uint32_t error = 0;
    std::string realFolder;
    if (!locate(folder.c_str(), false, &realFolder, &error)) {
        delete find;
        // locate reports a missing last component as file not found, but here that component is
        // the folder.
        fail(error == kErrorFileNotFound ? kErrorPathNotFound : error);
        return nullptr;
    }
    // Without wildcards one lookup replaces the listing, and at most one entry results.
    if (name.find_first_of("*?") == std::string::npos) {
        std::string real;
        FileAttributeData attributes;
        std::string full = realFolder + "/" + name;
        if (name.empty() || !locate(full.c_str(), false, &real, &error) ||
            (error = fileBackend().stat(real.c_str(), &attributes)) != 0) {
            delete find;
            // error is still 0 only when the name was empty, as in a pattern ending in a slash.
            fail(error != 0 ? error : kErrorFileNotFound);
            return nullptr;
        }
        FindData one{};
        one.attributes = attributes.attributes;
        one.size = attributes.size;
        // Returns the spelling found on disc: a search for "SAVE.DAT" can give "save.dat".
        std::string leaf = real.substr(real.rfind('/') + 1);
        snprintf(one.name, sizeof(one.name), "%s", leaf.c_str());
        find->entries.push_back(one);
    } else {
        FindContext context{&realFolder, name.c_str(), &find->entries};
        error = fileBackend().listFolder(realFolder.c_str(), &collectMatch, &context);
        if (error != 0) {
            delete find;
            fail(error);
            return nullptr;
        }
    }
    // An empty result is a failure, which leaves the caller no handle to close.
    if (find->entries.empty()) {
        delete find;
        fail(kErrorFileNotFound);
        return nullptr;
    }
    *data = find->entries[0];
    // Entry 0 has just been handed out, so findNextFile goes on from 1.
    find->next = 1;
    return find;
}

bool findNextFile(FindHandle find, FindData* data)
{
    if (find == nullptr)
        return fail(kErrorInvalidHandle);
    // Neither next nor *data changes at the end: further calls fail the same way, and the handle
    // must still be closed.
    if (find->next >= find->entries.size())
        return fail(kErrorNoMoreFiles);
    *data = find->entries[find->next++];
    return true;
}

bool findClose(FindHandle find)
{
    if (find == nullptr)
        return fail(kErrorInvalidHandle);
    // The handle dangles from here on; only null is caught by the checks.
    delete find;
    return true;
}

} // namespace w32
