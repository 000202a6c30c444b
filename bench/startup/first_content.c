/* Starts a program and times, from the X server's side, its first frame and
 * the first frame with content: the screen is read after every change the
 * server reports (Damage on the root window), and a frame "has content" when
 * it holds at least CONTENT_COLOURS distinct colours. A blank window, the
 * page's one-colour pending screen and the plain root hold two or three;
 * antialiased text alone brings dozens.
 *   first_content <program> [args...]
 * Prints "pid N", then "first frame MS" and "first content MS" (milliseconds
 * from the fork), then waits for the program and leaves with its status.
 * The program's own output goes to /dev/null. With FIRST_CONTENT_DUMP=<prefix>
 * the first frame and the first content frame are saved as <prefix>-frame.ppm
 * and <prefix>-content.ppm, to see what was judged.
 * With FIRST_CONTENT_AGAIN=1 it goes on watching after the first content:
 * each SIGUSR1 (sent just before the caller shows a hidden window) starts a
 * clock, and the next frame with content prints "content again MS" from it.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { CONTENT_COLOURS = 24, TABLE = 64 };

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void dump(const XImage* image, const char* suffix) {
  const char* prefix = getenv("FIRST_CONTENT_DUMP");
  if (!prefix) return;
  char path[4096];
  snprintf(path, sizeof path, "%s-%s.ppm", prefix, suffix);
  FILE* out = fopen(path, "wb");
  if (!out) return;
  fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
  for (int y = 0; y < image->height; ++y) {
    const uint32_t* row = (const uint32_t*)(image->data + (long)y * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      unsigned char rgb[3] = {(unsigned char)(row[x] >> 16), (unsigned char)(row[x] >> 8),
                              (unsigned char)row[x]};
      fwrite(rgb, 1, 3, out);
    }
  }
  fclose(out);
}

/* Distinct colours of the screen, counted up to `limit`; the screen is saved
 * under `dump_as` when asked for. */
static int colours(Display* display, Window root, int width, int height, int limit, const char* dump_as) {
  XImage* image = XGetImage(display, root, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!image) return 0;
  uint32_t seen[TABLE];
  int count = 0;
  for (int y = 0; y < height && count < limit; y += 2) {
    const uint32_t* row = (const uint32_t*)(image->data + (long)y * image->bytes_per_line);
    for (int x = 0; x < width && count < limit; ++x) {
      uint32_t pixel = row[x] & 0xffffff;
      int known = 0;
      for (int i = 0; i < count; ++i) {
        if (seen[i] == pixel) {
          known = 1;
          break;
        }
      }
      if (!known) seen[count++] = pixel;
    }
  }
  if (dump_as) dump(image, dump_as);
  XDestroyImage(image);
  return count;
}

static volatile sig_atomic_t again_asked = 0;
static void on_again(int signal_number) {
  (void)signal_number;
  again_asked = 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: first_content <program> [args...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "first_content: cannot open the display\n");
    return 2;
  }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    fprintf(stderr, "first_content: the X server has no Damage extension\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  if (attributes.depth != 24) {
    fprintf(stderr, "first_content: needs a 24-bit screen\n");
    return 2;
  }
  Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
  int before = colours(display, root, attributes.width, attributes.height, TABLE, NULL);
  XSync(display, False);

  int watch_again = getenv("FIRST_CONTENT_AGAIN") != NULL;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_again;
  sigaction(SIGUSR1, &action, NULL);
  double again_start = 0;
  int contented = 0;

  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  printf("pid %d\n", (int)child);
  fflush(stdout);

  int framed = 0;
  for (;;) {
    if (again_asked) {
      again_asked = 0;
      again_start = now_ms();
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != damage_event + XDamageNotify) continue;
      XDamageSubtract(display, damage, None, None);
      double at = now_ms();
      int count = colours(display, root, attributes.width, attributes.height, CONTENT_COLOURS, NULL);
      if (count >= CONTENT_COLOURS)
        colours(display, root, attributes.width, attributes.height, 0, "content");
      else if (!framed && count != before)
        colours(display, root, attributes.width, attributes.height, 0, "frame");
      if (!framed && count != before) {
        framed = 1;
        printf("first frame %.1f\n", at - start);
        fflush(stdout);
      }
      if (count >= CONTENT_COLOURS && again_start > 0) {
        printf("content again %.1f\n", at - again_start);
        fflush(stdout);
        again_start = 0;
      }
      if (count >= CONTENT_COLOURS && !contented) {
        contented = 1;
        printf("first content %.1f\n", at - start);
        fflush(stdout);
        if (!watch_again) goto done;
      }
    }
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      if (contented) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      fprintf(stderr, "first_content: the program ended before showing content\n");
      return 1;
    }
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 20);
  }
done:
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
