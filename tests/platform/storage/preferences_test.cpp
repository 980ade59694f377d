/*
 * Checks on a real disk that integer preferences survive flushes, damaged files, a failing folder
 * and a writer killed at work. Each test has its own temporary folder and changes values through a
 * Preferences object or plants raw files. What was really stored is mostly read back through new
 * folder and store objects, so values still held in memory cannot hide a failed write.
 */
#include "platform/storage/preferences.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/services/basic_services.h"

namespace tintaro {
namespace {

namespace fs = std::filesystem;

class PreferencesTest : public ::testing::Test {
  protected:
    PreferencesTest() {
        // Process id and test name keep parallel runs apart; the removal below clears what an
        // earlier process with the same id may have left.
        dir = fs::temp_directory_path() /
              ("tintaro-prefs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~PreferencesTest() override { fs::remove_all(dir); }
    void put(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::map<std::string, int> fresh() {
        DiskFolder folder(dir.string());
        Preferences p(folder, &log);
        p.load();
        return p.memory();
    }
    fs::path dir;
    StreamLog log{nullptr};
};

TEST_F(PreferencesTest, FlushedValuesSurviveAndTheOldCopyIsKept) {
    DiskFolder folder(dir.string());
    Preferences p(folder, &log);
    p.load();
    EXPECT_EQ(p.getInt("value"), 0);
    EXPECT_EQ(p.getInt("value", 1), 1);
    p.setInt("value", 5);
    ASSERT_TRUE(p.flush());
    p.setInt("value", 6);
    // The lowest int, written as a subtraction because 2147483648 does not fit an int literal.
    p.setInt("removeAds", -2147483647 - 1);
    ASSERT_TRUE(p.flush());
    EXPECT_EQ(fresh(), (std::map<std::string, int>{{"removeAds", -2147483647 - 1}, {"value", 6}}));
    Preferences previous(folder, nullptr);
    ASSERT_TRUE(fs::exists(dir / Preferences::kBackup));
    // Tells a backup with content from an empty one; the values in it are not compared.
    EXPECT_NE(std::ifstream(dir / Preferences::kBackup).peek(), EOF);
}

TEST_F(PreferencesTest, OwnScheduleWritesHalfASecondAfterAChange) {
    DiskFolder folder(dir.string());
    Preferences p(folder, &log);
    p.load();
    // Sets the clock before the change, so the write is due at 1.0 + 0.5 = 1.5: not yet at 1.49,
    // done at 1.5. These sums are exact in binary, so rounding cannot move the limit.
    p.tick(1.0);
    p.setInt("gpcount", 3);
    p.tick(1.49);
    EXPECT_TRUE(p.disk().empty());
    p.tick(1.5);
    EXPECT_EQ(p.disk(), (std::map<std::string, int>{{"gpcount", 3}}));
    p.setInt("gpcount", 4);
    // No tick comes between the change and this call, so going to the background has to write
    // without the half-second wait.
    p.onBackground();
    EXPECT_EQ(p.disk().at("gpcount"), 4);
}

TEST_F(PreferencesTest, DamagedFilesNeverWipeProgress) {
    struct Case {
        const char* name;
        const char* main;    // nullptr: no file
        const char* backup;  // nullptr: no file
        std::map<std::string, int> expected;
    };
    // The number shows which file was played: 9 is the backup, 3 the main file. 4294967296 is
    // 2^32, which would turn into 0 if it were cut to 32 bits instead of refused.
    const Case cases[] = {
        {"truncated", "{\"value\": 1", "{\"value\": 9}", {{"value", 9}}},
        {"garbage", "\x01\x02\xff", "{\"value\": 9}", {{"value", 9}}},
        {"empty", "", "{\"value\": 9}", {{"value", 9}}},
        {"not an object", "[1,2]", "{\"value\": 9}", {{"value", 9}}},
        {"text value", "{\"value\": \"x\"}", "{\"value\": 9}", {{"value", 9}}},
        {"out of range", "{\"value\": 4294967296}", "{\"value\": 9}", {{"value", 9}}},
        {"main missing", nullptr, "{\"value\": 9}", {{"value", 9}}},
        {"both damaged", "{", "}", {}},
        {"good main", "{\"value\": 3}", "{", {{"value", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so a file set aside by an earlier row cannot satisfy the
        // check below.
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.main) put(Preferences::kFile, c.main);
        if (c.backup) put(Preferences::kBackup, c.backup);
        EXPECT_EQ(fresh(), c.expected);
        // Picks the rows where a main file was there but the backup was played. Asking count()
        // first keeps at() from throwing for the row that expects no values.
        if (c.main && c.expected.count("value") && c.expected.at("value") == 9) {
            EXPECT_TRUE(fs::exists(dir / "prefs.json.damaged")) << "the bad file is kept aside";
            EXPECT_FALSE(log.take().empty()) << "the fault is logged";
        }
    }
}

TEST_F(PreferencesTest, AFailingFolderKeepsValuesInMemory) {
    DiskFolder folder((dir / "gone").string());
    // Removed after the DiskFolder is built, so the folder is absent even if building it creates
    // one.
    fs::remove_all(dir / "gone");
    Preferences p(folder, &log);
    p.load();
    p.setInt("value", 7);
    EXPECT_FALSE(p.flush());
    EXPECT_EQ(p.getInt("value"), 7);
    // A failed flush leaves the change marked as unsaved.
    EXPECT_TRUE(p.dirty());
    EXPECT_FALSE(log.take().empty());
}

// Killed at a random moment while writing, the store still loads one whole state: every key
// holds the same generation, and that generation is one the writer finished or started. Each
// kill comes after the first flush has finished, so every round has a state to check.
TEST_F(PreferencesTest, KillMidWriteLeavesOneWholeState) {
    constexpr int kRounds = 12;
    int checked = 0;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The child sends one byte through this pipe once its first flush has returned.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            DiskFolder folder(dir.string());
            Preferences p(folder, nullptr);
            // The loop has no end, so the child never gets back into the test framework or to the
            // fixture's destructor, which would delete the folder under test.
            for (int gen = 1;; ++gen) {
                for (int k = 0; k < 50; ++k)
                    p.setInt("key" + std::to_string(k), gen);
                p.flush();
                if (gen == 1) {
                    const char one = 1;
                    if (::write(ready[1], &one, 1) != 1) ::_exit(1);
                    ::close(ready[1]);
                }
            }
        }
        ::close(ready[1]);
        char got = 0;
        // The parent has closed its own write end, so if the child dies early this read returns 0
        // instead of blocking.
        const bool flushed = ::read(ready[0], &got, 1) == 1;
        ::close(ready[0]);
        // The delay grows from 1 ms in round 0 to 1 + 11 * 3 = 34 ms in the last, which spreads
        // the kills over different points of the writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round * 3));
        ::kill(child, SIGKILL);
        // Waiting for the child to end makes sure nothing is still writing when the files are
        // read, and comes before the assertion so that a failure leaves no child behind.
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(flushed) << "the writer never finished a flush";
        const auto values = fresh();
        ASSERT_EQ(values.size(), 50u) << "round " << round;
        // Any key can give the generation, as all must agree: a mix of 7 and 8 would mean a
        // half-written state. The size check above makes begin() valid.
        const int gen = values.begin()->second;
        EXPECT_GE(gen, 1);
        for (const auto& [k, v] : values)
            EXPECT_EQ(v, gen) << k;
        ++checked;
    }
    EXPECT_EQ(checked, kRounds);
}

}  // namespace
}  // namespace tintaro
