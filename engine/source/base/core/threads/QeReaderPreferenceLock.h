// Readers-preference lock: any number of readers together, or one writer
// alone. Readers never wait for each other and enter whenever no writer is inside, even while a
// writer waits; a writer enters only when no reader is inside (acceptable: writes are one per
// created or destroyed asset). One atomic word holds the writer bit, a waiters bit and the
// reader count, so an uncontended read is one atomic exchange on entry and one on exit; waiting
// threads spin briefly, then sleep on the word.
#pragma once
#include <atomic>
#include <cstdint>

namespace qevo {

class QeReaderPreferenceLock {
public:
    QeReaderPreferenceLock() : state(0) {}
    QeReaderPreferenceLock(const QeReaderPreferenceLock&) = delete;
    QeReaderPreferenceLock& operator=(const QeReaderPreferenceLock&) = delete;

    void lockRead();
    void unlockRead();
    void lockWrite();
    void unlockWrite();

private:
    static constexpr uint32_t kWriter = 1u << 31;  // a writer is inside
    static constexpr uint32_t kWaiting = 1u << 30; // someone sleeps on the word
    static constexpr uint32_t kReaders = kWaiting - 1;

    void acquire(uint32_t blockers, uint32_t add);
    // Sleeps until the word is no longer `seen` (after marking it waited on).
    void sleepOn(uint32_t seen);

    std::atomic<uint32_t> state;
};

// Holds the read side for one scope.
class QeReadScope {
public:
    explicit QeReadScope(QeReaderPreferenceLock& l) : lock(l) { lock.lockRead(); }
    ~QeReadScope() { lock.unlockRead(); }
    QeReadScope(const QeReadScope&) = delete;
    QeReadScope& operator=(const QeReadScope&) = delete;

private:
    QeReaderPreferenceLock& lock;
};

// Holds the write side for one scope.
class QeWriteScope {
public:
    explicit QeWriteScope(QeReaderPreferenceLock& l) : lock(l) { lock.lockWrite(); }
    ~QeWriteScope() { lock.unlockWrite(); }
    QeWriteScope(const QeWriteScope&) = delete;
    QeWriteScope& operator=(const QeWriteScope&) = delete;

private:
    QeReaderPreferenceLock& lock;
};

} // namespace qevo
