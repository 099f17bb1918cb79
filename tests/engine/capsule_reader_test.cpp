/*
 * Checks the capsule reader and the packer that produces capsules by writing sections in memory,
 * compressing them, reading them back and comparing what arrives. Most reader tests go through
 * ReadCapsule, which feeds the bytes to a reader whose callback, RecordSection, fills a Recorder
 * that the test then inspects. The file tests drive the reader's fill, process and destroy calls
 * directly, so that memory and file input can be queued one after the other. The packer tests run
 * the real executable through the shell and pull the capsule out of the player it wrote. The
 * engine result is shared by the whole process, so the fixtures clear it before a test reads it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/capsule_reader.h"
#include "engine/core/capsule_sections.h"
#include "engine/core/engine_result.h"
#include "engine/core/system_wrappers.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "tests/support/system_test_support.h"
#include "tools/capsule/capsule_writer.h"
#include "tools/capsule/player_project_area.h"

namespace {

// One section as the callback saw it. The length is the one given in the header, so it can exceed
// the body's size when the body was left unread or was consumed by the capsule's own handling.
struct Section {
    uint32_t type;
    uint32_t length;
    std::string body;
    bool operator==(const Section &) const = default;
};

// GoogleTest prints values through this operator when a comparison fails; it has to sit in the
// same namespace as Section to be found.
std::ostream &operator<<(std::ostream &stream, const Section &section) {
    return stream << "{" << section.type << ", " << section.length << ", \"" << section.body << "\"}";
}

// The callback a start-up would give: the capsule's own sections first, the
// rest recorded with as much of their body as the test lets it read.
struct Recorder {
    KvCapsuleStartupState state;
    std::vector<Section> sections;
    // Upper bound on the body bytes read per section; the default reads the whole body, a small
    // value leaves the rest for the reader to skip.
    size_t readLimit = SIZE_MAX;
    // When set, it takes over each section completely: nothing is recorded and the state is not
    // touched.
    std::function<void(KvIoHandle *, uint32_t)> probe;

    // The state, banner bytes included, may only be inspected while the recorder is in scope.
    ~Recorder() { KvCapsuleStartupStateFinalize(state); }
};

// Offers each section to the capsule's own handling first and reads the body only if that declined
// it, because the handle is a forward stream and the bytes can be consumed once. A section is
// added to the list only after it succeeded, so the list's size tells how far a failing capsule
// got.
bool RecordSection(void *context, const uint8_t digest[kKvCapsuleDigestSize], uint32_t type, uint32_t length,
                   KvIoHandle *handle) {
    Recorder &recorder = *static_cast<Recorder *>(context);
    if (recorder.probe) {
        recorder.probe(handle, length);
        return true;
    }
    bool handled = false;
    if (!KvCapsuleHandleOwnSection(recorder.state, digest, type, length, handle, handled))
        return false;
    Section section{type, length, {}};
    if (!handled) {
        // Clamped to the limit: with a limit of 2, a 14-byte section yields a 2-byte body while
        // its recorded length stays 14.
        section.body.resize(std::min<size_t>(length, recorder.readLimit));
        // An empty body skips the read, so zero-length sections do not depend on how the handle
        // treats a request for no bytes.
        if (!section.body.empty() &&
            KvIoHandleRead(section.body.data(), uint32_t(section.body.size()), handle) != kKvIoStatusNormal)
            return false;
    }
    recorder.sections.push_back(section);
    return true;
}

enum class Feed { kWhole, kSmallChunks };

// Runs a whole capsule through a fresh reader and tells whether every step succeeded. The reader
// is destroyed on failure too, and the recorder keeps what arrived before it.
bool ReadCapsule(const KvCapsuleBytes &compressed, Recorder &recorder, Feed feed = Feed::kWhole) {
    KvCapsuleReader *reader = nullptr;
    EXPECT_TRUE(KvCapsuleCreate(RecordSection, &recorder, reader));
    bool processed = true;
    if (feed == Feed::kWhole) {
        processed = KvCapsuleFillFromMemory(reader, compressed.data(), uint32_t(compressed.size()), true) &&
                    KvCapsuleProcess(reader);
    } else {
        // Seven is not a multiple of four, so the chunk edges drift through every position within
        // a four-byte word. Processing after each fill makes the reader stop and resume in the
        // middle of headers and bodies. A 16-byte capsule goes in as 7, 7 and 2 bytes, and only
        // the fill that reaches 16 is marked as the last.
        for (size_t offset = 0; processed && offset < compressed.size(); offset += 7) {
            uint32_t count = uint32_t(std::min<size_t>(7, compressed.size() - offset));
            processed = KvCapsuleFillFromMemory(reader, compressed.data() + offset, count,
                                                offset + count == compressed.size()) &&
                        KvCapsuleProcess(reader);
        }
    }
    KvCapsuleDestroy(reader);
    return processed;
}

KvCapsuleBytes Compress(const KvCapsuleBytes &inflated) {
    KvCapsuleBytes compressed;
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions only work in functions
    // returning void.
    EXPECT_TRUE(KvCapsuleCompress(inflated, compressed));
    return compressed;
}

// Copies the characters without a terminator, so a section built from it is exactly as long as the
// text; addTextSection, by contrast, stores a closing NUL.
KvCapsuleBytes Bytes(const std::string &text) {
    return KvCapsuleBytes(text.begin(), text.end());
}

// Gives an empty string when no result is set, so an expected "" means that no message was left.
// The cast relies on the result being a string.
std::string ResultText() {
    KvValueRef result = KvEngineResultGet();
    if (result == nullptr)
        return std::string();
    return Utf8(static_cast<KvStringRef>(result));
}

class CapsuleReaderTest : public ::testing::Test {
protected:
    void SetUp() override { KvEngineResultClear(); }
    void TearDown() override { KvEngineResultClear(); }
};

// The sample has to stay in step with kApplicationSections, entry by entry. The checksum is added
// after the sections it covers and before the end section.
KvCapsuleWriter ApplicationCapsule() {
    KvCapsuleWriter writer;
    writer.addPrologue(3, 0);
    writer.addSection(kKvCapsuleSectionTypeScriptOnlyMainStack, Bytes("script \"main\"\n"));
    writer.addSection(kKvCapsuleSectionTypeAuxiliaryStack, Bytes("12345"));
    writer.addTextSection(kKvCapsuleSectionTypeStartupScript, "put 1");
    writer.addSection(kKvCapsuleSectionTypeReserved, Bytes("skipped"));
    writer.addTextSection(kKvCapsuleSectionTypeLibraryMapping, "lib:./lib.so");
    writer.addChecksum();
    writer.addEnd();
    return writer;
}

// What RecordSection should record for ApplicationCapsule. Prologue, reserved, digest and end have
// empty bodies because the capsule's own handling takes them, yet they keep their stored lengths.
// The text bodies are built with an explicit size, as "put 1" plus its NUL is 6 bytes and a plain
// literal would stop before the NUL.
const std::vector<Section> kApplicationSections = {
    {kKvCapsuleSectionTypePrologue, 8, ""},
    {kKvCapsuleSectionTypeScriptOnlyMainStack, 14, "script \"main\"\n"},
    {kKvCapsuleSectionTypeAuxiliaryStack, 5, "12345"},
    {kKvCapsuleSectionTypeStartupScript, 6, std::string("put 1\0", 6)},
    {kKvCapsuleSectionTypeReserved, 7, ""},
    {kKvCapsuleSectionTypeLibraryMapping, 13, std::string("lib:./lib.so\0", 13)},
    {kKvCapsuleSectionTypeDigest, 16, ""},
    {kKvCapsuleSectionTypeEnd, 0, ""},
};

TEST_F(CapsuleReaderTest, SectionsArriveInStoredOrderWhetherWholeOrInPieces) {
    for (Feed feed : {Feed::kWhole, Feed::kSmallChunks}) {
        // A new recorder for each feed, so that sections and state of the first pass cannot
        // satisfy the second.
        Recorder recorder;
        EXPECT_TRUE(ReadCapsule(Compress(ApplicationCapsule().inflated()), recorder, feed));
        EXPECT_EQ(recorder.sections, kApplicationSections);
        EXPECT_EQ(recorder.state.bannerSeconds, 3u);
        EXPECT_EQ(recorder.state.reservedPrologueWord, 0u);
        EXPECT_TRUE(recorder.state.endSeen);
        EXPECT_EQ(ResultText(), "");
    }
}

TEST_F(CapsuleReaderTest, PaddingPutsEachHeaderOnAFourByteBoundary) {
    KvCapsuleWriter writer;
    writer.addSection(kKvCapsuleSectionTypeMainStack, Bytes("abcde"));
    writer.addEnd();
    // A header is one type byte and a 24-bit big-endian length. Here 4 header bytes and 5 body
    // bytes make 9, three zeros pad that to 12, and the end section's header fills 12 to 15. The
    // stored length stays 5, without the padding.
    const KvCapsuleBytes expected = {0x03, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0x00, 0, 0, 0};
    EXPECT_EQ(writer.inflated(), expected);
}

// The digest covers the consumed sections only, never bytes inflated ahead,
// whatever the buffer boundaries: a valid capsule always matches.
TEST_F(CapsuleReaderTest, ValidChecksumMatchesAcrossBufferBoundaries) {
    // The fixed seed gives the same bytes on each run, and random bytes hardly compress, so the
    // compressed input grows along with the body.
    std::mt19937 random(7);
    // The sizes cluster around 4096 and its double, both with and without the header counted: a
    // 4092-byte body plus its 4-byte header ends exactly at 4096. 4095 and 4097 also need padding,
    // which the digest has to treat the same way on both sides.
    for (size_t size : {0, 1, 3, 4092, 4095, 4096, 4097, 8190, 70001}) {
        KvCapsuleBytes body(size);
        for (uint8_t &byte : body)
            byte = uint8_t(random());
        KvCapsuleWriter writer;
        writer.addSection(kKvCapsuleSectionTypeMainStack, body);
        writer.addSection(kKvCapsuleSectionTypeRedirect, Bytes("x"));
        writer.addChecksum();
        writer.addEnd();
        for (Feed feed : {Feed::kWhole, Feed::kSmallChunks}) {
            Recorder recorder;
            EXPECT_TRUE(ReadCapsule(Compress(writer.inflated()), recorder, feed)) << size << " " << ResultText();
            // Stack, redirect, digest and end; fatal because the next line indexes the list.
            ASSERT_EQ(recorder.sections.size(), 4u);
            EXPECT_EQ(recorder.sections[0].body, std::string(body.begin(), body.end()));
        }
    }
}

// Whatever the compressed length, trailing padding in whole four-byte units
// is accepted, even when it falls beyond an input block.
TEST_F(CapsuleReaderTest, PaddingPastAnInputBlockIsAccepted) {
    std::mt19937 random(11);
    // Growing the incompressible body one byte at a time moves the end of the compressed data, and
    // with it the padding, across a range of 70 positions.
    for (size_t size = 4040; size < 4110; ++size) {
        KvCapsuleBytes body(size);
        for (uint8_t &byte : body)
            byte = uint8_t(random());
        KvCapsuleWriter writer;
        writer.addSection(kKvCapsuleSectionTypeMainStack, body);
        writer.addEnd();
        Recorder recorder;
        EXPECT_TRUE(ReadCapsule(Compress(writer.inflated()), recorder)) << size;
    }
}

// One capsule that must be refused. The capsule is held as a function so that it is built inside
// the running test, where a failed expectation in Compress is reported against it.
struct ErrorCase {
    const char *name;
    std::function<KvCapsuleBytes()> capsule;
    const char *message;
    // Number of sections recorded before the failure, or kAnyCount where the test does not fix it.
    size_t sectionsBeforeFailure;
};

// Doubles as a marker, being a count no recorded list can reach.
constexpr size_t kAnyCount = SIZE_MAX;

KvCapsuleBytes TwoSections() {
    KvCapsuleWriter writer;
    writer.addSection(kKvCapsuleSectionTypeMainStack, Bytes("body"));
    writer.addEnd();
    return writer.inflated();
}

// The raw deflate stream followed by zero bytes up to a length that is not
// a multiple of four.
KvCapsuleBytes UnevenlyPadded(size_t atLeast) {
    KvCapsuleBytes compressed;
    EXPECT_TRUE(KvCapsuleDeflate(TwoSections(), compressed));
    // Rounds the size down to a multiple of four and adds atLeast, but never cuts data off. For a
    // 22-byte stream, 0 gives max(22, 20) = 22, no padding at all, and 9 gives 20 + 9 = 29, seven
    // zeros. A stream of 24 bytes with 0 stays at 24, and the check below then adds one byte.
    compressed.resize(std::max(compressed.size(), compressed.size() - compressed.size() % 4 + atLeast), 0);
    if (compressed.size() % 4 == 0)
        compressed.push_back(0);
    return compressed;
}

// Each case must fail the same way for both feeds. An empty message means that the read fails
// without setting a result.
const ErrorCase kErrorCases[] = {
    {"checksum mismatch",
     [] {
         KvCapsuleWriter writer;
         writer.addSection(kKvCapsuleSectionTypeMainStack, Bytes("stack bytes"));
         writer.addChecksum();
         writer.addEnd();
         // Flips a bit after the checksum was computed. Offset 6 is past the 4-byte header, the
         // third body byte, so the section itself still arrives intact in form and only the digest
         // disagrees.
         writer.inflated()[6] ^= 1;
         return Compress(writer.inflated());
     },
     "standalone checksum mismatch", 1},
    {"section after the end section",
     [] {
         KvCapsuleWriter writer;
         // The end section is recorded first, which accounts for the count of 1; the section
         // behind it is what gets refused.
         writer.addEnd();
         writer.addSection(kKvCapsuleSectionTypeMainStack, Bytes("late"));
         return Compress(writer.inflated());
     },
     "unexpected data encountered", 1},
    {"unknown section type",
     [] {
         KvCapsuleWriter writer;
         writer.addPrologue(0);
         writer.addSection(15, Bytes("?"));
         return Compress(writer.inflated());
     },
     "unrecognized section encountered", 1},
    {"short prologue",
     [] {
         KvCapsuleWriter writer;
         // Four bytes where the prologue takes 8, so it fails before being recorded.
         writer.addSection(kKvCapsuleSectionTypePrologue, {0, 0, 0, 3});
         return Compress(writer.inflated());
     },
     "failed to read standalone prologue", 0},
    {"short checksum",
     [] {
         KvCapsuleWriter writer;
         // One byte less than the 16 of a digest.
         writer.addSection(kKvCapsuleSectionTypeDigest, KvCapsuleBytes(15));
         return Compress(writer.inflated());
     },
     "failed to read standalone checksum", 0},
    {"compressed length not a multiple of four", [] { return UnevenlyPadded(0); }, "", kAnyCount},
    {"padding not a multiple of four", [] { return UnevenlyPadded(9); }, "", 2},
    {"truncated deflate stream",
     [] {
         KvCapsuleWriter writer;
         KvCapsuleBytes body(20000);
         std::mt19937 random(3);
         for (uint8_t &byte : body)
             byte = uint8_t(random());
         // Small enough to arrive complete from the first half of the input, while the 20000
         // random bytes after it are cut short.
         writer.addSection(kKvCapsuleSectionTypeMainStack, Bytes("first"));
         writer.addSection(kKvCapsuleSectionTypeMainStack, body);
         writer.addEnd();
         KvCapsuleBytes compressed = Compress(writer.inflated());
         // Division binds tighter than the mask: half the size, rounded down to a multiple of
         // four. That keeps the length itself acceptable, so the failure comes from the missing
         // data.
         compressed.resize(compressed.size() / 2 & ~size_t(3));
         return compressed;
     },
     "", 1},
    {"damaged deflate data", [] { return KvCapsuleBytes(64, 0xff); }, "", 0},
    {"section longer than the capsule could hold",
     [] {
         // The top bit of 0x86 marks an extended header of two words. The length's low 24 bits are
         // ffffff and its high byte, last in the second word, is ff, which claims 4294967295 bytes
         // with no body at all.
         KvCapsuleBytes inflated = {0x86, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff};
         return Compress(inflated);
     },
     "", 0},
    {"section ending early",
     [] {
         // The header announces 0x001000 = 4096 bytes, but only four follow.
         KvCapsuleBytes inflated = {0x03, 0x00, 0x10, 0x00, 'a', 'b', 'c', 'd'};
         return Compress(inflated);
     },
     "", 0},
};

TEST_F(CapsuleReaderTest, DamagedCapsulesFailWithTheirMessage) {
    for (const ErrorCase &error : kErrorCases) {
        for (Feed feed : {Feed::kWhole, Feed::kSmallChunks}) {
            SCOPED_TRACE(error.name);
            // The previous round left its message in the shared result, which would otherwise show
            // up in cases that expect none.
            KvEngineResultClear();
            Recorder recorder;
            EXPECT_FALSE(ReadCapsule(error.capsule(), recorder, feed));
            EXPECT_EQ(ResultText(), error.message);
            if (error.sectionsBeforeFailure != kAnyCount) {
                EXPECT_EQ(recorder.sections.size(), error.sectionsBeforeFailure);
            }
        }
    }
}

TEST_F(CapsuleReaderTest, ACapsuleWithoutEndOrChecksumIsAccepted) {
    KvCapsuleWriter writer;
    writer.addSection(kKvCapsuleSectionTypeMainStack, Bytes("stack"));
    Recorder recorder;
    EXPECT_TRUE(ReadCapsule(Compress(writer.inflated()), recorder));
    // The end of the input right after a complete section counts as a proper finish; endSeen is
    // how a caller can tell the difference.
    EXPECT_EQ(recorder.sections, (std::vector<Section>{{kKvCapsuleSectionTypeMainStack, 5, "stack"}}));
    EXPECT_FALSE(recorder.state.endSeen);
}

// The reader has to skip what the callback left unread, padding included, to find the next header.
// The sample also carries a checksum, so skipped bytes must still enter the digest or the read
// would fail.
TEST_F(CapsuleReaderTest, PartlyReadBodiesDoNotLoseTheNextSection) {
    for (Feed feed : {Feed::kWhole, Feed::kSmallChunks}) {
        Recorder recorder;
        recorder.readLimit = 2;
        EXPECT_TRUE(ReadCapsule(Compress(ApplicationCapsule().inflated()), recorder, feed));
        ASSERT_EQ(recorder.sections.size(), kApplicationSections.size());
        EXPECT_EQ(recorder.sections[1].body, "sc");
        EXPECT_EQ(recorder.sections[2].body, "12");
        EXPECT_EQ(recorder.sections.back().type, kKvCapsuleSectionTypeEnd);
    }
}

// A type above 127 or a length above 24 bits needs the second header word, and both values must
// come back joined from their two parts.
TEST_F(CapsuleReaderTest, ExtendedHeaderCarriesHighTypeAndLengthBits) {
    KvCapsuleWriter writer;
    // 33554435 bytes, one whose high byte is 2 and whose low 24 bits are 3.
    uint32_t length = (2u << 24) + 3;
    writer.addSection(5 + 128, KvCapsuleBytes(length, 'z'));
    writer.addSection(kKvCapsuleSectionTypeRedirect, Bytes("after"));
    const KvCapsuleBytes &inflated = writer.inflated();
    // The first byte is 0x80 plus the type's low seven bits, 5, then the low length 000003. The
    // second word holds the rest of the type, 000001, and the length's high byte, 02: 1 * 128 + 5
    // = 133.
    EXPECT_EQ(KvCapsuleBytes(inflated.begin(), inflated.begin() + 8),
              (KvCapsuleBytes{0x85, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x02}));
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    KvCapsuleBytes compressed = Compress(inflated);
    KvCapsuleReader *reader = nullptr;
    // This callback notes only type and length and never touches the handle, so the reader also
    // has to pass over the whole 32 MB body by itself.
    ASSERT_TRUE(KvCapsuleCreate(
        [](void *context, const uint8_t *, uint32_t type, uint32_t length, KvIoHandle *) {
            static_cast<std::vector<std::pair<uint32_t, uint32_t>> *>(context)->emplace_back(type, length);
            return true;
        },
        &seen, reader));
    // More than the incremental limit waits for the last input.
    uint32_t half = uint32_t(compressed.size() / 2 & ~size_t(3));
    EXPECT_TRUE(KvCapsuleFillFromMemory(reader, compressed.data(), half, false));
    EXPECT_TRUE(KvCapsuleProcess(reader));
    // Processing succeeds with nothing delivered: being short of input is not an error until a
    // fill is marked as the last.
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(KvCapsuleFillFromMemory(reader, compressed.data() + half, uint32_t(compressed.size() - half), true));
    EXPECT_TRUE(KvCapsuleProcess(reader));
    KvCapsuleDestroy(reader);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{133, length}, {kKvCapsuleSectionTypeRedirect, 5}}));
}

TEST_F(CapsuleReaderTest, SectionHandleSeeksOnlyForwardOrBackOneByte) {
    KvCapsuleWriter writer;
    writer.addSection(kKvCapsuleSectionTypeMainStack, Bytes("abcdefgh"));
    writer.addSection(kKvCapsuleSectionTypeRedirect, Bytes("next"));
    std::vector<std::string> steps;
    Recorder recorder;
    // Runs for both sections; the length picks out the 8-byte one and leaves "next" unread.
    recorder.probe = [&](KvIoHandle *handle, uint32_t length) {
        if (length != 8)
            return;
        char bytes[8] = {};
        uint32_t read = 0;
        // Records the outcome by name instead of asserting, so that a failure shows the whole
        // sequence. The steps depend on each other, as each starts where the one before left the
        // handle.
        auto step = [&](const std::string &name, bool done) { steps.push_back(name + (done ? " ok" : " refused")); };
        step("read 3", handle->read(bytes, 3, read) && read == 3 && std::string(bytes, 3) == "abc");
        step("back one", handle->seek(-1, kKvSeekFromCurrent));
        // Only a single byte can be given back between reads. The refusal must leave the position
        // at 2, which the following tell and the read of "cd" confirm.
        step("back again", handle->seek(-1, kKvSeekFromCurrent));
        step("tell 2", handle->tell() == 2);
        step("read 2", handle->read(bytes, 2, read) && read == 2 && std::string(bytes, 2) == "cd");
        // The position is already 4, so seeking there moves nothing and is allowed, while 1 lies
        // behind it and 9 lies past the 8-byte body.
        step("to current", handle->seek(4, kKvSeekFromStart));
        step("backwards", handle->seek(1, kKvSeekFromStart));
        step("beyond", handle->seek(9, kKvSeekFromStart));
        step("forward", handle->seek(6, kKvSeekFromStart));
        // Asking for 5 bytes with 2 left succeeds and reports 2, so callers have to check the
        // count and not just the return value.
        step("read rest", handle->read(bytes, 5, read) && read == 2 && std::string(bytes, 2) == "gh" &&
                              handle->isExhausted());
    };
    EXPECT_TRUE(ReadCapsule(Compress(writer.inflated()), recorder));
    EXPECT_EQ(steps, (std::vector<std::string>{"read 3 ok", "back one ok", "back again refused", "tell 2 ok",
                                               "read 2 ok", "to current ok", "backwards refused", "beyond refused",
                                               "forward ok", "read rest ok"}));
}

TEST_F(CapsuleReaderTest, BannerBytesAreKeptForTheStartUp) {
    KvCapsuleBytes banner;
    ASSERT_TRUE(KvCapsuleGzip(Bytes("banner stack"), banner));
    KvCapsuleWriter writer;
    writer.addSection(kKvCapsuleSectionTypeBanner, banner);
    Recorder recorder;
    EXPECT_TRUE(ReadCapsule(Compress(writer.inflated()), recorder));
    ASSERT_EQ(recorder.state.bannerLength, banner.size());
    // The bytes are kept as stored, still gzip data; nothing is expanded while reading.
    EXPECT_EQ(KvCapsuleBytes(recorder.state.bannerBytes, recorder.state.bannerBytes + banner.size()), banner);
}

TEST_F(CapsuleReaderTest, TextBodiesEndAtTheFirstNul) {
    struct {
        // The explicit size of 8 keeps "junk" behind the NUL in the body; without it the string
        // would end at "ext".
        std::string body;
        std::string text;
    } cases[] = {{std::string("ext\0junk", 8), "ext"}, {"no terminator", "no terminator"}, {"", ""}};
    for (const auto &text : cases) {
        KvIoHandle *handle = KvIoHandleCreateForReading(text.body.data(), text.body.size());
        KvAutoString string;
        EXPECT_TRUE(KvCapsuleReadTextBody(uint32_t(text.body.size()), handle, string.OutRef()));
        EXPECT_EQ(Utf8(string), text.text);
        KvIoHandleClose(handle);
    }
    KvIoHandle *shortHandle = KvIoHandleCreateForReading("ab", 2);
    KvAutoString none;
    // A body shorter than its announced length, 2 bytes instead of 5, is a failure and not a
    // shorter text.
    EXPECT_FALSE(KvCapsuleReadTextBody(5, shortHandle, none.OutRef()));
    KvIoHandleClose(shortHandle);
}

// --- capsule files ---------------------------------------------------------

class CapsuleFileTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        KvSysCreateSystemInterface();
        KvEngineResultClear();
    }

    // The capsule after `prefix` junk bytes, in a file of the scratch folder.
    KvAutoString WriteCapsuleFile(const KvCapsuleBytes &capsule, size_t prefix) {
        // The name is the same for each call, so a second call replaces the first file.
        std::string path = Path("app.dat");
        std::ofstream file(path, std::ios::binary);
        file << std::string(prefix, 'j');
        file.write(reinterpret_cast<const char *>(capsule.data()), std::streamsize(capsule.size()));
        // Closing flushes the bytes to disk before the reader opens the file by its path.
        file.close();
        KvAutoString string;
        string.Reset(MakeString(path));
        return string;
    }
};

// Queued input is consumed in the order of the fills, whatever its source, and only the last fill
// carries the final mark.
TEST_F(CapsuleFileTest, ReadsFromAnOffsetAndAfterQueuedMemory) {
    std::mt19937 random(5);
    std::string stack(20000, 0);
    for (char &byte : stack)
        byte = char(random());
    KvCapsuleWriter writer;
    writer.addSection(kKvCapsuleSectionTypeMainStack, Bytes(stack));
    writer.addChecksum();
    writer.addEnd();
    const std::vector<Section> expected = {{kKvCapsuleSectionTypeMainStack, 20000, stack},
                                           {kKvCapsuleSectionTypeDigest, 16, ""},
                                           {kKvCapsuleSectionTypeEnd, 0, ""}};
    KvCapsuleBytes capsule = Compress(writer.inflated());
    // Not rounded to four, so the switch from memory to file may fall inside a word.
    uint32_t half = uint32_t(capsule.size() / 2);
    for (uint32_t memoryPart : {0u, half}) {
        SCOPED_TRACE(memoryPart);
        KvAutoString path = WriteCapsuleFile(capsule, 8);
        Recorder recorder;
        KvCapsuleReader *reader = nullptr;
        ASSERT_TRUE(KvCapsuleCreate(RecordSection, &recorder, reader));
        EXPECT_TRUE(KvCapsuleFillFromMemory(reader, capsule.data(), memoryPart, false));
        // Skips the 8 junk bytes and whatever was already queued from memory. With a half of
        // 10000, the file is read from offset 10008; a wrong offset would repeat or drop capsule
        // bytes.
        EXPECT_TRUE(KvCapsuleFillFromFile(reader, path, 8 + memoryPart, true));
        EXPECT_TRUE(KvCapsuleProcess(reader));
        KvCapsuleDestroy(reader);
        EXPECT_EQ(recorder.sections, expected);
    }
}

TEST_F(CapsuleFileTest, FilesThatCannotServeFail) {
    KvAutoString path = WriteCapsuleFile(KvCapsuleBytes(16, 0), 0);
    KvAutoString missing;
    missing.Reset(MakeString(Path("missing.dat")));
    struct {
        KvStringRef path;
        uint32_t offset;
        bool filled;
    } cases[] = {{missing, 0, false}, {path, 17, false}, {path, 16, true}};
    for (const auto &file : cases) {
        Recorder recorder;
        KvCapsuleReader *reader = nullptr;
        ASSERT_TRUE(KvCapsuleCreate(RecordSection, &recorder, reader));
        EXPECT_EQ(KvCapsuleFillFromFile(reader, file.path, file.offset, true), file.filled) << file.offset;
        // Nothing queued is no capsule at all.
        if (file.filled) {
            EXPECT_FALSE(KvCapsuleProcess(reader));
        }
        KvCapsuleDestroy(reader);
        EXPECT_TRUE(recorder.sections.empty());
    }
}

// --- the packer ----------------------------------------------------------

class CapsulePackerTest : public ScratchFolderTest {
protected:
    std::string m_player;

    void SetUp() override {
        ScratchFolderTest::SetUp();
        KvEngineResultClear();
        // Any ELF executable serves as a player; the packer itself is one.
        m_player = Path("player");
        ASSERT_EQ(Run({"cp", HALVEX_PACK_PATH, m_player}), 0);
    }
    void TearDown() override {
        KvEngineResultClear();
        ScratchFolderTest::TearDown();
    }

    // Gives the exit status, or -1 if the command did not exit normally. Each argument is wrapped
    // in single quotes, so spaces are fine but an argument must not contain a single quote. Error
    // output is dropped, since the refusal tests provoke it on purpose.
    static int Run(const std::vector<std::string> &arguments) {
        std::string command;
        for (const std::string &argument : arguments)
            command += "'" + argument + "' ";
        int status = system((command + "2>/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void WriteText(const std::string &name, const std::string &text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // packer is started.
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    static KvCapsuleBytes ReadBytes(const std::string &path) {
        std::ifstream file(path, std::ios::binary);
        return KvCapsuleBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // The capsule a packed player carries, by its project area.
    KvCapsuleBytes CapsuleOf(const std::string &player) {
        // The area begins with a length word. Below zero it points to a .dat file beside the
        // player; otherwise it counts the capsule plus the word's own 4 bytes, so a word of 204
        // means capsule bytes 4 to 203. The area may be longer than that.
        KvCapsuleBytes area;
        bool found = false;
        std::string error;
        EXPECT_TRUE(KvPlayerReadProjectArea(player, area, found, error)) << error;
        EXPECT_TRUE(found);
        int32_t word = 0;
        EXPECT_TRUE(KvPlayerReadProjectWord(player, word, error));
        if (word < 0)
            return ReadBytes(player + ".dat");
        EXPECT_GE(word, 4);
        EXPECT_LE(size_t(word), area.size());
        EXPECT_EQ(area.size() % 4, 0u);
        return KvCapsuleBytes(area.begin() + 4, area.begin() + word);
    }
};

TEST_F(CapsulePackerTest, PacksSectionsIntoTheProjectAreaOrADatFile) {
    WriteText("main.kv", "script \"main\"\non startUp\nend startUp\n");
    WriteText("boot.txt", "put 42");
    // The sections named on the command line, in their order, between the prologue in front and
    // the checksum and end that the packer adds itself. Text from startup-script and external
    // gains a NUL, 6 + 1 and 4 + 1, while the stack stays at the file's 37 bytes.
    std::vector<Section> expected = {
        {kKvCapsuleSectionTypePrologue, 8, ""},
        {kKvCapsuleSectionTypeScriptOnlyMainStack, 37, "script \"main\"\non startUp\nend startUp\n"},
        {kKvCapsuleSectionTypeStartupScript, 7, std::string("put 42\0", 7)},
        {kKvCapsuleSectionTypeExternal, 5, std::string("math\0", 5)},
        {kKvCapsuleSectionTypeDigest, 16, ""},
        {kKvCapsuleSectionTypeEnd, 0, ""},
    };
    // Starts at 1 so that the expected 0 of an unpacked player must really have been read.
    int32_t word = 1;
    std::string error;
    ASSERT_TRUE(KvPlayerReadProjectWord(m_player, word, error));
    EXPECT_EQ(word, 0);

    struct {
        const char *name;
        std::vector<std::string> extra;
        bool datFile;
    } modes[] = {{"in-section", {}, false}, {"dat", {"--dat"}, true}};
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.name);
        std::string output = Path(std::string("app-") + mode.name);
        std::vector<std::string> command = {HALVEX_PACK_PATH, "--player", m_player, "--output", output,
                                            "--banner-seconds", "2"};
        command.insert(command.end(), mode.extra.begin(), mode.extra.end());
        // These three go in last, after any extra option, because the lines below complete them by
        // counting back from the end of the command.
        for (const char *section : {"script-only-stack=", "startup-script=", "external="})
            command.push_back(section);
        command[command.size() - 3] += Path("main.kv");
        command[command.size() - 2] += Path("boot.txt");
        command[command.size() - 1] += "math";
        ASSERT_EQ(Run(command), 0);
        ASSERT_TRUE(KvPlayerReadProjectWord(output, word, error));
        EXPECT_EQ(word < 0, mode.datFile);
        EXPECT_EQ(access((output + ".dat").c_str(), F_OK) == 0, mode.datFile);
        EXPECT_EQ(access(output.c_str(), X_OK), 0);
        Recorder recorder;
        EXPECT_TRUE(ReadCapsule(CapsuleOf(output), recorder)) << ResultText();
        EXPECT_EQ(recorder.sections, expected);
        EXPECT_EQ(recorder.state.bannerSeconds, 2u);
    }
    // A player whose length word is below zero keeps its capsule in a .dat file.
    std::string repacked = Path("repacked");
    // No --dat is given here: the negative word of the player taken as input is enough to choose
    // the .dat file again.
    ASSERT_EQ(Run({HALVEX_PACK_PATH, "--player", Path("app-dat"), "--output", repacked,
                   "script-only-stack=" + Path("main.kv")}),
              0);
    ASSERT_TRUE(KvPlayerReadProjectWord(repacked, word, error));
    EXPECT_EQ(word, -1);
    Recorder recorder;
    EXPECT_TRUE(ReadCapsule(ReadBytes(repacked + ".dat"), recorder));
    // Prologue, stack, checksum and end; the prologue is present even without a banner option.
    EXPECT_EQ(recorder.sections.size(), 4u);
    // The packed player's own area can be replaced by packing it again.
    ASSERT_EQ(Run({HALVEX_PACK_PATH, "--player", Path("app-in-section"), "--output", Path("again"),
                   "stack=" + Path("boot.txt")}),
              0);
    Recorder again;
    EXPECT_TRUE(ReadCapsule(CapsuleOf(Path("again")), again));
    // Four sections and no more show that the earlier capsule was replaced, not added to.
    ASSERT_EQ(again.sections.size(), 4u);
    // The same file gave 7 bytes as a startup script; as a stack it is stored without the NUL.
    EXPECT_EQ(again.sections[1], (Section{kKvCapsuleSectionTypeMainStack, 6, "put 42"}));
}

TEST_F(CapsulePackerTest, RefusesBadRequestsWithoutWritingAPlayer) {
    WriteText("not-elf", "plain text");
    std::string output = Path("out");
    // Status 2 stands for a command line that does not parse, here an unknown section name or no
    // output. Status 1 stands for a well-formed request that cannot be carried out: a missing
    // input, a player that is not ELF, or a number with trailing text.
    struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"--player", m_player, "--output", output, "unknown=1"}, 2},
        {{"--player", m_player, "stack=x"}, 2},
        {{"--player", m_player, "--output", output, "stack=" + Path("missing")}, 1},
        {{"--player", Path("not-elf"), "--output", output}, 1},
        {{"--player", m_player, "--output", output, "--banner-seconds", "3x"}, 1},
    };
    for (const auto &request : cases) {
        std::vector<std::string> command = {HALVEX_PACK_PATH};
        command.insert(command.end(), request.arguments.begin(), request.arguments.end());
        EXPECT_EQ(Run(command), request.status) << request.arguments.back();
        // The cases share one output path, so a player left behind by one would also fail those
        // after it.
        EXPECT_NE(access(output.c_str(), F_OK), 0);
    }
}

}  // namespace
