/*
 * Tests sound synthesis from JSON recipes in memory, the pitch of note names, and the WAV files
 * made from the results. Waveform checks read through sampleAt, which treats a clip as an endless
 * loop, so the join between end and start can be measured like any other spot. The shipped kit is
 * loaded once and shared, while the fault tests build small kits of their own from text. Tests
 * that write files use temporary folders named with the process id.
 */
#include "sound_baker/sound_kit.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sound_baker/synth.h"
#include "sound_baker/wav.h"

namespace tintaro {
namespace {

const SoundKit& shipped() {
    // Built on the first call and then shared read-only. The result of load is not looked at here;
    // recipe faults surface through kit.errors() in the first test.
    static const SoundKit kit = [] {
        SoundKit k;
        k.load(std::string(TINTARO_ASSET_DIR) + "/sounds.json");
        return k;
    }();
    return kit;
}

int sampleAt(const Clip& c, long frame, int channel) {
    const long n = long(c.frames());
    // The remainder of a negative number is negative in C++, so n is added before the second one:
    // with n = 100, frame -1 becomes 99. An empty clip would divide by zero.
    frame = ((frame % n) + n) % n;
    // Samples are interleaved left and right, so this holds for stereo clips only.
    return c.samples[std::size_t(frame) * 2 + std::size_t(channel)];
}

TEST(SoundKitTest, ShippedClipsHaveTheirLengthsAndFormat) {
    const SoundKit& kit = shipped();
    // Listing each error without stopping shows all recipe faults in one run.
    for (const std::string& e : kit.errors())
        ADD_FAILURE() << e;
    struct Case {
        const char* name;
        double minSeconds, maxSeconds;
        bool loops;
    } cases[] = {
        {"click", 0.01, 0.15, false}, {"pick", 0.05, 0.4, false}, {"pour", 0.6, 1.0, false},
        {"complete", 0.3, 2, false},  {"win", 0.8, 4, false},     {"music", 30, 120, true},
    };
    for (const Case& c : cases) {
        const Clip* clip = kit.find(c.name);
        ASSERT_NE(clip, nullptr) << c.name;
        EXPECT_EQ(clip->sampleRate, 44100);
        EXPECT_EQ(clip->channels, 2);
        EXPECT_EQ(clip->samples.size() % 2, 0u);
        EXPECT_GE(clip->seconds(), c.minSeconds) << c.name;
        EXPECT_LE(clip->seconds(), c.maxSeconds) << c.name;
        EXPECT_EQ(clip->loops, c.loops) << c.name;
    }
}

TEST(SoundKitTest, ClipsAreAudibleNeverClipAndEndQuietly) {
    for (const Clip& c : shipped().clips()) {
        int peak = 0;
        // As an int, the magnitude of -32768 fits, which it would not in 16 bits.
        for (std::int16_t s : c.samples)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 3000) << c.name;
        EXPECT_LT(peak, 32767) << c.name;
        // A one-shot clip must begin and end near zero or it would click; a loop has to join up
        // with itself instead, which expectSeamless checks.
        if (c.loops) continue;
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_LT(std::abs(sampleAt(c, 0, ch)), 200) << c.name;
            EXPECT_LT(std::abs(sampleAt(c, -1, ch)), 200) << c.name;
        }
    }
}

// Across the loop point the wave goes on as it does everywhere else: the jump and the change of
// slope there are no bigger than the largest found inside the clip.
void expectSeamless(const Clip& c) {
    // The limits below come from inside the clip, so there must be enough frames to measure them.
    ASSERT_GT(c.frames(), 4u);
    for (int ch = 0; ch < 2; ++ch) {
        long maxStep = 0, maxBend = 0;
        // The three-frame window stays inside the clip, so the join never contributes to the
        // limits it is judged by.
        for (long i = 1; i + 1 < long(c.frames()); ++i) {
            const long a = sampleAt(c, i - 1, ch), b = sampleAt(c, i, ch),
                       d = sampleAt(c, i + 1, ch);
            maxStep = std::max(maxStep, std::abs(d - b));
            // The second difference measures a bend: the straight run 0, 10, 20 gives 0, the
            // corner 0, 10, 0 gives 20.
            maxBend = std::max(maxBend, std::abs(d - 2 * b + a));
        }
        const long last = sampleAt(c, -1, ch), first = sampleAt(c, 0, ch),
                   second = sampleAt(c, 1, ch);
        EXPECT_LE(std::abs(first - last), maxStep) << c.name << " channel " << ch;
        EXPECT_LE(std::abs(second - 2 * first + last), maxBend) << c.name << " channel " << ch;
        // And in absolute terms: a click would be a step of thousands.
        EXPECT_LT(std::abs(first - last), 1500) << c.name;
    }
}

TEST(SoundKitTest, MusicLoopsWithoutASeam) {
    const Clip* music = shipped().find("music");
    ASSERT_NE(music, nullptr);
    expectSeamless(*music);
}

TEST(SoundKitTest, NotesRingingPastTheEndOfALoopContinueAtItsStart) {
    // A long low note starts just before the end; without wrapping the loop would jump from
    // full level to silence.
    SoundKit kit;
    // The note runs from 0.8 for 0.5 seconds, so about 0.3 seconds of it fall past the one-second
    // end and must be added at the start.
    ASSERT_TRUE(kit.loadText(R"({"clips": [{"name": "l", "loop": true, "length": 1,
        "echo": {"delay": 0.3, "feedback": 0.5, "mix": 0.5},
        "voices": [{"wave": "sine", "freq": 110, "at": 0.8, "dur": 0.5, "env": [0.05, 0, 1, 0.1]}]}]})"));
    const Clip& c = *kit.find("l");
    // Two frames are summed because a sine may be crossing zero at one of them. At 110 Hz a period
    // is about 401 frames, so 100 frames later it is near a peak.
    EXPECT_GT(std::abs(sampleAt(c, 0, 0)) + std::abs(sampleAt(c, 100, 0)), 500);
    expectSeamless(c);
}

TEST(SoundKitTest, FaultyClipIsReportedAndOthersStillMade) {
    struct Case {
        const char* clip;
        const char* want;
    } cases[] = {
        {R"({"name": "bad", "voices": [{"wave": "organ"}]})", "unknown wave \"organ\""},
        {R"({"name": "bad", "voices": [{"note": "H4"}]})", "bad note \"H4\""},
        {R"({"name": "bad", "voices": [{"instrument": "harp"}]})", "unknown instrument \"harp\""},
        {R"({"name": "bad", "voices": [{"env": [0.1, 0.1]}]})", "env is"},
        {R"({"name": "bad", "voices": [{"volume": 1}]})", "unknown voice key \"volume\""},
        {R"({"name": "bad", "tracks": [{"notes": "C4/x"}]})", "bad length in \"C4/x\""},
        {R"({"name": "bad", "voices": []})", "no voices or tracks"},
        {R"({"name": "bad", "length": 500, "voices": [{}]})", "length must be"},
        {R"({"name": "ok", "voices": [{}]})", "already made"},
    };
    // A good clip named "ok" stands before the faulty one. In the last row the second clip takes
    // that same name, and the first must survive. loadText returns false even though a clip was
    // made.
    for (const Case& c : cases) {
        SoundKit kit;
        const std::string text =
            std::string(R"({"clips": [{"name": "ok", "voices": [{"dur": 0.05}]}, )") + c.clip +
            "]}";
        EXPECT_FALSE(kit.loadText(text, "s.json"));
        // Exactly one error, so a fault neither repeats nor spreads to the good clip; the
        // assertion also guards the index below.
        ASSERT_EQ(kit.errors().size(), 1u) << c.want;
        const std::string& e = kit.errors()[0];
        EXPECT_NE(e.find("s.json: clip '"), std::string::npos) << e;
        EXPECT_NE(e.find(c.want), std::string::npos) << e;
        EXPECT_NE(kit.find("ok"), nullptr) << c.want;
    }
    // Text cut off in the middle yields no clips at all, so the one error concerns the JSON as a
    // whole.
    SoundKit broken;
    EXPECT_FALSE(broken.loadText("{\"clips\": [", "s.json"));
    ASSERT_EQ(broken.errors().size(), 1u);
    EXPECT_NE(broken.errors()[0].find("bad JSON"), std::string::npos);
}

TEST(SoundKitTest, TrackNotesFollowTempoAndPitch) {
    // Two beats at 120 a minute last one second; the note's pitch shows in its zero crossings.
    SoundKit kit;
    ASSERT_TRUE(kit.loadText(R"({"clips": [{"name": "t", "tempo": 120, "beats": 2,
        "tracks": [{"wave": "sine", "env": [0.001, 0, 1, 0.001], "legato": 1, "notes": "A4/2"}]}]})"));
    const Clip& c = *kit.find("t");
    EXPECT_NEAR(c.seconds(), 1.0, 1e-3);
    int crossings = 0;
    // Starting at frame 1000 skips the attack, about 44 frames. A sine changes sign twice a
    // period, so half a second at 440 Hz gives 440 * 0.5 * 2 = 440 crossings, with 2 allowed for
    // the edges of the window.
    for (long i = 1000; i < 1000 + 44100 / 2; ++i) {
        crossings += (sampleAt(c, i - 1, 0) < 0) != (sampleAt(c, i, 0) < 0);
    }
    EXPECT_NEAR(crossings, 440, 2);  // half a second of 440 Hz
}

TEST(SynthTest, NoteNamesGiveEqualTemperedPitch) {
    struct Case {
        const char* name;
        float hz;
    } cases[] = {{"A4", 440},       {"C4", 261.626f}, {"A#4", 466.164f},
                 {"Bb4", 466.164f}, {"C-1", 8.176f},  {"G9", 12543.9f}};
    for (const Case& c : cases) {
        const auto f = synth::noteFrequency(c.name);
        ASSERT_TRUE(f) << c.name;
        // The tolerance grows with the pitch, 0.044 Hz at A4, far below the six percent or so
        // between semitones.
        EXPECT_NEAR(*f, c.hz, c.hz * 1e-4f) << c.name;
    }
    // Refused are an empty name, a missing octave, a letter outside A to G, an octave of 10 and a
    // stray character.
    for (const char* bad : {"", "A", "H4", "C#", "C10", "Cx4"}) {
        EXPECT_FALSE(synth::noteFrequency(bad)) << bad;
    }
}

// The files the build wrote are what the synthesiser makes, sample for sample, as any WAV reader
// sees them.
TEST(SoundBakerTest, BakedFilesHoldExactlyTheSynthesisedSamples) {
    const SoundKit& kit = shipped();
    // Without this an empty kit would pass, since the loop would check nothing.
    ASSERT_FALSE(kit.clips().empty());
    for (const Clip& c : kit.clips()) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(TINTARO_SOUND_DIR) + "/" + c.name + ".wav";
        SDL_AudioSpec got{};
        Uint8* data = nullptr;
        Uint32 bytes = 0;
        ASSERT_NE(SDL_LoadWAV(path.c_str(), &got, &data, &bytes), nullptr) << SDL_GetError();
        EXPECT_EQ(got.freq, c.sampleRate);
        EXPECT_EQ(got.channels, c.channels);
        EXPECT_EQ(got.format, AUDIO_S16LSB);
        // SDL owns the loaded buffer, so the samples are copied out before it is freed. Two bytes
        // make one sample.
        std::vector<std::int16_t> read(bytes / 2);
        std::memcpy(read.data(), data, read.size() * 2);
        SDL_FreeWAV(data);
        // WAV samples are little-endian, so a big-endian machine must swap them before comparing.
        if (SDL_BYTEORDER == SDL_BIG_ENDIAN)
            for (std::int16_t& s : read)
                s = std::int16_t(SDL_Swap16(std::uint16_t(s)));
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole clips; the two counts
        // are shown instead.
        EXPECT_TRUE(read == c.samples)
            << read.size() << " samples read, " << c.samples.size() << " made";
    }
}

TEST(SoundBakerTest, AFailedWriteReportsAndLeavesNoFile) {
    const std::vector<std::int16_t> samples(64, 100);
    const auto dir =
        std::filesystem::temp_directory_path() / ("sound_baker_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        std::string path;
        int rate, channels;
    } cases[] = {
        {(dir / "no-such-folder" / "a.wav").string(), 44100, 2},
        {(dir / "b.wav").string(), 0, 2},
        {(dir / "c.wav").string(), 44100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(writeWav(c.path, c.rate, c.channels, samples, &error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(c.path));
        // The temporary name must be gone as well, so a failed write leaves nothing half done.
        EXPECT_FALSE(std::filesystem::exists(c.path + ".part"));
    }
    std::string error;
    EXPECT_TRUE(writeWav((dir / "d.wav").string(), 22050, 1, samples, &error)) << error;
    // A 44-byte header and 64 samples of 2 bytes, 128 in all.
    EXPECT_EQ(std::filesystem::file_size(dir / "d.wav"), 44u + 128u);
    std::filesystem::remove_all(dir);
}

// The build stops on a faulty recipe, naming it, yet every good clip is written; a clip's name
// never reaches outside the folder.
TEST(SoundBakerTest, AFaultyRecipeFailsTheBakeAndTheGoodClipsAreStillWritten) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("sound_baker_run_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "out");
    const std::string tone = R"("voices": [{"wave": "sine", "freq": 440, "at": 0, "dur": 0.02}])";
    struct Case {
        const char* what;
        std::string clips, error;
    } cases[] = {
        {"bad wave", R"({"name": "bad", "voices": [{"wave": "hum"}]})", "clip 'bad'"},
        {"name with a path", R"({"name": "../escaped", )" + tone + "}", "clip '../escaped'"},
        {"twice the same name", R"({"name": "good", )" + tone + "}", "already made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the results stops a good.wav from an earlier case from passing this one. The
        // folder is not made again, so the baker has to create it.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::remove(dir / "escaped.wav");
        const auto recipe = dir / "sounds.json";
        // The stream is a temporary, closed at the end of this statement, so the recipe is
        // complete on disk before the command reads it.
        std::ofstream(recipe) << R"({"clips": [{"name": "good", )" << tone << "}, " << c.clips
                              << "]}";
        const std::string command = std::string(TINTARO_SOUND_BAKER) + " " + recipe.string() + " " +
                                    (dir / "out").string() + " 2> " + (dir / "err.txt").string();
        EXPECT_NE(std::system(command.c_str()), 0);
        std::ifstream err(dir / "err.txt");
        const std::string said{std::istreambuf_iterator<char>(err), {}};
        EXPECT_NE(said.find(c.error), std::string::npos) << said;
        EXPECT_TRUE(std::filesystem::exists(dir / "out" / "good.wav"));
        // "../escaped" seen from the out folder would land here, one level up.
        EXPECT_FALSE(std::filesystem::exists(dir / "escaped.wav"));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tintaro
