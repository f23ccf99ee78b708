#include "platform/credentials.h"

#include <initializer_list>
#include <string>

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
    // properties name: the bus connection among them.
    for (const GType type : {G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY, SECRET_TYPE_SERVICE, SECRET_TYPE_COLLECTION,
                             SECRET_TYPE_ITEM, SECRET_TYPE_PROMPT}) {
        g_type_class_unref(g_type_class_ref(type));
    }
}

}  // namespace brimvale::platform
