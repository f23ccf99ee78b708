/*
 * Downloads packages from a local scripted service and checks the resulting file, the error text
 * and the log. publish puts a body on the service and returns a manifest for it; download_package
 * picks this system's entry, fetches it into a ".part" file, verifies size and SHA-256 and moves
 * it to its final name. The log clock is fixed, which lets the tests compare the whole log text.
 * The last test covers the checksum helpers alone.
 */
#include "update/checksum.h"
#include "update/context.h"
#include "update/download.h"
#include "update/manifest.h"
#include "update/platform_names.h"

#include "base/sha256.h"

#include "download_area.h"
#include "temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace brimvale::update {
namespace {

using testing::read_text;

class Download : public ::testing::Test {
protected:
    Download()
        : context{area.origin(), temp.path() / "updates", temp.path() / "install", {}, "0.4.0",
                  UpdateLog(temp.path(), {}, [] { return std::uint64_t{1000}; })} {}

    /// A manifest listing a package of `body` under the area, after a file for another system.
    Manifest publish(const std::string& body) {
        const std::string name = fmt::format("brimvale-0.5.0{}", k_platform_names.package_suffix);
        const std::string path = "/downloads/0.5.0/" + name;
        area.set(path, 200, body);
        Manifest manifest{"0.5.0", "", "", "", {}};
        // The other system's file comes first, so taking the first entry blindly would fail. Tests
        // reach the matching entry as files[1].
        manifest.files.push_back({"brimvale-0.5.0-other.zip", area.origin() + "/downloads/0.5.0/brimvale-0.5.0-other.zip",
                                  1, std::string(64, '0')});
        // Size and digest describe the fixture's package and not the body being served. A test
        // that publishes another body thus gets a manifest which contradicts the download.
        manifest.files.push_back({name, area.origin() + path, package.size(), base::sha256_hex(package)});
        return manifest;
    }

    [[nodiscard]] std::filesystem::path folder() const { return temp.path() / "updates" / "0.5.0"; }
    [[nodiscard]] std::string log() const { return read_text(temp.path() / "app.log"); }

    // The initializer of context reads temp and area, so both must be declared before it.
    testing::TempDir temp;
    testing::DownloadArea area;
    UpdateContext context;
    const std::string package = std::string(150'000, 'p') + "end";
};

TEST_F(Download, AnExactPackageIsVerifiedAndReplacesAnOldOne) {
    auto manifest = publish(package);
    // A second package of this system after the first is not taken.
    manifest.files.push_back({"brimvale-0.5.0-b" + std::string(k_platform_names.package_suffix), "x", 1, ""});
    const FileEntry file = manifest.files[1];
    // A file already at the final name must not stop the download or survive it.
    testing::write_text(folder() / file.name, "an older download");
    const auto path = download_package(context, manifest);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, folder() / file.name);
    EXPECT_EQ(read_text(*path), package);
    EXPECT_FALSE(std::filesystem::exists(folder() / (file.name + ".part")));
    EXPECT_EQ(log(), fmt::format("1000 [update] downloading {} ({} bytes) to {}\n"
                                 "1000 [update] verified size {} and SHA-256 {}\n",
                                 file.url, package.size(), (folder() / (file.name + ".part")).string(), package.size(),
                                 file.sha256));
}

TEST_F(Download, AnUpperCaseDigestMatches) {
    auto manifest = publish(package);
    for (char& c : manifest.files[1].sha256) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(download_package(context, manifest).has_value());
}

TEST_F(Download, ATamperedBodyIsRefusedAndNothingIsLeft) {
    std::string flipped = package;
    // Changes one bit, turning 'p' (0x70) into 't' (0x74). The length stays 150,003 bytes, so the
    // size check passes and the digest has to catch it.
    flipped[70'000] ^= 0x04;
    const auto size = package.size();
    const auto sha = base::sha256_hex(package);
    struct Case {
        std::string body;
        std::string error;
        bool logged;
    };
    // The manifest says 150,003 bytes. Bodies of 150,004 and 350,003 bytes are refused as too
    // large without an ABORT line. Bodies of 150,002 and 0 bytes and the flipped one fail in the
    // verification, which logs the abort.
    const std::vector<Case> cases = {
        {package + "x", fmt::format("download is larger than the manifest says ({} bytes)", size), false},
        {package + std::string(200'000, 'x'), fmt::format("download is larger than the manifest says ({} bytes)", size),
         false},
        {package.substr(1), fmt::format("size mismatch: expected {} bytes, got {}", size, size - 1), true},
        {"", fmt::format("size mismatch: expected {} bytes, got 0", size), true},
        {flipped, fmt::format("SHA-256 mismatch: expected {}, got {}", sha, base::sha256_hex(flipped)), true},
    };
    for (const auto& c : cases) {
        // Both are removed for each case because the log is compared whole and the folder must end
        // up empty through this download alone.
        std::filesystem::remove_all(temp.path() / "updates");
        std::filesystem::remove(temp.path() / "app.log");
        const auto manifest = publish(c.body);
        const auto& file = manifest.files[1];
        const auto path = download_package(context, manifest);
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error(), c.error);
        // is_empty throws for a missing folder, so this also requires that the version folder
        // itself still exists.
        EXPECT_TRUE(std::filesystem::is_empty(folder())) << c.error;
        std::string expected_log = fmt::format("1000 [update] downloading {} ({} bytes) to {}\n", file.url, size,
                                               (folder() / (file.name + ".part")).string());
        if (c.logged) {
            expected_log += fmt::format("1000 [update] ABORT: {}; the download was deleted and nothing was changed\n",
                                        c.error);
        }
        EXPECT_EQ(log(), expected_log);
    }
}

TEST_F(Download, RefusesAnAddressOutsideTheDownloadArea) {
    const std::string url = area.origin() + "/other/x.zip";
    const auto written = download_file(context, url, temp.path() / "x.part", 10);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), fmt::format("refusing to download {}: not under {}/downloads/", url, area.origin()));
    // The refusal comes before any request, so the service has seen none for this path.
    EXPECT_EQ(area.hits("/other/x.zip"), 0U);
}

TEST_F(Download, AnErrorStatusCreatesNoFile) {
    const auto target = temp.path() / "x.part";
    // Nothing was set for this path, and the service answers it with 404.
    auto written = download_file(context, area.origin() + "/downloads/missing.zip", target, 10);
    EXPECT_EQ(written.error(), "download: HTTP 404");
    // This error reply has a body, which must not end up in the target file.
    area.set("/downloads/broken.zip", 500, "server trouble");
    written = download_file(context, area.origin() + "/downloads/broken.zip", target, 10);
    EXPECT_EQ(written.error(), "download: HTTP 500");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Download, AManifestWithoutThisSystemsPackage) {
    // The sole entry has another system's suffix, so no download starts and the error names the
    // system that was looked for.
    Manifest manifest{"0.5.0", "", "", "", {{"brimvale-0.5.0-other.zip", "x", 1, ""}}};
    EXPECT_EQ(download_package(context, manifest).error(),
              fmt::format("the manifest has no {} package", k_platform_names.system));
}

TEST(Checksum, Sha256OfAFileAndItsErrors) {
    testing::TempDir temp;
    const auto path = temp.path() / "f";
    testing::write_text(path, "abc");
    EXPECT_EQ(sha256_file(path).value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_file(temp.path() / "none").error(), "No such file or directory");
    // verify_file puts the path before the system's message, while sha256_file returns the message
    // alone.
    EXPECT_EQ(verify_file(temp.path() / "none", 3, "").error(),
              (temp.path() / "none").string() + ": No such file or directory");
}

}  // namespace
}  // namespace brimvale::update
