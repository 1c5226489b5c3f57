// qe_value_package end to end: the project's own value list becomes a package that loads, binds
// twice and gives the values the document gives; malformed documents fail the tool.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueBucketSet.h"
#include "base/core/values/QeValueBucketStore.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace qevo;
using qetest::valueText;

namespace {

// The value from system() is a wait status, not an exit code, so it has to be unpacked. A run that
// did not exit normally gives -1, which matches none of the expected codes, so a crash cannot pass
// for a refusal.
int runTool(const std::string& arguments)
{
    std::string command = qetest::binaryDir() + "/tools/qe_value_package " + arguments + " 2>/dev/null";
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every name of the list (newest of each) reads the same from the bound set, children too.
void expectSame(QeValueList& list, QeIValueTree& set, const std::string& path, int* compared)
{
    // The list drives the walk, and both sides are asked by name. When a name occurs twice, both
    // visits compare the newest value, so the counter gives nodes visited and not distinct names.
    for (const QeValueList::ValueNode* v = list.firstValue(); v != nullptr; v = v->next, ++*compared)
        EXPECT_EQ(valueText(set.getValue(v->name.text())), valueText(list.getValue(v->name.text()))) << path << v->name.text();
    for (const QeValueList::ChildNode* c = list.firstChild(); c != nullptr; c = c->next) {
        QeIValueTree* child = set.getChild(c->name.text());
        // The assertion guards the dereference below. It leaves only this call: the levels above
        // go on with their remaining children.
        ASSERT_NE(child, nullptr) << path << c->name.text();
        expectSame(*c->child, *child, path + c->name.text() + "/", compared);
    }
}

} // namespace

TEST(ValuePackageTool, PackageGivesTheDocumentsValues)
{
    // The input is the project's real sample in the source tree, so editing that file can change
    // what the checks on count and torque see.
    const std::string source = qetest::sourceDir() + "/data/values/kart_defaults.xml";
    const std::string out = qetest::scratchDir("value_package") + "/kart_defaults.pkg";
    ASSERT_EQ(runTool(source + " " + out), 0);
    std::vector<uint8_t> bytes = qetest::readBytes(out);
    ASSERT_GT(bytes.size(), 16u);
    // A vector of 64-bit words gives the block 8-byte alignment, which a byte vector does not
    // promise. The word count is rounded up: 17 bytes need (17 + 7) / 8 = 3 words. The true byte
    // count is what gets copied and later passed to the loader.
    std::vector<uint64_t> aligned((bytes.size() + 7) / 8);
    memcpy(aligned.data(), bytes.data(), bytes.size());

    // The document, read in-process.
    std::vector<uint8_t> document = qetest::readBytes(source);
    qetest::QeTestPool pool;
    // The stream is given a pointer into document, which therefore stays in scope until the reader
    // is closed.
    QeMemoryReadStream in(document.data(), uint32_t(document.size()));
    QeXmlReader reader(&in, &pool, 4096);
    ASSERT_EQ(reader.open(), QE_OK);
    QeXmlToken root;
    // The order matters: the root's start is taken here, readXml then reads what is inside it, and
    // the root is left before the reader is closed.
    ASSERT_EQ(reader.nextToken(&root), QE_OK);
    QeValueList* list = QeValueList::create(pool);
    ASSERT_EQ(list->readXml(reader), QE_OK);
    reader.leaveElement();
    ASSERT_EQ(reader.close(), QE_OK);

    // The package is loaded once, outside the loop, and both passes bind that same object. The
    // aligned block has to outlive them.
    QeValuePackage package;
    ASSERT_EQ(qeLoadPackage(aligned.data(), uint32_t(bytes.size()), &package), QE_OK);
    for (int pass = 0; pass < 2; ++pass) { // two stores bind the same read-only block
        // Each pass has its own store and set. The set is destroyed by hand at the end of the
        // pass, before the store it was created from goes out of scope.
        QeValueBucketStore store(pool);
        ASSERT_EQ(store.initAllTypes(0x10000), QE_OK);
        QeBoundPackage bound;
        ASSERT_EQ(store.addPackage(package, &bound), QE_OK);
        QeValueBucketSet* set = QeValueBucketSet::create(pool, store, 0, 0);
        ASSERT_EQ(set->bindBlock(bound, package.rootOffset), QE_OK);
        // The comparison runs after the second bind, so it also shows that binding the same block
        // again leaves every value as it was.
        ASSERT_EQ(set->bindBlock(bound, package.rootOffset), QE_OK) << "binding twice";
        int compared = 0;
        expectSame(*list, *set, "/", &compared);
        // This keeps the walk from passing on an empty or nearly empty list. It is a lower bound,
        // so the sample may gain values without a change here.
        EXPECT_GE(compared, 25) << "every value of the sample";
        // One value is checked against a literal, since the comparison above would not notice a
        // mistake that the list and the set share.
        EXPECT_EQ(valueText(set->getChild("engine")->getValue("torque")), "34");
        set->destroy();
    }
    // The file's bytes were kept apart from the block, so a write by the loader or by either pass
    // would show up as a difference here.
    EXPECT_EQ(memcmp(aligned.data(), bytes.data(), bytes.size()), 0) << "loading never writes to the block";
    list->destroy();
}

TEST(ValuePackageTool, MalformedDocumentsFail)
{
    const std::string dir = qetest::scratchDir("value_package_bad");
    // Each document is meant to fail for one reason. For example, 300 is above the int8 limit of
    // 127, a matrix4 gets two numbers where it needs sixteen, and a vector3 gets four.
    const char* const documents[] = {
        "<valuelist><value name=\"a\" type=\"nosuch\" value=\"1\"/></valuelist>",
        "<valuelist><value name=\"a\" type=\"int8\" value=\"300\"/></valuelist>",
        "<valuelist><values><value name=\"a\" type=\"int8\" value=\"1\"/></values></valuelist>",
        "<valuelist><value name=\"a\" type=\"int8\" value=\"1\"></valuelist>",
        "",
        // Values whose text is not a whole text form of their type, and a second root.
        "<valuelist>\n<value name=\"a\" type=\"float\" value=\"abc\"/></valuelist>",
        "<valuelist><value name=\"a\" type=\"float\" value=\"1.5x\"/></valuelist>",
        "<valuelist><value name=\"a\" type=\"matrix4\" value=\"1,2\"/></valuelist>",
        "<valuelist><value name=\"a\" type=\"vector3\" value=\"1,2,3,4\"/></valuelist>",
        "<valuelist><value name=\"a\" type=\"vector4\">1,,3,4</value></valuelist>",
        "<valuelist><value name=\"a\" type=\"int32\" value=\"12abc\"/></valuelist>",
        "<valuelist><value name=\"a\" type=\"rgba\" value=\"1,2\"/></valuelist>",
        "<valuelist><value name=\"a\" type=\"float\" value=\"1\"/></valuelist><valuelist/>",
    };
    int index = 0;
    for (const char* doc : documents) {
        // Every document gets its own numbered input file, while the output path is shared.
        std::string path = dir + "/bad" + std::to_string(index++) + ".xml";
        std::ofstream(path) << doc;
        EXPECT_EQ(runTool(path + " " + dir + "/out.pkg"), 1) << doc;
    }
    // Wrong usage gives 2; a source that cannot be read gives 1, the same as a malformed one.
    EXPECT_EQ(runTool(""), 2);
    EXPECT_EQ(runTool(dir + "/missing.xml " + dir + "/out.pkg"), 1);
}

// A bad value is reported with the line of its element.
TEST(ValuePackageTool, MalformedValueNamesItsLine)
{
    const std::string dir = qetest::scratchDir("value_package_line");
    std::ofstream(dir + "/bad.xml") << "<valuelist>\n<value name=\"ok\" type=\"float\" value=\"1.5\"/>\n"
                                       "<value name=\"bad\" type=\"float\" value=\"abc\"/>\n</valuelist>\n";
    std::string out;
    EXPECT_EQ(qetest::runCommand(qetest::toolPath("qe_value_package") + " " + dir + "/bad.xml " + dir + "/out.pkg 2>&1", &out), 1);
    EXPECT_NE(out.find("\"bad\" is not a float: \"abc\""), std::string::npos) << out;
    EXPECT_NE(out.find("malformed value at line 3"), std::string::npos) << out;
}

// Large documents build in time proportional to their size (this one took minutes when each
// value was placed by a search over the values before it).
TEST(ValuePackageTool, ManyValuesBuild)
{
    const std::string dir = qetest::scratchDir("value_package_many");
    std::string doc = "<valuelist>";
    // With a search over all earlier values, 200000 of them would cost about 20 billion
    // comparisons. The test sets no time limit of its own and asks only that the build succeeds.
    for (int i = 0; i < 200000; ++i)
        doc += "<value name=\"v" + std::to_string(i) + "\" type=\"int32\" value=\"" + std::to_string(i) + "\"/>";
    doc += "</valuelist>";
    std::ofstream(dir + "/many.xml") << doc;
    std::string out;
    EXPECT_EQ(qetest::runCommand(qetest::toolPath("qe_value_package") + " " + dir + "/many.xml " + dir + "/many.pkg 2>&1", &out), 0)
        << out;
}
