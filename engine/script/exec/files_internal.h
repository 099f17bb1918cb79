// Shared inside the Files operations: the byte source of one read (buffered,
// waiting on processes and the standard input with the read's time-out,
// giving back what it did not use), line-ending conversions and the result
// texts of read statuses.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/io_handle.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// Read statuses.
enum : uint32_t {
    kKvFilesStatusNormal = 0,
    kKvFilesStatusError = 2,
    kKvFilesStatusEndOfFile = 3,
};

class KvFilesSource {
public:
    enum Kind : uint8_t { kFile, kDriver, kProcess, kStdin };

    // The process name is borrowed and used to find the entry again after
    // each wait. Seconds of time-out; kKvFilesNoTimeout waits forever.
    KvFilesSource(KvExecutionContext &context, KvIoHandle *handle, Kind kind, KvNameRef process, double seconds);
    // Gives back what was read ahead: seeks back over it, or keeps it for the
    // handle's next read.
    ~KvFilesSource();
    KvFilesSource(const KvFilesSource &) = delete;
    KvFilesSource &operator=(const KvFilesSource &) = delete;

    // One byte; false at the end, on error or time-out (status set). Without
    // waiting, false also when nothing is there yet (status unchanged).
    bool next(uint8_t &r_byte, bool mayWait = true);
    // Everything up to the end (status 3 after).
    void rest(std::string &x_bytes);
    // Up to count bytes, fewer at the end.
    void take(uint64_t count, std::string &x_bytes);

    // Positions inside what this read has fetched, for look-ahead.
    size_t mark() const { return m_position; }
    void rewind(size_t mark) { m_position = mark; }

    uint32_t status = kKvFilesStatusNormal;

private:
    // Fetches more; false when nothing more can come (status set), or
    // nothing yet without waiting.
    bool fill(bool mayWait);
    bool waitRound();

    KvExecutionContext &m_context;
    KvIoHandle *m_handle;
    Kind m_kind;
    KvNameRef m_process;
    double m_timeLeft;
    std::string m_buffer;
    size_t m_position = 0;
    uint32_t m_block = 64;
};

// CR, CRLF, U+2028 and U+2029 become LF.
void KvFilesLineEndingsToLF(std::u16string &x_text);
void KvFilesLineEndingsToLF(std::string &x_native);
// Sets the result for the status: "error reading file", "eof", "timed out",
// or clears it.
void KvFilesReportReadStatus(KvExecutionContext &context, uint32_t status);
// A number within a signed 64-bit offset, truncated toward zero; false when
// not finite or out of range.
bool KvFilesOffsetFromReal(double value, int64_t &r_offset);
