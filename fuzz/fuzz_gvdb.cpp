// Game-value files from untrusted bytes: read as the base layer and again as a second layer,
// then every record's value is looked up and read through its kind's reader, edited and read
// again, and a collection is walked over whatever names happen to be present.
#include "QeFuzzHeap.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace game;

// Runs game-value bytes through load, lookup, payload edit and teardown on a fixed heap. The entry
// point loads the input twice into one database, then walks the raw records with a separate reader
// and uses each name hash to find the loaded value. Each value found goes through its plain
// accessors and then here, where its own record text serves as the edit. Layer removal and a
// collection walk come last, before shutdown.
static void readPayload(GameValuePayload* payload, const char* edit)
{
    switch (payload->getType()) {
    case GAME_VALUE_FLOAT_LIST:
        static_cast<GameValueFloatList*>(payload)->setEditText(edit, GameValueDatabase::kEditTextBytes - 1);
        static_cast<GameValueFloatList*>(payload)->getValues();
        break;
    case GAME_VALUE_INT_LIST:
        static_cast<GameValueIntList*>(payload)->setEditText(edit, GameValueDatabase::kEditTextBytes - 1);
        static_cast<GameValueIntList*>(payload)->getValues();
        break;
    case GAME_VALUE_GRAPH:
        // Evaluated on both sides of the edit, so the loaded graph and the one rebuilt from text
        // are both exercised.
        static_cast<GameValueGraph*>(payload)->evaluate(0.5f);
        static_cast<GameValueGraph*>(payload)->setEditText(edit, GameValueDatabase::kEditTextBytes - 1);
        static_cast<GameValueGraph*>(payload)->evaluate(0.25f);
        break;
    case GAME_VALUE_CURVE: {
        float out = 0.0f;
        static_cast<GameValueCurve*>(payload)->getCurve().evaluate(0.5f, &out);
        static_cast<GameValueCurve*>(payload)->setEditText(edit, GameValueDatabase::kEditTextBytes - 1);
        static_cast<GameValueCurve*>(payload)->getCurve().evaluate(0.75f, &out);
        break;
    }
    case GAME_VALUE_COLOUR:
        // A colour takes no edit text here, so the edit is set by hand, flag and value together,
        // before the packed colour is read.
        static_cast<GameValueColour*>(payload)->dirty = true;
        static_cast<GameValueColour*>(payload)->editValue = 0x12345678;
        static_cast<GameValueColour*>(payload)->getPacked();
        break;
    default:
        break;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    // Declared outside the inner block so that it outlives the database, which is initialised with
    // its address.
    qefuzz::FuzzHeap<16u << 20> heap;
    {
        GameValueDatabase db;
        if (db.initialise(&heap, nullptr) != qevo::QE_OK)
            return 0;
        db.readFile(data, uint32_t(size));
        std::vector<uint8_t> again(data, data + size);
        // The size test also keeps an empty input from indexing element 0 of an empty vector.
        if (size >= 4)
            again[0] ^= 0x5A; // the same records as another layer
        db.readFile(again.data(), uint32_t(again.size()));

        GameValueRecordReader reader;
        GameValueRecord record;
        if (reader.open(data, uint32_t(size)) == qevo::QE_OK) {
            while (reader.next(&record) == qevo::QE_OK) {
                // A hash may have no value, or a value without a payload; both are skipped.
                GameValue* value = db.findHash(record.nameHash);
                if (value == nullptr || value->getPayload() == nullptr)
                    continue;
                value->asFloat();
                value->asInt();
                value->asBool();
                value->asText();
                readPayload(value->getPayload(), record.text);
            }
        }
        db.disableLayer(reader.getLayerKey());
        GameValueCollection collection("trios", "TrioDefinition");
        collection.findRecordIndex("trio_classic");
        collection.getRecord(0).getSubCollection("Part").getCount();
        db.shutdown();
    }
    return 0;
}
