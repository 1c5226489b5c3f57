// The source is read in one pass into names and pins, then laid out: every reference is checked
// against the declared names before anything is assigned, so a refused source writes nothing.
#include "QeEventGraphSource.h"

#include "QeEventGraphWriter.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

using namespace qevo;

namespace qetool {

namespace {

const uint32_t kWorkspace = 4096;
// Counted in bytes and applied to each attribute read, so a variable's or node value's text is
// bounded too: 255 bytes pass, 256 are refused.
const uint32_t kMaxNameLength = 255;
// The package writer finds each new value by walking those it holds, so the values of a graph
// cost their count squared: these bound a graph far above any the game has.
const size_t kMaxGraphElements = 4096; // variables, and nodes, each
const size_t kMaxGraphWires = 16384;

// A variable or a node's value as written in the source. The text stays unparsed until layOut has
// looked up the type and checked the range.
struct Value {
    std::string name, type, text;
};
struct Node {
    std::string type, name;
    std::vector<std::pair<std::string, std::string>> data; // item, variable
    std::vector<Value> values;
};
// A wire holds names, not indices, because it may stand in the source before the nodes it joins.
// The line is kept since the XML reader is gone by the time layOut can find a node missing.
struct Wire {
    std::string from, output, to, input;
    uint32_t line;
};
struct Source {
    std::vector<Value> variables;
    std::vector<Node> nodes;
    std::vector<Wire> wires;
};

// Walks the XML into a Source, checking form but not references. It borrows the reader and the
// error string, so both must outlive it. Each method returns false once a message is set.
struct Reader {
    QeIXmlReader& reader;
    std::string* error;

    // Returning false lets a caller set the message and leave in one expression, as in "return err
    // == QE_ENOMSG || fail(...)".
    bool fail(const std::string& what)
    {
        *error = "line " + std::to_string(reader.lineNumber()) + ": " + what;
        return false;
    }
    // The attributes named, each required and at most 255 characters.
    bool attributes(const char* element, std::initializer_list<std::pair<const char*, std::string*>> wanted)
    {
        for (const auto& w : wanted) {
            const char* value = qeXmlAttribute(reader, w.first);
            if (value == nullptr)
                return fail(std::string("\"") + element + "\" without \"" + w.first + "\"");
            // An attribute that is present but empty passes here; only a missing or overlong one
            // is refused.
            if (strlen(value) > kMaxNameLength)
                return fail(std::string("\"") + w.first + "\" is longer than 255 characters");
            *w.second = value;
        }
        return true;
    }
    bool value(const char* element, Value* v)
    {
        return attributes(element, {{"name", &v->name}, {"type", &v->type}, {"value", &v->text}});
    }
    // Reads the node's own attributes first, while the reader still stands on the node, and then
    // its children. Items and values keep their source order, which is the order they are written
    // in later.
    bool node(Node* n)
    {
        if (!attributes("node", {{"type", &n->type}, {"name", &n->name}}))
            return false;
        QeXmlToken token;
        QEerrno err;
        while ((err = qeXmlNextElement(reader, &token)) == QE_OK) {
            if (qeXmlIsElement(token, "data")) {
                std::pair<std::string, std::string> item;
                if (!attributes("data", {{"name", &item.first}, {"variable", &item.second}}))
                    return false;
                n->data.push_back(item);
            } else if (qeXmlIsElement(token, "value")) {
                Value v;
                if (!value("value", &v))
                    return false;
                n->values.push_back(v);
            } else {
                return fail(std::string("unexpected \"") + token.text + "\" in a node");
            }
            // Each child is left before the next is asked for, so the walk stays at the level of
            // the node's direct children.
            reader.leaveElement();
        }
        // QE_ENOMSG is the normal end of the children; another code means the XML broke off or is
        // malformed.
        return err == QE_ENOMSG || fail("malformed node (error " + std::to_string(int(err)) + ")");
    }
    bool graph(Source* source)
    {
        QeXmlToken token;
        QEerrno err;
        while ((err = qeXmlNextElement(reader, &token)) == QE_OK) {
            // Tested before the element is added, so none of the three lists grows past its limit.
            const bool full = source->variables.size() >= kMaxGraphElements || source->nodes.size() >= kMaxGraphElements ||
                              source->wires.size() >= kMaxGraphWires;
            if (full)
                return fail("more than " + std::to_string(kMaxGraphElements) + " variables or nodes, or " +
                            std::to_string(kMaxGraphWires) + " wires");
            if (qeXmlIsElement(token, "variable")) {
                // The entry is filled in place. If reading it fails, the half-filled entry does no
                // harm: false goes back up and the whole Source is dropped.
                source->variables.emplace_back();
                if (!value("variable", &source->variables.back()))
                    return false;
            } else if (qeXmlIsElement(token, "node")) {
                source->nodes.emplace_back();
                if (!node(&source->nodes.back()))
                    return false;
            } else if (qeXmlIsElement(token, "wire")) {
                Wire w;
                // Taken before the attributes are read, so the number is that of the wire element
                // itself.
                w.line = reader.lineNumber();
                if (!attributes("wire", {{"from", &w.from}, {"output", &w.output}, {"to", &w.to}, {"input", &w.input}}))
                    return false;
                source->wires.push_back(w);
            } else {
                return fail(std::string("unexpected \"") + token.text + "\"");
            }
            reader.leaveElement();
        }
        return err == QE_ENOMSG || fail("malformed document (error " + std::to_string(int(err)) + ")");
    }
};

// Variables and node values: "text" or a type with a bucket in the graph's package.
const QeValueType* valueType(const std::string& name, bool textAllowed, bool* isText)
{
    *isText = textAllowed && name == "text";
    // A null result has two meanings, text or unknown type, so a caller that allows text must test
    // isText before it treats null as an error.
    if (*isText)
        return nullptr;
    const QeValueType* type = qeFindValueTypeByName(name.c_str());
    // A type the engine knows but the graph's package has no bucket for is refused like an unknown
    // one.
    return type != nullptr && EventGraphValues::holds(type) ? type : nullptr;
}

// The value reader takes any whole number of up to 64 bits and keeps its low 32, so a source value
// is checked against its own type's range first. Text that is no number at all is left to the
// reader's message.
bool fitsIntegerType(const QeValueType* type, const std::string& text)
{
    // Types other than int32 and uint32 pass untested, since the narrowing to 32 bits concerns
    // these two alone.
    const bool isSigned = type == qeValueTypeInt32();
    if (!isSigned && type != qeValueTypeUInt32())
        return true;
    // Blanks at both ends are cut so that the end pointer can be compared with the end of the
    // number: " 42 " gives first 1, last 2 and the two characters "42".
    const size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return true;
    const std::string number = text.substr(first, last + 1 - first);
    char* end = nullptr;
    // The conversions set errno on overflow but do not clear it on success, so an old value would
    // make a good number look out of range.
    errno = 0;
    if (isSigned) {
        // Base 0 also takes hexadecimal and octal forms. The 64-bit result makes the range test
        // possible: 3000000000 converts without error and is then refused as above INT32_MAX.
        const long long value = strtoll(number.c_str(), &end, 0);
        if (end != number.c_str() + number.size())
            return true;
        return errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
    }
    const unsigned long long value = strtoull(number.c_str(), &end, 0);
    if (end != number.c_str() + number.size())
        return true;
    // The sign is tested on the text because strtoull accepts a minus and wraps:
    // "-18446744073709551615" would come back as 1 and pass the range test.
    return errno == 0 && number[0] != '-' && value <= UINT32_MAX;
}

// Rounds up to the next multiple, which need not be a power of two: offset 5 at alignment 4 gives
// (5 + 3) / 4 * 4 = 8. Alignments 0 and 1 leave the offset as it is, which also avoids dividing by
// zero.
int32_t alignUp(int32_t offset, uint32_t alignment)
{
    return alignment > 1 ? int32_t((uint32_t(offset) + alignment - 1) / alignment * alignment) : offset;
}

// Turns names into numbers in a fixed order: variables to offsets, nodes to indices, wires to
// slots and connection lists, then nodes into factories. Each step looks up what the earlier ones
// built. A refusal can leave the plan partly filled, so a plan that came back with false must not
// be used.
bool layOut(const Source& source, EventGraphPlan* plan, std::string* error)
{
    EventGraphValues& w = plan->writer;
    std::map<std::string, int32_t> offsets;
    int32_t size = 0;
    for (const Value& v : source.variables) {
        bool isText = false;
        const QeValueType* type = valueType(v.type, false, &isText);
        if (type == nullptr) {
            *error = "variable \"" + v.name + "\": unknown value type \"" + v.type + "\"";
            return false;
        }
        // The 0 only reserves the name to catch a repeat; the real offset replaces it below, once
        // the size has been aligned for this type.
        if (!offsets.emplace(v.name, 0).second) {
            *error = "variable \"" + v.name + "\" is declared twice";
            return false;
        }
        if (!fitsIntegerType(type, v.text)) {
            *error = "variable \"" + v.name + "\": \"" + v.text + "\" is outside the " + v.type + " range";
            return false;
        }
        size = alignUp(size, type->alignment());
        offsets[v.name] = size;
        const uint32_t id = w.parsed(type, v.text.c_str());
        // Tested after each value, so that the message can name the variable whose text did not
        // parse.
        if (!w.ok()) {
            *error = "variable \"" + v.name + "\": \"" + v.text + "\" is no " + v.type;
            return false;
        }
        plan->variables.push_back({size, id});
        size += int32_t(type->size());
    }
    // With variables ending at byte 20 the data size is 32; a graph without variables keeps 0.
    plan->dataSize = alignUp(size, 16);

    // The index is the node's place in the source, which also selects its entry in inputs and
    // outputs below.
    std::map<std::string, size_t> nodeIndex;
    for (size_t i = 0; i < source.nodes.size(); ++i) {
        if (!nodeIndex.emplace(source.nodes[i].name, i).second) {
            *error = "node \"" + source.nodes[i].name + "\" is declared twice";
            return false;
        }
    }
    // Pins named by wires, in wire order: input slots, then each output's connections.
    std::vector<std::vector<std::pair<std::string, int32_t>>> inputs(source.nodes.size()), outputs(source.nodes.size());
    // Keyed by node index and pin name, so wires into the same pin share one slot while equal pin
    // names on different nodes get their own.
    std::map<std::pair<size_t, std::string>, int32_t> slots;
    std::vector<std::pair<size_t, std::string>> outputOrder;
    std::map<std::pair<size_t, std::string>, std::vector<uint32_t>> connected;
    for (const Wire& wire : source.wires) {
        const auto from = nodeIndex.find(wire.from), to = nodeIndex.find(wire.to);
        if (from == nodeIndex.end() || to == nodeIndex.end()) {
            *error = "line " + std::to_string(wire.line) + ": the wire names a missing node \"" +
                     (from == nodeIndex.end() ? wire.from : wire.to) + "\"";
            return false;
        }
        const auto in = std::make_pair(to->second, wire.input);
        auto slot = slots.find(in);
        if (slot == slots.end()) {
            // The new slot's number is the count before insertion, so slots run 0, 1, 2 without
            // gaps and the final count is the plan's input count.
            slot = slots.emplace(in, int32_t(slots.size())).first;
            inputs[to->second].push_back({wire.input, slot->second});
        }
        const auto out = std::make_pair(from->second, wire.output);
        auto list = connected.find(out);
        if (list == connected.end()) {
            list = connected.emplace(out, std::vector<uint32_t>()).first;
            // The map sorts its keys, so the order of first appearance is kept apart; output ids
            // follow this list.
            outputOrder.push_back(out);
        }
        // Added for each wire, so two identical wires give the output two connections to the same
        // slot.
        list->second.push_back(uint32_t(slot->second));
    }
    plan->inputCount = int32_t(slots.size());
    // Done after the last wire, because an output's connections must lie together in the table and
    // its wires may be scattered through the source.
    for (const auto& out : outputOrder)
        outputs[out.first].push_back({out.second, plan->output(connected[out])});

    std::map<std::string, size_t> factoryIndex;
    // Factories gather nodes by type while i keeps the source position, which the pin lists need.
    // Source nodes A1, B1, A2 end up as factory A with A1 and A2, then factory B with B1.
    for (size_t i = 0; i < source.nodes.size(); ++i) {
        const Node& n = source.nodes[i];
        EventGraphNode node;
        node.inputs = inputs[i];
        node.outputs = outputs[i];
        for (const auto& item : n.data) {
            const auto variable = offsets.find(item.second);
            if (variable == offsets.end()) {
                *error = "node \"" + n.name + "\": data \"" + item.first + "\" names a missing variable \"" + item.second + "\"";
                return false;
            }
            node.data.push_back({item.first, variable->second});
        }
        // Kept as a flag so that a node without values gets no "values" entry, rather than an
        // empty one.
        node.hasValues = !n.values.empty();
        for (const Value& v : n.values) {
            bool isText = false;
            const QeValueType* type = valueType(v.type, true, &isText);
            if (!isText && type == nullptr) {
                *error = "node \"" + n.name + "\": value \"" + v.name + "\" has an unknown value type \"" + v.type + "\"";
                return false;
            }
            if (!isText && !fitsIntegerType(type, v.text)) {
                *error = "node \"" + n.name + "\": value \"" + v.name + "\": \"" + v.text + "\" is outside the " + v.type +
                         " range";
                return false;
            }
            node.values.push_back({v.name, isText ? w.text(v.text) : w.parsed(type, v.text.c_str())});
            if (!w.ok()) {
                *error = "node \"" + n.name + "\": value \"" + v.name + "\": \"" + v.text + "\" is no " + v.type;
                return false;
            }
        }
        auto factory = factoryIndex.find(n.type);
        if (factory == factoryIndex.end()) {
            // The index stored is the place the push below fills, so the two lines must stay in
            // this order.
            factory = factoryIndex.emplace(n.type, plan->factories.size()).first;
            plan->factories.push_back(EventGraphFactory{n.type, {}});
        }
        plan->factories[factory->second].nodes.push_back(node);
    }
    return true;
}

} // namespace

// Reads the whole document before laying anything out. The message in the error string comes from
// whichever step refused first.
bool readEventGraphSource(const std::vector<uint8_t>& source, EventGraphPlan* plan, std::string* error)
{
    // The limit of 16777216 bytes also keeps the size within the 32-bit count the stream takes.
    if (source.size() > (16u << 20)) {
        *error = "the source is too large";
        return false;
    }
    const size_t heapBytes = kWorkspace + (1u << 20);
    // Declared before the heap, stream and XML reader, so it is destroyed after them; the heap
    // works inside this memory. What was parsed is held in strings of its own.
    std::unique_ptr<uint8_t[]> range(new uint8_t[heapBytes]);
    QeMemoryHeap heap(range.get(), uint32_t(heapBytes), QeHeapDesc(QeAllocDesc("event_graph_builder"), 32));
    QeMemoryReadStream in(source.data(), uint32_t(source.size()));
    QeXmlReader xml(&in, &heap, kWorkspace);
    Source parsed;
    Reader reader{xml, error};
    QeXmlToken root;
    bool ok = false;
    if (xml.open() != QE_OK || qeXmlNextElement(xml, &root) != QE_OK)
        ok = reader.fail("not an XML document");
    else if (!qeXmlIsElement(root, "eventgraph"))
        ok = reader.fail("the root is not \"eventgraph\"");
    else
        ok = reader.graph(&parsed);
    // Leaving the root and closing the reader can still turn up malformed XML, so layOut waits for
    // this result.
    if (ok) {
        xml.leaveElement();
        if (xml.close() != QE_OK)
            ok = reader.fail("malformed document");
    }
    return ok && layOut(parsed, plan, error);
}

bool compileEventGraph(const std::vector<uint8_t>& source, std::vector<uint8_t>* data, std::vector<uint8_t>* temp,
                       std::string* error)
{
    EventGraphPlan plan;
    uint32_t table = 0;
    if (!readEventGraphSource(source, &plan, error) || !writeEventGraph(plan, data, &table, error))
        return false;
    // The low byte comes first whatever the host's byte order: a table offset of 0x1234 gives 34
    // 12 00 00. On failure neither output block is changed.
    temp->assign({uint8_t(table), uint8_t(table >> 8), uint8_t(table >> 16), uint8_t(table >> 24)});
    return true;
}

} // namespace qetool
