/*
 * Tests the sound kit from recipe text to finished WAV files, using GoogleTest. Some tests load
 * the shipped sounds.json once and share the resulting kit, while others build small kits from
 * inline JSON, so a single note, loop or fault can be judged alone. The baker tests then read the
 * WAV files back through SDL, or run the baker program on a temporary recipe, and compare the
 * results with what the kit makes in memory. The loudness meter is first held against signals
 * whose reading can be worked out by hand, because other tests rely on it to judge clips. Samples
 * are interleaved stereo almost throughout, so frame i lies at indices 2i and 2i+1.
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
#include <numbers>
#include <string>
#include <vector>

#include "sound_baker/loudness.h"
#include "sound_baker/synth.h"
#include "sound_baker/wav.h"

namespace tintaro {
namespace {

// The kit is built on the first call and shared by reference afterwards, so tests must treat it as
// read-only. The result of load is not looked at here; a recipe fault shows through errors(),
// which the first test prints.
const SoundKit& shipped() {
    static const SoundKit kit = [] {
        SoundKit k;
        k.load(std::string(TINTARO_ASSET_DIR) + "/sounds.json");
        return k;
    }();
    return kit;
}

// Reads one channel of a stereo clip with the frame number wrapped into range, so -1 is the last
// frame and frames() is the first again. C++ gives a negative remainder for a negative frame,
// hence the added n: with 10 frames, -1 % 10 is -1, then 9. The clip must hold at least one frame
// because n is the divisor.
int sampleAt(const Clip& c, long frame, int channel) {
    const long n = long(c.frames());
    frame = ((frame % n) + n) % n;
    return c.samples[std::size_t(frame) * 2 + std::size_t(channel)];
}

TEST(SoundKitTest, ShippedClipsHaveTheirLengthsAndFormat) {
    const SoundKit& kit = shipped();
    // Each load error becomes a failure of its own without ending the test, so one run lists all
    // the faulty recipes.
    for (const std::string& e : kit.errors())
        ADD_FAILURE() << e;
    // Lengths are ranges, not exact values, so a recipe can be tuned without touching the test.
    // Only the music is expected to loop.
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
        // A missing clip ends the whole test here, since the checks below dereference the pointer.
        ASSERT_NE(clip, nullptr) << c.name;
        EXPECT_EQ(clip->sampleRate, 44100);
        EXPECT_EQ(clip->channels, 2);
        // Two channels need an even number of samples; an odd count would mean a last frame with
        // only its left half.
        EXPECT_EQ(clip->samples.size() % 2, 0u);
        EXPECT_GE(clip->seconds(), c.minSeconds) << c.name;
        EXPECT_LE(clip->seconds(), c.maxSeconds) << c.name;
        EXPECT_EQ(clip->loops, c.loops) << c.name;
    }
}

TEST(SoundKitTest, ClipsAreAudibleNeverClipAndEndQuietly) {
    for (const Clip& c : shipped().clips()) {
        int peak = 0;
        // Widening to int first matters for -32768, whose absolute value does not fit in 16 bits.
        // As an int it gives 32768 and fails the check against 32767.
        for (std::int16_t s : c.samples)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 3000) << c.name;
        EXPECT_LT(peak, 32767) << c.name;
        // A loop has no silent ends to check, since its last frame runs on into its first.
        if (c.loops) continue;
        for (int ch = 0; ch < 2; ++ch) {
            // A one-shot that began or ended far from zero would be heard as a click, so the first
            // and last frame of both channels must stay under 200 of 32767.
            EXPECT_LT(std::abs(sampleAt(c, 0, ch)), 200) << c.name;
            EXPECT_LT(std::abs(sampleAt(c, -1, ch)), 200) << c.name;
        }
    }
}

// Across the loop point the wave goes on as it does everywhere else: the jump and the change of
// slope there are no bigger than the largest found inside the clip.
void expectSeamless(const Clip& c) {
    // An ASSERT in a helper returns from the helper only, so the calling test would carry on after
    // it.
    ASSERT_GT(c.frames(), 4u);
    for (int ch = 0; ch < 2; ++ch) {
        long maxStep = 0, maxBend = 0;
        // Stops one short of the last frame so that i + 1 never wraps; otherwise the seam would be
        // counted among the steps it is measured against.
        for (long i = 1; i + 1 < long(c.frames()); ++i) {
            const long a = sampleAt(c, i - 1, ch), b = sampleAt(c, i, ch),
                       d = sampleAt(c, i + 1, ch);
            maxStep = std::max(maxStep, std::abs(d - b));
            // The second difference measures how sharply the slope turns. Samples 0, 10, 20 give
            // 20 - 20 + 0 = 0, a straight line, while 0, 10, 0 give 0 - 20 + 0, a bend of 20.
            maxBend = std::max(maxBend, std::abs(d - 2 * b + a));
        }
        // The three frames that straddle the loop point: -1 wraps to the end, then the first two
        // frames follow.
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
    // The note runs from 0.8 to 1.3 s in a loop of one second, so its last 0.3 s must be added at
    // the start. The echo, 0.3 s later again, has to wrap in the same way.
    ASSERT_TRUE(kit.loadText(R"({"clips": [{"name": "l", "loop": true, "length": 1,
        "echo": {"delay": 0.3, "feedback": 0.5, "mix": 0.5},
        "voices": [{"wave": "sine", "freq": 110, "at": 0.8, "dur": 0.5, "env": [0.05, 0, 1, 0.1]}]}]})"));
    const Clip& c = *kit.find("l");
    // Two frames are read because one alone might fall on a zero crossing. At 110 Hz a cycle takes
    // about 401 frames, so 100 frames is roughly a quarter cycle: when one sample is near zero,
    // the other is near a crest.
    EXPECT_GT(std::abs(sampleAt(c, 0, 0)) + std::abs(sampleAt(c, 100, 0)), 500);
    expectSeamless(c);
}

TEST(SoundKitTest, FaultyClipIsReportedAndOthersStillMade) {
    // Each clip holds one fault, and want is a fragment of the message it must give. The last case
    // is a sound recipe whose only fault is repeating the name of the good clip.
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
    for (const Case& c : cases) {
        SoundKit kit;
        // The good clip comes first and the faulty one second, so the duplicate case tests that
        // the earlier clip is kept.
        const std::string text =
            std::string(R"({"clips": [{"name": "ok", "voices": [{"dur": 0.05}]}, )") + c.clip +
            "]}";
        EXPECT_FALSE(kit.loadText(text, "s.json"));
        // Exactly one error: a fault must neither be lost nor set off further messages. The ASSERT
        // also guards the index into errors() below.
        ASSERT_EQ(kit.errors().size(), 1u) << c.want;
        const std::string& e = kit.errors()[0];
        // The label passed to loadText must lead into the clip's name, so that a message points to
        // both the file and the clip.
        EXPECT_NE(e.find("s.json: clip '"), std::string::npos) << e;
        EXPECT_NE(e.find(c.want), std::string::npos) << e;
        EXPECT_NE(kit.find("ok"), nullptr) << c.want;
    }
    // Text that ends in mid-array cannot be split into clips at all, so the fault is reported once
    // for the whole file.
    SoundKit broken;
    EXPECT_FALSE(broken.loadText("{\"clips\": [", "s.json"));
    ASSERT_EQ(broken.errors().size(), 1u);
    EXPECT_NE(broken.errors()[0].find("bad JSON"), std::string::npos);
}

TEST(SoundKitTest, TrackNotesFollowTempoAndPitch) {
    // Two beats at 120 a minute last one second; the note's pitch shows in its zero crossings.
    SoundKit kit;
    // The note A4/2 lasts two beats of half a second each. The attack and release of 1 ms keep the
    // level steady over nearly the whole clip.
    ASSERT_TRUE(kit.loadText(R"({"clips": [{"name": "t", "tempo": 120, "beats": 2,
        "tracks": [{"wave": "sine", "env": [0.001, 0, 1, 0.001], "legato": 1, "notes": "A4/2"}]}]})"));
    const Clip& c = *kit.find("t");
    EXPECT_NEAR(c.seconds(), 1.0, 1e-3);
    int crossings = 0;
    // Starts at frame 1000, well past the attack of about 44 frames, and covers 22050 frames. That
    // is 220 cycles at 440 Hz with two crossings each, so 440; the tolerance allows for where the
    // window cuts the wave.
    for (long i = 1000; i < 1000 + 44100 / 2; ++i) {
        // Zero counts as positive, so a wave that passes through an exact zero sample is counted
        // once and not twice.
        crossings += (sampleAt(c, i - 1, 0) < 0) != (sampleAt(c, i, 0) < 0);
    }
    EXPECT_NEAR(crossings, 440, 2);  // half a second of 440 Hz
}

TEST(SynthTest, NoteNamesGiveEqualTemperedPitch) {
    // A#4 and Bb4 name the same pitch and must agree. C-1 and G9 are the far ends tried here, and
    // C-1 also shows that the minus sign is read as part of the octave.
    struct Case {
        const char* name;
        float hz;
    } cases[] = {{"A4", 440},       {"C4", 261.626f}, {"A#4", 466.164f},
                 {"Bb4", 466.164f}, {"C-1", 8.176f},  {"G9", 12543.9f}};
    for (const Case& c : cases) {
        const auto f = synth::noteFrequency(c.name);
        ASSERT_TRUE(f) << c.name;
        // The tolerance grows with the pitch, 0.01 percent of it, which is 0.044 Hz at A4.
        // Neighbouring semitones lie about 6 percent apart, so a wrong note cannot pass.
        EXPECT_NEAR(*f, c.hz, c.hz * 1e-4f) << c.name;
    }
    // Rejected are an empty name, a missing octave with and without a sharp, a letter outside the
    // scale, an octave out of range and an unknown accidental.
    for (const char* bad : {"", "A", "H4", "C#", "C10", "Cx4"}) {
        EXPECT_FALSE(synth::noteFrequency(bad)) << bad;
    }
}

// A clip file the build wrote, as SDL reads it.
struct BakedFile {
    SDL_AudioSpec format{};
    std::vector<std::int16_t> samples;
};

// On failure this records a test failure and returns a file with no samples and a zeroed format,
// so callers must expect an empty result.
BakedFile readBaked(const std::string& name) {
    const std::string path = std::string(TINTARO_SOUND_DIR) + "/" + name + ".wav";
    BakedFile f;
    Uint8* data = nullptr;
    Uint32 bytes = 0;
    if (SDL_LoadWAV(path.c_str(), &f.format, &data, &bytes) == nullptr) {
        ADD_FAILURE() << path << ": " << SDL_GetError();
        return f;
    }
    // SDL reports the length in bytes, and a 16-bit sample takes two. The data is copied out
    // because the buffer belongs to SDL and has to go back through SDL_FreeWAV.
    f.samples.resize(bytes / 2);
    std::memcpy(f.samples.data(), data, f.samples.size() * 2);
    SDL_FreeWAV(data);
    // WAV data is little-endian and SDL hands it over in that order, so a big-endian host has to
    // swap each sample before comparing numbers.
    if (SDL_BYTEORDER == SDL_BIG_ENDIAN)
        for (std::int16_t& s : f.samples)
            s = std::int16_t(SDL_Swap16(std::uint16_t(s)));
    return f;
}

// The files the build wrote are what the synthesiser makes, sample for sample, as any WAV reader
// sees them.
TEST(SoundBakerTest, BakedFilesHoldExactlyTheSynthesisedSamples) {
    const SoundKit& kit = shipped();
    // Without this an empty kit would pass, as the loop would have nothing to compare.
    ASSERT_FALSE(kit.clips().empty());
    for (const Clip& c : kit.clips()) {
        SCOPED_TRACE(c.name);
        const BakedFile f = readBaked(c.name);
        EXPECT_EQ(f.format.freq, c.sampleRate);
        EXPECT_EQ(f.format.channels, c.channels);
        EXPECT_EQ(f.format.format, AUDIO_S16LSB);
        // The vectors are compared inside EXPECT_TRUE so that a mismatch prints the two lengths
        // instead of sample values.
        EXPECT_TRUE(f.samples == c.samples)
            << f.samples.size() << " samples read, " << c.samples.size() << " made";
    }
}

// Every clip and the music at one loudness, none of them near full scale between its samples:
// a recipe change that makes one stand out fails here, measured on the files the game plays.
TEST(SoundBakerTest, BakedClipsShareOneLoudnessBelowTheTruePeakCeiling) {
    // The target is in LUFS, the tolerance in LU and the ceiling in dBTP, so clips from -16.5 to
    // -15.5 pass.
    constexpr double kTarget = -16, kTolerance = 0.5, kCeiling = -1;
    const SoundKit& kit = shipped();
    ASSERT_GE(kit.clips().size(), 6u);
    for (const Clip& c : kit.clips()) {
        SCOPED_TRACE(c.name);
        const BakedFile f = readBaked(c.name);
        // An unreadable file comes back with zero channels, so the test stops here before that
        // reaches the meter.
        ASSERT_FALSE(f.samples.empty());
        const std::vector<float> x = loudness::toFloat(f.samples);
        // A loop is measured as running into its own start and a one-shot as lying in silence,
        // which is how each is heard.
        const double lufs =
            loudness::integrated(x, f.format.channels, f.format.freq,
                                 c.loops ? loudness::Surround::Loop : loudness::Surround::Silence);
        EXPECT_NEAR(lufs, kTarget, kTolerance);
        EXPECT_LE(loudness::truePeak(x, f.format.channels), kCeiling);
    }
}

TEST(SoundBakerTest, AFailedWriteReportsAndLeavesNoFile) {
    const std::vector<std::int16_t> samples(64, 100);
    // The process id in the folder name keeps test runs going on at the same time out of each
    // other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("sound_baker_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // One case fails because its folder does not exist, the others because a rate or a channel
    // count of zero is refused.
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
        // The name with .part added must be gone as well, so a failed write leaves no half-written
        // file beside the target.
        EXPECT_FALSE(std::filesystem::exists(c.path + ".part"));
    }
    std::string error;
    // A valid write into the same folder shows that the failures above came from their arguments.
    // Its size is a 44-byte header plus 64 samples of two bytes, 128.
    EXPECT_TRUE(writeWav((dir / "d.wav").string(), 22050, 1, samples, &error)) << error;
    EXPECT_EQ(std::filesystem::file_size(dir / "d.wav"), 44u + 128u);
    std::filesystem::remove_all(dir);
}

// The build stops on a faulty recipe, naming it, yet every good clip is written; a clip's name
// never reaches outside the folder.
TEST(SoundBakerTest, AFaultyRecipeFailsTheBakeAndTheGoodClipsAreStillWritten) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("sound_baker_run_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "out");
    // Only the voices member of a clip, without braces, so that each recipe below can put its own
    // name in front of it.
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
        // Clears what the previous case left, so good.wav must come from this run. The output
        // folder goes too, which means the baker has to create it.
        std::filesystem::remove_all(dir / "out");
        // From the output folder, the name ../escaped would land here, one level up.
        std::filesystem::remove(dir / "escaped.wav");
        const auto recipe = dir / "sounds.json";
        // The temporary stream closes at the end of this statement, so the recipe is fully on disk
        // before the baker starts.
        std::ofstream(recipe) << R"({"clips": [{"name": "good", )" << tone << "}, " << c.clips
                              << "]}";
        const std::string command = std::string(TINTARO_SOUND_BAKER) + " " + recipe.string() + " " +
                                    (dir / "out").string() + " 2> " + (dir / "err.txt").string();
        // Only a non-zero status is required, since the way std::system encodes an exit code
        // depends on the platform.
        EXPECT_NE(std::system(command.c_str()), 0);
        std::ifstream err(dir / "err.txt");
        const std::string said{std::istreambuf_iterator<char>(err), {}};
        EXPECT_NE(said.find(c.error), std::string::npos) << said;
        EXPECT_TRUE(std::filesystem::exists(dir / "out" / "good.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "escaped.wav"));
    }
    std::filesystem::remove_all(dir);
}

// Stereo: the same tone in both channels, or only in the left.
std::vector<float> tone(double hz, double amplitude, double seconds, double phase = 0,
                        bool leftOnly = false) {
    // Counts frames, not values: 20 seconds make 882000 frames and so 1764000 floats.
    const std::size_t frames = std::size_t(seconds * 44100);
    std::vector<float> x(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v =
            float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / 44100 + phase));
        x[2 * i] = v;
        x[2 * i + 1] = leftOnly ? 0 : v;
    }
    return x;
}

// Puts passages end to end. Each part must hold whole stereo frames, or the channels would swap
// places from there on.
std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Turns decibels into a linear amplitude, where 0 dB is 1, -20 dB is 0.1 and -6 dB about 0.5.
double dbfs(double db) {
    return std::pow(10.0, db / 20);
}

// The meter reads the reference signals of loudness meters as they must (EBU Tech 3341):
// a 1 kHz tone reads its level, one channel of two reads 3 dB less, quiet passages under the
// relative and absolute gates do not pull the figure down, and the true peak sees what falls
// between the samples.
TEST(LoudnessTest, ReadsTheReferenceSignals) {
    using loudness::integrated;
    // The relative gate lies 10 LU below the mean of what passes the absolute gate at -70. In the
    // five-part case the -36 and -23 passages average about -25.8, so the gate is near -35.8 and
    // drops the -36 parts. Had the -72 parts counted, the mean would be about -27.6 and the gate
    // -37.6, letting -36 through; the case therefore tests both gates at once.
    struct Case {
        const char* what;
        std::vector<float> x;
        double lufs;
    } cases[] = {
        {"-23 dBFS tone", tone(1000, dbfs(-23), 20), -23},
        {"-33 dBFS tone", tone(1000, dbfs(-33), 20), -33},
        {"one channel", tone(1000, dbfs(-20), 20, 0, true), -23.01},
        {"quiet sides under the relative gate",
         joined({tone(1000, dbfs(-36), 10), tone(1000, dbfs(-23), 60), tone(1000, dbfs(-36), 10)}),
         -23},
        {"passages under the absolute gate",
         joined({tone(1000, dbfs(-72), 10), tone(1000, dbfs(-36), 10), tone(1000, dbfs(-23), 20),
                 tone(1000, dbfs(-36), 10), tone(1000, dbfs(-72), 10)}),
         -23},
        {"a tone under the absolute gate", tone(1000, dbfs(-75), 20), loudness::kSilence},
        {"silence", std::vector<float>(std::size_t{44100} * 2), loudness::kSilence},
        {"nothing", {}, loudness::kSilence},
    };
    // A sine's mean power is 3.01 dB below its peak, and two equal channels add 3.01 dB back, so a
    // stereo tone reads its peak level. With one channel that gain is absent and -20 reads -23.01.
    for (const Case& c : cases)
        EXPECT_NEAR(integrated(c.x, 2, 44100), c.lufs, 0.1) << c.what;

    struct Peak {
        const char* what;
        std::vector<float> x;
        double dbtp;
    } peaks[] = {
        // A quarter of the rate at 45 degrees: every sample at -3 dB, the wave at 0 dB.
        {"quarter-rate tone", tone(44100 / 4.0, 1, 0.5, std::numbers::pi / 4), 0},
        {"-6 dBFS tone", tone(997, dbfs(-6), 0.5), -6},
    };
    for (const Peak& p : peaks) {
        EXPECT_NEAR(loudness::truePeak(p.x, 2), p.dbtp, 0.2) << p.what;
        float sampled = 0;
        for (float v : p.x)
            sampled = std::max(sampled, std::abs(v));
        // Checks the test signal itself: no sample may exceed the expected true peak. For the
        // quarter-rate tone the samples reach only about -3 dB, so a meter that looked at samples
        // alone would miss 0 dB.
        EXPECT_LE(20 * std::log10(sampled), p.dbtp + 0.01) << p.what;
    }
    // Silence has no finite level in decibels, so the peak of 50 zero frames is an infinity.
    EXPECT_TRUE(std::isinf(loudness::truePeak(std::vector<float>(100), 2)));
}

// A one-shot clip is heard in silence: a short sound reads the same wherever it falls in its
// buffer. A loop runs into its own start: turning it round changes nothing.
TEST(LoudnessTest, OneShotsLieInSilenceAndLoopsWrap) {
    using loudness::integrated;
    using loudness::Surround;
    const std::vector<float> burst = tone(1000, dbfs(-20), 0.15);
    // At 0.6 s the gap is longer than the meter's 0.4 s block, so some blocks hold nothing but
    // silence.
    const std::vector<float> gap(std::size_t(0.6 * 44100) * 2, 0.f);
    const double alone = integrated(burst, 2, 44100);
    EXPECT_NEAR(integrated(joined({gap, burst}), 2, 44100), alone, 0.05);
    EXPECT_NEAR(integrated(joined({burst, gap}), 2, 44100), alone, 0.05);
    // Briefer than a block, it is heard quieter than the same tone held.
    EXPECT_LT(alone, integrated(tone(1000, dbfs(-20), 2), 2, 44100) - 3);

    // The loud tone sits at both ends, so only a meter that wraps hears one loud passage of 1.5 s
    // across the loop point.
    const std::vector<float> loop =
        joined({tone(1000, dbfs(-20), 1), tone(1000, dbfs(-30), 2.5), tone(1000, dbfs(-20), 0.5)});
    // Counts interleaved values: 88200 of them are 44100 stereo frames, so the cut falls one
    // second in, where the loud tone gives way to the quiet one. The number must stay even to keep
    // left and right in place.
    constexpr std::ptrdiff_t kTwoSeconds = std::ptrdiff_t{44100} * 2;
    std::vector<float> turned(loop.begin() + kTwoSeconds, loop.end());
    turned.insert(turned.end(), loop.begin(), loop.begin() + kTwoSeconds);
    EXPECT_NEAR(integrated(loop, 2, 44100, Surround::Loop),
                integrated(turned, 2, 44100, Surround::Loop), 0.02);
}

// With the file's "loudness", clips of very different gains come out at the target, a clip all
// attack stops at the peak ceiling instead, and a clip may name its own target.
TEST(SoundKitTest, TheFilesLoudnessBringsEveryClipToItsTarget) {
    SoundKit kit;
    // The gains of soft and loud differ by a factor of 90, about 39 dB, yet both must reach -18.
    // If loading fails, the message prints the first error, and only when there is one.
    ASSERT_TRUE(kit.loadText(R"({"loudness": {"integrated": -18, "truePeak": -2}, "clips": [
        {"name": "soft", "voices": [{"freq": 500, "dur": 0.8, "gain": 0.01}]},
        {"name": "loud", "voices": [{"wave": "noise", "dur": 0.8, "gain": 0.9},
                                    {"freq": 200, "dur": 0.8, "gain": 0.9}]},
        {"name": "quieter", "loudness": -24, "voices": [{"freq": 500, "dur": 0.8}]},
        {"name": "tick", "voices": [{"freq": 3000, "dur": 0.003, "env": [0, 0.003, 0, 0.001]}]},
        {"name": "loop", "loop": true, "length": 1, "voices": [{"freq": 300, "dur": 0.5}]}
    ]})"))
        << (kit.errors().empty() ? "" : kit.errors()[0]);
    struct Case {
        const char* name;
        double lufs;  // NAN: stops at the ceiling instead
    } cases[] = {
        {"soft", -18}, {"loud", -18}, {"quieter", -24}, {"tick", NAN}, {"loop", -18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clip* clip = kit.find(c.name);
        ASSERT_NE(clip, nullptr);
        const std::vector<float> x = loudness::toFloat(clip->samples);
        const double peak = loudness::truePeak(x, 2);
        // The ceiling holds for every clip, including those that reach their loudness target.
        EXPECT_LE(peak, -2);
        const double lufs = loudness::integrated(
            x, 2, 44100, clip->loops ? loudness::Surround::Loop : loudness::Surround::Silence);
        // The very short tick reaches the ceiling before the target. It must stay below -18 LUFS,
        // yet lie within 0.5 dB of the ceiling, which shows it was raised as far as allowed and
        // not merely left quiet.
        if (std::isnan(c.lufs)) {
            EXPECT_LT(lufs, -18);
            EXPECT_GT(peak, -2.5);
        } else {
            EXPECT_NEAR(lufs, c.lufs, 0.1);
        }
    }
}

TEST(SoundKitTest, LoudnessFaultsAreReported) {
    // The file text is the inside of the JSON object; the loop adds the outer braces. Faults of
    // one clip must name that clip, while faults in the file's own loudness are tried with an
    // empty clip list, so they must be found without any clip.
    struct Case {
        const char* file;
        const char* want;
    } cases[] = {
        {R"("loudness": {"integrated": -16, "truePeak": -1},
            "clips": [{"name": "c", "gain": 0.5, "voices": [{}]}])",
         "clip 'c': a clip brought to a loudness takes no gain"},
        {R"("clips": [{"name": "c", "loudness": -16, "voices": [{}]}])",
         "clip 'c': a clip's loudness needs the file's \"loudness\""},
        {R"("loudness": {"integrated": -16, "truePeak": -1},
            "clips": [{"name": "c", "loudness": 3, "voices": [{}]}])",
         "clip 'c': loudness must be below 0 LUFS"},
        {R"("loudness": {"integrated": -16, "truePeak": -1},
            "clips": [{"name": "c", "voices": [{"dur": 0.1, "gain": 0}]}])",
         "clip 'c': silent"},
        {R"("loudness": {"integrated": -16}, "clips": [])", "loudness needs"},
        {R"("loudness": {"integrated": -16, "truePeak": 2}, "clips": [])", "at most 0 dBTP"},
        {R"("loudness": {"integrated": -16, "truePeak": -1, "lufs": 1}, "clips": [])",
         "unknown loudness key \"lufs\""},
    };
    for (const Case& c : cases) {
        SoundKit kit;
        EXPECT_FALSE(kit.loadText(std::string("{") + c.file + "}", "s.json")) << c.want;
        // One fault gives one message, even where a clip is refused for its loudness after its
        // voices were read.
        ASSERT_EQ(kit.errors().size(), 1u) << c.want;
        EXPECT_NE(kit.errors()[0].find(c.want), std::string::npos) << kit.errors()[0];
    }
}

}  // namespace
}  // namespace tintaro
