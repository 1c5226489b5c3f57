// The tuning compiler: the project's set against its schema and back through the reader,
// malformed sources and schemas, failing checks, and the tool's build and dump modes.
#include "compiler/TuningSource.h"
#include "GameValueTestFile.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qetool;

namespace {

// The length comes from strlen, so a text with a zero byte inside cannot be tested through this
// helper. The name "src" is what errors start with, as in "src:1:".
bool readText(const char* text, TuningSet* set, std::string* error)
{
    return readTuningSource("src", text, strlen(text), set, error);
}

// Both texts have to read without error, so what comes back holds the findings of the schema check
// alone, in the order it reports them.
std::vector<std::string> schemaProblems(const char* source, const char* schema)
{
    TuningSet set;
    std::string error;
    std::vector<TuningRequirement> requirements;
    std::vector<std::string> problems;
    EXPECT_TRUE(readText(source, &set, &error)) << error;
    EXPECT_TRUE(readTuningSchema("schema", schema, strlen(schema), &requirements, &error)) << error;
    checkTuningSchema(set, requirements, &problems);
    return problems;
}

} // namespace

TEST(TuningCompiler, TheProjectSetPassesItsSchemaAndReadsBack)
{
    const std::vector<std::string> files = gvtest::projectTuningSources();
    // A folder that cannot be opened gives an empty list, and the loop below would then read
    // nothing without complaint.
    ASSERT_FALSE(files.empty());
    TuningSet set;
    std::string error;
    // The sources share one set, so names are checked for duplicates across files and a
    // requirement may be met by whichever file holds the value.
    for (const std::string& file : files) {
        const std::string text = qetest::readFile(file);
        ASSERT_TRUE(readTuningSource(file.c_str(), text.data(), text.size(), &set, &error)) << error;
    }
    const std::string schemaText = qetest::readFile(qetest::sourcePath("data/tuning/schema.txt"));
    std::vector<TuningRequirement> schema;
    ASSERT_TRUE(readTuningSchema("schema.txt", schemaText.data(), schemaText.size(), &schema, &error)) << error;
    std::vector<std::string> problems;
    checkTuningNames(set, &problems);
    checkTuningSchema(set, schema, &problems);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();

    qetest::QeTestPool pool;
    game::GameValueDatabase db;
    ASSERT_EQ(db.initialise(&pool, nullptr), qevo::QE_OK);
    // The values go through the file format and into the game's own database; each is then
    // compared with the source text it came from, which ties the writer to the reader.
    const std::vector<uint8_t> file = writeGameValueFile(1, set.values);
    ASSERT_EQ(db.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    for (const TuningValue& v : set.values) {
        game::GameValue* value = db.find(v.name.c_str());
        ASSERT_TRUE(db.contains(v.name.c_str())) << v.name;
        switch (v.kind) {
        case game::GAME_RECORD_INT:
            EXPECT_EQ(value->asInt(), atoi(v.text.c_str())) << v.name;
            break;
        case game::GAME_RECORD_FLOAT:
            // Exact equality is right here: the expected value is the same text converted once to
            // float, so a difference means that writing or reading changed it.
            EXPECT_EQ(value->asFloat(), strtof(v.text.c_str(), nullptr)) << v.name;
            break;
        case game::GAME_RECORD_STRING:
            EXPECT_EQ(value->asText(), v.text) << v.name;
            break;
        case game::GAME_RECORD_BOOL:
            EXPECT_EQ(value->asBool(), v.text == "true") << v.name;
            break;
        // For the remaining kinds the test asks just for a payload; their parsing has tests of its
        // own.
        default:
            EXPECT_NE(value->getPayload(), nullptr) << v.name;
        }
    }
    // This count is not a value written out in a source: the collection produces it from its
    // number of records.
    EXPECT_EQ(db.find("trios._TrioDefinition_instancecount_")->asInt(), 3);
    db.shutdown();
}

TEST(TuningCompiler, MalformedSourcesAreRefusedWithTheirLine)
{
    const std::string longLine(5000, 'a');
    const std::string longName = std::string(130, 'n') + " int 1";
    // Nine rounds open a collection and a record each, 18 blocks against a limit of 16, so both
    // sorts count toward the depth. The outermost collection gives a path and a type; those inside
    // a record give a type alone.
    std::string deep;
    for (int i = 0; i < 9; ++i)
        deep += (i == 0 ? "collection a T\n" : "collection T\n") + std::string("record r\n");
    struct Case {
        const char* what;
        std::string text;
        const char* expect; // part of the error
    };
    // The compiler is stricter than the game's own list reader: "1,,2" and an item of 64
    // characters are refused here, while the game reads the gap as 0 and cuts the item to 63. The
    // zero-byte text is built with an explicit length of 10, since a plain literal would end at
    // the zero.
    const Case cases[] = {
        {"unknown kind", "a.b number 1", "src:1: unknown kind"},
        {"bad float", "a.b float 1.5x", "does not read as float"},
        {"int out of range", "a.b int 3000000000", "does not read as int"},
        {"bad bool", "a.b bool yes", "does not read as bool"},
        {"empty list item", "a.b floatlist 1,,2", "does not read as floatlist"},
        {"curve too long", "a.b curve 0,1,2,3,4,5,6,7,8,9,10", "does not read as curve"},
        {"list item too long", "a.b floatlist " + std::string(64, '1'), "does not read as floatlist"},
        {"kind past 255", "a.b kind256 1", "unknown kind"},
        {"bad name", "a..b int 1", "not a value name"},
        {"blank beside a point", "\"a. b\" int 1", "not a value name"},
        {"unclosed quoted name", "\"a.b c int 1", "not a value name"},
        {"unclosed quote", "a.b string \"abc", "closing quote"},
        {"after the quote", "a.b string \"abc\" d", "after the closing quote"},
        {"end with nothing open", "end", "nothing open"},
        {"record outside", "record x", "outside a collection"},
        {"value in a collection", "collection a T\nx int 1\nend", "src:2: a value directly inside"},
        {"unclosed collection", "collection a T\nrecord r\nend", "collection not closed"},
        {"collection in a collection", "collection a T\ncollection U\n", "directly inside a collection"},
        {"long line", longLine, "longer than 4096"},
        {"long name", longName, "longer than 127"},
        {"too deep", deep, "deeper than 16"},
        {"zero byte", std::string("a.b int 1\0", 10), "zero byte"},
    };
    for (const Case& c : cases) {
        TuningSet set;
        std::string error;
        // The text is passed by pointer and size, not as a C string, so the zero byte gets as far
        // as the reader. Set and error are fresh for each case, so an earlier message cannot
        // satisfy a later one.
        EXPECT_FALSE(readTuningSource("src", c.text.data(), c.text.size(), &set, &error)) << c.what;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.what << ": " << error;
    }
}

TEST(TuningCompiler, SourcesBuildValuesCollectionsAndMetadata)
{
    TuningSet set;
    std::string error;
    ASSERT_TRUE(readText("# comment\r\n"
                         "  a.text string   spaced words  \n"
                         "a.quoted string \"  kept \\\" \\\\ \"\n"
                         "a.empty string\n"
                         "a.raw kind12 anything\n"
                         "\"a.Fog Start Low\" float 2\n"
                         "collection c T\n record \"first one\"\n  f float 1\n end\nend\n",
                         &set, &error))
        << error;
    // A name that is not found gives a marker instead of an empty string, or a lost a.empty would
    // pass as an empty value.
    auto text = [&](const char* name) -> std::string {
        for (const TuningValue& v : set.values)
            if (v.name == name)
                return v.text;
        return "<absent>";
    };
    EXPECT_EQ(text("a.text"), "spaced words");
    EXPECT_EQ(text("a.quoted"), "  kept \" \\ ");
    EXPECT_EQ(text("a.empty"), "");
    EXPECT_EQ(text("a.raw"), "anything");
    EXPECT_EQ(text("a.Fog Start Low"), "2") << "a quoted name may hold blanks";
    // Records are numbered from 0 under the collection's type, and the name written after `record`
    // is kept as that record's _metadata_ value.
    EXPECT_EQ(text("c.T_0._metadata_"), "first one");
    EXPECT_EQ(text("c.T_0.f"), "1");
    EXPECT_EQ(text("c._T_instancecount_"), "1");
    ASSERT_EQ(set.collections.size(), 1u);
    EXPECT_EQ(set.collections[0].typePath, "c.T");

    std::vector<std::string> problems;
    TuningSet twice;
    // Reading accepts a name used twice; it takes checkTuningNames on the finished set to report
    // it, so a caller must run both.
    ASSERT_TRUE(readText("a int 1\na int 2\n", &twice, &error));
    checkTuningNames(twice, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("defined twice: a"), std::string::npos);
}

TEST(TuningCompiler, SchemaChecksNameEveryFault)
{
    // Record a becomes t.T_0 and has a horn; record b becomes t.T_1 and is empty. The zero in
    // k.steps sits in the middle, so a divisor list is checked beyond its first item.
    const char* source = "k.speed float 0\n"
                         "k.count int 2\n"
                         "k.scale float nan\n"
                         "k.steps floatlist 1,0,2\n"
                         "collection t T\n record a\n  horn int 1\n end\n record b\n end\nend\n";
    struct Case {
        const char* schema;
        std::vector<std::string> expect;
    };
    // A `field` line applies to each record of the collection: horn is missing from T_1 alone,
    // bell from both. Problems follow the order of the schema lines, then of the records.
    const Case cases[] = {
        {"value k.speed float", {}},
        {"value k.missing float", {"missing: k.missing (float)"}},
        {"value k.count float", {"wrong kind: k.count is int, the game reads float"}},
        {"value k.speed float divisor", {"divisor is 0 or not finite: k.speed"}},
        {"value k.scale float divisor", {"divisor is 0 or not finite: k.scale"}},
        {"value k.steps floatlist divisor", {"divisor is 0 or not finite: k.steps"}},
        {"value k.count int divisor", {}},
        {"collection t.T", {}},
        {"collection t.U", {"missing collection: t.U"}},
        {"field t.T horn int", {"missing: t.T_1.horn (int)"}},
        {"field t.T horn int\nfield t.T bell int", {"missing: t.T_1.horn (int)", "missing: t.T_0.bell (int)",
                                                   "missing: t.T_1.bell (int)"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> problems = schemaProblems(source, c.schema);
        ASSERT_EQ(problems.size(), c.expect.size()) << c.schema;
        // The expected text is compared as a prefix, so whatever a message adds after it is left
        // open.
        for (size_t i = 0; i < problems.size(); ++i)
            EXPECT_EQ(problems[i].compare(0, c.expect[i].size(), c.expect[i]), 0) << c.schema << ": " << problems[i];
    }
    // In turn: no kind, an unknown word at the end, an unknown keyword, an unknown kind, and no
    // path. Each is a single line, so the error has to begin with the nine characters "schema:1:".
    const char* badSchemas[] = {"value a", "value a float twice", "valu a float", "field t.T x blob", "collection"};
    for (const char* text : badSchemas) {
        std::vector<TuningRequirement> schema;
        std::string error;
        EXPECT_FALSE(readTuningSchema("schema", text, strlen(text), &schema, &error)) << text;
        EXPECT_EQ(error.compare(0, 9, "schema:1:"), 0) << error;
    }
}

TEST(TuningCompiler, TheToolFailsOnAMissingNameAndDumpsValues)
{
    const std::string dir = qetest::scratchDir("tuning_compiler_tool");
    const std::string tool = qetest::toolPath("tuning_compiler");
    const std::string schema = qetest::sourcePath("data/tuning/schema.txt");
    std::string sources;
    for (const std::string& file : gvtest::projectTuningSources())
        sources += " " + file;
    std::string output;
    // Error output is merged into the captured text so that a failed build shows its reason. The
    // dump calls below leave it out, as their output is compared exactly.
    ASSERT_EQ(qetest::runCommand(tool + " --schema " + schema + " -o " + dir + "/set.gvdb" + sources + " 2>&1", &output), 0)
        << output;
    output.clear();
    EXPECT_EQ(qetest::runCommand(tool + " dump " + dir + "/set.gvdb play_modifiers.max_data.kart_speed_multiplier", &output), 0);
    EXPECT_EQ(output, "play_modifiers.max_data.kart_speed_multiplier float \"1.5\"\n");
    output.clear();
    EXPECT_EQ(qetest::runCommand(tool + " dump " + dir + "/set.gvdb trios._TrioDefinition_instancecount_", &output), 0);
    EXPECT_EQ(output, "trios._TrioDefinition_instancecount_ int \"3\"\n");

    // The play-modifier source without its maximum: the build fails and names it.
    std::string text = qetest::readFile(qetest::sourcePath("data/tuning/play_modifiers.tun"));
    const size_t at = text.find("play_modifiers.max_data");
    // Erasing from a position that was not found would throw, so the test stops here if the name
    // is gone from the source.
    ASSERT_NE(at, std::string::npos);
    // The extra 1 takes the newline too: a line starting at 10 with its newline at 40 loses 31
    // characters and leaves no blank line behind.
    text.erase(at, text.find('\n', at) - at + 1);
    qetest::writeFile(dir + "/play_modifiers.tun", text);
    std::string reduced;
    // The other sources stay as they are and just this file is swapped for the shortened copy, so
    // the removed value is the one difference from the build that succeeded above.
    for (const std::string& file : gvtest::projectTuningSources())
        reduced += " " + (file.find("play_modifiers.tun") != std::string::npos ? dir + "/play_modifiers.tun" : file);
    output.clear();
    EXPECT_EQ(qetest::runCommand(tool + " --schema " + schema + " -o " + dir + "/bad.gvdb" + reduced + " 2>&1", &output), 1);
    EXPECT_NE(output.find("missing: play_modifiers.max_data.kart_speed_multiplier (float)"), std::string::npos) << output;
}
