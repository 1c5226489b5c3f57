// Post-process descriptions ("PP") from their line source: a head, region records of 112 bytes,
// then each pass record of 100 bytes followed by its constant, texture and input entries.
#include "QePostProcessContent.h"

#include <cstring>

namespace qetool {

namespace {

using content::Bytes;
using content::Line;
using content::Reader;

// Turns the directive lines of a post-process description into its binary header in two stages:
// the lines are parsed into regions and passes, then everything is serialised in one go.
// buildPostProcess handles name, region and pass itself and hands other directives to
// readPassLine, which fills the latest pass. Passes refer to regions by index, so regions must be
// complete before the first pass. A rejected line ends the build before the output asset is
// touched.
constexpr size_t kMaxName = 31;
// Both limits are one less than the field written, 32 and 16 bytes, so an accepted name is always
// followed by at least one zero byte.
constexpr size_t kMaxPassName = 15;
// Stands in for a region index when a place is a named target; with all bits set it cannot be
// mistaken for a real index.
constexpr uint32_t kExternal = 0xFFFFFFFFu;

struct Region {
    std::string name, format;
    float size[3];
    uint32_t flags;
};

// One shape serves all three lists of a pass. Constants use names[0] and value, textures use the
// three names, and inputs use the names and region.
struct Entry {
    std::string names[3]; // constants: the name; textures and inputs: first, shader sampler, sampler
    float value[4] = {};
    uint32_t region = kExternal;
};

struct Pass {
    std::string name, shader;
    uint32_t flags = 0;
    std::string outputName;
    uint32_t outputRegion = kExternal;
    bool hasOutput = false;
    std::vector<Entry> constants, textures, inputs;
};

// Writes exactly width bytes, zero padded, which keeps the records at fixed sizes. A longer value
// would be cut with no closing zero, so names are checked with nameFits while parsing.
void text(Bytes& b, const std::string& value, size_t width)
{
    std::vector<uint8_t> field(width, 0);
    memcpy(field.data(), value.data(), value.size() < width ? value.size() : width);
    b.out.insert(b.out.end(), field.begin(), field.end());
}

bool nameFits(Reader& r, const Line& line, const std::string& name, size_t limit)
{
    return name.size() <= limit ||
           r.fail(line, "\"" + name + "\" is longer than " + std::to_string(limit) + " characters");
}

// The position returned is what goes into the output as the region reference, and write emits
// regions in this same order, so the list must not be reordered.
int32_t findRegion(const std::vector<Region>& regions, const std::string& name)
{
    for (size_t i = 0; i < regions.size(); ++i)
        if (regions[i].name == name)
            return int32_t(i);
    return -1;
}

// "target <name>" or "region <name>" at words[1] and [2].
bool readPlace(Reader& r, const Line& line, const std::vector<Region>& regions, std::string* name, uint32_t* region)
{
    // The caller must have checked the word count already, since words[1] and words[2] are read
    // directly.
    const std::string& kind = line.words[1];
    if (kind != "target" && kind != "region")
        return r.fail(line, "\"" + line.words[0] + "\" takes target or region, not \"" + kind + "\"");
    if (!nameFits(r, line, line.words[2], kMaxName))
        return false;
    if (kind == "target") {
        *name = line.words[2];
        *region = kExternal;
        return true;
    }
    // Only the index is stored for a region. An input such as "input region half s0 -" therefore
    // keeps names[0] empty and carries the position of "half".
    const int32_t found = findRegion(regions, line.words[2]);
    if (found < 0)
        return r.fail(line, "no region \"" + line.words[2] + "\"");
    *region = uint32_t(found);
    return true;
}

bool readSamplerNames(Reader& r, const Line& line, size_t first, Entry* e)
{
    for (size_t i = 0; i < 2; ++i)
        if (!nameFits(r, line, line.words[first + i], kMaxName))
            return false;
    e->names[1] = line.words[first];
    // A dash marks an absent sampler and is stored as an empty name; the shader sampler before it
    // has no such shorthand.
    e->names[2] = line.words[first + 1] == "-" ? "" : line.words[first + 1];
    return true;
}

bool readPassLine(Reader& r, const Line& line, const std::vector<Region>& regions, Pass* pass)
{
    const std::string& what = line.words[0];
    // Filled locally and appended only once the whole line has been accepted, so a failure leaves
    // no partial entry in the pass.
    Entry e;
    if (what == "output") {
        if (!r.count(line, 3) || !readPlace(r, line, regions, &pass->outputName, &pass->outputRegion))
            return false;
        pass->hasOutput = true;
        return true;
    }
    if (what == "constant") {
        if (!r.count(line, 6) || !nameFits(r, line, line.words[1], kMaxName))
            return false;
        e.names[0] = line.words[1];
        for (size_t i = 0; i < 4; ++i)
            if (!r.real(line, 2 + i, &e.value[i]))
                return false;
        pass->constants.push_back(e);
        return true;
    }
    if (what == "texture") {
        if (!r.count(line, 4) || !nameFits(r, line, line.words[1], kMaxName) || !readSamplerNames(r, line, 2, &e))
            return false;
        e.names[0] = line.words[1];
        pass->textures.push_back(e);
        return true;
    }
    if (what == "input") {
        if (!r.count(line, 5) || !readPlace(r, line, regions, &e.names[0], &e.region) || !readSamplerNames(r, line, 3, &e))
            return false;
        pass->inputs.push_back(e);
        return true;
    }
    return r.fail(line, "unknown directive \"" + what + "\"");
}

void write(const std::string& name, const std::vector<Region>& regions, const std::vector<Pass>& passes, RenderAsset* out)
{
    out->kind = "pp";
    Bytes b(out->header);
    b.code("PPPC").u32(0);
    text(b, name, 32);
    b.u32(uint32_t(regions.size())).u32(uint32_t(passes.size()));
    for (const Region& region : regions) {
        // These 32 zero bytes are part of the 112-byte region record; dropping them would shift
        // every field after them.
        text(b, "", 32);
        text(b, region.name, 32);
        b.f32(region.size[0]).f32(region.size[1]).f32(region.size[2]);
        // The word "source" exists only in the text form and is written as an empty format.
        text(b, region.format == "source" ? "" : region.format, 32);
        b.u32(region.flags);
    }
    for (const Pass& pass : passes) {
        text(b, pass.name, 16);
        text(b, pass.shader, 32);
        // The counts precede the entries because entries vary in number: a constant takes 48
        // bytes, a texture 96 and an input 100. A pass with one constant, two textures and one
        // input takes 100 + 48 + 192 + 100 = 440 bytes.
        b.u32(pass.flags).u32(uint32_t(pass.constants.size())).u32(uint32_t(pass.textures.size()));
        b.u32(uint32_t(pass.inputs.size()));
        text(b, pass.outputName, 32);
        b.u32(pass.outputRegion);
        for (const Entry& e : pass.constants) {
            text(b, e.names[0], 32);
            for (float v : e.value)
                b.f32(v);
        }
        for (const Entry& e : pass.textures)
            for (const std::string& n : e.names)
                text(b, n, 32);
        for (const Entry& e : pass.inputs) {
            for (const std::string& n : e.names)
                text(b, n, 32);
            b.u32(e.region);
        }
    }
}

} // namespace

bool buildPostProcess(Reader& r, const std::vector<Line>& lines, RenderAsset* out)
{
    std::string name;
    std::vector<Region> regions;
    std::vector<Pass> passes;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "name") {
            if (!r.count(line, 2) || !nameFits(r, line, line.words[1], kMaxName))
                return false;
            // An empty name doubles as "not set yet", here and in the check after the loop.
            if (!name.empty())
                return r.fail(line, "a description has one name");
            name = line.words[1];
        } else if (what == "region") {
            Region region;
            // The count comes first so that the indexes below exist: "region half source 0.5 0.5 1
            // 0" has seven words, with sizes at 3 to 5 and flags at 6.
            if (!r.count(line, 7) || !nameFits(r, line, line.words[1], kMaxName) ||
                !nameFits(r, line, line.words[2], kMaxName))
                return false;
            if (!passes.empty())
                return r.fail(line, "regions come before the passes");
            // Lookups go by name, so a second region with the same name could never be reached.
            if (findRegion(regions, line.words[1]) >= 0)
                return r.fail(line, "the region \"" + line.words[1] + "\" is named twice");
            region.name = line.words[1];
            region.format = line.words[2];
            for (size_t i = 0; i < 3; ++i)
                if (!r.real(line, 3 + i, &region.size[i]))
                    return false;
            if (!r.integer(line, 6, 0, 7, &region.flags))
                return false;
            regions.push_back(region);
        } else if (what == "pass") {
            Pass pass;
            if (!r.count(line, 4) || !nameFits(r, line, line.words[1], kMaxPassName) ||
                !nameFits(r, line, line.words[2], kMaxName) || !r.integer(line, 3, 0, 31, &pass.flags))
                return false;
            // A pass is known to be finished only when the next one starts; the last pass gets the
            // same check after the loop.
            if (!passes.empty() && !passes.back().hasOutput)
                return r.fail(line, "the pass \"" + passes.back().name + "\" has no output");
            pass.name = line.words[1];
            pass.shader = line.words[2];
            passes.push_back(pass);
        } else if (passes.empty()) {
            // Any unrecognised word before the first pass also ends here, and is reported as
            // outside a pass rather than unknown.
            return r.fail(line, "\"" + what + "\" outside a pass");
        } else if (!readPassLine(r, line, regions, &passes.back())) {
            return false;
        }
    }
    if (name.empty())
        return r.failSource("a post-process description needs a name");
    if (!passes.empty() && !passes.back().hasOutput)
        return r.failSource("the pass \"" + passes.back().name + "\" has no output");
    write(name, regions, passes, out);
    return true;
}

} // namespace qetool
