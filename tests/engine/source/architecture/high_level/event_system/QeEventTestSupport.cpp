/*
 * Turns a graph plan into the bytes of an event-graph asset, loads it and records which signals
 * reach its nodes. buildGraph writes the plan through its PackageWriter into one value package and
 * appends the connection words; Harness then passes that block and the table's offset to the asset
 * factory. Ids returned by a writer have meaning only in that writer's package, so node and
 * variable values must come from the plan's own writer. Probe nodes write to one log shared by all
 * graphs, which a new Harness clears.
 */
#include "QeEventTestSupport.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueType.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

namespace qetest {

namespace {
const QeValueType* const* graphTypes()
{
    // The order gives the buckets 1 to 6 named in the header, and the writer's constructor is told
    // the same count, so array, count and header change together.
    static const QeValueType* const types[] = {qeValueTypeInt32(), qeValueTypeFloat(),     qeValueTypeBool(),
                                               qeValueTypeWorldObjectId(), qeValueTypeShortName(), qeValueTypeUInt32()};
    return types;
}
} // namespace

// The writer is built on the pool, so the pool is declared first: it is made before the writer and
// destroyed after it.
PackageWriter::PackageWriter()
    : pool(std::make_shared<QeTestPool>()), writer(std::make_shared<QePackageWriter>(*pool, graphTypes(), 6))
{
}
uint32_t PackageWriter::value(const QeValueType* type, const void* bytes)
{
    uint32_t id = 0;
    EXPECT_EQ(writer->addValue(type, bytes, &id), QE_OK);
    return id;
}
uint32_t PackageWriter::text(const std::string& s)
{
    uint32_t id = 0;
    EXPECT_EQ(writer->addText(s.c_str(), &id), QE_OK);
    return id;
}
uint32_t PackageWriter::i32(int32_t v) { return value(qeValueTypeInt32(), &v); }
uint32_t PackageWriter::f32(float v) { return value(qeValueTypeFloat(), &v); }
uint32_t PackageWriter::boolean(uint8_t v) { return value(qeValueTypeBool(), &v); }
uint32_t PackageWriter::id(const std::array<uint8_t, 16>& v) { return value(qeValueTypeWorldObjectId(), v.data()); }
uint32_t PackageWriter::u32(uint32_t v) { return value(qeValueTypeUInt32(), &v); }
// Flattens the pairs to name, value, name, value; the count given to addSet is in pairs, so two
// entries pass four words and a count of 2.
uint32_t PackageWriter::set(const std::vector<std::pair<std::string, uint32_t>>& entries)
{
    std::vector<uint32_t> words;
    for (const auto& e : entries) {
        uint32_t name = 0;
        EXPECT_EQ(writer->addName(e.first.c_str(), &name), QE_OK);
        words.push_back(name);
        words.push_back(e.second);
    }
    uint32_t token = 0;
    EXPECT_EQ(writer->addSet(words.data(), uint32_t(entries.size()), &token), QE_OK);
    return token;
}
uint32_t PackageWriter::list(const std::vector<uint32_t>& words)
{
    uint32_t token = 0;
    EXPECT_EQ(writer->addList(words.data(), uint32_t(words.size()), &token), QE_OK);
    return token;
}
std::vector<uint8_t> PackageWriter::write(uint32_t root)
{
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(writer->finish(root, &image, &size), QE_OK);
    return std::vector<uint8_t>(image, image + size);
}

// Each entry is a slot count followed by the slots, and the id is the word index of that count. In
// an empty plan, slots {3, 5} store 2, 3, 5 and return 0; the next output returns 3.
int32_t GraphPlan::output(const std::vector<uint32_t>& slots)
{
    int32_t k = int32_t(connections.size());
    connections.push_back(uint32_t(slots.size()));
    connections.insert(connections.end(), slots.begin(), slots.end());
    return k;
}

void GraphImage::assign(const std::vector<uint8_t>& bytes, uint32_t table)
{
    // The division drops a remainder, so the two extra words cover it and leave zeroed space at
    // the end: 20 bytes get 4 words, or 32 bytes.
    storage.assign(bytes.size() / 8 + 2, 0);
    memcpy(data(), bytes.data(), bytes.size());
    size = uint32_t(bytes.size());
    tableOffset = table;
}

// Works from the leaves up, since a list or set holds only ids already returned: pins, then nodes,
// factories and the root.
GraphImage buildGraph(GraphPlan& plan)
{
    PackageWriter& w = plan.writer;
    auto pinLists = [&](const std::vector<std::pair<std::string, int32_t>>& pins, std::vector<uint32_t>* names,
                        std::vector<uint32_t>* ids) {
        for (const auto& p : pins) {
            names->push_back(w.text(p.first));
            ids->push_back(w.i32(p.second));
        }
    };
    std::vector<uint32_t> factoryRefs;
    int32_t records = 0;
    for (const FactoryPlan& f : plan.factories) {
        std::vector<uint32_t> nodeRefs;
        for (const NodePlan& n : f.nodes) {
            std::vector<uint32_t> inNames, inIds, outNames, outIds, dataNames, dataIds;
            pinLists(n.inputs, &inNames, &inIds);
            pinLists(n.outputs, &outNames, &outIds);
            pinLists(n.data, &dataNames, &dataIds);
            std::vector<std::pair<std::string, uint32_t>> entries = {
                {"inputnames", w.list(inNames)}, {"inputids", w.list(inIds)},      {"outputnames", w.list(outNames)},
                {"outputids", w.list(outIds)},   {"datanames", w.list(dataNames)}, {"dataids", w.list(dataIds)},
            };
            if (n.hasValues)
                entries.push_back({"values", w.set(n.values)});
            nodeRefs.push_back(w.set(entries));
            ++records;
        }
        factoryRefs.push_back(w.set({{"name", w.text(f.name)}, {"nodes", w.list(nodeRefs)}}));
    }
    std::vector<uint32_t> varIds, varValues, varTypes;
    for (const auto& v : plan.variables) {
        varIds.push_back(w.i32(v.first));
        varValues.push_back(v.second);
        varTypes.push_back(w.text("type"));
    }
    std::vector<std::pair<std::string, uint32_t>> root = {
        {"inputcount", w.i32(plan.inputCount)},
        {"datasize", w.i32(plan.dataSize)},
        {"varids", w.list(varIds)},
        {"varvalues", w.list(varValues)},
        {"vartypes", w.list(varTypes)},
        {"nodecount", w.u32(uint32_t(plan.nodeCount >= 0 ? plan.nodeCount : records))},
        {"factories", w.list(factoryRefs)},
    };
    // Left-out entries lose only their reference from the root; their values are already in the
    // package.
    std::vector<std::pair<std::string, uint32_t>> kept;
    for (const auto& e : root) {
        bool omitted = false;
        for (const std::string& o : plan.omit)
            omitted = omitted || o == e.first;
        if (!omitted)
            kept.push_back(e);
    }
    std::vector<uint8_t> bytes = w.write(w.set(kept));
    // The package's size is a multiple of 4, so the table follows it directly.
    const uint32_t table = uint32_t(bytes.size());
    bytes.resize(table + 4 * plan.connections.size());
    // memcpy must not be given the null pointer an empty vector may return.
    if (!plan.connections.empty())
        memcpy(bytes.data() + table, plan.connections.data(), 4 * plan.connections.size());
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
        // The descriptor is kept because onInput looks up pin names and posts through it after
        // bind has returned.
        desc = d;
        const char* t = nullptr;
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
    // One handler serves all inputs, so the slot is matched back to a pin name; when two pins
    // share a slot, the first is logged. Logging comes before posting, so a probe's entry precedes
    // those its output causes.
    static void onInput(void* self, QeEventGraphInstance&, uint32_t slot)
    {
        ProbeNode* node = static_cast<ProbeNode*>(self);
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

// The tag is written into the given plan's package, so the node belongs only in plans that use
// that writer. A negative `out` makes a probe without an output.
NodePlan probe(const std::string& tag, GraphPlan& plan, std::vector<std::pair<std::string, int32_t>> inputs,
               int32_t out)
{
    NodePlan n;
    n.inputs = std::move(inputs);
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
    // The temporary block is the four bytes of the image's own tableOffset, so the pointer is
    // valid only while the image lives.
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
    // The cast is unchecked: the asset must come from a graph template factory.
    return asset != nullptr ? static_cast<QeEventGraphTemplateAsset*>(asset)->instance : nullptr;
}

} // namespace qetest
