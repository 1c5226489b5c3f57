// The plan is written as it stands: the package first (its size is a multiple of 4), the
// connection table straight after it, so the table's offset is the package's size.
#include "QeEventGraphWriter.h"

#include "base/core/memory/QeMemorySystem.h"
#include "base/core/values/QePackageWriter.h"
#include "base/core/values/QeValueType.h"

#include <cstring>
#include <unordered_map>

using namespace qevo;

namespace qetool {

// Memory for one package writer; each EventGraphValues constructor makes its own.
class EventGraphPool : public QeMemorySystem {
public:
    EventGraphPool() : QeMemorySystem(QeAllocDesc("event_graph")) {}
};

namespace {
// The value types a graph's package can hold. The constructor passes this list to the package
// writer and holds() searches it, so the two agree; kGraphTypeCount must change with it.
const QeValueType* const* graphTypes()
{
    static const QeValueType* const types[] = {qeValueTypeInt32(), qeValueTypeFloat(),     qeValueTypeBool(),
                                               qeValueTypeWorldObjectId(), qeValueTypeShortName(), qeValueTypeUInt32()};
    return types;
}
const uint32_t kGraphTypeCount = 6;
} // namespace

// The package writer finds a repeated value by walking every value it holds, so a graph of n
// nodes, which asks for its pin numbers and names again and again, would cost n squared; each
// value goes to the writer once and repeats are answered here.
struct EventGraphKnownValues {
    // From the key made by knownKey to the id the package writer gave.
    std::unordered_map<std::string, uint32_t> ids;
};

// The type's address goes in front of the bytes, so int32 1 and uint32 1 have different keys.
// Addresses may differ between runs, but keys are only looked up and do not reach the output.
static std::string knownKey(const void* type, const void* bytes, size_t size)
{
    std::string key(reinterpret_cast<const char*>(&type), sizeof(type));
    key.append(static_cast<const char*>(bytes), size);
    return key;
}

// The writer is built from *pool, so pool must stay declared before writer in the class: members
// are initialised in declaration order.
EventGraphValues::EventGraphValues()
    : pool(std::make_shared<EventGraphPool>()), writer(std::make_shared<QePackageWriter>(*pool, graphTypes(), kGraphTypeCount)),
      failure(std::make_shared<std::string>()), known(std::make_shared<EventGraphKnownValues>())
{
}

bool EventGraphValues::holds(const QeValueType* type)
{
    for (uint32_t i = 0; i < kGraphTypeCount; ++i)
        if (graphTypes()[i] == type)
            return true;
    return false;
}

// Keeps the first failure and gives 0 for the id, so callers can go on building and look at the
// outcome once at the end. Later failures do not replace the message, as they may merely follow
// from the first.
uint32_t EventGraphValues::check(int err, uint32_t id, const char* what)
{
    if (err == QE_OK)
        return id;
    if (failure->empty())
        *failure = std::string(what) + " cannot be written (error " + std::to_string(err) + ")";
    return 0;
}

// Reads type->size() bytes, so the caller's value must be at least that long. The comparison is by
// bytes: 0.0f and -0.0f are two values. A failed value is not remembered.
uint32_t EventGraphValues::value(const QeValueType* type, const void* bytes)
{
    const std::string key = knownKey(type, bytes, type->size());
    auto found = known->ids.find(key);
    if (found != known->ids.end())
        return found->second;
    uint32_t id = 0;
    const QEerrno err = writer->addValue(type, bytes, &id);
    if (err == QE_OK)
        known->ids.emplace(key, id);
    return check(err, id, type->getName());
}
uint32_t EventGraphValues::text(const std::string& s)
{
    uint32_t id = 0;
    const QEerrno err = writer->addText(s.c_str(), &id);
    return check(err, id, "a text");
}
// The package writer does the parsing, so the value's bytes are not known here and no key can be
// formed from them.
uint32_t EventGraphValues::parsed(const QeValueType* type, const char* text)
{
    uint32_t id = 0;
    const QEerrno err = writer->addValue(type, text, &id);
    return check(err, id, type->getName());
}
uint32_t EventGraphValues::i32(int32_t v) { return value(qeValueTypeInt32(), &v); }
uint32_t EventGraphValues::f32(float v) { return value(qeValueTypeFloat(), &v); }
uint32_t EventGraphValues::boolean(uint8_t v) { return value(qeValueTypeBool(), &v); }
uint32_t EventGraphValues::id(const std::array<uint8_t, 16>& v) { return value(qeValueTypeWorldObjectId(), v.data()); }
uint32_t EventGraphValues::u32(uint32_t v) { return value(qeValueTypeUInt32(), &v); }

// Flattens the entries into pairs of name id and value id. The writer is told the number of pairs,
// not of words: two entries give four words and a count of 2.
uint32_t EventGraphValues::set(const std::vector<std::pair<std::string, uint32_t>>& entries)
{
    std::vector<uint32_t> words;
    for (const auto& e : entries) {
        // A name is kept as its first 15 bytes, zero-filled, as the writer stores it.
        char bytes[16] = {};
        memcpy(bytes, e.first.c_str(), strnlen(e.first.c_str(), 15));
        // A null type marks a name, which keeps it apart from a 16-byte world object id with the
        // same bytes. "ConnectionPoint1" and "ConnectionPoint2" agree in their first 15 bytes and
        // so share one id.
        const std::string key = knownKey(nullptr, bytes, sizeof(bytes));
        auto found = known->ids.find(key);
        uint32_t name = 0;
        if (found != known->ids.end()) {
            name = found->second;
        } else {
            const QEerrno err = writer->addName(e.first.c_str(), &name);
            if (err == QE_OK)
                known->ids.emplace(key, name);
            // The result is not needed: a failure is recorded and leads to a refusal at the end,
            // and the word is still pushed to keep the pairs in step.
            check(err, name, "a name");
        }
        words.push_back(name);
        words.push_back(e.second);
    }
    uint32_t token = 0;
    const QEerrno err = writer->addSet(words.data(), uint32_t(entries.size()), &token);
    return check(err, token, "a value set");
}

uint32_t EventGraphValues::list(const std::vector<uint32_t>& words)
{
    uint32_t token = 0;
    const QEerrno err = writer->addList(words.data(), uint32_t(words.size()), &token);
    return check(err, token, "a list");
}

std::vector<uint8_t> EventGraphValues::write(uint32_t root)
{
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    const QEerrno err = writer->finish(root, &image, &size);
    // The 1 stands in for an id, so that 0 can only mean failure. The image is then copied, which
    // makes the result independent of the writer.
    if (check(err, 1, "the package") == 0)
        return {};
    return std::vector<uint8_t>(image, image + size);
}

// Appends a count followed by the slots and returns the position of the count, which serves as the
// output's id. In an empty table, slots 0 and 1 give the words 2, 0, 1 and id 0; the next output
// gets id 3.
int32_t EventGraphPlan::output(const std::vector<uint32_t>& slots)
{
    const int32_t k = int32_t(connections.size());
    connections.push_back(uint32_t(slots.size()));
    connections.insert(connections.end(), slots.begin(), slots.end());
    return k;
}

namespace {
// Fills two parallel lists, where entry i of both belongs to one pin. Data items go through here
// too, with a variable's offset as the number.
void pinLists(EventGraphValues& w, const std::vector<std::pair<std::string, int32_t>>& pins, std::vector<uint32_t>* names,
              std::vector<uint32_t>* ids)
{
    for (const auto& p : pins) {
        names->push_back(w.text(p.first));
        ids->push_back(w.i32(p.second));
    }
}
} // namespace

// Builds from the leaves up, because a list or set can only name ids that exist already. Errors on
// the way are gathered in plan.writer and tested once after the package is finished.
bool writeEventGraph(EventGraphPlan& plan, std::vector<uint8_t>* data, uint32_t* tableOffset, std::string* error)
{
    EventGraphValues& w = plan.writer;
    std::vector<uint32_t> factoryRefs;
    int32_t records = 0;
    for (const EventGraphFactory& f : plan.factories) {
        std::vector<uint32_t> nodeRefs;
        for (const EventGraphNode& n : f.nodes) {
            std::vector<uint32_t> inNames, inIds, outNames, outIds, dataNames, dataIds;
            pinLists(w, n.inputs, &inNames, &inIds);
            pinLists(w, n.outputs, &outNames, &outIds);
            pinLists(w, n.data, &dataNames, &dataIds);
            // Entries in a braced list are evaluated from left to right, so the lists reach the
            // package writer in a fixed order and the same plan gives the same bytes.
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
    // Three parallel lists, one entry per variable: its byte offset, the id of its value and a
    // type text.
    std::vector<uint32_t> varIds, varValues, varTypes;
    for (const auto& v : plan.variables) {
        varIds.push_back(w.i32(v.first));
        varValues.push_back(v.second);
        varTypes.push_back(w.text("type"));
    }
    const std::vector<std::pair<std::string, uint32_t>> root = {
        {"inputcount", w.i32(plan.inputCount)},
        {"datasize", w.i32(plan.dataSize)},
        {"varids", w.list(varIds)},
        {"varvalues", w.list(varValues)},
        {"vartypes", w.list(varTypes)},
        {"nodecount", w.u32(uint32_t(plan.nodeCount >= 0 ? plan.nodeCount : records))},
        {"factories", w.list(factoryRefs)},
    };
    // Drops the root entries the plan asks to omit. Their values were already handed to the
    // writer; the root set just does not name them.
    std::vector<std::pair<std::string, uint32_t>> kept;
    for (const auto& e : root) {
        bool omitted = false;
        for (const std::string& o : plan.omit)
            omitted = omitted || o == e.first;
        if (!omitted)
            kept.push_back(e);
    }
    std::vector<uint8_t> bytes = w.write(w.set(kept));
    if (!w.ok()) {
        *error = w.error();
        return false;
    }
    const uint32_t table = uint32_t(bytes.size());
    // A package of 400 bytes with 3 connection words grows to 412, the table starting at 400.
    bytes.resize(table + 4 * plan.connections.size());
    // Written byte by byte, so the result does not depend on the host's byte order or on
    // alignment.
    for (size_t i = 0; i < plan.connections.size(); ++i) { // little-endian words
        const uint32_t word = plan.connections[i];
        for (uint32_t b = 0; b < 4; ++b)
            bytes[table + 4 * i + b] = uint8_t(word >> (8 * b));
    }
    *data = std::move(bytes);
    *tableOffset = table;
    return true;
}

} // namespace qetool
