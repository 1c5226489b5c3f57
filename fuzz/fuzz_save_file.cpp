// A save file from the cloud: whatever its bytes, the reader checks every slot before any record
// reads, and never reads outside the file or a slot.
#include "QeFuzzCHeapPool.h"
#include "base/core/streams/QeStream.h"
#include "gameplay/players/SaveStorageWorker.h"

#include <cstdint>
#include <vector>

namespace {

// A record that reads its whole payload, whose format 0 was shorter.
class FuzzRecord final : public game::SaveRecord {
public:
    FuzzRecord(const char* name, uint32_t current, uint32_t old) : SaveRecord(name), size(current), oldSize(old) {}
    uint32_t write(int32_t, qevo::QeStream&, void*) override { return 1; }
    uint32_t read(int32_t, qevo::QeStream& in, void*, uint32_t version) override
    {
        std::vector<uint8_t> payload(getSize(version));
        return payload.empty() || in.readExact(payload.data(), uint32_t(payload.size())) == qevo::QE_OK ? 0 : 1;
    }
    uint32_t getSize(uint32_t version) const override { return version == 0 ? oldSize : size; }

private:
    uint32_t size;
    uint32_t oldSize;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qefuzz::CHeapPool pool;
    game::SaveUserInfo user;
    user.setOwner(0x0110000100000001ull);
    FuzzRecord profile("ProfileComponent", 4097, 5000);
    FuzzRecord empty("Empty", 0, 0);
    FuzzRecord small("Options", 10, 8);
    game::SaveCollection collection(pool, "Profile", "Profile", "Profile");
    collection.addRecord(&profile);
    collection.addRecord(&empty);
    collection.addRecord(&small);
    game::SaveStorageWorker worker(pool, user, nullptr);
    worker.setCollection(&collection);
    // The platform's read hands over exactly the collection's size, or fewer bytes.
    std::vector<uint8_t> file(data, data + size);
    worker.readFile(file.data(), uint32_t(file.size()));
    return 0;
}
