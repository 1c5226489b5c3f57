// Event-graph documents for tests: a small value-package writer, a graph description turned
// into an "EVGT" data block with its connection table, a probe node type that logs what reaches
// it, and a harness holding a registry, a graph list and the asset factory.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "base/core/streams/QeStream.h"
#include "architecture/high_level/event_system/QeEventGraph.h"
#include "architecture/high_level/event_system/QeEventGraphTemplateAsset.h"
#include "base/core/values/QePackageWriter.h"
#include "support/QeTestPool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qetest {

// Value packages for the graphs, written by the engine's package writer. Buckets: 0 strings,
// 1 int32, 2 float, 3 bool, 4 worldobjectid, 5 shortname (the set entry names), 6 uint32.
class PackageWriter {
public:
    static const uint32_t kBlock = qevo::QePackageWriter::kBlockToken; // writer-local block reference

    PackageWriter();
    uint32_t text(const std::string& s);
    uint32_t i32(int32_t v);
    uint32_t u32(uint32_t v);
    uint32_t f32(float v);
    uint32_t boolean(uint8_t v);
    uint32_t id(const std::array<uint8_t, 16>& v);
    // A value set of (name, value id or block reference) entries; its block reference.
    uint32_t set(const std::vector<std::pair<std::string, uint32_t>>& entries);
    uint32_t list(const std::vector<uint32_t>& words);
    // The package bytes with `root` (a set's block reference) as the root.
    std::vector<uint8_t> write(uint32_t root);

private:
    uint32_t value(const qevo::QeValueType* type, const void* bytes);
    // Shared by copies of a plan, so a copy writes into the same package.
    std::shared_ptr<QeTestPool> pool;
    std::shared_ptr<qevo::QePackageWriter> writer;
};

struct NodePlan {
    std::vector<std::pair<std::string, int32_t>> inputs; // name, handler slot
    std::vector<std::pair<std::string, int32_t>> outputs; // name, output id
    std::vector<std::pair<std::string, int32_t>> data; // name, data offset
    // Entries of the "values" set, made with the graph's writer; no set when `hasValues` is false.
    bool hasValues = false;
    std::vector<std::pair<std::string, uint32_t>> values;
};

struct FactoryPlan {
    std::string name;
    std::vector<NodePlan> nodes;
};

struct GraphPlan {
    PackageWriter writer; // for variable and node values
    int32_t inputCount = 0;
    int32_t dataSize = 0;
    std::vector<std::pair<int32_t, uint32_t>> variables; // offset, value id
    std::vector<FactoryPlan> factories;
    std::vector<uint32_t> connections;
    int32_t nodeCount = -1; // -1: the number of node records
    std::vector<std::string> omit; // root entries left out

    // Appends an output's connection entry; its output id.
    int32_t output(const std::vector<uint32_t>& slots);
};

// A data block in 16-byte aligned memory and the temporary block holding the table offset.
struct GraphImage {
    std::vector<uint64_t> storage;
    uint32_t size = 0;
    uint32_t tableOffset = 0;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()); }
    void assign(const std::vector<uint8_t>& bytes, uint32_t table);
};

GraphImage buildGraph(GraphPlan& plan);

// "Probe" nodes log "<tag>:<input name>" for every signal on any of their inputs, then post
// their output "Out" when they have one. The tag is the text value "tag".
std::vector<std::string>& probeLog();
qevo::QeEventNodeFactory& probeFactory();
NodePlan probe(const std::string& tag, GraphPlan& plan, std::vector<std::pair<std::string, int32_t>> inputs,
               int32_t out = -1);

// Everything comes from `pool`, which outlives the harness so tests can check it is all returned.
struct Harness {
    QeTestPool& pool;
    qevo::QeEventNodeFactoryRegistry registry{pool};
    qevo::QeEventGraphList list{pool};
    qevo::QeEventGraphTemplateAssetFactory factory{&pool, &registry, &list};

    explicit Harness(QeTestPool& pool); // probe factory registered
    qevo::QeDSTAsset* create(GraphImage& image);
    qevo::QeDSTAsset* create(GraphImage& image, const void* temp, uint32_t tempSize);
    void destroy(qevo::QeDSTAsset* asset) { factory.onAssetBufferDestroy(asset, 0); }
    static qevo::QeEventGraphInstance* instanceOf(qevo::QeDSTAsset* asset);
};

} // namespace qetest
