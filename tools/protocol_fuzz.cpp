// Fuzzes the headless game's protocol: protocol_fuzz --game BIN [--lines N] [--seed S]
// [--timeout SECONDS] [--keep-log]. Runs in a fresh temporary folder, prints a JSON report and
// exits 1 when any line went unanswered, was answered badly or ended the game.
#include "protocol_fuzz.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

int fuzz(int argc, char** argv) {
    tintaro::fuzz::Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--game" && more) {
            opt.game = argv[++i];
        } else if (a == "--lines" && more) {
            opt.lines = std::atoll(argv[++i]);
        } else if (a == "--seed" && more) {
            opt.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--timeout" && more) {
            opt.timeoutSeconds = std::atof(argv[++i]);
        } else if (a == "--keep-log") {
            opt.keepLog = true;
        } else {
            std::cerr << "usage: protocol_fuzz --game BIN [--lines N] [--seed S] "
                         "[--timeout SECONDS] [--keep-log]\n";
            return 2;
        }
    }
    if (opt.game.empty() || opt.lines <= 0 || !(opt.timeoutSeconds > 0)) {
        std::cerr << "protocol_fuzz: --game is required; --lines and --timeout must be positive\n";
        return 2;
    }
    char pattern[] = "/tmp/tintaro-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::cerr << "protocol_fuzz: cannot make a temporary folder\n";
        return 2;
    }
    opt.workDir = pattern;
    opt.game = std::filesystem::absolute(opt.game).string();  // the game runs in the folder
    const tintaro::fuzz::Report report = tintaro::fuzz::run(opt);
    std::cout << report.toJson().dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
    if (opt.keepLog)
        std::cerr << "protocol_fuzz: the game's log is in " << opt.workDir << "/stderr.log\n";
    else
        std::filesystem::remove_all(opt.workDir);
    return report.failuresTotal() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return fuzz(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "protocol_fuzz: " << e.what() << "\n";
        return 1;
    }
}
