// Tools that write C++ source (debug_font, qe_shaderc --embed) take only identifiers as symbols and
// keep file names inside their comment; qe_shaderc refuses include cycles and deep nesting before
// the compiler runs, stops a compiler that runs too long, and leaves no temporary folder behind.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

const char* const kBadSymbols[] = {"a b;int x", "1abc", "", "a-b", "x[1]", "ok\\nint y"};

bool folderIsEmpty(const std::string& folder)
{
    return std::filesystem::is_empty(folder);
}

} // namespace

TEST(GeneratedSourceTools, SymbolsMustBeIdentifiers)
{
    const std::string dir = qetest::scratchDir("generated_source_symbols");
    const std::string font = qetest::sourceDir() + "/data/fonts/debug_font.txt";
    qetest::writeFile(dir + "/container.bin", "bytes");
    for (const char* symbol : kBadSymbols) {
        std::filesystem::remove(dir + "/out.cpp");
        const std::string quoted = std::string("'") + symbol + "'";
        const std::string commands[] = {
            qetest::toolPath("debug_font") + " --glyph-map " + font + " " + dir + "/out.cpp " + quoted,
            qetest::toolPath("debug_font") + " --blit-font " + font + " " + dir + "/out.cpp good " + quoted,
            qetest::toolPath("qe_shaderc") + " --embed " + quoted + " " + dir + "/container.bin " + dir + "/out.cpp",
        };
        for (const std::string& command : commands) {
            std::string out;
            EXPECT_EQ(qetest::runCommand(command + " 2>&1", &out), 2) << command;
            EXPECT_NE(out.find("is not a C++ identifier"), std::string::npos) << command << ": " << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_FALSE(std::filesystem::exists(dir + "/out.cpp")) << command;
        }
    }
    std::string out;
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("qe_shaderc") + " --embed kGood_1 " + dir + "/container.bin " + dir +
                                     "/out.cpp 2>&1",
                                 &out),
              0)
        << out;
    EXPECT_NE(qetest::readFile(dir + "/out.cpp").find("const uint8_t kGood_1[]"), std::string::npos);
}

// A line break in an input's name would end the generated comment and start code.
TEST(GeneratedSourceTools, InputNamesStayInTheirComment)
{
    const std::string dir = qetest::scratchDir("generated_source_comment");
    const std::string odd = dir + "/x\nint injected;";
    qetest::writeFile(odd, "bytes");
    std::string out;
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("qe_shaderc") + " --embed kBytes '" + odd + "' " + dir + "/out.cpp 2>&1", &out), 0)
        << out;
    const std::string text = qetest::readFile(dir + "/out.cpp");
    EXPECT_EQ(text.find("\nint injected;"), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find("x?int injected;"), std::string::npos) << text.substr(0, 200);
}

// glslang follows includes without a limit: the includes are walked first and a cycle or deep
// nesting is refused, naming the chain; the temporary folder is never made or is removed.
TEST(GeneratedSourceTools, ShaderIncludeCyclesAndDepthAreRefused)
{
    const std::string dir = qetest::scratchDir("shaderc_includes");
    std::filesystem::create_directories(dir + "/tmp");
    qetest::writeFile(dir + "/self.ps.hlsl", "#include \"self.ps.hlsl\"\nfloat4 main() : SV_Target { return 0; }\n");
    qetest::writeFile(dir + "/a.ps.hlsl", "  #  include <b.hlsli>\nfloat4 main() : SV_Target { return 0; }\n");
    qetest::writeFile(dir + "/b.hlsli", "#include \"sub/../a.ps.hlsl\"\n");
    std::string deep = "float4 main() : SV_Target { return 0; }\n";
    for (int i = 0; i < 20; ++i)
        qetest::writeFile(dir + "/d" + std::to_string(i) + ".hlsli", "#include \"d" + std::to_string(i + 1) + ".hlsli\"\n");
    qetest::writeFile(dir + "/deep.ps.hlsl", "#include \"d0.hlsli\"\n" + deep);
    std::filesystem::create_directories(dir + "/sub");
    struct Case {
        const char* shader;
        const char* message;
    };
    const Case cases[] = {{"self.ps.hlsl", "#include cycle"}, {"a.ps.hlsl", "#include cycle"}, {"deep.ps.hlsl", "nests deeper than 16"}};
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(qetest::runCommand("TMPDIR=" + dir + "/tmp " + qetest::toolPath("qe_shaderc") + " " + dir + "/" + c.shader + " " +
                                         dir + "/out.shader 2>&1",
                                     &out),
                  1)
            << c.shader;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.shader << ": " << out;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.shader")) << c.shader;
        EXPECT_TRUE(folderIsEmpty(dir + "/tmp")) << c.shader;
    }
}

// A compiler that does not finish is stopped at the time limit; the tool fails in one line and
// removes its temporary folder.
TEST(GeneratedSourceTools, AStuckShaderCompilerIsStopped)
{
    const std::string dir = qetest::scratchDir("shaderc_time_limit");
    std::filesystem::create_directories(dir + "/tmp");
    qetest::writeFile(dir + "/stuck.sh", "#!/bin/sh\necho started\nexec sleep 300\n");
    std::filesystem::permissions(dir + "/stuck.sh", std::filesystem::perms::owner_all);
    qetest::writeFile(dir + "/s.ps.hlsl", "float4 main() : SV_Target { return 0; }\n");
    std::string out;
    EXPECT_EQ(qetest::runCommand("TMPDIR=" + dir + "/tmp QE_SHADERC_TIME_LIMIT=1 QE_GLSLANG=" + dir + "/stuck.sh " +
                                     qetest::toolPath("qe_shaderc") + " " + dir + "/s.ps.hlsl " + dir + "/s.shader 2>&1",
                                 &out),
              1);
    EXPECT_NE(out.find("ran longer than 1 s and was stopped"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/s.shader"));
    EXPECT_TRUE(folderIsEmpty(dir + "/tmp"));
}
