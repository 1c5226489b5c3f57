// Readers-preference lock of the asset tables: a mutex semaphore guarding the reader count and
// a writer semaphore that the first reader takes for the whole group and the last gives back.
// Readers never wait for each other; a writer waits until no reader is inside, so a steady
// stream of readers can hold writers off (acceptable: writes are one per created asset).
#pragma once
#include "base/core/QeSemaphore.h"

namespace qevo {

class QeReaderPreferenceLock {
public:
    QeReaderPreferenceLock();
    QeReaderPreferenceLock(const QeReaderPreferenceLock&) = delete;
    QeReaderPreferenceLock& operator=(const QeReaderPreferenceLock&) = delete;

    void lockRead();
    void unlockRead();
    void lockWrite();
    void unlockWrite();

private:
    QeSemaphore mutex;   // initial 1, maximum 1: guards readerCount
    QeSemaphore writer;  // initial 1, maximum 1: held by a writer or by the group of readers
    uint32_t readerCount;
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
