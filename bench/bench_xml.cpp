// Document tokenising speed: the engine's text reader against libexpat and pugixml on the same
// generated UI-layout documents (attribute-heavy, shallow), and the binary form against text.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlConvert.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>
#include <vector>

using namespace qevo;

namespace {

uint32_t g_seed = 12345;
// A linear congruential generator modulo 2^32. The low bits of such a generator repeat quickly, so
// the lowest eight are dropped and results lie below 2^24. From seed 12345 the state becomes
// 87628868 and the first result is 342300.
uint32_t nextRandom()
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

// A UI layout document of about `bytes` bytes: screens of panels of widgets, 6-10 attributes
// per element, a little text, a few entity references.
std::string makeLayout(size_t bytes)
{
    static const char* const widgets[] = {"button", "label", "image", "slider", "checkbox", "list"};
    static const char* const anchors[] = {"top_left", "top_right", "centre", "bottom_left", "bottom_right"};
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"3\" skin=\"default\">\n";
    char line[512];
    // The size is tested only between screens, so the document ends with the first whole screen
    // that reaches the target and is always closed properly. Each screen adds 113 elements:
    // itself, 8 panels, 96 widgets and 8 tooltips.
    for (int screen = 0; doc.size() < bytes; ++screen) {
        snprintf(line, sizeof(line),
                 "  <screen name=\"screen_%04d\" width=\"1280\" height=\"720\" background=\"ui/bg/menu_%02d.png\" "
                 "music=\"audio/menu_%d.ogg\">\n",
                 screen, screen % 40, screen % 7);
        doc += line;
        for (int panel = 0; panel < 8; ++panel) {
            snprintf(line, sizeof(line),
                     "    <panel id=\"panel_%04d_%02d\" x=\"%u\" y=\"%u\" w=\"%u\" h=\"%u\" anchor=\"%s\" "
                     "visible=\"true\" alpha=\"0.%02u\">\n",
                     screen, panel, nextRandom() % 1280, nextRandom() % 720, 64 + nextRandom() % 512,
                     32 + nextRandom() % 256, anchors[nextRandom() % 5], nextRandom() % 100);
            doc += line;
            for (int widget = 0; widget < 12; ++widget) {
                // Drawn before the call because the same word is needed twice, as the element name
                // and inside onclick.
                const char* kind = widgets[nextRandom() % 6];
                // snprintf cuts a line at 511 characters, which would break the markup, so added
                // attributes must keep the line below that.
                snprintf(line, sizeof(line),
                         "      <%s id=\"w_%04d_%02d_%02d\" x=\"%u\" y=\"%u\" w=\"%u\" h=\"%u\" text=\"$UI_TEXT_%05u\" "
                         "font=\"ui_%s\" color=\"0x%08X\" onclick=\"menu.select(%d, &quot;%s&quot;)\"/>\n",
                         kind, screen, panel, widget, nextRandom() % 512, nextRandom() % 512, 16 + nextRandom() % 256,
                         16 + nextRandom() % 64, nextRandom() % 100000, (nextRandom() & 1) ? "large" : "small",
                         nextRandom(), widget, kind);
                doc += line;
            }
            // The only elements with real text content; the rest have attributes and white space
            // alone.
            snprintf(line, sizeof(line), "      <tooltip delay=\"0.5\">Panel %d of screen %d &amp; more</tooltip>\n",
                     panel, screen);
            doc += line;
            doc += "    </panel>\n";
        }
        doc += "  </screen>\n";
    }
    doc += "</ui>\n";
    return doc;
}

// `range` is declared before `heap` because members are built in that order and the heap works
// inside the range's 1 MiB. The vector must not be resized while the heap exists.
struct Heap {
    Heap() : range(1 << 20), heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("bench"), 64)) {}
    std::vector<uint8_t> range;
    QeMemoryHeap heap;
};

// Walks every token and attribute; returns a checksum so nothing is optimised away.
uint64_t walkEngine(const std::string& doc, QeIAllocPool& pool)
{
    QeMemoryReadStream stream(doc.data(), uint32_t(doc.size()));
    QeXmlReader reader(&stream, &pool, 4096);
    if (reader.open() != QE_OK)
        return 0;
    uint64_t sum = 0;
    uint32_t level = 0;
    QeXmlToken token;
    QeTextValueReader pair;
    for (;;) {
        // QE_ENOMSG means the current element has no more content. For <a><b>x</b></a>, a and b
        // raise level to 2, x is left at once, two QE_ENOMSG results bring level back to 0, and
        // the next one ends the document.
        QEerrno err = reader.nextToken(&token);
        if (err == QE_OK) {
            sum += uint8_t(token.text[0]);
            while (reader.nextAttribute(&pair) == QE_OK)
                sum += uint8_t(pair.value[0]);
            // An element start is entered, not left: its content follows, and its leaveElement
            // comes when that content runs out. Other tokens have none and are left straight away.
            if (token.type == QE_XML_ELEMENT_START) {
                ++level;
                continue;
            }
            reader.leaveElement();
            continue;
        }
        if (err != QE_ENOMSG || level == 0)
            break;
        --level;
        reader.leaveElement();
    }
    if (reader.close() != QE_OK)
        return 0;
    return sum;
}

// expat passes names and values alternately, ended by a null pointer, hence the step of two with
// the value at a[1].
void expatStart(void* user, const XML_Char* name, const XML_Char** attributes)
{
    uint64_t& sum = *static_cast<uint64_t*>(user);
    sum += uint8_t(name[0]);
    for (const XML_Char** a = attributes; *a != nullptr; a += 2)
        sum += uint8_t(a[1][0]);
}

// Does nothing, but being registered makes expat deliver end tags, as the engine's walk also sees
// each element's end.
void expatEnd(void*, const XML_Char*)
{
}

// The text is not null-terminated and expat may split one run over several calls, so this sum need
// not match the other parsers'. The sums are only tested for zero.
void expatText(void* user, const XML_Char* text, int)
{
    *static_cast<uint64_t*>(user) += uint8_t(text[0]);
}

uint64_t walkExpat(const std::string& doc)
{
    uint64_t sum = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &sum);
    XML_SetElementHandler(parser, expatStart, expatEnd);
    XML_SetCharacterDataHandler(parser, expatText);
    // The whole document goes in as one final chunk. The parser is made and freed for each pass,
    // so its set-up is part of the timing.
    if (XML_Parse(parser, doc.data(), int(doc.size()), 1) != XML_STATUS_OK)
        sum = 0;
    XML_ParserFree(parser);
    return sum;
}

// Adds up the nodes below `node`, not the node itself. Recursion goes as deep as the document,
// here five levels down to a tooltip's text.
uint64_t sumPugi(const pugi::xml_node& node)
{
    uint64_t sum = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        sum += uint8_t(child.type() == pugi::node_element ? child.name()[0] : child.value()[0]);
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            sum += uint8_t(a.value()[0]);
        sum += sumPugi(child);
    }
    return sum;
}

uint64_t walkPugi(const std::string& doc)
{
    pugi::xml_document tree;
    // load_buffer parses a private copy, so the cached document stays intact for the next pass.
    // Building and freeing the tree are timed along with the walk.
    if (!tree.load_buffer(doc.data(), doc.size()))
        return 0;
    return sumPugi(tree);
}

const std::string& layout(size_t megabytes)
{
    // Indexed by size in megabytes, so a benchmark argument above 10 needs a larger array here and
    // in binaryLayout.
    static std::string docs[11];
    if (docs[megabytes].empty()) {
        // Reseeded so that a document does not depend on which sizes were made before it.
        g_seed = 12345;
        docs[megabytes] = makeLayout(megabytes << 20);
    }
    return docs[megabytes];
}

const std::string& binaryLayout(size_t megabytes)
{
    static std::string docs[11];
    if (docs[megabytes].empty()) {
        const std::string& text = layout(megabytes);
        Heap heap;
        QeMemoryReadStream in(text.data(), uint32_t(text.size()));
        QeXmlReader reader(&in, &heap.heap, 4096);
        // The conversion has to fit in the text's size plus 64 bytes. If it fails, the entry stays
        // empty and the next call tries again.
        std::vector<uint8_t> out(text.size() + 64);
        QeMemoryStream sink(out.data(), uint32_t(out.size()));
        if (reader.open() == QE_OK && qeXmlWriteBinary(reader, sink, 1) == QE_OK)
            docs[megabytes].assign(reinterpret_cast<char*>(out.data()), sink.tell());
    }
    return docs[megabytes];
}

// A zero sum marks a failed parse; only the last pass's sum is looked at.
void report(benchmark::State& state, size_t bytes, uint64_t sum)
{
    if (sum == 0)
        state.SkipWithError("document did not parse");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_QeXmlText(benchmark::State& state)
{
    const std::string& doc = layout(size_t(state.range(0)));
    Heap heap;
    uint64_t sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = walkEngine(doc, heap.heap));
    report(state, doc.size(), sum);
}

// Uses the same walkEngine as the text case with no flag for the form: the reader tells binary
// from text itself. The conversion happens before the loop and is not timed.
void BM_QeXmlBinary(benchmark::State& state)
{
    const std::string& doc = binaryLayout(size_t(state.range(0)));
    Heap heap;
    uint64_t sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = walkEngine(doc, heap.heap));
    // Rated against the text size, so the two rows compare the same document.
    report(state, layout(size_t(state.range(0))).size(), sum);
    state.counters["binary_bytes"] = double(doc.size());
}

void BM_Expat(benchmark::State& state)
{
    const std::string& doc = layout(size_t(state.range(0)));
    uint64_t sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = walkExpat(doc));
    report(state, doc.size(), sum);
}

void BM_Pugixml(benchmark::State& state)
{
    const std::string& doc = layout(size_t(state.range(0)));
    uint64_t sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = walkPugi(doc));
    report(state, doc.size(), sum);
}

} // namespace

// The argument is the document size in megabytes, as layout takes it.
BENCHMARK(BM_QeXmlText)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expat)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QeXmlBinary)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
