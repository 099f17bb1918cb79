// A field's text record of 100,000 paragraphs of 60 characters, each with a
// plain and a bold run, saved and loaded as 7000 on memory handles. Each
// direction should take at most 3x writing or reading the same strings and
// run words with the stack-file primitives alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/support/bench_size.h"
#include "engine/core/io_handle.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/stacks/card_data.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Compares saving and loading a KvCardData text record with the bare primitive calls for the same
// layout. Environment builds the record once, saves it once and keeps the bytes in saved.
// SaveRecord repeats that save, while LoadRecord and ReadPrimitives both start from the saved
// bytes. WritePrimitives and ReadPrimitives spell out the layout field by field, so they have to
// change together with the format that saveText writes.
constexpr uint32_t kVersion = 7000;

struct Environment {
    Environment() {
        // The names are set up only if the script state came up first.
        ok = KvScriptStateInitialize() && KvPredefinedNamesInitialize();
        if (!ok)
            return;
        count = KvBenchSize<uint32_t>(100000);
        record = new KvCardData(1002);
        KvParagraph *list = nullptr;
        std::string text(60, 'a');
        KvStringRef string = nullptr;
        // One string serves all paragraphs; the reference made here is released once, after the
        // loop.
        KvStringCreateWithCString(text.c_str(), string);
        for (uint32_t i = 0; i < count; i++) {
            KvParagraph *paragraph = new KvParagraph();
            paragraph->setText(string);
            // Cuts the 60-character run in the middle. Only the block that split returns gets the
            // style, so each paragraph ends up with two different runs.
            KvBlock *bold = paragraph->getBlocks()->split(30);
            bold->setTextStyle(0x56);
            KvDLListAppend(paragraph, list);
        }
        KvValueRelease(KvValueRef(string));
        record->setParagraphs(list);
        KvIoHandle *handle = KvIoHandleCreateForWriting();
        record->saveText(handle, nullptr, 0, kVersion, context);
        void *buffer = nullptr;
        size_t length = 0;
        KvIoHandleTakeData(handle, buffer, length);
        // The taken buffer belongs to the caller, so its bytes are copied before std::free.
        saved.assign(static_cast<const char *>(buffer), length);
        std::free(buffer);
    }
    bool ok = false;
    uint32_t count = 0;
    KvCardData *record = nullptr;
    KvStackFileContext context;
    std::string saved;
};

Environment &Env() {
    static Environment *environment = new Environment();
    return *environment;
}

void SaveRecord(benchmark::State &state) {
    Environment &env = Env();
    for (auto _ : state) {
        // A new handle each pass makes the output start empty, so the growth of its buffer is part
        // of the time.
        KvIoHandle *handle = KvIoHandleCreateForWriting();
        env.record->saveText(handle, nullptr, 0, kVersion, env.context);
        KvIoHandleClose(handle);
    }
}

void LoadRecord(benchmark::State &state) {
    Environment &env = Env();
    for (auto _ : state) {
        KvIoHandle *handle = KvIoHandleCreateForReading(env.saved.data(), env.saved.size());
        uint8_t tag = 0;
        // loadText starts behind the record's tag, so the tag is consumed here first.
        KvIoReadUInt8(tag, handle);
        // A fresh record per pass; destroying it with its loaded paragraphs falls inside the timed
        // loop too.
        KvCardData record(0);
        record.loadText(handle, nullptr, kVersion, env.context);
        KvIoHandleClose(handle);
    }
}

// The same bytes through the primitives: per paragraph a tag, the string,
// and two runs of tag, flags, font index, start and length.
void WritePrimitives(benchmark::State &state) {
    Environment &env = Env();
    // Borrowed from the record, so not released. The first paragraph's text stands for all, since
    // Environment gave each the same string.
    KvStringRef text = env.record->peekParagraphs()->peekText();
    for (auto _ : state) {
        KvIoHandle *handle = KvIoHandleCreateForWriting();
        KvIoWriteUInt8(11, handle);
        // The same number Environment passes to KvCardData.
        KvIoWriteUInt32(1002, handle);
        for (uint32_t i = 0; i < env.count; i++) {
            KvIoWriteUInt8(12, handle);
            KvIoWriteString(text, handle, true, 2);
            for (uint32_t run = 0; run < 2; run++) {
                KvIoWriteUInt8(13, handle);
                KvIoWriteUInt32(0x27000008, handle);
                KvIoWriteUInt16(0, handle);
                // The starts are 0 and 60, each with length 60: 30 characters at two bytes each
                // make 60. One run takes 1 + 4 + 2 + 2 + 2 = 11 bytes.
                KvIoWriteUInt16(uint16_t(run * 60), handle);
                KvIoWriteUInt16(60, handle);
            }
        }
        KvIoHandleClose(handle);
    }
}

// The reads must keep the exact order and widths of the writes, because one wrong width shifts
// everything after it. The values are overwritten unused.
void ReadPrimitives(benchmark::State &state) {
    Environment &env = Env();
    KvStackFileReadState read;
    for (auto _ : state) {
        KvIoHandle *handle = KvIoHandleCreateForReading(env.saved.data(), env.saved.size());
        uint8_t tag = 0;
        uint32_t word = 0;
        uint16_t half = 0;
        KvIoReadUInt8(tag, handle);
        KvIoReadUInt32(word, handle);
        for (uint32_t i = 0; i < env.count; i++) {
            KvStringRef text = nullptr;
            KvIoReadUInt8(tag, handle);
            KvIoReadString(text, handle, true, 2, read);
            // Each read yields a new string owned by this loop.
            KvValueRelease(KvValueRef(text));
            for (uint32_t run = 0; run < 2; run++) {
                KvIoReadUInt8(tag, handle);
                KvIoReadUInt32(word, handle);
                // Font index, start and length, in that order.
                KvIoReadUInt16(half, handle);
                KvIoReadUInt16(half, handle);
                KvIoReadUInt16(half, handle);
            }
        }
        KvIoHandleClose(handle);
    }
}

} // namespace

BENCHMARK(SaveRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePrimitives)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPrimitives)->Unit(benchmark::kMillisecond);
