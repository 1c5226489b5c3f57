// Tuning sources and schemas from untrusted bytes: the same bytes are read as a source and as a
// schema, checked against each other, and a source that reads is compiled and must read back
// through the game's reader without a fault.
#include "QeFuzzHeap.h"
#include "compiler/TuningSource.h"
#include "game_values/GameValueDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    qetool::TuningSet set;
    std::string error;
    const bool source = qetool::readTuningSource("fuzz", text, size, &set, &error);
    std::vector<qetool::TuningRequirement> schema;
    const bool schemaRead = qetool::readTuningSchema("fuzz", text, size, &schema, &error);
    std::vector<std::string> problems;
    qetool::checkTuningNames(set, &problems);
    if (schemaRead)
        qetool::checkTuningSchema(set, schema, &problems);
    if (!source)
        return 0;
    const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
    qefuzz::FuzzHeap<16u << 20> heap;
    {
        game::GameValueDatabase db;
        if (db.initialise(&heap, nullptr) == qevo::QE_OK) {
            const qevo::QEerrno err = db.readFile(file.data(), uint32_t(file.size()));
            // Whatever the compiler writes, the game reads whole (a layer may fill up, no more).
            if (err != qevo::QE_OK && err != qevo::QE_ENOSPC && err != qevo::QE_ENOMEM)
                abort();
            for (const qetool::TuningValue& v : set.values) {
                if (!db.contains(v.name.c_str()) && err == qevo::QE_OK)
                    abort();
            }
            db.shutdown();
        }
    }
    return 0;
}
