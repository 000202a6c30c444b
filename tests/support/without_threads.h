#pragma once
// Runs a check in a child process under a real limit of no more processes, so
// that the system gives it no new thread. The limit binds no root, so a
// child of root first becomes nobody. The child's text comes back, or
// "skip: …" where the limit cannot be had here.
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tovrin::testing {

// `prepare` runs before the limit (what needs threads or processes of its
// own), `check` under it; `check`'s text is the answer.
inline std::string without_threads(const std::function<void()>& prepare,
                                   const std::function<std::string()>& check) {
  int out[2];
  if (::pipe(out) != 0) return "skip: no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "skip: no child process";
  if (child == 0) {
    ::close(out[0]);
    auto report = [&](const std::string& text) {
      (void)!::write(out[1], text.data(), text.size());
      ::_exit(0);
    };
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0)) {
      report("skip: root cannot become nobody here");
    }
    prepare();
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) report("skip: no limit on processes can be set");
    report(check());
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the child failed: " + text;
  }
  return text;
}

}  // namespace tovrin::testing
