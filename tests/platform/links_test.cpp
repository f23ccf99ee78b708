/*
 * Builds folders with links in and around them, then checks that path_kind names the link and not
 * its target, and that remove_tree deletes links without following them. Each test keeps a Target
 * folder that links lead to; the removal tests ask it afterwards whether its files survived.
 * Expectations branch where Wine treats links differently, and file links, fifos and junctions are
 * tested only where the system has them.
 */
#include "platform/links.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/links.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so tests can name nested files without building the tree.
// Binary mode keeps the text byte for byte.
void write_file(const fs::path& path, const char* text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// What the tests leave outside the tree: a folder that links lead to.
struct Target {
    explicit Target(const fs::path& at) : folder(at / "target") {
        write_file(folder / "work.lua", "the author's work");
        write_file(folder / "sub" / "deep.lua", "deep");
    }
    // Checks one file at the top and one in a subfolder, so a removal that went through a link is
    // noticed at either depth.
    [[nodiscard]] bool intact() const {
        return fs::is_regular_file(folder / "work.lua") && fs::is_regular_file(folder / "sub" / "deep.lua");
    }
    fs::path folder;
};

TEST(PathKind, NamesWhatThePathIsItself) {
    TempDir dir;
    test::LinkMaker links;
    const Target target(dir.path());
    write_file(dir.path() / "file.txt", "x");
    ASSERT_TRUE(links.folder(target.folder, dir.path() / "folder-link"));
    ASSERT_TRUE(links.file(target.folder / "work.lua", dir.path() / "file-link"));
    // The link is made while its folder exists and dangles once the folder is removed.
    fs::create_directory(dir.path() / "gone");
    ASSERT_TRUE(links.folder(dir.path() / "gone", dir.path() / "dangling"));
    fs::remove(dir.path() / "gone");
    // Wine shows a link to a file as the file.
    const bool wine = test::under_wine();
    // Only the last part of a path is judged: "folder-link" is a link, but "folder-link/sub"
    // passes through it and is a plain directory. A missing parent gives None just as a missing
    // name does.
    const std::pair<fs::path, PathKind> cases[] = {
        {dir.path() / "target", PathKind::Directory},
        {dir.path() / "file.txt", PathKind::File},
        {dir.path() / "none", PathKind::None},
        {dir.path() / "none" / "deeper", PathKind::None},
        {dir.path() / "folder-link", PathKind::Link},
        {dir.path() / "folder-link" / "sub", PathKind::Directory},
        {dir.path() / "file-link", wine ? PathKind::File : PathKind::Link},
        {dir.path() / "dangling", PathKind::Link},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(path_kind(path), kind) << path.string();
        // is_link must agree with path_kind in every case, the dangling link included.
        EXPECT_EQ(is_link(path), kind == PathKind::Link) << path.string();
    }
#ifndef _WIN32
    // A fifo is neither file, folder nor link, which makes it a case for Other.
    ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(path_kind(dir.path() / "fifo"), PathKind::Other);
#endif
}

TEST(RemoveTree, RemovesLinksAsNamesAndNothingTheyLeadTo) {
    TempDir dir;
    test::LinkMaker links;
    const Target target(dir.path());
    const fs::path tree = dir.path() / "tree";
    write_file(tree / "a.lua", "a");
    write_file(tree / "sub" / "b.lua", "b");
    // One link lies deep inside the tree and the other is itself the path to remove, so both the
    // walk and its starting point are tested.
    ASSERT_TRUE(links.folder(target.folder, tree / "sub" / "media"));
    ASSERT_TRUE(links.folder(target.folder, dir.path() / "top-link"));
    if (!test::under_wine()) {
        // Wine shows these as the file they lead to, and as nothing.
        ASSERT_TRUE(links.file(target.folder / "work.lua", tree / "work.lua"));
        ASSERT_TRUE(links.folder(dir.path() / "missing", tree / "dangling"));
    }

    // Both removals run before anything is asserted, so the check of the target covers them
    // together.
    const auto removed_tree = remove_tree(tree);
    const auto removed_link = remove_tree(dir.path() / "top-link");
    EXPECT_TRUE(target.intact());
    if (test::under_wine()) {
        // Wine opens a link as its target: the link cannot be given up, and stays.
        ASSERT_FALSE(removed_tree.has_value());
        EXPECT_EQ(removed_tree.error().message(), test::unresolved_link_text());
        EXPECT_EQ(removed_link.error().message(), test::unresolved_link_text());
        EXPECT_TRUE(is_link(tree / "sub" / "media"));
        EXPECT_TRUE(is_link(dir.path() / "top-link"));
    } else {
        EXPECT_TRUE(removed_tree.has_value()) << removed_tree.error().message();
        EXPECT_TRUE(removed_link.has_value()) << removed_link.error().message();
        EXPECT_EQ(path_kind(tree), PathKind::None);
        EXPECT_EQ(path_kind(dir.path() / "top-link"), PathKind::None);
    }
    // Removing what does not exist counts as success, so callers need not check first.
    EXPECT_TRUE(remove_tree(dir.path() / "none").has_value());
    write_file(dir.path() / "plain" / "c.lua", "c");
    EXPECT_TRUE(remove_tree(dir.path() / "plain").has_value());
    EXPECT_EQ(path_kind(dir.path() / "plain"), PathKind::None);
}

#ifdef _WIN32
// Junctions are Windows' own. Wine 8 cannot make one: there the decision the removal goes by is
// given a junction's attributes and tag.
TEST(RemoveTree, GivesUpAJunctionAndKeepsItsFolder) {
    TempDir dir;
    test::LinkMaker links;
    const Target target(dir.path());
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree);
    if (!links.junction(target.folder, tree / "junction")) {
        ASSERT_TRUE(test::under_wine()) << "this system made no junction";
        // A junction carries the directory attribute as well as the reparse one, so this also
        // shows that the link is recognised before the directory.
        EXPECT_EQ(path_kind_of(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_MOUNT_POINT),
                  PathKind::Link);
        return;
    }
    EXPECT_EQ(path_kind(tree / "junction"), PathKind::Link);
    // Here the junction goes along with the tree around it; the target check below proves the
    // removal did not descend through it.
    EXPECT_TRUE(remove_tree(tree).has_value());
    EXPECT_EQ(path_kind(tree), PathKind::None);
    EXPECT_TRUE(target.intact());
}
#endif

}  // namespace
}  // namespace brimvale::platform
