#include "config/iniencoding.h"

#include "config/inicopy.h"

#include <QList>
#include <QSettings>

#include <algorithm>
#include <cctype>

namespace {

// Each byte b that is not UTF-8 stands in readable() as the private-use character U+F700 + b
// (b is 0x80 to 0xff), which QSettings keeps as it keeps any letter: in UTF-8 in values, as
// "%UF7xx" in keys and section names.
constexpr char16_t placeholderBase = 0xf700;
constexpr char16_t firstPlaceholder = 0xf780;
constexpr char16_t lastPlaceholder = 0xf7ff;

// The length of the valid UTF-8 sequence that starts at index i; 0 when none does.
int sequenceLength(const QByteArray &bytes, qsizetype i)
{
    const uchar lead = uchar(bytes.at(i));
    if (lead < 0x80)
        return 1;
    int length = 0;
    uchar lowest = 0x80;
    uchar highest = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if (lead == 0xe0)
        lowest = 0xa0;
    else if (lead == 0xed)
        highest = 0x9f;
    else if (lead == 0xf0)
        lowest = 0x90;
    else if (lead == 0xf4)
        highest = 0x8f;
    if (length == 0 || i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const uchar next = uchar(bytes.at(i + k));
        if (next < (k == 1 ? lowest : 0x80) || next > (k == 1 ? highest : 0xbf))
            return 0;
    }
    return length;
}

QList<qsizetype> bytesOutsideUtf8(const QByteArray &bytes)
{
    QList<qsizetype> outside;
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = sequenceLength(bytes, i);
        if (length == 0)
            outside.append(i);
        i += length ? length : 1;
    }
    return outside;
}

QByteArray withLetter(QByteArray content, const QList<qsizetype> &outside, char letter)
{
    for (const qsizetype i : outside)
        content[i] = letter;
    return content;
}

QByteArray withPlaceholders(const QByteArray &content, const QList<qsizetype> &outside)
{
    QByteArray result;
    result.reserve(content.size() + 2 * outside.size());
    qsizetype from = 0;
    for (const qsizetype i : outside) {
        result.append(content.constData() + from, i - from);
        result.append(QString(QChar(char16_t(placeholderBase + uchar(content.at(i))))).toUtf8());
        from = i + 1;
    }
    result.append(content.constData() + from, content.size() - from);
    return result;
}

bool isPlaceholder(QChar c) { return c.unicode() >= firstPlaceholder && c.unicode() <= lastPlaceholder; }

bool holdsPlaceholder(const QString &text) { return std::any_of(text.cbegin(), text.cend(), isPlaceholder); }

bool holdsPlaceholder(const QString &key, const QVariant &value)
{
    const QStringList texts = value.metaType() == QMetaType::fromType<QStringList>()
        ? value.toStringList()
        : QStringList(value.toString());
    return holdsPlaceholder(key) || std::any_of(texts.cbegin(), texts.cend(), [](const QString &text) {
               return holdsPlaceholder(text);
           });
}

bool isHexDigit(char c) { return std::isxdigit(uchar(c)) != 0; }

// Whether the hex digits from index i on may spell a placeholder for QSettings' "\x" and "%U".
bool hexMaySpellPlaceholder(const QByteArray &content, qsizetype i)
{
    qsizetype end = i;
    while (end < content.size() && isHexDigit(content.at(end)))
        ++end;
    const QByteArray digits = content.mid(i, end - i).toLower();
    for (qsizetype k = 0; k + 4 <= digits.size(); ++k) {
        const uint value = digits.mid(k, 4).toUInt(nullptr, 16);
        if (value >= firstPlaceholder && value <= lastPlaceholder)
            return true;
    }
    return false;
}

// Whether the file's own text may read as one of the placeholders: in UTF-8, or escaped as
// QSettings reads escapes in keys ("%U") and values ("\x").
bool mayHoldPlaceholder(const QByteArray &content)
{
    for (qsizetype i = 0; i + 1 < content.size(); ++i) {
        const char c = content.at(i);
        const char next = content.at(i + 1);
        if (uchar(c) == 0xef && (uchar(next) == 0x9e || uchar(next) == 0x9f))
            return true;
        if (((c == '%' && (next == 'U' || next == 'u')) || (c == '\\' && (next == 'x' || next == 'X')))
            && hexMaySpellPlaceholder(content, i + 2))
            return true;
    }
    return false;
}

// The bytes that the placeholders in QSettings' output stand for.
QByteArray withBytes(const QByteArray &written)
{
    QByteArray result;
    result.reserve(written.size());
    for (qsizetype i = 0; i < written.size(); ++i) {
        const uchar c = uchar(written.at(i));
        if (c == 0xef && i + 2 < written.size() && (uchar(written.at(i + 1)) & 0xfe) == 0x9e
            && (uchar(written.at(i + 2)) & 0xc0) == 0x80) {
            result.append(
                char(0x80 | ((uchar(written.at(i + 1)) & 0x01) << 6) | (uchar(written.at(i + 2)) & 0x3f)));
            i += 2;
            continue;
        }
        if (c == '%' && i + 5 < written.size() && written.at(i + 1) == 'U') {
            bool ok = false;
            const uint value = written.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok && value >= firstPlaceholder && value <= lastPlaceholder) {
                result.append(char(value - placeholderBase));
                i += 5;
                continue;
            }
        }
        result.append(char(c));
    }
    return result;
}

// Every entry as QSettings reads it; nothing when the text cannot be given to it.
std::optional<QMap<QString, QVariant>> entries(const QByteArray &content)
{
    IniCopy copy(content);
    if (!copy.isValid())
        return std::nullopt;
    QMap<QString, QVariant> result;
    const QStringList keys = copy.settings().allKeys();
    for (const QString &key : keys)
        result.insert(key, copy.settings().value(key));
    return result;
}

// The entries of one reading that the other reads otherwise, or not at all.
QMap<QString, QVariant> differing(const QMap<QString, QVariant> &reading,
                                  const QMap<QString, QVariant> &other)
{
    QMap<QString, QVariant> result;
    for (auto it = reading.constBegin(); it != reading.constEnd(); ++it) {
        const auto same = other.constFind(it.key());
        if (same == other.constEnd() || *same != it.value())
            result.insert(it.key(), it.value());
    }
    return result;
}

} // namespace

IniEncoding::IniEncoding(const QByteArray &content)
    : m_content(content)
    , m_readable(content)
{
    const QList<qsizetype> outside = bytesOutsideUtf8(content);
    if (outside.isEmpty())
        return;
    // The reader itself tells where such bytes count: given two different letters in their place, it
    // reads two different things exactly where they stand in keys and values, not in a comment, a
    // line without "=" or after a section's "]".
    const auto byLetterQ = entries(withLetter(content, outside, 'Q'));
    const auto byLetterZ = entries(withLetter(content, outside, 'Z'));
    if (!byLetterQ || !byLetterZ) {
        m_unknown = true;
        return;
    }
    m_dependentByLetterQ = differing(*byLetterQ, *byLetterZ);
    m_dependentByLetterZ = differing(*byLetterZ, *byLetterQ);
    if (!hasDependentEntries())
        return;
    m_ambiguous = mayHoldPlaceholder(content);
    m_readable = m_ambiguous ? withLetter(content, outside, 'Q') : withPlaceholders(content, outside);
    const auto readable = entries(m_readable);
    if (!readable)
        return;
    for (auto it = readable->constBegin(); it != readable->constEnd(); ++it) {
        if (dependsOnInvalidBytes(it.key()))
            m_dependentKeys.append(it.key());
    }
}

bool IniEncoding::dependsOnInvalidBytes(const QString &key) const
{
    if (m_unknown)
        return true;
    // A key without a placeholder reads as in the reading with letters.
    return m_dependentByLetterQ.contains(key) || (!m_ambiguous && holdsPlaceholder(key));
}

bool IniEncoding::holds(const QString &key) const
{
    IniCopy copy(m_readable);
    return copy.isValid() && copy.settings().contains(key);
}

std::optional<QByteArray> IniEncoding::restored(const QByteArray &written, QString &reason) const
{
    if (!m_unknown && !hasDependentEntries())
        return written;
    if (m_unknown || m_ambiguous) {
        reason = QStringLiteral("it holds text that cannot be told from bytes that are not UTF-8");
        return std::nullopt;
    }
    const QByteArray bytes = withBytes(written);
    if (!placeholdersStayWhereTheyWere(written) || !keepsDependentEntries(bytes)) {
        reason = QStringLiteral("it would change keys or values that are not valid UTF-8 text");
        return std::nullopt;
    }
    return bytes;
}

// A placeholder anywhere else would become a byte that nobody wrote there.
bool IniEncoding::placeholdersStayWhereTheyWere(const QByteArray &written) const
{
    const auto draft = entries(written);
    const auto before = entries(m_readable);
    if (!draft || !before)
        return false;
    for (auto it = draft->constBegin(); it != draft->constEnd(); ++it) {
        const auto old = before->constFind(it.key());
        if (holdsPlaceholder(it.key(), it.value()) && (old == before->constEnd() || *old != it.value()))
            return false;
    }
    return true;
}

// The same entries depend on such bytes, and read the same with either letter in their place: the
// bytes stand where they stood, and no byte given back joined its neighbours into another character.
bool IniEncoding::keepsDependentEntries(const QByteArray &bytes) const
{
    const IniEncoding after(bytes);
    return !after.m_unknown && !after.m_ambiguous && after.m_dependentByLetterQ == m_dependentByLetterQ
        && after.m_dependentByLetterZ == m_dependentByLetterZ;
}

QString IniEncoding::shown(const QString &key)
{
    QString result = key;
    for (QChar &c : result) {
        if (isPlaceholder(c))
            c = QChar::ReplacementCharacter;
    }
    return result;
}

QString IniEncoding::reason() { return QStringLiteral("it is not valid UTF-8 text"); }
