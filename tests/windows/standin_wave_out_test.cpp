// The stand-in's wave-out device: the formats it opens, a header's life
// from prepare to done on the media clock (its playing thread sets
// WHDR_DONE), looping, reset, the refusals while a header plays, the one
// volume word every handle shares and what a play captures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared/media/media_clock.h"
#include "platform/windows/standin/win_wave_out.h"

namespace {

// Seconds on the media clock, moved by the tests by hand. The device's playing thread reads it
// through ManualNow while a test sets it, hence the atomic.
std::atomic<double> s_now{100.0};
double ManualNow(void) { return s_now.load(); }

// Derives the block size and byte rate so that they agree with the rest: 2 channels of 16 bits at
// 44100 per second give 4 bytes and 176400 bytes per second.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    WORD align = WORD(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// The playing thread changes dwFlags while the test looks, so a plain read would be a data race.
DWORD Flags(WAVEHDR &header) { return std::atomic_ref<DWORD>(header.dwFlags).load(); }

// The playing thread looks at the clock every few milliseconds.
bool BecomesDone(WAVEHDR &header) {
    // 400 looks 5 milliseconds apart give the thread about two seconds of real time; the flag is
    // read once more after the loop, so the last pause counts as well.
    for (int i = 0; i < 400 && (Flags(header) & WHDR_DONE) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return (Flags(header) & WHDR_DONE) != 0;
}

class WaveOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("HALVEX_STANDIN_WAVE_OUT");
        KvStandinWaveOutResetDevice();
        s_now = 100.0;
        KvStandinMediaClockInstall(ManualNow);
    }
    void TearDown() override {
        // The environment and the installed clock belong to the whole process, so what a test set
        // is undone here, even after an ASSERT that left it early.
        KvStandinMediaClockInstall(nullptr);
        unsetenv("HALVEX_STANDIN_WAVE_OUT");
        unsetenv("HALVEX_MEDIA_CAPTURE");
        KvStandinWaveOutResetDevice();
    }
};

TEST_F(WaveOutTest, OpensOnlyPcmOfEightOrSixteenBitsWithoutCallback) {
    struct Case {
        const char *what;
        UINT device;
        WAVEFORMATEX format;
        DWORD_PTR callback;
        DWORD flags;
        MMRESULT result;
    } cases[] = {
        {"8-bit mono", WAVE_MAPPER, Pcm(1, 11025, 8), 0, WAVE_ALLOWSYNC, MMSYSERR_NOERROR},
        {"16-bit stereo on device 0", 0, Pcm(2, 44100, 16), 0, 0, MMSYSERR_NOERROR},
        {"32-bit", WAVE_MAPPER, Pcm(1, 8000, 32), 0, 0, WAVERR_BADFORMAT},
        {"24-bit", WAVE_MAPPER, Pcm(1, 8000, 24), 0, 0, WAVERR_BADFORMAT},
        {"no channels", WAVE_MAPPER, Pcm(0, 8000, 8), 0, 0, WAVERR_BADFORMAT},
        {"no rate", WAVE_MAPPER, Pcm(1, 0, 8), 0, 0, WAVERR_BADFORMAT},
        {"wrong block align", WAVE_MAPPER, {WAVE_FORMAT_PCM, 2, 8000, 16000, 1, 8, 0}, 0, 0, WAVERR_BADFORMAT},
        {"wrong byte rate", WAVE_MAPPER, {WAVE_FORMAT_PCM, 1, 8000, 9000, 1, 8, 0}, 0, 0, WAVERR_BADFORMAT},
        {"not PCM", WAVE_MAPPER, {3, 1, 8000, 32000, 4, 32, 0}, 0, 0, WAVERR_BADFORMAT},
        {"another device", 1, Pcm(1, 8000, 8), 0, 0, MMSYSERR_BADDEVICEID},
        {"a callback", WAVE_MAPPER, Pcm(1, 8000, 8), 1, 0, MMSYSERR_INVALFLAG},
        {"a callback kind", WAVE_MAPPER, Pcm(1, 8000, 8), 0, 0x00030000, MMSYSERR_INVALFLAG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWAVEOUT device = nullptr;
        EXPECT_EQ(waveOutOpen(&device, c.device, &c.format, c.callback, 0, c.flags), c.result);
        // A refused open must leave the handle null, which also keeps the loop from closing it.
        EXPECT_EQ(device != nullptr, c.result == MMSYSERR_NOERROR);
        if (device != nullptr) {
            EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
        }
    }
    HWAVEOUT device = nullptr;
    WAVEFORMATEX format = Pcm(1, 8000, 8);
    // The variable has to take effect at the next open, although the loop has already used the
    // device in this process.
    setenv("HALVEX_STANDIN_WAVE_OUT", "none", 1);
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
}

TEST_F(WaveOutTest, HeaderIsDoneAfterItsTimeOnTheMediaClock) {
    WAVEFORMATEX format = Pcm(1, 8000, 16);
    HWAVEOUT device = nullptr;
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NOERROR);
    std::vector<char> samples(8000 * 2); // one second
    WAVEHDR header{};
    header.lpData = samples.data();
    header.dwBufferLength = DWORD(samples.size());
    header.dwLoops = 1;
    EXPECT_EQ(waveOutWrite(device, &header, sizeof(header)), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), MMSYSERR_NOERROR);
    EXPECT_EQ(Flags(header), DWORD(WHDR_PREPARED));
    ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), MMSYSERR_NOERROR);
    EXPECT_EQ(Flags(header) & (WHDR_INQUEUE | WHDR_DONE), DWORD(WHDR_INQUEUE));
    // While the header is queued it can be neither queued again nor unprepared, and the device
    // cannot be closed under it.
    EXPECT_EQ(waveOutWrite(device, &header, sizeof(header)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    // 16000 bytes at 16000 bytes per second last one second from 100.0 on: at 100.9 the play is
    // still going, at 101.0 it is over. The real pause gives the playing thread time to look at
    // the clock, so a flag set too early would show.
    s_now = 100.9;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Flags(header) & WHDR_DONE, 0u);
    s_now = 101.0;
    EXPECT_TRUE(BecomesDone(header));
    EXPECT_EQ(Flags(header) & WHDR_INQUEUE, 0u);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), MMSYSERR_NOERROR);
    EXPECT_EQ(Flags(header) & WHDR_PREPARED, 0u);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveOutTest, LoopingHeaderPlaysUntilReset) {
    WAVEFORMATEX format = Pcm(1, 8000, 8);
    HWAVEOUT device = nullptr;
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NOERROR);
    std::vector<char> samples(800, char(0x80));
    WAVEHDR header{};
    header.lpData = samples.data();
    header.dwBufferLength = DWORD(samples.size());
    // 800 bytes at 8000 per second last 0.1 seconds, so 65535 passes take over 6500 seconds and
    // the header cannot run out within the 100 seconds the test lets go by.
    header.dwLoops = 65535;
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), MMSYSERR_NOERROR);
    header.dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
    ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), MMSYSERR_NOERROR);
    s_now = 200.0; // a thousand passes
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Flags(header) & WHDR_DONE, 0u);
    // Nothing waits for the flag after this: reset has to mark the header as done before it
    // returns.
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_EQ(Flags(header) & (WHDR_DONE | WHDR_INQUEUE), DWORD(WHDR_DONE));
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveOutTest, EveryHandleSharesTheDevicesVolumeWord) {
    WAVEFORMATEX format = Pcm(1, 22050, 8);
    HWAVEOUT first = nullptr, second = nullptr;
    ASSERT_EQ(waveOutOpen(&first, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NOERROR);
    DWORD volume = 0;
    EXPECT_EQ(waveOutGetVolume(first, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    // The low word is the left channel, 0x7FFF or about half, the high word the right, 0x4000 or a
    // quarter. This handle is closed before another reads the value back, so the device has to
    // keep it.
    EXPECT_EQ(waveOutSetVolume(first, 0x40007FFF), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(first), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&second, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutGetVolume(second, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x40007FFFu);
    EXPECT_EQ(waveOutGetVolume(second, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutClose(second), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutSetVolume(nullptr, 0), MMSYSERR_INVALHANDLE);
}

// The WAV's 16-bit samples after its 44-byte header.
std::vector<int16_t> CapturedSamples(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out;
    // Low byte first, as WAV stores it: 0x00, 0x40 gives 16384, and 0xFF, 0xFF gives -1 once
    // narrowed to int16_t. The condition drops an odd last byte, and a missing file gives an empty
    // list.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        out.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    return out;
}

TEST_F(WaveOutTest, CapturesEightAndSixteenBitSamplesAtEachChannelsVolume) {
    char folder[] = "/tmp/halvex-wave-out.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("HALVEX_MEDIA_CAPTURE", folder, 1);
    // 8-bit samples are unsigned around 0x80 and become 16-bit: 0xC0 is 0x40 above the middle,
    // times 256 gives 16384; 0x00 gives -32768. At volume 0x7FFF, just under half, they come out
    // as 8192 and -16384.
    struct Case {
        WAVEFORMATEX format;
        std::vector<char> bytes;
        DWORD volume;
        // In the stereo case volume 0x7FFFFFFF is full on the left and about half on the right.
        // Left 0x1000 stays 4096 and 0x8000 stays -32768; right 0xFFFF, that is -1, comes out as 0
        // and 0x4000 as 8192.
        std::vector<int16_t> samples;
    } cases[] = {
        {Pcm(1, 8000, 8), {char(0xC0), char(0x80), 0x00}, 0xFFFFFFFF, {16384, 0, -32768}},
        {Pcm(1, 8000, 8), {char(0xC0), char(0x80), 0x00}, 0x00007FFF, {8192, 0, -16384}},
        {Pcm(2, 8000, 16), {0x00, 0x10, char(0xFF), char(0xFF), 0x00, char(0x80), 0x00, 0x40}, 0x7FFFFFFF,
         {4096, 0, -32768, 8192}},
    };
    int play = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(play);
        HWAVEOUT device = nullptr;
        ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &c.format, 0, 0, 0), MMSYSERR_NOERROR);
        waveOutSetVolume(device, c.volume);
        std::vector<char> bytes = c.bytes;
        WAVEHDR header{};
        header.lpData = bytes.data();
        header.dwBufferLength = DWORD(bytes.size());
        ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), MMSYSERR_NOERROR);
        // The clock stands at 100.0 throughout, so no time of the play has passed when it is cut
        // off; the file is still expected to hold each sample.
        waveOutReset(device);
        waveOutUnprepareHeader(device, &header, sizeof(header));
        waveOutClose(device);
        EXPECT_EQ(CapturedSamples(std::string(folder) + "/play-" + std::to_string(++play) + ".wav"), c.samples);
    }
    std::string command = std::string("rm -rf ") + folder;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// The capture log's events ("<time> <event> <file>"), each by its word.
std::vector<std::string> CapturedEvents(const std::string &folder) {
    std::ifstream in(folder + "/capture.log");
    std::vector<std::string> events;
    // Reads three words at a time and stops at the first incomplete group, so a missing log gives
    // an empty list.
    for (std::string time, event, file; in >> time >> event >> file;)
        events.push_back(event);
    return events;
}

TEST_F(WaveOutTest, LogsAPlayThatRanItsTimeAsEndedAndAResetOneAsStopped) {
    char folder[] = "/tmp/halvex-wave-out.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("HALVEX_MEDIA_CAPTURE", folder, 1);
    WAVEFORMATEX format = Pcm(1, 8000, 8);
    std::vector<char> bytes(800, char(0x80));
    for (bool runsItsTime : {true, false}) {
        HWAVEOUT device = nullptr;
        ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NOERROR);
        WAVEHDR header{};
        header.lpData = bytes.data();
        header.dwBufferLength = DWORD(bytes.size());
        ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), MMSYSERR_NOERROR);
        if (runsItsTime) {
            // The 800 bytes last 0.1 seconds, so 0.2 takes the clock past the end. Load and store
            // are two steps, which is enough since the test thread alone writes s_now.
            s_now = s_now + 0.2;
            EXPECT_TRUE(BecomesDone(header));
        }
        // Runs for both plays. For the one already done it must add nothing to the log: the
        // expected events have no "stop" after "end".
        waveOutReset(device);
        waveOutUnprepareHeader(device, &header, sizeof(header));
        waveOutClose(device);
    }
    EXPECT_EQ(CapturedEvents(folder),
              (std::vector<std::string>{"play", "end", "play", "stop"}));
    std::string command = std::string("rm -rf ") + folder;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
