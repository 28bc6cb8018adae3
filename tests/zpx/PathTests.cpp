/*
 * Tests CPathName on its own. Empty and null texts give an empty string rather than a null
 * pointer, a folder and a name are joined with a backslash, and any text past 260 characters
 * leaves the path empty. Assignment copies the text into the object's own storage, and the class
 * identifies itself through CRuntimeClass.
 */
#include <gtest/gtest.h>

#include "DebugOutput.h"
#include "zpx.h"

TEST(CPathName, Constructors)
{
    CPathName empty;
    ASSERT_NE(nullptr, empty.m_PathName);
    EXPECT_STREQ("", empty.m_PathName);

    CPathName fromNull(static_cast<LPCSTR>(nullptr));
    ASSERT_NE(nullptr, fromNull.m_PathName);
    EXPECT_STREQ("", fromNull.m_PathName);

    CPathName fromText("C:\\anim\\walk0001.bmp");
    EXPECT_STREQ("C:\\anim\\walk0001.bmp", fromText.m_PathName);

    CPathName joined("C:\\anim", "walk0001.bmp");
    EXPECT_STREQ("C:\\anim\\walk0001.bmp", joined.m_PathName);

    // An empty folder fails the join and leaves the path empty.
    CPathName failedJoin("", "walk0001.bmp");
    EXPECT_STREQ("", failedJoin.m_PathName);
}

TEST(CPathName, TextsLongerThanAPathNameGiveAnEmptyPath)
{
    // A cut text would name another file: the path is empty, as any path
    // that failed.
    CPathName fits(std::string(260, 'a').c_str());
    EXPECT_EQ(std::string(260, 'a'), fits.m_PathName);
    CPathName path(std::string(261, 'a').c_str());
    EXPECT_STREQ("", path.m_PathName);
    fits = std::string(300, 'b').c_str();
    EXPECT_STREQ("", fits.m_PathName);
}

TEST(CPathName, AssignmentCopiesTheText)
{
    CPathName a("C:\\one.bmp");
    CPathName b("C:\\two.bmp");
    a = b;
    EXPECT_STREQ("C:\\two.bmp", a.m_PathName);
    // The text is equal but the storage differs, so the assignment copied rather than shared.
    EXPECT_NE(a.m_PathName, b.m_PathName);

    a = "D:\\three.tga";
    EXPECT_STREQ("D:\\three.tga", a.m_PathName);
    a = static_cast<LPCSTR>(nullptr);
    EXPECT_STREQ("D:\\three.tga", a.m_PathName) << "a null text changes nothing";
    a = a;
    EXPECT_STREQ("D:\\three.tga", a.m_PathName);
}

TEST(CPathName, RunTimeClass)
{
    CPathName path;
    const CRuntimeClass *pClass = path.GetRuntimeClass();
    EXPECT_EQ(RUNTIME_CLASS(CPathName), pClass);
    EXPECT_STREQ("CPathName", pClass->m_lpszClassName);
    // With no create function, the class can be identified at run time but not created from its
    // CRuntimeClass.
    EXPECT_EQ(nullptr, pClass->m_pfnCreateObject);
    EXPECT_TRUE(path.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_TRUE(path.IsKindOf(RUNTIME_CLASS(CPathName)));

    CObject *pObject = &path;
    // Through a CObject pointer, the virtual call still gives CPathName.
    EXPECT_STREQ("CPathName", pObject->GetRuntimeClass()->m_lpszClassName);
}
