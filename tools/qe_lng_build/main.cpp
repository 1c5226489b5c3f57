// qe_lng_build: builds a .lng string-table file from key/text pairs.
//
//   qe_lng_build [--buckets N] [--start S] [--multiplier M] <input.txt> <output.lng>
//
// Input: UTF-8 text, one pair per line as key=text. Empty lines and lines starting with "#"
// are skipped; a trailing carriage return is dropped; in the text "\n", "\t" and "\\" stand
// for a line break, a tab and a backslash. Keys are unique and non-empty.
// Output chunks, all numbers 32-bit little-endian: "LNGT" 0; "HSHS" 0, bucket count, hash
// start, multiplier; "HSHT" 0, (first entry, entry count) per bucket; "SIDA" 0, entry count,
// (key offset, text offset) per entry; "SIDB" key blob size, keys; "LNGB" text blob size,
// texts. Entries are grouped by bucket, so each bucket's entries are contiguous.
#include "architecture/low_level/locale/QeStringTable.h"
#include "QeToolFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The bucket table costs 8 bytes a bucket in the file and in memory.
constexpr uint32_t kMaxBuckets = 1u << 20;

struct Pair {
    std::string key;
    std::string text;
    uint32_t bucket;
};

bool unescape(const std::string& in, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out->push_back(in[i]);
            continue;
        }
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case '\\': out->push_back('\\'); break;
        default: return false;
        }
    }
    return true;
}

bool readPairs(const char* path, std::vector<Pair>* pairs)
{
    std::string content;
    if (!qetool::readFile(path, &content)) {
        std::fprintf(stderr, "qe_lng_build: cannot open %s\n", path);
        return false;
    }

    std::set<std::string> seen;
    size_t lineNo = 0;
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        Pair p;
        if (eq == std::string::npos || eq == 0 || line.find('\0') != std::string::npos ||
            !unescape(line.substr(eq + 1), &p.text) || p.text.find('\0') != std::string::npos) {
            std::fprintf(stderr, "qe_lng_build: %s:%zu: expected key=text\n", path, lineNo);
            return false;
        }
        p.key = line.substr(0, eq);
        if (!seen.insert(p.key).second) {
            std::fprintf(stderr, "qe_lng_build: %s:%zu: key %s given twice\n", path, lineNo, p.key.c_str());
            return false;
        }
        pairs->push_back(p);
    }
    return true;
}

void put32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

void putTag(std::vector<uint8_t>* out, const char* tag)
{
    out->insert(out->end(), tag, tag + 4);
}

bool parseNumber(const char* text, uint32_t* out)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text || *end != 0 || v > 0xFFFFFFFFull)
        return false;
    *out = uint32_t(v);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: qe_lng_build [--buckets N] [--start S] [--multiplier M] <input.txt> <output.lng>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t buckets = 0; // 0: chosen from the entry count
    uint32_t start = 5381;
    uint32_t multiplier = 33;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        uint32_t* target = nullptr;
        if (std::strcmp(argv[i], "--buckets") == 0)
            target = &buckets;
        else if (std::strcmp(argv[i], "--start") == 0)
            target = &start;
        else if (std::strcmp(argv[i], "--multiplier") == 0)
            target = &multiplier;
        if (target == nullptr) {
            files.push_back(argv[i]);
            continue;
        }
        if (++i == argc || !parseNumber(argv[i], target))
            return usage();
    }
    if (files.size() != 2)
        return usage();
    if (buckets > kMaxBuckets) {
        std::fprintf(stderr, "qe_lng_build: --buckets %u is more than %u\n", buckets, kMaxBuckets);
        return 2;
    }

    std::vector<Pair> pairs;
    if (!readPairs(files[0], &pairs))
        return 1;
    if (buckets == 0)
        buckets = pairs.size() < 2 ? 1u : uint32_t(pairs.size() / 2);

    for (Pair& p : pairs)
        p.bucket = qevo::qeStringTableHash(p.key.c_str(), start, multiplier) % buckets;
    // Grouped by bucket in one sort; within a bucket the entries keep the input's order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.bucket < b.bucket; });

    std::vector<uint32_t> first(buckets, 0), count(buckets, 0);
    std::vector<uint8_t> keys, texts, entries;
    uint32_t index = 0;
    for (const Pair& p : pairs) {
        if (count[p.bucket] == 0)
            first[p.bucket] = index;
        put32(&entries, uint32_t(keys.size()));
        put32(&entries, uint32_t(texts.size()));
        keys.insert(keys.end(), p.key.begin(), p.key.end());
        keys.push_back(0);
        texts.insert(texts.end(), p.text.begin(), p.text.end());
        texts.push_back(0);
        ++count[p.bucket];
        ++index;
    }
    // An empty bucket starts where the next entries would, as the bucket walk left it.
    for (uint32_t b = 1; b < buckets; ++b) {
        if (count[b] == 0)
            first[b] = first[b - 1] + count[b - 1];
    }

    std::vector<uint8_t> out;
    putTag(&out, "LNGT");
    put32(&out, 0);
    putTag(&out, "HSHS");
    put32(&out, 0);
    put32(&out, buckets);
    put32(&out, start);
    put32(&out, multiplier);
    putTag(&out, "HSHT");
    put32(&out, 0);
    for (uint32_t b = 0; b < buckets; ++b) {
        put32(&out, first[b]);
        put32(&out, count[b]);
    }
    putTag(&out, "SIDA");
    put32(&out, 0);
    put32(&out, index);
    out.insert(out.end(), entries.begin(), entries.end());
    putTag(&out, "SIDB");
    put32(&out, uint32_t(keys.size()));
    out.insert(out.end(), keys.begin(), keys.end());
    putTag(&out, "LNGB");
    put32(&out, uint32_t(texts.size()));
    out.insert(out.end(), texts.begin(), texts.end());

    if (!qetool::writeFile(files[1], out.data(), out.size())) {
        std::fprintf(stderr, "qe_lng_build: cannot write %s\n", files[1]);
        return 1;
    }
    std::printf("qe_lng_build: %s: %u entries in %u buckets, %zu bytes\n", files[1], index, buckets, out.size());
    return 0;
}
