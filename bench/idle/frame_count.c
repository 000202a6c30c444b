/* Counts the frames that reach the screen over a while, from the X server's
 * side: every change the server reports on the root window (Damage, which
 * includes the windows on it) after the previous one was taken counts once,
 * and the area it covers is summed. A program on this server draws each of
 * its frames with one copy from its back buffer, so the count is its frames.
 *   frame_count <seconds>
 * Prints "frames N pixels P" when the time is up.
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  double seconds = argc == 2 ? atof(argv[1]) : 0;
  if (seconds <= 0) {
    fprintf(stderr, "usage: frame_count <seconds>\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "frame_count: cannot open the display\n");
    return 2;
  }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    fprintf(stderr, "frame_count: the X server has no Damage extension\n");
    return 2;
  }
  Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
  XSync(display, False);
  // What was drawn before the start is not counted.
  XDamageSubtract(display, damage, None, None);
  XSync(display, False);
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
  }
  XserverRegion parts = XFixesCreateRegion(display, NULL, 0);
  long frames = 0, pixels = 0;
  double end = now_s() + seconds;
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != damage_event + XDamageNotify) continue;
      XDamageSubtract(display, damage, None, parts);
      int count = 0;
      XRectangle* rects = XFixesFetchRegion(display, parts, &count);
      for (int i = 0; i < count; ++i) pixels += (long)rects[i].width * rects[i].height;
      if (rects) XFree(rects);
      ++frames;
    }
    double left = end - now_s();
    if (left <= 0) break;
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, left > 0.05 ? 50 : (int)(left * 1000) + 1);
  }
  printf("frames %ld pixels %ld\n", frames, pixels);
  XFixesDestroyRegion(display, parts);
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return 0;
}
