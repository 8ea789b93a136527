#pragma once

// Line-building helpers shared by the backends; nothing outside this folder uses them.

#include <QString>
#include <QStringEncoder>
#include <QStringView>

#include <string>

namespace LogFormat {

inline void appendUtf8(std::string &out, QStringView text)
{
    const qsizetype old = qsizetype(out.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Most log text is ASCII: copy it straight, convert only from the first other character.
    out.resize(size_t(old + n));
    char *dst = out.data() + old;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            break;
        dst[i] = char(c);
    }
    if (i == n)
        return;
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QStringView rest = text.mid(i);
    out.resize(size_t(old + i + encoder.requiredSpace(rest.size())));
    char *end = encoder.appendToBuffer(out.data() + old + i, rest);
    out.resize(size_t(end - out.data()));
}

// The category is shown unless it is empty or exactly "default".
inline void appendCategory(std::string &out, const QString &category)
{
    if (category.isEmpty() || category == QLatin1String("default"))
        return;
    appendUtf8(out, category);
    out.append(": ", 2);
}

} // namespace LogFormat
