#pragma once

// Collects the debug lines written while it lives.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture()
    {
        QMutexLocker l(&sMutex);
        sLines.clear();
        mPrevious = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(mPrevious); }

    QStringList lines() const
    {
        QMutexLocker l(&sMutex);
        return sLines;
    }
    int count(const QString &text) const { return lines().filter(text).size(); }
    void clear()
    {
        QMutexLocker l(&sMutex);
        sLines.clear();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker l(&sMutex);
        sLines << message;
    }
    QtMessageHandler mPrevious = nullptr;
    static inline QMutex sMutex;
    static inline QStringList sLines;
};
