#pragma once
// A stand-in Steam installation in a temporary folder, laid out as Steam and
// Proton lay it out on Linux: a Steam root that is also the first library, a
// second library named in libraryfolders.vdf, app manifests, games below
// steamapps/common, Proton prefixes below steamapps/compatdata, and Proton
// builds whose `proton` and `wine` are small scripts that write down how they
// were called and then run the program (by default a long sleep, which keeps
// the started pid).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/prefix_run.h"
#include "support/processes.h"
#include "support/proton_prefix.h"

namespace tovrin::testing {

struct ProtonPrefixDirs {
  std::filesystem::path compatdata, pfx;
};

class SteamRoot {
 public:
  // `base` is created; the root is base/Steam, the second library base/Library2.
  explicit SteamRoot(const std::filesystem::path& base) : root(base / "Steam"), second(base / "Library2") {
    namespace fs = std::filesystem;
    fs::create_directories(root / "steamapps" / "common");
    fs::create_directories(root / "config");
    fs::create_directories(second / "steamapps" / "common");
    std::ofstream(root / "steamapps" / "libraryfolders.vdf")
        << "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" << root.string()
        << "\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" << second.string()
        << "\"\n\t}\n}\n";
  }

  // A game: its manifest and its .exe (a small PE) in common/<installdir>.
  std::filesystem::path add_game(const std::filesystem::path& library, const std::string& appid,
                                 const std::string& installdir, const std::string& exe) {
    std::ofstream(library / "steamapps" / ("appmanifest_" + appid + ".acf"))
        << "\"AppState\"\n{\n\t\"appid\"\t\t\"" << appid << "\"\n\t\"name\"\t\t\"" << installdir
        << "\"\n\t\"installdir\"\t\t\"" << installdir << "\"\n}\n";
    return write_windows_program(library / "steamapps" / "common" / installdir / exe);
  }

  // A Proton build in common/<folder> (below `files/`, or `dist/` for an old
  // one). Its wine writes "<its path>|<arguments>" and the variables below,
  // one a line, to `record`, then runs `then` with the arguments it was given.
  std::filesystem::path add_build(const std::filesystem::path& library, const std::string& folder,
                                  const std::filesystem::path& record, const std::string& dist = "files",
                                  const std::string& then = "exec /bin/sleep 600") {
    namespace fs = std::filesystem;
    fs::path build = library / "steamapps" / "common" / folder;
    fs::path bin = build / dist / "bin";
    fs::create_directories(bin);
    fs::create_directories(build / dist / "lib" / "wine");
    fs::create_directories(build / dist / "share" / "fonts");
    fs::create_directories(build / dist / "share" / "default_pfx");
    std::string lines = "echo \"$0|$*\"";
    for (const char* var : kRecorded) lines += std::string("; echo \"") + var + "=${" + var + "-(unset)}\"";
    lines += "; echo \"mnt=$(/usr/bin/readlink /proc/self/ns/mnt)\"";
    write_script(bin / "wine", "{ " + lines + "; echo \"pid=$$\"; } > '" + record.string() +
                                   ".tmp'; /bin/mv '" + record.string() + ".tmp' '" + record.string() +
                                   "'\n" + then);
    write_script(bin / "wineserver", "exit 0");
    write_script(build / "proton", "echo proton \"$@\" >> '" + record.string() + ".proton'");
    std::ofstream(build / "version") << "1700000000 proton-8.0-5\n";
    return build;
  }

  // A Proton prefix of `appid` in `library`; `ran_by` (a build folder, or
  // empty) is the build its config_info names.
  ProtonPrefixDirs add_prefix(const std::filesystem::path& library, const std::string& appid,
                              const std::filesystem::path& ran_by = {}, const std::string& dist = "files") {
    namespace fs = std::filesystem;
    ProtonPrefixDirs p;
    p.compatdata = library / "steamapps" / "compatdata" / appid;
    p.pfx = p.compatdata / "pfx";
    fs::create_directories(p.pfx / "drive_c" / "users" / "steamuser" / "AppData" / "Local");
    fs::create_directories(p.pfx / "drive_c" / "windows" / "system32");
    fs::create_directories(p.pfx / "dosdevices");
    fs::create_symlink("../drive_c", p.pfx / "dosdevices" / "c:");
    fs::create_symlink("/", p.pfx / "dosdevices" / "z:");
    for (const char* reg : {"system.reg", "user.reg", "userdef.reg"}) {
      std::ofstream(p.pfx / reg) << "WINE REGISTRY Version 2\n";
    }
    write_config_info(p.compatdata, ran_by, dist);
    return p;
  }

  // The record Proton keeps beside a prefix it set up: its version, and the
  // folders of `ran_by` (a build folder, or empty for none) among others.
  void write_config_info(const std::filesystem::path& compatdata, const std::filesystem::path& ran_by,
                         const std::string& dist = "files") {
    std::filesystem::create_directories(compatdata);
    std::ofstream(compatdata / "version") << "8.0-104\n";
    std::ofstream info(compatdata / "config_info");
    info << "8.0-104\n";
    if (!ran_by.empty()) {
      std::filesystem::path d = ran_by / dist;
      info << (d / "share" / "fonts").string() << "/\n"
           << (d / "lib").string() << "/\n"
           << root.string() << "\n1700000000.0\n1700000001.0\n0\n"
           << (d / "share" / "default_pfx").string()
           << "/\n1700000002.0\nFalse\nTrue\nd3dx*.dll\nTrue\nFalse";
    }
  }

  // Steam's config.vdf with a CompatToolMapping of app id to tool name.
  void map_tools(const std::map<std::string, std::string>& mapping) {
    std::ofstream out(root / "config" / "config.vdf");
    out << "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
        << "\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n";
    for (const auto& [app, tool] : mapping) {
      out << "\t\t\t\t\t\"" << app << "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"" << tool
          << "\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n\t\t\t\t\t\t\"priority\"\t\t\"250\"\n\t\t\t\t\t}\n";
    }
    out << "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
  }

  // The variables a stand-in wine writes down ("(unset)" for one it does not have).
  static constexpr const char* kRecorded[] = {"WINEPREFIX",
                                              "WINESERVER",
                                              "STEAM_COMPAT_DATA_PATH",
                                              "STEAM_COMPAT_CLIENT_INSTALL_PATH",
                                              "SteamAppId",
                                              "SteamGameId",
                                              "WINEDLLPATH",
                                              "WINEFSYNC",
                                              "WINEESYNC",
                                              "WINEDLLOVERRIDES",
                                              "PROTON_NO_FSYNC",
                                              "WINESERVERSOCKET",
                                              "PWD"};

  std::filesystem::path root, second;
};

// A text as one word of a shell command.
inline std::string shell_word(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// A game running in a Proton prefix as Proton runs one, made of copies of
// sleep: the prefix's wineserver (`server`, a file below a build's bin/, or
// none) and the game's process, a loader (`loader`) named by the game's
// Windows path, both with `environment` alone (WINEPREFIX among it).
// `wrapper` (e.g. a sandbox's command line) runs them. The pid started.
struct GameInPrefix {
  std::filesystem::path loader;
  std::string windows_path = "C:\\Games\\Sim Racer\\SimRacer.exe";
  std::vector<std::string> environment;
  std::filesystem::path server;
  std::vector<std::string> wrapper;
  // The prefix as seen from here: when given, the start waits until the
  // loader and the server run there.
  std::filesystem::path prefix;
};
inline uint32_t run_game_in_prefix(LinuxProcessService& service, PidReaper& reaper, const GameInPrefix& game,
                                   const std::filesystem::path& script) {
  std::string env = "/usr/bin/env -i";
  for (const auto& var : game.environment) env += " " + shell_word(var);
  std::string body = "exec";
  for (const auto& word : game.wrapper) body += " " + shell_word(word);
  std::string inner;
  if (!game.server.empty()) inner += "(exec -a wineserver \"$2\" 600 &); ";
  inner += "exec -a \"$0\" \"$1\" 600";
  body += " " + env + " /bin/bash -c " + shell_word(inner) + " " + shell_word(game.windows_path) + " " +
          shell_word(game.loader.string()) + " " + shell_word(game.server.string());
  write_script(script, body);
  auto pid = service.spawn({script.string(), {}, "", false});
  EXPECT_TRUE(pid.ok()) << (pid.ok() ? "" : pid.error());
  if (!pid.ok()) return 0;
  reaper.add(*pid);
  if (!game.prefix.empty()) {
    EXPECT_TRUE(eventually([&] {
      bool loader = false, server = game.server.empty();
      for (const auto& p : processes_in_prefix(game.prefix.string())) {
        loader = loader || p.exe == game.loader.string();
        server = server || p.exe == game.server.string();
        if (p.pid != *pid && (p.exe == game.loader.string() || p.exe == game.server.string()))
          reaper.add(p.pid);
      }
      return loader && server;
    })) << "the game did not start in "
        << game.prefix;
    // The server is found only once it runs: once more, so it is reaped.
    for (const auto& p : processes_in_prefix(game.prefix.string())) {
      if (p.exe == game.server.string() && !game.server.empty()) reaper.add(p.pid);
    }
  }
  return *pid;
}

// Every file and folder below `dir` with its size, content and link target:
// equal before and after means nothing there was touched.
inline std::string tree_fingerprint(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::string out;
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    out += p.string();
    if (fs::is_symlink(p)) {
      out += " -> " + fs::read_symlink(p).string();
    } else if (fs::is_regular_file(p)) {
      struct stat st{};
      ::stat(p.c_str(), &st);
      out += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
             read_file(p);
    }
    out += "\n";
  }
  return out;
}

}  // namespace tovrin::testing
