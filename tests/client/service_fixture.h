#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "client/api_client.h"
#include "fake-service/fake_service.h"

namespace brimvale::client {

/// A stand-in service started for each test, and a client of it.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = fake::FakeService::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        service = std::move(*started);
        api.emplace(service->origin());
    }

    std::unique_ptr<fake::FakeService> service;
    std::optional<ApiClient> api;
};

/// As `ServiceTest`, with the service knowing the token "tok" as Ana's.
class SignedInServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        service->add_token("tok", "Ana");
    }
};

}  // namespace brimvale::client
