// ghost_tool FILE: prints and checks a ghost file with the game's own reader. FILE is either a
// bare 65,536-byte ghost buffer (as a download carries it) or a "Ghost" save file ("*.GHO": the
// save record "GhostComponent", its 32-byte header and the buffer as its payload, CRC checked).
// Prints the header, the sample count, the lap time and the first and last poses.
// Exit 0 for a ghost the game would take, 1 for one it refuses, 2 for a file it cannot read.
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeMemorySystem.h"
#include "gameplay/ghosts/GhostBuffer.h"
#include "gameplay/ghosts/GhostStore.h"
#include "gameplay/players/SaveCollection.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace game;

namespace {

enum SaveRecordField : uint32_t { kRecordNameAt = 0, kRecordCrcAt = 16, kRecordVersionAt = 20 };

bool readFile(const char* path, std::vector<uint8_t>* out)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
        out->insert(out->end(), chunk, chunk + n);
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// The ghost buffer inside the file; null, with the reason printed, when there is none.
const uint8_t* findBuffer(const std::vector<uint8_t>& file)
{
    if (file.size() == kGhostBufferBytes)
        return file.data();
    if (file.size() < SaveRecord::kHeaderBytes + kGhostBufferBytes) {
        printf("not a ghost: %zu bytes\n", file.size());
        return nullptr;
    }
    const uint8_t* slot = file.data();
    if (strncmp(reinterpret_cast<const char*>(slot + kRecordNameAt), "GhostComponent", kSaveNameBytes) != 0) {
        printf("not a ghost save: its record is not \"GhostComponent\"\n");
        return nullptr;
    }
    const uint8_t* payload = slot + SaveRecord::kHeaderBytes;
    const uint32_t crc = ghostLoadU32(slot + kRecordCrcAt);
    printf("save record \"GhostComponent\", format %u, %zu bytes\n", ghostLoadU32(slot + kRecordVersionAt), file.size());
    if (qevo::qeCrc32(payload, kGhostBufferBytes) != crc) {
        printf("the record's checksum does not match its payload\n");
        return nullptr;
    }
    return payload;
}

void printPose(const char* label, const GhostStore& store, float time)
{
    GhostPose pose;
    if (!store.evaluatePose(time, &pose))
        return;
    printf("%s at %.3f s: position (%.3f, %.3f, %.3f) rotation (%.3f, %.3f, %.3f, %.3f)\n", label, double(time),
           double(pose.position.x), double(pose.position.y), double(pose.position.z), double(pose.rotation.x),
           double(pose.rotation.y), double(pose.rotation.z), double(pose.rotation.w));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ghost_tool FILE\n");
        return 2;
    }
    std::vector<uint8_t> file;
    if (!readFile(argv[1], &file)) {
        fprintf(stderr, "ghost_tool: cannot read %s\n", argv[1]);
        return 2;
    }
    const uint8_t* buffer = findBuffer(file);
    if (buffer == nullptr)
        return 1;
    const GhostBufferHeader header = ghostReadHeader(buffer);
    printf("state %d, time %.3f s, lap time %u ms, %u bytes used\n", int(header.state), double(header.time),
           header.lapTimeMs, header.usedBytes);
    GhostCheckFailure why = kGhostCheckOk;
    if (ghostCheckBuffer(buffer, kGhostBufferBytes, &why) != qevo::QE_OK) {
        printf("refused: %s\n", ghostCheckFailureName(why));
        return 1;
    }
    GhostStore store(qevo::qeGetSystemPool(), nullptr, 0);
    if (store.initialise() != qevo::QE_OK || store.loadBuffer(buffer, kGhostBufferBytes, "") != qevo::QE_OK) {
        printf("the store could not take it\n");
        return 1;
    }
    store.rebuildPlayIndex();
    const uint32_t count = store.getPlayCount();
    printf("%u samples\n", count);
    if (header.state == kGhostBufferComplete)
        printf("lap time %.3f s\n", double(header.time));
    if (count > 0) {
        const uint8_t* play = store.getPlayBuffer();
        std::vector<uint32_t> offsets(kGhostMaxSamples);
        ghostIndexSamples(play, offsets.data(), kGhostMaxSamples);
        printPose("first pose", store, ghostLoadFloat(play + offsets[0] + 4));
        printPose("last pose", store, ghostLoadFloat(play + offsets[count - 1] + 4));
    }
    return 0;
}
