#pragma once

#include "framework/platform/fileobject.h"

#include <QString>

#include <string>

// The lock file that guards the writes of a settings file shared with other programs ("<file>.lock"),
// in the format and with the stale rules of Qt's lock files, which those programs' settings take.
// It is made, read and removed only through the descriptor of the directory that holds it, and
// waited for no longer than waitMs: whoever holds it, or plants something in its place, delays a
// write by that much at most, and the write is then skipped.
class SettingsLock
{
public:
    static constexpr int waitMs = 500;
    // Qt's default: a lock file left unchanged for longer is one whose maker is gone.
    static constexpr qint64 staleLockMs = 30000;

    // target is the native path of the file to write.
    explicit SettingsLock(const QString &target);
    ~SettingsLock();
    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;

    bool isLocked() const { return m_locked; }

private:
    // Removed: a stale lock file went, so the next attempt need not wait.
    enum class Attempt { Locked, Held, Removed, Unusable };
    // Unusable: a link or another object that is no lock file stands there, or its directory
    // cannot be opened; nothing is waited for.
    enum class Outcome { Locked, TimedOut, Unusable };

    Outcome acquire();
    Attempt tryCreate();
    Attempt judgeExisting();

    Platform::FileObject m_directory;
    std::string m_name;
    // Which file is ours, so that unlocking removes no other.
    Platform::FileObjectStatus m_created;
    bool m_locked = false;
};
