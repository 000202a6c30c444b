// What the virtual display shows frame by frame, for looks that last less
// than a screenshot takes (a light flash before the page paints): a sampler
// reads a few strips of the screen (one pixel high) from the X server every
// few milliseconds and notes the brightest pixel of each strip, with the time
// it was read.
import { spawn } from "node:child_process";
import { onCleanup, toolEnv, waitFor } from "./harness.mjs";

// Python's ctypes on libX11 (which the web engine needs anyway): XGetImage of
// each strip, the brightest pixel of each as one line per read.
const SAMPLER = String.raw`
import ctypes, json, sys, time
x11 = ctypes.CDLL("libX11.so.6")
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)
strips, until = json.loads(sys.argv[1]), time.time() + float(sys.argv[2])
print("ready", flush=True)
while time.time() < until:
    at = time.time() * 1000
    brightest = []
    for x, y, width in strips:
        image = x11.XGetImage(display, root, x, y, width, 1, 0xFFFFFFFF, 2)
        best = (-1, None)
        if image:
            data = ctypes.string_at(image.contents.data, width * 4)
            for i in range(0, width * 4, 4):
                b, g, r = data[i], data[i + 1], data[i + 2]
                luma = 2126 * r + 7152 * g + 722 * b
                if luma > best[0]:
                    best = (luma, [r, g, b])
            x11.XFree(image.contents.data)
            image.contents.data = None
            x11.XFree(image)
        brightest.append(best[1])
    print(json.dumps({"t": at, "strips": brightest}), flush=True)
    time.sleep(0.002)
`;

/**
 * Starts reading `strips` ([x, y, width] in screen pixels) for `seconds`;
 * resolves once reading, to {frames(), stop()}: the reads so far ({t: epoch
 * ms, strips: the brightest pixel of each as [r, g, b]}).
 */
export async function sampleScreen(strips, seconds) {
  const child = spawn("python3", ["-c", SAMPLER, JSON.stringify(strips), String(seconds)], {
    env: toolEnv,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const frames = [];
  let ready = false;
  let rest = "";
  child.stdout.on("data", (d) => {
    rest += d;
    const lines = rest.split("\n");
    rest = lines.pop();
    for (const line of lines) {
      if (line === "ready") ready = true;
      else if (line) frames.push(JSON.parse(line));
    }
  });
  onCleanup(() => child.kill("SIGKILL"));
  await waitFor(() => ready, { what: "the screen sampler", timeoutMs: 10000, intervalMs: 20 });
  return { frames: () => frames, stop: () => child.kill("SIGKILL") };
}

/** How light a colour looks (Rec. 709 luma, 0-255). */
export const luma = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
