#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu
// exported through dbusmenu. `Activate` is the left click; the menu items and
// clicks are handed to the tray logic. No watcher on the bus is not an error:
// the item registers once one appears. Whether a tray shows the item is
// followed for the life of the program (see shown()).
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell/tray/tray_logic.h"

namespace tovrin::shell {

// Item ids of the exported menu: 1 "Open Dashboard", 2 separator,
// 3 "Check for updates…", 4 separator, 5 "Quit". A build whose updates come
// with the system's packages has no 2 and 3.
inline constexpr int kMenuOpenDashboard = 1;
inline constexpr int kMenuCheckUpdates = 3;
inline constexpr int kMenuQuit = 5;
inline constexpr const char* kTrayObjectPath = "/StatusNotifierItem";
inline constexpr const char* kTrayMenuPath = "/MenuBar";

struct TrayImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> argb;  // ARGB32, network byte order
};

// Decodes PNG bytes into the item's pixmap form.
Result<TrayImage> decode_tray_png(const unsigned char* data, size_t size);

class SniTray {
 public:
  // Builds the items, the menu, the image and the item, in that order. An
  // error when the menu or the image cannot be built. Without a session bus
  // the tray is left out (a warning is logged) and this still succeeds.
  static Result<std::unique_ptr<SniTray>> create(TrayActions actions, const unsigned char* png,
                                                 size_t png_size);
  ~SniTray();

  // The bus name the item owns ("" when there is no bus).
  const std::string& bus_name() const;
  // True while a tray shows the item: a StatusNotifierWatcher took it and
  // does not say that no tray host is registered with it. Without one (stock
  // GNOME, a bare window manager) nothing on screen brings a hidden window
  // back; one info line is logged when the tray is found missing.
  bool shown() const;

  struct Impl;

 private:
  explicit SniTray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrin::shell
