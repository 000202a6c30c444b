#pragma once
// Helpers for tests that run real processes: a temporary folder, copies of
// small system programs under game-like names, and clean-up of every pid.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux_process_service.h"
#include "support/temp_dir.h"

namespace tovrin::testing {

// Copies a program (e.g. /bin/sleep) to `target`, executable.
inline std::filesystem::path copy_program(const std::filesystem::path& source,
                                          const std::filesystem::path& target) {
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all);
  return target;
}

// Writes an executable shell script.
inline std::filesystem::path write_script(const std::filesystem::path& target, const std::string& body) {
  {
    std::ofstream out(target);
    out << "#!/bin/sh\n" << body << "\n";
  }
  std::filesystem::permissions(target, std::filesystem::perms::owner_all);
  return target;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls until `done` holds or the time is up.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// SIGKILLs every pid it was given when it goes out of scope, unless the pid
// has meanwhile gone to another process.
class PidReaper {
 public:
  ~PidReaper() {
    for (auto [pid, start] : pids_) {
      if (start && process_start_time(pid) == start) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  uint32_t add(uint32_t pid) {
    pids_.emplace_back(pid, process_start_time(pid));
    return pid;
  }

 private:
  std::vector<std::pair<uint32_t, std::optional<uint64_t>>> pids_;
};

// Sets an environment variable (or unsets it) for one scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Whether a process of that name is among the service's running names now.
inline bool has_name(ProcessService& service, const std::string& name) {
  auto names = service.running_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace tovrin::testing
