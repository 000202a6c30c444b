/*
 * Publishes the tray icon as a StatusNotifierItem. create() builds the dbusmenu tree, decodes the
 * PNG into ARGB pixmap data, exports the item and its menu on the session bus, owns a per-process
 * bus name, then registers that name with the StatusNotifierWatcher whenever the watcher appears.
 * The D-Bus callbacks share the one Impl, whose `taken` and `host_registered` flags decide
 * shown(), and pass clicks and menu activations to the tray logic. Replies still pending when Impl
 * is destroyed are cancelled so no callback reaches a freed Impl.
 */
#include "shell/tray/sni_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <optional>

#include "core/log.h"
#include "shell/updater/built_in.h"

namespace tovrin::shell {
namespace {

// Introspection data for the exported interface; every property is read-only, so the vtable needs
// no setter.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

auto logger() { return log::get("tovrin::shell::tray"); }

}  // namespace

// Owns the item's GLib and D-Bus resources; each id or pointer stays zero until its step in
// create() succeeds, so the destructor can run after a failure at any step.
struct SniTray::Impl {
  TrayActions actions;
  TrayImage image;
  std::string bus_name;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  guint owner = 0;
  guint watcher = 0;
  guint host_signals = 0;
  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* root = nullptr;
  // Cancels the replies still awaited when the item goes away.
  GCancellable* cancellable = g_cancellable_new();
  bool taken = false;           // the watcher on the bus took the item
  bool host_registered = true;  // unless the watcher says otherwise
  // Empty until the first decision, so that decision can be told apart from later changes.
  std::optional<bool> was_shown;

  bool shown() const { return taken && host_registered; }

  // Logs only transitions: a first result of not shown logs the missing-tray line, a first result
  // of shown logs nothing, each later flip logs the matching line, and repeats are ignored.
  void shown_may_have_changed() {
    bool now = shown();
    if (was_shown == now) return;
    bool first = !was_shown.has_value();
    was_shown = now;
    if (!now) {
      logger()->info(
          "no tray shows the icon (no StatusNotifierWatcher with a tray host on the session bus): "
          "closing the window minimises it");
    } else if (!first) {
      logger()->info("a tray shows the icon: closing the window hides it to the tray");
    }
  }

  GVariant* pixmaps() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    // The bytes go in as a fixed array with element size 1, and the whole image becomes a single
    // (width, height, bytes) entry of the list.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.argb.data(), image.argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", image.width, image.height, bytes);
    return g_variant_builder_end(&list);
  }

  void register_with_watcher() {
    g_dbus_connection_call(
        bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) g_variant_unref(reply);
          // A cancelled call means Impl is being destroyed, so the callback returns before casting
          // `data`.
          if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return g_error_free(error);
          auto* impl = static_cast<Impl*>(data);
          // Any error counts as not taken; only a successful registration goes on to ask whether a
          // host is there.
          impl->taken = error == nullptr;
          if (error) {
            logger()->info("tray watcher refused the item: {}", error->message);
            g_error_free(error);
            impl->shown_may_have_changed();
          } else {
            impl->ask_for_host();
          }
        },
        this);
  }

  // Whether a host (the panel that draws the items) is registered with the watcher.
  void ask_for_host() {
    g_dbus_connection_call(
        bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return g_error_free(error);
          auto* impl = static_cast<Impl*>(data);
          // A watcher that does not say is taken at its word that it shows the item.
          impl->host_registered = true;
          if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
              impl->host_registered = g_variant_get_boolean(value);
            }
            g_variant_unref(value);
            g_variant_unref(reply);
          }
          if (error) g_error_free(error);
          // Runs on every answer, so a host that appears or leaves later is reflected and logged.
          impl->shown_may_have_changed();
        },
        this);
  }

  ~Impl() {
    // Cancelling first makes every pending reply callback see G_IO_ERROR_CANCELLED and return
    // before touching this object; each later release is guarded so a partly built Impl can be
    // freed.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (host_signals && bus) g_dbus_connection_signal_unsubscribe(bus, host_signals);
    if (watcher) g_bus_unwatch_name(watcher);
    if (owner) g_bus_unown_name(owner);
    if (registration && bus) g_dbus_connection_unregister_object(bus, registration);
    if (node) g_dbus_node_info_unref(node);
    if (menu_server) g_object_unref(menu_server);
    if (root) g_object_unref(root);
    if (bus) g_object_unref(bus);
  }
};

// Feeds the whole buffer to a PNG-only loader and requires 4 channels of 8-bit samples; each
// failure becomes an error prefixed "tray image: ".
Result<TrayImage> decode_tray_png(const unsigned char* data, size_t size) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    std::string text = error ? error->message : "no PNG loader";
    if (error) g_error_free(error);
    return make_error("tray image: " + text);
  }
  bool ok = gdk_pixbuf_loader_write(loader, data, size, &error) && gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = error ? error->message : "undecodable image";
    if (error) g_error_free(error);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return make_error("tray image: " + text);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf || gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(loader);
    return make_error("tray image: not an 8-bit RGBA image");
  }
  TrayImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  // Rows may be padded, so each row starts at y * stride rather than y * width * 4.
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.argb.resize(static_cast<size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const guchar* p = pixels + y * stride + x * 4;
      unsigned char* q = &image.argb[(static_cast<size_t>(y) * image.width + x) * 4];
      // RGBA becomes ARGB: a pixel stored R=0x10, G=0x20, B=0x30, A=0xFF is written FF 10 20 30,
      // the network byte order TrayImage promises.
      q[0] = p[3];
      q[1] = p[0];
      q[2] = p[1];
      q[3] = p[2];
    }
  }
  g_object_unref(loader);
  return image;
}

namespace {

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<SniTray::Impl*>(data);
  // Every method gets an empty reply at once, Scroll included, which is then ignored.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Activate") == 0) {
    // The host reports a finished left click.
    on_tray_icon_event(impl->actions, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  } else if (g_strcmp0(method, "SecondaryActivate") == 0) {
    // Middle and right clicks are passed on too, though the tray logic acts only on a left
    // release.
    on_tray_icon_event(impl->actions, {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up});
  } else if (g_strcmp0(method, "ContextMenu") == 0) {
    on_tray_icon_event(impl->actions, {TrayEventKind::Click, MouseButton::Right, ButtonState::Up});
  }
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                       GError** error, gpointer data) {
  auto* impl = static_cast<SniTray::Impl*>(data);
  std::string_view p = name;
  // Fixed answers, except the pixmap, which is rebuilt from the decoded image on each read.
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string("tovrin");
  if (p == "Title") return g_variant_new_string("Tovrin");
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  // Empty names leave IconPixmap as the only image the item offers.
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
  if (p == "IconPixmap") return impl->pixmaps();
  if (p == "ToolTip") {
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
    std::string tooltip(kTrayTooltip);
    // Built as (icon name, icon pixmaps, title, description) with only the title set; kTrayTooltip
    // is copied into a std::string for c_str().
    return g_variant_new("(sa(iiay)ss)", "", &empty, tooltip.c_str(), "");
  }
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kTrayMenuPath);
  // Any name not listed gets the standard unknown-property error.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

const GDBusInterfaceVTable kVtable = {method_call, get_property, nullptr, {nullptr}};

// An empty label makes a separator, any other an enabled item. The item is appended to root before
// the local reference is dropped, and the caller uses the returned pointer only to attach data and
// a signal.
DbusmenuMenuitem* add_item(DbusmenuMenuitem* root, int id, std::string_view label) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new_with_id(id);
  if (!item) return nullptr;
  if (label.empty()) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
  } else {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, std::string(label).c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
  }
  dbusmenu_menuitem_child_append(root, item);
  g_object_unref(item);
  return item;
}

}  // namespace

SniTray::SniTray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SniTray::~SniTray() = default;
const std::string& SniTray::bus_name() const { return impl_->bus_name; }
bool SniTray::shown() const { return impl_->shown(); }

Result<std::unique_ptr<SniTray>> SniTray::create(TrayActions actions, const unsigned char* png,
                                                 size_t png_size) {
  auto impl = std::make_unique<Impl>();
  impl->actions = std::move(actions);

  // Items and menu.
  impl->root = dbusmenu_menuitem_new_with_id(0);
  if (!impl->root) return make_error("failed to build the tray menu");
  struct Entry {
    int id;
    std::string_view label;
    std::string_view action;
  };
  const Entry entries[] = {{kMenuOpenDashboard, kOpenDashboardLabel, kOpenDashboardId},
                           {2, "", ""},
                           {kMenuCheckUpdates, kCheckUpdatesLabel, kCheckUpdatesId},
                           {4, "", ""},
                           {kMenuQuit, kQuitLabel, kQuitId}};
  for (const auto& entry : entries) {
    // Without a built-in updater, separator 2 and Check for updates are skipped, leaving Open
    // Dashboard, separator 4 and Quit.
    if ((entry.id == 2 || entry.id == kMenuCheckUpdates) && !updater::built_in()) continue;
    DbusmenuMenuitem* item = add_item(impl->root, entry.id, entry.label);
    if (!item) return make_error("failed to build the tray menu");
    if (entry.action.empty()) continue;
    // The action id rides on the item, so one handler serves every item and reads it back on
    // activation.
    g_object_set_data(G_OBJECT(item), "tovrin-action", const_cast<char*>(entry.action.data()));
    // impl.get() stays valid after the unique_ptr moves into SniTray, because the Impl object
    // itself never moves.
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(+[](DbusmenuMenuitem* self, guint, gpointer data) {
                       auto* owner = static_cast<Impl*>(data);
                       const char* action =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(self), "tovrin-action"));
                       if (action) on_tray_menu_event(owner->actions, action);
                     }),
                     impl.get());
  }

  // Image.
  impl->image = TOVRIN_TRY(decode_tray_png(png, png_size));

  // The item on the bus.
  GError* error = nullptr;
  // A missing bus is not an error: the tray is returned with an empty bus name and no D-Bus state,
  // so shown() stays false.
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl->bus) {
    logger()->warn("no session bus, running without a tray icon: {}",
                   error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return std::unique_ptr<SniTray>(new SniTray(std::move(impl)));
  }
  impl->menu_server = dbusmenu_server_new(kTrayMenuPath);
  // The menu is exported under kTrayMenuPath, the path the Menu property returns.
  dbusmenu_server_set_root(impl->menu_server, impl->root);

  impl->node = g_dbus_node_info_new_for_xml(kItemXml, &error);
  if (!impl->node) {
    std::string text = error ? error->message : "bad interface";
    if (error) g_error_free(error);
    // Returning here destroys impl, and ~Impl releases whatever was already set up.
    return make_error("failed to build the tray icon: " + text);
  }
  impl->registration = g_dbus_connection_register_object(
      impl->bus, kTrayObjectPath, impl->node->interfaces[0], &kVtable, impl.get(), nullptr, &error);
  if (!impl->registration) {
    std::string text = error ? error->message : "cannot export";
    if (error) g_error_free(error);
    return make_error("failed to build the tray icon: " + text);
  }
  // For process id 4321 this gives org.kde.StatusNotifierItem-4321-1, one name per process.
  impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  impl->owner = g_bus_own_name_on_connection(impl->bus, impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                             nullptr, nullptr, nullptr, nullptr);
  // A host that registers with the watcher, or leaves it, changes whether the item is shown.
  impl->host_signals = g_dbus_connection_signal_subscribe(
      impl->bus, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
         gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // Watcher signals whose names start with StatusNotifierHost (a host registering or
        // leaving) trigger a fresh query, but only once the watcher has taken the item.
        if (impl->taken && g_str_has_prefix(signal, "StatusNotifierHost")) impl->ask_for_host();
      },
      impl.get(), nullptr);
  // Register now and whenever a watcher (re)appears.
  impl->watcher = g_bus_watch_name_on_connection(
      impl->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        // GIO calls one of these two handlers right away, so a watcher already present is
        // registered with at once, and an absent one runs the vanished handler, which logs the
        // missing-tray line.
        static_cast<Impl*>(data)->register_with_watcher();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // A vanished watcher forgets the registration; when a watcher returns, the appeared
        // handler registers again.
        impl->taken = false;
        impl->shown_may_have_changed();
      },
      impl.get(), nullptr);
  return std::unique_ptr<SniTray>(new SniTray(std::move(impl)));
}

}  // namespace tovrin::shell
