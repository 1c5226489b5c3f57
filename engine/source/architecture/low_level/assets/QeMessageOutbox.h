// Flow control for a bounded message queue. A post that finds the destination's message memory
// full (12) is kept here, in order, and posted again by flush; while anything waits, later posts
// queue behind it, so the destination sees every message exactly once and in posting order.
// One thread uses an outbox.
#pragma once
#include "base/core/containers/QeList.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <new>

namespace qevo {

class QeMessageOutbox {
public:
    static constexpr uint32_t kMessageBytes = 96; // the largest message an outbox holds

    // Waiting messages take list nodes from `pool`.
    explicit QeMessageOutbox(QeIAllocPool& pool) : waiting(pool) {}
    QeMessageOutbox(const QeMessageOutbox&) = delete;
    QeMessageOutbox& operator=(const QeMessageOutbox&) = delete;

    // 0 when posted or kept for later; 88 when the queue is missing or not open (nothing kept);
    // 12 when the destination is full and the outbox cannot keep the message either.
    template <class T>
    QEerrno post(QeMessageQueue* queue, const T& message)
    {
        static_assert(sizeof(T) <= kMessageBytes && alignof(T) <= 16, "message too large for an outbox");
        static const Ops ops = {&postAs<T>, &copyAs<T>, &destroyAs<T>};
        return postWith(queue, &message, ops);
    }
    // Posts waiting messages in order until one does not fit: 0 when none waits any more, 12 while
    // some still wait, 88 when the queue is missing or not open.
    QEerrno flush(QeMessageQueue* queue);
    bool isEmpty() const { return waiting.isEmpty(); }
    uint32_t size() const { return waiting.size(); }
    void clear() { waiting.clear(); } // drops every waiting message

private:
    struct Ops {
        QEerrno (*post)(QeMessageQueue* queue, const void* message);
        void (*copy)(void* to, const void* from);
        void (*destroy)(void* message);
    };
    struct Record {
        explicit Record(const Ops& o, const void* message) : ops(&o) { ops->copy(storage, message); }
        Record(const Record& other) : ops(other.ops) { ops->copy(storage, other.storage); }
        Record& operator=(const Record&) = delete;
        ~Record() { ops->destroy(storage); }
        const Ops* ops;
        alignas(16) unsigned char storage[kMessageBytes];
    };
    template <class T>
    static QEerrno postAs(QeMessageQueue* queue, const void* message)
    {
        return queue->post(*static_cast<const T*>(message));
    }
    template <class T>
    static void copyAs(void* to, const void* from)
    {
        new (to) T(*static_cast<const T*>(from));
    }
    template <class T>
    static void destroyAs(void* message)
    {
        static_cast<T*>(message)->~T();
    }
    QEerrno postWith(QeMessageQueue* queue, const void* message, const Ops& ops);

    QeList<Record> waiting; // oldest first
};

} // namespace qevo
