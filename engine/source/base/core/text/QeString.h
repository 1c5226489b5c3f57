// Text objects: a capacity and a pointer to a zero-terminated text, so the bounded text helpers
// can write into any of them. QeFixedString<N> keeps N bytes inline and never allocates;
// QeString takes exactly the bytes it needs from a pool. Invariant: the text is always
// terminated within `capacity` bytes.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/QeVirtualBase.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

class QeStringBase : public QeVirtualBase {
public:
    const char* c_str() const { return data; }
    char* getBuffer() { return data; }
    uint32_t getCapacity() const { return capacity; } // bytes at data, terminator included
    uint32_t length() const;
    bool isEmpty() const { return data[0] == '\0'; }
    bool equals(const char* text) const; // byte-wise; null equals ""

    // Replaces every non-overlapping occurrence of `search` (never empty) inside the existing
    // capacity; 34 when the result would not fit, text unchanged.
    QEerrno replaceAll(const char* search, const char* replacement);
    // Removes the last n characters; 34 (recorded) when n exceeds the length, text unchanged.
    QEerrno truncate(uint32_t n);

protected:
    QeStringBase(char* buffer, uint32_t bytes) : capacity(bytes), data(buffer) {}
    QeStringBase(const QeStringBase&) = delete;
    QeStringBase& operator=(const QeStringBase&) = delete;

    uint32_t capacity;
    char* data;
};

// Formats into the text object's buffer, cut to its capacity, always terminated.
void qeFormatToBuffer(QeStringBase& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Bounded copy into `dst` of `size` bytes (text cut to size - 1, null gives ""); true when all fitted.
bool qeFixedStringCopy(char* dst, uint32_t size, const char* text);

template <uint32_t N>
class QeFixedString : public QeStringBase {
    static_assert(N > 0, "a fixed text needs room for its terminator");

public:
    QeFixedString() : QeStringBase(storage, N) { storage[0] = '\0'; }
    explicit QeFixedString(const char* text) : QeStringBase(storage, N) { init(text); }
    QeFixedString(const QeFixedString& other) : QeStringBase(storage, N) { init(other.storage); }
    QeFixedString& operator=(const QeFixedString& other)
    {
        assign(other);
        return *this;
    }

    // Bounded copy: at most N - 1 characters, null gives "". 0, or 84 (not recorded) when the
    // text was cut.
    QEerrno init(const char* text) { return qeFixedStringCopy(storage, N, text) ? QE_OK : QE_EOVERFLOW; }
    QEerrno fromString(const QeStringBase& text) { return init(text.c_str()); }
    QEerrno assign(const QeFixedString& other) { return &other == this ? QE_OK : init(other.storage); }

private:
    char storage[N];
};

typedef QeFixedString<32> QeFixedString32;
typedef QeFixedString<64> QeFixedString64;
typedef QeFixedString<65> QeFixedString65;
typedef QeFixedString<128> QeFixedString128;
typedef QeFixedString<256> QeFixedString256;
typedef QeFixedString<260> QeFixedString260;
typedef QeFixedString<512> QeFixedString512;
typedef QeFixedString<1024> QeFixedString1024;

// A text whose storage is one block of exactly `capacity` bytes from a pool (alignment 1), or
// the inline empty text (capacity 1) while nothing is allocated. Construction and assignment
// return no error: a failed reservation leaves an empty or cut text and records the code.
class QeString : public QeStringBase {
public:
    explicit QeString(QeIAllocPool& pool);                              // empty, allocates nothing
    QeString(QeIAllocPool& pool, const char* text);                     // capacity length + 1
    QeString(QeIAllocPool& pool, uint32_t capacity, const char* text);  // text cut to capacity - 1
    QeString(const QeString& source);                                   // same pool and capacity
    QeString(QeString&& source);
    QeString& operator=(const QeString& source);
    ~QeString() override;

    // Resizes the storage to length + 1 bytes (shrinking in place), then copies. 12 on pool failure.
    QEerrno assign(const char* text);
    // Sets the capacity to n bytes: 0 frees the storage, a smaller n shrinks in place and cuts
    // the text to n - 1 characters, a larger n moves the text to a new block. 12 when the pool
    // fails (the text and capacity stay).
    QEerrno reserve(uint32_t n);
    // Grows the storage to hold the text and `text` (null appends nothing), then appends; true
    // when all of it fitted. When the pool fails the text is cut to the capacity it has.
    bool append(const char* text);
    QeString& operator+=(const char* text)
    {
        append(text);
        return *this;
    }
    QeIAllocPool& getPool() const { return *pool; }

private:
    bool isInline() const { return data == &inlineByte; }
    void becomeInline();

    QeIAllocPool* pool; // supplies the storage; not owned
    char inlineByte;    // the empty text while no storage is allocated
};

} // namespace qevo
