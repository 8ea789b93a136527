#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Which keys and values of an INI file depend on bytes that are not UTF-8. Nobody can tell what
// such a byte means, so an entry that depends on one is neither read nor changed; every other
// entry reads as QSettings reads it from the file, and a file that QSettings rewrote from
// readable() gets those bytes back where they stood.
class IniEncoding
{
public:
    explicit IniEncoding(const QByteArray &content);

    const QByteArray &content() const { return m_content; }
    // What QSettings reads and edits in place of the file: the file itself where no entry depends
    // on such a byte, otherwise the file with a character of its own standing for each one.
    const QByteArray &readable() const { return m_readable; }

    // key is a path as QSettings reads it from readable().
    bool dependsOnInvalidBytes(const QString &key) const;
    // Whether readable() has a value at key.
    bool holds(const QString &key) const;
    // The keys that depend on such bytes, as QSettings reads them from readable().
    QStringList dependentKeys() const { return m_dependentKeys; }

    // The file's new text from what QSettings wrote from readable(): the same bytes where no entry
    // depends on one that is not UTF-8. Nothing, with the reason, when the text would not keep
    // every such entry as it was.
    std::optional<QByteArray> restored(const QByteArray &written, QString &reason) const;

    // A key of readable() for messages, each byte that is not UTF-8 shown as U+FFFD.
    static QString shown(const QString &key);
    // Why the entries that depend on such bytes are left out.
    static QString reason();

private:
    bool placeholdersStayWhereTheyWere(const QByteArray &written) const;
    bool keepsDependentEntries(const QByteArray &bytes) const;
    bool hasDependentEntries() const
    {
        return !m_dependentByLetterQ.isEmpty() || !m_dependentByLetterZ.isEmpty();
    }

    QByteArray m_content;
    QByteArray m_readable;
    // The dependent entries as the reader sees them with one letter or another in each such byte's
    // place: two files that agree in both hold the same such entries with the same bytes.
    QMap<QString, QVariant> m_dependentByLetterQ;
    QMap<QString, QVariant> m_dependentByLetterZ;
    QStringList m_dependentKeys;
    // The file's own text may hold the characters that stand for such bytes in readable(), which
    // then holds letters in their place: it reads right, but cannot give the bytes back.
    bool m_ambiguous = false;
    // The reader could not be asked: every entry counts as depending on such a byte.
    bool m_unknown = false;
};
