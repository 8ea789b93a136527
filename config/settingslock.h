#pragma once

#include <QLockFile>
#include <QString>

// The lock file that guards the writes of a settings file shared with other programs ("<file>.lock"),
// waited for no longer than waitMs: whoever holds it, or plants something in its place, delays a
// write by that much at most, and the write is then skipped.
class SettingsLock
{
public:
    static constexpr int waitMs = 500;

    // target is the native path of the file to write.
    explicit SettingsLock(const QString &target);

    bool isLocked() const { return m_locked; }

private:
    QLockFile m_lock;
    bool m_locked = false;
};
