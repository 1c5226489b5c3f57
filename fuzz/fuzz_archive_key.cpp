// The archive key blob (a file a setting may name) and the index cipher's length-prefixed form
// over untrusted bytes. The first byte picks which: a key blob that reads is also applied to a
// number, when its exponent is small enough to keep each run short.
#include "architecture/low_level/storage/crypto/QeAesCipher.h"
#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "base/core/streams/QeMemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode & 1) {
        static QeAesCipher* cipher = [] {
            QeAesCipher* c = new QeAesCipher();
            c->setKeyText("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
            return c;
        }();
        std::vector<uint8_t> out(size + 128);
        uint32_t written = 0;
        QEerrno err = (mode & 2) ? cipher->decryptBlocks(data, uint32_t(size), out.data(), uint32_t(out.size()), &written)
                                 : cipher->decryptMemoryToMemory(data, uint32_t(size), out.data(),
                                                                 uint32_t(out.size()), &written);
        if (err == QE_OK && written > out.size())
            abort();
        return 0;
    }
    QePublicKey key;
    QeMemoryReadStream stream(data, uint32_t(size));
    if (key.read(stream) != QE_OK || key.exponent.bitLength() > 17)
        return 0;
    QePublicKeyCipher cipher(key);
    uint16_t inLimbs[QE_PUBLIC_KEY_BITS / 16], outLimbs[QE_PUBLIC_KEY_BITS / 16];
    QeBigInt in(inLimbs, QE_PUBLIC_KEY_BITS, int32_t(mode) * 12345 + 1);
    QeBigInt out(outLimbs, QE_PUBLIC_KEY_BITS);
    cipher.apply(in, out);
    return 0;
}
