// Local leaderboards in plain files the stand-in owns. A file is outside input (it may be cut
// short or edited by hand): every read checks the whole image before any entry is handed out,
// and every number is read within its type.
#include "platform/steam/SteamLeaderboardStore.h"

#include "platform/steam/SteamFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace steam {

namespace {

const char kHeader[] = "tumblewheel-leaderboard 1";

std::string s_folder; // set once before any board is read, by the hub process

std::string folderPath()
{
    if (!s_folder.empty())
        return s_folder;
    const std::string root = TumblewheelDataHome();
    return root.empty() ? root : root + "/user/leaderboards";
}

std::string filePath(const char* board)
{
    const std::string folder = folderPath();
    return folder.empty() ? folder : folder + "/" + board + ".txt";
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Reads a decimal number from data[*at] up to the next space or `end`; digits only, with a
// leading '-' when `negative` is allowed, within [low, high].
bool readNumber(const char* data, size_t end, size_t* at, bool negative, int64_t low, uint64_t high, uint64_t* magnitude,
                bool* isNegative)
{
    size_t i = *at;
    *isNegative = false;
    if (negative && i < end && data[i] == '-') {
        *isNegative = true;
        ++i;
    }
    const size_t first = i;
    uint64_t value = 0;
    for (; i < end && data[i] >= '0' && data[i] <= '9'; ++i) {
        const uint64_t digit = uint64_t(data[i] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (i == first || i - first > 20)
        return false;
    if (*isNegative ? value > uint64_t(-(low + 1)) + 1 : value > high)
        return false;
    *magnitude = value;
    *at = i;
    return true;
}

bool readSeparator(const char* data, size_t end, size_t* at)
{
    if (*at >= end || data[*at] != ' ')
        return false;
    ++*at;
    return true;
}

bool readInt32(const char* data, size_t end, size_t* at, int32_t* out)
{
    uint64_t magnitude;
    bool negative;
    if (!readNumber(data, end, at, true, INT32_MIN, INT32_MAX, &magnitude, &negative))
        return false;
    *out = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    return true;
}

// One line data[at, end) into *entry; false when anything in it is wrong.
bool parseLine(const char* data, size_t at, size_t end, LeaderboardEntry* entry)
{
    uint64_t value;
    bool negative;
    if (!readNumber(data, end, &at, false, 0, UINT64_MAX, &value, &negative) || value == 0)
        return false;
    entry->user = value;
    if (!readSeparator(data, end, &at) || !readInt32(data, end, &at, &entry->score) || !readSeparator(data, end, &at))
        return false;
    if (!readNumber(data, end, &at, false, 0, kLeaderboardDetailsMax, &value, &negative))
        return false;
    entry->detailCount = int32_t(value);
    for (int32_t d = 0; d < entry->detailCount; ++d)
        if (!readSeparator(data, end, &at) || !readInt32(data, end, &at, &entry->details[d]))
            return false;
    if (!readSeparator(data, end, &at) || end - at > size_t(kLeaderboardNameMax))
        return false;
    for (size_t i = at; i < end; ++i)
        if (isControl(static_cast<unsigned char>(data[i])))
            return false;
    memcpy(entry->name, data + at, end - at);
    entry->name[end - at] = 0;
    entry->rank = 0;
    return true;
}

void collect(void* context, const LeaderboardEntry& entry)
{
    static_cast<std::vector<LeaderboardEntry>*>(context)->push_back(entry);
}

// The board's entries in file order; MISSING, DAMAGED and IO leave the list empty.
LeaderboardFileStatus readBoard(const char* board, std::vector<LeaderboardEntry>* entries)
{
    entries->clear();
    const std::string path = filePath(board);
    if (!IsLeaderboardName(board) || path.empty())
        return LEADERBOARD_FILE_IO;
    std::string image;
    const int err = ReadFileImage(path, kLeaderboardFileBytes, &image);
    if (err == ENOENT)
        return LEADERBOARD_FILE_MISSING;
    if (err != 0)
        return LEADERBOARD_FILE_IO;
    return ParseLeaderboardFile(image.data(), image.size(), &collect, entries);
}

bool ranksBefore(LeaderboardSortMethod sort, int32_t a, int32_t b)
{
    return sort == LEADERBOARD_SORT_DESCENDING ? a > b : a < b;
}

// Rank order: by score, equal scores in file (upload) order.
void rank(LeaderboardSortMethod sort, std::vector<LeaderboardEntry>* entries)
{
    std::stable_sort(entries->begin(), entries->end(),
                     [sort](const LeaderboardEntry& a, const LeaderboardEntry& b) { return ranksBefore(sort, a.score, b.score); });
    for (size_t i = 0; i < entries->size(); ++i)
        (*entries)[i].rank = int32_t(i + 1);
}

// An uploaded name as a file keeps it: control characters replaced, and a name that fills its
// whole field (no terminator) cut to kLeaderboardNameMax bytes at a character boundary.
void storeName(const char (&name)[kLeaderboardNameMax + 1], char* out)
{
    size_t length = strnlen(name, kLeaderboardNameMax);
    if (length == size_t(kLeaderboardNameMax))
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    for (size_t i = 0; i < length; ++i)
        out[i] = isControl(static_cast<unsigned char>(name[i])) ? '?' : name[i];
    out[length] = 0;
}

} // namespace

std::string FormatLeaderboardFile(const LeaderboardEntry* entries, size_t count)
{
    std::string text = kHeader;
    text += '\n';
    char number[32];
    for (size_t i = 0; i < count; ++i) {
        const LeaderboardEntry& entry = entries[i];
        snprintf(number, sizeof(number), "%llu %d %d", static_cast<unsigned long long>(entry.user), entry.score,
                 entry.detailCount);
        text += number;
        for (int32_t d = 0; d < entry.detailCount; ++d) {
            snprintf(number, sizeof(number), " %d", entry.details[d]);
            text += number;
        }
        text += ' ';
        text += entry.name;
        text += '\n';
    }
    return text;
}

namespace {

LeaderboardFileStatus sendRanks(const std::vector<LeaderboardEntry>& ranked, int64_t first, int64_t last,
                                LeaderboardEntrySink sink, void* context)
{
    if (first < 1)
        first = 1;
    for (int64_t r = first; r <= last && r <= int64_t(ranked.size()); ++r)
        if (sink != nullptr)
            sink(context, ranked[size_t(r - 1)]);
    return LEADERBOARD_FILE_OK;
}

} // namespace

void SetLeaderboardFolder(const char* folder)
{
    s_folder = folder != nullptr ? folder : "";
}

bool IsLeaderboardName(const char* name)
{
    if (name == nullptr || name[0] == 0 || name[0] == '.')
        return false;
    for (int length = 0; name[length] != 0; ++length) {
        const char c = name[length];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (length >= kLeaderboardNameMax || !plain)
            return false;
    }
    return true;
}

LeaderboardFileStatus ParseLeaderboardFile(const char* data, size_t size, LeaderboardEntrySink sink, void* context)
{
    if (data == nullptr || size > kLeaderboardFileBytes)
        return LEADERBOARD_FILE_DAMAGED;
    const size_t headerSize = sizeof(kHeader) - 1;
    if (size < headerSize || memcmp(data, kHeader, headerSize) != 0)
        return LEADERBOARD_FILE_DAMAGED;
    if (headerSize < size && data[headerSize] != '\n')
        return LEADERBOARD_FILE_DAMAGED;
    // Pass 1 checks everything (a user listed twice included); pass 2 hands the entries out.
    std::vector<uint64_t> users;
    LeaderboardEntry entry;
    for (int pass = 0; pass < 2; ++pass) {
        size_t at = headerSize + (headerSize < size ? 1 : 0);
        while (at < size) {
            size_t end = at;
            while (end < size && data[end] != '\n')
                ++end;
            if (!parseLine(data, at, end, &entry))
                return LEADERBOARD_FILE_DAMAGED;
            if (pass == 0) {
                if (users.size() >= size_t(kLeaderboardFileEntries))
                    return LEADERBOARD_FILE_DAMAGED;
                users.push_back(entry.user);
            } else if (sink != nullptr) {
                sink(context, entry);
            }
            at = end + 1;
        }
        if (pass == 0) {
            std::sort(users.begin(), users.end());
            if (std::adjacent_find(users.begin(), users.end()) != users.end())
                return LEADERBOARD_FILE_DAMAGED;
        }
    }
    return LEADERBOARD_FILE_OK;
}

LeaderboardFileStatus UploadLeaderboardScore(const char* board, LeaderboardSortMethod sort,
                                             LeaderboardUploadMethod method, const LeaderboardEntry& entry,
                                             bool* changed)
{
    if (changed != nullptr)
        *changed = false;
    const std::string folder = folderPath();
    if (!IsLeaderboardName(board) || entry.user == 0 || entry.detailCount < 0 ||
        entry.detailCount > kLeaderboardDetailsMax || folder.empty() || !MakeFolders(folder))
        return LEADERBOARD_FILE_IO;
    std::vector<LeaderboardEntry> entries;
    const LeaderboardFileStatus status = readBoard(board, &entries);
    if (status == LEADERBOARD_FILE_IO)
        return status;
    const std::string path = filePath(board);
    if (status == LEADERBOARD_FILE_DAMAGED && rename(path.c_str(), (path + ".damaged").c_str()) != 0)
        return LEADERBOARD_FILE_IO;
    auto held = std::find_if(entries.begin(), entries.end(),
                             [&entry](const LeaderboardEntry& known) { return known.user == entry.user; });
    if (held != entries.end()) {
        if (method == LEADERBOARD_UPLOAD_KEEP_BEST && !ranksBefore(sort, entry.score, held->score))
            return LEADERBOARD_FILE_OK;
        entries.erase(held);
    } else if (entries.size() >= size_t(kLeaderboardFileEntries)) {
        return LEADERBOARD_FILE_IO;
    }
    LeaderboardEntry stored = entry;
    storeName(entry.name, stored.name);
    stored.rank = 0;
    entries.push_back(stored);
    if (!ReplaceFile(path, FormatLeaderboardFile(entries.data(), entries.size())))
        return LEADERBOARD_FILE_IO;
    if (changed != nullptr)
        *changed = true;
    return LEADERBOARD_FILE_OK;
}

LeaderboardFileStatus DownloadLeaderboardRange(const char* board, LeaderboardSortMethod sort, int first, int last,
                                               LeaderboardEntrySink sink, void* context)
{
    std::vector<LeaderboardEntry> entries;
    const LeaderboardFileStatus status = readBoard(board, &entries);
    if (status != LEADERBOARD_FILE_OK)
        return status;
    rank(sort, &entries);
    return sendRanks(entries, first, last, sink, context);
}

LeaderboardFileStatus DownloadLeaderboardAroundUser(const char* board, LeaderboardSortMethod sort, uint64_t user,
                                                    int before, int after, LeaderboardEntrySink sink, void* context)
{
    std::vector<LeaderboardEntry> entries;
    const LeaderboardFileStatus status = readBoard(board, &entries);
    if (status != LEADERBOARD_FILE_OK)
        return status;
    rank(sort, &entries);
    for (const LeaderboardEntry& entry : entries)
        if (entry.user == user)
            return sendRanks(entries, int64_t(entry.rank) + before, int64_t(entry.rank) + after, sink, context);
    return LEADERBOARD_FILE_OK;
}

LeaderboardFileStatus CountLeaderboardEntries(const char* board, int* count)
{
    std::vector<LeaderboardEntry> entries;
    const LeaderboardFileStatus status = readBoard(board, &entries);
    if (count != nullptr)
        *count = int(entries.size());
    return status;
}

bool ResetAllLeaderboards()
{
    const std::string folder = folderPath();
    return !folder.empty() && RemoveFolderAndFiles(folder);
}

} // namespace steam
