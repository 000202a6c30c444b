#pragma once
// A Steam library as Steam lays it out on Linux, holding the Proton prefix of
// one app, with a Windows program (a file starting with "MZ") inside it.
#include <filesystem>
#include <fstream>
#include <string>

namespace tovrin::testing {

inline std::filesystem::path write_windows_program(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "MZ\x90\x00 not really a program";
  return path;
}

struct ProtonLibrary {
  explicit ProtonLibrary(const std::filesystem::path& root, const std::string& appid = "2399420")
      : root(root), appid(appid) {
    namespace fs = std::filesystem;
    fs::path steamapps = root / "steamapps";
    fs::create_directories(steamapps / "common" / "Some Game");
    std::ofstream(steamapps / "libraryfolders.vdf") << "\"libraryfolders\"\n{\n}\n";
    std::ofstream(steamapps / ("appmanifest_" + appid + ".acf"))
        << "\"AppState\"\n{\n\t\"appid\"\t\t\"" << appid << "\"\n\t\"installdir\"\t\t\"Some Game\"\n}\n";
    fs::path data = steamapps / "compatdata" / appid;
    pfx = data / "pfx";
    fs::create_directories(pfx / "drive_c" / "users" / "steamuser");
    fs::create_directories(pfx / "drive_c" / "windows" / "system32");
    fs::create_directories(pfx / "dosdevices");
    fs::create_symlink("../drive_c", pfx / "dosdevices" / "c:");
    fs::create_symlink("/", pfx / "dosdevices" / "z:");
    for (const char* reg : {"system.reg", "user.reg", "userdef.reg"}) {
      std::ofstream(pfx / reg) << "WINE REGISTRY Version 2\n";
    }
    std::ofstream(pfx / ".update-timestamp") << "1700000000\n";
    std::ofstream(data / "version") << "8.0-104\n";
    std::ofstream(data / "config_info") << "8.0-104\n";
    std::ofstream(data / "pfx.lock");
    program = write_windows_program(pfx / "drive_c" / "Program Files" / "SimHub" / "SimHubWPF.exe");
  }

  // How the failure to start a program inside this prefix begins: no Proton
  // build of the prefix can be found here (config_info names none).
  std::string no_build() const {
    return "no Proton build found for the Proton prefix " + pfx.string() + " of Steam app " + appid +
           "; looked for the build named in " + (pfx.parent_path() / "config_info").string() + ";";
  }

  std::filesystem::path root, pfx, program;
  std::string appid;
};

}  // namespace tovrin::testing
