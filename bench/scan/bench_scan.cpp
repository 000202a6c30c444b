// Times the installed-game and installed-companion scans over a Wine prefix
// whose C:\Program Files holds 10,000 folders (100 x 10 x 9 below it) and no
// game at all, so every preset walks the whole tree. The anchor is
// `find <prefix> -iname '*.exe'` over the same prefix, run between the scans
// in every round. A second part scans a prefix whose Steam library file names
// one library in 105,000 spellings, against the same file naming it once. A
// third runs the companion scan over a default prefix and the 50 Proton
// prefixes of a Steam library (400 folders below each one's Program Files),
// against find over the same trees, and again with Crew Chief in every one of
// them (each copy is answered). A fourth times the game scan over a Steam
// library of 40 installed games with their manifests, ten of them presets
// (ACC's program where Unreal keeps it, one preset's program missing so its
// whole install folder is searched), against find over that library.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "auto_detect/auto_detect.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tovrin;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a wall-clock change during a round cannot skew a sample.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One sample per round in ms. median, print and ratio expect at least one sample, which main
// ensures by clamping the round count to 1 or more.
struct Series {
  std::string name;
  std::vector<double> ms;
  double median() const {
    auto v = ms;
    std::sort(v.begin(), v.end());
    // An odd count takes the middle value. An even count averages the two middle ones, so {1, 2,
    // 4, 9} gives (2 + 4) / 2 = 3.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  void print() const {
    std::printf("  %-28s median %8.1f ms   min %8.1f   max %8.1f\n", name.c_str(), median(),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
  }
};

// Pairs sample i of a with sample i of the anchor, because both were taken in the same round. For
// example, a {10, 30} against an anchor of {20, 20} prints medians 20 / 20 = 1.00 and per-round
// min 0.50, max 1.50.
void ratio(const Series& a, const Series& anchor) {
  std::vector<double> r;
  for (size_t i = 0; i < a.ms.size() && i < anchor.ms.size(); ++i) r.push_back(a.ms[i] / anchor.ms[i]);
  std::sort(r.begin(), r.end());
  std::printf("  %s / %s: %.2f x (medians); per round min %.2f, max %.2f\n", a.name.c_str(),
              anchor.name.c_str(), a.median() / anchor.median(), r.front(), r.back());
}

// One run of find(1) over the folders with its output discarded, timed from
// fork to exit.
double run_find(const std::vector<std::string>& dirs) {
  // The pointers point into dirs' strings, so dirs must outlive the exec. The pattern goes after
  // every starting folder, as find expects.
  std::vector<const char*> argv{"find"};
  for (const auto& d : dirs) argv.push_back(d.c_str());
  for (const char* a : {"-iname", "*.exe"}) argv.push_back(a);
  argv.push_back(nullptr);
  // The clock starts before fork, so the anchor includes the cost of forking and starting find, as
  // a spawned search would.
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  // In the child, stdout goes to /dev/null so that printing matches costs nothing. If exec fails,
  // the child exits with 127, which the parent reports.
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execvp("find", const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double ms = ms_since(t0);
  // A failed run still returns its time, with only a warning.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "find failed\n");
  return ms;
}
double run_find(const std::string& dir) { return run_find(std::vector<std::string>{dir}); }

// folder is declared before root, so root is initialised from an already constructed folder.
// Reordering these members would break that.
struct Prefix {
  testing::TempDir folder;
  std::string root = folder.path().string();
  // Starts empty and is replaced at the end of the constructor, once the folders exist.
  wine::Env env = wine::Env::of({});
  Prefix() {
    fs::create_directories(root + "/prefix/dosdevices");
    // A relative link from dosdevices/c: to drive_c, the way a Wine prefix maps drive C. The next
    // line creates drive_c itself, through c().
    fs::create_symlink("../drive_c", root + "/prefix/dosdevices/c:");
    fs::create_directories(c() + "/users/player");
    fs::create_directories(root + "/home");
    fs::create_directories(root + "/data");
    // Every location the scans read points into the temporary root, so they see only the trees
    // this program builds.
    env = wine::Env::of({{"WINEPREFIX", root + "/prefix"},
                         {"HOME", root + "/home"},
                         {"USER", "player"},
                         {"XDG_DATA_HOME", root + "/data"},
                         {"XDG_DATA_DIRS", root + "/data"}});
  }
  std::string c() const { return root + "/prefix/drive_c"; }
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults to 7 rounds. A non-numeric argument makes atoi return 0, which is clamped to 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  Prefix big;
  size_t folders = 0;
  for (int v = 0; v < 100; ++v)
    for (int a = 0; a < 10; ++a)
      for (int l = 0; l < 9; ++l) {
        fs::create_directories(big.c() + "/Program Files/Vendor " + std::to_string(v) + "/App " +
                               std::to_string(a) + "/lib" + std::to_string(l));
        // Each lib folder counts once, each App folder once (at l == 0), and each Vendor once (at
        // a == 0 and l == 0): 9,000 + 1,000 + 100 = 10,100.
        folders += (a == 0 && l == 0 ? 1 : 0) + (l == 0 ? 1 : 0) + 1;
      }

  Series games{"scan_installed_games", {}}, companions{"scan_installed_companions", {}},
      find{"find -iname '*.exe'", {}};
  size_t found_games = 0, found_companions = 0;
  const std::string prefix = big.root + "/prefix";
  // This untimed run puts the tree in the kernel's caches before the first timed round, so neither
  // side pays the first cold read.
  run_find(prefix);  // warm the caches alike for both
  // Game scan, find and companion scan alternate within each round, so a change in machine load
  // hits all three alike.
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    found_games = scan_installed_games(big.env).size();
    games.ms.push_back(ms_since(t0));
    find.ms.push_back(run_find(prefix));
    t0 = Clock::now();
    found_companions = scan_installed_companions(big.env).size();
    companions.ms.push_back(ms_since(t0));
  }
  std::printf(
      "scan over %zu folders below C:\\Program Files, %d interleaved rounds (%zu games, %zu companions "
      "found)\n",
      folders, runs, found_games, found_companions);
  games.print();
  companions.print();
  find.print();
  ratio(games, find);
  ratio(companions, find);

  // One library named once, and in 105,000 spellings (letter case and
  // separators).
  Prefix lib;
  fs::create_directories(lib.c() + "/Steam/steamapps");
  fs::create_directories(lib.c() + "/SteamLibrary/steamapps/common");
  const std::string vdf = lib.c() + "/Steam/steamapps/libraryfolders.vdf";
  // Each call truncates and rewrites the library file, then returns its size in bytes.
  auto write_vdf = [&](size_t spellings) {
    static const char* const kLead[] = {"\\", "/", "\\\\", "//", "/\\", "\\/"};
    static const char* const kTail[] = {"", "\\", "/", "\\\\", "//"};
    std::string out = "\"libraryfolders\"\n{\n";
    // Bit k of i (k < 12, one per letter of "SteamLibrary") flips that letter's case with XOR
    // 0x20. Bits from 12 upward pick one of 6 leads and 5 tails. For example, i = 5 sets bits 0
    // and 2, giving "C:\stEamLibrary" with lead 0 and tail 0.
    for (size_t i = 0; i < spellings; ++i) {
      std::string name = "SteamLibrary";
      for (size_t k = 0; k < name.size(); ++k)
        if ((i >> k) & 1) name[k] = static_cast<char>(name[k] ^ 0x20);
      std::string value = std::string("C:") + kLead[(i >> 12) % 6] + name + kTail[(i >> 12) / 6 % 5];
      std::string escaped;
      // Backslashes are doubled for the file's quoted string syntax, so C:\x is written as C:\\x.
      for (char ch : value) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
      out += "\t\"path\"\t\t\"" + escaped + "\"\n";
    }
    out += "}\n";
    std::ofstream(vdf, std::ios::binary | std::ios::trunc) << out;
    return out.size();
  };
  Series once{"library file, 1 line", {}}, many{"library file, 105,000 lines", {}};
  size_t vdf_bytes = 0;
  // Each round rewrites the file before each timed scan: first the one-line version, then the
  // 105,000-line one.
  for (int i = 0; i < runs; ++i) {
    write_vdf(1);
    auto t0 = Clock::now();
    scan_installed_games(lib.env);
    once.ms.push_back(ms_since(t0));
    // Keeps the large file's size for the printout.
    vdf_bytes = write_vdf(105000);
    t0 = Clock::now();
    scan_installed_games(lib.env);
    many.ms.push_back(ms_since(t0));
  }
  std::printf("game scan with a Steam library file (%zu bytes), %d interleaved rounds\n", vdf_bytes, runs);
  once.print();
  many.print();
  ratio(many, once);

  Prefix proton;
  const std::string compatdata = proton.root + "/data/Steam/steamapps/compatdata";
  size_t proton_folders = 0;
  // Prefix ids run 2000000, 2000037, and so on. Each prefix gets the users and windows folders of
  // a Proton prefix.
  for (int app = 0; app < 50; ++app) {
    const std::string c = compatdata + "/" + std::to_string(2000000 + app * 37) + "/pfx/drive_c";
    fs::create_directories(c + "/users/steamuser/AppData/Local/Programs");
    fs::create_directories(c + "/windows/system32");
    for (int v = 0; v < 10; ++v)
      for (int a = 0; a < 10; ++a)
        for (int l = 0; l < 3; ++l) {
          // Vendors 0 to 6 go under Program Files and vendors 7 to 9 under Program Files (x86).
          // That gives 300 + 100 + 10 = 410 counted folders per prefix, or 20,500 in all.
          const char* root = v < 7 ? "/Program Files/" : "/Program Files (x86)/";
          fs::create_directories(c + root + "Vendor " + std::to_string(v) + "/App " + std::to_string(a) +
                                 "/lib" + std::to_string(l));
          proton_folders += (a == 0 && l == 0 ? 1 : 0) + (l == 0 ? 1 : 0) + 1;
        }
  }
  Series prefixes{"companion scan, 50 prefixes", {}}, find_prefixes{"find over the same trees", {}};
  // A single find covers both the default prefix and every prefix under compatdata, matching what
  // the companion scan walks.
  const std::vector<std::string> trees{proton.root + "/prefix", compatdata};
  run_find(trees);
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    scan_installed_companions(proton.env);
    prefixes.ms.push_back(ms_since(t0));
    find_prefixes.ms.push_back(run_find(trees));
  }
  std::printf(
      "companion scan of a default prefix and 50 Proton prefixes (%zu folders below their Program Files),"
      " %d interleaved rounds\n",
      proton_folders, runs);
  prefixes.print();
  find_prefixes.print();
  ratio(prefixes, find_prefixes);

  // Puts the same program path into every Proton prefix. Each file holds only the two bytes "MZ".
  for (int app = 0; app < 50; ++app) {
    const std::string exe = compatdata + "/" + std::to_string(2000000 + app * 37) +
                            "/pfx/drive_c/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe";
    fs::create_directories(fs::path(exe).parent_path());
    std::ofstream(exe) << "MZ";
  }
  Series copies{"companion scan, 50 copies", {}}, find_copies{"find over the same trees", {}};
  size_t found_copies = 0;
  run_find(trees);
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    found_copies = scan_installed_companions(proton.env).size();
    copies.ms.push_back(ms_since(t0));
    find_copies.ms.push_back(run_find(trees));
  }
  std::printf(
      "the same with Crew Chief in each of the 50 Proton prefixes (%zu found), %d interleaved rounds\n",
      found_copies, runs);
  copies.print();
  find_copies.print();
  ratio(copies, find_copies);

  Prefix steam;
  const std::string library = steam.root + "/data/Steam";
  struct Install {
    std::string folder, program;  // the program below the folder, or "" for none
  };
  std::vector<Install> installs{
      {"Assetto Corsa Competizione", "AC2/Binaries/Win64/AC2-Win64-Shipping.exe"},
      {"assettocorsa", "AssettoCorsa.exe"},
      {"rFactor 2", "Bin64/rFactor2.exe"},
      {"Automobilista 2", "AMS2AVX.exe"},
      {"Le Mans Ultimate", ""},
      {"RRRE", "Game/x64/RRRE64.exe"},
      {"DiRT Rally 2.0", "dirtrally2.exe"},
      {"WRC", "WRC.exe"},
      {"Euro Truck Simulator 2", "bin/win_x64/eurotrucks2.exe"},
      {"American Truck Simulator", "bin/win_x64/amtrucks.exe"},
  };
  // 30 filler installs bring the library to 40 games, each with a Game.exe.
  for (int g = 0; g < 30; ++g) installs.push_back({"Other Game " + std::to_string(g), "Game.exe"});
  size_t steam_folders = 0;
  for (size_t g = 0; g < installs.size(); ++g) {
    const std::string dir = library + "/steamapps/common/" + installs[g].folder;
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 10; ++b)
        for (int c = 0; c < 10; ++c) {
          fs::create_directories(dir + "/Content/p" + std::to_string(a) + "/q" + std::to_string(b) + "/r" +
                                 std::to_string(c));
          // Below each Content folder there are 600 r folders, 60 q folders and 6 p folders, which
          // is 666 per install and 26,640 over 40 installs. Content and the install folder itself
          // are not counted.
          steam_folders += 1 + (c == 0 ? 1 : 0) + (b == 0 && c == 0 ? 1 : 0);
        }
    // An empty program (Le Mans Ultimate) leaves the install without any program file.
    if (!installs[g].program.empty()) {
      const fs::path exe = dir + "/" + installs[g].program;
      fs::create_directories(exe.parent_path());
      std::ofstream(exe) << "MZ";
    }
    // Each install gets appid 100000 + g and a manifest whose installdir is its folder name under
    // steamapps/common.
    const std::string appid = std::to_string(100000 + g);
    std::ofstream(library + "/steamapps/appmanifest_" + appid + ".acf")
        << "\"AppState\"\n{\n\t\"appid\"\t\t\"" << appid << "\"\n\t\"name\"\t\t\"" << installs[g].folder
        << "\"\n\t\"installdir\"\t\t\"" << installs[g].folder << "\"\n}\n";
  }
  Series library_scan{"game scan, 40 Steam games", {}}, find_library{"find over the library", {}};
  size_t found_steam = 0;
  // An untimed warm-up, as before each of the other comparisons.
  run_find(library);
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    found_steam = scan_installed_games(steam.env).size();
    library_scan.ms.push_back(ms_since(t0));
    find_library.ms.push_back(run_find(library));
  }
  std::printf(
      "game scan of a Steam library of %zu games (%zu folders, %zu presets found), %d interleaved rounds\n",
      installs.size(), steam_folders, found_steam, runs);
  library_scan.print();
  find_library.print();
  ratio(library_scan, find_library);
  return 0;
}
