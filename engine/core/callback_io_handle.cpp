/*
 * Presents a table of caller-supplied functions as an ordinary I/O handle. Reads, seeks and tells
 * go to the table, with checks for functions it lacks, and the other operations give fixed
 * answers.
 */
#include <new>

#include "engine/core/io_handle.h"

namespace {

// Streams through the creator's callbacks (the capsule reader's large
// sections); read-only and not sized.
class KvCallbackIoHandle : public KvIoHandle {
public:
    KvCallbackIoHandle(const KvIoCallbacks *callbacks, void *context) : m_context(context), m_callbacks(callbacks) {}

    // The handle owns itself, so it must come from new and must not be touched after closing.
    void close() override { delete this; }
    bool isExhausted() override { return m_exhausted; }

    // The end of the input and an error both return false; isExhausted() tells them apart. Without
    // a read function, r_read is left as it was.
    bool read(void *buffer, uint32_t count, uint32_t &r_read) override {
        if (m_callbacks == nullptr || m_callbacks->read == nullptr)
            return false;
        r_read = 0;
        KvIoStatus status = m_callbacks->read(m_context, buffer, count, r_read);
        if (status == kKvIoStatusEndOfFile) {
            m_exhausted = true;
            return false;
        }
        m_exhausted = false;
        return status == kKvIoStatusNormal;
    }

    bool write(const void *, uint32_t) override { return false; }

    bool seek(int64_t offset, int32_t whence) override {
        if (whence < 0 || m_callbacks == nullptr)
            return false;
        // A seek from the current position uses skip, which takes a relative offset. Both
        // functions report success as 0.
        int (*move)(void *, int64_t) = whence == kKvSeekFromCurrent ? m_callbacks->skip : m_callbacks->seek;
        return move != nullptr && move(m_context, offset) == 0;
    }

    bool truncate() override { return false; }
    bool sync() override { return true; }
    bool flush() override { return true; }
    bool putBack(char) override { return false; }

    int64_t tell() override {
        if (m_callbacks == nullptr || m_callbacks->tell == nullptr)
            return 0;
        return m_callbacks->tell(m_context);
    }

    void *getNativeHandle() override { return nullptr; }
    int64_t getFileSize() override { return 0; }
    bool takeBuffer(void *&, size_t &) override { return false; }

private:
    void *m_context;
    // Kept as a pointer, so the table must outlive the handle.
    const KvIoCallbacks *m_callbacks;
    bool m_exhausted = false;
};

} // namespace

KvIoHandle *KvIoHandleCreateWithCallbacks(const KvIoCallbacks *callbacks, void *context) {
    return new (std::nothrow) KvCallbackIoHandle(callbacks, context);
}
