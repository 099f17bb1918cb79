// Audio and video clips: their records in every stack-file version, the
// import of each sound-file layout and of damaged headers, the playback
// conversions and the ".snd" image, the stand-in sound player on a manual
// clock, and the play loudness over the stand-in output device.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/media/audio_clip.h"
#include "engine/media/audio_clip_output.h"
#include "engine/media/video_clip.h"
#include "engine/objects/model/object_handle.h"
#include "platform/shared/media/media_clock.h"
#include "platform/macos/standin/media_sound_standin.h"
#include "tests/support/generated_stack_files.h"

namespace {

class AudioClipRecordTest : public GeneratedStackFilesTest {
protected:
    // Lists the stack's audio clips in stored order, which the tests rely on when they use fixed
    // positions. Returning true keeps the walk going. The pointers are borrowed from the stack.
    static std::vector<KvAudioClip *> Clips(KvStack *stack) {
        std::vector<KvAudioClip *> out;
        KvDLListEach(stack->getAudioClips(), [&](KvObject *object) {
            out.push_back(KvAudioClipCast(object));
            return true;
        });
        return out;
    }
};

TEST_F(AudioClipRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        KvStack *stack = Load("audio_clips_" + std::to_string(version) + ".kvb");
        ASSERT_NE(stack, nullptr);
        std::vector<KvAudioClip *> clips = Clips(stack);
        ASSERT_EQ(clips.size(), 5u);
        EXPECT_EQ(Name(clips[0]), "wave");
        EXPECT_EQ(clips[0]->size, 64u);
        EXPECT_EQ(clips[0]->samples[1], 8);
        EXPECT_EQ(clips[0]->format, kKvAudioFormatUnsignedLittleEndian);
        // Sample sizes are in bytes, so 2 means 16 bits.
        EXPECT_EQ(clips[0]->sampleSize, 2);
        EXPECT_EQ(clips[0]->loudness, 100);
        EXPECT_EQ(clips[1]->channels, 2);
        EXPECT_EQ(clips[1]->rate, 22050);
        EXPECT_EQ(clips[1]->loudness, 50);
        EXPECT_TRUE(clips[2]->getFlag(kKvAudioClipFlagExternal));
        EXPECT_EQ(clips[2]->format, kKvAudioFormatMuLaw);
        // An empty clip loads with no buffer at all, so code that reads samples has to look at
        // size first.
        EXPECT_EQ(clips[3]->size, 0u);
        EXPECT_EQ(clips[3]->samples, nullptr);
        EXPECT_EQ(clips[4]->loudness, 0);
        EXPECT_EQ(clips[4]->getId(), 1014u);
        // The 8100 file is saved in the 7000 format and has to equal the 7000 fixture; the other
        // versions are saved as themselves.
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        EXPECT_EQ(Save(stack, saveVersion), ReadFile(Path("audio_clips_" + std::to_string(saveVersion) + ".kvb")));
    }
}

TEST_F(AudioClipRecordTest, LoudnessIsStoredOnlyWhenItIsNot100) {
    KvStack *stack = Load("audio_clips_7000.kvb");
    ASSERT_NE(stack, nullptr);
    std::vector<KvAudioClip *> clips = Clips(stack);
    // 100 is the default, so setting it clears the flag and the record drops the field.
    clips[1]->setLoudness(100);
    EXPECT_FALSE(clips[1]->getFlag(kKvAudioClipFlagLoudnessStored));
    // Values above 100 are limited to 100.
    clips[0]->setLoudness(250);
    EXPECT_EQ(clips[0]->loudness, 100);
    // This clip gains a stored loudness, the opposite of clip 1 above. Both directions then go
    // through one save.
    clips[3]->setLoudness(30);
    KvStack *again = LoadBytes(Save(stack, 7000));
    ASSERT_NE(again, nullptr);
    std::vector<KvAudioClip *> reloaded = Clips(again);
    EXPECT_EQ(reloaded[1]->loudness, 100);
    EXPECT_FALSE(reloaded[1]->getFlag(kKvAudioClipFlagLoudnessStored));
    EXPECT_EQ(reloaded[3]->loudness, 30);
    // The stored form is two bytes shorter for the clip back at 100, two
    // longer for the one now at 30.
    EXPECT_EQ(Save(again, 7000).size(), ReadFile(Path("audio_clips_7000.kvb")).size());
}

TEST_F(AudioClipRecordTest, AMuLawClipPlayedOnWindowsIsSavedAsImported) {
    KvStack *stack = Load("audio_clips_7000.kvb");
    ASSERT_NE(stack, nullptr);
    KvAudioClip *voice = Clips(stack)[2];
    // Converts the samples in place, so the clip in memory no longer matches what was imported.
    voice->convertMuLawToUnsigned();
    EXPECT_EQ(voice->format, kKvAudioFormatUnsignedLittleEndian);
    // 0xFF is mu-law zero: 128 unsigned.
    EXPECT_EQ(voice->samples[0], 128);
    // The save has to write the mu-law bytes again. It also puts the clip itself back to mu-law,
    // as the next line shows, so saving is not free of effects on a converted clip.
    EXPECT_EQ(Save(stack, 7000), ReadFile(Path("audio_clips_7000.kvb")));
    EXPECT_EQ(voice->format, kKvAudioFormatMuLaw);
}

TEST_F(AudioClipRecordTest, CutRecordsAndCountsBeyondTheFileFailAsCorrupted) {
    // The length 5 is given explicitly because the bytes contain zeros, which would end a plain C
    // string early.
    ExpectCutRecordsFail("audio_clips_", 4, "audio_clips_7000.kvb", std::string("\x14\x00\x00\x03\xf2", 5));
    std::string error;
    EXPECT_EQ(Load("audio_clips_count_beyond.kvb", &error), nullptr);
    EXPECT_EQ(error, kKvStackErrorCorrupted);
}

double s_recordClock = 0;
// The clock is installed as a plain function pointer and can carry no state, so the time lives in
// a variable at file level.
double RecordClock(void) { return s_recordClock; }

// The poll, the finished notification and a stop all reach the end of play
// once: one "playStopped" to the stack that was default when it started.
TEST_F(AudioClipRecordTest, TheEndOfPlayIsReachedOnce) {
    KvStack *stack = Load("audio_clips_7000.kvb");
    ASSERT_NE(stack, nullptr);
    KvObject *card = stack->getCurrentCard();
    ASSERT_NE(card, nullptr);
    // From here on a playStopped that reaches the card adds "card playStopped" to the test log.
    RecordMessages(card, "card", {"playStopped"});
    // The end message goes to the default stack at the start of play, so it has to be set before
    // the loop.
    KvObjectHandleAssign(g_defaultStack, stack);
    KvStandinMediaClockInstall(RecordClock);
    KvAudioClip *wave = Clips(stack)[0];

    for (int way = 0; way < 3; way++) {
        SCOPED_TRACE(way);
        TestLog().clear();
        // The clip is made the current one before it plays; the poll and the stop below act on the
        // current clip and take no argument.
        KvAudioClipSetPlaying(wave);
        ASSERT_TRUE(wave->play());
        KvPlatformSoundRef sound = wave->getSound();
        ASSERT_NE(sound, nullptr);
        // Keeps the sound alive for the test. The clip gives up its own reference when play ends,
        // yet the pointer is still passed to the engine after that in the second round.
        KvPlatformSoundRetain(sound);
        // Another sound's end is not this clip's.
        KvEngineOnSoundFinished(reinterpret_cast<KvPlatformSoundRef>(&way));
        KvAudioCheckCurrentClip();
        EXPECT_EQ(KvAudioClipGetPlaying(), wave);
        // One millisecond past the end, so the poll finds the sound finished.
        s_recordClock += wave->getDuration() + 0.001;
        // The three rounds are notification then poll, poll then notification, and two stops. In
        // each the second call finds nothing left to end.
        if (way == 0) {
            KvEngineOnSoundFinished(sound);
            KvAudioCheckCurrentClip();
        } else if (way == 1) {
            KvAudioCheckCurrentClip();
            KvEngineOnSoundFinished(sound);
        } else {
            KvAudioStopCurrentClip();
            KvAudioStopCurrentClip();
        }
        KvPlatformSoundRelease(sound);
        EXPECT_EQ(KvAudioClipGetPlaying(), nullptr);
        // Compares the whole log, so a second message fails as surely as a missing one.
        EXPECT_EQ(TestLog(), std::vector<std::string>{"card playStopped"});
    }
    // Removes the test clock again, so that later tests do not run on a time that stands still.
    KvStandinMediaClockInstall(nullptr);
}

class VideoClipRecordTest : public GeneratedStackFilesTest {
protected:
    // Works like the audio fixture's list: stored order, borrowed pointers.
    static std::vector<KvVideoClip *> Clips(KvStack *stack) {
        std::vector<KvVideoClip *> out;
        KvDLListEach(stack->getVideoClips(), [&](KvObject *object) {
            out.push_back(KvVideoClipCast(object));
            return true;
        });
        return out;
    }
};

TEST_F(VideoClipRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        KvStack *stack = Load("video_clips_" + std::to_string(version) + ".kvb");
        ASSERT_NE(stack, nullptr);
        std::vector<KvVideoClip *> clips = Clips(stack);
        ASSERT_EQ(clips.size(), 4u);
        EXPECT_EQ(Name(clips[0]), "movie");
        // The data contains a zero byte, so both strings are built with a length: 4 + 2 + 11 = 17
        // bytes.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(clips[0]->data), clips[0]->size),
                  std::string("RIFF\x00\x01movie bytes", 17));
        EXPECT_FALSE(clips[0]->getFlag(kKvVideoClipFlagFrameRate));
        // A record without a scale gives 1.0, the neutral factor.
        EXPECT_EQ(clips[0]->scale, 1.0);
        EXPECT_EQ(clips[1]->frameRate, 30);
        EXPECT_TRUE(clips[1]->getFlag(kKvVideoClipFlagDontRefresh));
        EXPECT_EQ(clips[2]->scale, 1.0);
        EXPECT_EQ(clips[2]->data, nullptr);
        EXPECT_TRUE(clips[3]->getFlag(kKvVideoClipFlagFrameRate));
        // Scales are stored in steps of 1/65535. 0.5 would be 32767.5 steps, so it cannot come
        // back exactly.
        EXPECT_NEAR(clips[3]->scale, 0.5, 1e-4);
        // As with audio, a file of version 8100 is written in the 7000 format.
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        EXPECT_EQ(Save(stack, saveVersion), ReadFile(Path("video_clips_" + std::to_string(saveVersion) + ".kvb")));
    }
}

TEST_F(VideoClipRecordTest, ScalesBeyondTheRecordSaturate) {
    KvStack *stack = Load("video_clips_7000.kvb");
    ASSERT_NE(stack, nullptr);
    std::vector<KvVideoClip *> clips = Clips(stack);
    // The record holds the scale as a signed 32-bit count of 1/65535. 1e12 does not fit and must
    // stop at 2147483647, about 32768.5 after loading, and not wrap around.
    clips[1]->scale = 1e12;
    // Raises the flag by hand, since assigning the field directly does not do so.
    clips[1]->changeFlags(kKvVideoClipFlagScale, kKvVideoClipFlagScale);
    clips[2]->scale = -1e12;
    // NaN has no integer form; it is expected to be stored as 0.
    clips[3]->scale = std::nan("");
    KvStack *again = LoadBytes(Save(stack, 7000));
    ASSERT_NE(again, nullptr);
    std::vector<KvVideoClip *> reloaded = Clips(again);
    EXPECT_DOUBLE_EQ(reloaded[1]->scale, 2147483647 / 65535.0);
    EXPECT_DOUBLE_EQ(reloaded[2]->scale, -2147483648 / 65535.0);
    EXPECT_EQ(reloaded[3]->scale, 0.0);
}

TEST_F(VideoClipRecordTest, CutRecordsAndCountsBeyondTheFileFailAsCorrupted) {
    ExpectCutRecordsFail("video_clips_", 4, "video_clips_7000.kvb", std::string("\x15\x00\x00\x04\x06", 5));
    std::string error;
    EXPECT_EQ(Load("video_clips_count_beyond.kvb", &error), nullptr);
    EXPECT_EQ(error, kKvStackErrorCorrupted);
}

// --- import -------------------------------------------------------------------------

class AudioClipImportTest : public ObjectModelTest {
protected:
    // Runs once for the whole suite: it makes a temporary folder and has a Python script write the
    // sound files there, so the tests need no stored media. A script that exits with an error
    // fails the suite's set-up.
    static void SetUpTestSuite() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/halvex-media-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        // Single quotes keep paths with spaces together in the shell.
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_media_files.py' '" + s_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { ASSERT_EQ(system(("rm -rf '" + s_folder + "'").c_str()), 0); }

    // A file that cannot be opened gives an empty string, so a misspelt name shows up as an import
    // of zero bytes.
    static std::string Bytes(const std::string &name) {
        std::ifstream in(s_folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Imports from memory. The path is not opened; it supplies the clip's name, which is "x.wav"
    // by default.
    static bool Import(KvAudioClip &clip, const std::string &bytes, const char *path = "/sounds/x.wav") {
        KvAutoString text(TestString(path));
        return clip.import(text.Get(), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    static std::string Name(KvObject *object) { return TextOf(KvNameGetString(object->getName())); }
    static inline std::string s_folder;
};

TEST_F(AudioClipImportTest, EachLayoutGivesItsFormat) {
    struct Case {
        const char *file;
        uint16_t format, channels, sampleSize, rate;
        uint32_t size;
    } cases[] = {
        {"tone16.wav", kKvAudioFormatUnsignedLittleEndian, 1, 2, 8000, 1600},
        {"tone8.wav", kKvAudioFormatUnsignedLittleEndian, 1, 1, 8000, 800},
        {"left.wav", kKvAudioFormatUnsignedLittleEndian, 2, 2, 8000, 3200},
        // Pad bytes after odd chunks are skipped.
        {"odd_chunks.wav", kKvAudioFormatUnsignedLittleEndian, 1, 2, 8000, 1600},
        // 70000 keeps its low 16 bits.
        {"high_rate.wav", kKvAudioFormatUnsignedLittleEndian, 1, 2, 4464, 200},
        {"tone.aiff", kKvAudioFormatSignedBigEndian, 1, 2, 8000, 1600},
        {"mulaw.snd", kKvAudioFormatMuLaw, 1, 1, 8000, 800},
        {"linear32.snd", kKvAudioFormatSignedBigEndian, 1, 4, 8000, 3200},
        {"unplayable.snd", kKvAudioFormatSignedBigEndian, 0, 1, 8000, 80},
        // No header: 8-bit signed mono at 11000.
        {"raw.bin", kKvAudioFormatSignedBigEndian, 1, 1, 11000, 330},
    };
    // Sizes count sample bytes without headers. tone16.wav has 800 frames of 2 bytes, 1600;
    // left.wav has 800 of 2 channels by 2 bytes, 3200. The unplayable encoding still imports, with
    // 0 channels as its sign.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        KvAudioClip clip;
        ASSERT_TRUE(Import(clip, Bytes(c.file)));
        EXPECT_EQ(clip.format, c.format);
        EXPECT_EQ(clip.channels, c.channels);
        EXPECT_EQ(clip.sampleSize, c.sampleSize);
        EXPECT_EQ(clip.rate, c.rate);
        EXPECT_EQ(clip.size, c.size);
        EXPECT_EQ(Name(&clip), "x.wav");
    }
}

TEST_F(AudioClipImportTest, HeadersBeyondTheDataEndTheImport) {
    for (const char *file : {"tiny.snd", "header_beyond.snd", "short_fmt.wav", "no_data.wav", "data_beyond.wav",
                             "nan_rate.aiff", "negative_rate.aiff", "huge_rate.aiff", "short_comm.aiff",
                             "short_ssnd.aiff", "no_ssnd.aiff", "empty.wav"}) {
        SCOPED_TRACE(file);
        KvAudioClip clip;
        // A refused import must leave the clip as it was: no samples and no name.
        EXPECT_FALSE(Import(clip, Bytes(file)));
        EXPECT_EQ(clip.size, 0u);
        EXPECT_EQ(Name(&clip), "");
    }
    // Every prefix of a good file either decodes or fails, within its bytes.
    std::string whole = Bytes("odd_chunks.wav");
    // Runs through each cut length from 1 to one byte short of the whole. Some cuts may still
    // import, and then the clip cannot hold more bytes than it was given.
    for (size_t length = 1; length < whole.size(); length++) {
        KvAudioClip clip;
        std::string cut = whole.substr(0, length);
        if (Import(clip, cut)) {
            EXPECT_LE(clip.size, length);
        }
    }
}

TEST_F(AudioClipImportTest, ThePathWithoutAFolderNamesTheClip) {
    KvAudioClip clip;
    // There is no slash to cut at here, so the whole path has to become the name.
    ASSERT_TRUE(Import(clip, Bytes("tone16.wav"), "beep.wav"));
    EXPECT_EQ(Name(&clip), "beep.wav");
}

TEST_F(AudioClipImportTest, ConversionsFlipSignsAndByteOrdersAndComeBack) {
    KvAudioClip clip;
    ASSERT_TRUE(Import(clip, Bytes("tone16.wav")));
    // A copy taken before the conversion, which changes the samples in place.
    std::string wav(reinterpret_cast<char *>(clip.samples), clip.size);
    clip.convertUnsignedToSigned();
    EXPECT_EQ(clip.format, kKvAudioFormatSignedBigEndian);
    // 16-bit WAV samples are signed already, whatever the format's name says. The conversion
    // exchanges the two bytes and leaves the sign alone.
    EXPECT_EQ(clip.samples[0], uint8_t(wav[1]));
    EXPECT_EQ(clip.samples[1], uint8_t(wav[0]));
    clip.convertSignedToUnsigned();
    EXPECT_EQ(std::string(reinterpret_cast<char *>(clip.samples), clip.size), wav);

    KvAudioClip eight;
    ASSERT_TRUE(Import(eight, Bytes("tone8.wav")));
    uint8_t first = eight.samples[0];
    eight.convertUnsignedToSigned();
    // 8-bit WAV samples are unsigned with silence at 128. Subtracting 128 moves silence to 0, and
    // the cast wraps smaller values: 0 becomes 0x80.
    EXPECT_EQ(eight.samples[0], uint8_t(first - 128));
}

TEST_F(AudioClipImportTest, TheSoundImageReadsBackAsTheSameClip) {
    for (const char *file : {"mulaw.snd", "linear32.snd", "tone.aiff", "tone8.wav"}) {
        SCOPED_TRACE(file);
        KvAudioClip clip;
        ASSERT_TRUE(Import(clip, Bytes(file)));
        // Brings the WAV clip to signed samples, the form the sound image holds. The other three
        // files are not in the unsigned format.
        clip.convertUnsignedToSigned();
        size_t length = 0;
        // The caller owns the image and releases it with delete[].
        uint8_t *image = clip.buildSoundImage(length);
        ASSERT_NE(image, nullptr);
        KvAudioClip again;
        KvAutoString path(TestString("again.snd"));
        // An EXPECT and not an ASSERT, so that a failure still reaches the delete[] below.
        EXPECT_TRUE(again.import(path.Get(), image, length));
        delete[] image;
        EXPECT_EQ(again.format, clip.format);
        EXPECT_EQ(again.sampleSize, clip.sampleSize);
        EXPECT_EQ(again.rate, clip.rate);
        EXPECT_EQ(again.size, clip.size);
    }
}

TEST(AudioClipDuration, FollowsSizeRateChannelsAndSampleSize) {
    KvAudioClip clip;
    clip.size = 32000;
    clip.rate = 8000;
    clip.channels = 2;
    clip.sampleSize = 2;
    // 32000 bytes / (8000 frames a second * 2 channels * 2 bytes) = 1 second.
    EXPECT_DOUBLE_EQ(clip.getDuration(), 1.0);
    // A sample size of 0 would make the divisor zero; the duration is then 0 and not infinity.
    clip.sampleSize = 0;
    EXPECT_EQ(clip.getDuration(), 0.0);
}

// --- the stand-in sound player -------------------------------------------------

double s_manualNow = 0;
// Time moves when a test changes s_manualNow and at no other moment, so play times can be checked
// to the millisecond without waiting.
double ManualClock(void) { return s_manualNow; }

// The fixture is the sound's delegate itself and counts the end notifications in finished.
class SoundStandinTest : public ::testing::Test, public KvStandinSoundDelegate {
protected:
    void SetUp() override {
        // Starts at 100 and not 0, so code that forgets to subtract the start time gives wrong
        // results.
        s_manualNow = 100;
        KvStandinMediaClockInstall(ManualClock);
    }
    void TearDown() override { KvStandinMediaClockInstall(nullptr); }
    void soundDidFinishPlaying(KvStandinSound *, bool) override { finished++; }

    // Builds a sound image: six 32-bit fields, top byte first, then the payload. The fields are
    // the magic number, the header size, the data size, the encoding, the rate and the channels; 6
    // * 4 = 24 is also the offset of the data.
    static std::vector<uint8_t> Image(uint32_t encoding, uint32_t rate, uint32_t channels, size_t bytes) {
        std::vector<uint8_t> out;
        for (uint32_t field : {0x2E736E64u, 24u, uint32_t(bytes), encoding, rate, channels})
            for (int b = 0; b < 4; b++)
                out.push_back(uint8_t(field >> (24 - 8 * b)));
        out.resize(24 + bytes, 0x40);
        return out;
    }
    int finished = 0;
};

TEST_F(SoundStandinTest, ReadsOnlySoundImagesItCanPlay) {
    // Encodings 1, 2 and 5 are read while 0 and 6 are refused. A rate or a channel count of zero
    // is refused as well, as the duration divides by both.
    struct Case {
        uint32_t encoding, rate, channels;
        bool readable;
    } cases[] = {{1, 8000, 1, true}, {2, 8000, 2, true}, {5, 44100, 1, true}, {0, 8000, 1, false},
                 {6, 8000, 1, false}, {2, 0, 1, false},   {2, 8000, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding * 1000 + c.channels);
        std::vector<uint8_t> image = Image(c.encoding, c.rate, c.channels, 80);
        KvStandinSound *sound = KvStandinSound::createWithData(image.data(), image.size());
        EXPECT_EQ(sound != nullptr, c.readable);
        if (sound != nullptr)
            sound->release();
    }
    std::vector<uint8_t> image = Image(2, 8000, 1, 80);
    // 20 bytes are fewer than the 24 of the header, so the fields must not be read.
    EXPECT_EQ(KvStandinSound::createWithData(image.data(), 20), nullptr);
}

TEST_F(SoundStandinTest, PlaysForFramesOverRateSecondsOnTheMediaClock) {
    // 800 frames of 16-bit stereo at 8000: a tenth of a second.
    std::vector<uint8_t> image = Image(3, 8000, 2, 3200);
    KvStandinSound *sound = KvStandinSound::createWithData(image.data(), image.size());
    ASSERT_NE(sound, nullptr);
    sound->setDelegate(this);
    EXPECT_DOUBLE_EQ(sound->duration(), 0.1);
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_TRUE(sound->play());
    // Play time adds up as 0.05, then 0.049 after the pause, 0.099 in all and still short of 0.1.
    // The next 0.002 passes the end. The 10 seconds spent paused must not count.
    s_manualNow += 0.05;
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_TRUE(sound->pause());
    s_manualNow += 10;
    EXPECT_TRUE(sound->resume());
    s_manualNow += 0.049;
    EXPECT_TRUE(sound->isPlaying());
    s_manualNow += 0.002;
    EXPECT_FALSE(sound->isPlaying());
    // The delegate hears it from the engine's wait, not from the poll.
    EXPECT_EQ(finished, 0);
    sound->notifyDelegate();
    EXPECT_EQ(finished, 1);

    sound->setLoops(true);
    EXPECT_TRUE(sound->play());
    // 600 times the sound's length: a looping sound ends by stop() alone.
    s_manualNow += 60;
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_TRUE(sound->stop());
    EXPECT_FALSE(sound->isPlaying());
    sound->release();
}

TEST_F(SoundStandinTest, PlatformSoundPropertiesSetVolumeAndLooping) {
    std::vector<uint8_t> image = Image(2, 8000, 1, 80);
    KvPlatformSoundRef sound = nullptr;
    KvPlatformSoundCreateWithData(image.data(), image.size(), sound);
    ASSERT_NE(sound, nullptr);
    KvStandinSound *standin = reinterpret_cast<KvStandinSound *>(sound);
    double volume = 0.25;
    uint8_t looping = 1;
    KvPlatformSoundSetProperty(sound, kKvPlatformSoundPropertyVolume, kKvPlatformValueTypeDouble, &volume);
    KvPlatformSoundSetProperty(sound, kKvPlatformSoundPropertyLooping, kKvPlatformValueTypeBool, &looping);
    // A property number that is not known must be ignored, leaving volume and looping as set
    // above.
    KvPlatformSoundSetProperty(sound, 7, kKvPlatformValueTypeDouble, &volume);
    EXPECT_FLOAT_EQ(standin->volume(), 0.25f);
    EXPECT_TRUE(standin->loops());
    KvPlatformSoundRelease(sound);
    // sound still holds the released pointer at this point, so the null that follows shows that a
    // failed create overwrites its output.
    KvPlatformSoundCreateWithData(image.data(), 10, sound);
    EXPECT_EQ(sound, nullptr);
}

// --- play loudness over the output device ----------------------------------------

class PlayLoudnessTest : public ::testing::Test {
protected:
    // The output device is shared by the whole process, so it is reset before and after each test;
    // otherwise a removed device or property would carry over.
    void SetUp() override { KvStandinAudioResetDevice(); }
    void TearDown() override { KvStandinAudioResetDevice(); }
    static double Read() {
        // -1 lies outside the range of loudness, so a call that does not write its result is
        // noticed.
        double loudness = -1;
        KvPlatformGetPlayLoudness(loudness);
        return loudness;
    }
};

TEST_F(PlayLoudnessTest, ReadsVolumeAndMuteWithFullLoudnessForWhatIsMissing) {
    EXPECT_EQ(Read(), 1.0);
    KvStandinAudioSetFloat(KvStandinAudioGetDefaultOutputDevice(), kKvStandinAudioVirtualMasterVolume, 0.5f);
    EXPECT_EQ(Read(), 0.5);
    // The script's figure is a percentage: 0.5 becomes 50.
    EXPECT_EQ(KvAudioClipGetPlayLoudness(), 50u);
    KvStandinAudioSetUInt32(KvStandinAudioGetDefaultOutputDevice(), kKvStandinAudioMute, 1);
    // Mute wins over the volume, which is still 0.5 here.
    EXPECT_EQ(Read(), 0.0);
    // Without a mute property the volume does not count either.
    KvStandinAudioRemoveProperty(kKvStandinAudioMute);
    EXPECT_EQ(Read(), 1.0);
    // Brings the mute property back, so that this step lacks the volume alone.
    KvStandinAudioResetDevice();
    KvStandinAudioRemoveProperty(kKvStandinAudioVirtualMasterVolume);
    EXPECT_EQ(Read(), 1.0);
    KvStandinAudioRemoveDevice();
    EXPECT_EQ(Read(), 1.0);
}

TEST_F(PlayLoudnessTest, WritesVolumeAndMuteWhereSettable) {
    struct Case {
        double value;
        float volume;
        uint32_t mute;
    } cases[] = {{0, 0, 1}, {0.0005, 0.0005f, 1}, {0.001, 0.001f, 0}, {0.5, 0.5f, 0}, {1.7, 1, 0}, {-3, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        KvPlatformSetPlayLoudness(c.value);
        EXPECT_FLOAT_EQ(KvStandinAudioDeviceVolume(), c.volume);
        EXPECT_EQ(KvStandinAudioDeviceMute(), c.mute);
    }
    // Sets a known state, volume 0.5 and not muted, before the volume is locked.
    KvPlatformSetPlayLoudness(0.5);
    KvStandinAudioSetPropertySettable(kKvStandinAudioVirtualMasterVolume, false);
    KvPlatformSetPlayLoudness(0);
    // Volume and mute are written separately: the locked volume keeps its 0.5 while the mute still
    // takes effect.
    EXPECT_FLOAT_EQ(KvStandinAudioDeviceVolume(), 0.5f);
    EXPECT_EQ(KvStandinAudioDeviceMute(), 1u);
    KvStandinAudioRemoveDevice();
    // Full loudness would clear the mute if a device were there. The mute left from the step
    // before shows that nothing was written.
    KvPlatformSetPlayLoudness(1);
    EXPECT_EQ(KvStandinAudioDeviceMute(), 1u);
    // The script's figure: 100 at full volume, 150 stores 100.
    KvStandinAudioResetDevice();
    KvAudioClipSetPlayLoudness(150);
    EXPECT_EQ(KvAudioClipGetPlayLoudness(), 100u);
}

} // namespace
