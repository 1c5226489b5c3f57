// Replays a fuzz target without libFuzzer: every file of the seed corpus folder given on the
// command line, then a fixed batch of generated inputs (mutated corpus files and random bytes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

// Feeds the linked fuzz target in two passes: each corpus file as read, then 2000 inputs made from
// the corpus and a fixed-seed generator. With the same files listed in the same order, the
// generated inputs repeat exactly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // A file that cannot be opened yields an empty input, which is still replayed.
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        fclose(f);
    }
    return bytes;
}

int main(int argc, char** argv)
{
    std::vector<std::vector<uint8_t>> corpus;
    if (argc > 1) {
        if (DIR* d = opendir(argv[1])) {
            while (dirent* e = readdir(d)) {
                // Skips the "." and ".." entries along with hidden files.
                if (e->d_name[0] != '.')
                    corpus.push_back(readFile(std::string(argv[1]) + "/" + e->d_name));
            }
            closedir(d);
        }
    }
    for (const auto& input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());

    // The shift-and-xor steps below would stay at zero forever from a zero state, so the seed must
    // be nonzero.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> input;
        // Odd rounds mutate a corpus file; even rounds, or all of them without a corpus, use
        // random bytes.
        if (!corpus.empty() && (i & 1)) {
            input = corpus[next() % corpus.size()];
            for (int flips = 1 + int(next() % 8); flips > 0 && !input.empty(); --flips)
                input[next() % input.size()] = uint8_t(next());
            // About one in four is also cut to a shorter length, possibly zero.
            if (!input.empty() && (next() & 3) == 0)
                input.resize(next() % input.size());
        } else {
            input.resize(next() % 512);
            for (uint8_t& b : input)
                b = uint8_t(next());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    printf("replayed %zu corpus inputs and 2000 generated inputs\n", corpus.size());
    return 0;
}
