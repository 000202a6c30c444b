// Usage: helper <endpoint> <pubkey> <ca_file> <current_version>
// Checks, installs the offered update over this very program file and
// restarts it. Exit codes: 3 no update, 4 check failed, 5 install failed,
// 6 restart failed. With TOVRIN_HELPER_HELD_FD=N it first holds descriptor N
// open without close-on-exec, as a library might. With
// TOVRIN_HELPER_CHILDREN=<program>:<program>... it first starts each program
// (with the argument 600) as a child of its own, as the web engine starts its
// helpers. Like the program, it raises its descriptor limit first.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/open_file_limit.h"
#include "shell/updater/updater.h"

int main(int argc, char** argv) {
  using namespace tovrin::updater;
  tovrin::open_file_limit::raise_to_hard();
  save_launch(argc, argv);
  if (argc != 5) return 2;
  if (const char* held = std::getenv("TOVRIN_HELPER_HELD_FD")) {
    int fd = ::open("/dev/null", O_RDONLY);
    if (fd < 0 || ::dup2(fd, std::atoi(held)) < 0) return 7;
  }
  if (const char* children = std::getenv("TOVRIN_HELPER_CHILDREN")) {
    std::istringstream list(children);
    std::string program;
    while (std::getline(list, program, ':')) {
      pid_t child = ::fork();
      if (child < 0) return 8;
      if (child == 0) {
        ::execl(program.c_str(), program.c_str(), "600", nullptr);
        ::_exit(127);
      }
    }
  }
  UpdaterConfig config;
  config.endpoint = argv[1];
  config.pubkey = argv[2];
  config.ca_file = argv[3];
  config.current_version = argv[4];
  config.install_target = launch_path();
  auto found = check(config);
  if (!found) {
    std::fprintf(stderr, "%s\n", found.error().c_str());
    return 4;
  }
  if (!*found) return 3;
  auto installed = download_and_install(config, **found, nullptr, nullptr);
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    return 5;
  }
  auto restarted = restart();
  std::fprintf(stderr, "%s\n", restarted.error().c_str());
  return 6;
}
