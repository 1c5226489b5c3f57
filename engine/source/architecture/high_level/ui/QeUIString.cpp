// UI strings. A block's count changes only by atomic operations; the holder whose decrement
// reaches 0 also swaps 0 for -1, and only a successful swap frees, so a block is freed once.
#include "architecture/high_level/ui/QeUIString.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace qevo {

// Keeps each text in a reference-counted pool block: a 16-byte header followed directly by the
// characters and their terminator. assign and format go through setText, which keeps the current
// block when the text is equal and otherwise has reallocate build a new one; append to a string
// that has a block calls reallocate itself and carries the old text over. reallocate gives up the
// old block only once the new one is ready, so a refusal leaves the string unchanged. Blocks come
// from and go back to the pool set with qeUIStringSetPool.
struct QeUIString::Block {
    uint16_t length;
    uint16_t capacity; // bytes at text, terminator included
    std::atomic<int32_t> references;
    char* text; // right after this header
};

static constexpr uint32_t kBlockRounding = 32;
static constexpr uint32_t kMaxCapacity = 0xFFFF;
static constexpr uint32_t kHeaderBytes = 16;

static std::atomic<QeIAllocPool*> stringPool{nullptr};

void qeUIStringSetPool(QeIAllocPool* pool)
{
    stringPool.store(pool, std::memory_order_release);
}

QeIAllocPool* qeUIStringGetPool()
{
    return stringPool.load(std::memory_order_acquire);
}

static void releaseBlock(void* raw)
{
    // The pool is looked up at release time and not stored in the block, so the pool that gave the
    // block must still be the one set.
    QeIAllocPool* pool = qeUIStringGetPool();
    if (pool != nullptr)
        pool->deallocate(raw);
}

QeUIString::QeUIString(const QeUIString& other) : block(other.block)
{
    // Relaxed order is enough here: other already holds a reference, so the count cannot reach 0
    // meanwhile.
    if (block != nullptr)
        block->references.fetch_add(1, std::memory_order_relaxed);
}

uint32_t QeUIString::length() const
{
    return block != nullptr ? block->length : 0;
}

uint32_t QeUIString::capacity() const
{
    return block != nullptr ? block->capacity : 0;
}

const char* QeUIString::c_str() const
{
    return block != nullptr ? block->text : "";
}

int32_t QeUIString::references() const
{
    return block != nullptr ? block->references.load(std::memory_order_relaxed) : 0;
}

void QeUIString::copy(const QeUIString& other)
{
    if (&other == this || other.block == nullptr || other.block == block)
        return;
    other.block->references.fetch_add(1, std::memory_order_relaxed);
    release();
    block = other.block;
}

void QeUIString::release()
{
    Block* held = block;
    if (held == nullptr)
        return;
    block = nullptr;
    // fetch_sub answers the count before the subtraction, so 1 means this was the last holder.
    // With two holders the first release sees 2 and returns, the second sees 1 and goes on to
    // free.
    if (held->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    int32_t expected = 0;
    if (held->references.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) {
        held->~Block();
        releaseBlock(held);
    }
}

bool QeUIString::reallocate(uint32_t n, bool keep)
{
    static_assert(sizeof(Block) <= kHeaderBytes, "the text starts right after the header");
    if (n > kMaxCapacity) {
        qeTraceChannel("UI", "UI string of %u bytes refused (at most %u)\n", n, kMaxCapacity);
        return false;
    }
    QeIAllocPool* pool = qeUIStringGetPool();
    const uint32_t header = kHeaderBytes;
    // Rounds header plus text up to a multiple of 32, with at least one byte for the terminator. n
    // = 17 gives (16 + 17 + 31) / 32 * 32 = 64, which leaves 48 bytes for text.
    const uint32_t wanted = (header + (n == 0 ? 1 : n) + kBlockRounding - 1) / kBlockRounding * kBlockRounding;
    void* raw = pool != nullptr ? pool->allocate(wanted, 8) : nullptr;
    if (raw == nullptr) {
        qeTraceChannel("UI", "UI string pool gave no block of %u bytes\n", wanted);
        return false;
    }
    Block* fresh = new (raw) Block;
    const uint32_t room = wanted - header;
    // Near the limit, rounding yields more room than 16 bits can hold: n = 65535 gives a block of
    // 65568 bytes with 65552 for text, stored as 65535.
    fresh->capacity = static_cast<uint16_t>(room < kMaxCapacity ? room : kMaxCapacity);
    fresh->references.store(1, std::memory_order_relaxed);
    fresh->text = static_cast<char*>(raw) + header;
    fresh->length = 0;
    fresh->text[0] = '\0';
    if (keep && block != nullptr) {
        uint32_t kept = block->length;
        if (kept > uint32_t(fresh->capacity) - 1)
            kept = uint32_t(fresh->capacity) - 1;
        memcpy(fresh->text, block->text, kept);
        fresh->text[kept] = '\0';
        fresh->length = static_cast<uint16_t>(kept);
    }
    // The old block is given up only here, after its text has been copied out of it.
    release();
    block = fresh;
    return true;
}

bool QeUIString::setText(const char* text, uint32_t length)
{
    if (block != nullptr && block->length == length && memcmp(block->text, text, length) == 0)
        return true;
    // One byte more than the text, for the terminator. At the limit of 65534 this asks for 65535,
    // which is exactly kMaxCapacity.
    if (!reallocate(length + 1, false))
        return false;
    memcpy(block->text, text, length);
    block->text[length] = '\0';
    block->length = static_cast<uint16_t>(length);
    return true;
}

bool QeUIString::assign(const char* text)
{
    const size_t length = text != nullptr ? strlen(text) : 0;
    if (length > kMaxLength) {
        qeTraceChannel("UI", "UI string text of %zu bytes refused (at most %u)\n", length, kMaxLength);
        return false;
    }
    // Clearing takes a fresh block of length 0 and does not write a terminator into the old one,
    // which other strings may share.
    if (length == 0 && (block == nullptr || block->length != 0))
        return reallocate(1, false);
    return setText(text, static_cast<uint32_t>(length));
}

bool QeUIString::append(const char* text)
{
    if (text == nullptr)
        return true;
    if (block == nullptr)
        return assign(text);
    const size_t added = strlen(text);
    const size_t total = size_t(block->length) + added;
    if (total > kMaxLength) {
        qeTraceChannel("UI", "UI string append to %zu bytes refused (at most %u)\n", total, kMaxLength);
        return false;
    }
    const uint32_t oldLength = block->length;
    if (!reallocate(static_cast<uint32_t>(total) + 1, true))
        return false;
    memcpy(block->text + oldLength, text, added);
    block->text[total] = '\0';
    block->length = static_cast<uint16_t>(total);
    return true;
}

int QeUIString::format(const char* fmt, ...)
{
    char work[kFormatBuffer];
    va_list args;
    va_start(args, fmt);
    // The result is built in the local buffer, so an argument may be this string's own c_str():
    // the old block is not released until the result is complete.
    const int written = vsnprintf(work, sizeof(work), fmt, args);
    va_end(args);
    if (written < 0)
        return -1;
    // A longer result keeps what the buffer holds: 255 bytes.
    const uint32_t length = static_cast<uint32_t>(written) < kFormatBuffer ? uint32_t(written) : kFormatBuffer - 1;
    return setText(work, length) ? int(length) : -1;
}

void QeUIString::replaceChar(char from, char to)
{
    if (block == nullptr)
        return;
    for (uint32_t i = 0; i < block->length; ++i)
        if (block->text[i] == from)
            block->text[i] = to;
}

int QeUIString::compare(const char* text) const
{
    // Having no block differs from having a block of length 0. Compared with "", a
    // default-constructed string gives -1, while one that was assigned "" gives 0.
    if (block == nullptr)
        return -1;
    return strcmp(block->text, text != nullptr ? text : "");
}

int QeUIString::compareStrings(const QeUIString& other) const
{
    if (block == nullptr)
        return -1;
    if (block == other.block)
        return 0;
    if (other.block == nullptr)
        return -1;
    return strcmp(block->text, other.block->text);
}

} // namespace qevo
