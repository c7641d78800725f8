// File dialogs: a name typed without an extension gets the dialog's default one.
#include "fakes/scripted_dialogs.h"

#include <gtest/gtest.h>

TEST(FileDialogs, ANameWithoutAnExtensionGetsTheDefaultOne)
{
    struct Case {
        const char* typed;
        const char* ext;
        const char* used;
    } cases[] = {
        {"/d/dump", "bin", "/d/dump.bin"},
        {"/d/dump.dat", "bin", "/d/dump.dat"}, // an extension of its own stays
        {"/d/dump.", "bin", "/d/dump."},       // so does a bare dot, as typed
        {"/d.x/dump", "bin", "/d.x/dump.bin"}, // a dot in the folder is no extension
        {"C:\\d.x\\dump", "txt", "C:\\d.x\\dump.txt"},
        {"/d/.hidden", "txt", "/d/.hidden"},
        {"/d/dump", "", "/d/dump"}, // no default: as typed
        {"/d/", "txt", "/d/"},      // a folder is left alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithDefaultExtension(QString::fromUtf8(c.typed), QString::fromUtf8(c.ext)),
                  QString::fromUtf8(c.used))
            << c.typed;

    // Every dialog applies it, open and save alike, and a cancel stays a cancel.
    ScriptedDialogs d;
    d.texts = {"/d/a", "/d/b", QString()};
    EXPECT_EQ(d.openFileName({.filter = "Csv|*.csv|All|*.*", .defaultExt = "csv"}), "/d/a.csv");
    EXPECT_EQ(d.saveFileName({.filter = "Txt|*.txt", .filterIndex = 1, .defaultExt = "txt"}), "/d/b.txt");
    EXPECT_EQ(d.saveFileName({.defaultExt = "txt"}), std::nullopt);
    ASSERT_EQ(d.fileRequests.size(), 3u);
    EXPECT_EQ(d.fileRequests[0].filter, "Csv|*.csv|All|*.*");
}
