// Payloads of every request the game reads from the tool, from untrusted bytes: the first byte
// picks the message, the rest is unpacked with a handler's allocator as the game does. A change
// request is also applied to an int, a float and a bool item.
#include "QeFuzzCHeapPool.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/systems/debug/exposure/QeExposedItem.h"

#include "dnet_console.pb-c.h"
#include "dnet_exposure.pb-c.h"
#include "dnet_general.pb-c.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    static qefuzz::CHeapPool pool;
    static DnetMessageHandler handler("Requests", &pool, 4, 64, 64);
    ProtobufCAllocator* allocator = handler.allocator();
    const uint8_t* payload = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 5) {
    case 0:
        if (auto* m = qevo__proto__general__listen__unpack(allocator, length, payload))
            qevo__proto__general__listen__free_unpacked(m, allocator);
        break;
    case 1:
        if (auto* m = qevo__proto__general__stream_connect_request__unpack(allocator, length, payload))
            qevo__proto__general__stream_connect_request__free_unpacked(m, allocator);
        break;
    case 2:
        if (auto* m = qevo__proto__exposure__instance_enable__unpack(allocator, length, payload))
            qevo__proto__exposure__instance_enable__free_unpacked(m, allocator);
        break;
    case 3:
        if (auto* m = qevo__proto__console__console_command__unpack(allocator, length, payload))
            qevo__proto__console__console_command__free_unpacked(m, allocator);
        break;
    default:
        if (auto* m = qevo__proto__exposure__class_item_changed__unpack(allocator, length, payload)) {
            int whole = 0;
            float real = 0.0f;
            bool flag = false;
            QeExposedItem<int> a(pool, &whole, "i", "", "", 0, 0);
            QeExposedItem<float> b(pool, &real, "f", "", "", 0, 0);
            QeExposedItem<bool> c(pool, &flag, "b", "", "", 0, 0);
            a.deserialise(*m);
            b.deserialise(*m);
            c.deserialise(*m);
            qevo__proto__exposure__class_item_changed__free_unpacked(m, allocator);
        }
        break;
    }
    return 0;
}
