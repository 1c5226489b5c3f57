// Length-value reads over untrusted bytes: a saved record of check words, name tags, blobs and
// typed values of every built-in type, driven by the input's own first byte.
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueTree.h"
#include "base/core/values/QeValueType.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

// Takes up to sixteen reads from one stream through one reader, so each read starts where the last
// one stopped. The first byte seeds the choice of reads and the rest is the record. Blobs and
// value boxes come from a heap local to the call, and the first failed read ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(4u << 20)> heap;
    QeMemoryReadStream in(data + 1, uint32_t(size - 1));
    QeLengthValueReader reader;
    reader.setStream(&in);
    QeValueName name;
    name.set("record");
    uint32_t script = data[0];
    // Times 5 plus 1 adds one modulo 4, so the four cases come in turn: a first byte of 2 gives 2,
    // 11, 56, 281, that is blob, typed value, word, name tag.
    for (int step = 0; step < 16; ++step, script = script * 5 + 1) {
        QEerrno err = QE_OK;
        switch (script % 4) {
        case 0: {
            uint32_t word = 0x12345678;
            err = reader.checkedWord(&word);
            break;
        }
        case 1:
            err = reader.nameTag(name);
            break;
        case 2: {
            QeLengthValueBlob blob;
            err = reader.blob(&heap, &blob);
            if (err == QE_OK)
                heap.deallocate(blob.data);
            break;
        }
        default: {
            const QeValueType* type = qeFirstValueType();
            // Script 11 gives 11 >> 3 = 1, the second type; a shorter list stops at its last type.
            for (uint32_t i = 0; i < (script >> 3) % 21 && type->getNext() != nullptr; ++i)
                type = type->getNext();
            QeValueBox* box = type->createValue(heap);
            if (box != nullptr) {
                err = reader.typedValue(*box);
                // The box is destroyed even when the read failed.
                QeValueBox::destroy(box);
            }
            break;
        }
        }
        if (err != QE_OK)
            break;
    }
    return 0;
}
