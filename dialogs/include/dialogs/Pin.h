// The PIN keypad: the user types the PIN, or clicks it on the on-screen keys.
// It only checks that at least five digits were entered and hands them back
// in enteredPin; it never talks to the device.
#pragma once

#include <array>

#include <QDialog>
#include <QString>

#include "paths/vakipaths.h"

class Button;
class QColor;
class QLineEdit;

class Pin : public QDialog
{
    Q_OBJECT

public:
    explicit Pin(QWidget* parent = nullptr);
    // The same over the files of `paths` rather than the process-wide ones.
    Pin(QWidget* parent, VakiPaths const& paths);
    ~Pin() override;

    // The digits accepted by OK; emptied by "Annulla". The caller reads it
    // after exec() and clears it once the PIN is used.
    QString enteredPin;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void digitClicked();
    void clear();
    void backspaceClicked();
    void okClicked();
    void rejectClicked();

private:
    Button* createButton(QString const& text, QColor const& color, char const* member);
    void readSettings();
    void writeSettings();

    VakiPaths paths;
    QLineEdit* display = nullptr;
    std::array<Button*, 10> digitButtons{};
    Button* backspaceButton = nullptr;
    Button* clearButton = nullptr;
    Button* okButton = nullptr;
    Button* cancelButton = nullptr;
};
