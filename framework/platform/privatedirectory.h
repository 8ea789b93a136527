#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// A directory that only the process's own user may enter, made in the user's temporary directory
// for files that no other principal may see or change, and removed with everything in it when the
// object goes. Whoever may write the temporary directory may rename it or put something in its
// place; none of that reaches its files, which are reached through the directory opened.
//
// Linux: made with mkdirat in $TMPDIR (else /tmp), opened without following a link and kept only
// as an empty directory of the process's user with mode 0700; path() is "/proc/self/fd/N", which
// reaches that very directory whatever happens to its name. Its entries are removed from its
// descriptor, the directory itself only while its name still stands for it (else it stays,
// empty, where it was moved to).
// Windows: made in the user's temporary directory with an access list that grants the process's
// user alone, and held open without sharing deletion, so that it is neither renamed nor removed
// meanwhile; path() is its path.
class PrivateDirectory
{
public:
    PrivateDirectory();
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory &) = delete;
    PrivateDirectory &operator=(const PrivateDirectory &) = delete;

    bool isValid() const { return m_handle != invalidHandle; }
    // For calls that take a name: "path()/entry" names an entry of the directory. Nothing can be
    // read or made below the path of a directory that could not be made.
    std::string path() const;

    // Entry names are relative to the directory, "/" between their parts.
    std::uint32_t makeDirectory(const std::string &name);
    // Puts content in the file name, made when missing, with a modification time that no earlier
    // write gave a file of this process: a reader that compares size and time sees every change.
    std::uint32_t writeFile(const std::string &name, const std::string &content);
    std::uint32_t readFile(const std::string &name, std::string &content) const;
    // Nothing under the name counts as removed.
    std::uint32_t removeFile(const std::string &name);

private:
    static constexpr std::intptr_t invalidHandle = -1;

    std::intptr_t m_handle = invalidHandle;
    // Linux: the temporary directory it was made in, and its name there.
    std::intptr_t m_parent = invalidHandle;
    std::string m_name;
};

} // namespace Platform
