/*
 * Asks the user which certificate to sign with when several could serve, and words a key's name
 * and validity for display. The constructor fills one row per entry of `offered`, in that order,
 * and selects the first. `chosenKey` turns the selected row back into an index of the caller's key
 * list, so rows and `offered` must stay in step. The keys themselves are read during construction
 * and not kept.
 */
#include "signedfiles/keychoicedialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Same order as the header labels set in the constructor; a column added to one needs its place in
// the other.
enum KeyColumn {
    HolderColumn,
    IssuerColumn,
    FromColumn,
    UntilColumn,
    QualifiedColumn,
    TokenColumn
};

// An invalid date gives an empty string, so its cell stays blank.
QString day(const QDateTime& when)
{
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

QString keyName(const SigningKey& key)
{
    // Both values go in with one arg() call, so a "%2" inside a holder's name is left as text.
    return KeyChoiceDialog::tr("%1 (%2)").arg(key.holder, key.issuer);
}

QString keyValidity(const SigningKey& key)
{
    // One unreadable date is enough to drop both from the sentence.
    if (!key.notBefore.isValid() || !key.notAfter.isValid())
        return KeyChoiceDialog::tr("date di validità non leggibili");
    return KeyChoiceDialog::tr("dal %1 al %2").arg(day(key.notBefore), day(key.notAfter));
}

KeyChoiceDialog::KeyChoiceDialog(const std::vector<SigningKey>& keys, std::vector<int> offered,
                                 QWidget* parent)
    : QDialog(parent), offered(std::move(offered))
{
    setObjectName("keyChoiceDialog");
    setWindowTitle(tr("Scelta del certificato di firma"));
    setWindowModality(Qt::WindowModal);

    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new QLabel(tr("Il dispositivo di firma contiene più certificati con cui firmare.\n"
                      "Scegliere quello da usare:"),
                   this);
    layout->addWidget(intro);

    list = new QTreeWidget(this);
    list->setObjectName("keyList");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({tr("Titolare"), tr("Emittente"), tr("Valido dal"), tr("Valido fino al"),
                           tr("Qualificata"), tr("Dispositivo")});
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setAccessibleName(tr("Certificati del dispositivo di firma"));
    // `this->` matters: the parameter of the same name was moved from in the initialiser list.
    // Each index must lie within `keys`, as it is not checked here.
    for (int index : this->offered) {
        const SigningKey& key = keys[static_cast<std::size_t>(index)];
        auto* item = new QTreeWidgetItem(list);
        item->setText(HolderColumn, key.holder);
        item->setText(IssuerColumn, key.issuer);
        item->setText(FromColumn, day(key.notBefore));
        item->setText(UntilColumn, day(key.notAfter));
        item->setText(QualifiedColumn, key.qualified ? tr("qualificata") : QString());
        item->setText(TokenColumn, key.tokenLabel);
        // The whole row is put in words on its first cell, for assistive tools that read that
        // cell.
        item->setData(HolderColumn, Qt::AccessibleTextRole,
                      tr("%1, emesso da %2, valido %3%4")
                          .arg(key.holder, key.issuer, keyValidity(key),
                               key.qualified ? tr(", qualificata") : QString()));
    }
    list->setCurrentItem(list->topLevelItem(0));
    layout->addWidget(list, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* sign = buttons->addButton(tr("&Firma"), QDialogButtonBox::AcceptRole);
    sign->setObjectName("chooseButton");
    sign->setDefault(true);
    QPushButton* cancel = buttons->addButton(tr("&Annulla"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QTreeWidget::itemActivated, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(760, 260);
}

// Row 1 with `offered` {2, 0} gives key 0; no selection gives -1. Cancelling leaves the selection
// as it was, so the dialog's result has to be looked at first.
int KeyChoiceDialog::chosenKey() const
{
    const int row = list->indexOfTopLevelItem(list->currentItem());
    if (row < 0 || row >= static_cast<int>(offered.size()))
        return -1;
    return offered[static_cast<std::size_t>(row)];
}
