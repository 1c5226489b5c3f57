// event_graph_builder end to end: the same source gives the same bytes, and sources that name a
// missing node or variable, repeat a name or use an unknown value type are refused.
#include "QeEventGraphSource.h"

#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// The tool's exit status; its message goes to *message.
int runTool(const std::string& source, const std::string& folder, std::string* message)
{
    const std::string tool = qetest::binaryDir() + "/tools/event_graph_builder";
    const std::string err = folder + "/stderr.txt";
    // The two outputs follow the source: first the data file, then the temp file. Only stderr goes
    // to a file, as the refusal message is expected there.
    const std::string command = tool + " " + source + " " + folder + "/graph.data " + folder + "/graph.temp 2>" + err;
    const int status = system(command.c_str());
    *message = qetest::readFile(err);
    // system returns a wait status, not the exit code. A tool ended by a signal gives -1 here, so
    // a crash can pass neither as success nor as the refusal status 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every graph starts with the variable n and the nodes start and set, and the cases use those
// names: a wire can rely on both nodes, and a second n or set in body is a repeat. The body is
// placed last, so it is always the later declaration.
std::string graph(const std::string& body)
{
    return "<eventgraph>\n<variable name=\"n\" type=\"int32\" value=\"1\"/>\n"
           "<node type=\"WorldStart\" name=\"start\"/>\n<node type=\"SetInt\" name=\"set\"><data name=\"Source\" variable=\"n\"/></node>\n" +
           body + "</eventgraph>\n";
}

} // namespace

TEST(EventGraphBuilderTool, TheSameSourceGivesTheSameBytes)
{
    const std::string folder = qetest::scratchDir("event_graph_builder_same");
    const std::string source = qetest::sourcePath("data/events/first.xml");
    std::string message;
    ASSERT_EQ(runTool(source, folder, &message), 0) << message;
    // The first run's files are read into memory before the second run writes to the same paths.
    // Comparing afterwards then sets two runs against each other and not a file against itself.
    const std::vector<uint8_t> data = qetest::readBytes(folder + "/graph.data");
    const std::vector<uint8_t> temp = qetest::readBytes(folder + "/graph.temp");
    ASSERT_EQ(runTool(source, folder, &message), 0) << message;
    EXPECT_EQ(qetest::readBytes(folder + "/graph.data"), data);
    EXPECT_EQ(qetest::readBytes(folder + "/graph.temp"), temp);
    // The library gives what the tool wrote.
    std::vector<uint8_t> inData, inTemp;
    std::string error;
    // The same source is compiled in process, so the tests below that call only the library also
    // speak for the tool.
    ASSERT_TRUE(qetool::compileEventGraph(qetest::readBytes(source), &inData, &inTemp, &error)) << error;
    EXPECT_EQ(inData, data);
    EXPECT_EQ(inTemp, temp);
}

TEST(EventGraphBuilderTool, RefusesBrokenSources)
{
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Several numbers sit right at a limit: -2147483649 is one below the lowest int32 and
    // 0x100000000 is 2^32, one above the highest uint32. The node's 4294967297 is 2^32 + 1, which
    // would turn into a harmless-looking 1 if it were cut to 32 bits.
    const Case cases[] = {
        {"wire to a missing node", graph("<wire from=\"start\" output=\"Started\" to=\"nobody\" input=\"In\"/>\n"),
         "missing node \"nobody\""},
        {"wire from a missing node", graph("<wire from=\"ghost\" output=\"Out\" to=\"set\" input=\"In\"/>\n"),
         "missing node \"ghost\""},
        {"data naming a missing variable",
         graph("<node type=\"SetInt\" name=\"other\"><data name=\"Source\" variable=\"absent\"/></node>\n"),
         "missing variable \"absent\""},
        {"a node name twice", graph("<node type=\"Delay\" name=\"set\"/>\n"), "node \"set\" is declared twice"},
        {"a variable name twice", graph("<variable name=\"n\" type=\"float\" value=\"0\"/>\n"),
         "variable \"n\" is declared twice"},
        {"an unknown variable type", graph("<variable name=\"v\" type=\"vector9\" value=\"0\"/>\n"),
         "unknown value type \"vector9\""},
        {"an unknown node value type",
         graph("<node type=\"DebugString\" name=\"d\"><value name=\"DebugString\" type=\"texts\" value=\"x\"/></node>\n"),
         "unknown value type \"texts\""},
        {"a value that does not parse", graph("<variable name=\"w\" type=\"worldobjectid\" value=\"xyz\"/>\n"),
         "is no worldobjectid"},
        {"a wire without its input", graph("<wire from=\"start\" output=\"Started\" to=\"set\"/>\n"),
         "\"wire\" without \"input\""},
        {"an unknown element", graph("<cable/>\n"), "unexpected \"cable\""},
        {"another root", "<graph/>", "the root is not \"eventgraph\""},
        {"no document", "", "not an XML document"},
        {"an unclosed element", "<eventgraph><node type=\"If\" name=\"i\">", "line"},
        {"an int32 past its range", graph("<variable name=\"big\" type=\"int32\" value=\"99999999999999\"/>\n"),
         "\"99999999999999\" is outside the int32 range"},
        {"an int32 below its range", graph("<variable name=\"low\" type=\"int32\" value=\"-2147483649\"/>\n"),
         "outside the int32 range"},
        {"a negative uint32", graph("<variable name=\"u\" type=\"uint32\" value=\"-1\"/>\n"), "outside the uint32 range"},
        {"a uint32 past its range", graph("<variable name=\"u\" type=\"uint32\" value=\"0x100000000\"/>\n"),
         "outside the uint32 range"},
        {"a node's int32 past its range",
         graph("<node type=\"DebugString\" name=\"d\"><value name=\"Count\" type=\"int32\" value=\"4294967297\"/></node>\n"),
         "outside the int32 range"},
    };
    const std::string folder = qetest::scratchDir("event_graph_builder_bad");
    for (const Case& c : cases) {
        std::vector<uint8_t> data, temp;
        std::string error;
        // Each case goes through the library first and then through the tool. Both must refuse it,
        // and both messages must contain the same fragment.
        EXPECT_FALSE(qetool::compileEventGraph(std::vector<uint8_t>(c.text.begin(), c.text.end()), &data, &temp, &error))
            << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        const std::string path = folder + "/source.xml";
        // The file is overwritten for each case, and the temporary stream closes it before the
        // tool starts.
        std::ofstream(path) << c.text;
        std::string message;
        // The status has to be exactly 1, as runTool gives -1 for a tool that crashed.
        EXPECT_EQ(runTool(path, folder, &message), 1) << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
}

// The edges of the integer ranges still pass.
TEST(EventGraphBuilderTool, IntegersAtTheEdgesOfTheirRangesAreKept)
{
    // These are the last accepted values next to the refused ones: -2147483648 passes where
    // -2147483649 does not, and 4294967295 passes where 0x100000000 does not. 0xFFFFFFFF is
    // 4294967295 again, written in hexadecimal.
    for (const char* variable : {"type=\"int32\" value=\"2147483647\"", "type=\"int32\" value=\"-2147483648\"",
                                 "type=\"uint32\" value=\"4294967295\"", "type=\"uint32\" value=\"0xFFFFFFFF\""}) {
        const std::string text = graph(std::string("<variable name=\"edge\" ") + variable + "/>\n");
        std::vector<uint8_t> data, temp;
        std::string error;
        EXPECT_TRUE(qetool::compileEventGraph(std::vector<uint8_t>(text.begin(), text.end()), &data, &temp, &error))
            << variable << ": " << error;
    }
}

namespace {

// A chain of `count` counter gates, each with its own variable and wired to the next.
std::string counterChain(int count)
{
    std::string text = "<eventgraph>\n";
    // Each variable gets its own index as its value, so no two are alike and none can be merged
    // with another.
    for (int i = 0; i < count; ++i)
        text += "<variable name=\"c" + std::to_string(i) + "\" type=\"int32\" value=\"" + std::to_string(i) + "\"/>\n";
    for (int i = 0; i < count; ++i)
        text += "<node type=\"CounterGate\" name=\"g" + std::to_string(i) + "\"><data name=\"Count\" variable=\"c" +
                std::to_string(i) + "\"/></node>\n";
    // There is one wire fewer than there are gates: the last gate has no next one, and a chain of
    // one has no wires at all.
    for (int i = 0; i + 1 < count; ++i)
        text += "<wire from=\"g" + std::to_string(i) + "\" output=\"Out\" to=\"g" + std::to_string(i + 1) + "\" input=\"In\"/>\n";
    return text + "</eventgraph>\n";
}

} // namespace

// A long chain compiles, each repeated pin number and name one value in the package; a graph past
// the bounds is refused in one line rather than left to grow with its size squared.
TEST(EventGraphBuilderTool, ALongChainCompilesAndAnOverlongOneIsRefused)
{
    // 4000 gates with 4000 variables stay just under the limit of 4096.
    const int count = 4000;
    const std::string text = counterChain(count);
    std::vector<uint8_t> data, temp;
    std::string error;
    ASSERT_TRUE(qetool::compileEventGraph(std::vector<uint8_t>(text.begin(), text.end()), &data, &temp, &error)) << error;
    // This is only a lower bound, 64,000 bytes for 4000 gates, to show that the gates really are
    // in the package; the exact size is left open.
    EXPECT_GT(data.size(), 16u * count);
    std::vector<uint8_t> again, againTemp;
    ASSERT_TRUE(qetool::compileEventGraph(std::vector<uint8_t>(text.begin(), text.end()), &again, &againTemp, &error));
    // A second compile has to give the same bytes for a large graph as well, where an order that
    // varied between runs would be more likely to show.
    EXPECT_EQ(again, data);
    // 4097 is the first count over the limit. Variables and nodes both exceed it here, and the
    // message names the two together.
    const std::string tooLong = counterChain(4097);
    EXPECT_FALSE(qetool::compileEventGraph(std::vector<uint8_t>(tooLong.begin(), tooLong.end()), &again, &againTemp, &error));
    EXPECT_NE(error.find("more than 4096 variables or nodes"), std::string::npos) << error;
}
