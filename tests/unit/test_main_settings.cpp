// The main window's settings files and the list of what they keep.
#include "mainwindow/main_settings.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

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

TEST(MainSettings, OnlyBareProfileNamesAreTaken)
{
    for (const char* good : {"lab2", "Стенд_1", "a-b.c", "x.ini"})
        EXPECT_TRUE(IsBareProfileName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"../x", "a/b", "a\\b", ".hidden", "..", "a b", "", "x:y", "*"}) {
        EXPECT_FALSE(IsBareProfileName(QString::fromUtf8(bad))) << bad;
        const MainSettingsFiles f = SettingsFilesFor("/opt/bench/", QString::fromUtf8(bad));
        EXPECT_EQ(f.storage1, "/opt/bench/2812.ini") << bad;
        EXPECT_EQ(f.refused, *bad != 0) << bad;
    }
}

TEST(MainSettings, FortySixPropertiesEachOnce)
{
    const auto& list = MainFormStoredProperties();
    ASSERT_EQ(list.size(), 46u);
    std::set<QString> keys;
    for (const StoredProperty& p : list)
        keys.insert(QString::fromLatin1(p.component) + '_' + p.property);
    EXPECT_EQ(keys.size(), 46u);
    EXPECT_STREQ(list.front().component, "rg_select_api");
    EXPECT_STREQ(list[31].component, "cbPort");
    EXPECT_STREQ(list.back().component, "LRemouteIni5");
}

} // namespace
