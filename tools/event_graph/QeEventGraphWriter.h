// Event-graph ("EVGT") data blocks from a laid-out plan: the value package of the graph document
// (root "inputcount", "datasize", "varids", "varvalues", "vartypes", "nodecount", "factories")
// followed by the connection table. The plan already carries the handler slots, output ids and
// data offsets; the source compiler (QeEventGraphSource.h) assigns them, tests may give any. The
// same plan gives the same bytes on every run.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qevo {
class QePackageWriter;
class QeValueType;
} // namespace qevo

namespace qetool {

class EventGraphPool;
struct EventGraphKnownValues;

// The graph's values, written by the engine's package writer. Buckets: 0 texts, 1 int32, 2 float,
// 3 bool, 4 worldobjectid, 5 shortname (also the set entry names), 6 uint32. Copies share one
// package. A call that fails returns 0 and is remembered: ok() and error() tell.
class EventGraphValues {
public:
    EventGraphValues();
    uint32_t text(const std::string& s);
    uint32_t i32(int32_t v);
    uint32_t u32(uint32_t v);
    uint32_t f32(float v);
    uint32_t boolean(uint8_t v);
    uint32_t id(const std::array<uint8_t, 16>& v);
    // A value of `type` parsed from text ("text" type names go to bucket 0).
    uint32_t parsed(const qevo::QeValueType* type, const char* text);
    // A value set of (name, value id or block reference) entries; its block reference.
    uint32_t set(const std::vector<std::pair<std::string, uint32_t>>& entries);
    uint32_t list(const std::vector<uint32_t>& words);
    // The package bytes with `root` (a set's block reference) as the root.
    std::vector<uint8_t> write(uint32_t root);

    bool ok() const { return failure->empty(); }
    const std::string& error() const { return *failure; }
    // Whether `type` has a bucket here.
    static bool holds(const qevo::QeValueType* type);

private:
    uint32_t value(const qevo::QeValueType* type, const void* bytes);
    // id when err is 0; otherwise 0, and the first failure is remembered.
    uint32_t check(int err, uint32_t id, const char* what);
    std::shared_ptr<EventGraphPool> pool;
    std::shared_ptr<qevo::QePackageWriter> writer;
    std::shared_ptr<std::string> failure;
    std::shared_ptr<EventGraphKnownValues> known; // ids already given, by type and bytes
};

struct EventGraphNode {
    std::vector<std::pair<std::string, int32_t>> inputs;  // name, handler slot
    std::vector<std::pair<std::string, int32_t>> outputs; // name, output id
    std::vector<std::pair<std::string, int32_t>> data;    // name, data offset
    // Entries of the "values" set, made with the graph's values; no set when `hasValues` is false.
    bool hasValues = false;
    std::vector<std::pair<std::string, uint32_t>> values;
};

struct EventGraphFactory {
    std::string name; // the node type
    std::vector<EventGraphNode> nodes;
};

struct EventGraphPlan {
    EventGraphValues writer; // for variable and node values
    int32_t inputCount = 0;
    int32_t dataSize = 0;
    std::vector<std::pair<int32_t, uint32_t>> variables; // offset, value id
    std::vector<EventGraphFactory> factories;
    std::vector<uint32_t> connections;
    int32_t nodeCount = -1;        // -1: the number of node records
    std::vector<std::string> omit; // root entries left out (malformed documents for tests)

    // Appends an output's connection entry; its output id.
    int32_t output(const std::vector<uint32_t>& slots);
};

// The data block (package, then the connection table at *tableOffset, the temporary block's
// word); false with a message when a value could not be written.
bool writeEventGraph(EventGraphPlan& plan, std::vector<uint8_t>* data, uint32_t* tableOffset, std::string* error);

} // namespace qetool
