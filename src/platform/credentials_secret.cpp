#include "platform/credentials.h"

#include <initializer_list>
#include <string>

#include <gio/gfiledescriptorbased.h>
#include <gio/gunixconnection.h>
#include <gio/gunixcredentialsmessage.h>
#include <gio/gunixsocketaddress.h>
#include <libsecret/secret.h>

namespace brimvale::platform {
namespace {

const SecretSchema* token_schema() {
    static const SecretSchema schema = {
        "org.brimvale.Companion.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Turns a GError into our text and frees it. D-Bus and I/O errors mean the service itself
// could not be reached, which the user must be told plainly.
std::string take_error(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    const bool unreachable = error != nullptr && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR);
    if (error != nullptr) g_error_free(error);
    if (unreachable) return "no Secret Service could be reached (" + text + ")";
    return text;
}

class SecretServiceStore final : public CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> get(std::string_view service,
                                                               std::string_view account) override {
        const std::string s(service), a(account);
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(token_schema(), nullptr, &error, "service", s.c_str(), "account",
                                                    a.c_str(), nullptr);
        if (error != nullptr) return std::unexpected(take_error(error));
        if (secret == nullptr) return std::optional<std::string>();
        std::string value(secret);
        secret_password_free(secret);
        return std::optional<std::string>(std::move(value));
    }

    std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                         std::string_view secret) override {
        const std::string s(service), a(account), value(secret);
        const std::string label = s + " (" + a + ")";
        GError* error = nullptr;
        const gboolean ok = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       value.c_str(), nullptr, &error, "service", s.c_str(),
                                                       "account", a.c_str(), nullptr);
        if (error != nullptr) return std::unexpected(take_error(error));
        if (!ok) return std::unexpected(std::string("the Secret Service refused to store the secret"));
        return {};
    }

    std::expected<void, std::string> remove(std::string_view service, std::string_view account) override {
        const std::string s(service), a(account);
        GError* error = nullptr;
        // FALSE without an error only means that nothing matched.
        secret_password_clear_sync(token_schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                                   nullptr);
        if (error != nullptr) return std::unexpected(take_error(error));
        return {};
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() { return std::make_unique<SecretServiceStore>(); }

void prepare_system_credential_store() {
    // Taking a class sets it up with its parents, which registers the types that their
    // properties name: the bus connection among them. Past the store's own classes, those that
    // a call uses of GIO (tasks, the bus's messages, sockets, addresses and streams), which
    // GTK's folder picker also sets up at its first use, on the tray's thread.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GType simple_async_result = G_TYPE_SIMPLE_ASYNC_RESULT;
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (const GType type :
         {G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY, SECRET_TYPE_SERVICE, SECRET_TYPE_COLLECTION, SECRET_TYPE_ITEM,
          SECRET_TYPE_PROMPT, G_TYPE_CANCELLABLE, simple_async_result, G_TYPE_TASK, G_TYPE_DBUS_MESSAGE,
          G_TYPE_DBUS_AUTH_OBSERVER, G_TYPE_CREDENTIALS, G_TYPE_UNIX_CREDENTIALS_MESSAGE, G_TYPE_UNIX_CONNECTION,
          G_TYPE_TCP_CONNECTION, G_TYPE_SOCKET_CLIENT, G_TYPE_SOCKET, G_TYPE_UNIX_SOCKET_ADDRESS,
          G_TYPE_INET_SOCKET_ADDRESS, G_TYPE_PROXY_ADDRESS, G_TYPE_NETWORK_ADDRESS, G_TYPE_NETWORK_SERVICE,
          G_TYPE_DATA_INPUT_STREAM, G_TYPE_DATA_OUTPUT_STREAM, G_TYPE_MEMORY_INPUT_STREAM}) {
        g_type_class_unref(g_type_class_ref(type));
    }
    // Interfaces that no class above implements.
    for (const GType type : {G_TYPE_FILE_DESCRIPTOR_BASED, G_TYPE_POLLABLE_OUTPUT_STREAM, G_TYPE_PROXY_RESOLVER}) {
        g_type_default_interface_unref(g_type_default_interface_ref(type));
    }
    // The enumerator of an address's own addresses is a class of GIO's own: made once.
    GSocketAddress* address = g_unix_socket_address_new("");
    g_object_unref(g_socket_connectable_enumerate(G_SOCKET_CONNECTABLE(address)));
    g_object_unref(address);
}

}  // namespace brimvale::platform
