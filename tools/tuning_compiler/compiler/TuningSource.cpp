// Reading tuning sources and checking their names, and writing the game-value file.
#include "TuningSource.h"

#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRecords.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

namespace qetool {

namespace {

// Reads tuning source lines into a flat list of named values plus the collections and records they
// belong to, then checks the names and writes the values out as bytes. readTuningSource cuts the
// text into lines and hands each to a SourceReader, whose stack of open frames decides what a line
// may be and which path goes before a name. Written and generated values both go through addValue,
// so name length and text are checked in one place. A set can take several sources, so
// checkTuningNames belongs after the last one and before writeGameValueFile, which stores hashes
// instead of names.
struct KindWord {
    const char* word;
    uint8_t kind;
};

// Read in both directions, by parseKind from word to number and by tuningKindName back, so one
// entry here serves sources, schemas, messages and dumps.
const KindWord kKindWords[] = {
    {"int", game::GAME_RECORD_INT},           {"float", game::GAME_RECORD_FLOAT},
    {"string", game::GAME_RECORD_STRING},     {"bool", game::GAME_RECORD_BOOL},
    {"flag", game::GAME_RECORD_FLAG},         {"intlist", game::GAME_RECORD_INT_LIST},
    {"floatlist", game::GAME_RECORD_FLOAT_LIST}, {"graph", game::GAME_RECORD_GRAPH},
    {"curve", game::GAME_RECORD_CURVE},       {"colour", game::GAME_RECORD_COLOUR},
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Splits off the next blank-separated word; false when none is left.
bool nextWord(const std::string& line, size_t* pos, std::string* word)
{
    size_t p = *pos;
    while (p < line.size() && isBlank(line[p]))
        ++p;
    if (p == line.size())
        return false;
    // A name with blanks in it ("Fog Start Low") is written in quotes; no escapes inside.
    if (line[p] == '"') {
        const size_t close = line.find('"', p + 1);
        // The quotes count only if there is text between them and the closing one ends the word.
        // In "Fog Start Low" float 40 the closing quote is at 14, the word is the 13 characters
        // before it and *pos becomes 15. In "ab"c the quotes stay part of a plain word, which
        // validName refuses as a name.
        if (close != std::string::npos && close > p + 1 && (close + 1 == line.size() || isBlank(line[close + 1]))) {
            *word = line.substr(p + 1, close - p - 1);
            *pos = close + 1;
            return true;
        }
    }
    const size_t start = p;
    while (p < line.size() && !isBlank(line[p]))
        ++p;
    *word = line.substr(start, p - start);
    *pos = p;
    return true;
}

// The rest of the line as a value text: trimmed, or a "..." text with \" and \\ escapes.
bool restText(const std::string& line, size_t pos, std::string* text, std::string* what)
{
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    size_t end = line.size();
    while (end > pos && isBlank(line[end - 1]))
        --end;
    text->clear();
    // Only a quote in first place starts the escape handling. Other text is taken as it stands, so
    // a # after a value belongs to the text and starts no comment. If nothing is left on the line,
    // the text is empty and the call still succeeds.
    if (pos == end || line[pos] != '"') {
        *text = line.substr(pos, end - pos);
        return true;
    }
    for (size_t p = pos + 1; p < end; ++p) {
        char c = line[p];
        // Consuming the escaped character here keeps an escaped quote from closing the text. A
        // backslash before another character stays, so \n is kept as two characters.
        if (c == '\\' && p + 1 < end && (line[p + 1] == '"' || line[p + 1] == '\\')) {
            text->push_back(line[++p]);
        } else if (c == '"') {
            if (p + 1 != end) {
                *what = "characters after the closing quote";
                return false;
            }
            return true;
        } else {
            text->push_back(c);
        }
    }
    *what = "text without its closing quote";
    return false;
}

bool parseKind(const std::string& word, uint8_t* kind)
{
    for (const KindWord& k : kKindWords) {
        if (word == k.word) {
            *kind = k.kind;
            return true;
        }
    }
    if (word.size() > 4 && word.compare(0, 4, "kind") == 0 && word.size() <= 7) {
        char* end = nullptr;
        const long n = strtol(word.c_str() + 4, &end, 10);
        // strtol would also take a sign, so the character after "kind" must be a digit. kind255
        // passes, while kind256 and kind-1 do not.
        if (*end == '\0' && n >= 0 && n <= 255 && isdigit(static_cast<unsigned char>(word[4]))) {
            *kind = static_cast<uint8_t>(n);
            return true;
        }
    }
    return false;
}

bool validName(const std::string& name)
{
    if (name.empty() || name.front() == '.' || name.back() == '.')
        return false;
    for (char c : name) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == ' '))
            return false;
    }
    // Blanks only inside a part ("Fog Start Low"), never around a point.
    return name.find("..") == std::string::npos && name.find(" .") == std::string::npos &&
           name.find(". ") == std::string::npos && name.front() != ' ' && name.back() != ' ';
}

bool readInteger(const std::string& text, long long low, long long high, long long* out)
{
    if (text.empty())
        return false;
    // strtoll reports overflow through errno but doesn't clear it on success, so a leftover error
    // would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long n = strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || n < low || n > high)
        return false;
    *out = n;
    return true;
}

bool readNumber(const std::string& text, double* out)
{
    // strtod skips leading blanks, so this test is what refuses the second item of the floatlist
    // "1, 2".
    if (text.empty() || isBlank(text[0]))
        return false;
    char* end = nullptr;
    *out = strtod(text.c_str(), &end);
    return *end == '\0';
}

// The comma-separated items of a list text, as the game cuts them (but never cut short here).
std::vector<std::string> listItems(const std::string& text)
{
    // Empty text gives one empty item, and a trailing comma gives an empty last one. The number
    // readers refuse empty text, so neither "" nor "1," passes as a list.
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

// One open collection or record. The collection is held as an index because set->collections may
// move its elements when a nested one is added. A record's frame repeats the index of its
// collection, and the two sorts of frame alternate, starting with a collection at the bottom.
struct Frame {
    bool isRecord;
    size_t collection;
};

class SourceReader {
public:
    SourceReader(const char* fileName, TuningSet* set) : fileName(fileName), set(set) {}
    bool line(const std::string& text, uint32_t number, std::string* what);
    bool finish(std::string* what);

private:
    bool addValue(const std::string& name, uint8_t kind, const std::string& text, std::string* what);
    std::string here() const { return fileName + ":" + std::to_string(lineNumber); }

    std::string fileName;
    TuningSet* set;
    std::vector<Frame> frames;
    uint32_t lineNumber = 0;
};

bool SourceReader::addValue(const std::string& name, uint8_t kind, const std::string& text, std::string* what)
{
    if (name.size() > kTuningMaxName) {
        *what = "name longer than 127 characters: " + name;
        return false;
    }
    if (!tuningTextFitsKind(kind, text)) {
        *what = "\"" + text + "\" does not read as " + tuningKindName(kind) + " (" + name + ")";
        return false;
    }
    set->values.push_back(TuningValue{name, kind, text, here()});
    // The innermost open record is the last of its collection, because a new record can't start
    // until the earlier one is closed. The value is kept by index, since set->values may move as
    // it grows.
    if (!frames.empty() && frames.back().isRecord)
        set->collections[frames.back().collection].records.back().fields.push_back(set->values.size() - 1);
    return true;
}

bool SourceReader::line(const std::string& text, uint32_t number, std::string* what)
{
    lineNumber = number;
    if (text.size() > kTuningMaxLine) {
        *what = "line longer than 4096 characters";
        return false;
    }
    // The number parsers and strcasecmp stop at a zero byte, so they would accept a text with
    // anything behind it.
    if (text.find('\0') != std::string::npos) {
        *what = "zero byte in the line";
        return false;
    }
    size_t pos = 0;
    std::string first;
    if (!nextWord(text, &pos, &first) || first[0] == '#')
        return true;
    const bool inRecord = !frames.empty() && frames.back().isRecord;
    const bool inCollection = !frames.empty() && !frames.back().isRecord;
    std::string a, b, rest;
    // The statement words are tested before value names, so a value line can't start with the name
    // end, collection or record, not even in quotes.
    if (first == "end") {
        if (nextWord(text, &pos, &a)) {
            *what = "\"end\" takes nothing after it";
            return false;
        }
        if (frames.empty()) {
            *what = "\"end\" with nothing open";
            return false;
        }
        const Frame frame = frames.back();
        // The frame is popped before the count is added, so the count of a nested collection
        // becomes a field of the record around it. Closing collection C of record a.B_0 after
        // three records adds a.B_0._C_instancecount_ with the text 3.
        frames.pop_back();
        if (!frame.isRecord) {
            const TuningCollection& c = set->collections[frame.collection];
            return addValue(c.prefix + "._" + c.type + "_instancecount_", game::GAME_RECORD_INT,
                            std::to_string(c.records.size()), what);
        }
        return true;
    }
    if (first == "collection") {
        if (frames.size() >= kTuningMaxDepth) {
            *what = "collections nested deeper than 16";
            return false;
        }
        TuningCollection c;
        if (inCollection) {
            *what = "a collection directly inside a collection (open a record first)";
            return false;
        }
        if (inRecord) {
            if (!nextWord(text, &pos, &a) || nextWord(text, &pos, &b) || !validName(a) || a.find('.') != std::string::npos) {
                *what = "a nested collection takes one record type name";
                return false;
            }
            // The frame below an open record is that of its collection. This reference is good
            // only until the push_back further down, which may move the collections, so c takes
            // copies first. Inside record a.B_0 a collection C gets the prefix a.B_0 but the type
            // path a.B.C, without the number, which is the form schema paths are compared with.
            const TuningCollection& parent = set->collections[frames[frames.size() - 2].collection];
            c.prefix = parent.records.back().path;
            c.type = a;
            c.typePath = parent.typePath + "." + a;
        } else {
            if (!nextWord(text, &pos, &a) || !nextWord(text, &pos, &b) || nextWord(text, &pos, &rest) ||
                !validName(a) || !validName(b) || b.find('.') != std::string::npos) {
                *what = "a collection takes a dotted prefix and a record type name";
                return false;
            }
            c.prefix = a;
            c.type = b;
            c.typePath = a + "." + b;
        }
        set->collections.push_back(c);
        frames.push_back(Frame{false, set->collections.size() - 1});
        return true;
    }
    if (first == "record") {
        if (!inCollection) {
            *what = "a record outside a collection";
            return false;
        }
        if (frames.size() >= kTuningMaxDepth) {
            *what = "records nested deeper than 16";
            return false;
        }
        std::string metadata;
        if (!restText(text, pos, &metadata, what))
            return false;
        TuningCollection& c = set->collections[frames.back().collection];
        TuningRecord r;
        r.path = c.prefix + "." + c.type + "_" + std::to_string(c.records.size());
        c.records.push_back(r);
        // The frame goes on the stack before _metadata_ is added, which makes that value the first
        // entry in the record's fields.
        frames.push_back(Frame{true, frames.back().collection});
        return addValue(r.path + "._metadata_", game::GAME_RECORD_STRING, metadata, what);
    }
    if (inCollection) {
        *what = "a value directly inside a collection (open a record first)";
        return false;
    }
    uint8_t kind = 0;
    if (!validName(first)) {
        *what = "not a value name: " + first;
        return false;
    }
    if (!nextWord(text, &pos, &a) || !parseKind(a, &kind)) {
        *what = "unknown kind after " + first;
        return false;
    }
    std::string value;
    if (!restText(text, pos, &value, what))
        return false;
    const std::string name = inRecord ? set->collections[frames.back().collection].records.back().path + "." + first : first;
    return addValue(name, kind, value, what);
}

bool SourceReader::finish(std::string* what)
{
    if (!frames.empty()) {
        *what = frames.back().isRecord ? "record not closed by \"end\"" : "collection not closed by \"end\"";
        return false;
    }
    return true;
}

} // namespace

std::string tuningKindName(uint8_t kind)
{
    for (const KindWord& k : kKindWords) {
        if (k.kind == kind)
            return k.word;
    }
    return "kind" + std::to_string(kind);
}

bool tuningTextFitsKind(uint8_t kind, const std::string& text)
{
    long long n = 0;
    double d = 0.0;
    switch (kind) {
    case game::GAME_RECORD_INT:
        return readInteger(text, INT32_MIN, INT32_MAX, &n);
    case game::GAME_RECORD_FLOAT:
        return readNumber(text, &d);
    case game::GAME_RECORD_BOOL:
        return strcasecmp(text.c_str(), "true") == 0 || strcasecmp(text.c_str(), "false") == 0;
    case game::GAME_RECORD_COLOUR:
        // The range takes a 32-bit value written signed or unsigned: -1 and 4294967295 pass,
        // 4294967296 does not.
        return readInteger(text, INT32_MIN, UINT32_MAX, &n);
    case game::GAME_RECORD_INT_LIST:
    case game::GAME_RECORD_FLOAT_LIST:
    case game::GAME_RECORD_GRAPH:
    case game::GAME_RECORD_CURVE: {
        const std::vector<std::string> items = listItems(text);
        if (kind == game::GAME_RECORD_CURVE && items.size() > 2 * qevo::KeyframeCurve::kMaxKeys)
            return false;
        for (const std::string& item : items) {
            if (item.size() > game::GameValueTokens::kMaxItem)
                return false;
            const bool ok = kind == game::GAME_RECORD_INT_LIST ? readInteger(item, INT32_MIN, INT32_MAX, &n)
                                                               : readNumber(item, &d);
            if (!ok)
                return false;
        }
        return true;
    }
    // Strings, flags and kinds without a case above accept any text, even an empty one.
    default:
        return true;
    }
}

bool readTuningSource(const char* fileName, const char* text, size_t size, TuningSet* set, std::string* error)
{
    SourceReader reader(fileName, set);
    std::string what;
    uint32_t number = 0;
    size_t start = 0;
    while (start < size) {
        const char* nl = static_cast<const char*>(memchr(text + start, '\n', size - start));
        // A last line without a newline runs up to size, and a newline at the very end gives no
        // extra empty line.
        const size_t end = nl != nullptr ? static_cast<size_t>(nl - text) : size;
        std::string line(text + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++number;
        if (!reader.line(line, number, &what)) {
            *error = std::string(fileName) + ":" + std::to_string(number) + ": " + what;
            return false;
        }
        start = end + 1;
    }
    // Open frames live in this reader and are gone with it, so a collection can't continue in the
    // next source.
    if (!reader.finish(&what)) {
        *error = std::string(fileName) + ": " + what;
        return false;
    }
    return true;
}

void checkTuningNames(const TuningSet& set, std::vector<std::string>* problems)
{
    std::map<std::string, const TuningValue*> byName;
    std::map<uint32_t, const TuningValue*> byHash;
    for (const TuningValue& v : set.values) {
        auto named = byName.emplace(v.name, &v);
        if (!named.second) {
            problems->push_back("defined twice: " + v.name + " (" + named.first->second->where + " and " + v.where + ")");
            // An equal name has an equal hash, so going on would report the same pair again as a
            // hash clash.
            continue;
        }
        // The written file identifies a value by its hash alone, so two names sharing one could
        // not be told apart there.
        auto hashed = byHash.emplace(game::gameValueHashName(v.name.c_str()), &v);
        if (!hashed.second)
            problems->push_back("same hash: " + v.name + " and " + hashed.first->second->name);
    }
}

std::vector<uint8_t> writeGameValueFile(uint32_t layerKey, const std::vector<TuningValue>& values)
{
    std::vector<uint8_t> out;
    auto u32 = [&out](uint32_t v) {
        // Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 is
        // written as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(layerKey);
    u32(static_cast<uint32_t>(values.size()));
    for (const TuningValue& v : values) {
        u32(game::gameValueHashName(v.name.c_str()));
        out.push_back(v.kind);
        // The length leaves out the zero byte written after the text. A value with the text 40
        // takes 4 + 1 + 4 + 2 + 1 = 12 bytes, so a file with just that value has 20, counting the
        // 8 of layer key and record count.
        u32(static_cast<uint32_t>(v.text.size()));
        out.insert(out.end(), v.text.begin(), v.text.end());
        out.push_back(0);
    }
    return out;
}

bool tuningNextWord(const std::string& line, size_t* pos, std::string* word)
{
    return nextWord(line, pos, word);
}

} // namespace qetool
