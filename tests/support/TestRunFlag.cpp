#include "support/TestRunFlag.h"

#include <QFile>
#include <QList>

namespace testsupport {

QString flagOfThisTestRun(const QString& base, qint64 pid)
{
    if (base.isEmpty())
        return {};
    // The nearest ctest above, named by its id and start time, which no
    // later process with the same id shares.
    for (int hops = 0; pid > 1 && hops < 64; ++hops) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            break;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            break;
        const QByteArray name = line.mid(open + 1, close - open - 1);
        // After the name: state, parent, ... the start time is the 20th.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 20)
            break;
        if (hops > 0 && name == "ctest")
            return base + QStringLiteral("-%1-%2").arg(pid).arg(QString::fromLatin1(fields[19]));
        pid = fields[1].toLongLong();
    }
    return {};
}

} // namespace testsupport
