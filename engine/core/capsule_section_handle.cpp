/*
 * Gives a section callback a bounded, forward-only view of the inflated stream. Reads and forward
 * seeks both end in take, which drains the reader's buffered bytes before inflating more and adds
 * them to the digest, so skipped bytes are hashed like read ones. One byte may be put back; it is
 * replayed from the handle, not from the stream. skipToPaddedEnd comes last, leaving the stream
 * where the next section begins.
 */
#include <algorithm>
#include <cstring>

#include "engine/core/capsule_reader_internal.h"

KvCapsuleSectionHandle::KvCapsuleSectionHandle(KvCapsuleReader &reader, uint32_t length)
    : m_reader(reader), m_length(length) {}

bool KvCapsuleSectionHandle::take(uint8_t *destination, uint64_t count) {
    uint64_t buffered = std::min(count, m_reader.outputEnd - m_reader.outputStart);
    if (buffered != 0) {
        memcpy(destination, m_reader.output + m_reader.outputStart, buffered);
        KvCapsuleConsumeBuffered(m_reader, destination, buffered);
    }
    uint64_t done = buffered;
    while (done < count) {
        uint64_t produced = 0;
        // No bytes without an error means the input ended inside the section; failing here also
        // keeps the loop from spinning.
        if (!KvCapsuleInflate(m_reader, destination + done, count - done, produced) || produced == 0)
            return false;
        KvMd5Update(m_reader.md5, destination + done, produced);
        done += produced;
    }
    m_taken += count;
    return true;
}

bool KvCapsuleSectionHandle::discard(uint64_t count) {
    uint8_t scratch[4096];
    while (count != 0) {
        uint64_t step = std::min<uint64_t>(count, sizeof scratch);
        if (!take(scratch, step))
            return false;
        count -= step;
    }
    return true;
}

bool KvCapsuleSectionHandle::seekForwardTo(uint64_t position) {
    uint64_t current = uint64_t(tell());
    if (position < current || position > m_length)
        return false;
    if (position == current)
        return true;
    m_canPutBack = false;
    // A put-back byte has already left the stream. With m_taken 5 and a byte pending, tell gives
    // 4; a seek to 7 raises current to 5 and discards 2.
    if (m_putBack) {
        m_putBack = false;
        current += 1;
    }
    return discard(position - current);
}

bool KvCapsuleSectionHandle::skipToPaddedEnd() {
    m_putBack = false;
    // Rounds up to a multiple of four: length 5 gives 8, so with 2 bytes taken 6 are discarded.
    uint64_t padded = (uint64_t(m_length) + 3) & ~uint64_t(3);
    return discard(padded - m_taken);
}

void KvCapsuleSectionHandle::close() {
    delete this;
}

bool KvCapsuleSectionHandle::isExhausted() {
    return m_exhausted;
}

bool KvCapsuleSectionHandle::read(void *buffer, uint32_t count, uint32_t &r_read) {
    r_read = 0;
    uint8_t *destination = static_cast<uint8_t *>(buffer);
    uint32_t wanted = count;
    if (m_putBack && count != 0) {
        *destination++ = m_lastByte;
        m_putBack = false;
        r_read = 1;
        count -= 1;
    }
    // The inner min stops the subtraction from wrapping once padding has been taken: length 5 with
    // 8 taken leaves 0.
    uint32_t available = uint32_t(std::min<uint64_t>(count, m_length - std::min<uint64_t>(m_taken, m_length)));
    if (available != 0) {
        if (!take(destination, available))
            return false;
        r_read += available;
    }
    if (r_read != 0) {
        m_lastByte = static_cast<uint8_t *>(buffer)[r_read - 1];
        m_canPutBack = true;
    }
    // Reading exactly to the end does not set this; a short read does, and still answers true.
    m_exhausted = r_read < wanted;
    return true;
}

bool KvCapsuleSectionHandle::write(const void *, uint32_t) {
    return false;
}

bool KvCapsuleSectionHandle::seek(int64_t offset, int32_t whence) {
    if (whence == kKvSeekFromStart)
        return offset >= 0 && seekForwardTo(uint64_t(offset));
    if (whence != kKvSeekFromCurrent)
        return false;
    if (offset == -1)
        return putBack(char(m_lastByte));
    return offset >= 0 && seekForwardTo(uint64_t(tell()) + uint64_t(offset));
}

bool KvCapsuleSectionHandle::truncate() {
    return false;
}

bool KvCapsuleSectionHandle::sync() {
    return true;
}

bool KvCapsuleSectionHandle::flush() {
    return true;
}

// Works once after a read that returned bytes, until a seek moves forward. The digest already
// holds the original byte, so a different character does not alter it.
bool KvCapsuleSectionHandle::putBack(char character) {
    if (!m_canPutBack)
        return false;
    m_lastByte = uint8_t(character);
    m_putBack = true;
    m_canPutBack = false;
    m_exhausted = false;
    return true;
}

int64_t KvCapsuleSectionHandle::tell() {
    return int64_t(m_taken) - (m_putBack ? 1 : 0);
}

void *KvCapsuleSectionHandle::getNativeHandle() {
    return nullptr;
}

int64_t KvCapsuleSectionHandle::getFileSize() {
    return m_length;
}

bool KvCapsuleSectionHandle::takeBuffer(void *&, size_t &) {
    return false;
}
