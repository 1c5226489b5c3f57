// anim_network_builder: the network asset block (source text, names, asset ids, name, bundle on
// the next 128 bytes) and one animation per clip; malformed sources fail the tool.
#include "base/core/hashing/QeMd5.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Reads four bytes as a little-endian number: 01 02 00 00 gives 0x201, or 513. The bytes are
// widened before the shift, so a high top byte does not overflow a signed int. There is no bounds
// check; the caller must know that `at` + 3 lies inside `b`.
uint32_t word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Passes `arguments` to the shell as they stand, so callers supply the options, source and output
// folder in order. Errors are folded into `output`, which the failure test counts by lines.
int build(const std::string& arguments, std::string* output)
{
    return qetest::runCommand(qetest::toolPath("anim_network_builder") + " " + arguments + " 2>&1", output);
}

TEST(AnimNetworkBuilder, WritesTheNetworkBlockAndOneAnimationPerClip)
{
    struct Case {
        const char* prefix; // null: the default
        const char* expectPrefix;
    };
    // A null prefix leaves the option off the command line, which tests the tool's default; the
    // second row tests that a given prefix replaces it.
    const Case cases[] = {{nullptr, "iaid://ixo_package/animation/"}, {"iaid://test/", "iaid://test/"}};
    for (const Case& c : cases) {
        std::string out = qetest::scratchDir("anim_network_builder");
        std::string args = (c.prefix ? std::string("--asset-prefix ") + c.prefix + " " : std::string()) +
                           qetest::sourcePath("data/animation/safety_car.anet") + " " + out;
        std::string log;
        ASSERT_EQ(build(args, &log), 0) << log;
        std::vector<uint8_t> b = qetest::readBytes(out + "/safety_car.mrnw");
        ASSERT_GT(b.size(), 16u);
        // From here `at` walks the block in file order: text length, text, clip count and bundle
        // size, ids, clip names, network name, padding, bundle. A wrong step at one part misplaces
        // the reads after it.
        uint32_t textLength = word(b, 0);
        std::string text(reinterpret_cast<const char*>(&b[4]), textLength);
        EXPECT_NE(text.find("path=\""), std::string::npos);
        EXPECT_NE(text.find("time=\""), std::string::npos);
        size_t at = 4 + textLength;
        uint32_t n = word(b, at), bundleSize = word(b, at + 4);
        ASSERT_EQ(n, 3u);
        at += 8;
        const char* const clips[] = {"wait", "leave_pit", "rejoin"};
        for (const char* clip : clips) {
            // The id is stored as two words, the low half first.
            uint64_t id = uint64_t(word(b, at)) | uint64_t(word(b, at + 4)) << 32;
            EXPECT_EQ(id, qevo::qeMd5Hash64((std::string(c.expectPrefix) + "safety_car/" + clip + ".mran").c_str()));
            at += 8;
        }
        // The names come after the last id, not beside their own, hence a second loop. They end in
        // a zero byte, which the + 1 steps over.
        for (const char* clip : clips) {
            EXPECT_STREQ(reinterpret_cast<const char*>(&b[at]), clip);
            at += strlen(clip) + 1;
            std::vector<uint8_t> mran = qetest::readBytes(out + "/safety_car/" + clip + ".mran");
            ASSERT_GE(mran.size(), 4u) << clip;
            EXPECT_EQ(word(mran, 0), 0x4E41524Du) << clip;
        }
        EXPECT_STREQ(reinterpret_cast<const char*>(&b[at]), "safety_car");
        // Steps over the name and its zero byte, then rounds up to a multiple of 128. With `at` =
        // 300 the name ends at 311, and (311 + 127) / 128 * 128 = 384. An end already on a
        // multiple, such as 256, stays there.
        at = (at + strlen("safety_car") + 1 + 127) / 128 * 128;
        // The bundle is the last part, so nothing may follow it.
        EXPECT_EQ(b.size(), at + bundleSize);
        EXPECT_EQ(word(b, at), 0x44424E41u) << "the bundle starts on the next 128 bytes";
    }
}

TEST(AnimNetworkBuilder, MalformedSourcesFail)
{
    // A valid start that lacks only a state. Cases append their one bad line to it; used alone it
    // is the "no states" case.
    const char* const head = "network n\nbone root - 0 0 0 0 0 0 1\nclip c 1\nend\n";
    struct Case {
        const char* what;
        std::string text;
    };
    // The transition cases first define the states, and where needed the request or parameter, so
    // that only the named mistake is left. "words after an end" uses a `once` state for this
    // reason: with a looping one it would fail like the case of the looping state.
    const Case cases[] = {
        {"unknown line", std::string(head) + "state s c\nwobble\n"},
        {"unknown parent", "network n\nbone a b 0 0 0 0 0 0 1\nclip c 1\nend\nstate s c\n"},
        {"short bone", "network n\nbone a - 0 0 0\nclip c 1\nend\nstate s c\n"},
        {"clip without end", "network n\nbone root - 0 0 0 0 0 0 1\nclip c 1\nstate s c\n"},
        {"state of no clip", std::string(head) + "state s d\n"},
        {"no states", head},
        {"no name", "bone root - 0 0 0 0 0 0 1\nclip c 1\nend\nstate s c\n"},
        {"event after the clip", "network n\nbone root - 0 0 0 0 0 0 1\nclip c 1\n event e 1 2\nend\nstate s c\n"},
        {"key of no bone", "network n\nbone root - 0 0 0 0 0 0 1\nclip c 1\n key leg 0 0 0 0 0 0 0 1\nend\nstate s c\n"},
        {"unknown request", std::string(head) + "state s c\nstate t c\ntransition s t blend 0 request go on\n"},
        {"float test on a vector", std::string(head) + "parameter v vector 0 0 0\nstate s c\nstate t c\n"
                                                       "transition s t blend 0 float v > 1\n"},
        {"bad comparison", std::string(head) + "parameter x float 0\nstate s c\nstate t c\n"
                                               "transition s t blend 0 float x ~ 1\n"},
        {"negative blend", std::string(head) + "request go 1\nstate s c\nstate t c\n"
                                               "transition s t blend -1 request go on\n"},
        {"end of a looping state", std::string(head) + "state s c\nstate t c\ntransition s t blend 0 end\n"},
        {"end of any state", std::string(head) + "state s c once\nstate t c\ntransition * t blend 0 end\n"},
        {"words after an end", std::string(head) + "state s c once\nstate t c\ntransition s t blend 0 end now\n"},
        {"network name leaving the output", "network ../escaped\nbone root - 0 0 0 0 0 0 1\nclip c 1\nend\nstate s c\n"},
        {"clip name leaving the output", "network n\nbone root - 0 0 0 0 0 0 1\nclip ../../escaped_clip 1\nend\n"
                                         "state s ../../escaped_clip\n"},
        {"absolute clip name", "network n\nbone root - 0 0 0 0 0 0 1\nclip /tmp/escaped_clip 1\nend\nstate s c\n"},
        {"clip defined twice", "network n\nbone root - 0 0 0 0 0 0 1\nclip c 1\nend\nclip c 2\nend\nstate s c\n"},
        {"clip too long", "network n\nsample_rate 1000\nbone root - 0 0 0 0 0 0 1\nclip wait 100000\nend\nstate s wait\n"},
        {"endless clip", "network n\nbone root - 0 0 0 0 0 0 1\nclip wait inf\nend\nstate s wait\n"},
        {"too many bone samples", [] {
             // 300 bones over 60 seconds at 1000 samples a second make 18,000,000 bone samples,
             // although the clip itself has just 60,000 samples. The limit must therefore count
             // bones too, not only the clip's length.
             std::string text = "network n\nsample_rate 1000\n";
             for (int b = 0; b < 300; ++b)
                 text += "bone b" + std::to_string(b) + " - 0 0 0 0 0 0 1\n";
             return text + "clip c 60\nend\nstate s c\n";
         }()},
    };
    std::string folder = qetest::scratchDir("anim_network_builder_bad");
    for (const Case& c : cases) {
        // Starts each case from an empty folder, since the sweep at the end of the loop accepts
        // nothing but the source and its folder.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "/in");
        std::string source = folder + "/in/bad.anet";
        qetest::writeFile(source, c.text);
        std::string log;
        // The output sits two levels down so that climbing names stay in view: out/net/../escaped
        // and out/net/n/../../escaped_clip both end up in out, which must not exist afterwards.
        EXPECT_EQ(build(source + " " + folder + "/out/net", &log), 1) << c.what;
        // Exactly one line: the tool must stop at the first error and not report others that
        // follow from it.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
        EXPECT_NE(log.find("anim_network_builder:"), std::string::npos) << c.what;
        EXPECT_FALSE(std::filesystem::exists(folder + "/out")) << c.what;
        // An absolute clip name joined to a folder with the filesystem library's `/` replaces the
        // folder, so this file would appear outside the scratch folder and escape the sweep below.
        EXPECT_FALSE(std::filesystem::exists("/tmp/escaped_clip.mran")) << c.what;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            EXPECT_TRUE(entry.path() == folder + "/in" || entry.path() == source) << c.what << ": " << entry.path();
    }
}

} // namespace
