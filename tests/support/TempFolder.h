// A new, empty folder under the temporary directory, removed with every
// file and folder in it when the object goes.
#ifndef KESTROVA_TEST_TEMPFOLDER_H
#define KESTROVA_TEST_TEMPFOLDER_H

#include <windows.h>

#include <string>
#include <vector>

class TempFolder {
public:
    // The folder's name starts with pszPrefix; Path() ends with a backslash.
    explicit TempFolder(const char *pszPrefix = "kst");
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &Path() const { return m_path; }

    // Creates empty files; false (with a test failure) when one cannot be made.
    bool Touch(const std::vector<std::string> &names) const;

    // Writes a file and returns its path.
    std::string Write(const std::string &name, const std::vector<BYTE> &bytes) const;

    // Names of the files in the folder, sorted.
    std::vector<std::string> FileNames() const;

private:
    std::string m_path;
};

// Small file helpers for checking what code wrote to disk.
std::string ReadFileBytes(const std::string &path);
// The lines of a text file without line ends, empty lines dropped.
std::vector<std::string> ReadTextLines(const std::string &path);
void WriteTextFile(const std::string &path, const std::string &text);

#endif
