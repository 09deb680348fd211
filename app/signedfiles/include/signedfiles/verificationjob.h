// One file's verification on a worker thread: the window stays responsive,
// hears the progress as a fraction, and can cancel it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "signedfiles/layers.h"

class QThread;

class VerificationJob : public QObject
{
    Q_OBJECT

public:
    // `trustFolder`: the folder of the caCertsList whose authorities are
    // trusted; read when the job starts, so that a new import counts.
    VerificationJob(QString path, std::optional<QString> content, QString trustFolder,
                    QString scratch, QObject* parent);
    ~VerificationJob() override;

    void start();
    void cancel() { cancelRequested = true; }
    bool running() const;
    QString path() const { return filePath; }
    qint64 elapsedMs() const { return clock.elapsed(); }
    // The status line of the trusted list read by start().
    QString trustListStatus() const { return trustStatus; }

signals:
    // Per mille of the current layer; `layer` 0 for the file itself.
    void progressed(int layer, int permille);
    void finished(const LayeredResult& result);

private:
    QString filePath;
    std::optional<QString> content;
    QString trustFolder;
    QString scratch;
    QString trustStatus;
    std::atomic<bool> cancelRequested{false};
    std::atomic<int> lastPermille{-1};
    std::unique_ptr<QThread> thread;
    std::shared_ptr<LayeredResult> result;
    QElapsedTimer clock;
};
