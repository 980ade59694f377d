/*
 * Checks SdlAudio by playing generated clips on an SDL audio driver and asking which voices still
 * sound. The fixture registers three clips for each test; play() then returns a voice number that
 * isPlaying(), setMuted() and stop() take, or -1 when nothing could be played. Clip lengths matter
 * because playback runs in real time: the short clips must end during a sleep, and the long one
 * must outlast its test. The last test builds its own object with a driver that does not exist.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_audio.h"
#include "test_support.h"

namespace tintaro::test {
namespace {

// Makes a sawtooth that climbs from 0 to 63 * 256 = 16128 and starts over every 64 samples, which
// stays within 16 bits. The size counts samples of all channels: 2 s at 44100 in stereo is 88200 *
// 2 = 176400.
std::vector<std::int16_t> tone(double seconds, int rate, int channels) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(seconds * rate) * channels);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>((i % 64) * 256);
    return pcm;
}

// The tests play on SDL's silent driver unless told otherwise, so they need no sound card.
Log* onDummyDriver(Log* log) {
    // The final 0 keeps a driver that is already set in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return log;
}

class SdlAudioTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!audio.available()) GTEST_SKIP() << "no audio driver";
        ASSERT_TRUE(audio.addClip("short", 44100, 2, tone(0.05, 44100, 2)));
        // A format unlike the device's is converted when registered.
        ASSERT_TRUE(audio.addClip("mono", 22050, 1, tone(0.05, 22050, 1)));
        ASSERT_TRUE(audio.addClip("long", 44100, 2, tone(2, 44100, 2)));
    }
    // The log must be declared before the audio object, which receives its address during
    // construction and is destroyed first. Passing it through onDummyDriver() sets the driver
    // before SdlAudio's constructor runs.
    Lines log;
    SdlAudio audio{onDummyDriver(&log)};
};

TEST_F(SdlAudioTest, OneShotsEndAndLoopsKeepPlaying) {
    for (const char* clip : {"short", "mono"}) {
        SCOPED_TRACE(clip);
        const int once = audio.play(clip, false, false);
        const int looped = audio.play(clip, true, false);
        ASSERT_GE(once, 0);
        ASSERT_NE(once, looped);
        EXPECT_TRUE(audio.isPlaying(once));
        // Eight times the 0.05 s length of the clips, so the single play has ended and the loop
        // has started over several times.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_FALSE(audio.isPlaying(once));
        EXPECT_TRUE(audio.isPlaying(looped));
        audio.stop(looped);
        EXPECT_FALSE(audio.isPlaying(looped));
    }
}

TEST_F(SdlAudioTest, MutingKeepsTheVoicePlaying) {
    // Both orders are tried: muting and then unmuting a voice, and the reverse for one that starts
    // muted.
    for (bool startMuted : {false, true}) {
        const int v = audio.play("long", false, startMuted);
        audio.setMuted(v, !startMuted);
        EXPECT_TRUE(audio.isPlaying(v));
        audio.setMuted(v, startMuted);
        EXPECT_TRUE(audio.isPlaying(v));
        audio.stop(v);
    }
}

// A voice number stands for one play, not for a channel. Once stopped, the old number must read as
// not playing, and using it must not touch the newer sound.
TEST_F(SdlAudioTest, AStaleVoiceCannotReachTheSoundThatReusedItsChannel) {
    const int old = audio.play("long", false, false);
    audio.stop(old);
    const int fresh = audio.play("long", false, false);
    audio.stop(old);
    audio.setMuted(old, true);
    EXPECT_FALSE(audio.isPlaying(old));
    EXPECT_TRUE(audio.isPlaying(fresh));
}

TEST_F(SdlAudioTest, ManyVoicesAtOnceEachGetAChannel) {
    std::vector<int> voices;
    for (int i = 0; i < 40; ++i)
        voices.push_back(audio.play("long", false, true));
    // Checked only after all 40 have started, so a later voice that took an earlier one's place
    // would be noticed.
    for (int v : voices)
        EXPECT_TRUE(audio.isPlaying(v)) << v;
    audio.stopAll();
    for (int v : voices)
        EXPECT_FALSE(audio.isPlaying(v));
}

TEST_F(SdlAudioTest, UnknownClipGivesNoVoice) {
    EXPECT_EQ(audio.play("nothing", false, false), -1);
    EXPECT_TRUE(log.has("nothing"));
    EXPECT_FALSE(audio.isPlaying(-1));
}

TEST(SdlAudio, WithoutADeviceItLogsAndStaysSilent) {
    const char* before = std::getenv("SDL_AUDIODRIVER");
    // The text is copied because the setenv() below may invalidate the pointer from getenv().
    // Afterwards the pointer serves only to tell whether the variable was set.
    const std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        Lines log;
        SdlAudio audio(&log);
        EXPECT_FALSE(audio.available());
        EXPECT_TRUE(log.has("sound is off"));
        EXPECT_FALSE(audio.addClip("short", 44100, 2, tone(0.05, 44100, 2)));
        const int v = audio.play("short", true, false);
        EXPECT_EQ(v, -1);
        audio.setMuted(v, true);
        audio.stop(v);
        EXPECT_FALSE(audio.isPlaying(v));
    }
    // The old state is put back, including being unset. A leftover driver name would survive
    // onDummyDriver(), which does not overwrite, and fixture tests run later would be skipped.
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace tintaro::test
