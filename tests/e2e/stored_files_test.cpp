// The headless game with stored and given files of the wrong kind or size in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <set>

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

// Whatever a temporary's name holds (a folder of files too), the save goes through, and the
// log says what was cleared.
TEST(StoredFilesE2E, NothingAtThePreferencesTemporaryBlocksASave) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* logged;
    } cases[] = {
        {"an empty folder", [](const fs::path& p) { fs::create_directories(p); },
         "removed the stale temporary, a folder at"},
        {"a folder of files",
         [](const fs::path& p) {
             fs::create_directories(p);
             std::ofstream(p / "inside") << "kept";
         },
         "cannot remove the stale temporary, a folder at"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "removed the stale temporary, a FIFO at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir.path / "prefs.json.tmp");
        Session s({"--data-dir", dir.str()});
        for (int value : {3, 4}) {
            const json a = s.send({{"cmd", "setprefs"}, {"values", {{"value", value}}}});
            ASSERT_TRUE(a["ok"]) << a;
            EXPECT_EQ(s.send({{"cmd", "prefs"}})["disk"]["value"], value);
        }
        EXPECT_THAT(s.send({{"cmd", "log"}}).dump(), ::testing::HasSubstr(c.logged));
        EXPECT_EQ(s.finish(), 0);
        std::ifstream in(dir.path / "prefs.json");
        EXPECT_EQ(json::parse(in, nullptr, false).value("value", 0), 4);
    }
}

// Every entry below a folder, links unfollowed, with its kind and content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const fs::file_status st = fs::symlink_status(e.path());
        std::string& v = out[fs::relative(e.path(), root).string()];
        v = std::to_string(static_cast<int>(st.type()));
        if (fs::is_symlink(st)) v += " -> " + fs::read_symlink(e.path()).string();
        if (fs::is_regular_file(st)) {
            std::ifstream in(e.path(), std::ios::binary);
            v += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

// The camera's names for the coming seconds, "dd-MM-yyyy_HH:mm:ss_screenshot.png" in local time:
// a press in the next half minute writes one of them.
std::vector<std::string> captureNames() {
    std::vector<std::string> names;
    const std::time_t now = std::time(nullptr);
    for (int k = -1; k < 30; ++k) {
        const std::time_t t = now + k;
        std::tm tm{};
        localtime_r(&t, &tm);
        char b[64];
        std::strftime(b, sizeof b, "%d-%m-%Y_%H:%M:%S_screenshot.png", &tm);
        names.emplace_back(b);
    }
    return names;
}

// The picture writers of the game, each as a session drives it: the names it may write, and
// whether the write went through (its share made, or the command answered ok).
struct PictureWriter {
    const char* name;
    std::function<std::vector<std::string>()> names;
    std::function<bool(Session&, const TempDir&, std::string& file)> write;
};

std::vector<json> eventsOf(Session& s, const std::set<std::string>& types) {
    std::vector<json> out;
    const json all = s.send({{"cmd", "events"}});
    EXPECT_TRUE(all.is_object() && all["events"].is_array()) << "answered: " << all;
    if (!all.is_object() || !all["events"].is_array()) return out;
    for (const json& e : all["events"])
        if (types.count(e.value("type", ""))) out.push_back(e);
    return out;
}

const PictureWriter kPictureWriters[] = {
    {"the camera on the won panel", captureNames,
     [](Session& s, const TempDir&, std::string& file) {
         s.send({{"cmd", "set"}, {"textval", "1"}});
         s.send({{"cmd", "load"}, {"scene", "Game"}});
         s.send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle1"}});
         s.send({{"cmd", "wait"}, {"seconds", 0.5}});
         s.send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle0"}});
         s.send({{"cmd", "wait"}, {"seconds", 4}});
         s.send({{"cmd", "events"}});
         EXPECT_TRUE(s.send({{"cmd", "press"}, {"op", "Screenshot"}})["ok"]);
         s.send({{"cmd", "step"}, {"frames", 3}});
         const auto seen = eventsOf(s, {"capture", "share"});
         if (seen.empty()) return false;
         EXPECT_EQ(seen.size(), 2u);
         EXPECT_EQ(seen.front()["type"], "capture");
         EXPECT_EQ(seen.back()["type"], "share");
         file = seen.back()["file"];
         return true;
     }},
    {"the share control", [] { return std::vector<std::string>{"screenshot.png"}; },
     [](Session& s, const TempDir&, std::string& file) {
         s.send({{"cmd", "set"}, {"textval", "2"}});
         s.send({{"cmd", "load"}, {"scene", "MenuScene"}});
         s.send({{"cmd", "events"}});
         EXPECT_TRUE(s.send({{"cmd", "press"}, {"op", "shareUs"}})["ok"]);
         const auto seen = eventsOf(s, {"share"});
         if (seen.empty()) return false;
         file = seen.back()["file"];
         return true;
     }},
    {"the screenshot command", [] { return std::vector<std::string>{"shot.png"}; },
     [](Session& s, const TempDir& dir, std::string& file) {
         file = (dir.path / "data" / "shot.png").string();
         const json a = s.send({{"cmd", "screenshot"}, {"path", file}});
         EXPECT_TRUE(a.is_object()) << "answered";
         if (!a.value("ok", false)) {
             EXPECT_FALSE(a.value("error", "").empty()) << a;
         }
         return a.value("ok", false);
     }},
};

// At every name a picture is written: a link is replaced by the picture and never followed, a
// FIFO or a folder is refused (the share control deletes what stands at its name first, as it
// always has, so it writes past a FIFO), and whatever stands at the temporary is cleared. The
// game always answers, nothing outside the data folder changes, and no temporary stays.
TEST(StoredFilesE2E, NothingPlantedAtAPictureNameIsFollowedOrOpened) {
    enum class At { Name, Temporary };
    const struct {
        const char* name;
        At at;
        std::function<void(const fs::path&, const fs::path& outside)> make;
        bool fifoOrFolder;  // refused at the name
    } plantings[] = {
        {"a link to a file outside", At::Name,
         [](const fs::path& p, const fs::path& o) { fs::create_symlink(o / "victim", p); }, false},
        {"a dangling link outside", At::Name,
         [](const fs::path& p, const fs::path& o) { fs::create_symlink(o / "made", p); }, false},
        {"a FIFO", At::Name,
         [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, true},
        {"a folder", At::Name,
         [](const fs::path& p, const fs::path&) {
             fs::create_directories(p);
             std::ofstream(p / "inside") << "kept";
         },
         true},
        {"a link at the temporary", At::Temporary,
         [](const fs::path& p, const fs::path& o) { fs::create_symlink(o / "victim", p); }, false},
        {"a FIFO at the temporary", At::Temporary,
         [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         false},
        {"a folder of files at the temporary", At::Temporary,
         [](const fs::path& p, const fs::path&) {
             fs::create_directories(p);
             std::ofstream(p / "inside") << "kept";
         },
         false},
    };
    for (const PictureWriter& w : kPictureWriters) {
        for (const auto& c : plantings) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            TempDir dir;
            const fs::path data = dir.path / "data", outside = dir.path / "outside";
            fs::create_directories(data);
            fs::create_directories(outside);
            std::ofstream(outside / "victim") << "not yours";
            std::set<std::string> planted;
            for (const std::string& n : w.names()) {
                const std::string at = c.at == At::Name ? n : n + ".tmp";
                c.make(data / at, outside);
                planted.insert(at);
            }
            const auto before = snapshot(outside);
            Session s({"--data-dir", data.string()});
            std::string file;
            const bool written = w.write(s, dir, file);
            const bool shareClearsFirst =
                std::string(w.name) == "the share control" && std::string(c.name) == "a FIFO";
            EXPECT_EQ(written, !c.fifoOrFolder || shareClearsFirst);
            EXPECT_EQ(snapshot(outside), before) << "nothing outside the data folder changes";
            EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "made")));
            if (written) {
                const fs::path f(file);
                EXPECT_EQ(f.parent_path(), data);
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f))) << file;
                EXPECT_GT(fs::file_size(f), 1000u);
            }
            // No temporary of the game's own stays: only what was planted, and at the name
            // written, only a folder of files it may not delete.
            const std::string usedTemporary = fs::path(file).filename().string() + ".tmp";
            for (const auto& e : fs::directory_iterator(data)) {
                const std::string n = e.path().filename().string();
                if (n.find(".tmp") == std::string::npos) continue;
                EXPECT_TRUE(planted.count(n)) << n;
                if (written && n == usedTemporary) {
                    EXPECT_TRUE(fs::is_directory(fs::symlink_status(e.path()))) << n;
                }
            }
            EXPECT_EQ(s.finish(), 0);
        }
    }
}

// A disk that takes no more: every picture write fails as a failure. No capture is recorded,
// nothing is shared, the command answers ok:false with the reason, and no part of a picture
// (nor a temporary) is left. The preferences, small enough, still save.
TEST(StoredFilesE2E, AFullDiskFailsEveryPictureWriteAndLeavesNothing) {
#ifdef TINTARO_EMULATED
    // The cap falls on the emulator too, which writes its own picture of the game's memory map
    // to a file as the game starts, and is stopped by the cap before the game runs.
    GTEST_SKIP() << "qemu's own files fall under the file-size cap";
#endif
    for (const PictureWriter& w : kPictureWriters) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        const fs::path data = dir.path / "data";
        fs::create_directories(data);
        Session s({"--data-dir", data.string()}, 4096);
        std::string file;
        EXPECT_FALSE(w.write(s, dir, file));
        EXPECT_TRUE(eventsOf(s, {"capture", "share"}).empty());
        for (const auto& e : fs::directory_iterator(data)) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n.rfind("prefs.json", 0) == 0) << n << " is left";
        }
        const std::string log = s.send({{"cmd", "log"}}).dump();
        if (std::string(w.name) != "the screenshot command") {
            EXPECT_THAT(log, ::testing::HasSubstr("File too large"));
        }
        EXPECT_TRUE(s.send({{"cmd", "setprefs"}, {"values", {{"value", 5}}}})["ok"]);
        EXPECT_EQ(s.finish(), 0);
    }
    // The command says why.
    TempDir dir;
    Session s({"--data-dir", dir.str()}, 4096);
    const json a = s.send({{"cmd", "screenshot"}, {"path", dir.str() + "/shot.png"}});
    EXPECT_EQ(a["ok"], false);
    EXPECT_THAT(a["error"].get<std::string>(), ::testing::HasSubstr("File too large"));
    EXPECT_EQ(s.finish(), 0);
}

// A name whose folder takes no new file is a failure, never a success with nothing written.
TEST(StoredFilesE2E, AScreenshotWhereNoFileCanBeMadeFails) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    for (const std::string& path :
         {std::string("/proc/self/mem"), dir.str() + "/missing/shot.png", std::string("/")}) {
        SCOPED_TRACE(path);
        const json a = s.send({{"cmd", "screenshot"}, {"path", path}});
        ASSERT_TRUE(a.is_object());
        EXPECT_EQ(a["ok"], false);
        EXPECT_FALSE(a.value("error", "").empty());
    }
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
    EXPECT_EQ(s.finish(), 0);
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
