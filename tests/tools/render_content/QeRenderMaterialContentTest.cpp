// qe_assetc's material sources: a material type's sections with its passes and the reflection
// groups read from its shaders, a material's entries with the ids of what it names, and the
// malformed sources each refused with its line.
#include "QeRenderContent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Assembles the value lowest byte first, so the tests read the same number whatever the host's
// byte order. The offset is not checked, and reading past the end is undefined behaviour.
uint32_t word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Reads up to the first zero byte, so it fits only fields that hold a terminator.
std::string text(const std::vector<uint8_t>& b, size_t at) { return std::string(reinterpret_cast<const char*>(&b[at])); }

// A shader container naming constants (class, rows, columns, elements) and samplers.
struct Container {
    std::vector<uint8_t> bytes;
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    // The length leaves out the terminator that follows the characters: "main" is written as the
    // word 4, its four characters and a zero, nine bytes in all.
    void str(const std::string& s)
    {
        u32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
};

struct Constant {
    const char* name;
    uint32_t cls, rows, columns, elements;
};

// The fields follow one another without padding, so the order of these calls is the layout itself,
// and moving one shifts everything behind it. All constants go into a single buffer.
std::vector<uint8_t> container(uint32_t stage, const std::vector<Constant>& constants, const std::vector<const char*>& samplers)
{
    Container c;
    c.u32(0x48534551u);
    c.u32(1);
    c.u32(stage);
    c.str("main");
    c.str("void main() {}");
    c.u32(1);
    c.str("$Globals");
    c.u32(16 * uint32_t(constants.size()));
    c.u32(0);
    c.u32(uint32_t(constants.size()));
    for (size_t i = 0; i < constants.size(); ++i) {
        c.str(constants[i].name);
        // Each constant takes 16 bytes whatever its shape, so three of them sit at offsets 0, 16
        // and 32 and the buffer size written above is 48.
        for (uint32_t v : {uint32_t(16 * i), 16u, constants[i].cls, constants[i].rows, constants[i].columns, constants[i].elements})
            c.u32(v);
    }
    c.u32(uint32_t(samplers.size()));
    for (const char* s : samplers) {
        c.str(s);
        c.u32(3);
        c.u32(0);
        c.u32(0);
    }
    c.u32(0);
    c.u32(0);
    return c.bytes;
}

struct Files {
    std::map<std::string, std::vector<uint8_t>> files;
    // The returned function keeps a pointer to this object, so the Files must outlive it. Names
    // are looked up at call time; a missing one returns false and leaves the output untouched.
    qetool::RenderFileReader reader()
    {
        return [this](const std::string& name, std::vector<uint8_t>* out) {
            auto it = files.find(name);
            if (it == files.end())
                return false;
            *out = it->second;
            return true;
        };
    }
};

// The id depends only on the name's length: "render/a.ty" has 11 characters and gives a low word
// of 11 and a high word of 0x10. Names of equal length share an id, so names a test must tell
// apart need different lengths, as t.tx and tt.tx have.
uint64_t fakeId(const std::string& name) { return 0x1000000000ull + name.size(); }

bool build(const char* kind, const std::string& source, Files& files, std::vector<qetool::RenderAsset>* out,
           std::string* error)
{
    return qetool::buildRenderAssets(kind, source, files.reader(), out, error, &fakeId);
}

} // namespace

TEST(QeRenderMaterialContent, MaterialTypesListPassesAndTheirShadersNames)
{
    Files files;
    files.files["m.vs.qsh"] = container(0, {{"g_world", 2, 4, 4, 0}, {"g_shared", 1, 1, 4, 0}, {"g_obj", 4, 0, 0, 0}}, {"s_height"});
    files.files["m.ps.qsh"] = container(1, {{"g_shared", 1, 1, 4, 0}, {"g_rows", 2, 4, 3, 2}}, {"s_diffuse"});
    std::vector<qetool::RenderAsset> out;
    std::string error;
    ASSERT_TRUE(build("mattype",
                      "element 0 1 0 9 0 1\npass main default\nflags 1 1\nvertex m.vs.qsh\npixel m.ps.qsh\n"
                      "sampler s_diffuse 7 1 1 1 0 1 0 1\npass depth default\nvertex m.vs.qsh\n",
                      files, &out, &error))
        << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, "ty");
    const std::vector<uint8_t>& h = out[0].header;
    // The second word counts the bytes behind the first eight, so a section spans 8 + rest.
    const uint32_t rest = word(h, 4);
    ASSERT_EQ(h.size(), 2 * (8 + size_t(rest))) << "two equal sections";
    EXPECT_EQ(memcmp(h.data(), "TYPC", 4), 0);
    EXPECT_EQ(word(h, 8), 1u) << "one vertex element";
    EXPECT_EQ(word(h, 12 + 4), 1u) << "its semantic";
    // The element's six words follow the 12 bytes of tag, size and element count, which puts the
    // pass count at 36.
    size_t at = 12 + 24;
    ASSERT_EQ(word(h, at), 2u) << "two passes";
    at += 4;
    EXPECT_EQ(text(h, at + 4), "main");
    EXPECT_EQ(text(h, at + 36), "default");
    EXPECT_EQ(word(h, at + 68), 1u);
    EXPECT_EQ(word(h, at + 76), files.files["m.vs.qsh"].size());
    // A pass record opens with its own size, that word included, so adding it lands on the next
    // record, and after the last pass on the count of reflection groups.
    at += word(h, at);
    EXPECT_EQ(text(h, at + 4), "depth");
    at += word(h, at);
    ASSERT_EQ(word(h, at), 4u) << "vertex_c, pixel_c, vertex_s and pixel_s";
}

TEST(QeRenderMaterialContent, MaterialsWriteTheirEntriesAndIds)
{
    Files files;
    std::vector<qetool::RenderAsset> out;
    std::string error;
    ASSERT_TRUE(build("material", "type render/a.ty\nvector g_tint 1 0.5 0 1\ntexture s_diffuse t.tx 1 3 3 4 0.25\n"
                                  "texture s_detail tt.tx\n",
                      files, &out, &error))
        << error;
    ASSERT_EQ(out.size(), 1u);
    const std::vector<uint8_t>& h = out[0].header;
    // The 48-byte entries start at 16, 64 and 112, the bases of the offsets used below.
    ASSERT_EQ(h.size(), 16u + 3 * 48);
    EXPECT_EQ(memcmp(h.data(), "MTPC", 4), 0);
    EXPECT_EQ(word(h, 4), 3u);
    EXPECT_EQ(word(h, 8), uint32_t(fakeId("render/a.ty")));
    EXPECT_EQ(word(h, 12), 0x10u);
    EXPECT_EQ(h[16], 1);
    // The name starts behind the type byte and a texture's id sits at 32, which leaves 31 bytes:
    // 30 characters and a terminator, the limit the refusal test checks.
    EXPECT_EQ(text(h, 17), "g_tint");
    EXPECT_EQ(h[64], 2);
    EXPECT_EQ(word(h, 64 + 32), uint32_t(fakeId("t.tx")));
    EXPECT_EQ(h[64 + 40], 1) << "filter";
    EXPECT_EQ(h[64 + 43], 4) << "anisotropy";
    EXPECT_EQ(h[112 + 40], 0) << "no sampler values: the pass's sampler";
}

TEST(QeRenderMaterialContent, MalformedMaterialSourcesAreRefused)
{
    struct Case {
        const char* kind;
        const char* source;
        const char* message;
    } cases[] = {
        {"mattype", "", "needs a pass"},
        {"mattype", "vertex a.vs.qsh\n", "before the first"},
        {"mattype", "pass main\n", "takes 2 values"},
        {"mattype", "pass main default\n", "needs a vertex shader"},
        {"mattype", "pass main default\nvertex bad.qsh\n", "not a shader container"},
        {"mattype", "pass main default\nflags 2 0\n", "line 2"},
        {"mattype", "element 0 1 0 9 0\n", "takes 6 values"},
        {"mattype", "pass main default\ncolour 1\n", "unknown directive"},
        {"material", "vector g_a 1 1 1 1\n", "needs a \"type\""},
        {"material", "type a.ty\nvector g_a 1 1 1\n", "takes 5 values"},
        {"material", "type a.ty\ntexture s t.tx 1 3 3\n", "optionally five"},
        {"material", "type a.ty\ntexture s t.tx 256 3 3 1 0\n", "line 2"},
        {"material", "type a.ty\nvector this_name_is_longer_than_thirty_one 1 1 1 1\n", "1 to 30"},
        {"material", "type a.ty\nshininess 4\n", "unknown directive"},
    };
    // One pass over the limit. None of them has a vertex shader either, so the expected message
    // also shows that the limit is reported ahead of the missing shader.
    std::string thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen += "pass p default\n";
    Files files;
    // Three bytes cannot hold even the container's first word.
    files.files["bad.qsh"] = {1, 2, 3};
    for (const Case& c : cases) {
        // Starts with one asset in it, so the emptiness check below proves that a refused build
        // clears the output and does not merely add nothing.
        std::vector<qetool::RenderAsset> out(1);
        std::string error;
        EXPECT_FALSE(build(c.kind, c.source, files, &out, &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " -> " << error;
        EXPECT_TRUE(out.empty()) << c.source;
    }
    std::vector<qetool::RenderAsset> out;
    std::string error;
    EXPECT_FALSE(build("mattype", thirteen, files, &out, &error));
    EXPECT_NE(error.find("at most 12"), std::string::npos) << error;
}
