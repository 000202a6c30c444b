/*
 * Chooses the data folder from an override set in process, else from XDG_DATA_HOME or HOME, and
 * prepares it. Preparing creates each missing path component, then refuses a folder that is not a
 * directory, is owned by another user, or is writable by group or others. Every error is returned
 * as a Result text instead of being thrown.
 */
#include "core/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovrin {
namespace {

// Held in a function-local static with no lock, hence the header's rule to set it before any other
// thread runs.
std::optional<std::filesystem::path>& override_folder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

// An empty or relative value counts as unset, and the lookup falls through to the next variable.
bool is_absolute(const std::optional<std::string>& value) {
  return value && !value->empty() && (*value)[0] == '/';
}

std::string octal_mode(mode_t mode) {
  char text[8];
  // Keeps the permission, setuid, setgid and sticky bits, so a directory mode of 040775 prints as
  // "0775".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

Result<std::filesystem::path> data_dir_from(const EnvLookup& env) {
  if (override_folder()) return *override_folder();
  auto xdg = env("XDG_DATA_HOME");
  if (is_absolute(xdg)) return std::filesystem::path(*xdg) / "tovrin";
  auto home = env("HOME");
  if (is_absolute(home)) return std::filesystem::path(*home) / ".local" / "share" / "tovrin";
  return make_error(kNoDataDirText);
}

Result<std::filesystem::path> data_dir() {
  return data_dir_from([](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

void set_data_dir_override(std::optional<std::filesystem::path> folder) {
  override_folder() = std::move(folder);
}

Result<void> prepare_data_dir(const std::filesystem::path& folder) {
  const std::string name = folder.string();
  auto cannot_create = [](int error) {
    return make_error(kCannotCreateDataDirText + std::string(std::strerror(error)));
  };
  // Parents too are created 0700, as the XDG base directory rules ask.
  std::filesystem::path partial;
  // Iterating the path yields "/" first, then each component in turn. A component that already
  // exists fails with EEXIST, which is ignored, so 0700 applies only to folders made here, and
  // still under the umask.
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return cannot_create(errno);
  }
  // A file or a dangling link in its place takes the name the folder needs.
  struct stat st{};
  // stat follows links, so ENOENT right after the mkdir loop means a dangling link stands in the
  // folder's place, and it is reported as "File exists".
  if (::stat(name.c_str(), &st) != 0) return cannot_create(errno == ENOENT ? EEXIST : errno);
  if (!S_ISDIR(st.st_mode)) return cannot_create(EEXIST);
  // Compares against the effective user id, the same id that owns the folders mkdir just made.
  if (st.st_uid != ::geteuid()) {
    return make_error("data folder " + name + " belongs to user id " + std::to_string(st.st_uid) +
                      ", not to the user running Tovrin (" + std::to_string(::geteuid()) + ")");
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    return make_error("data folder " + name + " is writable by others (mode " + octal_mode(st.st_mode) + ")");
  }
  return {};
}

}  // namespace tovrin
