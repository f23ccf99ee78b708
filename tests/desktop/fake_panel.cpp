/*
 * Plays the desktop panel's side of the StatusNotifier protocol on the session bus, so that a tray
 * item can be tested without a panel. A thread with its own main context joins the bus, owns the
 * watcher's name and dispatches the callbacks. These record items, signals and vanished names
 * under `m_mutex` and notify `m_changed`, which the waiting methods on the test's thread sleep on.
 * Calls to an item go out synchronously from the thread that makes them. Leaving the bus happens
 * on the panel's thread, when the destructor ends its loop.
 */
#include "fake_panel.h"

#include <chrono>
#include <utility>

namespace brimvale::desktop::testing {
namespace {

// The longest a waiting method sleeps before it reports failure.
constexpr auto k_patience = std::chrono::seconds(5);
constexpr int k_call_timeout_ms = 5000;

// The callbacks follow this description: on_get_property() answers two properties by name and
// takes any other for the item list, so a property added here needs a branch there.
constexpr const char* k_watcher_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

}  // namespace

// Blocks until the thread has joined the bus or failed, so a returned panel already owns the
// watcher's name. The context and options are set before the thread starts, because run() uses
// them at once.
std::unique_ptr<FakePanel> FakePanel::start(PanelOptions options) {
    std::unique_ptr<FakePanel> panel(new FakePanel());
    panel->m_options = options;
    panel->m_host = options.host;
    panel->m_context = g_main_context_new();
    std::promise<bool> ready;
    std::future<bool> joined = ready.get_future();
    panel->m_thread = std::thread([self = panel.get(), &ready] { self->run(ready); });
    if (!joined.get()) return nullptr;  // the destructor ends the thread
    return panel;
}

FakePanel::~FakePanel() {
    // Cleared before the wakeup: the loop may be blocked in an iteration and must find the flag
    // down when it returns. The context is released only after the join, as the thread uses it to
    // its end.
    m_running = false;
    g_main_context_wakeup(m_context);
    m_thread.join();
    g_main_context_unref(m_context);
}

void FakePanel::run(std::promise<bool>& ready) {
    // Calls and signals for what this thread registers are dispatched on its own context.
    g_main_context_push_thread_default(m_context);
    const bool joined = join_bus();
    // Set on failure too, or start() would wait forever.
    ready.set_value(joined);
    while (joined && m_running) g_main_context_iteration(m_context, TRUE);
    leave_bus();
    // Dispatches what closing and unsubscribing left queued, without blocking, until nothing is
    // ready.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
}

// The object and the subscriptions come before the name. An item that reacts to the name's
// appearance then finds the watcher in place, and its first signals are counted. On any failure
// the steps done so far are undone by leave_bus().
bool FakePanel::join_bus() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return false;
    // Opens a connection of its own instead of the process's shared one. The panel thus has its
    // own bus name, and closing it does not cut off a tray in the same process.
    m_bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!m_bus) return false;
    // Without `exported` the name is owned but has no object behind it until export_watcher() is
    // called.
    if (m_options.exported && !register_watcher()) return false;
    // The first two interfaces carry the signals of items and their menus. The bus's own interface
    // is there for NameOwnerChanged, which tells when an item has gone.
    for (const char* interface : {"org.kde.StatusNotifierItem", "com.canonical.dbusmenu", "org.freedesktop.DBus"}) {
        m_subscriptions.push_back(g_dbus_connection_signal_subscribe(m_bus, nullptr, interface, nullptr, nullptr,
                                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                                     this, nullptr));
    }
    // If another watcher already owns the name on this bus, the result is not 1 and start() gives
    // null.
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        k_call_timeout_ms, nullptr, nullptr);
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;  // the primary owner
}

bool FakePanel::register_watcher() {
    // Parsed once and kept for the life of the process, so later panels share it.
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(k_watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable{
        .method_call = on_method_call, .get_property = on_get_property, .set_property = nullptr, .padding = {}};
    m_watcher_registration = g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", info->interfaces[0],
                                                               &vtable, this, nullptr, nullptr);
    return m_watcher_registration != 0;
}

// Runs `work` on the panel's thread and returns when it is done. `call` lives on this stack and is
// handed over by address, so the wait at the end must stay.
void FakePanel::on_panel_thread(const std::function<void()>& work) {
    std::promise<void> done;
    auto call = [&] {
        work();
        done.set_value();
    };
    g_main_context_invoke(
        m_context,
        [](gpointer data) -> gboolean {
            (*static_cast<decltype(call)*>(data))();
            // Removes the source after one run; otherwise `work` would be repeated on a dead stack
            // frame.
            return G_SOURCE_REMOVE;
        },
        &call);
    done.get_future().wait();
}

void FakePanel::export_watcher() {
    // Calls to the object are dispatched on the context that was the thread's default when it
    // was registered: the panel's.
    on_panel_thread([this] { (void)register_watcher(); });
}

void FakePanel::register_host() {
    // Set before the signal goes out, so an item that reads the property in answer to it gets
    // true.
    m_host = true;
    on_panel_thread([this] {
        (void)g_dbus_connection_emit_signal(m_bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                            "StatusNotifierHostRegistered", nullptr, nullptr);
    });
}

// Counts registrations, not living items: one that registers twice counts twice, and one that has
// gone still counts.
std::size_t FakePanel::registrations() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

void FakePanel::leave_bus() {
    // Null when joining failed before there was a connection.
    if (!m_bus) return;
    for (const guint subscription : m_subscriptions) g_dbus_connection_signal_unsubscribe(m_bus, subscription);
    if (m_watcher_registration != 0) g_dbus_connection_unregister_object(m_bus, m_watcher_registration);
    (void)g_dbus_connection_close_sync(m_bus, nullptr, nullptr);  // the watcher's name goes with it
    g_object_unref(m_bus);
    m_bus = nullptr;
}

// `condition` runs with `m_mutex` held, so it must read the members directly; registrations() and
// signals() take the same mutex.
bool FakePanel::wait(const std::function<bool()>& condition) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, k_patience, condition);
}

// `count` starts at 1: wait_for_item(2) waits for two registrations and gives the second,
// m_items[1].
std::optional<std::string> FakePanel::wait_for_item(std::size_t count) {
    if (!wait([&] { return m_items.size() >= count; })) return std::nullopt;
    // wait() has released the lock by now. Items are only ever appended, so the index still holds.
    std::lock_guard lock(m_mutex);
    return m_items[count - 1];
}

bool FakePanel::wait_for_item_gone(const std::string& item) {
    return wait([&] { return m_gone.contains(item); });
}

// `count` is the total since the panel joined. To wait for a new signal, read signals() first and
// ask for one more.
bool FakePanel::wait_for_signals(std::string_view member, std::size_t count) {
    return wait([&] {
        const auto found = m_signals.find(member);
        return found != m_signals.end() && found->second >= count;
    });
}

std::size_t FakePanel::signals(std::string_view member) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_signals.find(member);
    return found == m_signals.end() ? 0 : found->second;
}

// A failed call and one that times out both give an empty Variant; the error's text is dropped.
Variant FakePanel::call(const std::string& item, const char* path, const char* interface, const char* method,
                        GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_bus, item.c_str(), path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms, nullptr, &error);
    if (error) g_error_free(error);
    return Variant(reply);
}

Variant FakePanel::item_property(const std::string& item, const char* name) {
    const Variant reply = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // The reply is a tuple holding a variant. This unwraps both, and the returned Variant owns the
    // inner value, which outlives the reply.
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
}

void FakePanel::on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                               GVariant* args, GDBusMethodInvocation* invocation, gpointer self) {
    auto& panel = *static_cast<FakePanel*>(self);
    // RegisterStatusNotifierHost needs no record and gets only the empty reply below.
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        // Borrows the text from `args`, so it is copied into a string before it is stored.
        g_variant_get(args, "(&s)", &service);
        // An item may name itself by its object path; its bus name is then the sender's.
        std::string item = service[0] == '/' ? sender : service;
        {
            std::lock_guard lock(panel.m_mutex);
            panel.m_items.push_back(std::move(item));
        }
        panel.m_changed.notify_all();
    }
    // Sent after the item is recorded, so a caller that has its reply can count on registrations()
    // including it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakePanel::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError**, gpointer self) {
    auto& panel = *static_cast<FakePanel*>(self);
    const std::string_view name(property);
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(panel.m_host ? TRUE : FALSE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    // Any other property is the item list. It leaves out names that have left the bus, unlike
    // registrations().
    std::lock_guard lock(panel.m_mutex);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const std::string& item : panel.m_items) {
        if (!panel.m_gone.contains(item)) g_variant_builder_add(&items, "s", item.c_str());
    }
    return g_variant_builder_end(&items);
}

void FakePanel::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                          GVariant* args, gpointer self) {
    auto& panel = *static_cast<FakePanel*>(self);
    {
        std::lock_guard lock(panel.m_mutex);
        // Counted by member name alone, so signals of the same name from different interfaces or
        // senders add up.
        ++panel.m_signals[member];
        if (std::string_view(member) == "NameOwnerChanged") {
            const gchar* name = nullptr;
            const gchar* new_owner = nullptr;
            // The arguments are the name, its old owner and its new one; the old owner is skipped.
            g_variant_get(args, "(&s&s&s)", &name, nullptr, &new_owner);
            // An empty new owner means that the name has left the bus. Unique names and well-known
            // ones are both reported this way, so an item is found under whichever it registered
            // with.
            if (new_owner[0] == '\0') panel.m_gone.insert(name);
        }
    }
    panel.m_changed.notify_all();
}

}  // namespace brimvale::desktop::testing
