// Lines are read field by field within their size; numbers are decimal digits (a '-' where the
// field may be negative) checked against their field's range before they are stored.
#include "platform/steam/SteamHubProtocol.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace steam {

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Fields of one line, one space apart.
struct FieldReader {
    const char* data;
    size_t end;
    size_t at = 0;

    FieldReader(const char* text, size_t size) : data(text), end(size)
    {
        if (end > 0 && data[end - 1] == '\n')
            --end;
    }
    bool atEnd() const { return at >= end; }
    // The next field, without its separator; false when none is left or it is empty.
    bool field(const char** start, size_t* length)
    {
        if (at >= end)
            return false;
        size_t stop = at;
        while (stop < end && data[stop] != ' ')
            ++stop;
        if (stop == at)
            return false;
        *start = data + at;
        *length = stop - at;
        at = stop < end ? stop + 1 : stop;
        return true;
    }
    bool word(const char* expected)
    {
        const char* start;
        size_t length;
        return field(&start, &length) && length == strlen(expected) && memcmp(start, expected, length) == 0;
    }
    bool number(int64_t low, int64_t high, int64_t* out)
    {
        const char* start;
        size_t length;
        if (!field(&start, &length) || length > 20)
            return false;
        size_t i = 0;
        const bool negative = start[0] == '-';
        if (negative)
            ++i;
        if (i == length)
            return false;
        uint64_t value = 0;
        for (; i < length; ++i) {
            if (start[i] < '0' || start[i] > '9' || value > (UINT64_MAX - 9) / 10)
                return false;
            value = value * 10 + uint64_t(start[i] - '0');
        }
        if (value > uint64_t(INT64_MAX))
            return false;
        const int64_t signedValue = negative ? -int64_t(value) : int64_t(value);
        if (signedValue < low || signedValue > high)
            return false;
        *out = signedValue;
        return true;
    }
    bool int32(int32_t* out)
    {
        int64_t value;
        if (!number(INT32_MIN, INT32_MAX, &value))
            return false;
        *out = int32_t(value);
        return true;
    }
    bool user(uint64_t* out)
    {
        const char* start;
        size_t length;
        if (!field(&start, &length) || length > 20)
            return false;
        uint64_t value = 0;
        for (size_t i = 0; i < length; ++i) {
            const uint64_t digit = uint64_t(start[i] - '0');
            if (start[i] < '0' || start[i] > '9' || value > (UINT64_MAX - digit) / 10)
                return false;
            value = value * 10 + digit;
        }
        *out = value;
        return value != 0;
    }
    bool board(char (&out)[kLeaderboardNameMax + 1])
    {
        const char* start;
        size_t length;
        if (!field(&start, &length) || length > size_t(kLeaderboardNameMax))
            return false;
        memcpy(out, start, length);
        out[length] = 0;
        return IsLeaderboardName(out);
    }
    // The rest of the line after its separator, which may hold spaces.
    bool rest(char (&out)[kLeaderboardNameMax + 1])
    {
        if (at == 0 || at > end || data[at - 1] != ' ')
            return false;
        const size_t length = end - at;
        if (length > size_t(kLeaderboardNameMax))
            return false;
        for (size_t i = at; i < end; ++i)
            if (isControl(static_cast<unsigned char>(data[i])))
                return false;
        memcpy(out, data + at, length);
        out[length] = 0;
        at = end;
        return true;
    }
};

bool readSort(FieldReader& reader, LeaderboardSortMethod* sort)
{
    int64_t value;
    if (!reader.number(LEADERBOARD_SORT_ASCENDING, LEADERBOARD_SORT_DESCENDING, &value))
        return false;
    *sort = LeaderboardSortMethod(value);
    return true;
}

// The line must end at its first '\n': a request or answer line holds no other.
bool oneLine(const char* data, size_t size)
{
    const void* newline = memchr(data, '\n', size);
    return newline == nullptr || static_cast<const char*>(newline) == data + size - 1;
}

void collect(void* context, const LeaderboardEntry& entry)
{
    static_cast<std::vector<LeaderboardEntry>*>(context)->push_back(entry);
}

std::string rowsAnswer(const std::vector<LeaderboardEntry>& ranked)
{
    const std::string image = FormatLeaderboardFile(ranked.data(), ranked.size());
    char line[64];
    snprintf(line, sizeof line, "rows %d %zu\n", ranked.empty() ? 1 : int(ranked[0].rank), image.size());
    return line + image;
}

} // namespace

std::string FormatHubRequest(const HubRequest& request)
{
    char text[64];
    std::string line;
    switch (request.kind) {
    case HUB_UPLOAD: {
        const LeaderboardEntry& entry = request.entry;
        snprintf(text, sizeof text, " %d %d %llu %d %d", int(request.sort), int(request.method),
                 static_cast<unsigned long long>(entry.user), int(entry.score), int(entry.detailCount));
        line = std::string("upload ") + request.board + text;
        for (int32_t d = 0; d < entry.detailCount && d < kLeaderboardDetailsMax; ++d) {
            snprintf(text, sizeof text, " %d", int(entry.details[d]));
            line += text;
        }
        line += ' ';
        for (size_t i = 0; i < sizeof(entry.name) && entry.name[i] != 0; ++i)
            line += isControl(static_cast<unsigned char>(entry.name[i])) ? '?' : entry.name[i];
        break;
    }
    case HUB_RANGE:
        snprintf(text, sizeof text, " %d %d %d", int(request.sort), int(request.first), int(request.last));
        line = std::string("range ") + request.board + text;
        break;
    case HUB_AROUND:
        snprintf(text, sizeof text, " %d %llu %d %d", int(request.sort), static_cast<unsigned long long>(request.user),
                 int(request.first), int(request.last));
        line = std::string("around ") + request.board + text;
        break;
    case HUB_COUNT:
        line = std::string("count ") + request.board;
        break;
    }
    return line + '\n';
}

bool ParseHubRequest(const char* line, size_t size, HubRequest* out)
{
    if (line == nullptr || size == 0 || size > kHubRequestMax || !oneLine(line, size))
        return false;
    HubRequest request;
    const char* verb;
    size_t verbLength;
    FieldReader reader(line, size);
    if (!reader.field(&verb, &verbLength))
        return false;
    const std::string name(verb, verbLength);
    int64_t value;
    if (name == "upload") {
        request.kind = HUB_UPLOAD;
        LeaderboardEntry& entry = request.entry;
        if (!reader.board(request.board) || !readSort(reader, &request.sort) ||
            !reader.number(LEADERBOARD_UPLOAD_KEEP_BEST, LEADERBOARD_UPLOAD_FORCE_UPDATE, &value))
            return false;
        request.method = LeaderboardUploadMethod(value);
        if (!reader.user(&entry.user) || !reader.int32(&entry.score) || !reader.number(0, kLeaderboardDetailsMax, &value))
            return false;
        entry.detailCount = int32_t(value);
        for (int32_t d = 0; d < entry.detailCount; ++d)
            if (!reader.int32(&entry.details[d]))
                return false;
        if (!reader.rest(entry.name))
            return false;
    } else if (name == "range" || name == "around") {
        request.kind = name == "range" ? HUB_RANGE : HUB_AROUND;
        if (!reader.board(request.board) || !readSort(reader, &request.sort))
            return false;
        if (request.kind == HUB_AROUND && !reader.user(&request.user))
            return false;
        if (!reader.int32(&request.first) || !reader.int32(&request.last) || !reader.atEnd())
            return false;
    } else if (name == "count") {
        request.kind = HUB_COUNT;
        if (!reader.board(request.board) || !reader.atEnd())
            return false;
    } else {
        return false;
    }
    *out = request;
    return true;
}

std::string AnswerHubRequest(const char* line, size_t size)
{
    HubRequest request;
    if (!ParseHubRequest(line, size, &request))
        return "refused\n";
    std::vector<LeaderboardEntry> entries;
    LeaderboardFileStatus status = LEADERBOARD_FILE_OK;
    switch (request.kind) {
    case HUB_UPLOAD: {
        HubUploadAnswer answer;
        DownloadLeaderboardAroundUser(request.board, request.sort, request.entry.user, 0, 0, &collect, &entries);
        answer.previousRank = entries.empty() ? 0 : entries[0].rank;
        answer.success = UploadLeaderboardScore(request.board, request.sort, request.method, request.entry, &answer.changed) ==
                         LEADERBOARD_FILE_OK;
        entries.clear();
        DownloadLeaderboardAroundUser(request.board, request.sort, request.entry.user, 0, 0, &collect, &entries);
        answer.newRank = entries.empty() ? 0 : entries[0].rank;
        char text[64];
        snprintf(text, sizeof text, "uploaded %d %d %d %d\n", answer.success ? 1 : 0, answer.changed ? 1 : 0,
                 int(answer.previousRank), int(answer.newRank));
        return text;
    }
    case HUB_RANGE:
        status = DownloadLeaderboardRange(request.board, request.sort, request.first, request.last, &collect, &entries);
        break;
    case HUB_AROUND:
        status = DownloadLeaderboardAroundUser(request.board, request.sort, request.user, request.first, request.last,
                                               &collect, &entries);
        break;
    case HUB_COUNT: {
        int count = 0;
        CountLeaderboardEntries(request.board, &count);
        return "count " + std::to_string(count) + "\n";
    }
    }
    // A board not made yet, or set aside as damaged, has no rows.
    if (status == LEADERBOARD_FILE_IO)
        return "refused\n";
    return rowsAnswer(entries);
}

bool ParseHubUploadAnswer(const char* data, size_t size, HubUploadAnswer* out)
{
    if (data == nullptr || size == 0 || size > 64 || !oneLine(data, size))
        return false;
    FieldReader reader(data, size);
    int64_t success, changed;
    HubUploadAnswer answer;
    if (!reader.word("uploaded") || !reader.number(0, 1, &success) || !reader.number(0, 1, &changed) ||
        !reader.int32(&answer.previousRank) || !reader.int32(&answer.newRank) || !reader.atEnd() ||
        answer.previousRank < 0 || answer.newRank < 0)
        return false;
    answer.success = success != 0;
    answer.changed = changed != 0;
    *out = answer;
    return true;
}

bool ParseHubCount(const char* data, size_t size, int* count)
{
    if (data == nullptr || size == 0 || size > 64 || !oneLine(data, size))
        return false;
    FieldReader reader(data, size);
    int64_t value;
    if (!reader.word("count") || !reader.number(0, kLeaderboardFileEntries, &value) || !reader.atEnd())
        return false;
    *count = int(value);
    return true;
}

bool ParseHubRows(const char* data, size_t size, LeaderboardEntrySink sink, void* context)
{
    if (data == nullptr || size > kHubAnswerMax)
        return false;
    const void* newline = memchr(data, '\n', size < 64 ? size : 64);
    if (newline == nullptr)
        return false;
    const size_t lineSize = size_t(static_cast<const char*>(newline) - data) + 1;
    FieldReader reader(data, lineSize);
    int64_t firstRank, bytes;
    if (!reader.word("rows") || !reader.number(1, INT32_MAX - kLeaderboardFileEntries, &firstRank) ||
        !reader.number(0, int64_t(kLeaderboardFileBytes), &bytes) || !reader.atEnd() || size - lineSize != size_t(bytes))
        return false;
    std::vector<LeaderboardEntry> entries;
    if (ParseLeaderboardFile(data + lineSize, size_t(bytes), &collect, &entries) != LEADERBOARD_FILE_OK)
        return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].rank = int32_t(firstRank + int64_t(i));
        if (sink != nullptr)
            sink(context, entries[i]);
    }
    return true;
}

} // namespace steam
