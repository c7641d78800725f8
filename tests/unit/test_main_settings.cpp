// The main window's settings files and the list of what they keep.
#include "mainwindow/main_settings.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

// The profile goes after an underscore in both file names. An empty profile drops the underscore
// as well and counts as a valid choice, not as a refusal.
TEST(MainSettings, ProfileNamesTheTwoFiles)
{
    MainSettingsFiles f = SettingsFilesFor("/opt/bench/", "lab2");
    EXPECT_EQ(f.storage1, "/opt/bench/2812_lab2.ini");
    EXPECT_EQ(f.storage2, "/opt/bench/tarvolin_lab2.ini");
    EXPECT_FALSE(f.refused);

    f = SettingsFilesFor("/opt/bench/", "");
    EXPECT_EQ(f.storage1, "/opt/bench/2812.ini");
    EXPECT_EQ(f.storage2, "/opt/bench/tarvolin.ini");
    EXPECT_FALSE(f.refused);
}

TEST(MainSettings, AProfileIsUsedAsGivenUnlessItLeavesTheFolder)
{
    // The limit counts UTF-8 bytes, not characters: the Cyrillic letter takes two, so 121 of them
    // fill the same 242 bytes as 242 Latin ones.
    const QString longest(242, 'x'),
        longestCyrillic(121, QChar(0x0436)); // 255 bytes with "tarvolin_", ".ini"
    for (const QString& p :
         {QString("lab2"), QString("Стенд_1"), QString("a-b.c"), QString("x.ini"), QString("x y"),
          QString("проба"), QString(".hidden"), QString("..."), QString("a:b*"), longest, longestCyrillic}) {
        const std::string good = p.toStdString();
        EXPECT_TRUE(IsUsableProfileName(p)) << good;
        const MainSettingsFiles f = SettingsFilesFor("/opt/bench/", p);
        EXPECT_EQ(f.storage1, "/opt/bench/2812_" + p + ".ini") << good;
        EXPECT_EQ(f.storage2, "/opt/bench/tarvolin_" + p + ".ini") << good;
        EXPECT_FALSE(f.refused) << good;
    }
    // The last two names are one character over the limit, 243 and 244 bytes. Only exactly "." and
    // ".." are refused for their dots; "..." and ".hidden" pass above.
    for (const QString& bad :
         {QString("../x"), QString("a/b"), QString("/abs"), QString("a\\b"), QString("."), QString(".."),
          QString("a") + QChar(0), QString(243, 'x'), QString(122, QChar(0x0436))}) {
        EXPECT_FALSE(IsUsableProfileName(bad)) << bad.toStdString();
        const MainSettingsFiles f = SettingsFilesFor("/opt/bench/", bad);
        EXPECT_TRUE(f.refused) << bad.toStdString();
        // A refused profile gives no path at all, rather than falling back to the files of the
        // empty profile.
        EXPECT_TRUE(f.storage1.isEmpty() && f.storage2.isEmpty()) << bad.toStdString();
        EXPECT_TRUE(ProfileRefusedText(bad).contains(QString(bad).replace(QChar(0), "\\0")));
        // Each name is told why: too long, or a name that leaves the folder.
        EXPECT_EQ(ProfileRefusedText(bad).contains("слишком длинное"), bad.size() > 100) << bad.toStdString();
    }
}

TEST(MainSettings, FortySixPropertiesEachOnce)
{
    // The size is asserted first because list[31] below would otherwise index past a shorter list.
    const auto& list = MainFormStoredProperties();
    ASSERT_EQ(list.size(), 46u);
    std::set<QString> keys;
    for (const StoredProperty& p : list)
        keys.insert(QString::fromLatin1(p.component) + '_' + p.property);
    // The set drops repeated component and property pairs, so an equal count proves that none
    // occurs twice.
    EXPECT_EQ(keys.size(), 46u);
    EXPECT_STREQ(list.front().component, "rg_select_api");
    EXPECT_STREQ(list[31].component, "cbPort");
    EXPECT_STREQ(list.back().component, "LRemouteIni5");
}

} // namespace
