/*
 * Tries names built from the process id and a counter until CreateDirectoryA makes one, and the
 * destructor deletes that directory recursively. Touch, Write and FileNames work with names
 * relative to that directory. When no directory could be made, the path stays empty, a test
 * failure has been recorded, and the destructor does nothing. The free functions read and write
 * whole files in binary mode.
 */
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <sstream>

TempFolder::TempFolder(const char *pszPrefix)
{
    // Shared by every folder the process makes, so two folders in one test get different names.
    static unsigned s_nNext;
    char szTemp[MAX_PATH];
    DWORD cch = GetTempPathA(sizeof(szTemp), szTemp);
    // A result at or above the buffer size is the length needed, not a path.
    if (cch == 0 || cch >= sizeof(szTemp)) {
        ADD_FAILURE() << "GetTempPathA failed, error " << GetLastError();
        return;
    }
    for (;;) {
        char szName[64];
        // e.g. prefix kst, process 0x1a4 and counter 3 give kst1a4_3\.
        wsprintfA(szName, "%s%lx_%u\\", pszPrefix, GetCurrentProcessId(), s_nNext++);
        std::string path = std::string(szTemp) + szName;
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            m_path = path;
            return;
        }
        // Only a name that is already taken moves on to the next counter; any other error would
        // fail again on every name.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create " << path << ", error " << GetLastError();
            return;
        }
    }
}

namespace {

// Removes the folder with everything in it; path ends with a backslash.
void RemoveTree(const std::string &path)
{
    WIN32_FIND_DATAA fd;
    // The * pattern lists every entry, including subfolders and the . and .. entries.
    HANDLE hFind = FindFirstFileA((path + "*").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = fd.cFileName;
            // Without this skip, the recursion would descend into the folder itself and into its
            // parent.
            if (name == "." || name == "..")
                continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path + name + "\\");
            else
                DeleteFileA((path + name).c_str());
        } while (FindNextFileA(hFind, &fd));
        FindClose(hFind);
    }
    // Comes last, because RemoveDirectoryA removes only an empty folder.
    RemoveDirectoryA(path.c_str());
}

} // namespace

TempFolder::~TempFolder()
{
    if (!m_path.empty())
        RemoveTree(m_path);
}

bool TempFolder::Touch(const std::vector<std::string> &names) const
{
    for (const std::string &name : names) {
        // CREATE_NEW fails when the name already exists, so Touch never overwrites a file.
        HANDLE h = CreateFileA((m_path + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot create " << name << ", error " << GetLastError();
            return false;
        }
        CloseHandle(h);
    }
    return true;
}

std::string TempFolder::Write(const std::string &name, const std::vector<BYTE> &bytes) const
{
    std::string path = m_path + name;
    FILE *fp = fopen(path.c_str(), "wb");
    if (fp == nullptr) {
        ADD_FAILURE() << "cannot create " << path;
        return path;
    }
    // An empty vector skips fwrite but still leaves an empty file.
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size())
        ADD_FAILURE() << "cannot write " << path;
    fclose(fp);
    return path;
}

std::vector<std::string> TempFolder::FileNames() const
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((m_path + "*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do {
        // Subfolders and the . and .. entries are left out.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(fd.cFileName);
    } while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
    // Sorted because the find order is not fixed, so tests can compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFileBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened gives an empty string.
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<std::string> ReadTextLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::istringstream text(ReadFileBytes(path));
    std::string line;
    while (std::getline(text, line)) {
        // Removes the carriage return of a CRLF end, so Windows and Unix line ends read alike.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

void WriteTextFile(const std::string &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    // good() after the write also catches a file that never opened.
    if (!file.good())
        ADD_FAILURE() << "cannot write " << path;
}
