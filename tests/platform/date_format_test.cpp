/*
 * Checks the date and time texts that CTimeMgr gives through the Qt formatter under an American
 * and a German default locale. SetUp sets the time zone and installs the formatter; each test then
 * chooses its locale before asking for texts. The formatter, default locale and zone belong to the
 * whole process, so TearDown puts the earlier formatter back, returns to the C locale and unsets
 * TZ.
 */
#include "foundation/TimeMgr.h"
#include "platform/DateFormat.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// English (US) and German texts of the same wall-clock values, with TZ set far
// from UTC: the texts show the stored date and time unchanged.
class DateFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TZ", "CHAST-12:45CHADT,M9.5.0/2:45,M4.1.0/3:45", 1);
        ::tzset();
        // Setting null hands back the formatter in use so far, which TearDown needs.
        mPrevious = SetDateFormatter(nullptr);
        InstallQtDateFormatter();
    }
    void TearDown() override
    {
        SetDateFormatter(mPrevious);
        QLocale::setDefault(QLocale::c());
        ::unsetenv("TZ");
        ::tzset();
    }

    static std::string Text(const CCString& text)
    {
        // Newer locale data puts a narrow no-break space before AM and PM.
        std::string s = text.GetStdString();
        // The sequence is three UTF-8 bytes for one character; a plain space replaces it until
        // none is left.
        for (std::size_t at; (at = s.find("\xE2\x80\xAF")) != std::string::npos;)
            s.replace(at, 3, " ");
        return s;
    }

    IDateFormatter* mPrevious = nullptr;
};

TEST_F(DateFormatTest, EnglishUnitedStates)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CTimeMgr tm;
    CTimeMgr::DateTimeRec r;
    r.year = 2000;
    r.month = 1;
    r.day = 1;
    r.hour = 13;
    r.minute = 30;
    r.second = 15;
    const std::uint64_t value = static_cast<std::uint64_t>(tm.DateTimeToSeconds(r));
    EXPECT_EQ(Text(tm.TimeText(value)), "1:30 PM");
    EXPECT_EQ(Text(tm.DateText(value, true)), "1/1/00");
    EXPECT_EQ(Text(tm.DateText(value, false)), "Saturday, January 1, 2000");
    EXPECT_EQ(Text(tm.DateTimeText(value)), "Jan 1, 2000 1:30:15 PM");
    // Midnight stays on its own day.
    EXPECT_EQ(Text(tm.DateText(static_cast<std::uint64_t>(tm.DateToSeconds(2024, 2, 29)), false)),
        "Thursday, February 29, 2024");
    // Zero falls on midnight, written as 12 in the twelve-hour clock.
    EXPECT_EQ(Text(tm.TimeText(0)), "12:00 AM");
    EXPECT_EQ(tm.DateText(2024, 2, 29, true), "2/29/24");
}

TEST_F(DateFormatTest, German)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CTimeMgr tm;
    // Two hours and thirty minutes are 9000 seconds past midnight, hence 02:30.
    const std::uint64_t value
        = static_cast<std::uint64_t>(tm.DateToSeconds(2021, 3, 14) + 2 * 3600 + 30 * 60);
    EXPECT_EQ(Text(tm.TimeText(value)), "02:30");
    EXPECT_EQ(Text(tm.DateText(value, true)), "14.03.21");
    EXPECT_EQ(Text(tm.DateText(value, false)), "Sonntag, 14. März 2021");
    EXPECT_EQ(Text(tm.DateTimeText(value)), "14. März 2021 02:30:00");
}

} // namespace
