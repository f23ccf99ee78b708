// The Windows layers against the real system (under Wine in CI).
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "platform/credentials.h"
#include "platform/drives.h"
#include "platform/env.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

#include <windows.h>

namespace brimvale::platform {
namespace {

// The test writes its value below this key in the current user's hive and deletes the value again
// at its end. The key itself is not deleted, so a later run may find it already there.
constexpr std::string_view k_test_key = "Software\\Brimvale Tests\\Registry";

TEST(WindowsRegistry, WritesReadsAndDeletesStringValues) {
    auto registry = open_system_registry(SystemEnvironment{});
    // Quotes, spaces and Chinese characters in one value: the text goes in and must come out as
    // the same UTF-8, although the registry holds strings as UTF-16.
    const std::string command = "\"C:\\Program Files\\Brimvale 魔兽\\Brimvale.exe\" --tray";
    ASSERT_TRUE(registry->write_string(RegistryHive::CurrentUser, k_test_key, "Brimvale Companion", "old"));
    // This second write goes over "old", so the read below shows that an existing value is
    // replaced and not kept.
    ASSERT_TRUE(registry->write_string(RegistryHive::CurrentUser, k_test_key, "Brimvale Companion", command));
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, k_test_key, "Brimvale Companion"), command);
    // Names compare without regard to case, as Windows compares them.
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, "SOFTWARE\\brimvale tests\\registry",
                                    "brimvale companion"),
              command);

    ASSERT_TRUE(registry->delete_value(RegistryHive::CurrentUser, k_test_key, "Brimvale Companion"));
    // An absent value reads as nullopt, which keeps it apart from a value that holds an empty
    // string.
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, k_test_key, "Brimvale Companion"), std::nullopt);
    EXPECT_TRUE(registry->delete_value(RegistryHive::CurrentUser, k_test_key, "Brimvale Companion"))
        << "deleting a missing value succeeds";
    // A missing key gives the same answer as a missing value, so a caller needs no separate check
    // that the key exists.
    EXPECT_EQ(registry->read_string(RegistryHive::LocalMachine, "Software\\No Such Key", "InstallPath"),
              std::nullopt);
}

TEST(WindowsRegistry, ValuesOfOtherTypesReadAsAbsentAndTrailingNulsGo) {
    // The values are written with the raw API because the test needs to choose their types and
    // exact byte counts.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Brimvale Tests\\Types", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD number = 7;
    RegSetValueExW(key, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    // The two written NULs and the literal's own terminator make three, and sizeof stores them all
    // with the value. The read must end at the backslash, since any NUL kept in the string would
    // make the comparison fail.
    const wchar_t padded[] = L"C:\\Games\\World of Warcraft\\\0\0";
    RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(padded), sizeof padded);
    const wchar_t expandable[] = L"%ProgramFiles%\\WoW";
    RegSetValueExW(key, L"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable), sizeof expandable);
    RegCloseKey(key);

    auto registry = open_system_registry(SystemEnvironment{});
    const std::string_view types = "Software\\Brimvale Tests\\Types";
    // Number exists with the value 7, yet it is not converted to "7": a DWORD is no string and
    // reads as absent.
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, types, "Number"), std::nullopt);
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, types, "InstallPath"),
              "C:\\Games\\World of Warcraft\\");
    // REG_EXPAND_SZ counts as a string, but its %ProgramFiles% comes back as written, so expanding
    // it is left to the caller.
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, types, "Expand"), "%ProgramFiles%\\WoW");
}

TEST(CredentialManager, StoresReplacesAndRemovesPerServiceAndAccount) {
    auto store = make_system_credential_store();
    const std::string service = "brimvale-test";
    // Removing first also clears an entry left by an earlier run, so the next line can count on
    // finding nothing.
    ASSERT_TRUE(store->remove(service, "https://a.example")) << "removing a missing entry succeeds";
    // The result has two layers: value() takes the outcome of the lookup, and the nullopt inside
    // it means that the lookup worked but found no entry.
    EXPECT_EQ(store->get(service, "https://a.example").value(), std::nullopt);

    ASSERT_TRUE(store->set(service, "https://a.example", "first"));
    // A second set for the same service and account replaces "first", and the secret must survive
    // with its non-ASCII characters.
    ASSERT_TRUE(store->set(service, "https://a.example", "tøken-ключ-令牌"));
    ASSERT_TRUE(store->set(service, "https://b.example", "other"));
    EXPECT_EQ(store->get(service, "https://a.example").value(), "tøken-ключ-令牌");
    EXPECT_EQ(store->get(service, "https://b.example").value(), "other");
    // The account is the same as above but the service differs, so an entry is found by both
    // together and not by the account alone.
    EXPECT_EQ(store->get("another-service", "https://a.example").value(), std::nullopt);

    ASSERT_TRUE(store->remove(service, "https://a.example"));
    EXPECT_EQ(store->get(service, "https://a.example").value(), std::nullopt);
    EXPECT_EQ(store->get(service, "https://b.example").value(), "other");
    ASSERT_TRUE(store->remove(service, "https://b.example"));
}

TEST(KnownFolders, RoamingAndLocalFoldersAreTheUsersOwn) {
    const auto roaming = roaming_app_data_dir();
    const auto local = local_app_data_dir();
    // Both are dereferenced below, so the test has to stop here if either is missing.
    ASSERT_TRUE(roaming && local);
    EXPECT_TRUE(roaming->is_absolute()) << base::path_to_utf8(*roaming);
    EXPECT_TRUE(std::filesystem::is_directory(*roaming));
    EXPECT_TRUE(std::filesystem::is_directory(*local));
    EXPECT_NE(*roaming, *local);
    // The folder must agree with the APPDATA variable, which value() requires to be set.
    EXPECT_EQ(roaming, base::path_from_utf8(SystemEnvironment{}.get("APPDATA").value()));
}

TEST(Drives, DrivesHaveRootsWithTheirLetter) {
    const auto drives = existing_drive_roots(*open_system_drive_map(SystemEnvironment{}));
    // front() on an empty list is undefined behaviour, so this check has to end the test.
    ASSERT_FALSE(drives.empty());
    // The list is expected to start with C, so a machine that reports another letter first fails
    // here.
    EXPECT_EQ(drives.front().letter, 'C');
    for (const DriveRoot& drive : drives) {
        EXPECT_EQ(base::path_to_utf8(drive.root), std::string{drive.letter} + ":\\");
        EXPECT_TRUE(std::filesystem::is_directory(drive.root));
    }
    // Lower-case c finds the drive C, and the forward slashes become backslashes. The test does
    // not create the folder, so the mapping must not depend on its being there.
    const auto mapped = map_windows_path("c:/Games/魔兽世界/_retail_", drives);
    EXPECT_EQ(mapped, base::path_from_utf8("C:\\Games\\魔兽世界\\_retail_"));
}

TEST(Environment, ReadsUnicodeValuesAndTellsEmptyFromUnset) {
    // Both variables are set before env is built, so the test holds whether the values are read on
    // construction or on each get.
    ASSERT_TRUE(SetEnvironmentVariableW(L"BRIMVALE_TEST_NAME", L"Ærøskøbing-魔兽"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"BRIMVALE_TEST_EMPTY", L""));
    const SystemEnvironment env;
    EXPECT_EQ(env.get("BRIMVALE_TEST_NAME"), "Ærøskøbing-魔兽");
    // GetEnvironmentVariableW returns 0 for an empty variable as well as for an unset one, so the
    // two have to be told apart by the last error. Here empty gives "" and unset gives nullopt.
    EXPECT_EQ(env.get("BRIMVALE_TEST_EMPTY"), "");
    EXPECT_EQ(env.get("BRIMVALE_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace brimvale::platform
