// The UI's text value: one pointer to a shared, reference-counted block of 8-bit text from the
// UI string pool, so copying a text between controls, marshals and elements is one atomic
// increment. A null pointer is the empty string. A shared block is never written, except by
// replaceChar: assign and format keep an equal block or make a new one, append always makes a new
// one. Texts are below 65,535 bytes; a longer one, or a pool that gives no block, answers false
// and leaves the string as it was. Reference counts may be changed from any thread.
#pragma once
#include <cstdint>

namespace qevo {

class QeIAllocPool;

// The pool strings take their blocks from (the owner's "IXO_UI_STRING"); null until set, and then
// every allocation fails. Set before strings are made and kept while any block lives.
void qeUIStringSetPool(QeIAllocPool* pool);
QeIAllocPool* qeUIStringGetPool();

class QeUIString {
public:
    static constexpr uint32_t kMaxLength = 65534; // bytes before the terminator
    static constexpr uint32_t kFormatBuffer = 256;  // a formatted result keeps 255 bytes

    QeUIString() : block(nullptr) {}
    explicit QeUIString(const char* text) : block(nullptr) { assign(text); }
    QeUIString(const QeUIString& other); // shares other's block
    QeUIString& operator=(const QeUIString& other) { copy(other); return *this; }
    QeUIString& operator=(const char* text) { assign(text); return *this; }
    ~QeUIString() { release(); }

    // Shares other's block; nothing when other is this string or empty (the text stays).
    void copy(const QeUIString& other);
    void release();
    // A new block of capacity at least n, length 0; with keep the old text (cut to fit) is kept.
    bool reallocate(uint32_t n, bool keep);
    // The text (null is ""). An equal text keeps the block; "" always leaves a block of length 0.
    bool assign(const char* text);
    // Appends into a new block; true when the whole text fitted. Null: nothing, true.
    bool append(const char* text);
    // printf-style into a 256-byte buffer; an equal result keeps the block. The result length,
    // or -1 (string unchanged) on a format error or a failed allocation.
    int format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void replaceChar(char from, char to); // in place: every holder of the block sees it

    // -1 when this string is empty, else strcmp with text (null is "").
    int compare(const char* text) const;
    // -1 when this string is empty; 0 for one block; -1 when other is empty; else strcmp.
    int compareStrings(const QeUIString& other) const;
    bool sameLength(const QeUIString& other) const { return length() == other.length(); }
    bool differs(const QeUIString& other) const { return !sameLength(other) || compareStrings(other) != 0; }

    bool isEmpty() const { return block == nullptr; }
    uint32_t length() const;
    uint32_t capacity() const;
    const char* c_str() const; // "" when empty
    int32_t references() const; // holders of the block; 0 when empty
    const void* blockAddress() const { return block; }

private:
    struct Block;
    bool setText(const char* text, uint32_t length);

    Block* block;
};

} // namespace qevo
