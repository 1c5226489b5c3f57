// The schema of the names the game's code reads, and the check of a tuning set against it.
#include "TuningSource.h"

#include "game_values/GameValuePayload.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace qetool {

namespace {

// Turns schema text into a list of requirements, then tests a finished tuning set against that
// list. readTuningSchema stops at its first bad line and reports it through *error, while
// checkTuningSchema goes through the whole list and adds what is unmet to *problems. The set has
// to be read completely first, since values are looked up by full dotted name and record paths
// come from its collections. checkValue serves plain values and record fields alike and reports at
// most one problem per call.
bool parseKindWord(const std::string& word, uint8_t* kind)
{
    // The counter is wider than uint8_t because a uint8_t can't pass 255, and the loop would not
    // end for an unknown word. A kind that has its own word is accepted by that word only, and
    // kind007 matches nothing.
    for (uint32_t k = 0; k <= 255; ++k) {
        if (tuningKindName(static_cast<uint8_t>(k)) == word) {
            *kind = static_cast<uint8_t>(k);
            return true;
        }
    }
    return false;
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    size_t p = 0;
    std::string word;
    while (tuningNextWord(line, &p, &word))
        out.push_back(word);
    return out;
}

// A value the game divides by: every number of it must be finite and not 0.
bool fitsDivisor(const TuningValue& v)
{
    size_t start = 0;
    for (;;) {
        const size_t comma = v.text.find(',', start);
        const std::string item = v.text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const double d = strtod(item.c_str(), nullptr);
        // 1e39 is finite as a double but infinite as a float, so finiteness is tested on the
        // float. An empty item reads as 0 and fails too: "2,,4" stops at its second item.
        if (d == 0.0 || !std::isfinite(static_cast<float>(d)))
            return false;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

void checkValue(const std::map<std::string, const TuningValue*>& byName, const std::string& name, uint8_t kind,
                bool divisor, std::vector<std::string>* problems)
{
    auto it = byName.find(name);
    if (it == byName.end()) {
        problems->push_back("missing: " + name + " (" + tuningKindName(kind) + ")");
        return;
    }
    const TuningValue& v = *it->second;
    if (v.kind != kind) {
        problems->push_back("wrong kind: " + name + " is " + tuningKindName(v.kind) + ", the game reads " +
                            tuningKindName(kind) + " (" + v.where + ")");
        return;
    }
    if (divisor && !fitsDivisor(v))
        problems->push_back("divisor is 0 or not finite: " + name + " (" + v.where + ")");
}

} // namespace

bool readTuningSchema(const char* fileName, const char* text, size_t size, std::vector<TuningRequirement>* out,
                      std::string* error)
{
    uint32_t number = 0;
    size_t start = 0;
    while (start < size) {
        const char* nl = static_cast<const char*>(memchr(text + start, '\n', size - start));
        const size_t end = nl != nullptr ? static_cast<size_t>(nl - text) : size;
        std::string line(text + start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string where = std::string(fileName) + ":" + std::to_string(number);
        if (line.size() > kTuningMaxLine || line.find('\0') != std::string::npos) {
            *error = where + ": line too long or holding a zero byte";
            return false;
        }
        const std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        TuningRequirement r{TuningRequirement::Value, "", "", 0, false, where};
        // 0 means that the statement has no kind, which can't clash with a real position because
        // w[0] is the statement word. For "value" the kind is at 2, so a line of 4 words (2 + 2)
        // must end in "divisor".
        size_t kindAt = 0;
        if (w[0] == "value" && (w.size() == 3 || w.size() == 4)) {
            r.path = w[1];
            kindAt = 2;
        } else if (w[0] == "collection" && w.size() == 2) {
            r.type = TuningRequirement::Collection;
            r.path = w[1];
        } else if (w[0] == "field" && (w.size() == 4 || w.size() == 5)) {
            r.type = TuningRequirement::Field;
            r.path = w[1];
            r.field = w[2];
            kindAt = 3;
        } else {
            *error = where + ": expected \"value <name> <kind> [divisor]\", \"collection <type path>\" or "
                             "\"field <type path> <field> <kind> [divisor]\"";
            return false;
        }
        if (kindAt != 0) {
            if (!parseKindWord(w[kindAt], &r.kind)) {
                *error = where + ": unknown kind " + w[kindAt];
                return false;
            }
            if (w.size() == kindAt + 2) {
                if (w[kindAt + 1] != "divisor") {
                    *error = where + ": expected \"divisor\" after the kind";
                    return false;
                }
                r.divisor = true;
            }
        }
        out->push_back(r);
    }
    return true;
}

void checkTuningSchema(const TuningSet& set, const std::vector<TuningRequirement>& schema,
                       std::vector<std::string>* problems)
{
    std::map<std::string, const TuningValue*> byName;
    // emplace keeps the first of two values with one name; checkTuningNames is what reports the
    // pair.
    for (const TuningValue& v : set.values)
        byName.emplace(v.name, &v);
    std::set<std::string> reportedCollections;
    for (const TuningRequirement& r : schema) {
        if (r.type == TuningRequirement::Value) {
            checkValue(byName, r.path, r.kind, r.divisor, problems);
            continue;
        }
        bool any = false;
        // The search goes on after a match, since a nested collection has an entry for each parent
        // record that opened it: a.B.C can match the C collections of both a.B_0 and a.B_1. A
        // collection without records meets its field requirements.
        for (const TuningCollection& c : set.collections) {
            if (c.typePath != r.path)
                continue;
            any = true;
            if (r.type != TuningRequirement::Field)
                continue;
            for (const TuningRecord& record : c.records)
                checkValue(byName, record.path + "." + r.field, r.kind, r.divisor, problems);
        }
        // Several field lines can name the same absent type path; only the first of them reports
        // it.
        if (!any && reportedCollections.insert(r.path).second)
            problems->push_back("missing collection: " + r.path);
    }
}

} // namespace qetool
