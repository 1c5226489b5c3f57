// A profile from the cloud: the first half of the bytes go to the profile record's reader as a
// payload, the whole as a save file through the storage worker. Whatever the bytes, nothing reads
// outside them, and a profile that loads saves again at its own size.
#include "QeFuzzCHeapPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "game_event_structure/Player.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/ProfileSaveRecord.h"
#include "gameplay/players/SaveStorageWorker.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    game::PlayerSystem players;
    game::Player* player = players.addPlayer(game::Player::eTypeProfile, nullptr);
    game::ProfileSaveRecord record(&players);

    std::vector<uint8_t> payload(data, data + size);
    qevo::QeMemoryReadStream in(payload.data(), uint32_t(payload.size()));
    if (record.read(0, in, player, game::kSaveFormatVersion) == 0) {
        std::vector<uint8_t> again(record.getSize(game::kSaveFormatVersion));
        qevo::QeMemoryStream out(again.data(), uint32_t(again.size()));
        if (record.write(0, out, player) != 0 || out.tell() != again.size())
            abort();
    }

    qefuzz::CHeapPool pool;
    game::SaveUserInfo user;
    user.setOwner(0x0110000100000001ull);
    game::SaveCollection collection(pool, "Profile", "Profile", "Profile");
    collection.addRecord(&record);
    collection.context.playerContext = player;
    game::SaveStorageWorker worker(pool, user, nullptr);
    worker.setCollection(&collection);
    std::vector<uint8_t> file(data, data + size);
    worker.readFile(file.data(), uint32_t(file.size()));
    return 0;
}
