// The list of the certificates on the signature device: one entry per
// certificate at the left, the details page of the selected one at the
// right. The dialog shows itself first and reads the device a moment later.
#pragma once

#include <QDialog>
#include <QIcon>

#include "paths/vakipaths.h"

class QCloseEvent;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QWidget;

class LeggiCert : public QDialog
{
    Q_OBJECT

public:
    explicit LeggiCert(QWidget* parent);
    // The same over the files of `paths` rather than the process-wide ones.
    LeggiCert(QWidget* parent, VakiPaths const& paths);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void changePage(QListWidgetItem* current, QListWidgetItem* previous);
    void singleShot();

private:
    // The device's certificates into the list; false when they cannot be read.
    bool getCertificate();
    void readSettings();
    void writeSettings();

    VakiPaths paths;
    QIcon certificateIcon; // an ordinary certificate
    QIcon qualifiedIcon;   // a qualified signature certificate
    QListWidget* contentsWidget = nullptr;
    QStackedWidget* pagesWidget = nullptr;
};
