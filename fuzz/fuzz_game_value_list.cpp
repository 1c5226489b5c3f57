// List-valued game values from untrusted text: the first byte picks the variant, the rest up to
// a '\n' is the loaded text and what follows is a tool's edit. Every reader runs before and after
// the edit, in a small heap so a full pool is met too.
#include "QeFuzzHeap.h"
#include "base/core/memory/QePoolNew.h"
#include "game_values/GameValueRef.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace game;

static void readAll(GameValueRef& ref)
{
    ref.get();
    ref.getVector();
    ref.getArray();
    for (float x : {-1.0f, 0.0f, 0.3f, 0.999999f, 1.0f, 2.0f})
        ref.evaluate(x);
    for (uint32_t i : {0u, 1u, 63u, 0xFFFFFFFFu}) {
        ref.getVectorAt(i);
        ref.getArrayAt(i);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    static const uint8_t kinds[] = {GAME_RECORD_INT_LIST, GAME_RECORD_FLOAT_LIST, GAME_RECORD_GRAPH};
    const uint8_t kind = kinds[data[0] % 3];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string edit;
    const size_t cut = text.find('\n');
    if (cut != std::string::npos) {
        edit = text.substr(cut + 1);
        text.resize(cut);
    }
    qefuzz::FuzzHeap<1u << 20> heap;
    GameValuePayload* payload = gameValueCreatePayload(heap, kind, text.c_str());
    if (payload == nullptr)
        return 0;
    GameValueRef* ref = static_cast<GameValueRef*>(payload);
    readAll(*ref);
    ref->setEditText(edit.data(), uint32_t(edit.size()));
    readAll(*ref);
    qevo::qeDeleteFromPool(&heap, payload);
    return 0;
}
