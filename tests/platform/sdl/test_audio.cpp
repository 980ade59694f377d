/*
 * Plays short generated WAV clips through SdlAudio and checks what callers can observe: voice
 * numbers, whether a voice still plays, when the device sleeps, and what gets logged. The fixture
 * writes its clips to a temporary folder and loads them before a test body runs, so tests start
 * from the names "short", "mono" and "long". A voice number returned by play is the handle for
 * later muting, stopping and querying, with -1 standing for no voice. Time reaches the sleep logic
 * only as the number passed to settle, so those tests jump ahead without waiting.
 */
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_audio.h"
#include "sound_baker/wav.h"
#include "test_support.h"

namespace tintaro::test {
namespace {

// Gives interleaved 16-bit samples of a rising ramp from 0 to 63 * 256 = 16128 that restarts after
// 64 values. The cast cuts to whole frames before multiplying by the channels, so a stereo buffer
// never ends in half a frame: 0.05 s at 44100 Hz in stereo is 2205 frames, 4410 samples.
std::vector<std::int16_t> tone(double seconds, int rate, int channels) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(seconds * rate) * channels);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>((i % 64) * 256);
    return pcm;
}

// A folder of WAV files for one test, removed after it.
struct WavDir {
    // The process id keeps test processes running side by side apart, and the counter separates
    // folders within one process.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("sdl_audio_test_" + std::to_string(::getpid()) + "_" + std::to_string(next++));
    WavDir() { std::filesystem::create_directories(path); }
    ~WavDir() {
        // With an error code, remove_all reports a failed deletion without throwing, which in a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // Returns the path even if writing failed; the failure is recorded but does not stop the test.
    std::string write(const std::string& name, int rate, int channels,
                      const std::vector<std::int16_t>& samples) const {
        std::string file = (path / (name + ".wav")).string();
        std::string error;
        EXPECT_TRUE(writeWav(file, rate, channels, samples, &error)) << error;
        return file;
    }
    static inline int next = 0;
};

// The tests play on SDL's silent driver unless told otherwise, so they need no sound card.
Log* onDummyDriver(Log* log) {
    // The final 0 leaves a driver already set in the environment in place.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return log;
}

// Member order matters: audio is built last because it takes the address of log, and is destroyed
// first, while log still exists. Passing that address through onDummyDriver sets the driver
// variable before the SdlAudio constructor runs.
class SdlAudioTest : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running.
        if (!audio.available()) GTEST_SKIP() << "no audio driver";
        ASSERT_TRUE(audio.loadClip("short", wavs.write("short", 44100, 2, tone(0.05, 44100, 2))));
        // A format unlike the device's is converted when registered.
        ASSERT_TRUE(audio.loadClip("mono", wavs.write("mono", 22050, 1, tone(0.05, 22050, 1))));
        ASSERT_TRUE(audio.loadClip("long", wavs.write("long", 44100, 2, tone(2, 44100, 2))));
    }
    WavDir wavs;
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
        // Eight times the 50 ms clip, so a loop that failed to repeat would have ended by now too.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_FALSE(audio.isPlaying(once));
        EXPECT_TRUE(audio.isPlaying(looped));
        audio.stop(looped);
        EXPECT_FALSE(audio.isPlaying(looped));
    }
}

TEST_F(SdlAudioTest, MutingKeepsTheVoicePlaying) {
    for (bool startMuted : {false, true}) {
        const int v = audio.play("long", false, startMuted);
        // Flips the starting state, and the later call flips it back, so both directions are
        // covered from either start.
        audio.setMuted(v, !startMuted);
        EXPECT_TRUE(audio.isPlaying(v));
        audio.setMuted(v, startMuted);
        EXPECT_TRUE(audio.isPlaying(v));
        audio.stop(v);
    }
}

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
    // Forty is well above the 8 channels SDL_mixer allocates by default, and the 2 s clip keeps
    // early voices from ending before the check.
    std::vector<int> voices;
    voices.reserve(40);
    for (int i = 0; i < 40; ++i)
        voices.push_back(audio.play("long", false, true));
    for (int v : voices)
        EXPECT_TRUE(audio.isPlaying(v)) << v;
    audio.stopAll();
    for (int v : voices)
        EXPECT_FALSE(audio.isPlaying(v));
}

// Silent for a while, the device closes; muted loops carry on as far as callers see, and the
// first audible sound or unmute opens it again and is heard at once.
TEST_F(SdlAudioTest, TheDeviceSleepsWhileNothingIsHeardAndWakesForTheNextSound) {
    const int music = audio.play("long", true, true);
    const int oneShot = audio.play("long", false, true);
    // The first quiet call starts the countdown and returns the time at which settle wants to be
    // called again.
    EXPECT_EQ(audio.settle(10), 10 + SdlAudio::kSleepAfter) << "asks to look again then";
    audio.settle(10 + SdlAudio::kSleepAfter / 2);
    EXPECT_FALSE(audio.asleep()) << "not quiet long enough";
    // Infinity means there is no later moment to look for.
    EXPECT_EQ(audio.settle(10 + SdlAudio::kSleepAfter), std::numeric_limits<double>::infinity());
    ASSERT_TRUE(audio.asleep());
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0) << "no device open, so no mixing thread";
    EXPECT_TRUE(audio.isPlaying(music));
    // Sleep ends a muted one-shot for good, while a muted loop still counts as playing.
    EXPECT_FALSE(audio.isPlaying(oneShot));
    const int mutedClick = audio.play("short", false, true);
    EXPECT_TRUE(audio.asleep()) << "a muted one-shot needs no device";
    EXPECT_FALSE(audio.isPlaying(mutedClick));

    audio.setMuted(music, false);
    EXPECT_FALSE(audio.asleep());
    EXPECT_NE(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(audio.isPlaying(music));
    audio.settle(100);
    audio.settle(200);
    EXPECT_FALSE(audio.asleep()) << "audible music keeps it awake";

    audio.setMuted(music, true);
    // The quiet time counts anew from 300, after the mute, so a second full kSleepAfter has to
    // pass.
    audio.settle(300);
    audio.settle(300 + SdlAudio::kSleepAfter);
    ASSERT_TRUE(audio.asleep());
    const int click = audio.play("short", false, false);
    EXPECT_FALSE(audio.asleep());
    EXPECT_TRUE(audio.isPlaying(click));
    // The reopened device must also bring back the loop that was muted when it slept.
    EXPECT_TRUE(audio.isPlaying(music));
    audio.stop(music);
    EXPECT_FALSE(audio.isPlaying(music));
}

// Music alone never ends by itself, so a still screen with music playing is not woken to look;
// a one-shot beside it is looked at until it ends.
TEST_F(SdlAudioTest, OnlyAOneShotsEndIsLookedFor) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    audio.play("long", true, false);
    EXPECT_EQ(audio.settle(10), kNever);
    const int click = audio.play("long", false, false);
    EXPECT_LT(audio.settle(11), 12) << "a one-shot's end is looked for";
    audio.stop(click);
    EXPECT_EQ(audio.settle(12), kNever);
    EXPECT_FALSE(audio.asleep()) << "the music is heard";
}

TEST_F(SdlAudioTest, UnknownClipGivesNoVoice) {
    EXPECT_EQ(audio.play("nothing", false, false), -1);
    EXPECT_TRUE(log.has("nothing"));
    EXPECT_FALSE(audio.isPlaying(-1));
}

TEST_F(SdlAudioTest, AClipTheBuildMadeLoadsAndPlays) {
    const std::string baked = std::string(TINTARO_SOUND_DIR) + "/click.wav";
    ASSERT_TRUE(audio.loadClip("click", baked)) << testing::PrintToString(log.lines);
    const int v = audio.play("click", false, false);
    EXPECT_GE(v, 0);
    EXPECT_TRUE(audio.isPlaying(v));
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
}

// Each damaged file is logged with the clip's name and file, gives no clip, and what played
// under that name before keeps playing; nothing else is disturbed.
TEST_F(SdlAudioTest, AMissingOrDamagedFileIsLoggedAndThatClipStaysSilent) {
    std::vector<char> good;
    {
        std::ifstream in(wavs.write("good", 44100, 2, tone(0.5, 44100, 2)), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // 44 bytes is the size of a plain PCM WAV header, so this proves there is sample data to cut.
    ASSERT_GT(good.size(), 44u);
    const auto cut = [&](std::size_t n) {
        return std::vector<char>(good.begin(), good.begin() + n);
    };
    std::vector<char> badFormat = good;
    // Byte 20 is the low byte of the format tag when the fmt chunk directly follows the 12-byte
    // RIFF header.
    badFormat[20] = 9;  // a coding no reader knows
    struct Case {
        const char* what;
        std::vector<char> bytes;
        bool write = true;
    } cases[] = {
        {"missing", {}, false},
        {"empty", {}},
        {"not a WAV", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"cut inside the header", cut(30)},
        {"data cut short", cut(good.size() - 1000)},
        {"unknown coding", badFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = (wavs.path / "damaged.wav").string();
        std::filesystem::remove(file);
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before loadClip opens it.
        if (c.write)
            std::ofstream(file, std::ios::binary)
                .write(c.bytes.data(), std::streamsize(c.bytes.size()));
        // Otherwise a message from the previous case could satisfy the check below.
        log.lines.clear();
        EXPECT_FALSE(audio.loadClip("damaged", file));
        EXPECT_FALSE(audio.hasClip("damaged"));

        EXPECT_TRUE(log.has("damaged") && log.has(file)) << testing::PrintToString(log.lines);
        EXPECT_EQ(audio.play("damaged", false, false), -1);
        // Loading the bad file under a name SetUp already filled must fail and leave the earlier
        // clip playable.
        EXPECT_FALSE(audio.loadClip("short", file));
        const int v = audio.play("short", false, true);
        EXPECT_TRUE(audio.isPlaying(v));
        audio.stop(v);
    }
}

TEST(SdlAudio, WithoutADeviceItLogsAndStaysSilent) {
    const char* before = std::getenv("SDL_AUDIODRIVER");
    // Copied because a later setenv may invalidate the pointer getenv returned.
    const std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        Lines log;
        SdlAudio audio(&log);
        EXPECT_FALSE(audio.available());
        EXPECT_TRUE(log.has("sound is off"));
        WavDir wavs;
        EXPECT_FALSE(audio.loadClip("short", wavs.write("short", 44100, 2, tone(0.05, 44100, 2))));
        const int v = audio.play("short", true, false);
        EXPECT_EQ(v, -1);
        // Callers may pass the -1 from a failed play straight on to these calls.
        audio.setMuted(v, true);
        audio.stop(v);
        EXPECT_FALSE(audio.isPlaying(v));
    }
    // Without restoring, onDummyDriver would keep the bogus name, since it does not overwrite, and
    // later fixture tests in this process would be skipped.
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace tintaro::test
