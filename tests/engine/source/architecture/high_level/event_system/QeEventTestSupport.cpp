#include "QeEventTestSupport.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

using namespace qevo;

namespace qetest {

uint32_t PackageWriter::text(const std::string& s)
{
    uint32_t position = uint32_t(strings.size());
    strings.push_back(char(uint8_t(s.size())));
    strings += s;
    strings.push_back('\0');
    return position;
}
uint32_t PackageWriter::i32(int32_t v)
{
    ints.push_back(v);
    return 1u << 24 | uint32_t(ints.size() - 1);
}
uint32_t PackageWriter::f32(float v)
{
    floats.push_back(v);
    return 2u << 24 | uint32_t(floats.size() - 1);
}
uint32_t PackageWriter::boolean(uint8_t v)
{
    bools.push_back(v);
    return 3u << 24 | uint32_t(bools.size() - 1);
}
uint32_t PackageWriter::id(const std::array<uint8_t, 16>& v)
{
    ids.push_back(v);
    return 4u << 24 | uint32_t(ids.size() - 1);
}
uint32_t PackageWriter::u32(uint32_t v)
{
    uints.push_back(v);
    return 6u << 24 | uint32_t(uints.size() - 1);
}
uint32_t PackageWriter::name(const std::string& s)
{
    std::array<char, 16> key = {};
    memcpy(key.data(), s.data(), s.size() < 16 ? s.size() : 16);
    for (uint32_t i = 0; i < names.size(); ++i)
        if (names[i] == key)
            return i;
    names.push_back(key);
    return uint32_t(names.size() - 1);
}
uint32_t PackageWriter::set(const std::vector<std::pair<std::string, uint32_t>>& entries)
{
    Block b{false, {}};
    for (const auto& e : entries) {
        b.words.push_back(name(e.first));
        b.words.push_back(e.second);
    }
    blocks.push_back(b);
    return kBlock | uint32_t(blocks.size() - 1);
}
uint32_t PackageWriter::list(const std::vector<uint32_t>& words)
{
    blocks.push_back(Block{true, words});
    return kBlock | uint32_t(blocks.size() - 1);
}

namespace {
void put(std::vector<uint8_t>& out, uint32_t offset, uint32_t w)
{
    if (out.size() < offset + 4)
        out.resize(offset + 4);
    memcpy(out.data() + offset, &w, 4);
}
uint32_t align(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}
} // namespace

std::vector<uint8_t> PackageWriter::write(uint32_t root)
{
    std::vector<uint8_t> out;
    const uint32_t bucketCount = 7;
    uint32_t table = 16;
    uint32_t at = table + 12 + 4 * (bucketCount - 1);
    uint32_t stringsAt = at;
    at = align(stringsAt + 8 + uint32_t(strings.size()), 16);
    struct Bucket {
        const QeValueType* type;
        const void* bytes;
        uint32_t count;
        uint32_t size;
        uint32_t offset;
    } buckets[6] = {
        {qeValueTypeInt32(), ints.data(), uint32_t(ints.size()), 4, 0},
        {qeValueTypeFloat(), floats.data(), uint32_t(floats.size()), 4, 0},
        {qeValueTypeBool(), bools.data(), uint32_t(bools.size()), 1, 0},
        {qeValueTypeWorldObjectId(), ids.data(), uint32_t(ids.size()), 16, 0},
        {qeValueTypeShortName(), names.data(), uint32_t(names.size()), 16, 0},
        {qeValueTypeUInt32(), uints.data(), uint32_t(uints.size()), 4, 0},
    };
    for (Bucket& b : buckets) {
        b.offset = at;
        at = align(at + 16 + b.count * b.size, 16);
    }
    std::vector<uint32_t> blockAt;
    for (const Block& b : blocks) {
        blockAt.push_back(at);
        at += 8 + 4 * uint32_t(b.words.size());
    }
    const uint32_t total = at;
    out.assign(total, 0);
    auto ref = [&](uint32_t word) {
        return (word & 0xC0000000u) == kBlock ? 0x80000000u | blockAt[word & 0xFFFFFFu] : word;
    };
    put(out, 0, qeFourCC("!pkg"));
    put(out, 4, total);
    put(out, 8, root != 0 ? ref(root) : 0);
    put(out, 12, 0x80000000u | table);
    put(out, table, qeFourCC("!vca"));
    put(out, table + 4, bucketCount);
    put(out, table + 8, 0x80000000u | stringsAt);
    for (uint32_t i = 0; i < 6; ++i)
        put(out, table + 12 + 4 * i, 0x80000000u | buckets[i].offset);
    put(out, stringsAt, qeFourCC("!sbi"));
    put(out, stringsAt + 4, uint32_t(strings.size()));
    memcpy(out.data() + stringsAt + 8, strings.data(), strings.size());
    for (const Bucket& b : buckets) {
        put(out, b.offset, qeFourCC("!vbi"));
        put(out, b.offset + 4, b.type->typeCode());
        put(out, b.offset + 8, b.count);
        if (b.count != 0)
            memcpy(out.data() + b.offset + 16, b.bytes, b.count * b.size);
    }
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        put(out, blockAt[i], qeFourCC(b.list ? "!ili" : "!idi"));
        put(out, blockAt[i] + 4, uint32_t(b.list ? b.words.size() : b.words.size() / 2));
        for (uint32_t j = 0; j < b.words.size(); ++j) {
            bool translate = b.list || (j % 2) == 1;
            put(out, blockAt[i] + 8 + 4 * j, translate ? ref(b.words[j]) : b.words[j]);
        }
    }
    return out;
}

int32_t GraphPlan::output(const std::vector<uint32_t>& slots)
{
    int32_t k = int32_t(connections.size());
    connections.push_back(uint32_t(slots.size()));
    connections.insert(connections.end(), slots.begin(), slots.end());
    return k;
}

void GraphImage::assign(const std::vector<uint8_t>& bytes, uint32_t table)
{
    storage.assign(bytes.size() / 8 + 2, 0);
    memcpy(data(), bytes.data(), bytes.size());
    size = uint32_t(bytes.size());
    tableOffset = table;
}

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
    std::vector<std::pair<std::string, uint32_t>> kept;
    for (const auto& e : root) {
        bool omitted = false;
        for (const std::string& o : plan.omit)
            omitted = omitted || o == e.first;
        if (!omitted)
            kept.push_back(e);
    }
    std::vector<uint8_t> bytes = w.write(w.set(kept));
    uint32_t table = uint32_t(align(uint32_t(bytes.size()), 4));
    bytes.resize(table);
    for (uint32_t word : plan.connections)
        put(bytes, uint32_t(bytes.size()), word);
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
    return asset != nullptr ? static_cast<QeEventGraphTemplateAsset*>(asset)->instance : nullptr;
}

} // namespace qetest
