// anim_clip_builder: a small source builds every asset kind, and malformed sources are refused
// with a message naming the line and exit status 1, writing nothing.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Puts `source` at `dir`/clips.kfa, runs the tool on it with `dir`/out as its output, and hands
// the exit status back for the tests to compare. `2>&1` folds the error stream into `out`, so a
// refusal's message can be searched there. The paths go to the shell unquoted, so `dir` must hold
// no spaces or shell characters.
int build(const std::string& dir, const std::string& source, std::string* out)
{
    // The table test calls this repeatedly with one folder; output left by an earlier call would
    // spoil its check that a refused source wrote nothing. A folder that does not exist yet is no
    // error here.
    std::filesystem::remove_all(dir + "/out");
    qetest::writeFile(dir + "/clips.kfa", source);
    return qetest::runCommand(qetest::toolPath("anim_clip_builder") + " " + dir + "/clips.kfa " + dir + "/out 2>&1", out);
}

} // namespace

TEST(AnimClipBuilderTool, ASourceBuildsEveryAssetKind)
{
    const std::string dir = qetest::scratchDir("anim_clip_builder_ok");
    std::string out;
    // One source carries a trailing comment, an interpolator and a semantic given by name, and a
    // clip that refers to both the packet and the strings defined above it.
    EXPECT_EQ(build(dir,
                    "packet p quat_slerp   # a comment\n"
                    "  channel door rotation_quaternion\n"
                    "    key 0 0 0 0 1\n"
                    "    key 1 0 0 1 0\n"
                    "end\n"
                    "strings s\n"
                    "  track calls\n"
                    "    event 0.5 door opens  now\n"
                    "end\n"
                    "clip c p strings s\n"
                    "set all c\n",
                    &out),
              0)
        << out;
    // The folder under out takes the source's stem: clips.kfa gives out/clips.
    for (const char* file : {"p.anpa", "s.anst", "c.ancl", "all.aset"})
        EXPECT_FALSE(qetest::readBytes(dir + "/out/clips/" + file).empty()) << file;
    // The two spaces before "now" must survive, so the event's text has to be kept as written and
    // not rejoined from split words.
    EXPECT_NE(qetest::readFile(dir + "/out/clips/s.anst").find("door opens  now"), std::string::npos);
}

TEST(AnimClipBuilderTool, MalformedSourcesAreRefused)
{
    const std::string dir = qetest::scratchDir("anim_clip_builder_bad");
    struct Case {
        const char* source;
        const char* message;
    };
    // Each source is meant to trip on one rule. In the translation case, `key 0 1 2` is a time and
    // only two values where four are needed. The nan and inf rows are there because the C
    // library's number parsing accepts both words, so a check that merely parses would let them
    // through.
    const Case cases[] = {
        {"packet p linear_scalar\n  channel a parameter\n    key 0 1\n", "missing \"end\""},
        {"packet p cubic\nend\n", "bad interpolator"},
        {"packet p 5\nend\n", "bad interpolator"},
        {"packet p 0\n  channel a 12\nend\n", "bad semantic"},
        {"packet p 0\n  key 0 1\nend\n", "expected channel"},
        {"packet p 1\n  channel a translation\n    key 0 1 2\nend\n", "a key needs a time and 4 values"},
        {"packet p 0\n  channel a parameter\n    key 0 x\nend\n", "bad number"},
        {"packet p 0\n  channel a parameter\n    key 1 0\n    key 0 1\nend\n", "key times must ascend"},
        {"packet p 0\n  channel a parameter\nend\n", "needs keys"},
        {"packet p 0\nend\npacket p 0\nend\n", "defined twice"},
        {"packet ../p 0\nend\n", "bad name"},
        {"clip c missing\n", "no packet missing"},
        {"strings s\nend\nclip c strings nothing\n", "no strings nothing"},
        {"set s c\n", "no clip c"},
        {"strings s\n  event 1 early\nend\n", "expected track"},
        {"strings s\n  track t\n    event soon go\nend\n", "bad time"},
        {"animate everything\n", "unknown line"},
        {"packet p 0\n  channel a parameter\n    key nan 0\nend\n", "bad number \"nan\""},
        {"packet p 0\n  channel a parameter\n    key 0 inf\nend\n", "bad number \"inf\""},
        {"strings s\n  track t\n    event nan go\nend\n", "bad time"},
        {"", "defines no packet"},
        {"# only a comment\n\n", "defines no packet"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(build(dir, c.source, &out), 1) << c.source;
        // A substring is enough, so the text around the message, such as the line's position, can
        // change freely.
        EXPECT_NE(out.find(c.message), std::string::npos) << c.source << " -> " << out;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out/clips")) << c.source;
    }
    std::string out;
    // Called without arguments the tool gives 2, which keeps a usage error apart from the 1 of a
    // refused source.
    EXPECT_EQ(qetest::runCommand(qetest::toolPath("anim_clip_builder") + " 2>&1", &out), 2);
}

// The output folder is named for the source's stem, so a stem of ".." or "." would name the
// output's parent or the output itself.
TEST(AnimClipBuilderTool, SourceNamesThatLeaveTheOutputAreRefused)
{
    const std::string dir = qetest::scratchDir("anim_clip_builder_stem");
    // Only the last dot starts the extension, so "...kfa" has the stem ".." and "..kfa" has the
    // stem ".".
    for (const char* name : {"...kfa", "..kfa"}) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/in");
        const std::string source = dir + "/in/" + name;
        qetest::writeFile(source, "packet p 0\n  channel a parameter\n    key 0 1\nend\n");
        std::string out;
        // The output is out/x, one level deeper than needed, so that a step up through ".." would
        // still land in out, where the check below sees it.
        EXPECT_EQ(qetest::runCommand(qetest::toolPath("anim_clip_builder") + " '" + source + "' " + dir + "/out/x 2>&1", &out), 1)
            << name;
        EXPECT_NE(out.find("cannot name an output folder"), std::string::npos) << name << " -> " << out;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out")) << name;
        EXPECT_FALSE(std::filesystem::exists(dir + "/p.anpa")) << name;
    }
}
