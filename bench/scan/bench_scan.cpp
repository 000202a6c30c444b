// Times the installed-game and installed-companion scans over a Wine prefix
// whose C:\Program Files holds 10,000 folders (100 x 10 x 9 below it) and no
// game at all, so every preset walks the whole tree.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "auto_detect/auto_detect.h"

namespace fs = std::filesystem;
using namespace tovrin;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char tmpl[] = "/tmp/tovrin-bench-scan-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  const std::string c = root + "/prefix/drive_c";
  fs::create_directories(root + "/prefix/dosdevices");
  fs::create_symlink("../drive_c", root + "/prefix/dosdevices/c:");
  fs::create_directories(c + "/users/player");
  size_t folders = 0;
  for (int v = 0; v < 100; ++v)
    for (int a = 0; a < 10; ++a)
      for (int l = 0; l < 9; ++l) {
        fs::create_directories(c + "/Program Files/Vendor " + std::to_string(v) + "/App " + std::to_string(a) +
                               "/lib" + std::to_string(l));
        folders += (a == 0 && l == 0 ? 1 : 0) + (l == 0 ? 1 : 0) + 1;
      }
  fs::create_directories(root + "/home");
  fs::create_directories(root + "/data");
  auto env = wine::Env::of({{"WINEPREFIX", root + "/prefix"},
                            {"HOME", root + "/home"},
                            {"USER", "player"},
                            {"XDG_DATA_HOME", root + "/data"},
                            {"XDG_DATA_DIRS", root + "/data"}});

  auto time = [&](auto&& scan) {
    std::vector<double> ms;
    size_t found = 0;
    for (int i = 0; i < runs; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      found = scan().size();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  min %.1f ms, median %.1f ms, max %.1f ms (%zu found)\n", ms.front(), ms[ms.size() / 2], ms.back(),
                found);
  };
  std::printf("scan over %zu folders below C:\\Program Files, %d runs\n", folders, runs);
  std::printf("scan_installed_games:\n");
  time([&] { return scan_installed_games(env); });
  std::printf("scan_installed_companions:\n");
  time([&] { return scan_installed_companions(env); });
  fs::remove_all(root);
  return 0;
}
