/*
 * Runs the consent calls against a fake service started for each test, with the credentials kept
 * in memory. `SetUp` opens a context on the service's address, and `link` makes the computer a
 * linked one. The tests then compare what the calls return with what the service recorded or was
 * told to reply.
 */
#include "companion/consent.h"

#include <gtest/gtest.h>

#include "companion/context.h"
#include "fake-service/fake_service.h"
#include "temp_dir.h"

namespace brimvale::companion {
namespace {

class Consent : public ::testing::Test {
protected:
    void SetUp() override {
        auto service = fake::FakeService::start();
        ASSERT_TRUE(service.has_value()) << service.error();
        m_service = std::move(*service);
        auto context = open_app_context({.config_dir = m_dir.path(), .url = m_service->origin()}, m_store);
        ASSERT_TRUE(context.has_value()) << context.error();
        m_context = std::move(*context);
    }
    // The token must go to both sides: the service has to know it, and the context's store has to
    // hold it.
    void link() {
        m_service->add_token("t1", "Tester");
        ASSERT_TRUE(token_store(m_context)->set("t1").has_value());
    }

    // Members are destroyed in reverse order, so the context goes before the service, store and
    // folder it was opened with.
    testing::TempDir m_dir;
    std::shared_ptr<platform::MemoryCredentialStore> m_store = std::make_shared<platform::MemoryCredentialStore>();
    std::unique_ptr<fake::FakeService> m_service;
    AppContext m_context;
};

TEST_F(Consent, UnlinkedComputerAsksNothing) {
    EXPECT_EQ(improve_status(m_context).value(), ImproveStatus::Unknown);
    EXPECT_EQ(show_consent_text(m_context).value(), std::nullopt);
    EXPECT_EQ(set_improve_consent(m_context, true).error(), "not linked: run `link` first");
    // Being unlinked is noticed locally: none of the three calls reached the service.
    EXPECT_TRUE(m_service->requests().empty());
}

TEST_F(Consent, TurningOnAgreesToTheShownConsent) {
    link();
    EXPECT_EQ(improve_status(m_context).value(), ImproveStatus::Off);
    EXPECT_EQ(show_consent_text(m_context).value(), "Brimvale may use your uploads to improve its coaching.");
    EXPECT_EQ(set_improve_consent(m_context, true).value(), true);
    EXPECT_TRUE(m_service->improve());
    EXPECT_EQ(improve_status(m_context).value(), ImproveStatus::On);
    EXPECT_EQ(set_improve_consent(m_context, false).value(), false);
    EXPECT_EQ(improve_status(m_context).value(), ImproveStatus::Off);
}

// A linked computer whose service answers 404 also reads as `Unknown`, and turning on is refused
// because there is no text to agree to.
TEST_F(Consent, NoConsentStateCannotBeTurnedOn) {
    link();
    m_service->set_reply("GET", "/api/companion/improve", fake::Reply::json(404, "{}"));
    EXPECT_EQ(improve_status(m_context).value(), ImproveStatus::Unknown);
    EXPECT_EQ(set_improve_consent(m_context, true).error(), "read the consent text first");
}

}  // namespace
}  // namespace brimvale::companion
