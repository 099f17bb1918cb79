// halvex-win's audio clip over the wave-out device: the loudness words and
// what they read back as, no loudness while a clip plays, the samples put
// into the device's own form, a clip that ends when its header is done, a
// second clip while one plays, a looping clip, the end of the current
// clip with the clip, and no device at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/media/audio_clip.h"
#include "platform/shared/media/media_clock.h"
#include "platform/windows/standin/win_wave_out.h"

namespace {

std::atomic<double> s_now{10.0};
double ManualNow(void) { return s_now.load(); }

// The left word of the device's volume, read through a handle of its own.
DWORD DeviceVolumeWord() {
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, 0) != MMSYSERR_NOERROR)
        return 0xDEAD;
    DWORD volume = 0;
    waveOutGetVolume(device, &volume);
    waveOutClose(device);
    return volume;
}

// A clip of signed 8-bit mono samples at 8000 per second.
KvAudioClip *SignedClip(size_t bytes) {
    KvAudioClip *clip = new KvAudioClip();
    clip->size = uint32_t(bytes);
    clip->samples = new uint8_t[bytes];
    for (size_t i = 0; i < bytes; i++)
        clip->samples[i] = uint8_t(i % 2 == 0 ? 0x40 : 0xC0);
    clip->format = kKvAudioFormatSignedBigEndian;
    clip->channels = 1;
    clip->sampleSize = 1;
    clip->rate = 8000;
    return clip;
}

// The playing thread sees the clock within a few milliseconds.
bool StopsPlaying(KvAudioClip &clip) {
    for (int i = 0; i < 400; i++) {
        if (!clip.play())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class WinAudioClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("HALVEX_STANDIN_WAVE_OUT");
        KvStandinWaveOutResetDevice();
        s_now = 10.0;
        KvStandinMediaClockInstall(ManualNow);
        KvAudioClipSetLooping(false);
    }
    void TearDown() override {
        KvAudioStopCurrentClip();
        KvStandinMediaClockInstall(nullptr);
        unsetenv("HALVEX_STANDIN_WAVE_OUT");
        KvStandinWaveOutResetDevice();
        KvAudioClipSetPlayStoppedTarget(nullptr);
    }
};

TEST_F(WinAudioClipTest, LoudnessIsTheDevicesVolumeWord) {
    struct Case {
        uint32_t set;
        DWORD word;
        uint32_t read;
    } cases[] = {{100, 65535, 100}, {50, 32767, 50}, {0, 0, 1}, {1, 655, 1}, {99, 64879, 99}, {150, 65535, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        KvAudioClipSetPlayLoudness(c.set);
        EXPECT_EQ(DeviceVolumeWord(), c.word * 65537);
        EXPECT_EQ(KvAudioClipGetPlayLoudness(), c.read);
    }
}

TEST_F(WinAudioClipTest, ClipPlaysInTheDevicesFormUntilItsHeaderIsDone) {
    KvAudioClip *clip = SignedClip(8000); // one second
    clip->setLoudness(50);
    KvAudioClipSetPlaying(clip);
    ASSERT_TRUE(clip->play());
    EXPECT_EQ(clip->format, kKvAudioFormatUnsignedLittleEndian);
    EXPECT_EQ(clip->samples[0], 0xC0);
    EXPECT_EQ(clip->samples[1], 0x40);
    EXPECT_EQ(clip->playCount, 1u);
    // The device is taken while it plays; it sounds at the clip's loudness.
    EXPECT_EQ(KvAudioClipGetPlayLoudness(), 0u);
    EXPECT_TRUE(clip->play());
    s_now = 10.5;
    EXPECT_TRUE(clip->play());
    s_now = 11.0;
    EXPECT_TRUE(StopsPlaying(*clip));
    EXPECT_EQ(clip->playCount, 1u);
    EXPECT_EQ(KvAudioClipGetPlayLoudness(), 50u);
    KvAudioClipSetPlaying(nullptr);
    delete clip;
}

TEST_F(WinAudioClipTest, SecondClipWhileOnePlaysOpensNothingNew) {
    KvAudioClip *first = SignedClip(8000);
    KvAudioClip *second = SignedClip(800);
    KvAudioClipSetPlaying(first);
    ASSERT_TRUE(first->play());
    EXPECT_TRUE(second->play());
    EXPECT_EQ(second->playCount, 0u);
    EXPECT_EQ(second->format, kKvAudioFormatSignedBigEndian);
    delete second;
    // Another clip's going leaves the device to the one sounding.
    EXPECT_TRUE(first->play());
    delete first;
    EXPECT_EQ(KvAudioClipGetPlaying(), nullptr);
    EXPECT_NE(KvAudioClipGetPlayLoudness(), 0u);
}

TEST_F(WinAudioClipTest, LoopingClipSoundsUntilStopped) {
    KvAudioClip *clip = SignedClip(800);
    KvAudioClipSetLooping(true);
    KvAudioClipSetPlaying(clip);
    ASSERT_TRUE(clip->play());
    s_now = 100.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(clip->play());
    KvAudioStopCurrentClip();
    EXPECT_EQ(KvAudioClipGetPlaying(), nullptr);
    EXPECT_NE(KvAudioClipGetPlayLoudness(), 0u);
    delete clip;
}

TEST_F(WinAudioClipTest, WithoutADeviceNothingPlays) {
    setenv("HALVEX_STANDIN_WAVE_OUT", "none", 1);
    KvAudioClip *clip = SignedClip(8000);
    KvAudioClipSetPlaying(clip);
    EXPECT_FALSE(clip->play());
    EXPECT_EQ(clip->playCount, 0u);
    // Only a play that reached the device records the stack to tell.
    EXPECT_EQ(KvAudioClipGetPlayStoppedTarget(), nullptr);
    EXPECT_EQ(KvAudioClipGetPlayLoudness(), 0u);
    KvAudioClipSetPlaying(nullptr);
    delete clip;
}

} // namespace
