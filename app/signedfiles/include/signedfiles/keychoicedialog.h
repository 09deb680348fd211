// The choice among the device's keys when it holds more than one that can
// sign: each shown with its holder, issuer, validity and whether it is
// qualified; the first one chosen when the dialog opens.
#pragma once

#include <vector>

#include <QDialog>

#include "signedfiles/signingworker.h"

class QTreeWidget;

class KeyChoiceDialog : public QDialog
{
    Q_OBJECT

public:
    // `keys`: the device's keys; `offered`: the indexes among them to show,
    // in that order.
    KeyChoiceDialog(const std::vector<SigningKey>& keys, std::vector<int> offered, QWidget* parent);

    // The index in `keys` of the key chosen, or -1.
    int chosenKey() const;

private:
    std::vector<int> offered;
    QTreeWidget* list = nullptr;
};

// A key as the dialogs name it: "holder (issuer)".
QString keyName(const SigningKey& key);
// Its validity in the user's words: "dal 01/02/2026 al 01/02/2029".
QString keyValidity(const SigningKey& key);
