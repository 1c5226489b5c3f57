/*
 * Turns graph plans into images in aligned memory and passes them to an asset factory, with probe
 * nodes making the signal flow visible. A plan is written to bytes, copied into an image, and
 * handed over as a data block plus a small temporary block. Probes append to one process-wide log,
 * which a new harness clears, so a harness should not be made while the entries of another are
 * still needed.
 */
#include "QeEventTestSupport.h"

#include "base/core/QeObjectTypeInfo.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

namespace qetest {

void GraphImage::assign(const std::vector<uint8_t>& bytes, uint32_t table)
{
    // Whole 64-bit words with room to spare: 20 bytes give 20 / 8 + 2 = 4 words, or 32 bytes. The
    // tail is zero, and an empty input still gets storage.
    storage.assign(bytes.size() / 8 + 2, 0);
    memcpy(data(), bytes.data(), bytes.size());
    size = uint32_t(bytes.size());
    tableOffset = table;
}

GraphImage buildGraph(GraphPlan& plan)
{
    std::vector<uint8_t> bytes;
    uint32_t table = 0;
    std::string error;
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value; after a
    // failure the image holds whatever was written.
    EXPECT_TRUE(qetool::writeEventGraph(plan, &bytes, &table, &error)) << error;
    GraphImage image;
    image.assign(bytes, table);
    return image;
}

// ---- probe nodes

std::vector<std::string>& probeLog()
{
    static std::vector<std::string> log;
    return log;
}

namespace {
class ProbeNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno bind(const QeEventNodeDesc& d) override
    {
        desc = d;
        const char* t = nullptr;
        // A probe without a tag still binds and logs under "?".
        tag = desc.readTextValue("tag", &t) == QE_OK ? t : "?";
        out = desc.findOutput(qeEventNameId("Out"));
        for (uint32_t i = 0; i < desc.inputCount(); ++i) {
            const char* name = nullptr;
            int32_t slot = -1;
            if (desc.getInput(i, &name, &slot))
                desc.bindInputAt(slot, QeEventHandler{&onInput, this});
        }
        return QE_OK;
    }
    static void onInput(void* self, QeEventGraphInstance&, uint32_t slot)
    {
        ProbeNode* node = static_cast<ProbeNode*>(self);
        // The handler is told only the slot, so the input's name is looked up again. If two inputs
        // share a slot, the first one is logged.
        for (uint32_t i = 0; i < node->desc.inputCount(); ++i) {
            const char* name = nullptr;
            int32_t id = -1;
            if (node->desc.getInput(i, &name, &id) && id == int32_t(slot)) {
                probeLog().push_back(node->tag + ":" + name);
                break;
            }
        }
        node->desc.postOutput(node->out);
    }
    QeEventNodeDesc desc{};
    std::string tag;
    int32_t out = -1;
};
const QeObjectTypeInfo ProbeNode::typeInfo("Probe", "ProbeNode", &QeEventNode::typeInfo);
} // namespace

QeEventNodeFactory& probeFactory()
{
    static QeEventNodeFactoryOf<ProbeNode> factory("Probe");
    return factory;
}

void wireNodeUnderTest(GraphPlan& plan, NodePlan& node, const std::vector<std::string>& inputs,
                       const std::vector<std::string>& outputs, std::map<std::string, int32_t>& triggers,
                       std::vector<std::pair<std::string, int32_t>>& probeInputs)
{
    const uint32_t n = uint32_t(inputs.size());
    // With two inputs and one output the plan has three graph inputs: 0 and 1 feed the node, and 2
    // carries its output to the probe.
    plan.inputCount = int32_t(n + outputs.size());
    for (uint32_t k = 0; k < n; ++k) {
        node.inputs.push_back({inputs[k], int32_t(k)});
        triggers[inputs[k]] = plan.output({k});
    }
    for (uint32_t k = 0; k < outputs.size(); ++k) {
        node.outputs.push_back({outputs[k], plan.output({n + k})});
        probeInputs.push_back({outputs[k], int32_t(n + k)});
    }
}

NodePlan probe(const std::string& tag, GraphPlan& plan, std::vector<std::pair<std::string, int32_t>> inputs,
               int32_t out)
{
    NodePlan n;
    n.inputs = std::move(inputs);
    // A negative `out` leaves the probe without an output pin.
    if (out >= 0)
        n.outputs.push_back({"Out", out});
    n.hasValues = true;
    n.values.push_back({"tag", plan.writer.text(tag)});
    return n;
}

Harness::Harness(QeTestPool& pool_) : pool(pool_)
{
    registry.add(probeFactory(), pool);
    probeLog().clear();
}

QeDSTAsset* Harness::create(GraphImage& image)
{
    return create(image, &image.tableOffset, 4);
}

QeDSTAsset* Harness::create(GraphImage& image, const void* temp, uint32_t tempSize)
{
    QeDataBlock data{image.data(), image.size};
    QeDataBlock tempBlock{const_cast<void*>(temp), tempSize};
    return factory.onAssetBufferCreate(data, tempBlock, 1, QeAssetPlacement{0, 1});
}

QeEventGraphInstance* Harness::instanceOf(QeDSTAsset* asset)
{
    // The cast is unchecked, so the asset has to come from an event-graph factory.
    return asset != nullptr ? static_cast<QeEventGraphTemplateAsset*>(asset)->instance : nullptr;
}

} // namespace qetest
