// UI document compiler and printer.
#include "QeUIDocumentWriter.h"

#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/maths/QeVector.h"
#include "base/core/values/QePackageWriter.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"

#include <pugixml.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace qevo;

namespace qetool {

namespace {

uint32_t djb2(const char* text)
{
    uint32_t hash = 5381;
    for (; *text != '\0'; ++text)
        hash = hash * 33u + uint32_t(int32_t(static_cast<signed char>(*text)));
    return hash;
}

// Asset ids may be written as the asset's name.
constexpr char kAssetNamePrefix[] = "iaid://";

// Value kinds of the sources, each with its engine type.
enum class Kind { int32, uint32, float32, boolean, text, vector4, matrix4, assetId, shortName };

struct KindName {
    Kind kind;
    const char* name;
};
const KindName kKindNames[] = {
    {Kind::int32, "int32"},     {Kind::uint32, "uint32"},   {Kind::float32, "float"},
    {Kind::boolean, "bool"},    {Kind::text, "text"},       {Kind::vector4, "vector4"},
    {Kind::matrix4, "matrix4"}, {Kind::assetId, "assetguid"}, {Kind::shortName, "shortname"},
};

const QeValueType* typeOf(Kind kind)
{
    switch (kind) {
    case Kind::int32: return qeValueTypeInt32();
    case Kind::uint32: return qeValueTypeUInt32();
    case Kind::float32: return qeValueTypeFloat();
    case Kind::boolean: return qeValueTypeBool();
    case Kind::vector4: return qeValueTypeVector4();
    case Kind::matrix4: return qeValueTypeMatrix4();
    case Kind::assetId: return qeValueTypeAssetGuid();
    case Kind::shortName: return qeValueTypeShortName();
    case Kind::text: break;
    }
    return nullptr;
}

// The keys of layout sources that are not texts, with their kinds.
struct KeyKind {
    const char* key;
    Kind kind;
};
const KeyKind kLayoutKeys[] = {
    {"transform", Kind::matrix4}, {"targtrans", Kind::matrix4}, {"elementId", Kind::uint32},
    {"fov", Kind::float32},       {"aspect", Kind::float32},    {"isortho", Kind::boolean},
    {"asset", Kind::assetId},     {"textureGuid", Kind::assetId}, {"extentsmin", Kind::vector4},
    {"extentsmax", Kind::vector4}, {"tintred", Kind::int32},    {"tintgreen", Kind::int32},
    {"tintblue", Kind::int32},    {"tintalpha", Kind::int32},   {"anisotropic", Kind::int32},
    {"hue", Kind::float32},       {"saturation", Kind::float32}, {"value", Kind::float32},
};

Kind layoutKind(const char* key)
{
    for (const KeyKind& k : kLayoutKeys) {
        if (strcmp(k.key, key) == 0)
            return k.kind;
    }
    return Kind::text;
}

class Compiler {
public:
    Compiler(QeIAllocPool& pool, std::string* error) : writer(pool), error(error) {}

    bool fail(const pugi::xml_node& at, const std::string& what)
    {
        error->assign("element <").append(at.name()).append("> at byte ").append(std::to_string(at.offset_debug()));
        error->append(": ").append(what);
        return false;
    }

    bool value(const pugi::xml_node& at, Kind kind, const char* text, uint32_t* word)
    {
        QEerrno err = QE_OK;
        if (kind == Kind::text) {
            if (strlen(text) > QePackageWriter::kMaxTextLength)
                return fail(at, "a text is longer than 255 characters");
            err = writer.addText(text, word);
        } else if (kind == Kind::shortName) {
            uint8_t bytes[16] = {};
            memcpy(bytes, text, strnlen(text, 15));
            err = writer.addValue(typeOf(kind), bytes, word);
        } else {
            alignas(16) uint8_t bytes[64] = {};
            if (!parse(kind, text, bytes))
                return fail(at, std::string("\"") + text + "\" is no " + kindName(kind));
            err = writer.addValue(typeOf(kind), bytes, word);
        }
        return err == QE_OK || fail(at, "the package writer refused a value (" + std::to_string(int(err)) + ")");
    }

    bool name(const pugi::xml_node& at, const char* key, uint32_t* id)
    {
        if (strlen(key) > 15)
            return fail(at, std::string("key \"") + key + "\" is longer than 15 characters");
        return writer.addName(key, id) == QE_OK || fail(at, "no name bucket");
    }

    bool entry(const pugi::xml_node& at, std::vector<uint32_t>* entries, const char* key, uint32_t word)
    {
        uint32_t id = 0;
        if (!name(at, key, &id))
            return false;
        entries->push_back(id);
        entries->push_back(word);
        return true;
    }

    bool typedEntry(const pugi::xml_node& at, std::vector<uint32_t>* entries, const char* key, Kind kind, const char* text)
    {
        uint32_t word = 0;
        return value(at, kind, text, &word) && entry(at, entries, key, word);
    }

    bool set(const std::vector<uint32_t>& entries, uint32_t* token)
    {
        return writer.addSet(entries.data(), uint32_t(entries.size() / 2), token) == QE_OK;
    }
    bool list(const std::vector<uint32_t>& words, uint32_t* token)
    {
        return writer.addList(words.data(), uint32_t(words.size()), token) == QE_OK;
    }

    bool finish(uint32_t root, std::vector<uint8_t>* out)
    {
        const uint8_t* image = nullptr;
        uint32_t size = 0;
        if (writer.finish(root, &image, &size) != QE_OK) {
            *error = "the document is too large";
            return false;
        }
        out->assign(image, image + size);
        return true;
    }

    // Layout sources.
    bool layoutAttributes(const pugi::xml_node& node, std::vector<uint32_t>* entries, const char* const* skipped)
    {
        for (const pugi::xml_attribute& attribute : node.attributes()) {
            bool skip = false;
            for (const char* const* s = skipped; *s != nullptr; ++s)
                skip = skip || strcmp(*s, attribute.name()) == 0;
            if (!skip && !typedEntry(node, entries, attribute.name(), layoutKind(attribute.name()), attribute.value()))
                return false;
        }
        return true;
    }

    bool override(const pugi::xml_node& node, uint32_t* token)
    {
        static const char* const kNone[] = {nullptr};
        std::vector<uint32_t> entries;
        if (!layoutAttributes(node, &entries, kNone))
            return false;
        std::vector<uint32_t> children;
        for (const pugi::xml_node& child : node.children("override")) {
            uint32_t childToken = 0;
            if (!override(child, &childToken))
                return false;
            children.push_back(childToken);
        }
        uint32_t childList = 0;
        if (!children.empty() && (!list(children, &childList) || !entry(node, &entries, "children", childList)))
            return false;
        return set(entries, token);
    }

    // An element's entries in the order the loader asks for them: typeID, typeName, name, params,
    // children, geoms, anims, transform, elementId, then the kind's own keys.
    bool element(const pugi::xml_node& node, uint32_t* token)
    {
        static const char* const kOwn[] = {"type", "name", "transform", "elementId", nullptr};
        const char* type = node.attribute("type").value();
        if (type[0] == '\0')
            return fail(node, "an element needs a type");
        std::vector<uint32_t> params, geoms, anims, children;
        for (const pugi::xml_node& child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            uint32_t childToken = 0;
            const std::string what = child.name();
            if (what == "param") {
                std::vector<uint32_t> param;
                if (!typedEntry(child, &param, "name", Kind::text, child.attribute("name").value()) ||
                    !typedEntry(child, &param, "value", Kind::text, child.attribute("value").value()) || !set(param, &childToken))
                    return false;
                params.push_back(childToken);
            } else if (what == "geom" || what == "anim") {
                static const char* const kNone[] = {nullptr};
                std::vector<uint32_t> item;
                if (!layoutAttributes(child, &item, kNone) || !set(item, &childToken))
                    return false;
                (what == "geom" ? geoms : anims).push_back(childToken);
            } else if (what == "element") {
                if (!element(child, &childToken))
                    return false;
                children.push_back(childToken);
            } else {
                return fail(child, "an element holds <param>, <geom>, <anim> and <element>");
            }
        }
        const pugi::xml_attribute transform = node.attribute("transform");
        const pugi::xml_attribute elementId = node.attribute("elementId");
        std::vector<uint32_t> entries;
        uint32_t paramList = 0, childList = 0, geomList = 0, animList = 0;
        if (!typedEntry(node, &entries, "typeID", Kind::uint32, std::to_string(djb2(type)).c_str()) ||
            !typedEntry(node, &entries, "typeName", Kind::text, type) ||
            !typedEntry(node, &entries, "name", Kind::text, node.attribute("name").value()) || !list(params, &paramList) ||
            !entry(node, &entries, "params", paramList) || !list(children, &childList) ||
            !entry(node, &entries, "children", childList))
            return false;
        if (!geoms.empty() && (!list(geoms, &geomList) || !entry(node, &entries, "geoms", geomList)))
            return false;
        if (!anims.empty() && (!list(anims, &animList) || !entry(node, &entries, "anims", animList)))
            return false;
        if (!typedEntry(node, &entries, "transform", Kind::matrix4,
                        transform.empty() ? "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1" : transform.value()) ||
            !typedEntry(node, &entries, "elementId", Kind::uint32, elementId.empty() ? "0" : elementId.value()) ||
            !layoutAttributes(node, &entries, kOwn))
            return false;
        return set(entries, token);
    }

    bool layout(const pugi::xml_node& root, std::vector<uint8_t>* out)
    {
        std::vector<uint32_t> entries, overrides, children;
        const char* type = root.attribute("type").value();
        if (type[0] == '\0')
            type = "Scene";
        for (const pugi::xml_node& child : root.children()) {
            if (child.type() != pugi::node_element)
                continue;
            uint32_t token = 0;
            if (strcmp(child.name(), "overrides") == 0) {
                for (const pugi::xml_node& item : child.children("override")) {
                    if (!override(item, &token))
                        return false;
                    overrides.push_back(token);
                }
            } else if (strcmp(child.name(), "element") == 0) {
                if (!element(child, &token))
                    return false;
                children.push_back(token);
            } else {
                return fail(child, "a layout holds <overrides> and <element>s");
            }
        }
        uint32_t overrideList = 0, childList = 0, rootSet = 0;
        if (!overrides.empty() && (!list(overrides, &overrideList) || !entry(root, &entries, "overrides", overrideList)))
            return false;
        const char* transform = root.attribute("transform").empty() ? "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"
                                                                    : root.attribute("transform").value();
        if (!typedEntry(root, &entries, "typeID", Kind::uint32, std::to_string(djb2(type)).c_str()) ||
            !typedEntry(root, &entries, "name", Kind::text, root.attribute("name").value()) ||
            !list(children, &childList) || !entry(root, &entries, "children", childList) ||
            !typedEntry(root, &entries, "transform", Kind::matrix4, transform))
            return false;
        // A root with an id lets a screen node show and hide the whole layout.
        const pugi::xml_attribute rootId = root.attribute("elementId");
        if (!rootId.empty() && !typedEntry(root, &entries, "elementId", Kind::uint32, rootId.value()))
            return false;
        if (!set(entries, &rootSet))
            return false;
        return finish(rootSet, out);
    }

    // Package sources: a node's properties are typed elements, its children <node>s.
    bool properties(const pugi::xml_node& node, std::vector<uint32_t>* entries)
    {
        for (const pugi::xml_node& child : node.children()) {
            if (child.type() != pugi::node_element || strcmp(child.name(), "node") == 0 ||
                strcmp(child.name(), "command") == 0 || strcmp(child.name(), "event") == 0)
                continue;
            const char* key = child.attribute("name").value();
            if (strcmp(child.name(), "list") == 0) {
                uint32_t token = 0;
                if (!list(std::vector<uint32_t>{}, &token) || !entry(child, entries, key, token))
                    return false;
                continue;
            }
            if (strcmp(child.name(), "dict") == 0) {
                std::vector<uint32_t> nested;
                uint32_t token = 0;
                if (!properties(child, &nested) || !set(nested, &token) || !entry(child, entries, key, token))
                    return false;
                continue;
            }
            Kind kind;
            if (!kindOf(child.name(), &kind))
                return fail(child, "no such value type");
            if (!typedEntry(child, entries, key, kind, child.attribute("value").value()))
                return false;
        }
        return true;
    }

    bool nodeRecord(const pugi::xml_node& node, uint32_t* token)
    {
        const char* tag = node.attribute("type").value();
        if (strlen(tag) != 4)
            return fail(node, "a node's type is a four-character tag");
        const uint32_t typeWord = uint32_t(uint8_t(tag[0])) | uint32_t(uint8_t(tag[1])) << 8 |
                                  uint32_t(uint8_t(tag[2])) << 16 | uint32_t(uint8_t(tag[3])) << 24;
        const char* nodeName = node.attribute("name").value();
        std::vector<uint32_t> entries;
        if (!typedEntry(node, &entries, "name", Kind::text, nodeName) ||
            !typedEntry(node, &entries, "type", Kind::uint32, std::to_string(typeWord).c_str()) ||
            !typedEntry(node, &entries, "id", Kind::uint32, std::to_string(djb2(nodeName)).c_str()) ||
            !properties(node, &entries))
            return false;
        std::vector<uint32_t> children;
        for (const pugi::xml_node& child : node.children("node")) {
            uint32_t childToken = 0;
            if (!nodeRecord(child, &childToken))
                return false;
            children.push_back(childToken);
        }
        uint32_t props = 0, childList = 0, commands = 0, events = 0;
        if (!set(entries, &props) || !list(children, &childList) || !links(node, "command", &commands) ||
            !links(node, "event", &events))
            return false;
        return list(std::vector<uint32_t>{props, childList, commands, events}, token);
    }

    // <command signal="..."> (or <event>) holding <pin to_pin="signal" to_object="node name"> with
    // typed attribute elements; names become their djb2 ids.
    bool links(const pugi::xml_node& node, const char* kind, uint32_t* token)
    {
        std::vector<uint32_t> entries;
        for (const pugi::xml_node& link : node.children(kind)) {
            std::vector<uint32_t> pins;
            for (const pugi::xml_node& pin : link.children("pin")) {
                std::vector<uint32_t> pinEntries;
                if (!typedEntry(pin, &pinEntries, "to_pin", Kind::uint32, std::to_string(djb2(pin.attribute("to_pin").value())).c_str()) ||
                    !typedEntry(pin, &pinEntries, "to_object", Kind::uint32,
                                std::to_string(djb2(pin.attribute("to_object").value())).c_str()))
                    return false;
                std::vector<uint32_t> attributes;
                if (!properties(pin, &attributes))
                    return false;
                uint32_t attributeSet = 0, pinSet = 0;
                if (!attributes.empty() && (!set(attributes, &attributeSet) || !entry(pin, &pinEntries, "attributes", attributeSet)))
                    return false;
                if (!set(pinEntries, &pinSet))
                    return false;
                pins.push_back(pinSet);
            }
            std::vector<uint32_t> linkEntries;
            uint32_t pinList = 0, linkSet = 0;
            if (!typedEntry(link, &linkEntries, kind, Kind::uint32, std::to_string(djb2(link.attribute("signal").value())).c_str()) ||
                !list(pins, &pinList) || !entry(link, &linkEntries, "signals", pinList) || !set(linkEntries, &linkSet))
                return false;
            entries.push_back(linkSet);
        }
        return list(entries, token);
    }

    bool package(const pugi::xml_node& root, std::vector<uint8_t>* out)
    {
        std::vector<uint32_t> entries;
        if (!typedEntry(root, &entries, "PackageName", Kind::text, root.attribute("name").value()))
            return false;
        static const char* const kLists[][2] = {{"screens", "Screens"}, {"stages", "Stages"}};
        for (const auto& names : kLists) {
            std::vector<uint32_t> records;
            for (const pugi::xml_node& node : root.child(names[0]).children("node")) {
                uint32_t token = 0;
                if (!nodeRecord(node, &token))
                    return false;
                records.push_back(token);
            }
            uint32_t listToken = 0;
            if (!list(records, &listToken) || !entry(root, &entries, names[1], listToken))
                return false;
        }
        uint32_t rootSet = 0;
        return set(entries, &rootSet) && finish(rootSet, out);
    }

    // XAnim sources: <xanim anim_id frame_rate> holding <sequence id> elements, whose children
    // are the commands by name with their parameters as attributes (all written as texts).
    bool xanim(const pugi::xml_node& root, std::vector<uint8_t>* out)
    {
        struct CommandForm {
            const char* name;
            const char* attributes[2];
            const char* keys[2];
        };
        static const CommandForm kCommands[] = {
            {"PlayTo", {"frame", nullptr}, {"Frame", nullptr}},
            {"PlayLoop", {"start", "end"}, {"StartFrame", "EndFrame"}},
            {"GoTo", {"frame", nullptr}, {"Frame", nullptr}},
            {"Wait", {"time", nullptr}, {"Time", nullptr}},
            {"Event", {"pin", nullptr}, {"EventPinId", nullptr}},
        };
        std::vector<uint32_t> entries;
        const char* frameRate = root.attribute("frame_rate").as_string("60");
        if (!typedEntry(root, &entries, "FrameRate", Kind::float32, frameRate) ||
            !typedEntry(root, &entries, "AnimId", Kind::int32, root.attribute("anim_id").value()))
            return false;
        std::vector<uint32_t> sequences;
        for (const pugi::xml_node& sequence : root.children("sequence")) {
            std::vector<uint32_t> commands;
            for (const pugi::xml_node& command : sequence.children()) {
                if (command.type() != pugi::node_element)
                    continue;
                const CommandForm* form = nullptr;
                for (const CommandForm& f : kCommands) {
                    if (strcmp(f.name, command.name()) == 0)
                        form = &f;
                }
                if (form == nullptr)
                    return fail(command, "no such XAnim command");
                std::vector<uint32_t> parameters, commandEntries;
                for (int i = 0; i < 2 && form->attributes[i] != nullptr; ++i) {
                    const pugi::xml_attribute a = command.attribute(form->attributes[i]);
                    if (!a)
                        return fail(command, std::string("the command needs ") + form->attributes[i]);
                    if (!typedEntry(command, &parameters, form->keys[i], Kind::text, a.value()))
                        return false;
                }
                uint32_t parameterSet = 0, commandSet = 0;
                if (!typedEntry(command, &commandEntries, "CommandId", Kind::uint32, std::to_string(djb2(form->name)).c_str()) ||
                    !set(parameters, &parameterSet) || !entry(command, &commandEntries, "Parameters", parameterSet) ||
                    !set(commandEntries, &commandSet))
                    return false;
                commands.push_back(commandSet);
            }
            std::vector<uint32_t> sequenceEntries;
            uint32_t commandList = 0, sequenceSet = 0;
            if (!typedEntry(sequence, &sequenceEntries, "SequenceId", Kind::int32, sequence.attribute("id").value()) ||
                !list(commands, &commandList) || !entry(sequence, &sequenceEntries, "Commands", commandList) ||
                !set(sequenceEntries, &sequenceSet))
                return false;
            sequences.push_back(sequenceSet);
        }
        uint32_t sequenceList = 0, rootSet = 0;
        return list(sequences, &sequenceList) && entry(root, &entries, "Sequences", sequenceList) &&
               set(entries, &rootSet) && finish(rootSet, out);
    }

    // Generic sources, as the dump prints them.
    bool genericValue(const pugi::xml_node& node, uint32_t* word)
    {
        if (strcmp(node.name(), "dict") == 0 || strcmp(node.name(), "list") == 0) {
            const bool isDict = node.name()[0] == 'd';
            std::vector<uint32_t> words;
            for (const pugi::xml_node& child : node.children()) {
                if (child.type() != pugi::node_element)
                    continue;
                uint32_t childWord = 0;
                if (!genericValue(child, &childWord))
                    return false;
                if (isDict) {
                    uint32_t id = 0;
                    if (!name(child, child.attribute("key").value(), &id))
                        return false;
                    words.push_back(id);
                }
                words.push_back(childWord);
            }
            return isDict ? set(words, word) : list(words, word);
        }
        Kind kind;
        if (!kindOf(node.name(), &kind))
            return fail(node, "no such value type");
        return value(node, kind, node.text().get(), word);
    }

    bool document(const pugi::xml_node& root, std::vector<uint8_t>* out)
    {
        const pugi::xml_node top = root.first_child();
        uint32_t word = 0;
        if (strcmp(top.name(), "dict") != 0)
            return fail(root, "a document holds one <dict>");
        return genericValue(top, &word) && finish(word, out);
    }

    static bool kindOf(const char* text, Kind* kind)
    {
        for (const KindName& k : kKindNames) {
            if (strcmp(k.name, text) == 0) {
                *kind = k.kind;
                return true;
            }
        }
        return false;
    }
    static const char* kindName(Kind kind)
    {
        for (const KindName& k : kKindNames) {
            if (k.kind == kind)
                return k.name;
        }
        return "?";
    }

private:
    static bool parseFloats(const char* text, float* out, int count)
    {
        char* end = nullptr;
        for (int i = 0; i < count; ++i) {
            while (*text == ' ' || *text == ',' || *text == '\t' || *text == '\n' || *text == '\r')
                ++text;
            out[i] = strtof(text, &end);
            if (end == text)
                return false;
            text = end;
        }
        while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
            ++text;
        return *text == '\0';
    }
    static bool parse(Kind kind, const char* text, uint8_t* bytes)
    {
        char* end = nullptr;
        switch (kind) {
        case Kind::int32: {
            const long long v = strtoll(text, &end, 0);
            const int32_t n = int32_t(v);
            memcpy(bytes, &n, 4);
            return end != text && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX;
        }
        case Kind::uint32: {
            const unsigned long long v = strtoull(text, &end, 0);
            const uint32_t n = uint32_t(v);
            memcpy(bytes, &n, 4);
            return end != text && *end == '\0' && v <= UINT32_MAX && text[0] != '-';
        }
        case Kind::assetId: {
            // An asset's name stands for its id, as bundles id their assets.
            if (strncmp(text, kAssetNamePrefix, sizeof kAssetNamePrefix - 1) == 0) {
                const uint64_t id = qeMd5Hash64(text);
                memcpy(bytes, &id, 8);
                return true;
            }
            const uint64_t v = strtoull(text, &end, 0);
            memcpy(bytes, &v, 8);
            return end != text && *end == '\0';
        }
        case Kind::float32: return parseFloats(text, reinterpret_cast<float*>(bytes), 1);
        case Kind::boolean:
            bytes[0] = strcmp(text, "true") == 0 || strcmp(text, "1") == 0;
            return bytes[0] != 0 || strcmp(text, "false") == 0 || strcmp(text, "0") == 0;
        case Kind::vector4: return parseFloats(text, reinterpret_cast<float*>(bytes), 4);
        case Kind::matrix4: return parseFloats(text, reinterpret_cast<float*>(bytes), 16);
        case Kind::text:
        case Kind::shortName: break;
        }
        return false;
    }

    QePackageWriter writer;
    std::string* error;
};

// A heap for the writer, sized for the source.
struct ScratchHeap {
    explicit ScratchHeap(size_t sourceBytes)
        : bytes(sourceBytes * 32 + (1u << 20)),
          heap(bytes.data(), uint32_t(bytes.size()), QeHeapDesc(QeAllocDesc("ui_document"), 32))
    {
    }
    std::vector<uint8_t> bytes;
    QeMemoryHeap heap;
};

} // namespace

bool buildUIDocument(const char* xml, size_t length, std::vector<uint8_t>* out, std::string* error)
{
    pugi::xml_document source;
    const pugi::xml_parse_result parsed = source.load_buffer(xml, length);
    if (!parsed) {
        *error = std::string("XML: ") + parsed.description() + " at byte " + std::to_string(parsed.offset);
        return false;
    }
    if (length > (64u << 20)) {
        *error = "the source is too large";
        return false;
    }
    std::unique_ptr<ScratchHeap> scratch = std::make_unique<ScratchHeap>(length);
    Compiler compiler(scratch->heap, error);
    const pugi::xml_node root = source.document_element();
    if (strcmp(root.name(), "layout") == 0)
        return compiler.layout(root, out);
    if (strcmp(root.name(), "package") == 0)
        return compiler.package(root, out);
    if (strcmp(root.name(), "document") == 0)
        return compiler.document(root, out);
    if (strcmp(root.name(), "xanim") == 0)
        return compiler.xanim(root, out);
    *error = "the root element is <layout>, <package>, <xanim> or <document>";
    return false;
}

namespace {

class Printer {
public:
    Printer(const QeValuePackage& p, std::string* o) : package(p), out(o) {}

    void indent(uint32_t depth) { out->append(size_t(depth) * 2, ' '); }

    static void escape(std::string* to, const char* text, uint32_t length)
    {
        for (uint32_t i = 0; i < length; ++i) {
            switch (text[i]) {
            case '<': to->append("&lt;"); break;
            case '>': to->append("&gt;"); break;
            case '&': to->append("&amp;"); break;
            case '"': to->append("&quot;"); break;
            default: to->push_back(text[i]);
            }
        }
    }

    bool scalar(uint32_t word, const std::string& keyAttr, uint32_t depth)
    {
        const char* text = nullptr;
        uint32_t length = 0;
        if ((word >> 24) == 0 && qeValuePackageString(package, word, &text, &length) == QE_OK) {
            indent(depth);
            out->append("<text").append(keyAttr).append(">");
            escape(out, text, length);
            out->append("</text>\n");
            return true;
        }
        for (const KindName& k : kKindNames) {
            const QeValueType* type = typeOf(k.kind);
            const uint8_t* bytes = type != nullptr ? qeValuePackageValue(package, word, type) : nullptr;
            if (bytes == nullptr)
                continue;
            char buffer[512] = {};
            float f[16];
            switch (k.kind) {
            case Kind::int32: { int32_t v; memcpy(&v, bytes, 4); snprintf(buffer, sizeof(buffer), "%d", v); break; }
            case Kind::uint32: { uint32_t v; memcpy(&v, bytes, 4); snprintf(buffer, sizeof(buffer), "%u", v); break; }
            case Kind::assetId: { uint64_t v; memcpy(&v, bytes, 8); snprintf(buffer, sizeof(buffer), "0x%016" PRIx64, v); break; }
            case Kind::boolean: snprintf(buffer, sizeof(buffer), "%s", bytes[0] != 0 ? "true" : "false"); break;
            case Kind::float32: memcpy(f, bytes, 4); snprintf(buffer, sizeof(buffer), "%.9g", double(f[0])); break;
            case Kind::vector4:
            case Kind::matrix4: {
                const int n = k.kind == Kind::vector4 ? 4 : 16;
                memcpy(f, bytes, size_t(n) * 4);
                size_t used = 0;
                for (int i = 0; i < n; ++i)
                    used += size_t(snprintf(buffer + used, sizeof(buffer) - used, i == 0 ? "%.9g" : " %.9g", double(f[i])));
                break;
            }
            case Kind::shortName: snprintf(buffer, sizeof(buffer), "%.16s", reinterpret_cast<const char*>(bytes)); break;
            case Kind::text: break;
            }
            indent(depth);
            out->append("<").append(k.name).append(keyAttr).append(">");
            escape(out, buffer, uint32_t(strlen(buffer)));
            out->append("</").append(k.name).append(">\n");
            return true;
        }
        return false;
    }

    bool value(uint32_t word, const std::string& keyAttr, uint32_t depth)
    {
        if (depth > 64)
            return false;
        uint32_t offset = 0;
        if (!qeValuePackageReference(word, &offset))
            return scalar(word, keyAttr, depth);
        QeValueSetBlock set;
        if (uint64_t(offset) + 4 <= package.size && memcmp(package.base + offset, "!idi", 4) == 0) {
            if (qeValuePackageSet(package, offset, &set) != QE_OK)
                return false;
            indent(depth);
            out->append("<dict").append(keyAttr).append(">\n");
            for (uint32_t j = 0; j < set.count; ++j) {
                uint32_t nameId = 0, valueId = 0;
                qeValueSetEntry(set, j, &nameId, &valueId);
                const char* key = nullptr;
                if (qeValuePackageName(package, nameId, &key) != QE_OK)
                    return false;
                std::string attr = " key=\"";
                escape(&attr, key, uint32_t(strnlen(key, 16)));
                attr += "\"";
                if (!value(valueId, attr, depth + 1))
                    return false;
            }
            indent(depth);
            out->append("</dict>\n");
            return true;
        }
        QeValueListBlock list;
        if (qeValuePackageList(package, word, &list) != QE_OK)
            return false;
        indent(depth);
        out->append("<list").append(keyAttr).append(">\n");
        for (uint32_t j = 0; j < list.count; ++j) {
            if (!value(qeValueListElement(list, j), "", depth + 1))
                return false;
        }
        indent(depth);
        out->append("</list>\n");
        return true;
    }

private:
    const QeValuePackage& package;
    std::string* out;
};

} // namespace

bool dumpUIDocument(const uint8_t* data, size_t size, std::string* out, std::string* error)
{
    QeValuePackage package;
    if (size > QE_PACKAGE_MAX_SIZE || qeLoadPackage(data, uint32_t(size), &package) != QE_OK || package.rootOffset == 0) {
        *error = "not a UI document";
        return false;
    }
    out->assign("<document>\n");
    Printer printer(package, out);
    if (!printer.value(QE_VALUE_ID_CHILD | package.rootOffset, "", 1)) {
        *error = "the document holds a value of no known type or nests too deep";
        return false;
    }
    out->append("</document>\n");
    return true;
}

} // namespace qetool
