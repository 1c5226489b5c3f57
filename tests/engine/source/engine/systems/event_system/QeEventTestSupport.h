// Event-graph documents for tests: graph plans (the tool library's) turned into "EVGT" data
// blocks in aligned memory, a probe node type that logs what reaches it, and a harness holding a
// registry, a graph list and the asset factory.
#pragma once
#include "QeEventGraphWriter.h"
#include "engine/systems/event_system/QeEventGraph.h"
#include "engine/systems/event_system/QeEventGraphTemplateAsset.h"
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "base/core/streams/QeStream.h"
#include "support/QeTestPool.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qetest {

// Graph plans are written by the event-graph tool's library, the one writer of EVGT blocks.
typedef qetool::EventGraphValues PackageWriter;
typedef qetool::EventGraphNode NodePlan;
typedef qetool::EventGraphFactory FactoryPlan;
typedef qetool::EventGraphPlan GraphPlan;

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

// The pins of one node under test: input k is fed by a new graph output, kept in `triggers` under
// the input's name; output j leads to graph input (inputs + j), listed in `probeInputs` under the
// output's name for a probe to listen on. Sets the plan's input count.
void wireNodeUnderTest(GraphPlan& plan, NodePlan& node, const std::vector<std::string>& inputs,
                       const std::vector<std::string>& outputs, std::map<std::string, int32_t>& triggers,
                       std::vector<std::pair<std::string, int32_t>>& probeInputs);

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
