#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "shell/updater/minisign.h"
#include "shell/updater/updater.h"

namespace fs = std::filesystem;
using namespace tovrin::updater;
using tovrin::Result;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

int run(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string b64(const std::string& data) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
    out += t[v >> 18 & 63];
    out += t[v >> 12 & 63];
    out += t[v >> 6 & 63];
    out += t[v & 63];
  }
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
  static inline fs::path dir;
  static inline fs::path www;
  static inline pid_t server = -1;
  static inline int https_port = 0;
  static inline int http_port = 0;
  static inline std::string pubkey;        // Base64 of t.pub
  static inline std::string other_pubkey;  // a key that signed nothing

  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/tovrin-updater-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    www = dir / "www";
    fs::create_directories(www);
    const std::string d = dir.string();
    ASSERT_EQ(run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1"
                  " -addext subjectAltName=IP:127.0.0.1 -days 1 -keyout " + d + "/tls.key -out " + d + "/tls.crt"),
              0);
    ASSERT_EQ(run("minisign -G -W -p " + d + "/t.pub -s " + d + "/t.key"), 0);
    ASSERT_EQ(run("minisign -G -W -p " + d + "/o.pub -s " + d + "/o.key"), 0);
    pubkey = b64(read_file(dir / "t.pub"));
    other_pubkey = b64(read_file(dir / "o.pub"));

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
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    ASSERT_EQ(fscanf(f, "%d %d", &https_port, &http_port), 2);
    fclose(f);
  }

  static void TearDownTestSuite() {
    if (server > 0) {
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static std::string https(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(https_port) + "/" + path;
  }
  static std::string http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(http_port) + "/" + path;
  }

  // Signs `package` with the test key and publishes it with a manifest under
  // www/<name>/; answers the endpoint address.
  static std::string publish(const std::string& name, const std::string& version,
                             const std::string& package, const std::string& url_override = "",
                             const std::string& sign_flags = "", const std::string& trusted = "") {
    fs::path pkg = www / name / "pkg";
    write_file(pkg, package);
    std::string cmd = "minisign -S " + sign_flags + " -s " + (dir / "t.key").string() + " -m " + pkg.string();
    if (!trusted.empty()) cmd += " -t '" + trusted + "'";
    EXPECT_EQ(run(cmd), 0);
    std::string sig = b64(read_file(pkg.string() + ".minisig"));
    std::string url = url_override.empty() ? https(name + "/pkg") : url_override;
    write_file(www / name / "linux-x86_64" / "latest.json",
               "{\"version\":\"" + version + "\",\"notes\":\"Notes of " + version +
                   "\",\"pub_date\":\"2026-01-01T00:00:00Z\",\"url\":\"" + url + "\",\"signature\":\"" + sig +
                   "\"}");
    return https(name + "/{{target}}-{{arch}}/latest.json");
  }

  UpdaterConfig config(const std::string& endpoint) {
    UpdaterConfig c;
    c.endpoint = endpoint;
    c.pubkey = pubkey;
    c.ca_file = (dir / "tls.crt").string();
    c.current_version = "0.4.0";
    c.install_target = installed;
    c.timeout_seconds = 10;
    c.package_timeout_seconds = 10;
    return c;
  }

  void SetUp() override {
    app = dir / ("app-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(app);
    installed = app / "tovrin";
    write_file(installed, kOldProgram);
    fs::permissions(installed, fs::perms(0755));
  }

  // The installed program must be exactly what it was.
  void expect_untouched() {
    EXPECT_EQ(read_file(installed), kOldProgram);
    int entries = 0;
    for (auto& e : fs::directory_iterator(app)) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left beside the program";
  }

  static inline const std::string kOldProgram = "#!/bin/sh\necho old\n";
  fs::path app;
  fs::path installed;
};

TEST_F(UpdaterTest, NewerReleaseIsOfferedAndInstalled) {
  const std::string package = "#!/bin/sh\necho new\n" + std::string(200000, '#') + "\n";
  auto c = config(publish("newer", "v0.5.0", package));
  auto found = check(c);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  const UpdateInfo& info = **found;
  EXPECT_EQ(info.version, "0.5.0");
  EXPECT_EQ(info.current_version, "0.4.0");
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
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"0.4.0", false}, {"v0.4.0", false}, {"0.3.9", false}, {"0.4.0-rc.1", false},
               {"0.4.0+build.7", false}, {"0.4.1", true}, {"1.0.0-alpha", true}, {"0.10.0", true}};
  int i = 0;
  for (const auto& k : cases) {
    auto found = check(config(publish("version" + std::to_string(i++), k.version, "x")));
    ASSERT_TRUE(found) << k.version << ": " << found.error();
    EXPECT_EQ(found->has_value(), k.offered) << k.version;
  }
}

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
      {https("badver/{{target}}-{{arch}}/latest.json"), "update manifest version is not a valid version: five"},
      {https("missing/{{target}}-{{arch}}/latest.json"), "update server answered HTTP 404"},
  };
  for (const auto& k : cases) {
    auto found = check(config(k.endpoint));
    ASSERT_FALSE(found) << k.endpoint;
    EXPECT_EQ(found.error(), k.error);
  }
  auto none = check(config(https("status/204")));
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
}

TEST_F(UpdaterTest, PlatformMapIsAccepted) {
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

TEST_F(UpdaterTest, ManifestOverPlainHttpOrRedirectedToItIsRefused) {
  publish("plainmanifest", "0.5.0", "x");
  for (const auto& endpoint : {http("plainmanifest/{{target}}-{{arch}}/latest.json"),
                               https("redirect-http/plainmanifest/{{target}}-{{arch}}/latest.json")}) {
    auto found = check(config(endpoint));
    EXPECT_FALSE(found) << endpoint;
  }
  // A manifest pointing at a plain-HTTP package is refused at the check.
  auto found = check(config(publish("plainurl", "0.5.0", "x", http("plainurl/pkg"))));
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("not https"), std::string::npos);
}

TEST_F(UpdaterTest, UntrustedCertificateIsRefused) {
  auto c = config(publish("untrusted", "0.5.0", "x"));
  c.ca_file = (dir / "t.pub").string();  // not the server's certificate
  EXPECT_FALSE(check(c));
}

TEST_F(UpdaterTest, SignedVersionMustMatchTheOffer) {
  auto c = config(publish("signedold", "0.5.0", "old but signed", "", "", "version:0.3.0"));
  auto found = check(c);
  ASSERT_TRUE(found && found->has_value());
  auto r = download_and_install(c, **found, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "update package is signed for version 0.3.0, not 0.5.0");
  expect_untouched();

  auto ok = config(publish("signedsame", "0.5.0", "signed same", "", "", "version:0.5.0"));
  auto same = check(ok);
  ASSERT_TRUE(same && same->has_value());
  ASSERT_TRUE(download_and_install(ok, **same, nullptr, nullptr));
  EXPECT_EQ(read_file(installed), "signed same");
}

TEST_F(UpdaterTest, PureAndPrehashedSignaturesVerify) {
  for (const char* flags : {"", "-l"}) {
    SCOPED_TRACE(flags);
    const std::string name = std::string("alg") + (flags[0] ? "pure" : "hashed");
    auto c = config(publish(name, "0.5.0", name + " package", "", flags));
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
  if (geteuid() == 0) {
    // Root writes into any ordinary folder; sysfs still refuses new files.
    c.install_target = "/sys/tovrin";
    auto r = download_and_install(c, **found, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot install update: /sys is not writable");
    return;
  }
  fs::permissions(app, fs::perms(0555));
  auto r = download_and_install(c, **found, nullptr, nullptr);
  fs::permissions(app, fs::perms(0755));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot install update: " + app.string() + " is not writable");
  expect_untouched();
}

TEST_F(UpdaterTest, MissingFolderIsAnError) {
  auto c = config(publish("nofolder", "0.5.0", "x"));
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
  auto first = download_and_install(
      c, **found, [&](std::optional<uint64_t>) { nested = download_and_install(c, **found, nullptr, nullptr); },
      nullptr);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(nested.has_value());
  ASSERT_FALSE(*nested);
  EXPECT_EQ(nested->error(), "an update is already being installed");
  EXPECT_EQ(read_file(installed), "serial package");
  // Once done, the next install may run.
  EXPECT_TRUE(download_and_install(c, **found, nullptr, nullptr));
}

TEST_F(UpdaterTest, RestartRunsTheInstalledProgram) {
  const fs::path marker = app / "marker";
  const std::string package = "#!/bin/sh\necho \"new $#\" > '" + marker.string() + "'\n";
  const std::string endpoint = publish("restart", "0.5.0", package);
  fs::copy_file(TOVRIN_RESTART_HELPER, installed, fs::copy_options::overwrite_existing);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(installed.c_str(), installed.c_str(), endpoint.c_str(), pubkey.c_str(), (dir / "tls.crt").c_str(),
          "0.4.0", nullptr);
    _exit(127);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "helper did not finish";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(installed), package);
  EXPECT_EQ(read_file(marker), "new 4\n");  // the saved arguments came along
}

TEST(UpdaterVersions, SemverPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  } cases[] = {
      {"0.4.0", "0.4.0", 0},          {"0.4.1", "0.4.0", 1},         {"0.10.0", "0.9.9", 1},
      {"1.0.0-alpha", "1.0.0", -1},   {"1.0.0-alpha.1", "1.0.0-alpha", 1},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1}, {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1}, {"1.0.0+b1", "1.0.0+b2", 0}, {"v2.0.0", "1.9.9", 1},
      {"1.0", "1.0.0", std::nullopt}, {"01.0.0", "1.0.0", std::nullopt}, {"1.0.0-", "1.0.0", std::nullopt},
      {"x.y.z", "1.0.0", std::nullopt},
  };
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
