// UI layouts: elements per millisecond read from a 2,000-element layout document into an element
// tree by the engine's stepwise loader (every element created through its factory, its parameters
// and properties read, attached), against pugixml parsing the same layout's XML source and walking
// it (every element's attributes and parameters read, its transform parsed into floats). Goal: at
// least three times pugixml's rate.
#include "QeUIDocumentWriter.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "architecture/high_level/ui/layout/QeUILayoutLoader.h"
#include "tests/support/QeTestPool.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The count follows from the loops in layoutSource(): 40 groups of one group element and 49 items
// give 40 * 50 = 2000. The layout root is not part of it. Both benchmarks check their totals
// against this number, so it must change together with those loops.
constexpr uint32_t kElements = 2000;

// 2,000 elements: 40 groups of 49 children under the root (a generic element, a text, a stacker
// ... with a few parameters each), the kinds and parameters a front-end screen's layout holds.
std::string layoutSource()
{
    // Picked by i % 7, and 49 items are seven full rounds, so each group holds 21 eNull and seven
    // of each other type.
    static const char* const kTypes[] = {"eNull", "eText", "eNull", "eStacker", "eNull", "eMask", "eScaler"};
    std::string xml = "<layout name=\"bench\" type=\"Scene\">";
    // Ids run from 1 to 2000 in document order, a group taking its own before its items: group 0
    // is 1 with items 2 to 50, group 1 is 51.
    uint32_t id = 1;
    for (uint32_t group = 0; group < 40; ++group) {
        xml += "<element name=\"group" + std::to_string(group) + "\" type=\"eNull\" elementId=\"" + std::to_string(id++) +
               "\"><param name=\"ePass.passId\" value=\"osd\"/>";
        for (uint32_t i = 0; i < 49; ++i) {
            char transform[96];
            // Sixteen numbers, row by row, with the translation in the fourth row: item 3 of group
            // 2 gets 3.5 and 2.25 there. The longest result has 38 characters, well inside the
            // buffer.
            snprintf(transform, sizeof(transform), "1 0 0 0 0 1 0 0 0 0 1 0 %u.5 %u.25 0 1", i, group);
            xml += std::string("<element name=\"item") + std::to_string(i) + "\" type=\"" + kTypes[i % 7] +
                   "\" elementId=\"" + std::to_string(id++) + "\" transform=\"" + transform + "\">" +
                   "<param name=\"eLayer.layer\" value=\"" + std::to_string(i % 16) + "\"/>" +
                   "<param name=\"alwaysActive\" value=\"false\"/></element>";
        }
        xml += "</element>";
    }
    return xml + "</layout>";
}

class BenchOwner final : public QeUIOwner {
public:
    explicit BenchOwner(qetest::QeTestPool& p) : pool(&p) {}
    QeIAllocPool& getAllocator() override { return *pool; }
    QeIAllocPool& getStringPool() override { return *pool; }
    QeUISystem* getSystem() override { return system; }
    qetest::QeTestPool* pool;
    // Set after construction, because the owner exists before the system does, but ahead of
    // system.initialise(), which is handed this owner.
    QeUISystem* system = nullptr;
};

// The document is built and opened once, outside the timed loop; each iteration then runs a fresh
// loader over the same package.
void BM_UILayoutLoad(benchmark::State& state)
{
    const std::string xml = layoutSource();
    std::vector<uint8_t> document;
    std::string error;
    if (!qetool::buildUIDocument(xml.data(), xml.size(), &document, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    qetest::QeTestPool pool;
    qeUIStringSetPool(&pool);
    BenchOwner owner(pool);
    QeUISystem system(pool);
    owner.system = &system;
    if (system.initialise(owner, 0, nullptr) != QE_OK) {
        state.SkipWithError("UI system");
        return;
    }
    QeValuePackage package;
    if (qeUIOpenDocument(document.data(), uint32_t(document.size()), &package) != QE_OK) {
        state.SkipWithError("document");
        return;
    }
    uint64_t elements = 0;
    for (auto _ : state) {
        QeUILayoutLoader loader(owner, *system.getElementFactories(), system.getOverrides(), package);
        QEerrno err = loader.begin();
        // QE_EAGAIN means that steps remain. Any other code ends the loop, failure included, and a
        // load that stops short is noticed through the element total after the run.
        while (err == QE_EAGAIN)
            err = loader.step();
        elements += loader.getElementsRead();
        QeUIElementBase* root = loader.takeRoot();
        benchmark::DoNotOptimize(root);
        // Tearing down the tree is kept out of the measured time. The loader itself is destroyed
        // at the end of the loop body, after timing has resumed.
        state.PauseTiming();
        system.getElementFactories()->destroyTree(root);
        state.ResumeTiming();
    }
    if (elements != uint64_t(kElements) * state.iterations())
        state.SkipWithError("not every element was read");
    // A rate counter is divided by elapsed seconds, so the extra 1000 turns it into a rate per
    // millisecond: 2000 elements in 0.5 ms give 2 / 0.0005 = 4000.
    state.counters["elements_per_ms"] = benchmark::Counter(double(elements) / 1000.0, benchmark::Counter::kIsRate);
    state.counters["document_bytes"] = double(document.size());
    system.shutdown();
    // Comes after shutdown(), so the string pool is still set while the system is torn down, and
    // before the local pool goes out of scope.
    qeUIStringSetPool(nullptr);
}
BENCHMARK(BM_UILayoutLoad)->Unit(benchmark::kMicrosecond);

// What the loader takes from an element, taken from the XML instead.
struct ElementRead {
    uint32_t typeHash;
    uint32_t elementId;
    float transform[16];
    // Not a count but a sum of first characters, kept so that the parameter reads have a result.
    uint32_t params;
};

// Returns the number of elements below the given one, at any depth, without counting that one
// itself. The sink is overwritten by each element, so only the last one written remains.
uint32_t walk(const pugi::xml_node& element, ElementRead* sink)
{
    uint32_t count = 0;
    for (const pugi::xml_node& child : element.children("element")) {
        ElementRead read{};
        const char* type = child.attribute("type").value();
        // Multiplies by 33 and adds each character, wrapping at 32 bits; after the first letter of
        // "eNull" the value is 5381 * 33 + 101 = 177674. The cast through signed char sign-extends
        // bytes above 127 the same way on each platform.
        for (read.typeHash = 5381; *type != '\0'; ++type)
            read.typeHash = read.typeHash * 33u + uint32_t(int32_t(static_cast<signed char>(*type)));
        // Base 0 takes decimal as well as 0x-prefixed ids. A missing attribute reads as an empty
        // string and gives 0.
        read.elementId = uint32_t(strtoul(child.attribute("elementId").value(), nullptr, 0));
        const char* transform = child.attribute("transform").value();
        char* end = nullptr;
        // strtof skips the blanks and leaves end behind the number, where the next turn starts.
        // Group elements have no transform, so theirs stays all zeros.
        for (int i = 0; i < 16 && *transform != '\0'; ++i, transform = end)
            read.transform[i] = strtof(transform, &end);
        for (const pugi::xml_node& param : child.children("param"))
            read.params += uint32_t(param.attribute("name").value()[0] + param.attribute("value").value()[0]);
        benchmark::DoNotOptimize(child.attribute("name").value());
        *sink = read;
        count += 1 + walk(child, sink);
    }
    return count;
}

void BM_PugixmlLayout(benchmark::State& state)
{
    const std::string xml = layoutSource();
    uint64_t elements = 0;
    ElementRead sink{};
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer parses a private copy, so the same source string serves every iteration.
        if (!doc.load_buffer(xml.data(), xml.size())) {
            state.SkipWithError("parse");
            return;
        }
        elements += walk(doc.document_element(), &sink);
        benchmark::DoNotOptimize(sink);
    }
    if (elements != uint64_t(kElements) * state.iterations())
        state.SkipWithError("not every element was read");
    state.counters["elements_per_ms"] = benchmark::Counter(double(elements) / 1000.0, benchmark::Counter::kIsRate);
    state.counters["source_bytes"] = double(xml.size());
}
BENCHMARK(BM_PugixmlLayout)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
