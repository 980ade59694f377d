// The headless game with stored and given files of the wrong kind or size in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "session.h"

namespace tintaro::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Four paths that exist but can't serve as a config: a FIFO without a writer, a device that never
// ends, a folder and an oversized file. Status 2 tells a deliberate exit from 127, a failed exec,
// and from -1, death by a signal. The wait in finish has no time limit, so a game that blocks on
// the FIFO or reads zeros for ever hangs the test instead of failing it.
TEST(StoredFilesE2E, AConfigThatIsNoPlainFileExitsWithStatusTwo) {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo.json", zero = dir.path / "zero.json",
                   folder = dir.path / "folder.json", huge = dir.path / "huge.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", zero);
    fs::create_directories(folder);
    // 2 << 20 is 2,097,152 spaces; with the braces this is still a valid empty JSON object, so
    // size is the one ground for refusing it.
    std::ofstream(huge) << "{" << std::string(2 << 20, ' ') << "}";
    for (const fs::path& config : {fifo, zero, folder, huge}) {
        SCOPED_TRACE(config);
        Session s({"--data-dir", (dir.path / "data").string(), "--config", config.string()});
        EXPECT_EQ(s.finish(), 2);
    }
}

// A device or a FIFO linked at prefs.json is moved aside and the last good copy is played.
TEST(StoredFilesE2E, ASpecialFileAtThePreferencesIsMovedAside) {
    // The first entry doubles as the link target, while "fifo" is just a label for the other
    // branch.
    for (const char* kind : {"/dev/zero", "fifo"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo((dir.path / "prefs.json").c_str(), 0644), 0);
        } else {
            fs::create_symlink(kind, dir.path / "prefs.json");
        }
        // 42 is written nowhere but in the backup, so finding it in memory proves where the value
        // came from.
        std::ofstream(dir.path / "prefs.json.bak") << R"({"value": 42})";
        Session s({"--data-dir", dir.str()});
        const json p = s.send({{"cmd", "prefs"}});
        ASSERT_TRUE(p["ok"]) << p;
        EXPECT_EQ(p["memory"]["value"], 42);
        const json log = s.send({{"cmd", "log"}});
        EXPECT_THAT(log.dump(), ::testing::HasSubstr("moved to prefs.json.damaged"));
        EXPECT_EQ(s.finish(), 0);
        // symlink_status looks at the name itself; status would follow a link and judge its
        // target. Checked after finish, when the game has exited and its saving is over.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / "prefs.json")));
    }
}

// A save that opened prefs.json.tmp through the link would overwrite the victim, and one that
// renamed the link into place would leave prefs.json a link. The two last checks catch one case
// each.
TEST(StoredFilesE2E, ALinkAtTheTemporaryFileIsNotWrittenThrough) {
    TempDir dir;
    std::ofstream(dir.path / "victim") << "keep me";
    fs::create_symlink(dir.path / "victim", dir.path / "prefs.json.tmp");
    Session s({"--data-dir", dir.str()});
    EXPECT_TRUE(s.send({{"cmd", "setprefs"}, {"values", {{"value", 3}}}})["ok"]);
    EXPECT_EQ(s.finish(), 0);
    std::ifstream in(dir.path / "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / "prefs.json")));
}

TEST(StoredFilesE2E, ASetprefsPastTheStoresCapsIsRefusedAndChangesNothing) {
    json many = json::object(), filling = json::object();
    for (int i = 0; i < 5000; ++i)
        many["k" + std::to_string(i)] = i;
    for (int i = 0; i < 1000; ++i)
        filling["f" + std::to_string(i)] = i;
    const std::string longKey(101, 'k');
    struct Case {
        const char* name;
        json values;
        const char* error;
    };
    // The first case is over the limit by itself. The second brings exactly 1000 keys, which go
    // over only together with the stored "value". The third puts a good "value" of 9 beside a key
    // of 101 bytes, so a partial write would turn the stored 5 into 9.
    const Case cases[] = {
        {"5000 keys", many, "5000 values (the store holds at most 1000 keys)"},
        {"1000 keys besides what is stored", filling, "keys (at most 1000)"},
        {"a long key", {{longKey, 1}, {"value", 9}}, "has 101 bytes (at most 100)"},
    };
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    ASSERT_TRUE(s.send({{"cmd", "setprefs"}, {"values", {{"value", 5}}}})["ok"]);
    const json before = s.send({{"cmd", "prefs"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json answer = s.send({{"cmd", "setprefs"}, {"values", c.values}});
        EXPECT_FALSE(answer["ok"]);
        EXPECT_THAT(answer["error"].get<std::string>(), ::testing::HasSubstr(c.error));
        // Compares the complete answer, so a stray new key is noticed as well as a changed value.
        EXPECT_EQ(s.send({{"cmd", "prefs"}}), before);
    }
    EXPECT_EQ(s.finish(), 0);
}

}  // namespace
}  // namespace tintaro::testing
