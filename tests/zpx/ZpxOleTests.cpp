/*
 * Checks that ZpxOleToAnsi converts wide text into the Western ANSI code page: null gives an empty
 * string, accented letters keep their single-byte forms, and a character outside the page becomes
 * '?'.
 */
#include <gtest/gtest.h>

#include "zpx.h"

TEST(ZpxOleToAnsi, ConvertsToTheAnsiCodePage)
{
    ASSERT_EQ(1252u, GetACP()) << "these cases are for the Western code page";
    struct {
        const wchar_t *wide;
        const char *ansi;
    } cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"C:\\anim\\walk0001.bmp", "C:\\anim\\walk0001.bmp"},
        {L"caf\u00e9 \u00fcber", "caf\xe9 \xfc" "ber"},
        {L"\u65e5", "?"},   // no such character in the code page
    };
    for (const auto &c : cases) {
        CString s = ZpxOleToAnsi(c.wide);
        EXPECT_STREQ(c.ansi, (LPCSTR)s) << c.ansi;
    }
}
