// The project's tuning sources, their schema and the game-value file they compile to.
//
// Source text, one statement a line ('#' starts a comment, blank lines are skipped):
//   <name> <kind> [<text>]        a value; inside a record <name> is a field of the record
//   collection <prefix> <Type>    at top level: a collection of records of type Type
//   collection <Type>             inside a record: a nested collection of that record
//   record <metadata name>        inside a collection: its next record (numbered from 0)
//   end                           closes the innermost record or collection
// A name with blanks is written in quotes: "Fog Start Low" float 40.
// The text is the rest of the line with its outer blanks removed, or a "..." text with \" and
// \\ escapes. Kinds: int, float, string, bool, flag, intlist, floatlist, graph, curve, colour,
// or kindN (N 0 to 255) for any record kind. Closing a collection writes its
// "<prefix>._<Type>_instancecount_"; opening a record writes "<record>._metadata_".
//
// Schema text, one requirement a line:
//   value <name> <kind> [divisor]
//   collection <type path>                       e.g. trios.TrioDefinition, a.B.C when nested
//   field <type path> <field> <kind> [divisor]   every record of such collections has it
// "divisor" marks a value the game divides by: 0 or a non-finite number fails the check.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

struct TuningValue {
    std::string name; // full dotted name
    uint8_t kind;
    std::string text;
    std::string where; // "file:line"
};

struct TuningRecord {
    std::string path;                 // "<prefix>.<Type>_<i>"
    std::vector<size_t> fields;       // indexes into TuningSet::values
};

struct TuningCollection {
    std::string typePath; // "<prefix>.<Type>" at top level, "<parent type path>.<Type>" nested
    std::string prefix;
    std::string type;
    std::vector<TuningRecord> records;
};

struct TuningSet {
    std::vector<TuningValue> values;
    std::vector<TuningCollection> collections;
};

// Limits of what a source may hold; longer or deeper input is refused, never cut.
static const uint32_t kTuningMaxLine = 4096;
static const uint32_t kTuningMaxName = 127; // the game formats names into 128-byte buffers
static const uint32_t kTuningMaxDepth = 16; // collections and records open at once

// Reads one source into *set (appending). False with *error set ("file:line: what") on the first
// fault; the set may then hold part of the source.
bool readTuningSource(const char* fileName, const char* text, size_t size, TuningSet* set, std::string* error);
// Names defined twice, or two names with one hash: one line each in *problems.
void checkTuningNames(const TuningSet& set, std::vector<std::string>* problems);
// The next blank-separated word from *pos (a "..." word may hold blanks); false at the end.
bool tuningNextWord(const std::string& line, size_t* pos, std::string* word);
// The kind word of a record kind ("float", "kind3").
std::string tuningKindName(uint8_t kind);
// Whether the text reads completely as the kind's number, list, bool or colour text.
bool tuningTextFitsKind(uint8_t kind, const std::string& text);

struct TuningRequirement {
    enum Type { Value, Collection, Field } type;
    std::string path;  // value name, or type path
    std::string field; // Field only
    uint8_t kind;
    bool divisor;
    std::string where;
};

bool readTuningSchema(const char* fileName, const char* text, size_t size, std::vector<TuningRequirement>* out,
                      std::string* error);
// Every requirement the set does not meet, one line each in *problems, naming the value.
void checkTuningSchema(const TuningSet& set, const std::vector<TuningRequirement>& schema,
                       std::vector<std::string>* problems);

// The game-value file of the set's values in source order, field by field, little-endian.
std::vector<uint8_t> writeGameValueFile(uint32_t layerKey, const std::vector<TuningValue>& values);

} // namespace qetool
