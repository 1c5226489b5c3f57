// The body source reader and the 'PYRB' writer. The reader parses the whole document with the
// engine's document reader over its own heap, so a source is either written whole or refused.
#include "builder/BodyBuilder.h"

#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlTreeNode.h"
#include "builder/GroundBuilder.h"
#include "builder/HullBuilder.h"
#include "QeToolFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

using namespace qevo;

namespace qetool {

namespace {

// 4u << 20 is 4194304 bytes (4 MiB). Each parseBodySource call allocates one arena of this size
// and gives it to the heap that the document reader works from.
const uint32_t kArenaBytes = 4u << 20;

// Returns false without exception, so a caller can store its reason and refuse the input in one
// return statement. It replaces any text already in *error.
bool fail(std::string* error, const std::string& message)
{
    *error = message;
    return false;
}

// A missing attribute and an empty one both come back as "", which is why the callers test empty()
// to learn whether an optional attribute was given.
std::string attr(const QeIXmlTreeNode& node, const char* name)
{
    const char* value = node.getAttributeValue(name);
    return value != nullptr ? value : "";
}

// Whitespace-separated numbers; false unless exactly `count` finite ones (any count when 0).
bool numbers(const std::string& text, size_t count, std::vector<float>* out)
{
    std::istringstream in(text);
    out->clear();
    std::string word;
    // Each word must be consumed to its end by strtof, so "1.5x" and "1,2" are refused. "nan",
    // "inf" and values that overflow float, such as "1e50", fail the isfinite test.
    while (in >> word) {
        char* end = nullptr;
        const float value = std::strtof(word.c_str(), &end);
        if (end == word.c_str() || *end != '\0' || !std::isfinite(value))
            return false;
        out->push_back(value);
    }
    // With count 0 even an empty text succeeds and leaves *out empty, so callers that pass 0 must
    // test for emptiness themselves.
    return count == 0 || out->size() == count;
}

bool integerAttr(const QeIXmlTreeNode& node, const char* name, long defaultValue, long low, long high, long* out,
                 std::string* error)
{
    const std::string text = attr(node, name);
    // The default is handed out without the range test, so the caller has to pick one that suits
    // it, such as the -1 for a joint that names no body.
    if (text.empty()) {
        *out = defaultValue;
        return true;
    }
    // Base 0 lets the source use prefixes: "0x10" is 16 and "010" is 8. Text with no digits leaves
    // `end` at its start, so the *end test refuses it as well as trailing characters.
    char* end = nullptr;
    *out = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || *out < low || *out > high)
        return fail(error, std::string("\"") + name + "\" must be a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high) + ", not \"" + text + "\"");
    return true;
}

// The attribute is required here: a missing one yields zero numbers where one is asked for, and
// fails. A caller with an optional number checks attr() first, as readShape does for "mass".
bool floatAttr(const QeIXmlTreeNode& node, const char* name, float* out, std::string* error)
{
    std::vector<float> v;
    if (!numbers(attr(node, name), 1, &v))
        return fail(error, std::string("\"") + name + "\" must be one number");
    *out = v[0];
    return true;
}

// A shape's size: positive (or zero where `zeroAllowed`, a capsule's half length) and small enough
// that its volume and inertia stay finite in float.
constexpr float kMaxShapeSize = 100000.0f; // m

bool sizeIs(float value, bool zeroAllowed)
{
    // At the upper limit a box with half extents of 100000 has a volume of 8e15; multiplied by a
    // squared length of about 1e10 that is near 1e26, well below float's maximum of about 3.4e38.
    return (zeroAllowed ? value >= 0.0f : value > 0.0f) && value <= kMaxShapeSize;
}

bool sizeAttr(const QeIXmlTreeNode& node, const char* name, bool zeroAllowed, float* out, std::string* error)
{
    if (!floatAttr(node, name, out, error))
        return false;
    if (!sizeIs(*out, zeroAllowed))
        return fail(error, std::string("\"") + name + "\" must be " + (zeroAllowed ? "from 0" : "above 0") + " to " +
                               std::to_string(int(kMaxShapeSize)) + ", not \"" + attr(node, name) + "\"");
    return true;
}

void identity(float* m)
{
    // i % 5 is 0 at 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// "matrix" (16 numbers, rows) or "position" (identity rotation); false when neither is given.
bool placement(const QeIXmlTreeNode& node, float* m, bool* given, std::string* error)
{
    // The return value reports malformed numbers only; whether a placement was present goes out
    // through *given. *m is set to identity first, so it is usable even when neither attribute
    // exists.
    std::vector<float> v;
    identity(m);
    *given = false;
    // "matrix" wins when both attributes are present; "position" is then not looked at.
    if (!attr(node, "matrix").empty()) {
        if (!numbers(attr(node, "matrix"), 16, &v))
            return fail(error, "\"matrix\" must be 16 numbers");
        std::memcpy(m, v.data(), sizeof(float) * 16);
        *given = true;
    } else if (!attr(node, "position").empty()) {
        if (!numbers(attr(node, "position"), 3, &v))
            return fail(error, "\"position\" must be 3 numbers");
        // With the matrix stored by rows, elements 12 to 14 are the first three of the last row,
        // which holds the translation.
        m[12] = v[0], m[13] = v[1], m[14] = v[2];
        *given = true;
    }
    return true;
}

// The named file's text; false with a reason when the name leaves the root or cannot be read.
bool readUnderRoot(const QeIXmlTreeNode& node, const char* attribute, const std::string& root, std::string* text,
                   std::string* path, std::string* error)
{
    // *path is the plain join of root and name and serves the messages only. The file is opened
    // through `inside`, the path that resolveInside produced, so the check and the read concern
    // the same file.
    const std::string name = attr(node, attribute);
    *path = root + "/" + name;
    std::string inside;
    if (!resolveInside(root, name, &inside)) // sources name files under the root only, links too
        return fail(error, std::string("\"") + attribute + "\" must name a file under the data root, not \"" + name + "\"");
    if (!readFile(inside.c_str(), text))
        return fail(error, "cannot read " + *path);
    return true;
}

// Expects s->kind to be set already, and fills only the members that writeShape reads for that
// kind: dims, block, or vertices and indices. A kind without a case of its own is read as a
// ground.
bool readShapeData(const QeIXmlTreeNode& node, const std::string& root, BodyShape* s, std::string* error)
{
    std::vector<float> v;
    switch (s->kind) {
    case 0:
        if (!numbers(attr(node, "halfExtents"), 3, &v))
            return fail(error, "a box needs \"halfExtents\" of 3 numbers");
        if (!sizeIs(v[0], false) || !sizeIs(v[1], false) || !sizeIs(v[2], false))
            return fail(error, "a box's \"halfExtents\" must each be above 0 to " + std::to_string(int(kMaxShapeSize)) +
                                   ", not \"" + attr(node, "halfExtents") + "\"");
        s->dims[0] = v[0], s->dims[1] = v[1], s->dims[2] = v[2];
        return true;
    case 3:
        return sizeAttr(node, "radius", false, &s->dims[0], error);
    case 4: case 5: case 6:
        // A capsule of no length is a sphere; a cylinder or cone of no length has no volume.
        return sizeAttr(node, "radius", false, &s->dims[0], error) &&
               sizeAttr(node, "halfLength", s->kind == 4, &s->dims[1], error);
    case 7: {
        std::string text, path, why;
        std::vector<double> points;
        HullMesh mesh;
        if (!readUnderRoot(node, "hull", root, &text, &path, error))
            return false;
        // The || stops at the first step that fails, so `why` holds the reason of that step.
        if (!parseHullPoints(text, &points, &why) || !buildConvexHull(points, &mesh, &why))
            return fail(error, path + ": " + why);
        s->block = writeHullBlock(mesh);
        return true;
    }
    case 9: {
        std::vector<float> tri;
        // Count 0 accepts a list of any length, so emptiness and the multiple of three are tested
        // here.
        if (!numbers(attr(node, "vertices"), 0, &s->vertices) || s->vertices.empty() || s->vertices.size() % 3 != 0)
            return fail(error, "a mesh needs \"vertices\", three numbers each");
        if (!numbers(attr(node, "triangles"), 0, &tri) || tri.empty() || tri.size() % 3 != 0)
            return fail(error, "a mesh needs \"triangles\", three vertex indices each");
        for (float t : tri) {
            // Indices arrive as floats, so whole values have to be checked for. With 9 vertex
            // numbers there are 3 vertices: 0, 1 and 2 pass, while 3, 1.5 and -1 are refused. The
            // cast below relies on this.
            if (t < 0 || t != std::floor(t) || t >= float(s->vertices.size() / 3))
                return fail(error, "a mesh triangle names no vertex");
            s->indices.push_back(uint32_t(t));
        }
        return true;
    }
    default: {
        std::string text, path, why;
        GroundSource ground;
        if (!readUnderRoot(node, "ground", root, &text, &path, error))
            return false;
        if (!parseGroundSource(text, &ground, &why))
            return fail(error, path + ": " + why);
        // This must be set before cutGroundTiles, since the shape has room for one block only and
        // any tile count other than 1 is refused below.
        ground.tileSize = 0.0f; // one block for the whole ground
        const std::vector<GroundTile> tiles = cutGroundTiles(ground);
        if (tiles.size() != 1 || !buildKdTreeBlock(ground, tiles[0], &s->block, &why))
            return fail(error, path + ": " + (tiles.size() != 1 ? std::string("no triangles") : why));
        return true;
    }
    }
}

bool readShape(const QeIXmlTreeNode& node, const std::string& root, BodyShape* s, std::string* error)
{
    // These numbers are written to the asset as they are, and the switches in readShapeData and
    // writeShape select on them. A new entry needs a case in both, or it falls to the "large"
    // branch.
    static const struct {
        const char* name;
        uint32_t kind;
    } kinds[] = {{"box", 0}, {"sphere", 3}, {"capsule", 4}, {"cylinder", 5}, {"cone", 6},
                 {"convex", 7}, {"mesh", 9}, {"large", 12}};
    const std::string kind = attr(node, "kind");
    bool known = false;
    for (const auto& k : kinds)
        if (kind == k.name)
            s->kind = k.kind, known = true;
    if (!known)
        return fail(error, "shape kind \"" + kind + "\" is none of box, sphere, capsule, cylinder, cone, convex, mesh, large");
    // Placement, group and colour are optional: without them the shape gets an identity matrix
    // with its flag off, group 0 and colour 0.
    long group = 0, colour = 0;
    if (!placement(node, s->localMatrix, &s->hasLocalMatrix, error) ||
        !integerAttr(node, "group", 0, 0, 63, &group, error) ||
        !integerAttr(node, "colour", 0, 0, 0xFFFFFFFFL, &colour, error))
        return false;
    s->group = uint32_t(group);
    s->params[2] = uint32_t(colour);
    // Density is looked at only together with a mass. Without a mass, params[0] and params[1] keep
    // the values that BodyShape starts with.
    if (!attr(node, "mass").empty()) {
        float mass = 0;
        if (!floatAttr(node, "mass", &mass, error) || !(mass > 0))
            return fail(error, "\"mass\" must be a positive number");
        // params holds words, so the float's bit pattern is copied and not its rounded value: a
        // mass of 1 is stored as 0x3F800000.
        std::memcpy(&s->params[0], &mass, 4);
        s->params[1] = attr(node, "density") == "true" ? 1u : 0u;
    }
    s->material = attr(node, "material");
    // The size counts bytes. Either none or exactly four are allowed because writeShape packs the
    // material into a single word.
    if (!s->material.empty() && s->material.size() != 4)
        return fail(error, "material \"" + s->material + "\" is not four characters");
    s->templateName = attr(node, "template");
    s->name = attr(node, "name");
    return readShapeData(node, root, s, error);
}

bool readBody(const QeIXmlTreeNode& node, const std::string& root, BodyRecord* b, std::string* error)
{
    long fixed = 0, value = 0;
    b->name = attr(node, "name");
    b->templateName = attr(node, "template");
    b->secondName = attr(node, "second");
    if (!integerAttr(node, "fixed", 0, 0, 1, &fixed, error) || !integerAttr(node, "value", 0, 0, 0x7FFFFFFF, &value, error) ||
        !placement(node, b->matrix, &b->hasMatrix, error))
        return false;
    b->fixed = uint32_t(fixed);
    b->value = uint32_t(value);
    // Walks child elements of every name, so that a misspelt shape is refused with its name
    // instead of silently dropped.
    for (QeIXmlTreeNode* s = node.firstChildElement(nullptr); s != nullptr; s = s->nextSiblingElement(nullptr)) {
        if (std::strcmp(s->getValue(), "shape") != 0)
            return fail(error, "body \"" + b->name + "\": <" + s->getValue() + "> is not a shape");
        BodyShape shape;
        // The body's name is put in front of the shape's reason, giving for example: body "crate":
        // "radius" must be one number.
        if (!readShape(*s, root, &shape, error)) {
            *error = "body \"" + b->name + "\": " + *error;
            return false;
        }
        b->shapes.push_back(std::move(shape));
    }
    return true;
}

// `bodies` is the number of bodies in the joint's own set, and the indices count from 0 within
// that set. With 2 bodies, -1, 0 and 1 are accepted; with none, only -1 is. -1, the default, means
// no body is given by index.
bool readJoint(const QeIXmlTreeNode& node, size_t bodies, BodyJoint* j, std::string* error)
{
    long first = -1, second = -1;
    // placement needs somewhere to report this, but it is not kept: a joint's frame is written in
    // every case, as identity when the source gives none.
    bool given = false;
    if (!integerAttr(node, "first", -1, -1, long(bodies) - 1, &first, error) ||
        !integerAttr(node, "second", -1, -1, long(bodies) - 1, &second, error) ||
        !placement(node, j->frame, &given, error))
        return false;
    j->firstBody = int32_t(first);
    j->secondBody = int32_t(second);
    j->firstName = attr(node, "firstName");
    j->secondName = attr(node, "secondName");
    j->templateName = attr(node, "template");
    return true;
}

// Collects the asset in memory, one value after another, with no alignment or padding between
// them.
class Writer {
public:
    std::vector<uint8_t> bytes;

    // Lowest byte first whatever the host's own byte order: 0x01020304 becomes 04 03 02 01.
    void word(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void number(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        word(bits);
    }
    // A byte count and then the characters, without a terminating zero; an empty string is just a
    // zero word.
    void text(const std::string& s)
    {
        word(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void matrix(const float* m)
    {
        for (int i = 0; i < 16; ++i)
            number(m[i]);
    }
    // Raw bytes without a length, so the caller has to write the size beforehand.
    void block(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
};

// The counterpart of Writer::word, with `at` as a byte offset. A word that would run past the end
// reads as 0.
uint32_t word32(const std::vector<uint8_t>& b, size_t at)
{
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                    uint32_t(b[at + 3]) << 24
                              : 0;
}

// The order of the writes is the format itself. Every kind shares the part up to the two names;
// what follows depends on the kind. The matrix is present only when the flag before it is 1.
void writeShape(Writer& w, const BodyShape& s)
{
    w.word(s.kind);
    w.word(s.hasLocalMatrix ? 1 : 0);
    if (s.hasLocalMatrix)
        w.matrix(s.localMatrix);
    for (uint32_t p : s.params)
        w.word(p);
    uint32_t material = 0;
    // The first character goes into the lowest byte, so word() puts the four out in reading order:
    // "wood" is stored as the bytes w, o, o, d. An empty material gives 0.
    for (size_t i = 0; i < s.material.size() && i < 4; ++i)
        material |= uint32_t(uint8_t(s.material[i])) << (8 * i);
    w.word(material);
    w.word(s.group);
    w.text(s.templateName);
    w.text(s.name);
    switch (s.kind) {
    case 0:
        for (float d : s.dims)
            w.number(d);
        break;
    case 3:
        w.number(s.dims[0]);
        break;
    case 4: case 5: case 6:
        w.number(s.dims[0]);
        w.number(s.dims[1]);
        break;
    case 7: {
        // The hull block's length is 4 (B + 12 P + 8 Q + A + 24) bytes: A and B carry its list
        // words, all counted in A here.
        const uint64_t points = word32(s.block, 0), faces = word32(s.block, 4);
        // Solves the length formula for the list words. For 8 points and 6 faces the fixed part is
        // 24 + 96 + 48 = 168 words, so a block of 800 bytes, or 200 words, leaves 32. The
        // arithmetic is unsigned and depends on the block being at least as long as its own two
        // counts imply.
        const uint64_t listWords = s.block.size() / 4 - 24 - 12 * points - 8 * faces;
        w.word(uint32_t(listWords));
        w.word(0);
        w.word(uint32_t(s.block.size()));
        w.word(0); // no padding
        w.block(s.block);
        break;
    }
    case 9:
        w.word(0);
        w.word(uint32_t(s.vertices.size() / 3));
        // Counts indices, not triangles: two triangles give 6.
        w.word(uint32_t(s.indices.size()));
        w.word(0);
        w.word(0);
        // Each vertex is widened to four floats, the last one 1, so it takes 16 bytes in the asset
        // against three numbers in the source.
        for (size_t i = 0; i + 2 < s.vertices.size(); i += 3) {
            w.number(s.vertices[i]);
            w.number(s.vertices[i + 1]);
            w.number(s.vertices[i + 2]);
            w.number(1.0f);
        }
        for (uint32_t index : s.indices)
            w.word(index);
        break;
    default:
        w.word(uint32_t(s.block.size()));
        w.word(0);
        w.block(s.block);
        break;
    }
}

} // namespace

// A false result can leave *out partly filled, including the set in which reading stopped, so the
// caller must use *out only when this returns true.
bool parseBodySource(const std::string& text, const std::string& dataRoot, BodySource* out, std::string* error)
{
    // The arena is declared before the heap, and the stream, reader and document live in the inner
    // block. They are therefore destroyed before the heap they use, and the heap before its
    // memory. Node pointers are valid only inside that block; the strings taken from them are
    // copies.
    std::unique_ptr<uint8_t[]> arena(new uint8_t[kArenaBytes]);
    QeMemoryHeap heap(arena.get(), kArenaBytes, QeHeapDesc(QeAllocDesc("body_builder"), 32));
    bool ok = false;
    {
        QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
        QeXmlReader reader(&stream, &heap, 4096);
        QeXmlDocument document(heap, reader, 1u << 20);
        const QeIXmlTreeNode* root = document.rootElement();
        // The tests run left to right, so root is known not to be null before its name is read. On
        // this failure *out is still untouched.
        if (document.getParseResult() != QE_OK || root == nullptr || std::strcmp(root->getValue(), "bodies") != 0) {
            *error = "the document does not parse or its root is not <bodies>";
            return false;
        }
        out->sets.clear();
        ok = true;
        for (QeIXmlTreeNode* s = root->firstChildElement(nullptr); ok && s != nullptr; s = s->nextSiblingElement(nullptr)) {
            if (std::strcmp(s->getValue(), "set") != 0) {
                ok = fail(error, std::string("<") + s->getValue() + "> is not a set");
                break;
            }
            BodySet set;
            set.name = attr(*s, "name");
            // All bodies are read before any joint, wherever they stand in the set, because
            // readJoint checks its indices against the final number of bodies.
            for (QeIXmlTreeNode* e = s->firstChildElement("body"); ok && e != nullptr; e = e->nextSiblingElement("body")) {
                BodyRecord body;
                ok = readBody(*e, dataRoot, &body, error);
                set.bodies.push_back(std::move(body));
            }
            for (QeIXmlTreeNode* e = s->firstChildElement("joint"); ok && e != nullptr; e = e->nextSiblingElement("joint")) {
                BodyJoint joint;
                ok = readJoint(*e, set.bodies.size(), &joint, error);
                set.joints.push_back(joint);
            }
            out->sets.push_back(std::move(set));
        }
    }
    return ok;
}

// Checks nothing itself and relies on the limits enforced by parseBodySource. Each list is
// preceded by its count, and both counts of a set come before its first body.
std::vector<uint8_t> writeBodyAsset(const BodySource& source, uint32_t version)
{
    Writer w;
    w.word(version);
    w.word(uint32_t(source.sets.size()));
    for (const BodySet& set : source.sets) {
        w.text(set.name);
        w.word(uint32_t(set.bodies.size()));
        w.word(uint32_t(set.joints.size()));
        for (const BodyRecord& b : set.bodies) {
            w.text(b.name);
            w.text(b.templateName);
            w.text(b.secondName);
            w.word(b.fixed);
            w.word(b.value);
            w.word(b.hasMatrix ? 1 : 0);
            if (b.hasMatrix)
                w.matrix(b.matrix);
            w.word(uint32_t(b.shapes.size()));
            for (const BodyShape& s : b.shapes)
                writeShape(w, s);
        }
        // Unlike a body's matrix, the joint's frame has no flag in front of it and always takes 16
        // numbers.
        for (const BodyJoint& j : set.joints) {
            w.matrix(j.frame);
            w.text(j.firstName);
            w.text(j.secondName);
            w.text(j.templateName);
            // A body index of -1 is stored as 0xFFFFFFFF.
            w.word(uint32_t(j.firstBody));
            w.word(uint32_t(j.secondBody));
        }
    }
    // `bytes` is a member of a local object and not a local variable, so a plain return would copy
    // the whole asset; the move hands over its buffer.
    return std::move(w.bytes);
}

} // namespace qetool
