// Stored files the game reads back: special files and huge files in their place, files that
// cannot be read, links planted where the store writes, and failures at every file call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fake_files.h"
#include "platform/services/basic_services.h"
#include "platform/services/files.h"
#include "platform/storage/preferences.h"
#include "platform/storage/settings.h"

namespace tintaro {
namespace {

namespace fs = std::filesystem;
using testing::FakeFiles;
using ::testing::HasSubstr;

using Values = std::map<std::string, int>;

// Fixture for tests of stored files. The constructor gives the running test its own folder under
// the system temporary directory, and the destructor deletes it. Tests that need real links, FIFOs
// and devices work in that folder; tests of failing calls use FakeFiles instead and leave the
// folder empty. The log is shared by the stores a test opens, so a test that checks lines takes
// them right after the step that wrote them.
class StoredFiles : public ::testing::Test {
  protected:
    StoredFiles() {
        // The process id keeps two runs at the same time apart, and the test name keeps tests
        // within one process apart.
        dir = fs::temp_directory_path() /
              ("tintaro-stored-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by a run that was killed could have this very
        // name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~StoredFiles() override { fs::remove_all(dir); }
    // Empties the folder between cases. The fixture is built once per test, not once per loop
    // step, so without this a case would see what the one before it planted.
    void reset() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Writes the bytes as given, replacing a file that is there. The stream follows a link at
    // `path`, so the tests call this for a link's target before they make the link.
    void put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Gives the whole content, or an empty string when the file cannot be opened. Opening a FIFO
    // that has no writer would block and /dev/zero has no end, so call it for regular files.
    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Puts something other than a text file at `path`.
    enum class Kind { Folder, Fifo, DevZero, Huge, Deep };
    // Must stay void: ASSERT_EQ returns from the function it stands in. A failed mkfifo therefore
    // ends this helper and marks the test failed, but the calling test runs on.
    void plant(const fs::path& path, Kind kind) {
        switch (kind) {
            case Kind::Folder:
                fs::create_directories(path);
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
                break;
            case Kind::DevZero:
                // A link reaches a device without the rights that making a device node needs. Code
                // that opened it and read to the end would never finish.
                fs::create_symlink("/dev/zero", path);
                break;
            case Kind::Huge:
                // Valid JSON, since blanks may stand before the closing brace: 2,097,152 spaces
                // plus 12 other bytes. Its size is thus the one reason to refuse it.
                put(path, "{\"value\": 1" + std::string(2 << 20, ' ') + "}");
                break;
            case Kind::Deep:
                // Half a million nested arrays in 1,000,010 bytes, which stays just below 1 MB
                // (1,048,576). The config test relies on that: the file has to pass the size limit
                // there and be refused for its content.
                put(path,
                    "{\"value\":" + std::string(500000, '[') + std::string(500000, ']') + "}");
                break;
        }
    }
    // Loads the folder through a new store, as the next start of the game would, so the result
    // comes from the files and not from the memory of a store still open in the test. Pass `lines`
    // to take the log as well; otherwise the lines stay in it.
    Values fresh(std::vector<std::string>* lines = nullptr) {
        DiskFolder folder(dir.string());
        Preferences p(folder, &log);
        p.load();
        if (lines) *lines = log.take();
        return p.memory();
    }
    fs::path dir;
    StreamLog log{nullptr};
};

// Runs readRegularFile over each kind of entry and compares the status and the message. Links are
// followed when reading: a link to a regular file reads as that file, a dangling one counts as
// missing, and one to a device is refused as a device.
TEST_F(StoredFiles, OnlyRegularFilesWithinTheLimitAreRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        FileRead::Status status;
        const char* error;
    };
    // The limit is inclusive: 1000 bytes are read, 1001 are TooLarge.
    const std::size_t limit = 1000;
    const Case cases[] = {
        {"plain", [&](auto& p) { put(p, "hello"); }, FileRead::Status::Ok, ""},
        {"at the limit", [&](auto& p) { put(p, std::string(limit, 'x')); }, FileRead::Status::Ok,
         ""},
        {"over the limit", [&](auto& p) { put(p, std::string(limit + 1, 'x')); },
         FileRead::Status::TooLarge, "larger than 1000 bytes"},
        {"missing", [](auto&) {}, FileRead::Status::Missing, "no such file"},
        {"dangling link", [](auto& p) { fs::create_symlink("/nonexistent/x", p); },
         FileRead::Status::Missing, "no such file"},
        {"link to a file",
         [&](auto& p) {
             put(p.string() + ".real", "linked");
             fs::create_symlink(p.string() + ".real", p);
         },
         FileRead::Status::Ok, ""},
        {"folder", [&](auto& p) { plant(p, Kind::Folder); }, FileRead::Status::NotAFile,
         "not a regular file (a folder)"},
        {"FIFO", [&](auto& p) { plant(p, Kind::Fifo); }, FileRead::Status::NotAFile,
         "not a regular file (a FIFO)"},
        {"/dev/zero", [&](auto& p) { plant(p, Kind::DevZero); }, FileRead::Status::NotAFile,
         "not a regular file (a device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const fs::path path = dir / "f";
        c.make(path);
        const FileRead r = readRegularFile(path.string(), limit);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.error, HasSubstr(c.error));
        // The guard also protects the test itself: slurp would hang on the FIFO and on /dev/zero.
        if (r.ok()) {
            EXPECT_EQ(r.text, slurp(path));
        }
    }
    // Sizes in messages are in binary units: 65,536 bytes is 64 KB and 1,048,576 bytes is 1 MB.
    EXPECT_EQ(sizeText(std::size_t{64} * 1024), "64 KB");
    EXPECT_EQ(sizeText(1 << 20), "1 MB");
}

// A special or huge file in the place of prefs.json is damaged: moved aside, and the last good
// copy is played. In the place of the backup too, the main file is still played.
TEST_F(StoredFiles, SpecialFilesInThePreferencesPlaceAreDamaged) {
    const Kind kinds[] = {Kind::Folder, Kind::Fifo, Kind::DevZero, Kind::Huge, Kind::Deep};
    for (const Kind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        reset();
        // Drops the lines left by the step before, so that lines[0] below comes from this load.
        log.take();
        plant(dir / Preferences::kFile, kind);
        put(dir / Preferences::kBackup, "{\"value\": 9}");
        std::vector<std::string> lines;
        EXPECT_EQ(fresh(&lines), (Values{{"value", 9}}));
        // symlink_status looks at the name itself. For the /dev/zero case it is the link that must
        // have been moved, whatever it leads to.
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "prefs.json.damaged")));
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines[0], HasSubstr("prefs.json is damaged"));
        EXPECT_THAT(lines[0], HasSubstr("moved to prefs.json.damaged"));

        // The same kinds again with the places swapped: a good main file and something odd as the
        // backup.
        reset();
        put(dir / Preferences::kFile, "{\"value\": 4}");
        plant(dir / Preferences::kBackup, kind);
        DiskFolder folder(dir.string());
        Preferences p(folder, &log);
        p.load();
        EXPECT_EQ(p.memory(), (Values{{"value", 4}}));
        p.setInt("value", 5);
        // The flush has to succeed even when the backup is a folder and cannot be renewed, because
        // the main file is what counts.
        EXPECT_TRUE(p.flush());
        EXPECT_EQ(fresh(), (Values{{"value", 5}}));
        // A folder cannot be replaced by a file; anything else gives way to the plain copy.
        if (kind != Kind::Folder) {
            // The blank after the colon shows that the backup is a copy of the old main file's
            // bytes. The store's own output has no blank there.
            EXPECT_EQ(slurp(dir / Preferences::kBackup), "{\"value\": 4}");
        }
    }
}

// Damaged variants of a real store: every cut and a few bad bytes at every place. A fresh start
// never fails, plays the file when it still reads as a store, else the backup, and keeps what
// it could not use byte for byte.
TEST_F(StoredFiles, DamagedVariantsNeverLoseTheLastGoodCopy) {
    const std::string good = "{\"Completelevels\":1,\"gpcount\":12,\"value\":14}\n";
    std::vector<std::string> variants;
    // The file has 45 bytes, so this gives 45 cuts, from the empty file to the one that lacks just
    // the final newline.
    for (std::size_t n = 0; n < good.size(); ++n)
        variants.push_back(good.substr(0, n));
    for (std::size_t i = 0; i < good.size(); ++i)
        for (const char bad : {'\0', '\xff', '"', '{', '9', '-', '.'}) {
            std::string v = good;
            v[i] = bad;
            // A byte replaced by itself is no damage. Of 45 x 7 = 315 replacements, 7 drop out
            // here (six quotes and the opening brace), which leaves 308, or 353 variants with the
            // cuts.
            if (v != good) variants.push_back(v);
        }
    int played = 0, restored = 0;
    for (const std::string& v : variants) {
        SCOPED_TRACE(::testing::PrintToString(v));
        reset();
        put(dir / Preferences::kFile, v);
        put(dir / Preferences::kBackup, "{\"value\": 9}");
        Values parsed;
        const Values loaded = fresh();
        // The parser itself decides which outcome to expect, since some damage still gives a valid
        // store: a 9 in place of the 1 in "gpcount":12 reads as 92. The load must agree with it
        // either way.
        if (parsePreferences(v, parsed, nullptr)) {
            EXPECT_EQ(loaded, parsed);
            ++played;
        } else {
            EXPECT_EQ(loaded, (Values{{"value", 9}}));
            EXPECT_EQ(slurp(dir / "prefs.json.damaged"), v);
            ++restored;
        }
    }
    EXPECT_EQ(played + restored, static_cast<int>(variants.size()));
    // Lower bounds for both outcomes, so the test cannot pass with nearly all variants going down
    // one branch.
    EXPECT_GT(played, 50);
    EXPECT_GT(restored, 200);
    std::printf("%zu damaged variants: %d still a store, %d restored from the backup\n",
                variants.size(), played, restored);
}

// A link planted where a temporary file goes is removed, not written through.
TEST_F(StoredFiles, LinksPlantedAtTheTemporaryFilesAreNotFollowed) {
    for (const char* temp : {"prefs.json.tmp", "prefs.json.bak.tmp"}) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(temp) + (dangling ? " dangling" : ""));
            reset();
            const fs::path target = dir / "elsewhere";
            // In the dangling case the target is not created, so a write through the link would
            // show as a new file there.
            if (!dangling) put(target, "not yours");
            fs::create_symlink(target, dir / temp);
            DiskFolder folder(dir.string());
            Preferences p(folder, &log);
            p.load();
            p.setInt("value", 1);
            ASSERT_TRUE(p.flush());
            // The second flush finds a main file from the first one to keep as the backup, so the
            // backup's temporary name comes into use too.
            p.setInt("value", 2);
            ASSERT_TRUE(p.flush());
            EXPECT_EQ(fs::exists(target), !dangling);
            if (!dangling) {
                EXPECT_EQ(slurp(target), "not yours");
            }
            // The status is taken without following links: a planted link renamed into place would
            // fail here even if it led to a regular file.
            for (const char* name : {Preferences::kFile, Preferences::kBackup})
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
            EXPECT_EQ(fresh(), (Values{{"value", 2}}));
        }
    }
}

// Every entry below a folder with its kind and content, links unfollowed: what a write must
// leave as it was.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const fs::file_status st = fs::symlink_status(e.path());
        // The reference points at the map entry, so the lines below build its text in place: the
        // file type as a number, then the link's target or the file's bytes.
        std::string& v = out[fs::relative(e.path(), root).string()];
        v = std::to_string(static_cast<int>(st.type()));
        if (fs::is_symlink(st)) v += " -> " + fs::read_symlink(e.path()).string();
        // Nothing but regular files is opened. The folder outside holds a FIFO, and opening that
        // for reading would block the test.
        if (fs::is_regular_file(st)) {
            std::ifstream in(e.path(), std::ios::binary);
            v += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

// Whatever is planted at a name the game writes, or at the temporary beside it, ends in a
// refused write or in a plain file taking the name: nothing is followed or opened, nothing
// outside the folder changes, no temporary stays, and what was cleared is told.
TEST_F(StoredFiles, WhatIsPlantedAtAWrittenNameIsRefusedOrReplacedNeverFollowed) {
    // Siblings, so that a link from `data` into `outside` really leaves the folder being written.
    const fs::path outside = dir / "outside", data = dir / "data";
    struct Case {
        const char* name;
        bool atTemporary;  // planted at the name's temporary, else at the name
        std::function<void(const fs::path&)> make;
        const char* refusal;  // nullptr: written
        const char* note;     // what the write says it cleared, "" nothing
    };
    // `what` is copied because it is a parameter of this lambda and is gone by the time the
    // returned one runs. `outside` can stay a reference, as it lives as long as the test.
    const auto linkTo = [&](const char* what) {
        return [&, what](const fs::path& p) { fs::create_symlink(outside / what, p); };
    };
    // `full` is copied for the same reason. A folder with a file in it cannot be removed by a
    // plain rmdir, which is what separates the two folder cases at the temporary.
    const auto folderWith = [&](bool full) {
        return [&, full](const fs::path& p) {
            fs::create_directories(p);
            if (full) put(p / "inside", "kept");
        };
    };
    // At the name itself a link is replaced, even one to a FIFO or a device, because a rename puts
    // the new file over the link and not over its target. A real FIFO or folder there refuses the
    // write. At the temporary nothing refuses it: what stands there is removed, or passed by if it
    // cannot be.
    const Case cases[] = {
        {"link to a file outside", false, linkTo("victim"), nullptr, ""},
        {"dangling link outside", false, linkTo("made"), nullptr, ""},
        {"link to a FIFO outside", false, linkTo("fifo"), nullptr, ""},
        {"FIFO", false, [&](auto& p) { plant(p, Kind::Fifo); }, "not a regular file (a FIFO)", ""},
        {"folder", false, folderWith(true), "not a regular file (a folder)", ""},
        {"link to /dev/zero", false, [&](auto& p) { plant(p, Kind::DevZero); }, nullptr, ""},
        {"link at the temporary", true, linkTo("victim"), nullptr,
         "removed the stale temporary, a link at"},
        {"dangling link at the temporary", true, linkTo("made"), nullptr,
         "removed the stale temporary, a link at"},
        {"FIFO at the temporary", true, [&](auto& p) { plant(p, Kind::Fifo); }, nullptr,
         "removed the stale temporary, a FIFO at"},
        {"empty folder at the temporary", true, folderWith(false), nullptr,
         "removed the stale temporary, a folder at"},
        {"folder of files at the temporary", true, folderWith(true), nullptr,
         "cannot remove the stale temporary, a folder at"},
        {"half a file at the temporary", true, [&](auto& p) { put(p, "half"); }, nullptr,
         "removed the stale temporary, a file at"},
    };
    // The first byte is not ASCII, so a write that treated the picture as text could show up. The
    // hex escape ends before the P, which is no hex digit.
    const std::string picture = "\x89PNG new picture";
    for (const char* name :
         {"prefs.json", "screenshot.png", "05-03-2024_14:07:09_screenshot.png"}) {
        // Each case runs twice: through replaceFile, which hands its note back in a string, and
        // through DiskFolder, which puts it in the log. The checks after the branch hold for both.
        for (const bool throughTheFolder : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(name) + ", " + c.name +
                             (throughTheFolder ? ", as the store writes" : ""));
                reset();
                fs::create_directories(outside);
                fs::create_directories(data);
                put(outside / "victim", "not yours");
                ASSERT_EQ(::mkfifo((outside / "fifo").c_str(), 0644), 0);
                const fs::path target = data / name;
                const fs::path planted =
                    c.atTemporary ? fs::path(target.string() + ".tmp") : target;
                c.make(planted);
                // Taken after planting and before the write, so that any difference later is the
                // write's doing.
                const auto outsideBefore = snapshot(outside);
                const auto plantedKind = fs::symlink_status(planted).type();
                std::string error, note;
                bool ok = false;
                if (throughTheFolder) {
                    DiskFolder folder(data.string(), FileSystem::real(), &log);
                    // Drops what opening the folder may have logged, so that the lines taken next
                    // belong to the write.
                    log.take();
                    ok = folder.writeAtomic(name, picture, &error);
                    const auto lines = log.take();
                    for (const std::string& l : lines)
                        note += l;
                    // True when a note is expected, that is, when the text is not empty. It must
                    // then come as exactly one line.
                    if (*c.note) {
                        ASSERT_EQ(lines.size(), 1u);
                        EXPECT_THAT(lines[0], ::testing::StartsWith("data folder: "));
                    }
                } else {
                    ok = replaceFile(target.string(), picture, &error, FileSystem::real(), &note);
                }
                EXPECT_EQ(snapshot(outside), outsideBefore) << "nothing outside is touched";
                EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "made")));
                EXPECT_THAT(note, HasSubstr(c.note));
                // HasSubstr of an empty text matches anything, so a case that expects no note
                // needs this check of its own.
                if (!*c.note) {
                    EXPECT_EQ(note, "");
                }
                std::set<std::string> left;
                for (const auto& e : fs::directory_iterator(data))
                    left.insert(e.path().filename().string());
                if (c.refusal) {
                    EXPECT_FALSE(ok);
                    EXPECT_THAT(error, HasSubstr(c.refusal));
                    EXPECT_EQ(fs::symlink_status(planted).type(), plantedKind) << "left as found";
                    // The refused cases plant at the name itself, so that name alone may remain: a
                    // temporary left by the refused write would be a second entry.
                    EXPECT_EQ(left, std::set<std::string>{name});
                    continue;
                }
                ASSERT_TRUE(ok) << error;
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
                EXPECT_EQ(slurp(target), picture);
                std::set<std::string> expected{name};
                if (std::string(c.name) == "folder of files at the temporary") {
                    // It holds what is not ours to delete; the write went by another name.
                    expected.insert(planted.filename().string());
                    EXPECT_EQ(slurp(planted / "inside"), "kept");
                }
                EXPECT_EQ(left, expected) << "no temporary stays";
            }
        }
    }
}

// A full disk, or any one file call failing, fails the write: the old file stays whole and
// nothing of the new one is left, so a failed picture is never taken for a written one.
TEST_F(StoredFiles, AFailedReplaceLeavesTheOldFileWholeAndNoTemporary) {
    // The old and the new content differ in length as well as in letters, so a mix or a cut of the
    // two equals neither.
    const std::string old = "old picture", picture(5000, 'p');
    // The picture has 5000 bytes: 4999 fails by one byte and 5000 is just enough. With room for 0
    // the very first byte already fails.
    for (const long room : {0L, 1L, 4096L, 4999L, 5000L}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        FakeFiles files;
        files.put("shot.png", old);
        files.room = room;
        std::string error;
        const bool ok = replaceFile("/data/shot.png", picture, &error, files);
        EXPECT_EQ(ok, room >= 5000);
        EXPECT_EQ(files.get("shot.png"), ok ? picture : old);
        if (!ok) {
            EXPECT_THAT(error,
                        HasSubstr("cannot write /data/shot.png.tmp: No space left on device"));
        }
        EXPECT_EQ(files.names(), std::vector<std::string>{"shot.png"});
    }
    // A run without failures counts the file calls of one replace; the loop below then fails them
    // one by one, from 1 to that count.
    FakeFiles probe;
    probe.put("shot.png", old);
    probe.failAt(0, false);
    ASSERT_TRUE(replaceFile("/data/shot.png", picture, nullptr, probe));
    const long calls = probe.calls;
    // Guards the loop: if the replace went round the fake file layer, there would be few calls to
    // fail and the test would pass without checking much.
    ASSERT_GE(calls, 8);
    for (long n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n));
        FakeFiles files;
        files.put("shot.png", old);
        files.failAt(n, false);
        std::string error;
        const bool ok = replaceFile("/data/shot.png", picture, &error, files);
        const std::string now = files.get("shot.png");
        // Either content is accepted whatever the result, because a call that fails after the
        // rename finds the new file already in place. What must hold is that success means the new
        // picture and failure comes with a message.
        EXPECT_TRUE(now == old || now == picture) << "whole, never a part";
        if (!ok) {
            EXPECT_FALSE(error.empty());
        } else {
            EXPECT_EQ(now, picture);
        }
        EXPECT_EQ(files.names(), std::vector<std::string>{"shot.png"});
    }
}

// Files that are there but cannot be read are kept as they are and never written over; the
// store plays and saves the copy it can read.
TEST_F(StoredFiles, UnreadableFilesAreNeverWrittenOver) {
    const std::string main = "{\"value\":20}", backup = "{\"value\":19}";
    struct Case {
        const char* name;
        bool hasBackup;
        std::set<std::string> denied;
        Values played;
        bool saves;
        // After changes and flushes, with the same files still unreadable.
        Values next;
        // What a start plays once every file reads again.
        Values readable;
    };
    // With only the main file unreadable, the store plays the backup and saves there, so 30 is
    // what the next start plays; the main file keeps its 20 and is played again once it can be
    // read. With both unreadable there is nowhere left to save, so flush reports failure and the
    // next start is empty.
    const Case cases[] = {
        {"main unreadable",
         true,
         {"prefs.json"},
         {{"value", 19}},
         true,
         {{"value", 30}},
         {{"value", 20}}},
        {"main unreadable, no backup",
         false,
         {"prefs.json"},
         {},
         true,
         {{"value", 30}},
         {{"value", 20}}},
        {"both unreadable", true, {"prefs.json", "prefs.json.bak"}, {}, false, {}, {{"value", 20}}},
        // Not read at a start whose main file reads: replaced by the copy of that one.
        {"backup unreadable",
         true,
         {"prefs.json.bak"},
         {{"value", 20}},
         true,
         {{"value", 30}},
         {{"value", 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFiles files;
        files.put(Preferences::kFile, main);
        if (c.hasBackup) files.put(Preferences::kBackup, backup);
        files.denied = c.denied;
        {
            DiskFolder folder("/data", files);
            Preferences p(folder, &log);
            p.load();
            EXPECT_EQ(p.memory(), c.played);
            const auto lines = ::testing::PrintToString(log.take());
            if (c.denied.count(Preferences::kFile)) {
                EXPECT_THAT(lines, HasSubstr("prefs.json cannot be read (cannot open it: "
                                             "Permission denied); left as it is"));
            }
            // Saves 32, 31 and 30 in turn. Each round is a real change, so each flush has
            // something to write, and three in a row show that a later flush does not write over
            // the file that the first one spared.
            for (int round = 2; round >= 0; --round) {
                p.setInt("value", 30 + round);
                EXPECT_EQ(p.flush(), c.saves);
            }
        }
        // An unreadable main file must keep its exact bytes. A readable one now holds the store's
        // own output, which ends in a newline.
        EXPECT_EQ(files.get(Preferences::kFile),
                  c.denied.count(Preferences::kFile) ? main : "{\"value\":30}\n");
        if (c.denied.count(Preferences::kBackup) && c.denied.count(Preferences::kFile)) {
            EXPECT_EQ(files.get(Preferences::kBackup), backup);
        }
        // A second start over the same files, with the same ones still denied.
        DiskFolder again("/data", files);
        Preferences p(again, &log);
        p.load();
        EXPECT_EQ(p.memory(), c.next);
        files.denied.clear();
        // disk() has to read the files again here: in the first case memory holds 30 from the load
        // above, while the main file, now readable, says 20.
        EXPECT_EQ(p.disk(), c.readable);
    }
}

// With a folder that takes no change, the log says the damaged file stayed where it was.
TEST_F(StoredFiles, TheLogSaysWhatHappenedToADamagedFile) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        FakeFiles files;
        files.put(Preferences::kFile, "{\"value\":");
        files.put(Preferences::kBackup, "{\"value\":7}");
        files.readOnly = readOnly;
        DiskFolder folder("/data", files);
        Preferences p(folder, &log);
        p.load();
        EXPECT_EQ(p.memory(), (Values{{"value", 7}}));
        const std::string lines = ::testing::PrintToString(log.take());
        if (readOnly) {
            EXPECT_THAT(lines, HasSubstr("could not be moved aside (Read-only file system)"));
            EXPECT_THAT(lines, ::testing::Not(HasSubstr("moved to")));
            EXPECT_EQ(files.get(Preferences::kFile), "{\"value\":");
            EXPECT_EQ(files.get("prefs.json.damaged"), "<none>");
        } else {
            EXPECT_THAT(lines, HasSubstr("moved to prefs.json.damaged"));
            EXPECT_EQ(files.get("prefs.json.damaged"), "{\"value\":");
        }
        // A damaged file that could not be moved is not written over either.
        files.readOnly = false;
        p.setInt("value", 8);
        EXPECT_TRUE(p.flush());
        // The folder takes changes again, yet the store still spares the damaged file it met at
        // load: the flush succeeds and the main file keeps its cut text. In the other round the
        // name was free, so the new state is written there.
        EXPECT_EQ(files.get(Preferences::kFile), readOnly ? "{\"value\":" : "{\"value\":8}\n");
    }
}

// A failure at any one file call of a start, a change and a flush, or at every call from it on
// (a crash there): a fresh start loads the state just written or the one before, whole.
TEST_F(StoredFiles, AFailureAtAnyFileCallLeavesTheLastOrThePreviousState) {
    // One run of the game: load, set five keys to the same number, flush. The shared number marks
    // the state, so a mix of two states shows as unequal values. The result of the flush is
    // ignored because many runs are meant to fail.
    auto session = [&](FakeFiles& files, int gen) {
        DiskFolder folder("/data", files);
        Preferences p(folder, nullptr);
        p.load();
        for (int k = 0; k < 5; ++k)
            p.setInt("key" + std::to_string(k), gen);
        p.flush();
    };
    // Two finished sessions leave both an earlier and a current state on disk. The files are
    // returned by value, so each failure point starts from its own copy.
    auto seeded = [&] {
        FakeFiles files;
        session(files, 1);
        session(files, 2);
        return files;
    };
    FakeFiles clean = seeded();
    // Call 0 stands for no failure. This run measures how many file calls the third session makes.
    clean.failAt(0, false);
    session(clean, 3);
    const long calls = clean.calls;
    ASSERT_GT(calls, 15) << "every call of the session goes through the file layer";
    int checked = 0;
    // First a single call fails and the session carries on; then that call and all later ones
    // fail, as if the process had died there.
    for (const bool onwards : {false, true}) {
        for (long n = 1; n <= calls; ++n) {
            SCOPED_TRACE((onwards ? "from call " : "at call ") + std::to_string(n));
            FakeFiles files = seeded();
            files.failAt(n, onwards);
            session(files, 3);
            // The failure is lifted before the load below, which stands for the next start on a
            // working disk.
            files.failAt(0, false);
            DiskFolder folder("/data", files);
            Preferences p(folder, nullptr);
            p.load();
            const Values& v = p.memory();
            ASSERT_EQ(v.size(), 5u);
            const int gen = v.begin()->second;
            // State 2 was fully saved before the failing session, so falling back to state 1 would
            // be a loss and fails here.
            EXPECT_TRUE(gen == 3 || gen == 2) << gen;
            for (const auto& [k, g] : v)
                EXPECT_EQ(g, gen) << k;
            // A file named as damaged would mean that a start, in the session or after it, had met
            // a half-written one.
            for (const std::string& name : files.names())
                EXPECT_THAT(name, ::testing::Not(HasSubstr("damaged"))) << "nothing torn";
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2 * calls);
    std::printf("%d failure points over %ld file calls\n", checked, calls);
}

// Checks the caps on key length and key count for batches, for single keys and for files being
// read. A batch is taken or refused as a whole, and a taken one is on disk without a separate
// flush, which is why fresh() can be compared straight away.
TEST_F(StoredFiles, TheStoreRefusesKeysPastItsCaps) {
    const std::string longest(Preferences::kMaxKeyLength, 'k');
    struct Case {
        const char* name;
        std::size_t present;  // keys already held
        Values batch;
        const char* error;  // nullptr: taken
    };
    auto many = [](std::size_t n, const char* prefix) {
        Values v;
        for (std::size_t i = 0; i < n; ++i)
            v[prefix + std::to_string(i)] = 1;
        return v;
    };
    // The count is of the keys the store would hold afterwards, not of those in the batch: 990 +
    // 10 = 1000 fits and 990 + 11 = 1001 does not, while five keys already present add nothing to
    // a full store. In the case with the long key, "value" alone would be fine and must still not
    // be set.
    const Case cases[] = {
        {"longest key", 0, {{longest, 1}}, nullptr},
        {"key too long", 0, {{longest + "k", 1}, {"value", 2}}, "has 101 bytes (at most 100)"},
        {"fills the store", 990, many(10, "new"), nullptr},
        {"one past full", 990, many(11, "new"), "would hold 1001 keys (at most 1000)"},
        {"full, existing keys", Preferences::kMaxKeys, many(5, "old"), nullptr},
        {"far too many", 0, many(5000, "k"), "would hold 5000 keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        DiskFolder folder(dir.string());
        Preferences p(folder, &log);
        p.load();
        // The prefix "old" is the one the case with existing keys uses, so its batch hits old0 to
        // old4.
        for (const auto& [k, v] : many(c.present, "old"))
            ASSERT_TRUE(p.setInt(k, v));
        ASSERT_TRUE(p.flush());
        const Values before = p.memory();
        std::string error;
        const bool ok = p.setAll(c.batch, &error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error) {
            EXPECT_THAT(error, HasSubstr(c.error));
            EXPECT_EQ(p.memory(), before) << "a refused batch changes nothing";
            // The state before was flushed, so this shows that the refused batch did not reach the
            // file either.
            EXPECT_EQ(fresh(), before);
        } else {
            EXPECT_EQ(fresh(), p.memory());
        }
    }
    // One key at a time, the same caps.
    DiskFolder folder(dir.string());
    Preferences p(folder, &log);
    p.load();
    EXPECT_FALSE(p.setInt(longest + "k", 1));
    // Starts from what the last case left, so the store ends at exactly the cap.
    for (std::size_t i = p.memory().size(); i < Preferences::kMaxKeys; ++i)
        ASSERT_TRUE(p.setInt("fill" + std::to_string(i), 0));
    EXPECT_FALSE(p.setInt("one more", 0));
    EXPECT_FALSE(p.hasKey("one more"));
    // Changing a key already held is allowed in a full store; fill999 is the last one added by the
    // loop.
    EXPECT_TRUE(p.setInt("fill" + std::to_string(Preferences::kMaxKeys - 1), 5));
    // A full store of the longest keys, each character escaped, still reads back.
    Values full;
    for (std::size_t i = 0; i < Preferences::kMaxKeys; ++i) {
        std::string key(Preferences::kMaxKeyLength, '\x01');
        // 1000 + i has four digits for every i here, so the keys differ and keep the full length.
        key.replace(0, 4, std::to_string(1000 + i));
        // The lowest int, and so the longest number to print. It is written as a difference
        // because 2147483648 does not fit an int before the minus is applied.
        full[key] = -2147483647 - 1;
    }
    reset();
    {
        DiskFolder f(dir.string());
        Preferences q(f, &log);
        q.load();
        std::string error;
        ASSERT_TRUE(q.setAll(full, &error)) << error;
        EXPECT_LE(fs::file_size(dir / Preferences::kFile), Preferences::kMaxFileBytes);
    }
    EXPECT_EQ(fresh(), full);
    // A stored file past the caps was not written by the store: damaged.
    Values parsed;
    std::string why;
    std::string text = "{";
    // Runs up to and including the cap, which gives 1001 keys, one too many.
    for (std::size_t i = 0; i <= Preferences::kMaxKeys; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    EXPECT_FALSE(parsePreferences(text + "}", parsed, &why));
    EXPECT_THAT(why, HasSubstr("1001 keys"));
}

// A failed write in a batch leaves memory as it was, so a refused answer changed nothing.
TEST_F(StoredFiles, ABatchThatCannotBeWrittenChangesNothing) {
    FakeFiles files;
    files.put(Preferences::kFile, "{\"value\":3}");
    DiskFolder folder("/data", files);
    Preferences p(folder, &log);
    p.load();
    // Set after the load, so the store knows its state and only the write fails.
    files.readOnly = true;
    std::string error;
    EXPECT_FALSE(p.setAll({{"value", 4}, {"gpcount", 1}}, &error));
    EXPECT_THAT(error, HasSubstr("could not be written"));
    EXPECT_EQ(p.memory(), (Values{{"value", 3}}));
    // Not dirty, so a later flush has no reason to save the values that were refused.
    EXPECT_FALSE(p.dirty());
}

// Given config files: anything but a regular text file within the limit is a clear error
// naming the file.
TEST_F(StoredFiles, ConfigFilesOfTheWrongKindAreClearErrors) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* error;
    };
    const Case cases[] = {
        {"missing", [](auto&) {}, "cannot open the file"},
        {"folder", [&](auto& p) { plant(p, Kind::Folder); }, "not a regular file (a folder)"},
        {"FIFO", [&](auto& p) { plant(p, Kind::Fifo); }, "not a regular file (a FIFO)"},
        {"/dev/zero", [&](auto& p) { plant(p, Kind::DevZero); }, "not a regular file (a device)"},
        {"2 MB", [&](auto& p) { plant(p, Kind::Huge); }, "larger than 1 MB"},
        {"deep", [&](auto& p) { plant(p, Kind::Deep); }, "must be an integer, not an array"},
        {"huge number", [&](auto& p) { put(p, "{\"adNetworkLatency\": 1e999}"); },
         "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const fs::path path = dir / "config.json";
        c.make(path);
        Settings s;
        // The kinds of the defaults matter: "value" is declared as an integer, which is why the
        // nested arrays are refused for their type.
        s.declare("value", 0, "");
        s.declare("adNetworkLatency", 0.5, "");
        std::string error;
        EXPECT_FALSE(s.loadFile(path.string(), &error));
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the path.
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << error;
        EXPECT_THAT(error, HasSubstr(c.error));
    }
}

// Damaged variants of a config: every cut and a few bad bytes at every place. Each is applied
// whole or refused whole with a message naming it; none throws.
TEST_F(StoredFiles, DamagedConfigVariantsApplyWholeOrNotAtAll) {
    const std::string good = R"({"testAds": false, "adNetworkLatency": 2, "fb": "fb://x"})";
    std::vector<std::string> variants;
    for (std::size_t n = 0; n < good.size(); ++n)
        variants.push_back(good.substr(0, n));
    // Unlike the store's variants above, those equal to the original stay in: of 57 cuts and 57 x
    // 8 = 456 replacements, nine put back the same quote or brace. They count as applied.
    for (std::size_t i = 0; i < good.size(); ++i)
        for (const char* bad : {"\xff", "[", "}", "9", "1e999", "\"", "null", "{\"a\":"}) {
            std::string v = good;
            v.replace(i, 1, bad);
            variants.push_back(v);
        }
    int applied = 0, refused = 0;
    for (const std::string& v : variants) {
        SCOPED_TRACE(v);
        Settings s;
        s.declare("testAds", true, "");
        s.declare("adNetworkLatency", 0.5, "");
        s.declare("fb", "fb://page", "");
        std::string error;
        bool ok = false;
        ASSERT_NO_THROW(ok = s.loadText(v, "cfg.json", &error));
        if (ok) {
            ++applied;
        } else {
            ++refused;
            EXPECT_EQ(error.rfind("cfg.json: ", 0), 0u) << error;
            EXPECT_TRUE(s.getBool("testAds"));
            EXPECT_EQ(s.getNumber("adNetworkLatency"), 0.5);
            EXPECT_EQ(s.getString("fb"), "fb://page");
        }
    }
    EXPECT_GT(refused, 300);
    std::printf("%zu damaged config variants: %d applied, %d refused\n", variants.size(), applied,
                refused);
}

}  // namespace
}  // namespace tintaro
