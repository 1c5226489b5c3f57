// tuning_compiler: compiles the project's tuning sources into a game-value file, checking them
// against the schema of the names the game reads, and prints values back from such a file.
//   tuning_compiler [--layer N] [--schema <schema.txt>] -o <out.gvdb> <source>...
//   tuning_compiler dump <file.gvdb> [<dotted name>]
// A source, schema or name fault fails (exit 1) and lists every offending name.
#include "QeToolFile.h"
#include "compiler/TuningSource.h"

#include "game_values/GameValueRecords.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Runs either the compile path, which reads the sources into one set, checks it and writes it, or
// the dump path, which prints records back from a written file. Compiling ends at the first step
// that fails, and the output is written last, so a set with problems is not written. Name and
// schema problems are gathered in one list and printed together. The exit code is 2 for a wrong
// command line and 1 for other failures.
static int usage()
{
    fprintf(stderr, "usage: tuning_compiler [--layer N] [--schema <schema.txt>] -o <out.gvdb> <source>...\n"
                    "       tuning_compiler dump <file.gvdb> [<dotted name>]\n");
    return 2;
}

static int dump(const char* path, const char* name)
{
    std::vector<uint8_t> bytes;
    if (!qetool::readFile(path, &bytes)) {
        fprintf(stderr, "tuning_compiler: cannot read %s\n", path);
        return 1;
    }
    game::GameValueRecordReader reader;
    if (reader.open(bytes.data(), static_cast<uint32_t>(bytes.size())) != qevo::QE_OK) {
        fprintf(stderr, "tuning_compiler: %s is not a game-value file\n", path);
        return 1;
    }
    // The file holds hashes and no names, so a name is found by its hash. The 0 is never compared,
    // because without a name the loop prints each record before it gets to that test.
    const uint32_t wanted = name != nullptr ? game::gameValueHashName(name) : 0;
    if (name == nullptr)
        printf("layer %u, %u records\n", reader.getLayerKey(), reader.getRecordCount());
    game::GameValueRecord record;
    qevo::QEerrno err;
    while ((err = reader.next(&record)) == qevo::QE_OK) {
        const std::string kind = qetool::tuningKindName(record.kind);
        if (name == nullptr) {
            printf("%08x %s \"%s\"\n", record.nameHash, kind.c_str(), record.text);
        } else if (record.nameHash == wanted) {
            printf("%s %s \"%s\"\n", name, kind.c_str(), record.text);
            return 0;
        }
    }
    // QE_ENOENT is the normal end of the records, and another code means that reading broke off
    // early. Testing this first keeps a damaged file from being reported as one that merely lacks
    // the name.
    if (err != qevo::QE_ENOENT) {
        fprintf(stderr, "tuning_compiler: %s is damaged after record %u\n", path, reader.getRecordsRead());
        return 1;
    }
    if (name != nullptr) {
        fprintf(stderr, "tuning_compiler: %s holds no %s\n", path, name);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    // A lone "dump" without a file is taken for a source below and ends in usage(), as no -o was
    // given.
    if (argc >= 3 && strcmp(argv[1], "dump") == 0)
        return argc <= 4 ? dump(argv[2], argc == 4 ? argv[3] : nullptr) : usage();
    uint32_t layer = 1;
    const char* schemaPath = nullptr;
    const char* outPath = nullptr;
    std::vector<const char*> sources;
    for (int i = 1; i < argc; ++i) {
        // An option in last place has no argument, fails the i + 1 test and falls through to the
        // '-' case, which ends in usage().
        if (strcmp(argv[i], "--layer") == 0 && i + 1 < argc) {
            char* end = nullptr;
            // Base 0 takes hex and octal too: 0x10 is 16 and 010 is 8. The upper limit matters
            // where unsigned long has 64 bits, since the cast below would drop the high half.
            const unsigned long n = strtoul(argv[++i], &end, 0);
            if (*end != '\0' || n > 0xFFFFFFFFul)
                return usage();
            layer = static_cast<uint32_t>(n);
        } else if (strcmp(argv[i], "--schema") == 0 && i + 1 < argc) {
            schemaPath = argv[++i];
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            outPath = argv[++i];
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            sources.push_back(argv[i]);
        }
    }
    if (outPath == nullptr || sources.empty())
        return usage();

    qetool::TuningSet set;
    std::string error;
    // The sources append to one set, so their order on the command line is also the order of their
    // records in the output.
    for (const char* path : sources) {
        std::string text;
        if (!qetool::readFile(path, &text)) {
            fprintf(stderr, "tuning_compiler: cannot read %s\n", path);
            return 1;
        }
        if (!qetool::readTuningSource(path, text.data(), text.size(), &set, &error)) {
            fprintf(stderr, "tuning_compiler: %s\n", error.c_str());
            return 1;
        }
    }
    std::vector<std::string> problems;
    // Checking after the last source also finds a name that two different sources define.
    qetool::checkTuningNames(set, &problems);
    if (schemaPath != nullptr) {
        std::string text;
        std::vector<qetool::TuningRequirement> schema;
        if (!qetool::readFile(schemaPath, &text)) {
            fprintf(stderr, "tuning_compiler: cannot read %s\n", schemaPath);
            return 1;
        }
        if (!qetool::readTuningSchema(schemaPath, text.data(), text.size(), &schema, &error)) {
            fprintf(stderr, "tuning_compiler: %s\n", error.c_str());
            return 1;
        }
        qetool::checkTuningSchema(set, schema, &problems);
    }
    if (!problems.empty()) {
        fprintf(stderr, "tuning_compiler: %zu problem(s) in the tuning set:\n", problems.size());
        for (const std::string& p : problems)
            fprintf(stderr, "  %s\n", p.c_str());
        return 1;
    }
    const std::vector<uint8_t> file = qetool::writeGameValueFile(layer, set.values);
    if (!qetool::writeFile(outPath, file.data(), file.size())) {
        fprintf(stderr, "tuning_compiler: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}
