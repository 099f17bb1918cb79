// Reading a UTF-8 file opened for "UTF-8" read: line by line with the read
// until line feed (against std::getline plus a UTF-8 to UTF-16 conversion
// of each line), and to the end at once (against one fread and one
// conversion). The argument is the file's size in megabytes; the time per
// line should not grow with it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/core/engine_result.h"
#include "engine/core/open_resources.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"

namespace {

// A file of about the size, its name and its line count.
struct Sample {
    std::string path;
    // Sets how many reads BM_ReadUntilLineFeed makes per pass, and the item count of both line
    // benchmarks.
    uint64_t lines = 0;
};

Sample MakeSample(int64_t megabytes) {
    Sample sample;
    // The process id keeps runs side by side apart, and the size keeps the samples apart.
    // Benchmarks of the same size reuse the path one after another, each removing the file at its
    // end.
    sample.path = "/tmp/file_read_bench_" + std::to_string(getpid()) + "_" + std::to_string(megabytes) + ".txt";
    // Closed, and so flushed, when the function returns, before a caller opens the file.
    std::ofstream out(sample.path, std::ios::binary);
    const uint64_t size = uint64_t(megabytes) << 20;
    uint64_t written = 0;
    // Stops at the first whole line that reaches the size: 2 megabytes means at least 2,097,152
    // bytes and less than one line more. The last line also ends in a line feed.
    while (written < size) {
        // The two bytes \xc3\xa9 are one character in UTF-8, so the text is not plain ASCII and a
        // line has one byte more than it has characters.
        std::string line = "line " + std::to_string(sample.lines) + " of some text, caf\xc3\xa9 and more\n";
        out << line;
        written += line.size();
        sample.lines++;
    }
    return sample;
}

// The system interface, which opens the files, for one benchmark.
struct SystemScope {
    SystemScope() {
        // Set ahead of KvSysInitialize, so the flag already holds while the system interface
        // starts.
        g_noUi = true;
        KvSysInitialize();
    }
    ~SystemScope() { KvSysFinalize(); }
};

// The script side: the state a read needs, and the file's name.
class Reader {
public:
    // The member system is constructed before this body runs, so the system interface is up before
    // the script state, and both before the name is made.
    explicit Reader(const std::string &path) {
        KvScriptStateInitialize();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        KvAutoString text;
        KvStringCreateWithNativeChars(path.data(), uint32_t(path.size()), text.OutRef());
        KvNameCreate(text, m_name);
    }
    ~Reader() {
        // Teardown runs in reverse: the name, then the script state, and last the member system,
        // which is destroyed after this body.
        KvValueRelease(m_name);
        KvScriptStateFinalize();
    }
    bool open() {
        KvFilesExecOpenFile(context, m_name, kKvFilesModeRead, kKvFileEncodingUtf8);
        // Success is read from the count of open files, so none may be open beforehand. A pass
        // that skipped close() would make a later failed open look like a success.
        return g_openFileCount != 0;
    }
    void close() { KvFilesExecCloseFile(context, m_name); }
    KvNameRef name() const { return m_name; }

    SystemScope system;
    KvExecutionContext context{};

private:
    KvNameRef m_name = nullptr;
};

// Tells whether the last engine call left exactly "eof" as its result. A null result counts as not
// at the end.
bool AtEnd(void) {
    KvValueRef result = KvEngineResultGet();
    return result != nullptr && KvStringIsEqualToCString(static_cast<KvStringRef>(result), "eof", kKvCompareExact);
}

void BM_ReadUntilLineFeed(benchmark::State &state) {
    Sample sample = MakeSample(state.range(0));
    Reader reader(sample.path);
    KvAutoString lineFeed;
    KvStringCreateWithNativeChars("\n", 1, lineFeed.OutRef());
    // Offset 0 from the current position, so each read carries on where the one before stopped.
    const KvFilesPosition here = {KvFilesPosition::kCurrent, 0};
    for (auto _ : state) {
        if (!reader.open()) {
            state.SkipWithError("open failed");
            break;
        }
        // One read per line written, so the loop needs no test for the end of the file.
        for (uint64_t line = 0; line < sample.lines; line++)
            KvFilesExecReadFromFileUntil(reader.context, false, reader.name(), here, lineFeed, kKvFilesNoTimeout,
                                         kKvFilesTimeSeconds);
        // Reopening puts the next pass back at the start of the file.
        reader.close();
    }
    // Reported as lines per second, which lets the 2 and 20 megabyte runs be compared directly.
    state.SetItemsProcessed(int64_t(state.iterations() * sample.lines));
    std::remove(sample.path.c_str());
}
BENCHMARK(BM_ReadUntilLineFeed)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_GetlineAndConvert(benchmark::State &state) {
    Sample sample = MakeSample(state.range(0));
    for (auto _ : state) {
        std::ifstream in(sample.path, std::ios::binary);
        std::string line;
        // getline drops the line feed, so the converted text holds the line alone.
        while (std::getline(in, line)) {
            KvAutoString text;
            KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(line.data()), uint32_t(line.size()),
                                    kKvTextEncodingUTF8, false, text.OutRef());
            benchmark::DoNotOptimize(text.Get());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * sample.lines));
    std::remove(sample.path.c_str());
}
BENCHMARK(BM_GetlineAndConvert)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_ReadToTheEnd(benchmark::State &state) {
    Sample sample = MakeSample(state.range(0));
    Reader reader(sample.path);
    KvAutoString end;
    // The sample contains no \x04 character, so the read has nothing to stop at before the end of
    // the file.
    KvStringCreateWithNativeChars("\x04", 1, end.OutRef());
    for (auto _ : state) {
        if (!reader.open()) {
            state.SkipWithError("open failed");
            break;
        }
        KvFilesExecReadFromFileUntil(reader.context, false, reader.name(), {KvFilesPosition::kCurrent, 0}, end,
                                     kKvFilesNoTimeout, kKvFilesTimeSeconds);
        // Asked right after the read, while the engine result is still the one the read left.
        if (!AtEnd())
            state.SkipWithError("the read did not reach the end");
        reader.close();
    }
    std::remove(sample.path.c_str());
}
BENCHMARK(BM_ReadToTheEnd)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_FreadAndConvert(benchmark::State &state) {
    Sample sample = MakeSample(state.range(0));
    for (auto _ : state) {
        FILE *file = fopen(sample.path.c_str(), "rb");
        if (file == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        // The size comes from seeking to the end; the second seek returns to the start for fread.
        fseek(file, 0, SEEK_END);
        long size = ftell(file);
        fseek(file, 0, SEEK_SET);
        std::string bytes(size_t(size), '\0');
        size_t got = fread(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        KvAutoString text;
        // Converts the bytes fread delivered, not the size asked for.
        KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(got), kKvTextEncodingUTF8,
                                false, text.OutRef());
        benchmark::DoNotOptimize(text.Get());
    }
    std::remove(sample.path.c_str());
}
BENCHMARK(BM_FreadAndConvert)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
