#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "companion/config.h"
#include "companion/token_store.h"
#include "fake-service/fake_service.h"
#include "sandbox.h"

namespace brimvale::console_test {

/// A sandbox whose settings already name a fresh stand-in service and the sample game.
class Console : public ::testing::Test {
protected:
    void SetUp() override;

    [[nodiscard]] std::string origin() const { return m_service->origin(); }
    [[nodiscard]] RunResult run(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment = {}) const {
        return m_sandbox.run(args, environment);
    }

    /// The program's own entry in the credential store for `origin`.
    [[nodiscard]] static companion::TokenStore token_store(const std::string& origin);
    /// Stores `token` as if `link` had, and makes the service know it.
    void store_token(const std::string& token) const;
    [[nodiscard]] companion::Config settings() const { return companion::Config::load(m_sandbox.config_dir()); }
    /// What `status` prints with the sample game and default settings.
    [[nodiscard]] std::string status_text(std::string_view linked) const;

    Sandbox m_sandbox;
    std::unique_ptr<fake::FakeService> m_service;
};

/// One "--- key (n bytes) ---" item of `preview`: its header, its "changes:" line and its JSON.
struct PreviewItem {
    std::string header;
    std::string changes;
    std::string body;
};
[[nodiscard]] std::vector<PreviewItem> preview_items(const std::string& out);

/// The lines of `out` that begin with `prefix`, without their line feeds.
[[nodiscard]] std::vector<std::string> lines_starting(const std::string& out, std::string_view prefix);

}  // namespace brimvale::console_test
