/*
 * Builds ZIP archives entry by entry, including ones with false headers, and checks what
 * extraction writes, returns or refuses. The Extract tests run once per ZIP reader in the build
 * and expect the same files and error texts from each, so a change to one reader must keep in step
 * with the other. The ExtractPackage tests go one level up: extract_package chooses the folder
 * from the context and the manifest version, empties it, unpacks and then looks for the two
 * programs. A failed extraction can leave the entries before the bad one on disk, so several tests
 * look at the disk as well as at the error.
 */
#include "base/path_text.h"
#include "update/context.h"
#include "update/extract.h"
#include "update/manifest.h"
#include "update/platform_names.h"

#include "common/system_text.h"
#include "temp_dir.h"
#include "zip_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace brimvale::update {
namespace {

using testing::file_entry;
using testing::folder_entry;
using testing::read_text;
using testing::ZipEntry;

class ExtractFolders : public ::testing::Test {
protected:
    // The archive and the destination lie one level below the temporary root, so an entry that
    // climbs out with "../" still lands where everything() sees it.
    [[nodiscard]] std::filesystem::path archive() const { return temp.path() / "work" / "package.zip"; }
    [[nodiscard]] std::filesystem::path destination() const { return temp.path() / "work" / "extracted"; }

    /// Every path under the temporary folder, so that a test sees anything written outside.
    [[nodiscard]] std::vector<std::string> everything() const {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
            paths.push_back(entry.path().lexically_relative(temp.path()).generic_string());
        }
        // Directory iteration has no fixed order, so the list is sorted before tests compare it
        // with a literal one.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // The destination is left uncreated on purpose: some tests check that a refused archive does
    // not even create it.
    void SetUp() override { std::filesystem::create_directories(temp.path() / "work"); }

    testing::TempDir temp;
};

struct Reader {
    const char* name;
    ZipOpener open;
};
// GoogleTest finds this overload by argument lookup and prints the reader's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const Reader& reader, std::ostream* out) { *out << reader.name; }

// Every test of the extraction runs with each ZIP reader the build has.
class Extract : public ExtractFolders, public ::testing::WithParamInterface<Reader> {
protected:
    // Overwrites the archive but does not clear the destination. A test that extracts more than
    // once and checks for absent files has to remove the old output itself.
    std::expected<std::vector<std::filesystem::path>, std::string> extract(const std::vector<ZipEntry>& entries) {
        testing::write_zip(archive(), entries);
        return extract_zip(archive(), destination(), GetParam().open);
    }
};

const Reader k_readers[] = {
#ifndef _WIN32
    {"libzip", open_zip_libzip},
#endif
    {"inflate", open_zip_inflate},
};

// The reader's name becomes the suffix of the test name, so it may hold only characters that
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Readers, Extract, ::testing::ValuesIn(k_readers),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

TEST_P(Extract, UnpacksStoredDeflatedAndNestedEntries) {
    ZipEntry deflated = file_entry("Brimvale/Core.lua", std::string(100'000, 'c') + "tail");
    deflated.deflate = true;
    // The names also cover normalizing: "a/../b.txt" becomes "b.txt", a backslash separates
    // folders on every system, and a leading "./" is dropped.
    const auto files = extract({folder_entry("Brimvale"), file_entry("Brimvale/Brimvale.toc", "## Version: 0.5.0\n"),
                                deflated, file_entry("a/../b.txt", "b"), file_entry("x\\y.txt", "y"),
                                file_entry("./c.txt", "c")});
    ASSERT_TRUE(files.has_value()) << files.error();
    const auto d = destination();
    // The result lists files in archive order. The folder entry "Brimvale" is unpacked but not
    // listed.
    EXPECT_EQ(*files, (std::vector<std::filesystem::path>{d / "Brimvale/Brimvale.toc", d / "Brimvale/Core.lua",
                                                          d / "b.txt", d / "x/y.txt", d / "c.txt"}));
    EXPECT_EQ(read_text(d / "Brimvale/Core.lua"), std::string(100'000, 'c') + "tail");
    EXPECT_EQ(read_text(d / "b.txt"), "b");
    EXPECT_EQ(read_text(d / "x/y.txt"), "y");
}

TEST_P(Extract, RefusesNamesThatLeaveTheDestination) {
    // Drive letters, backslashes and colons are refused on every system, not just where they have
    // a meaning. Names that resolve to the destination itself, such as "a/.." and the empty name,
    // are refused too, since no file could be written there.
    const std::vector<std::string> names = {"../x",    "..\\x",  "a/../../x", "a\\..\\..\\x", "C:x",
                                            "C:\\x",   "c:/x",   "/etc/x",    "\\x",          "\\\\server\\share\\x",
                                            "a/b:c",   "..",     "a/..",      ""};
    for (const auto& name : names) {
        std::filesystem::remove_all(destination());
        // The good entry comes first and stays on disk, which shows that names are checked as the
        // entries are unpacked. The listing below then proves that the bad one wrote nothing.
        const auto files = extract({file_entry("ok.txt", "ok"), file_entry(name, "escaped")});
        ASSERT_FALSE(files.has_value()) << name;
        EXPECT_EQ(files.error(), "unsafe path in zip: " + name);
        EXPECT_EQ(everything(), (std::vector<std::string>{"work", "work/extracted", "work/extracted/ok.txt",
                                                          "work/package.zip"}))
            << name;
    }
}

TEST_P(Extract, RefusesSymbolicLinks) {
    ZipEntry link = file_entry("dir/link", "/etc/passwd");
    // The high half of the attributes holds the Unix mode, and 0120000 is the file type of a
    // symbolic link.
    link.external_attributes = 0120777U << 16;
    auto files = extract({link});
    ASSERT_FALSE(files.has_value());
    EXPECT_EQ(files.error(), "symlink in zip: dir/link");
    // The link is refused before its parent folder is created.
    EXPECT_FALSE(std::filesystem::exists(destination() / "dir"));

    // The same entry with the mode of a regular file unpacks, so the refusal depends on the mode
    // and not on the name or content.
    link.external_attributes = 0100644U << 16;
    EXPECT_TRUE(extract({link}).has_value());

    ZipEntry dos = file_entry("readonly.txt", "r");
    // For a DOS maker the low bits count, and 0x01 means read-only. It must not be mistaken for a
    // link or another special file.
    dos.made_by = 0;
    dos.external_attributes = 0x01;
    EXPECT_TRUE(extract({dos}).has_value());
}

// Both readers read an entry's mode alike: Unix makers' from the attributes' high half, DOS and
// Windows NTFS makers' from the DOS bits, none for other makers and for attributes 0.
TEST_P(Extract, ModesOfEachMaker) {
    struct Case {
        std::uint8_t made_by;
        std::uint32_t attributes;
        std::optional<std::uint32_t> mode;
    };
    // Worked values: for DOS, 0x10 marks a folder and gives 040775, while 0x01 removes the write
    // bits and gives 0100444. With maker 10, 0x11 is a read-only folder, 040555, although the high
    // half claims a link. Maker 19 gives no mode even though its high half looks like a valid one.
    const Case cases[] = {
        {3, 0100755U << 16, 0100755},   {3, 0, std::nullopt},       {0, 0x10, 040775},
        {0, 0x01, 0100444},             {10, 0x20, 0100664},        {10, 0x11 | (0120777U << 16), 040555},
        {19, 0100644U << 16, std::nullopt},
    };
    std::vector<ZipEntry> entries;
    for (const Case& c : cases) {
        ZipEntry entry = file_entry(fmt::format("f{}", entries.size()), "");
        entry.made_by = c.made_by;
        entry.external_attributes = c.attributes;
        entries.push_back(entry);
    }
    testing::write_zip(archive(), entries);
    // Opens the reader directly because extract_zip returns paths and no modes.
    const auto reader = GetParam().open(archive());
    ASSERT_TRUE(reader.has_value()) << reader.error();
    // Must stop the test on failure, since the loop below indexes the entries by case number.
    ASSERT_EQ((*reader)->entries().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ((*reader)->entries()[i].unix_mode, cases[i].mode) << "made by " << int{cases[i].made_by};
    }
}

TEST_P(Extract, EntryCountLimit) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 2000; ++i) {
        entries.push_back(file_entry(fmt::format("f{}", i), ""));
    }
    const auto files = extract(entries);
    ASSERT_TRUE(files.has_value()) << files.error();
    EXPECT_EQ(files->size(), 2000U);

    // Clears the first run's output; otherwise the check that the refused archive created nothing
    // could not hold.
    std::filesystem::remove_all(destination());
    // The limit is inclusive: 2000 entries pass, and the 2001st has the archive refused before
    // anything is written.
    entries.push_back(file_entry("one-too-many", ""));
    const auto refused = extract(entries);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "zip has 2001 entries (max 2000)");
    EXPECT_FALSE(std::filesystem::exists(destination()));
}

TEST_P(Extract, DeclaredSizeBudget) {
    const std::uint64_t budget = k_zip_max_total_bytes;
    ZipEntry liar = file_entry("big.bin", "tiny");
    liar.deflate = true;

    // The first entry uses 10 bytes, so this one declares budget - 9 and the total is one byte
    // over. The declared size is enough for the refusal, and big.bin is never created.
    liar.declared_size = budget - 10 + 1;
    auto files = extract({file_entry("ten.bytes", "0123456789"), liar});
    ASSERT_FALSE(files.has_value());
    EXPECT_EQ(files.error(), "zip unpacks to more than the allowed size");
    EXPECT_FALSE(std::filesystem::exists(destination() / "big.bin"));

    // Exactly the budget passes it and is then caught by the size check of the entry.
    liar.declared_size = budget - 10;
    files = extract({file_entry("ten.bytes", "0123456789"), liar});
    ASSERT_FALSE(files.has_value());
    EXPECT_EQ(files.error(), fmt::format("{}: unpacked 4 bytes, header says {}", (destination() / "big.bin").string(), budget - 10));
}

TEST_P(Extract, DataLongerThanDeclared) {
    ZipEntry liar = file_entry("liar.bin", std::string(1000, 'l'));
    liar.deflate = true;
    // One byte more than declared is enough to fail: 1000 real bytes against 999 in the header.
    liar.declared_size = 999;
    const auto files = extract({liar});
    ASSERT_FALSE(files.has_value());
    EXPECT_EQ(files.error(), fmt::format("{}: unpacked 1000 bytes, header says 999", (destination() / "liar.bin").string()));
}

TEST_P(Extract, DataShorterThanDeclared) {
    ZipEntry liar = file_entry("short.bin", std::string(1000, 's'));
    liar.deflate = true;
    // Data that ends early is an error as well and is not accepted as a shorter file.
    liar.declared_size = 1001;
    const auto files = extract({liar});
    ASSERT_FALSE(files.has_value());
    EXPECT_EQ(files.error(), fmt::format("{}: unpacked 1000 bytes, header says 1001", (destination() / "short.bin").string()));
}

TEST_P(Extract, DataThatFailsItsChecksum) {
    for (const bool deflate : {false, true}) {
        ZipEntry damaged = file_entry("damaged.bin", std::string(70'000, 'd'));
        damaged.deflate = deflate;
        // The declared size is right, so the checksum is the one thing that can fail. Stored and
        // deflated data must both be checked.
        damaged.crc = 0x12345678;
        const auto files = extract({damaged});
        ASSERT_FALSE(files.has_value()) << deflate;
        EXPECT_EQ(files.error(), fmt::format("{}: CRC error", (destination() / "damaged.bin").string())) << deflate;
    }
}

TEST_P(Extract, NamesInAnyScript) {
    ZipEntry realm = file_entry("Brimvale/魔兽世界/Ревущий фьорд.lua", "realm");
    realm.deflate = true;
    const auto files = extract({realm, file_entry("Ærø/한국어.txt", "k")});
    ASSERT_TRUE(files.has_value()) << files.error();
    const auto d = destination();
    // path_from_utf8 is needed for the expected path because on Windows a narrow string would be
    // read in the system's code page.
    EXPECT_EQ(read_text(d / base::path_from_utf8("Brimvale/魔兽世界/Ревущий фьорд.lua")), "realm");
    EXPECT_EQ(read_text(d / base::path_from_utf8("Ærø/한국어.txt")), "k");
}

TEST_P(Extract, OnlyStoredAndDeflatedEntries) {
    ZipEntry other = file_entry("packed.bin", "data");
    // The method is neither stored nor deflated, and both readers must report it with the same
    // text.
    other.method = 12;
    const auto files = extract({file_entry("first.txt", "1"), other});
    ASSERT_FALSE(files.has_value());
    EXPECT_EQ(files.error(), "bad zip entry: Compression method not supported");
}

TEST_P(Extract, AnEndRecordInsideTheCommentIsNotTheArchives) {
    // The comment holds an end record of an empty archive, then more text.
    const std::string comment = "made by " + std::string("PK\x05\x06", 4) + std::string(18, '\0') + " and more";
    testing::write_zip(archive(), {file_entry("a.txt", "a"), file_entry("b.txt", "b")}, comment);
    const auto files = extract_zip(archive(), destination(), GetParam().open);
    ASSERT_TRUE(files.has_value()) << files.error();
    EXPECT_EQ(*files, (std::vector<std::filesystem::path>{destination() / "a.txt", destination() / "b.txt"}));
}

TEST_P(Extract, NotAZip) {
    testing::write_text(archive(), "not a zip at all");
    // A file that opens but is no archive gets the "bad zip" prefix, while a missing file is
    // reported by its path and the system's message.
    EXPECT_EQ(extract_zip(archive(), destination(), GetParam().open).error(), "bad zip: Not a zip archive");
    EXPECT_EQ(extract_zip(temp.path() / "none.zip", destination(), GetParam().open).error(),
              (temp.path() / "none.zip").string() + ": " + test::missing_file_text());
}

class ExtractPackage : public ExtractFolders {
protected:
    UpdateContext context{"https://svc.example", temp.path() / "updates", temp.path() / "install", {}, "0.4.0",
                          UpdateLog(temp.path(), {}, [] { return std::uint64_t{7}; })};
    Manifest manifest{"0.5.0", "", "", "", {}};
    // Repeats the path that extract_package derives: the context's updates folder, the manifest
    // version, then "extracted".
    [[nodiscard]] std::filesystem::path extracted() const { return temp.path() / "updates" / "0.5.0" / "extracted"; }
};

TEST_F(ExtractPackage, APackageHoldsBothProgramsBesideTheAddonFolder) {
    const std::string desktop(k_platform_names.desktop_exe);
    const std::string console(k_platform_names.console_exe);
    testing::write_zip(archive(), {file_entry(desktop, "desktop"), file_entry(console, "console"),
                                   folder_entry("Brimvale"), file_entry("Brimvale/Brimvale.toc", "## Version: 0.5.0\n")});
    // The folder is emptied before unpacking, so leftovers of an earlier attempt cannot mix with
    // the new package.
    testing::write_text(extracted() / "stale-from-last-time", "old");
    const auto folder = extract_package(context, manifest, archive());
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, extracted());
    EXPECT_EQ(read_text(extracted() / desktop), "desktop");
    EXPECT_TRUE(std::filesystem::is_directory(extracted() / "Brimvale"));
    EXPECT_FALSE(std::filesystem::exists(extracted() / "stale-from-last-time"));
    // The count covers the two programs and the toc. The folder entry is not counted.
    EXPECT_EQ(read_text(temp.path() / "app.log"), fmt::format("7 [update] extracted 3 files to {}\n", extracted().string()));
}

TEST_F(ExtractPackage, BothProgramsMustBeFilesAtTheTop) {
    const std::string desktop(k_platform_names.desktop_exe);
    const std::string console(k_platform_names.console_exe);
    // A folder with the program's name does not count as the program.
    testing::write_zip(archive(), {file_entry(desktop, "desktop"), folder_entry(console)});
    EXPECT_EQ(extract_package(context, manifest, archive()).error(), "the package has no " + console);
    // The right file name in a subfolder does not count either; the program has to lie at the top.
    testing::write_zip(archive(), {file_entry("sub/" + desktop, "desktop"), file_entry(console, "c")});
    EXPECT_EQ(extract_package(context, manifest, archive()).error(), "the package has no " + desktop);
}

// Both name tables exist in every build, so each is checked on both systems. Only the choice of
// k_platform_names depends on the platform.
TEST(PlatformNames, WindowsAndLinuxBuilds) {
    EXPECT_EQ(k_windows_names.desktop_exe, "Brimvale.exe");
    EXPECT_EQ(k_windows_names.console_exe, "brimvale-companion.exe");
    EXPECT_EQ(k_windows_names.package_suffix, "-windows.zip");
    EXPECT_EQ(k_linux_names.desktop_exe, "brimvale");
    EXPECT_EQ(k_linux_names.console_exe, "brimvale-companion");
    EXPECT_EQ(k_linux_names.package_suffix, "-linux.zip");
#ifdef _WIN32
    EXPECT_EQ(k_platform_names, k_windows_names);
#else
    EXPECT_EQ(k_platform_names, k_linux_names);
#endif
}

}  // namespace
}  // namespace brimvale::update
