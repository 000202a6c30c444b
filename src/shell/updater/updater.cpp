/*
 * Checks a release manifest, installs a signed new program file and re-executes the program. check
 * fills the endpoint template and fetches the manifest through fetch, which uses libcurl with
 * https only and a size cap. It returns an UpdateInfo only for a valid version strictly newer than
 * the running one. download_and_install holds the process-wide g_installing flag while it fetches
 * the package and verifies it with verify_minisign. It also requires the trusted comment to name
 * the offered version, and only then writes a temporary file beside the target and renames it into
 * place. save_launch records the path and arguments that restart later re-executes, after it ends
 * the web engine's helpers and marks descriptors close-on-exec.
 */
#include "shell/updater/updater.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/json.h"
#include "core/log.h"
#include "core/open_file_limit.h"
#include "core/small_file.h"
#include "shell/updater/minisign.h"

namespace tovrin::updater {
namespace {

// The whole body is held in memory, so these caps also bound the memory a transfer can use.
constexpr uint64_t kManifestCap = 1ull << 20;   // 1 MiB
constexpr uint64_t kPackageCap = 512ull << 20;  // 512 MiB
// on_progress runs once at least this many bytes have piled up, plus once more at the end: four 16
// KiB chunks give a single call with 65536.
constexpr uint64_t kProgressStep = 64 * 1024;   // coalesce progress messages

auto logger() { return log::get("tovrin_lib::updater"); }

// curl_global_init must run once before other libcurl use; call_once keeps concurrent first
// fetches from racing on it.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_https(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // pos moves past the inserted text, so a replacement that itself contains `from` is not expanded
  // again, and the loop ends.
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// Per-transfer state that fetch shares with write_cb through CURLOPT_WRITEDATA. A callback pointer
// that is null, or that points at an empty function, is skipped.
struct Fetch {
  uint64_t cap = 0;
  std::string body;
  bool too_large = false;
  bool started = false;
  CURL* curl = nullptr;
  const std::function<void(std::optional<uint64_t>)>* on_started = nullptr;
  const std::function<void(uint64_t)>* on_progress = nullptr;
  uint64_t pending = 0;

  // Runs once, at the first body chunk or after a successful transfer with no body. A
  // Content-Length above cap sets too_large before any byte is kept, and an unknown length (-1) is
  // passed on as nullopt.
  void start() {
    if (started) return;
    started = true;
    curl_off_t len = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    if (len >= 0 && static_cast<uint64_t>(len) > cap) too_large = true;
    if (on_started && *on_started) {
      (*on_started)(len >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(len)) : std::nullopt);
    }
  }
  void flush() {
    if (pending && on_progress && *on_progress) (*on_progress)(pending);
    pending = 0;
  }
};

size_t write_cb(char* data, size_t size, size_t count, void* user) {
  auto* f = static_cast<Fetch*>(user);
  const size_t n = size * count;
  f->start();
  // Returning a count other than n makes libcurl abort the transfer. With a 1 MiB cap and 10 bytes
  // left, a 16-byte chunk stops it here.
  if (f->too_large || f->body.size() + n > f->cap) {
    f->too_large = true;
    return 0;  // aborts the transfer
  }
  f->body.append(data, n);
  f->pending += n;
  if (f->pending >= kProgressStep) f->flush();
  return n;
}

struct Response {
  long status = 0;
  std::string body;
};

// timeout bounds the whole transfer in seconds. The callback pointers may be null; the manifest
// fetch passes none.
Result<Response> fetch(const UpdaterConfig& config, const std::string& url, uint64_t cap, long timeout,
                       const std::function<void(std::optional<uint64_t>)>* on_started = nullptr,
                       const std::function<void(uint64_t)>* on_progress = nullptr) {
  if (!is_https(url)) return make_error("update address is not https: " + url);
  ensure_curl();
  CURL* curl = curl_easy_init();
  if (!curl) return make_error("cannot start an update download");
  Fetch f;
  f.cap = cap;
  f.curl = curl;
  f.on_started = on_started;
  f.on_progress = on_progress;
  char err[CURL_ERROR_SIZE] = {0};
  // Every option must hold: a libcurl that refused one (say, the https-only
  // redirect rule) would otherwise run the transfer without it.
  CURLcode set = CURLE_OK;
  // After the first refused option the later calls are skipped, so set keeps the code of that
  // first refusal.
  auto option = [&](CURLoption which, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(curl, which, value);
  };
  const std::string user_agent = "Tovrin/" + config.current_version;
  option(CURLOPT_ERRORBUFFER, err);
  option(CURLOPT_URL, url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "https");
  option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, 5L);
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config.ca_file.empty()) option(CURLOPT_CAINFO, config.ca_file.c_str());
  option(CURLOPT_CONNECTTIMEOUT, 15L);
  option(CURLOPT_TIMEOUT, timeout);
  option(CURLOPT_NOSIGNAL, 1L);
  // This also lets libcurl stop at an announced size above cap (CURLE_FILESIZE_EXCEEDED), which is
  // handled together with too_large below.
  option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  option(CURLOPT_USERAGENT, user_agent.c_str());
  option(CURLOPT_WRITEFUNCTION, write_cb);
  option(CURLOPT_WRITEDATA, &f);
  if (set != CURLE_OK) {
    curl_easy_cleanup(curl);
    return make_error(std::string("cannot set up the update download: ") + curl_easy_strerror(set));
  }
  CURLcode rc = curl_easy_perform(curl);
  Response r;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  // Without this, a successful empty download would never call on_started.
  if (rc == CURLE_OK) f.start();  // an empty body still counts as started
  f.flush();
  curl_easy_cleanup(curl);
  // This is tested before rc, so an abort caused by the cap reads as a size error instead of a
  // generic failure.
  if (f.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return make_error("update download is larger than " + std::to_string(cap) + " bytes");
  }
  if (rc != CURLE_OK) {
    std::string text = err[0] ? err : curl_easy_strerror(rc);
    return make_error("update download failed: " + text);
  }
  r.body = std::move(f.body);
  return r;
}

const char* kSemverDigits = "0123456789";

struct Semver {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

// Accepts digits only, no leading zero except "0" itself, and at most 19 digits so that stoull
// cannot overflow: "01" and "" fail, "0" passes.
bool parse_number(const std::string& s, uint64_t& out) {
  if (s.empty() || s.find_first_not_of(kSemverDigits) != std::string::npos) return false;
  if (s.size() > 1 && s[0] == '0') return false;
  if (s.size() > 19) return false;
  out = std::stoull(s);
  return true;
}

// Empty parts are kept: "1..2" gives {"1", "", "2"} and "" gives {""}, so the callers can reject
// empty identifiers.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

const char* kIdentifierChars = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";

// Dot-separated, none empty, each of [0-9A-Za-z-].
bool valid_identifiers(const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    if (id.empty() || id.find_first_not_of(kIdentifierChars) != std::string::npos) return false;
  }
  return true;
}

// "1.2.3-rc.1+b.5" has its build part checked and removed, then splits at the first '-' into core
// "1.2.3" and pre {"rc", "1"}. A numeric pre-release identifier with a leading zero, such as "01",
// is refused.
std::optional<Semver> parse_semver(std::string s) {
  // Build metadata takes no part in precedence but must be well formed too.
  if (auto plus = s.find('+'); plus != std::string::npos) {
    if (!valid_identifiers(split(s.substr(plus + 1), '.'))) return std::nullopt;
    s.erase(plus);
  }
  Semver v;
  std::string core = s;
  if (auto dash = s.find('-'); dash != std::string::npos) {
    core = s.substr(0, dash);
    v.pre = split(s.substr(dash + 1), '.');
    if (!valid_identifiers(v.pre)) return std::nullopt;
    for (const auto& id : v.pre) {
      uint64_t n;
      if (id.find_first_not_of(kSemverDigits) == std::string::npos && !parse_number(id, n)) {
        return std::nullopt;
      }
    }
  }
  auto nums = split(core, '.');
  if (nums.size() != 3 || !parse_number(nums[0], v.major) || !parse_number(nums[1], v.minor) ||
      !parse_number(nums[2], v.patch)) {
    return std::nullopt;
  }
  return v;
}

std::string strip_v(std::string v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.erase(0, 1);
  return v;
}

// Process-wide guard that lets only one download_and_install run at a time across threads.
std::atomic<bool> g_installing{false};

// Written by save_launch and read by restart.
std::filesystem::path g_launch_path;
std::vector<std::string> g_launch_args;

std::string errno_text(int e) { return std::strerror(e); }

// The temporary file sits in the target's own directory, so rename replaces the target in one step
// on the same filesystem and readers see either the old file or the new one. For "/opt/t/tovrin"
// it is "/opt/t/.tovrin.update-XXXXXX".
Result<void> write_atomically(const std::filesystem::path& target, const std::string& bytes) {
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  const std::string not_writable = "cannot install update: " + dir.string() + " is not writable";
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + string.
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".update-XXXXXX";
  std::string tmpl = (dir / hidden).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  // mkstemp fills in the XXXXXX suffix in place in name, which is why a writable copy of tmpl is
  // needed.
  int fd = mkstemp(name.data());
  if (fd < 0) {
    if (errno == EACCES || errno == EROFS || errno == EPERM) return make_error(not_writable);
    return make_error("cannot install update: " + errno_text(errno));
  }
  // errno is saved before close and unlink can change it, and the temporary file is removed on
  // every failure after creation.
  auto fail = [&](const std::string& what) -> Result<void> {
    int e = errno;
    ::close(fd);
    ::unlink(name.data());
    return make_error("cannot install update: " + what + ": " + errno_text(e));
  };
  size_t off = 0;
  // Loops over partial writes and retries after EINTR.
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    off += static_cast<size_t>(n);
  }
  // The file becomes executable before it takes the target's name, and fsync puts its data on disk
  // before the rename can expose it.
  if (::fchmod(fd, 0755) != 0) return fail("chmod");
  if (::fsync(fd) != 0) return fail("fsync");
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(name.data());
    return make_error("cannot install update: close: " + errno_text(e));
  }
  if (::rename(name.data(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(name.data());
    if (e == EACCES || e == EROFS || e == EPERM) return make_error(not_writable);
    return make_error("cannot install update: rename: " + errno_text(e));
  }
  // Syncing the directory makes the rename itself durable. Its failure is ignored because the new
  // file is already in place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// The versions named in a trusted comment, in order: each tab-separated field
// "version:X" as a whole names X (the form scripts/release-sign writes). Text
// inside another field names none: minisign's default comment holds the
// file's name ("timestamp:...<TAB>file:pkg version:9.9.9"), which whoever
// made the file chose.
std::vector<std::string> trusted_versions(const std::string& comment) {
  std::vector<std::string> found;
  for (const auto& field : split(comment, '\t')) {
    if (field.rfind("version:", 0) == 0) found.push_back(strip_v(field.substr(8)));
  }
  return found;
}

// The manifest is unsigned; only the signed comment ties the package to a
// version. So it must name exactly the version offered, and that version must
// be newer than the running one: an old signed package can never pose as new.
Result<void> check_signed_version(const std::string& comment, const std::string& offered,
                                  const std::string& running) {
  // With offered "1.2.3" and a comment naming only "1.2.3", running "1.2.2" passes, while running
  // "1.2.3" is refused as not newer.
  auto named = trusted_versions(comment);
  if (named.empty()) {
    return make_error(
        "update package refused: its signature names no version (trusted comment without version:" + offered +
        ")");
  }
  for (const auto& v : named) {
    if (v != offered) return make_error("update package is signed for version " + v + ", not " + offered);
  }
  auto order = compare_versions(offered, running);
  if (!order) return make_error("update package refused: " + offered + " is not a valid version");
  if (*order <= 0) {
    return make_error("update package refused: version " + offered + " is not newer than the running " +
                      running);
  }
  return {};
}

}  // namespace

// Returns -1, 0 or 1. A release outranks its pre-releases ("1.0.0-alpha" < "1.0.0"), and numeric
// identifiers compare as numbers ("alpha.2" < "alpha.10"). A numeric identifier ranks below an
// alphanumeric one, and when one list is a prefix of the other the longer wins ("alpha" <
// "alpha.1"). stoull cannot overflow because parse_semver has already limited numeric identifiers.
std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto x = parse_semver(strip_v(a));
  auto y = parse_semver(strip_v(b));
  if (!x || !y) return std::nullopt;
  auto cmp = [](uint64_t p, uint64_t q) { return p < q ? -1 : (p > q ? 1 : 0); };
  if (int c = cmp(x->major, y->major)) return c;
  if (int c = cmp(x->minor, y->minor)) return c;
  if (int c = cmp(x->patch, y->patch)) return c;
  if (x->pre.empty() || y->pre.empty()) {
    return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  }
  for (size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
    const auto& p = x->pre[i];
    const auto& q = y->pre[i];
    const bool pn = p.find_first_not_of(kSemverDigits) == std::string::npos;
    const bool qn = q.find_first_not_of(kSemverDigits) == std::string::npos;
    if (pn && qn) {
      if (int c = cmp(std::stoull(p), std::stoull(q))) return c;
    } else if (pn != qn) {
      return pn ? -1 : 1;
    } else if (p != q) {
      // Non-numeric identifiers compare byte by byte: "alpha" < "beta".
      return p < q ? -1 : 1;
    }
  }
  return cmp(x->pre.size(), y->pre.size());
}

Result<std::optional<UpdateInfo>> check(const UpdaterConfig& config) {
  std::string url =
      replace_all(replace_all(config.endpoint, "{{target}}", config.target), "{{arch}}", config.arch);
  const Response response = TOVRIN_TRY(fetch(config, url, kManifestCap, config.timeout_seconds));
  // HTTP 204 means nothing is offered, which is the same empty answer as an older version; any
  // other status outside 2xx is an error.
  if (response.status == 204) return std::optional<UpdateInfo>{};
  if (response.status < 200 || response.status >= 300) {
    return make_error("update server answered HTTP " + std::to_string(response.status));
  }
  JsonFault fault = JsonFault::None;
  json manifest = parse_json<json>(response.body, &fault);
  // Too deep a nesting is reported on its own, so the message can give the depth limit.
  if (fault == JsonFault::TooDeep) {
    return make_error("update manifest refused: it nests deeper than " + std::to_string(kJsonMaxDepth) +
                      " levels");
  }
  if (manifest.is_discarded() || !manifest.is_object()) {
    return make_error("update manifest is not a JSON object");
  }
  auto text = [](const json& obj, const char* key) -> std::string {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // When a "platforms" object exists, url and signature come from its "target-arch" entry, which
  // must be present. version, notes and pub_date are always read from the top level.
  const json* entry = &manifest;
  if (auto p = manifest.find("platforms"); p != manifest.end() && p->is_object()) {
    auto e = p->find(config.target + "-" + config.arch);
    if (e == p->end() || !e->is_object()) {
      return make_error("update manifest has no release for " + config.target + "-" + config.arch);
    }
    entry = &*e;
  }
  UpdateInfo info;
  info.current_version = config.current_version;
  info.version = strip_v(text(manifest, "version"));
  info.body = text(manifest, "notes");
  info.date = text(manifest, "pub_date");
  info.url = text(*entry, "url");
  info.signature = text(*entry, "signature");
  info.raw_json = manifest.dump();
  if (info.version.empty()) return make_error("update manifest has no version");
  if (info.url.empty()) return make_error("update manifest has no package url");
  if (info.signature.empty()) return make_error("update manifest has no signature");
  auto order = compare_versions(info.version, config.current_version);
  if (!order) {
    return make_error("update manifest version is not a valid version: " + info.version);
  }
  // A valid version that is not newer is no update, not an error.
  if (*order <= 0) return std::optional<UpdateInfo>{};
  if (!is_https(info.url)) return make_error("update address is not https: " + info.url);
  logger()->info("update {} available (running {})", info.version, config.current_version);
  return std::optional<UpdateInfo>(std::move(info));
}

Result<void> download_and_install(const UpdaterConfig& config, const UpdateInfo& info,
                                  const std::function<void(std::optional<uint64_t>)>& on_started,
                                  const std::function<void(uint64_t)>& on_progress) {
  bool expected = false;
  // Only the call that turns false into true goes on. Release resets the flag on every return,
  // including the early ones inside TOVRIN_TRY.
  if (!g_installing.compare_exchange_strong(expected, true)) {
    return make_error("an update is already being installed");
  }
  struct Release {
    ~Release() { g_installing = false; }
  } release;

  if (config.install_target.empty()) return make_error("cannot install update: no program file");
  const std::filesystem::path dir =
      config.install_target.has_parent_path() ? config.install_target.parent_path() : ".";
  // Tested before downloading so that a read-only directory fails fast; write_atomically still
  // reports the problem if it appears later.
  if (::access(dir.c_str(), W_OK) != 0) {
    return make_error("cannot install update: " + dir.string() + " is not writable");
  }

  const Response response = TOVRIN_TRY(
      fetch(config, info.url, kPackageCap, config.package_timeout_seconds, &on_started, &on_progress));
  if (response.status < 200 || response.status >= 300) {
    return make_error("update server answered HTTP " + std::to_string(response.status));
  }
  // The order matters: the signature, then the signed version, and only then any write, so a
  // package that fails either check never touches the disk.
  const std::string trusted = TOVRIN_TRY(verify_minisign(response.body, config.pubkey, info.signature));
  TOVRIN_TRY(check_signed_version(trusted, strip_v(info.version), config.current_version));
  TOVRIN_TRY(write_atomically(config.install_target, response.body));
  logger()->info("update {} installed at {}", info.version, config.install_target.string());
  return {};
}

// /proc/self/exe is read now, while it still names the current file. If it cannot be read the path
// stays empty and restart refuses. A null argv entry is saved as "".
void save_launch(int argc, char** argv) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  g_launch_path = ec ? std::filesystem::path() : exe;
  g_launch_args.clear();
  for (int i = 0; i < argc; ++i) g_launch_args.emplace_back(argv[i] ? argv[i] : "");
}

std::filesystem::path launch_path() { return g_launch_path; }

namespace {

// Nothing the running program holds open (the database, sockets, pipes to
// companions) may pass to the new one.
void mark_descriptors_close_on_exec() {
  // CLOSE_RANGE_CLOEXEC marks every descriptor from 3 upward without closing it and leaves 0–2
  // alone; if the call fails, the /proc walk below does the same.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: walk the open descriptors instead.
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return;
  const int own = ::dirfd(fds);
  while (dirent* entry = ::readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // "." and ".." fail the number parse. The directory's own descriptor is skipped because
    // closedir closes it.
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(fds);
}

// A /proc file, which states no size, up to `cap` bytes; empty when unreadable.
std::string read_proc_text(const std::string& path, size_t cap) {
  std::string text(cap, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : read_up_to(fd, text.data(), cap);
  if (fd >= 0) ::close(fd);
  // A failed open or read, or an empty one, leaves an empty string; otherwise the text is cut to
  // the bytes read.
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// The pids of our own children, of every thread.
std::vector<pid_t> own_children() {
  // Each thread's children file lists its child pids separated by spaces. strtol skips the leading
  // space, and the inner loop stops at the first non-number.
  std::vector<pid_t> children;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return children;
  while (dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
    const std::string text = read_proc_text(path, 1 << 16);
    const char* p = text.c_str();
    while (*p) {
      char* end = nullptr;
      const long pid = std::strtol(p, &end, 10);
      if (end == p) break;
      if (pid > 0) children.push_back(static_cast<pid_t>(pid));
      p = end;
    }
  }
  ::closedir(tasks);
  return children;
}

// A comm value starting with "WebKit" marks one of the engine's helpers; a process that cannot be
// read reads as empty and does not match.
bool is_web_engine_helper(pid_t pid) {
  return read_proc_text("/proc/" + std::to_string(pid) + "/comm", 64).rfind("WebKit", 0) == 0;
}

// Waits until the child has been reaped, here or by the engine's own child
// watch, which may win the race (the other then sees ECHILD).
bool reaped_by(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // Polls every 10 ms. It returns true once the child is gone, including when another waiter
  // reaped it first (ECHILD) or on any other waitpid error, and false only when the deadline
  // passes.
  while (true) {
    const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD)) return true;
    if (got < 0 && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The web engine's helper processes (network, web content) are children of
// the program; once the program has become its new image nobody waits for
// them, and each would stay a zombie until the program ends. They are ended
// and reaped first. Other children, such as what the opener started for the
// player, go on as they are.
void end_web_engine_helpers() {
  // Only helpers that accepted SIGTERM are waited for. All of them share a single 2-second
  // deadline, and any still running then gets SIGKILL and one more second.
  std::vector<pid_t> asked;
  for (pid_t child : own_children()) {
    if (is_web_engine_helper(child) && ::kill(child, SIGTERM) == 0) asked.push_back(child);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (pid_t child : asked) {
    if (reaped_by(child, deadline)) continue;
    // Still our unreaped child, so the pid cannot name another process yet.
    ::kill(child, SIGKILL);
    reaped_by(child, std::chrono::steady_clock::now() + std::chrono::seconds(1));
  }
}

}  // namespace

Result<void> restart() {
  // args points into copy, which must stay alive until execv. With no saved arguments, the path
  // itself becomes argv[0].
  if (g_launch_path.empty()) return make_error("cannot restart: program path unknown");
  std::vector<char*> args;
  std::vector<std::string> copy = g_launch_args;
  if (copy.empty()) copy.push_back(g_launch_path.string());
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  // Buffered log lines are flushed here because the exec would discard them.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  end_web_engine_helpers();
  mark_descriptors_close_on_exec();
  // The new program starts with the limit this one was given, and raises it itself.
  open_file_limit::restore_given();
  ::execv(g_launch_path.c_str(), args.data());
  // execv returns only on failure. The raised limit is then restored so this process goes on as
  // before, and errno is saved first so that call cannot change it.
  const int error = errno;
  open_file_limit::raise_to_hard();
  return make_error("cannot restart: " + errno_text(error));
}

}  // namespace tovrin::updater
