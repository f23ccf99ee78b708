// The tray on Linux: a StatusNotifierItem on the session bus, its menu served by libdbusmenu.
#include "desktop/tray.h"

#include "desktop/tray_thread.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace brimvale::desktop {
namespace {

constexpr const char* k_item_interface = "org.kde.StatusNotifierItem";
constexpr const char* k_item_path = "/StatusNotifierItem";
constexpr const char* k_menu_path = "/MenuBar";
constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* k_watcher_path = "/StatusNotifierWatcher";
constexpr const char* k_watcher_interface = "org.kde.StatusNotifierWatcher";
constexpr const char* k_bus_name = "org.freedesktop.DBus";
constexpr const char* k_bus_path = "/org/freedesktop/DBus";
constexpr guint32 k_name_do_not_queue = 4;
constexpr guint32 k_name_primary_owner = 1;
// A watcher that has not answered by then counts as absent until it appears again.
constexpr int k_register_timeout_ms = 5000;
// A refused registration (a watcher that owns its name but has not yet put its object on the
// bus) is tried again after a wait that doubles up to the last.
constexpr guint k_first_retry_ms = 100;
constexpr guint k_last_retry_ms = 5000;
// Bounds the start: the menu's export, and the first word about a watcher.
constexpr std::chrono::milliseconds k_settle_limit{6000};
// What the departure leaves queued is run before the thread ends; a bound against a source
// that keeps coming back.
constexpr int k_drain_limit = 1000;

constexpr const char* k_item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

/// What the item shows: made on the GUI thread, shown by the bus thread.
struct ItemLook {
    std::int32_t width = 0;
    std::int32_t height = 0;
    /// ARGB32 in network byte order, rows from the top.
    std::vector<std::uint8_t> argb;
    std::string tooltip;
    std::string pause_label;
};

void set_picture(ItemLook& look, const Picture& picture) {
    look.width = static_cast<std::int32_t>(picture.width);
    look.height = static_cast<std::int32_t>(picture.height);
    look.argb.resize(picture.rgba.size());
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        look.argb[i] = picture.rgba[i + 3];
        look.argb[i + 1] = picture.rgba[i];
        look.argb[i + 2] = picture.rgba[i + 1];
        look.argb[i + 3] = picture.rgba[i + 2];
    }
}

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

GVariant* pixmaps(const ItemLook& look) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, look.argb.data(), look.argb.size(), 1);
    GVariant* pixmap = g_variant_new("(ii@ay)", look.width, look.height, bytes);
    return g_variant_new_array(nullptr, &pixmap, 1);
}

/// A signal that cannot be sent is dropped: the panel reads the new values when it next looks.
void emit_item_signal(GDBusConnection* bus, const char* signal) {
    (void)g_dbus_connection_emit_signal(bus, nullptr, k_item_path, k_item_interface, signal, nullptr, nullptr);
}

/// Runs `work` on the bus thread, after what was posted before it.
void post_to_bus_thread(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

/// Runs the default main context until `done` holds or `limit` has passed; whether it holds.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    bool expired = false;
    const guint timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(timer);
    return done();
}

/// A synchronous call to the bus daemon; false when it fails.
bool call_bus(GDBusConnection* bus, const char* method, GVariant* args, guint32* result) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, k_bus_name, k_bus_path, k_bus_name, method, args,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        g_error_free(error);
        return false;
    }
    g_variant_get(reply, "(u)", result);
    g_variant_unref(reply);
    return true;
}

/// The item and its menu on the bus. Every member runs on the bus thread.
class BusItem {
public:
    BusItem(companion::Sender<TrayEvent> events, std::shared_ptr<WindowHandle> window, ItemLook look,
            std::atomic<bool>& shown)
        : m_events(std::move(events)), m_window(std::move(window)), m_look(std::move(look)), m_shown(shown) {}
    BusItem(const BusItem&) = delete;
    BusItem& operator=(const BusItem&) = delete;

    /// Takes a name on the session bus, exports the menu and the item, and registers with the
    /// watcher now and whenever one appears; waits for the first answer. False, with nothing
    /// left on the bus, when the bus cannot be used.
    bool start();
    void show(ItemLook look);
    /// Leaves the bus. The name goes with it, so that the watcher drops the icon.
    void stop();

private:
    struct Registration {
        BusItem* item;
        std::string watcher;
    };

    bool own_name();
    bool export_menu();
    DbusmenuMenuitem* append_item(DbusmenuMenuitem* root, const char* label);
    bool export_item();
    void register_with_watcher();
    void retry_registration();
    void ask_for_host();
    /// The icon shows while the watcher holds the item and a host (a panel's tray) is there.
    void note_shown() { m_shown = m_registered && m_host; }
    void forget_watcher();
    void deliver(TrayEvent event);
    [[nodiscard]] GVariant* property(std::string_view name) const;

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant*, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError**, gpointer self);
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void on_registered(GObject* bus, GAsyncResult* result, gpointer registration);
    static void on_host_answer(GObject* bus, GAsyncResult* result, gpointer registration);
    static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                                  GVariant*, gpointer self);
    static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer self);

    companion::Sender<TrayEvent> m_events;
    std::shared_ptr<WindowHandle> m_window;
    ItemLook m_look;
    std::atomic<bool>& m_shown;
    GDBusConnection* m_bus = nullptr;
    GCancellable* m_cancellable = nullptr;
    std::string m_name;
    bool m_name_owned = false;
    DbusmenuServer* m_menu = nullptr;
    DbusmenuMenuitem* m_open = nullptr;
    DbusmenuMenuitem* m_pause = nullptr;
    DbusmenuMenuitem* m_quit = nullptr;
    guint m_item_registration = 0;
    guint m_watch = 0;
    /// The watcher's unique name; empty while there is none.
    std::string m_watcher;
    bool m_watcher_known = false;
    int m_registrations_pending = 0;
    guint m_watcher_signals = 0;
    guint m_retry_source = 0;
    guint m_retry_ms = k_first_retry_ms;
    bool m_registered = false;
    bool m_host = false;
};

bool BusItem::start() {
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!m_bus) {
        g_error_free(error);  // no session bus: no tray
        return false;
    }
    // The connection is the process's shared one: a bus that ends must not end the program.
    g_dbus_connection_set_exit_on_close(m_bus, FALSE);
    m_cancellable = g_cancellable_new();
    if (!own_name() || !export_menu() || !export_item()) {
        stop();
        return false;
    }
    // A host that comes later (a panel whose tray starts after its watcher) is told by a signal.
    m_watcher_signals = g_dbus_connection_signal_subscribe(m_bus, k_watcher_name, k_watcher_interface, nullptr,
                                                           k_watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           on_watcher_signal, this, nullptr);
    m_watch = g_bus_watch_name_on_connection(m_bus, k_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             on_watcher_appeared, on_watcher_vanished, this, nullptr);
    // A watcher that answers late still gets the item; `shown` then turns true later.
    (void)iterate_until([this] { return m_watcher_known && m_registrations_pending == 0; }, k_settle_limit);
    return true;
}

bool BusItem::own_name() {
    static std::atomic<unsigned> serial{0};
    m_name = fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), ++serial);
    guint32 result = 0;
    if (!call_bus(m_bus, "RequestName", g_variant_new("(su)", m_name.c_str(), k_name_do_not_queue), &result)) {
        return false;
    }
    m_name_owned = result == k_name_primary_owner;
    return m_name_owned;
}

bool BusItem::export_menu() {
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    m_open = append_item(root, "Open Brimvale Companion");
    m_pause = append_item(root, m_look.pause_label.c_str());
    const bool separated = append_item(root, nullptr) != nullptr;
    m_quit = append_item(root, "Quit");
    for (DbusmenuMenuitem* item : {m_open, m_pause, m_quit}) {
        if (item) g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), this);
    }
    // The server takes the bus asynchronously and says so with its first layout signal; the
    // item goes on the bus after the menu, so that a panel that sees the item finds its menu.
    m_menu = dbusmenu_server_new(k_menu_path);
    bool exported = false;
    const gulong handler = g_signal_connect(
        m_menu, DBUSMENU_SERVER_SIGNAL_LAYOUT_UPDATED,
        G_CALLBACK(+[](DbusmenuServer*, guint, gint, gpointer flag) { *static_cast<bool*>(flag) = true; }), &exported);
    (void)iterate_until([&] { return exported; }, k_settle_limit);
    g_signal_handler_disconnect(m_menu, handler);
    dbusmenu_server_set_root(m_menu, root);
    g_object_unref(root);
    return exported && m_open && m_pause && separated && m_quit;
}

/// An item with `label`, or the separator without one; none when it cannot be appended.
DbusmenuMenuitem* BusItem::append_item(DbusmenuMenuitem* root, const char* label) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (label) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label);
    } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    }
    const bool appended = dbusmenu_menuitem_child_append(root, item);
    g_object_unref(item);  // the root holds it
    return appended ? item : nullptr;
}

bool BusItem::export_item() {
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(k_item_xml, nullptr);
    static const GDBusInterfaceVTable vtable{
        .method_call = on_method_call, .get_property = on_get_property, .set_property = nullptr, .padding = {}};
    m_item_registration =
        g_dbus_connection_register_object(m_bus, k_item_path, info->interfaces[0], &vtable, this, nullptr, nullptr);
    return m_item_registration != 0;
}

void BusItem::register_with_watcher() {
    ++m_registrations_pending;
    g_dbus_connection_call(m_bus, m_watcher.c_str(), k_watcher_path, k_watcher_interface, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", m_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           k_register_timeout_ms, m_cancellable, on_registered, new Registration{this, m_watcher});
}

void BusItem::retry_registration() {
    if (m_retry_source != 0) return;
    m_retry_source = g_timeout_add(
        m_retry_ms,
        [](gpointer self) -> gboolean {
            auto& item = *static_cast<BusItem*>(self);
            item.m_retry_source = 0;
            if (!item.m_watcher.empty()) item.register_with_watcher();
            return G_SOURCE_REMOVE;
        },
        this);
    m_retry_ms = std::min(m_retry_ms * 2, k_last_retry_ms);
}

void BusItem::ask_for_host() {
    ++m_registrations_pending;
    g_dbus_connection_call(m_bus, m_watcher.c_str(), k_watcher_path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", k_watcher_interface, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, k_register_timeout_ms, m_cancellable,
                           on_host_answer, new Registration{this, m_watcher});
}

void BusItem::forget_watcher() {
    if (m_retry_source != 0) g_source_remove(m_retry_source);
    m_retry_source = 0;
    m_retry_ms = k_first_retry_ms;
    m_registered = false;
    m_host = false;
    note_shown();
}

void BusItem::show(ItemLook look) {
    const bool new_icon = look.argb != m_look.argb || look.width != m_look.width || look.height != m_look.height;
    const bool new_tooltip = look.tooltip != m_look.tooltip;
    const bool new_label = look.pause_label != m_look.pause_label;
    m_look = std::move(look);
    if (new_icon) emit_item_signal(m_bus, "NewIcon");
    if (new_tooltip) emit_item_signal(m_bus, "NewToolTip");
    if (new_label) dbusmenu_menuitem_property_set(m_pause, DBUSMENU_MENUITEM_PROP_LABEL, m_look.pause_label.c_str());
}

void BusItem::stop() {
    forget_watcher();
    if (m_cancellable) g_cancellable_cancel(m_cancellable);
    if (m_watcher_signals != 0) g_dbus_connection_signal_unsubscribe(m_bus, m_watcher_signals);
    m_watcher_signals = 0;
    if (m_watch != 0) g_bus_unwatch_name(m_watch);
    if (m_item_registration != 0) g_dbus_connection_unregister_object(m_bus, m_item_registration);
    for (DbusmenuMenuitem* item : {m_open, m_pause, m_quit}) {
        if (item) g_signal_handlers_disconnect_by_data(item, this);
    }
    if (m_menu) g_object_unref(m_menu);  // unexports the menu; its items go with it
    guint32 released = 0;
    // A failure leaves the name to go with the connection at exit.
    if (m_name_owned) (void)call_bus(m_bus, "ReleaseName", g_variant_new("(s)", m_name.c_str()), &released);
    if (m_cancellable) g_object_unref(m_cancellable);
    if (m_bus) g_object_unref(m_bus);
    m_watch = 0;
    m_item_registration = 0;
    m_menu = nullptr;
    m_open = m_pause = m_quit = nullptr;
    m_name_owned = false;
    m_cancellable = nullptr;
    m_bus = nullptr;
}

void BusItem::deliver(TrayEvent event) {
    (void)m_events.send(event);  // a window that has gone no longer wants it
    show_window(*m_window, event);
}

GVariant* BusItem::property(std::string_view name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string("brimvale-companion");
    if (name == "Title") return g_variant_new_string(k_tray_title);
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmaps(m_look);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), m_look.tooltip.c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(k_menu_path);
    return g_variant_new_string("");  // the icon names and theme path: the picture comes as pixels
}

void BusItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    // A click on the icon raises the window; the panel opens the menu itself (ItemIsMenu is false),
    // and scrolling means nothing here.
    const std::string_view name(method);
    if (name == "Activate" || name == "SecondaryActivate") static_cast<BusItem*>(self)->deliver(TrayEvent::Open);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* BusItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError**, gpointer self) {
    return static_cast<const BusItem*>(self)->property(property);
}

void BusItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    auto& item = *static_cast<BusItem*>(self);
    item.m_watcher_known = true;
    item.m_watcher = owner;
    item.forget_watcher();
    item.register_with_watcher();
}

void BusItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto& item = *static_cast<BusItem*>(self);
    item.m_watcher_known = true;
    item.m_watcher.clear();
    item.forget_watcher();
}

void BusItem::on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                                GVariant*, gpointer self) {
    auto& item = *static_cast<BusItem*>(self);
    const std::string_view name(member);
    if (item.m_watcher.empty()) return;
    if (name == "StatusNotifierHostRegistered") {
        // Some watchers forget the items they held before a host came: register again.
        item.m_host = true;
        item.note_shown();
        item.register_with_watcher();
    } else if (name == "StatusNotifierHostUnregistered") {
        item.m_host = false;
        item.note_shown();
    }
}

void BusItem::on_registered(GObject* bus, GAsyncResult* result, gpointer registration) {
    const std::unique_ptr<Registration> call(static_cast<Registration*>(registration));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply) g_variant_unref(reply);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (cancelled) return;  // the item has left the bus and may be gone
    BusItem& item = *call->item;
    --item.m_registrations_pending;
    // An answer from a watcher that has gone since means nothing.
    if (item.m_watcher != call->watcher) return;
    if (!reply) {
        item.retry_registration();
        return;
    }
    item.m_retry_ms = k_first_retry_ms;
    item.m_registered = true;
    item.note_shown();
    item.ask_for_host();
}

void BusItem::on_host_answer(GObject* bus, GAsyncResult* result, gpointer registration) {
    const std::unique_ptr<Registration> call(static_cast<Registration*>(registration));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (cancelled) {
        if (reply) g_variant_unref(reply);
        return;  // the item has left the bus and may be gone
    }
    BusItem& item = *call->item;
    --item.m_registrations_pending;
    if (item.m_watcher == call->watcher) {
        // A watcher that cannot say is taken at its word that it shows items.
        bool host = true;
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(value) != FALSE;
            g_variant_unref(value);
        }
        // A host announced meanwhile stands.
        item.m_host = item.m_host || host;
        item.note_shown();
    }
    if (reply) g_variant_unref(reply);
}

void BusItem::on_item_activated(DbusmenuMenuitem* chosen, guint, gpointer self) {
    auto& item = *static_cast<BusItem*>(self);
    if (chosen == item.m_open) item.deliver(TrayEvent::Open);
    if (chosen == item.m_pause) item.deliver(TrayEvent::TogglePause);
    if (chosen == item.m_quit) item.deliver(TrayEvent::Quit);
}

/// The tray as the window sees it. The item lives on a thread of its own that holds and runs
/// GLib's default main context for as long as the tray lives: libdbusmenu schedules its work
/// there. Other code with work for that context hands it over with `g_main_context_invoke`.
class SniTray final : public Tray {
public:
    SniTray(companion::Sender<TrayEvent> events, std::shared_ptr<WindowHandle> window, ItemLook look)
        : m_look(look), m_item(std::move(events), std::move(window), std::move(look), m_shown) {}
    SniTray(const SniTray&) = delete;
    SniTray& operator=(const SniTray&) = delete;

    ~SniTray() override {
        if (!m_thread.joinable()) return;
        post_to_bus_thread([this] {
            m_item.stop();
            m_running = false;
        });
        m_thread.join();
    }

    /// Starts the bus thread; false, with the thread ended, when the item cannot go on the bus.
    bool start() {
        return start_tray_thread(m_thread, [this](std::promise<bool>& started) { run(started); });
    }

    void refresh(TrayStatus status, bool paused, std::string_view text) override {
        auto next = m_refreshes.next(status, paused, text);
        if (!next) return;
        if (next->picture) set_picture(m_look, *next->picture);  // else the old one stays
        m_look.tooltip = std::move(next->tooltip);
        m_look.pause_label = std::move(next->pause_label);
        post_to_bus_thread([this, look = m_look] { m_item.show(look); });
    }

    [[nodiscard]] bool shown() const override { return m_shown; }

private:
    void run(std::promise<bool>& started) {
        // Another user of the default context (it is the process's one) leaves no room for the tray.
        if (!g_main_context_acquire(nullptr)) {
            started.set_value(false);
            return;
        }
        const bool on_bus = m_item.start();
        started.set_value(on_bus);
        while (on_bus && m_running) g_main_context_iteration(nullptr, TRUE);
        // Replies and unexports the departure left queued run while this object still exists.
        for (int i = 0; i < k_drain_limit && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        g_main_context_release(nullptr);
    }

    std::atomic<bool> m_shown{false};
    // The GUI thread's side: what was last handed to the item.
    TrayRefreshes m_refreshes;
    ItemLook m_look;
    // The bus thread's side.
    BusItem m_item;
    bool m_running = true;
    base::Thread m_thread;
};

}  // namespace

void prepare_tray() {
    for (const GType type : {G_TYPE_DBUS_CONNECTION, G_TYPE_CANCELLABLE, DBUSMENU_TYPE_SERVER, DBUSMENU_TYPE_MENUITEM}) {
        g_type_class_unref(g_type_class_ref(type));
    }
}

std::unique_ptr<Tray> build_tray(companion::Sender<TrayEvent> events, std::shared_ptr<WindowHandle> window) {
    TrayLook first = first_tray_look();
    if (!first.picture) return nullptr;
    ItemLook look;
    set_picture(look, *first.picture);
    look.tooltip = std::move(first.tooltip);
    look.pause_label = std::move(first.pause_label);
    auto tray = std::make_unique<SniTray>(std::move(events), std::move(window), std::move(look));
    if (!tray->start()) return nullptr;
    return tray;
}

}  // namespace brimvale::desktop
