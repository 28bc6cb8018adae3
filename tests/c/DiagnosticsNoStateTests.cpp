// Reports made before the diagnostics state exists (no start-up object is
// linked into this program) must produce nothing at all.
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "Diagnostics.h"
#include "Strings.h"

TEST(DiagnosticsWithoutState, ReportsAreSilentEvenWithTheSwitchOn)
{
    ProfileSwitch on("BrickOwl");
    ASSERT_TRUE(DIAGNOSTICS_IsSwitchOn());

    DebugOutputCapture capture;
    DIAGNOSTICS_PreCondition(nullptr, "PATHNAME", 10);
    DIAGNOSTICS_Assertion("x != 0", "Source.cpp", 20);
    EXPECT_EQ(nullptr, lstrncopy(nullptr, "text", 5));   // a module's own report
    EXPECT_TRUE(capture.Texts().empty()) << capture.Joined();
}

TEST(DiagnosticsWithoutState, SettingsNeedTheState)
{
    EXPECT_FALSE(DIAGNOSTICS_SetMode(DIAG_DEBUGSTRING));
    EXPECT_FALSE(DIAGNOSTICS_SetLogFile("C:\\log.txt"));
}
