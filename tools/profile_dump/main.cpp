// profile_dump FILE: prints a profile save file's record headers and the profile components read
// by the game's own readers. A file the game would refuse exits with the save system's code.
#include "base/core/memory/QeMemorySystem.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_event_structure/StatsTable.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/ProfileSaveRecord.h"
#include "gameplay/players/SaveStorageWorker.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace game;

namespace {

// Puts the word together byte by byte, lowest first, so neither the alignment of "at" nor the
// host's byte order matters: bytes 01 02 00 00 give 513. The caller makes sure four bytes are
// there.
uint32_t load32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Appends to *bytes in pieces of up to 4096 bytes. An empty file succeeds with nothing added.
bool readWholeFile(const char* path, std::vector<uint8_t>* bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    // fread() returns 0 both at the end and on an error; only ferror() tells them apart. After an
    // error *bytes can hold the part read so far.
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// Takes a header at every multiple of slotBytes without checking it, so records of a file that the
// reader later refuses are listed too. A tail shorter than a header is not printed.
void printHeaders(const std::vector<uint8_t>& file, uint32_t slotBytes)
{
    for (size_t offset = 0; offset + SaveRecord::kHeaderBytes <= file.size(); offset += slotBytes) {
        const uint8_t* header = file.data() + offset;
        // One byte longer than the field and zeroed, so a name that fills the whole field still
        // ends in a null. Bytes outside 0x20 to 0x7E print as "?".
        char name[kSaveNameBytes + 1] = {};
        for (uint32_t i = 0; i < kSaveNameBytes && header[i] != 0; ++i)
            name[i] = header[i] >= 0x20 && header[i] < 0x7F ? char(header[i]) : '?';
        // The owner is 64 bits with its low word at 24 and its high word at 28; printing the high
        // word first gives one 16-digit number.
        printf("record \"%s\" at %zu: crc %08x, version %u, owner %08x%08x\n", name, offset, load32(header + 16),
               load32(header + 20), load32(header + 28), load32(header + 24));
        // A zero step would print the same record forever, so the loop stops after the first.
        if (slotBytes == 0)
            break;
    }
}

// Expects a player filled by a successful read: main() calls it only after readFile() has returned
// kSaveOk.
void printComponents(const Player& player)
{
    const UnlockablesProfileComponent& unlocks = *player.getUnlockables();
    printf("Unlockables: badges %u (total %u), modifiers %u, modes %u, trios %u, banner packs %u, achievements %u; "
           "slogan %d, banner %d\n",
           unlocks.countOf(0), unlocks.sumOf(0), unlocks.countOf(2), unlocks.countOf(3), unlocks.countOf(4),
           unlocks.countOf(5), unlocks.countOf(6), unlocks.selectedSlogan, unlocks.selectedBanner);
    printf("Career:");
    for (uint32_t i = 0; i < CareerProfileComponent::kChampionships; ++i) {
        const ChampionshipRecord& record = *player.getCareer()->getRecord(i);
        // Leaves out only records that are both locked and at position 12; an unlocked one at 12
        // still prints.
        if (!record.locked || record.bestPosition != 12)
            printf(" [%u best %d%s]", i, record.bestPosition, record.locked ? " locked" : "");
    }
    printf("\nAchievements: %u with progress\n", player.getAchievements()->size());
    const ExperienceProfileComponent& experience = *player.getExperience();
    printf("Experience: gold %u, silver %u, bronze %u; last trio %d, last driver %d\n", experience.getTrophyCount(3),
           experience.getTrophyCount(2), experience.getTrophyCount(1), experience.lastTrio, experience.lastDriver);
    const DifficultyProfileBlock& difficulty = *player.getDifficultyBlock();
    printf("Difficulty: global %.2f, history %.2f, modes", difficulty.getGlobalAbility(), difficulty.getHistory());
    for (uint32_t m = 0; m < DifficultyProfileBlock::kRaceModes; ++m)
        printf(" %.2f", difficulty.getRaceModeValue(m));
    printf("\nTimeTrial:");
    for (uint32_t kartClass = 0; kartClass < 3; ++kartClass)
        for (uint32_t track = 0; track < 20; ++track) {
            // Preset so that an entry for which getEntry() writes nothing is skipped like one
            // without a time.
            uint64_t time = TimeTrialProfileBlock::kNoTime;
            player.getTimeTrial()->getEntry(kartClass, track, &time);
            if (time != TimeTrialProfileBlock::kNoTime)
                printf(" [class %u track %u: %llu ms]", kartClass, track, static_cast<unsigned long long>(time));
        }
    const GameOptionsProfileComponent& options = *player.getGameOptions();
    printf("\nGameOptions: force feedback %u, audio %.2f %.2f flag %u, brightness %.2f, voice chat %u, push-to-talk %u\n",
           options.forceFeedback, options.audioLevels[0], options.audioLevels[1], options.audioFlag, options.brightness,
           options.voiceChat, options.pushToTalk);
    const uint32_t saved[] = {kStatsCareerPersonal, kStatsTracks, kStatsTeams, kStatsCareerPowerups};
    for (uint32_t kind : saved) {
        const StatsTable& table = *player.getStats()->getTable(kind);
        printf("Stats %s:", table.getDefinition().title);
        for (uint32_t row = 0; row < table.getDefinition().rows; ++row)
            for (uint32_t column = 0; column < table.getDefinition().columns; ++column)
                if (table.getCell(row, column) != 0.0f)
                    printf(" (%u,%u)=%g", row, column, double(table.getCell(row, column)));
        printf("\n");
    }
    // The career at a glance: races counted per track, the distance driven, badges won.
    const StatsTable& tracks = *player.getStats()->getTable(kStatsTracks);
    float races = 0.0f;
    // Starts at row 1: row 0 of the track table is not part of the sum.
    for (uint32_t row = 1; row < tracks.getDefinition().rows; ++row)
        races += tracks.getCell(row, 0);
    printf("Career totals: races %g, distance %g m, badges %u, event modes %u, banner packs %u, championships open",
           double(races), double(player.getStats()->getTable(kStatsCareerPersonal)->getCell(kStatsRowDistance, 0)),
           unlocks.sumOf(0), unlocks.countOf(3), unlocks.countOf(5));
    for (uint32_t i = 0; i < CareerProfileComponent::kChampionships; ++i)
        if (!player.getCareer()->getRecord(i)->locked)
            printf(" %u", i);
    printf("\n");
}

} // namespace

// Prints the raw headers first, then runs the file through the game's reader, and prints the
// components only if that accepts it. The exit code is 2 for wrong usage, kSaveNoFile when the
// file cannot be read, and otherwise the reader's result.
int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: profile_dump FILE\n");
        return 2;
    }
    std::vector<uint8_t> file;
    if (!readWholeFile(argv[1], &file)) {
        fprintf(stderr, "profile_dump: cannot read %s\n", argv[1]);
        return int(kSaveNoFile);
    }
    qevo::QeMemorySystem pool(qevo::QeAllocDesc("SAVE"));
    PlayerSystem players;
    Player* player = players.addPlayer(Player::eTypeProfile, nullptr);
    ProfileSaveRecord record(&players);
    SaveCollection collection(pool, "Profile", "Profile", "Profile");
    collection.addRecord(&record);
    // The player set here is the one printed at the end, so it must be in the context before
    // readFile() runs.
    collection.context.playerContext = player;

    // Shows the real size beside the expected one, so a cut or padded file can be told at once.
    printf("%s: %zu bytes (a profile file is %u)\n", argv[1], file.size(), collection.getStoredSize());
    printHeaders(file, record.getStoredSize());
    // Dumped as whichever user wrote it: only the reader's checks matter here.
    SaveUserInfo user;
    // A file too short for a header has no owner to take, so user stays as constructed. Otherwise
    // the first record's owner is used: a high word of 1 and a low word of 5 give 0x100000005.
    if (file.size() >= SaveRecord::kHeaderBytes)
        user.setOwner(uint64_t(load32(file.data() + 28)) << 32 | load32(file.data() + 24));
    SaveStorageWorker worker(pool, user, nullptr);
    worker.setCollection(&collection);
    const uint32_t result = worker.readFile(file.data(), uint32_t(file.size()));
    if (result != kSaveOk) {
        fprintf(stderr, "profile_dump: %s is not a readable profile (code %u)\n", argv[1], result);
        // The headers are already on stdout by now; the code goes to stderr and to the shell.
        return int(result);
    }
    printComponents(*player);
    return 0;
}
