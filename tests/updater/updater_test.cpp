#include "shell/updater/updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/package.h"
#include "shell/updater/minisign.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tovrin::updater;
using tovrin::kVersion;
using tovrin::Result;

namespace {

// Reads the whole file as bytes. A missing file reads as an empty string, so a comparison with
// expected contents fails instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first, so publish and the tests can write
// www/<name>/linux-x86_64/latest.json in one call. Truncating lets a manifest be rewritten over
// one the release script already wrote.
void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// The command runs through the shell with its output thrown away, so tool chatter stays out of the
// test log. std::system answers a wait status, which is turned into the exit code, or -1 when the
// shell was ended by a signal.
int run(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Standard padded base64, used to put minisign key files and .minisig files into config.pubkey and
// manifest signature fields. Example: "ab" skips the loop (0 + 2 < 2 is false) and takes the
// two-byte branch: v = 0x616200 gives the indices 24, 22 and 8, so the result is "YWI=".
std::string b64(const std::string& data) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Only whole groups of three bytes are taken here, which leaves 0, 1 or 2 bytes for the padded
  // tail below.
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
    out += t[v >> 18 & 63];
    out += t[v >> 12 & 63];
    out += t[v >> 6 & 63];
    out += t[v & 63];
  }
  // One byte left over fills two characters plus "==". Two bytes left over fill three characters
  // plus "=".
  if (i + 1 == data.size()) {
    unsigned v = (unsigned char)data[i] << 16;
    out += t[v >> 18 & 63];
    out += t[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
    out += t[v >> 18 & 63];
    out += t[v >> 12 & 63];
    out += t[v >> 6 & 63];
    out += '=';
  }
  return out;
}

// Keys, certificate and a release server shared by all tests of this binary.
class UpdaterTest : public ::testing::Test {
 protected:
  // Owns the temporary folder. Resetting it in TearDownTestSuite removes keys, certificate, www
  // and every per-test app folder.
  static inline std::unique_ptr<tovrin::testing::TempDir> folder;
  static inline fs::path dir;
  static inline fs::path www;
  // -1 until fork succeeds, so TearDownTestSuite kills nothing when the server never started.
  static inline pid_t server = -1;
  // Both ports are read from the server's first line of output.
  static inline int https_port = 0;
  static inline int http_port = 0;
  static inline std::string pubkey;        // Base64 of t.pub
  static inline std::string other_pubkey;  // a key that signed nothing

  // What these tests need from the machine, when it is missing: every test
  // then fails and names it (a skipped test would pass for a missing tool).
  static inline std::string unavailable;

  // The steps run in order (tools, certificate, keys, server), and each one needs the one before
  // it. On the first failure the reason is stored in `unavailable` and the function returns, so
  // later steps never run with missing inputs.
  static void SetUpTestSuite() {
    folder = std::make_unique<tovrin::testing::TempDir>();
    dir = folder->path();
    www = dir / "www";
    fs::create_directories(www);
    const std::string d = dir.string();
    // `command -v` looks the tool up on PATH through the shell. Missing names are joined with ",
    // ".
    for (const char* tool : {"openssl", "minisign", "python3"}) {
      if (run(std::string("command -v ") + tool) != 0)
        unavailable += std::string(unavailable.empty() ? "" : ", ") + tool;
    }
    if (!unavailable.empty()) {
      unavailable = "missing on PATH: " + unavailable + " (scripts/setup installs them)";
      return;
    }
    if (run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -days 1 -keyout " +
            d + "/tls.key -out " + d + "/tls.crt") != 0) {
      unavailable = "openssl cannot make the test server's certificate";
      return;
    }
    // -W makes keys without a password, so signing in publish needs no input. t signs every
    // release; o signs nothing and serves the wrong-key case.
    if (run("minisign -G -W -p " + d + "/t.pub -s " + d + "/t.key") != 0 ||
        run("minisign -G -W -p " + d + "/o.pub -s " + d + "/o.key") != 0) {
      unavailable = "minisign cannot make the test keys";
      return;
    }
    pubkey = b64(read_file(dir / "t.pub"));
    other_pubkey = b64(read_file(dir / "o.pub"));

    // The server's stdout becomes the write end of this pipe, which is how its ports come back.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", TOVRIN_UPDATER_SERVER, www.c_str(), (dir / "tls.crt").c_str(),
             (dir / "tls.key").c_str(), "90", nullptr);
      // Reached only if exec fails. _exit keeps the child from running the test framework's code.
      // The parent then reads end of file and marks the suite unavailable.
      _exit(127);
    }
    // The parent must drop its own copy of the write end. Otherwise fscanf would block forever
    // instead of seeing end of file when the server dies before printing.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    // The first output must be two decimal numbers, the HTTPS port then the plain HTTP port.
    if (fscanf(f, "%d %d", &https_port, &http_port) != 2) {
      unavailable = "the release server did not start on 127.0.0.1 (no loopback interface?)";
    }
    // fclose also closes out[0]; the server keeps running until TearDownTestSuite.
    fclose(f);
  }

  // SIGKILL, then waitpid reaps the server, so no zombie outlives the suite.
  static void TearDownTestSuite() {
    if (server > 0) {
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
    }
    folder.reset();
  }

  static std::string https(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(https_port) + "/" + path;
  }
  static std::string http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(http_port) + "/" + path;
  }

  // Writes latest.json by hand. The signature field is the base64 of the whole pkg.minisig file,
  // so pkg.minisig must exist first. Used where the release script is not: packages signed by
  // minisign directly, and a plain-HTTP url that the script refuses.
  static void write_manifest(const std::string& name, const std::string& version, const std::string& url) {
    std::string sig = b64(read_file(www / name / "pkg.minisig"));
    write_file(www / name / "linux-x86_64" / "latest.json",
               "{\"version\":\"" + version + "\",\"notes\":\"Notes of " + version +
                   "\",\"pub_date\":\"2026-01-01T00:00:00Z\",\"url\":\"" + url + "\",\"signature\":\"" + sig +
                   "\"}");
  }

  // Publishes `package` under www/<name>/ the way a release is made: signed
  // for its version by the release script, which also writes the manifest.
  // Answers the endpoint address.
  static std::string publish(const std::string& name, const std::string& version,
                             const std::string& package) {
    // The package lives at www/<name>/pkg and its manifest at www/<name>/linux-x86_64/latest.json.
    // The tests rely on check filling {{target}}-{{arch}} in the returned endpoint to reach that
    // manifest.
    fs::path pkg = www / name / "pkg";
    write_file(pkg, package);
    const std::string url = https(name + "/pkg");
    fs::create_directories(www / name / "linux-x86_64");
    // EXPECT rather than ASSERT, so the endpoint is still returned after a failed signing and the
    // test fails later at check. Version, url and notes are single-quoted for the shell.
    EXPECT_EQ(run(std::string(TOVRIN_RELEASE_SIGN) + " -k " + (dir / "t.key").string() + " -v '" + version +
                  "' -u '" + url + "' -n 'Notes of " + version + "' -d 2026-01-01T00:00:00Z " + pkg.string() +
                  " " + (www / name / "linux-x86_64" / "latest.json").string()),
              0);
    return https(name + "/{{target}}-{{arch}}/latest.json");
  }

  // The same, signed by minisign with `minisign_args` (e.g. "-l", or a trusted
  // comment of one's own; none gives minisign's default comment, which names
  // the file signed: `signed_as`, a copy of the package).
  static std::string publish_signed(const std::string& name, const std::string& version,
                                    const std::string& package, const std::string& minisign_args,
                                    const std::string& signed_as = "pkg") {
    // The signature is always written to pkg.minisig and the manifest always points at pkg. Only
    // the file handed to minisign can differ.
    fs::path pkg = www / name / "pkg";
    write_file(pkg, package);
    fs::path signed_file = www / name / signed_as;
    // A copy under another name changes only minisign's default trusted comment. Example:
    // signed_as "pkg version:9.9.9" puts "version:9.9.9" into the comment as part of a file name.
    if (signed_as != "pkg") write_file(signed_file, package);
    EXPECT_EQ(run("minisign -S " + minisign_args + " -s " + (dir / "t.key").string() + " -m '" +
                  signed_file.string() + "' -x " + pkg.string() + ".minisig"),
              0);
    write_manifest(name, version, https(name + "/pkg"));
    return https(name + "/{{target}}-{{arch}}/latest.json");
  }

  // Each test gets its own install target, and current_version is the program's own. Both
  // time-outs are 10 seconds, well under run_helper's 30-second deadline.
  UpdaterConfig config(const std::string& endpoint) {
    UpdaterConfig c;
    c.endpoint = endpoint;
    c.pubkey = pubkey;
    c.ca_file = (dir / "tls.crt").string();
    c.current_version = kVersion;  // the program's own
    c.install_target = installed;
    c.timeout_seconds = 10;
    c.package_timeout_seconds = 10;
    return c;
  }

  // FAIL rather than a skip: a machine without the tools must not report these tests as passing.
  void SetUp() override {
    if (!unavailable.empty()) FAIL() << unavailable;
    // The app folder is named after the test, so no two tests share an install target. Loops
    // inside one test reuse the same folder and file.
    app = dir / ("app-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(app);
    installed = app / "tovrin";
    write_file(installed, kOldProgram);
    // Mode 0755 is set here so NewerReleaseIsOfferedAndInstalled can check that the new file
    // carries it too.
    fs::permissions(installed, fs::perms(0755));
  }

  // The installed program must be exactly what it was.
  void expect_untouched() {
    // Counting the folder's entries catches any temporary file the install left beside the
    // program. Exactly one entry means only the program is there.
    EXPECT_EQ(read_file(installed), kOldProgram);
    int entries = 0;
    for (auto& e : fs::directory_iterator(app)) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left beside the program";
  }

  // A shell script, so it could run as a program. Its contents differ from every published
  // package, so any replacement shows.
  static inline const std::string kOldProgram = "#!/bin/sh\necho old\n";
  fs::path app;
  fs::path installed;
};

TEST_F(UpdaterTest, NewerReleaseIsOfferedAndInstalled) {
  // About 200 kB of padding, so the progress counts must add up over the whole transfer.
  const std::string package = "#!/bin/sh\necho new\n" + std::string(200000, '#') + "\n";
  auto c = config(publish("newer", "v0.5.0", package));
  auto found = check(c);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  const UpdateInfo& info = **found;
  // The manifest says "v0.5.0". The offered version comes without the leading v, while raw_json
  // keeps the manifest text as served.
  EXPECT_EQ(info.version, "0.5.0");
  EXPECT_EQ(info.current_version, kVersion);
  EXPECT_EQ(info.body, "Notes of v0.5.0");
  EXPECT_EQ(info.date, "2026-01-01T00:00:00Z");
  EXPECT_NE(info.raw_json.find("\"version\":\"v0.5.0\""), std::string::npos);

  std::optional<uint64_t> announced;
  int started = 0;
  uint64_t received = 0;
  auto installed_ok = download_and_install(
      c, info, [&](std::optional<uint64_t> len) { ++started, announced = len; },
      [&](uint64_t chunk) { received += chunk; });
  ASSERT_TRUE(installed_ok) << installed_ok.error();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(announced, std::optional<uint64_t>(package.size()));
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(read_file(installed), package);
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(UpdaterTest, OnlyStrictlyNewerVersionsAreOffered) {
  // The cases lie around a running version of their own.
  const std::string running = "0.4.0";
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"0.4.0", false},         {"v0.4.0", false}, {"0.3.9", false},      {"0.4.0-rc.1", false},
               {"0.4.0+build.7", false}, {"0.4.1", true},   {"1.0.0-alpha", true}, {"0.10.0", true}};
  int i = 0;
  for (const auto& k : cases) {
    // Each case gets its own folder (version0, version1, …), so no manifest overwrites another.
    UpdaterConfig c = config(publish("version" + std::to_string(i++), k.version, "x"));
    c.current_version = running;
    auto found = check(c);
    ASSERT_TRUE(found) << k.version << ": " << found.error();
    EXPECT_EQ(found->has_value(), k.offered) << k.version;
  }
}

// Each broken manifest must give its exact error text. A missing folder gives the server's 404 as
// an error.
TEST_F(UpdaterTest, BrokenManifestsAreErrors) {
  write_file(www / "bad" / "linux-x86_64" / "latest.json", "not json");
  write_file(www / "nourl" / "linux-x86_64" / "latest.json", "{\"version\":\"0.5.0\",\"signature\":\"x\"}");
  write_file(www / "badver" / "linux-x86_64" / "latest.json",
             "{\"version\":\"five\",\"url\":\"https://x/\",\"signature\":\"x\"}");
  struct Case {
    std::string endpoint;
    std::string error;
  } cases[] = {
      {https("bad/{{target}}-{{arch}}/latest.json"), "update manifest is not a JSON object"},
      {https("nourl/{{target}}-{{arch}}/latest.json"), "update manifest has no package url"},
      {https("badver/{{target}}-{{arch}}/latest.json"),
       "update manifest version is not a valid version: five"},
      {https("missing/{{target}}-{{arch}}/latest.json"), "update server answered HTTP 404"},
  };
  for (const auto& k : cases) {
    auto found = check(config(k.endpoint));
    ASSERT_FALSE(found) << k.endpoint;
    EXPECT_EQ(found.error(), k.error);
  }
  // A 204 answer must come back as success with no update, not as an error.
  auto none = check(config(https("status/204")));
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
}

TEST_F(UpdaterTest, PlatformMapIsAccepted) {
  // publish here only produces pkg and pkg.minisig. The manifest is then replaced by one whose url
  // and signature sit in a platforms map under the key linux-x86_64.
  publish("map", "0.5.0", "mapped package");
  std::string sig = b64(read_file(www / "map" / "pkg.minisig"));
  write_file(www / "map" / "linux-x86_64" / "latest.json",
             "{\"version\":\"0.5.0\",\"platforms\":{\"linux-x86_64\":{\"url\":\"" + https("map/pkg") +
                 "\",\"signature\":\"" + sig + "\"}}}");
  auto c = config(https("map/{{target}}-{{arch}}/latest.json"));
  auto found = check(c);
  ASSERT_TRUE(found && found->has_value());
  ASSERT_TRUE(download_and_install(c, **found, nullptr, nullptr));
  EXPECT_EQ(read_file(installed), "mapped package");
}

// Each case starts from a release that passes check, then spoils exactly one thing before
// installing. The error must contain the case's text, and the program must stay as it was.
TEST_F(UpdaterTest, RefusedPackagesLeaveTheProgramUntouched) {
  struct Case {
    std::string name;
    std::function<void(UpdaterConfig&, UpdateInfo&)> spoil;
    std::string error_part;
  } cases[] = {
      {"tampered",
       [](UpdaterConfig&, UpdateInfo&) { write_file(www / "tampered" / "pkg", "#!/bin/sh\necho evil\n"); },
       "signature does not match"},
      {"wrongkey", [](UpdaterConfig& c, UpdateInfo&) { c.pubkey = other_pubkey; }, "different key"},
      {"plainhttp", [](UpdaterConfig&, UpdateInfo& i) { i.url = http("plainhttp/pkg"); }, "not https"},
      {"redirect", [](UpdaterConfig&, UpdateInfo& i) { i.url = https("redirect-http/redirect/pkg"); },
       "update download failed"},
      {"badsig", [](UpdaterConfig&, UpdateInfo& i) { i.signature = b64("untrusted comment: x\nAAAA\n"); },
       "malformed"},
      {"notfound", [](UpdaterConfig&, UpdateInfo& i) { i.url = https("nothing/here"); }, "HTTP 404"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case publishes under its own name, so the tampered package touches only its own
    // release.
    auto c = config(publish(k.name, "0.5.0", "#!/bin/sh\necho new\n"));
    auto found = check(c);
    ASSERT_TRUE(found && found->has_value());
    UpdateInfo info = **found;
    k.spoil(c, info);
    auto r = download_and_install(c, info, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(k.error_part), std::string::npos) << r.error();
    expect_untouched();
  }
}

// Both a plain-HTTP endpoint and an HTTPS endpoint redirected to plain HTTP must fail at check.
TEST_F(UpdaterTest, ManifestOverPlainHttpOrRedirectedToItIsRefused) {
  publish("plainmanifest", "0.5.0", "x");
  for (const auto& endpoint : {http("plainmanifest/{{target}}-{{arch}}/latest.json"),
                               https("redirect-http/plainmanifest/{{target}}-{{arch}}/latest.json")}) {
    auto found = check(config(endpoint));
    EXPECT_FALSE(found) << endpoint;
  }
  // A manifest pointing at a plain-HTTP package is refused at the check.
  // (the release script refuses such an address, so the manifest is written by hand)
  const std::string endpoint = publish("plainurl", "0.5.0", "x");
  // The manifest is rewritten after publish so that its url is plain HTTP.
  write_manifest("plainurl", "0.5.0", http("plainurl/pkg"));
  auto found = check(config(endpoint));
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("not https"), std::string::npos);
}

TEST_F(UpdaterTest, UntrustedCertificateIsRefused) {
  auto c = config(publish("untrusted", "0.5.0", "x"));
  // t.pub is a minisign key, not a certificate, so nothing vouches for the server and the TLS
  // handshake must fail.
  c.ca_file = (dir / "t.pub").string();  // not the server's certificate
  EXPECT_FALSE(check(c));
}

TEST_F(UpdaterTest, SignedVersionMustMatchTheOffer) {
  // The manifest offers 0.5.0, but the trusted comment signs the package for 0.3.0. check passes,
  // and the mismatch is only found at install.
  auto c = config(publish_signed("signedold", "0.5.0", "old but signed", "-t 'version:0.3.0'"));
  auto found = check(c);
  ASSERT_TRUE(found && found->has_value());
  auto r = download_and_install(c, **found, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "update package is signed for version 0.3.0, not 0.5.0");
  expect_untouched();

  // The same setup with matching versions must install, which shows the refusal above came from
  // the version alone.
  auto ok = config(publish_signed("signedsame", "0.5.0", "signed same", "-t 'version:0.5.0'"));
  auto same = check(ok);
  ASSERT_TRUE(same && same->has_value());
  ASSERT_TRUE(download_and_install(ok, **same, nullptr, nullptr));
  EXPECT_EQ(read_file(installed), "signed same");
}

TEST_F(UpdaterTest, PureAndPrehashedSignaturesVerify) {
  for (const char* flags : {"", "-l"}) {
    SCOPED_TRACE(flags);
    // "-l" makes minisign write the legacy, non-prehashed signature, named "pure" here. No flag
    // gives the default prehashed one, named "hashed".
    const std::string name = std::string("alg") + (flags[0] ? "pure" : "hashed");
    auto c =
        config(publish_signed(name, "0.5.0", name + " package", std::string(flags) + " -t 'version:0.5.0'"));
    auto found = check(c);
    ASSERT_TRUE(found && found->has_value());
    ASSERT_TRUE(download_and_install(c, **found, nullptr, nullptr));
    EXPECT_EQ(read_file(installed), name + " package");
  }
}

TEST_F(UpdaterTest, UnwritableFolderIsAnError) {
  auto c = config(publish("readonly", "0.5.0", "x"));
  auto found = check(c);
  ASSERT_TRUE(found && found->has_value());
  // Folder permissions do not stop root, so root is tested against /sys, whose error names /sys
  // rather than the app folder.
  if (geteuid() == 0) {
    // Root writes into any ordinary folder; sysfs still refuses new files.
    c.install_target = "/sys/tovrin";
    auto r = download_and_install(c, **found, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot install update: /sys is not writable");
    return;
  }
  // The mode is restored before any ASSERT, because an ASSERT that fails returns at once and would
  // leave the folder unwritable for expect_untouched and for cleanup.
  fs::permissions(app, fs::perms(0555));
  auto r = download_and_install(c, **found, nullptr, nullptr);
  fs::permissions(app, fs::perms(0755));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot install update: " + app.string() + " is not writable");
  expect_untouched();
}

TEST_F(UpdaterTest, MissingFolderIsAnError) {
  auto c = config(publish("nofolder", "0.5.0", "x"));
  // The install target's folder does not exist. Only failure is required, with no particular
  // message.
  c.install_target = app / "gone" / "tovrin";
  auto found = check(c);
  ASSERT_TRUE(found && found->has_value());
  EXPECT_FALSE(download_and_install(c, **found, nullptr, nullptr));
}

TEST_F(UpdaterTest, OneInstallAtATime) {
  auto c = config(publish("serial", "0.5.0", "serial package"));
  auto found = check(c);
  ASSERT_TRUE(found && found->has_value());
  std::optional<Result<void>> nested;
  // The nested install starts from inside the first install's start callback, so it runs while the
  // first is in progress. It must fail with the busy message, and the first must still finish.
  auto first = download_and_install(
      c, **found,
      [&](std::optional<uint64_t>) { nested = download_and_install(c, **found, nullptr, nullptr); }, nullptr);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(nested.has_value());
  ASSERT_FALSE(*nested);
  EXPECT_EQ(nested->error(), "an update is already being installed");
  EXPECT_EQ(read_file(installed), "serial package");
  // Once done, the next install may run.
  EXPECT_TRUE(download_and_install(c, **found, nullptr, nullptr));
}

// Runs the restart helper as the installed program; answers its exit status.
// `soft_limit`: the descriptor limit it is started with.
// `children`: the programs it starts as its children first.
int run_helper(const fs::path& installed, const std::string& endpoint, const std::string& pubkey,
               const fs::path& ca, const char* held_fd = nullptr, rlim_t soft_limit = 0,
               const std::string& children = "") {
  // The helper is copied over the install target, so its own launch path is the file the update
  // replaces. Restart then runs the new package in its place.
  fs::copy_file(TOVRIN_RESTART_HELPER, installed, fs::copy_options::overwrite_existing);
  pid_t child = fork();
  if (child < 0) return -1;
  // The child sets the helper's environment and its soft descriptor limit before exec. 126 means
  // the limit could not be set, 127 that exec failed, and soft_limit 0 leaves the limit alone.
  if (child == 0) {
    if (held_fd) setenv("TOVRIN_HELPER_HELD_FD", held_fd, 1);
    if (!children.empty()) setenv("TOVRIN_HELPER_CHILDREN", children.c_str(), 1);
    struct rlimit limit{};
    if (soft_limit && getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      limit.rlim_cur = soft_limit;
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    execl(installed.c_str(), installed.c_str(), endpoint.c_str(), pubkey.c_str(), ca.c_str(), kVersion,
          nullptr);
    _exit(127);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms. After 30 seconds the child is killed and reaped, and -2 is returned; -3
  // means it was ended by a signal. exec keeps the process id, so a status of 0 is the new
  // package's own exit, reached only when restart ran it. The helper itself exits with a code of 2
  // or more.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

TEST_F(UpdaterTest, RestartRunsTheInstalledProgram) {
  const fs::path marker = app / "marker";
  // The script records $#. It sees 4 only if restart passes the helper's four saved arguments
  // again.
  const std::string package = "#!/bin/sh\necho \"new $#\" > '" + marker.string() + "'\n";
  const std::string endpoint = publish("restart", "0.5.0", package);
  EXPECT_EQ(run_helper(installed, endpoint, pubkey, dir / "tls.crt"), 0);
  EXPECT_EQ(read_file(installed), package);
  EXPECT_EQ(read_file(marker), "new 4\n");  // the saved arguments came along
}

TEST_F(UpdaterTest, RestartPassesNoDescriptorToTheNewProgram) {
  const fs::path marker = app / "marker";
  // The helper holds descriptor 57 open without close-on-exec. The new image checks it in /proc,
  // and "closed" means restart did not pass it on.
  const std::string package =
      "#!/bin/sh\nif [ -e /proc/$$/fd/57 ]; then echo held; else echo closed; fi > '" + marker.string() +
      "'\n";
  const std::string endpoint = publish("restartfd", "0.5.0", package);
  EXPECT_EQ(run_helper(installed, endpoint, pubkey, dir / "tls.crt", "57"), 0);
  EXPECT_EQ(read_file(marker), "closed\n");
}

// The program raised its descriptor limit; the new one starts with the limit
// the old one was given, and raises it itself.
TEST_F(UpdaterTest, RestartGivesTheNewProgramTheDescriptorLimitTheOldOneWasGiven) {
  struct rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 128) GTEST_SKIP() << "a hard descriptor limit of " << limit.rlim_max;
  // Example: a hard limit of 4096 gives 1024, and a hard limit of 1000 gives 500. The helper
  // raises its own limit to the hard one first, so the script must print `given`, not the raised
  // value.
  const rlim_t given = std::min<rlim_t>(1024, limit.rlim_max / 2);
  const fs::path marker = app / "marker";
  const std::string package = "#!/bin/sh\nulimit -Sn > '" + marker.string() + "'\n";
  const std::string endpoint = publish("restartlimit", "0.5.0", package);
  EXPECT_EQ(run_helper(installed, endpoint, pubkey, dir / "tls.crt", nullptr, given), 0);
  EXPECT_EQ(read_file(marker), std::to_string(given) + "\n");
}

// The web engine's helpers would outlive the old image as zombies nobody
// waits for; a program the player opened (here a child of another name) goes
// on running.
TEST_F(UpdaterTest, RestartEndsAndReapsTheWebEngineHelpersFirst) {
  const fs::path engine = app / "WebKitWebProcess";
  const fs::path other = app / "player-browser";
  // Both children are copies of sleep, started by the helper with 600, so they stay alive through
  // the restart. Only their names differ.
  fs::copy_file("/bin/sleep", engine);
  fs::copy_file("/bin/sleep", other);
  const fs::path marker = app / "marker";
  // The new image lists its children (the old image's) with their names and states.
  const std::string package =
      "#!/bin/sh\nfor c in $(cat /proc/$$/task/*/children); do "
      "sed 's/^[0-9]* (\\(.*\\)) \\(.\\).*/\\1 \\2/' /proc/$c/stat; kill -9 $c; done > '" +
      marker.string() + ".tmp'; mv '" + marker.string() + ".tmp' '" + marker.string() + "'\n";
  const std::string endpoint = publish("restartchildren", "0.5.0", package);
  EXPECT_EQ(run_helper(installed, endpoint, pubkey, dir / "tls.crt", nullptr, 0,
                       engine.string() + ":" + other.string()),
            0);
  // Only the other child may remain, and in the sleeping state. The engine-named child must
  // already be gone and reaped.
  EXPECT_EQ(read_file(marker), "player-browser S\n");
}

TEST_F(UpdaterTest, DeepManifestIsRefused) {
  auto manifest = [&](int depth) {
    return "{\"version\":\"0.5.0\",\"url\":\"" + https("x/pkg") +
           "\",\"signature\":\"x\",\"extra\":" + std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']') + "}";
  };
  // The manifest object is the first level.
  write_file(www / "shallow" / "linux-x86_64" / "latest.json", manifest(126));
  write_file(www / "deep" / "linux-x86_64" / "latest.json", manifest(127));
  write_file(www / "deeper" / "linux-x86_64" / "latest.json", manifest(400000));
  auto shallow = check(config(https("shallow/{{target}}-{{arch}}/latest.json")));
  ASSERT_TRUE(shallow) << shallow.error();
  ASSERT_TRUE(shallow->has_value());
  EXPECT_EQ((*shallow)->version, "0.5.0");
  for (const char* name : {"deep", "deeper"}) {
    auto found = check(config(https(std::string(name) + "/{{target}}-{{arch}}/latest.json")));
    ASSERT_FALSE(found) << name;
    EXPECT_EQ(found.error(), "update manifest refused: it nests deeper than 127 levels");
  }
}

TEST_F(UpdaterTest, OnlyAPackageSignedForTheOfferedNewerVersionIsInstalled) {
  const std::string running = kVersion;
  struct Case {
    std::string name;
    std::string minisign_args;  // how the package is signed
    std::string offered;        // the version of the handle given to install
    std::string running;
    std::string error;
    // The file's name when signed matters only when minisign_args gives no -t, since minisign's
    // default comment then names the file.
    std::string signed_as = "pkg";  // the file's name when it was signed
  } cases[] = {
      {"unversioned", "", "0.5.0", running,
       "update package refused: its signature names no version (trusted comment without version:0.5.0)"},
      // minisign's default comment names the file, whose name anyone may choose.
      {"filename", "", "9.9.9", running,
       "update package refused: its signature names no version (trusted comment without version:9.9.9)",
       "pkg version:9.9.9"},
      {"othercomment", "-t 'release 0.5.0 of tovrin'", "0.5.0", running,
       "update package refused: its signature names no version (trusted comment without version:0.5.0)"},
      {"older", "-t 'version:0.3.0'", "0.5.0", running,
       "update package is signed for version 0.3.0, not 0.5.0"},
      {"twoversions", "-t \"$(printf 'version:0.5.0\\tversion:0.3.0')\"", "0.5.0", running,
       "update package is signed for version 0.3.0, not 0.5.0"},
      // A field is one version as a whole.
      {"twowords", "-t 'version:0.5.0 version:0.3.0'", "0.5.0", running,
       "update package is signed for version 0.5.0 version:0.3.0, not 0.5.0"},
      {"prefix", "-t 'version:0.5.0.1'", "0.5.0", running,
       "update package is signed for version 0.5.0.1, not 0.5.0"},
      // A handle that names an old version, signed for it.
      {"stale", "-t 'version:" + running + "'", running, running,
       "update package refused: version " + running + " is not newer than the running " + running},
      {"downgrade", "-t 'version:0.3.0'", "0.3.0", running,
       "update package refused: version 0.3.0 is not newer than the running " + running},
      // The program was updated after the check.
      {"overtaken", "-t 'version:0.5.0'", "0.5.0", "0.5.0",
       "update package refused: version 0.5.0 is not newer than the running 0.5.0"},
  };
  // The package is published for 0.5.0. The offered version and the running version are then
  // changed after check, so the install step alone decides, with an exact error.
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto c =
        config(publish_signed(k.name, "0.5.0", "#!/bin/sh\necho signed\n", k.minisign_args, k.signed_as));
    auto found = check(c);
    ASSERT_TRUE(found && found->has_value());
    UpdateInfo info = **found;
    info.version = k.offered;
    c.current_version = k.running;
    auto r = download_and_install(c, info, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.error);
    expect_untouched();
  }
}

TEST_F(UpdaterTest, ReleaseScriptSignsForTheVersionAndChecksItsInput) {
  // A version with both a pre-release and build metadata. The script must put it into the trusted
  // comment as "version:<v>" and into the manifest unchanged.
  const std::string endpoint = publish("script", "0.6.0-rc.1+build.5", "script package");
  const std::string sig = b64(read_file(www / "script" / "pkg.minisig"));
  EXPECT_NE(read_file(www / "script" / "pkg.minisig").find("trusted comment: version:0.6.0-rc.1+build.5\n"),
            std::string::npos);
  auto c = config(endpoint);
  auto found = check(c);
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->version, "0.6.0-rc.1+build.5");
  EXPECT_EQ((*found)->signature, sig);
  ASSERT_TRUE(download_and_install(c, **found, nullptr, nullptr));
  EXPECT_EQ(read_file(installed), "script package");

  const std::string pkg = (www / "script" / "pkg").string();
  const std::string base = std::string(TOVRIN_RELEASE_SIGN) + " -k " + (dir / "t.key").string();
  // Each bad input must exit with 1: too few version parts, a space, empty build metadata, and a
  // plain-HTTP url. A missing -v exits with 2. No case may leave a manifest behind.
  EXPECT_EQ(run(base + " -v 0.6 -u https://x/p " + pkg + " " + (dir / "m1.json").string()), 1);
  EXPECT_EQ(run(base + " -v '0.6.0 x' -u https://x/p " + pkg + " " + (dir / "m2.json").string()), 1);
  EXPECT_EQ(run(base + " -v 0.6.0+ -u https://x/p " + pkg + " " + (dir / "m3.json").string()), 1);
  EXPECT_EQ(run(base + " -v 0.6.0 -u http://x/p " + pkg + " " + (dir / "m4.json").string()), 1);
  EXPECT_EQ(run(base + " -u https://x/p " + pkg + " " + (dir / "m5.json").string()), 2);
  for (const char* m : {"m1.json", "m2.json", "m3.json", "m4.json", "m5.json"})
    EXPECT_FALSE(fs::exists(dir / m));
}

TEST_F(UpdaterTest, RefusedCurlOptionIsAnError) {
  // libcurl refuses a negative time-out; the transfer must not run without it.
  auto c = config(publish("badoption", "0.5.0", "x"));
  // A negative time-out makes libcurl refuse the option. The error must carry libcurl's own
  // message, and check must not go ahead without the time-out.
  c.timeout_seconds = -1;
  auto found = check(c);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "cannot set up the update download: A libcurl function was given a bad argument");
}

// The releases these tests publish (0.5.0) are newer than the program and
// 0.3.0 is older: the cases are written around that, and a new version of the
// program past them fails here first.
TEST(UpdaterVersions, TheTestReleasesLieAroundTheProgramsVersion) {
  // 1 means the first version is newer. Every test built around 0.5.0 as newer and 0.3.0 as older
  // depends on these two results.
  EXPECT_EQ(compare_versions("0.5.0", kVersion), 1) << kVersion;
  EXPECT_EQ(compare_versions("0.3.0", kVersion), -1) << kVersion;
}

TEST(UpdaterVersions, BuildMetadataIsCheckedLikeTheRest) {
  struct Case {
    const char* version;
    bool valid;
  } cases[] = {
      {"1.0.0+build.7", true}, {"1.0.0+001", true}, {"1.0.0-rc.1+exp.sha.5114f85", true},
      {"1.0.0+a-b", true},     {"1.0.0+", false},   {"1.0.0+a..b", false},
      {"1.0.0+a.", false},     {"1.0.0+.a", false}, {"1.0.0+a_b", false},
      {"1.0.0+a+b", false},    {"1.0.0+é", false},  {"1.0.0-rc+", false},
      {"1.0.0+a b", false},    {"1.0.0+\n", false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(compare_versions(k.version, "1.0.0").has_value(), k.valid) << k.version;
    // Valid build metadata is ignored in precedence, so those versions must equal 1.0.0. Versions
    // with '-' are pre-releases that rank lower, so they are skipped.
    if (k.valid && std::string(k.version).find('-') == std::string::npos) {
      EXPECT_EQ(compare_versions(k.version, "1.0.0"), 0) << k.version;
    }
  }
}

TEST(UpdaterVersions, SemverPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  } cases[] = {
      {"0.4.0", "0.4.0", 0},
      {"0.4.1", "0.4.0", 1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha", 1},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+b1", "1.0.0+b2", 0},
      {"v2.0.0", "1.9.9", 1},
      {"1.0", "1.0.0", std::nullopt},
      {"01.0.0", "1.0.0", std::nullopt},
      {"1.0.0-", "1.0.0", std::nullopt},
      {"x.y.z", "1.0.0", std::nullopt},
      {"", "1.0.0", std::nullopt},
      {"1", "1.0.0", std::nullopt},
      {"1.2.3.4", "1.0.0", std::nullopt},
      {"1.2.x", "1.0.0", std::nullopt},
      {"1..3", "1.0.0", std::nullopt},
  };
  // nullopt stands for an invalid version on either side. Examples: "1.0" has too few parts,
  // "01.0.0" a leading zero, and "1.0.0-" an empty pre-release.
  for (const auto& k : cases) EXPECT_EQ(compare_versions(k.a, k.b), k.order) << k.a << " vs " << k.b;
}

TEST(UpdaterKey, DefaultKeyIsAMinisignKey) {
  // The release key must decode; a bogus signature is then refused as such.
  auto r = verify_minisign("x", kDefaultPubkey, "dW50cnVzdGVkIGNvbW1lbnQ6IHgKQUFBQQo=");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "update signature is malformed");
  EXPECT_EQ(std::string(kDefaultPubkey).size(), 152u);
}

}  // namespace
