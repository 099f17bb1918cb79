// The byte source of a read: block reads that seek back over what was not
// used, waits with the time-out on streams that are not ready, and the bytes
// kept back for streams that cannot seek.
#include <cmath>

#include "engine/core/engine_wait.h"
#include "engine/core/io_read_ahead.h"
#include "engine/core/open_resources.h"
#include "engine/core/process_list.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_internal.h"
#include "engine/script/exec/files_ops.h"

namespace {

constexpr uint32_t kLargestBlock = 65536;
// Seconds taken off the remaining time by one round of waiting, so a time-out is counted in
// quarter-second steps.
constexpr double kWaitStep = 0.25;

} // namespace

KvFilesSource::KvFilesSource(KvExecutionContext &context, KvIoHandle *handle, Kind kind, KvNameRef process,
                             double seconds)
    : m_context(context), m_handle(handle), m_kind(kind), m_process(process), m_timeLeft(seconds) {
    // Bytes that an earlier source kept back on this handle come first, so a stream that cannot
    // seek goes on where the last read stopped.
    KvIoHandleTakeKeptBack(handle, m_buffer);
}

// Gives back what was buffered but not handed out. With 512 bytes buffered and 100 used, a file
// moves back by 412, so its position again follows the last byte used; for the other kinds the 412
// bytes stay with the handle. A null handle, as waitRound leaves when the process entry is gone,
// gets neither.
KvFilesSource::~KvFilesSource() {
    size_t unused = m_buffer.size() - m_position;
    if (unused == 0 || m_handle == nullptr)
        return;
    if (m_kind == kFile) {
        KvIoHandleSeekCur(m_handle, -int64_t(unused));
        return;
    }
    KvIoHandleKeepBack(m_handle, m_buffer.substr(m_position));
}

// When this returns false, status gives the reason. With mayWait off it can still be normal, which
// means that no byte was ready yet.
bool KvFilesSource::next(uint8_t &r_byte, bool mayWait) {
    if (m_position == m_buffer.size() && !fill(mayWait))
        return false;
    r_byte = uint8_t(m_buffer[m_position++]);
    return true;
}

void KvFilesSource::rest(std::string &x_bytes) {
    x_bytes.append(m_buffer, m_position, std::string::npos);
    m_position = m_buffer.size();
    if (m_kind == kFile) {
        // A file's remaining bytes come in one read.
        int64_t size = KvIoHandleGetSize(m_handle);
        int64_t here = KvIoHandleTell(m_handle);
        // The byte count of a single read is 32 bits wide, so a larger remainder is left to the
        // block loop below. That loop also runs after the single read and finds the end or the
        // error, because the outcome of the single read is not looked at.
        if (size > here && size - here < int64_t(UINT32_MAX)) {
            size_t used = x_bytes.size();
            x_bytes.resize(used + size_t(size - here));
            uint32_t got = 0;
            KvIoHandleReadAvailable(&x_bytes[used], uint32_t(size - here), m_handle, got);
            x_bytes.resize(used + got);
        }
    }
    while (status == kKvFilesStatusNormal && fill(true)) {
        x_bytes.append(m_buffer, m_position, std::string::npos);
        m_position = m_buffer.size();
    }
    if (status == kKvFilesStatusNormal)
        status = kKvFilesStatusEndOfFile;
}

// Appends up to count bytes. It returns with fewer when fill gives up, so the caller has to
// compare lengths or look at status.
void KvFilesSource::take(uint64_t count, std::string &x_bytes) {
    while (count != 0) {
        if (m_position == m_buffer.size() && !fill(true))
            return;
        size_t here = m_buffer.size() - m_position;
        size_t part = count < here ? size_t(count) : here;
        x_bytes.append(m_buffer, m_position, part);
        m_position += part;
        count -= part;
    }
}

// Appends at least one new byte to m_buffer when it returns true. Used bytes are not removed, so
// m_position stays valid and the buffer grows for the whole life of the source.
bool KvFilesSource::fill(bool mayWait) {
    if (m_handle == nullptr || status != kKvFilesStatusNormal)
        return false;
    // A look-ahead never blocks on a stream that reads one byte at a time.
    if (!mayWait && (m_kind == kStdin || m_kind == kDriver))
        return false;
    for (;;) {
        // The standard input and drivers block: one byte at a time, so a
        // line that arrived is never held up by one that has not.
        uint32_t block = (m_kind == kStdin || m_kind == kDriver) ? 1 : m_block;
        // Blocks double up to the limit, so a short read fetches little and a long one soon needs
        // few calls.
        if (m_block < kLargestBlock)
            m_block *= 2;
        size_t used = m_buffer.size();
        m_buffer.resize(used + block);
        uint32_t got = 0;
        KvIoStatus outcome = KvIoHandleReadAvailable(&m_buffer[used], block, m_handle, got);
        m_buffer.resize(used + got);
        // Bytes win over the outcome of the same read: an end or error that came with them is met
        // by a later fill, after they were used.
        if (got != 0)
            return true;
        // A read error on a process is not final unless the script is being aborted; the loop
        // waits and tries again.
        if (outcome == kKvIoStatusError && (m_kind != kProcess || g_abortScript)) {
            status = kKvFilesStatusError;
            return false;
        }
        if (m_kind == kFile || m_kind == kStdin || outcome == kKvIoStatusEndOfFile) {
            status = kKvFilesStatusEndOfFile;
            return false;
        }
        if (!mayWait)
            return false;
        if (!waitRound())
            return false;
    }
}

// One round of waiting; true means that fill should read again. Each return of false has set
// status first.
bool KvFilesSource::waitRound() {
    if (m_kind == kProcess) {
        KvSysCheckProcesses();
        uint32_t index;
        // The process is looked up by name again in every round, since its entry can be gone or
        // hold another handle by now. Clearing m_handle keeps the destructor from touching a
        // handle that no longer belongs to this read.
        if (!KvOpenProcessesFind(m_process, index) || KvProcessListAt(index).input != m_handle) {
            // Closed while we waited.
            m_handle = nullptr;
            status = kKvFilesStatusEndOfFile;
            return false;
        }
        if (KvProcessListAt(index).processId == 0) {
            // Ended: what it wrote last may still be in the pipe.
            uint32_t got = 0;
            size_t used = m_buffer.size();
            m_buffer.resize(used + kLargestBlock);
            KvIoHandleReadAvailable(&m_buffer[used], kLargestBlock, m_handle, got);
            m_buffer.resize(used + got);
            if (got != 0)
                return true;
            status = kKvFilesStatusEndOfFile;
            return false;
        }
    }
    // The time is taken off before the wait. One second leaves 0.75, 0.5, 0.25 and 0, which allows
    // four waits, and the fifth round times out; zero seconds times out without waiting once.
    m_timeLeft -= kWaitStep;
    if (m_timeLeft < 0) {
        status = kKvFilesReadTimedOut;
        return false;
    }
    if (KvEngineWait(kWaitStep, true, false)) {
        m_context.throwError(kKvFilesErrorReadAborted);
        status = kKvFilesStatusError;
        return false;
    }
    return true;
}

// Rewrites in place: out never passes in, as each step writes one unit for the one or two it
// reads. A pair of CR and LF gives one LF, and a lone CR, U+2028 or U+2029 gives one too, so CR LF
// CR becomes two LFs.
void KvFilesLineEndingsToLF(std::u16string &x_text) {
    size_t out = 0;
    for (size_t in = 0; in < x_text.size(); in++) {
        char16_t unit = x_text[in];
        if (unit == u'\r') {
            if (in + 1 < x_text.size() && x_text[in + 1] == u'\n')
                in++;
            unit = u'\n';
        } else if (unit == 0x2028 || unit == 0x2029) {
            unit = u'\n';
        }
        x_text[out++] = unit;
    }
    x_text.resize(out);
}

// The same for native bytes, where CR LF and a lone CR are the only endings changed.
void KvFilesLineEndingsToLF(std::string &x_native) {
    size_t out = 0;
    for (size_t in = 0; in < x_native.size(); in++) {
        char byte = x_native[in];
        if (byte == '\r') {
            if (in + 1 < x_native.size() && x_native[in + 1] == '\n')
                in++;
            byte = '\n';
        }
        x_native[out++] = byte;
    }
    x_native.resize(out);
}

void KvFilesReportReadStatus(KvExecutionContext &context, uint32_t status) {
    switch (status) {
    case kKvFilesStatusError:
        context.storeResultCString("error reading file");
        break;
    case kKvFilesStatusEndOfFile:
        context.storeResultCString("eof");
        break;
    case kKvFilesReadTimedOut:
        context.storeResultCString("timed out");
        break;
    default:
        context.clearResult();
        break;
    }
}

bool KvFilesOffsetFromReal(double value, int64_t &r_offset) {
    if (!std::isfinite(value))
        return false;
    // Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3. The lower limit, -2^63,
    // fits and is accepted. On false r_offset is left as it was.
    double whole = std::trunc(value);
    // 2^63 itself is already out of range.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return false;
    r_offset = int64_t(whole);
    return true;
}
