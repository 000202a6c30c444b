#include "app/instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "shell/app_context.h"

namespace tovrin::app {
namespace {

namespace fs = std::filesystem;

using shell::kIdentifier;
constexpr const char* kApplicationInterface = "org.freedesktop.Application";
constexpr const char* kApplicationXml =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
// RequestName's flag and answers, as the bus defines them.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
// The running program answers at once once its loop runs; start-up before
// that takes a second or two.
constexpr int kActivateTimeoutMs = 15000;
// A name whose owner just ended stays listed for a moment (a restart, a quit
// right before this start): ask again for this long.
constexpr auto kVanishedOwnerRetry = std::chrono::seconds(3);

auto logger() { return log::get("tovrin::app"); }

fs::path canonical_or_plain(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

std::string take_error(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

struct Handler {
  ActivateHandler on_activate;
};

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (std::strcmp(method, "Activate") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
    return;
  }
  Activation activation;
  GVariant* platform = g_variant_get_child_value(parameters, 0);
  const char* text = nullptr;
  if (g_variant_lookup(platform, "activation-token", "&s", &text) && text)
    activation.startup_id = text;
  else if (g_variant_lookup(platform, "desktop-startup-id", "&s", &text) && text)
    activation.startup_id = text;
  g_variant_unref(platform);
  logger()->info("a second start asked for the window");
  auto* handler = static_cast<Handler*>(data);
  if (handler->on_activate) handler->on_activate(activation);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVtable = {on_method_call, nullptr, nullptr, {nullptr}};

// The launcher's startup id of this start, handed on to the running program.
GVariant* platform_data() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id && *id) {
    g_variant_builder_add(&builder, "{sv}", "desktop-startup-id", g_variant_new_string(id));
  }
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token && *token) {
    g_variant_builder_add(&builder, "{sv}", "activation-token", g_variant_new_string(token));
  }
  return g_variant_builder_end(&builder);
}

Result<guint32> request_name(GDBusConnection* bus, const std::string& name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (!reply) return make_error(take_error(error, "RequestName failed"));
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer;
}

enum class Asked { Answered, Vanished, Unanswered };

Asked ask_to_activate(GDBusConnection* bus, const std::string& name, std::string& detail) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name.c_str(), kInstanceObjectPath, kApplicationInterface, "Activate",
                                  g_variant_new("(@a{sv})", platform_data()), nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kActivateTimeoutMs, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return Asked::Answered;
  }
  bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  detail = take_error(error, "Activate failed");
  return timed_out ? Asked::Unanswered : Asked::Vanished;
}

// Owns the name or asks its owner to show the window. First also when there
// is no bus or the name cannot be had, NotAnswering when the owner lets the
// request time out: the lock decides then.
ClaimOutcome claim_bus_name(const std::string& name, ActivateHandler on_activate) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return {Claim::First, "no session bus: " + take_error(error, "unknown error")};

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kApplicationXml, &error);
  if (!node) return {Claim::First, "cannot describe " + name + ": " + take_error(error, "bad interface")};
  // Registered before the name is asked for, so a start that finds the name
  // also finds the method; calls wait until the main loop runs.
  auto* handler = new Handler{std::move(on_activate)};
  guint registration = g_dbus_connection_register_object(bus, kInstanceObjectPath, node->interfaces[0],
                                                         &kVtable, handler, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!registration) {
    delete handler;
    return {Claim::First, "cannot export " + std::string(kInstanceObjectPath) + ": " + take_error(error, "")};
  }
  auto give_up = [&](Claim claim, std::string detail) {
    g_dbus_connection_unregister_object(bus, registration);
    return ClaimOutcome{claim, std::move(detail)};
  };

  const auto deadline = std::chrono::steady_clock::now() + kVanishedOwnerRetry;
  while (true) {
    auto answer = request_name(bus, name);
    if (!answer) return give_up(Claim::First, "cannot own " + name + ": " + answer.error());
    if (*answer == kPrimaryOwner || *answer == kAlreadyOwner) return {Claim::First, "owns " + name};
    std::string detail;
    switch (ask_to_activate(bus, name, detail)) {
      case Asked::Answered:
        return give_up(Claim::Raised, "the program owning " + name + " shows its window");
      case Asked::Unanswered:
        return give_up(Claim::NotAnswering, "the owner of " + name + " does not answer: " + detail);
      case Asked::Vanished:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return give_up(Claim::First, "the owner of " + name + " is going away: " + detail);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

std::string instance_bus_name(const fs::path& folder, const std::optional<fs::path>& default_folder) {
  fs::path own = canonical_or_plain(folder);
  if (default_folder && own == canonical_or_plain(*default_folder)) return kIdentifier;
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, own.c_str(), -1);
  std::string name = std::string(kIdentifier) + ".d" + std::string(digest, 16);
  g_free(digest);
  return name;
}

std::string instance_bus_name(const fs::path& folder) {
  std::optional<fs::path> default_folder;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') default_folder = fs::path(home) / ".local" / "share" / "tovrin";
  return instance_bus_name(folder, default_folder);
}

namespace {

// Opens what is to be locked: its descriptor, or why it cannot serve.
Result<int> open_to_lock(const fs::path& path, int flags, bool regular_file) {
  int fd = ::open(path.c_str(), flags, 0600);
  int err = errno;
  struct stat st{};
  if (fd >= 0 && regular_file && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    err = EINVAL;
  }
  if (fd < 0) return make_error("cannot open " + path.string() + ": " + std::strerror(err));
  return fd;
}

// Locks it for the life of the process (the descriptor stays open); false
// when another process holds it.
Result<bool> lock_for_life(const Result<int>& opened, const fs::path& path) {
  const int fd = TOVRIN_TRY(opened);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return false;
  return make_error("cannot lock " + path.string() + ": " + std::strerror(err));
}

}  // namespace

Result<FolderLock> lock_data_folder(const fs::path& folder) {
  // The folder first: its lock serves whatever is in the file's place.
  auto on_folder = lock_for_life(open_to_lock(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, false), folder);
  if (on_folder && !*on_folder) return FolderLock{false, ""};

  const fs::path file = folder / kInstanceLockFile;
  auto file_fd = open_to_lock(file, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, true);
  auto on_file = lock_for_life(file_fd, file);
  if (on_file && !*on_file) return FolderLock{false, ""};
  if (!on_folder && !on_file) return make_error(on_folder.error() + "; " + on_file.error());
  if (!on_file) return FolderLock{true, on_file.error()};
  // The holder's pid, for people looking; the locks are what count.
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(*file_fd, 0) == 0) (void)!::write(*file_fd, pid.data(), pid.size());
  return FolderLock{true, ""};
}

ClaimOutcome claim_instance(const fs::path& folder, ActivateHandler on_activate) {
  ClaimOutcome outcome = claim_bus_name(instance_bus_name(folder), std::move(on_activate));
  if (outcome.claim == Claim::Raised) return outcome;
  auto locked = lock_data_folder(folder);
  // Never unguarded: without the lock, a start on another bus (another
  // login, ssh) would run a second monitor on the same database.
  if (!locked) return {Claim::Unguarded, locked.error()};
  if (!locked->held) {
    // The owner of the name that did not answer is the program holding the folder.
    if (outcome.claim == Claim::NotAnswering) return outcome;
    return {Claim::Running, "another process holds " + folder.string()};
  }
  if (!locked->unusable_file.empty()) {
    logger()->warn("{}; the lock on the data folder itself guards it", locked->unusable_file);
  }
  // A name's owner that does not answer but holds no lock of ours is no
  // program of this folder.
  return {Claim::First, outcome.detail};
}

}  // namespace tovrin::app
