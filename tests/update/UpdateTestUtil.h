#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>

namespace kavlo::test {

inline void WriteBytes(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file));
}

inline QByteArray ReadBytes(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

// Temporary download files a failed or finished download left behind.
inline QStringList PartFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
}

// A feed as the maker's site writes it; rows are "<row0 info=... url=.../>" lines.
inline QByteArray Feed(const QByteArray& version, const QByteArray& count, const QByteArray& rows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XMLPackage>\n  <count number=\"" + count +
           "\"/>\n  <videoversion number=\"" + version + "\"/>\n" + rows + "</XMLPackage>\n";
}

inline QByteArray Row(int i, const QByteArray& info, const QByteArray& url) {
    return "  <row" + QByteArray::number(i) + " info=\"" + info + "\" url=\"" + url + "\"/>\n";
}

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace kavlo::test
