#include "dialogs/ProxyTabDialog.h"

#include <algorithm>
#include <iterator>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/errorbox.h"
#include "dialogs/exception.h"
#include "dialogs/pwdcrypt.h"

// The tabs' widgets, read back by okClicked. They point into the tab built
// last and are reset when that tab, or the dialog holding it, is destroyed.
static QLabel* ProxyHTTPLabel;
static QLineEdit* ProxyHTTPLineEdit;
static QLabel* ProxyPortHTTPLabel;
static QLineEdit* ProxyPortHTTPLineEdit;
static QLabel* id1Label;
static QLineEdit* id1LineEdit;
static QLabel* pwd1Label;
static QLineEdit* pwd1LineEdit;
static QCheckBox* saveCheckBox1;

static QLabel* ProxyLDAPLabel;
static QLineEdit* ProxyLDAPLineEdit;
static QLabel* ProxyPortLDAPLabel;
static QLineEdit* ProxyPortLDAPLineEdit;
static QLabel* id2Label;
static QLineEdit* id2LineEdit;
static QLabel* pwd2Label;
static QLineEdit* pwd2LineEdit;
static QCheckBox* saveCheckBox2;

namespace {

// The widgets of one tab and the object names the tests find them by.
struct FieldWidgets
{
    QLabel*& label;
    const char* labelName;
    QLineEdit*& edit;
    const char* editName;
};

// One field: the label on its own line, then a row with the line edit
// followed by a fixed spacing.
void addField(QVBoxLayout* box, const FieldWidgets& field, const QString& labelText,
              const QString& text, int maxLength, int spacingAfter)
{
    field.label = new QLabel(labelText);
    field.label->setObjectName(QLatin1String(field.labelName));
    field.label->setFont(bkfont);
    field.label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    field.edit = new QLineEdit(text);
    field.edit->setObjectName(QLatin1String(field.editName));
    field.edit->setFont(bkfont);
    field.edit->setMaxLength(maxLength);

    auto* row = new QHBoxLayout;
    row->addWidget(field.edit);
    row->addSpacing(spacingAfter);
    box->addWidget(field.label);
    box->addLayout(row);
}

struct TabTexts
{
    QString configTitle;
    QString saveTitle;
    QString hostLabel;
    QString portLabel;
    QString userLabel;
    QString passwordLabel;
    QString saveLabel;
};

struct TabValues
{
    const QString& user;
    const QString& password;
    const QString& host;
    const QString& port;
};

// Builds a whole tab; the HTTP and LDAP tabs differ only in their titles and
// in the variables that receive their widgets.
void buildTab(QWidget* tab, const TabTexts& texts, const TabValues& values,
              const FieldWidgets (&fields)[4], QCheckBox*& saveCheckBox, const char* saveName)
{
    auto* fieldsBox = new QVBoxLayout;
    addField(fieldsBox, fields[0], texts.hostLabel, values.host, 150, 50);
    addField(fieldsBox, fields[1], texts.portLabel, values.port, 6, 230);
    addField(fieldsBox, fields[2], texts.userLabel, values.user, 64, 130);
    addField(fieldsBox, fields[3], texts.passwordLabel, values.password, 32, 130);
    // No validator for ASCII here: with the echo hidden, a refused keystroke
    // would go unnoticed and another password than the one typed would be
    // stored. A password that cannot be stored is refused on OK instead.
    fields[3].edit->setEchoMode(QLineEdit::Password);
    auto* configGroup = new QGroupBox(texts.configTitle);
    configGroup->setLayout(fieldsBox);

    saveCheckBox = new QCheckBox(texts.saveLabel);
    saveCheckBox->setObjectName(QLatin1String(saveName));
    saveCheckBox->setFont(bkfont);
    saveCheckBox->setChecked(true);
    auto* saveBox = new QVBoxLayout;
    saveBox->addWidget(saveCheckBox);
    auto* saveGroup = new QGroupBox(texts.saveTitle);
    saveGroup->setLayout(saveBox);

    auto* mainLayout = new QVBoxLayout;
    mainLayout->addWidget(configGroup);
    mainLayout->addWidget(saveGroup);
    mainLayout->addStretch(1);
    tab->setLayout(mainLayout);
}

struct ProxyKeys
{
    const char* host;
    const char* port;
    const char* user;
    const char* password;
};

// Stores one tab when its box is checked. Throws PASSWORD_CRYPT_ERROR when the
// password cannot be encoded; what was written before stays written.
void saveTab(const QString& settingsFile, const QCheckBox* saveCheckBox, const ProxyKeys& keys,
             const QString& host, const QString& port, const QString& user, const QString& password)
{
    if (!saveCheckBox->isChecked())
        return;
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(QLatin1String(keys.host), host);
    settings.setValue(QLatin1String(keys.port), port);
    settings.setValue(QLatin1String(keys.user), user);
    if (password.isEmpty()) {
        settings.setValue(QLatin1String(keys.password), QString());
        return;
    }
    QString stored;
    if (cryptPwd(password, stored) == -1)
        throw Exception(Exception::PASSWORD_CRYPT_ERROR, QString());
    settings.setValue(QLatin1String(keys.password), stored);
}

// Whether the widgets okClicked reads are all inside `dialog`: false when a
// pointer was reset (its tab is gone) or points into a dialog built later.
bool inputWidgetsBelongTo(const QWidget* dialog)
{
    const QWidget* inputs[] = {
        ProxyHTTPLineEdit, ProxyPortHTTPLineEdit, id1LineEdit, pwd1LineEdit, saveCheckBox1,
        ProxyLDAPLineEdit, ProxyPortLDAPLineEdit, id2LineEdit, pwd2LineEdit, saveCheckBox2};
    return std::all_of(std::begin(inputs), std::end(inputs), [dialog](const QWidget* input) {
        return input != nullptr && dialog->isAncestorOf(input);
    });
}

// Resets a pointer into `owner`; a pointer into a tab built later is kept.
template <typename Widget> void forgetIfPartOf(const QWidget* owner, Widget*& widget)
{
    if (widget != nullptr && owner->isAncestorOf(widget))
        widget = nullptr;
}

template <typename... Widgets> void forgetWidgetsOf(const QWidget* owner, Widgets*&... widgets)
{
    (forgetIfPartOf(owner, widgets), ...);
}

} // namespace

QFont bkfont;

ProxyHTTPTab::ProxyHTTPTab(QWidget* parent, QString const& user, QString const& password,
                           QString const& host, QString const& port)
    : QWidget(parent)
{
    const FieldWidgets fields[4] = {
        {ProxyHTTPLabel, "ProxyHTTPLabel", ProxyHTTPLineEdit, "ProxyHTTPLineEdit"},
        {ProxyPortHTTPLabel, "ProxyPortHTTPLabel", ProxyPortHTTPLineEdit, "ProxyPortHTTPLineEdit"},
        {id1Label, "id1Label", id1LineEdit, "id1LineEdit"},
        {pwd1Label, "pwd1Label", pwd1LineEdit, "pwd1LineEdit"},
    };
    const TabTexts texts = {tr("Configurazione Proxy HTTP"),
                            tr("Salvataggio Impostazioni Proxy HTTP"),
                            tr("Indirizzo Proxy:"),
                            tr("Porta:"),
                            tr("ID Utente:"),
                            tr("Password:"),
                            tr("Salva Impostazioni")};
    buildTab(this, texts, {user, password, host, port}, fields, saveCheckBox1, "saveCheckBox1");
}

ProxyHTTPTab::~ProxyHTTPTab()
{
    // The widgets are still alive here: the children go after this body.
    forgetWidgetsOf(this, ProxyHTTPLabel, ProxyHTTPLineEdit, ProxyPortHTTPLabel,
                    ProxyPortHTTPLineEdit, id1Label, id1LineEdit, pwd1Label, pwd1LineEdit,
                    saveCheckBox1);
}

ProxyLDAPTab::ProxyLDAPTab(QWidget* parent, QString const& user, QString const& password,
                           QString const& host, QString const& port)
    : QWidget(parent)
{
    const FieldWidgets fields[4] = {
        {ProxyLDAPLabel, "ProxyLDAPLabel", ProxyLDAPLineEdit, "ProxyLDAPLineEdit"},
        {ProxyPortLDAPLabel, "ProxyPortLDAPLabel", ProxyPortLDAPLineEdit, "ProxyPortLDAPLineEdit"},
        {id2Label, "id2Label", id2LineEdit, "id2LineEdit"},
        {pwd2Label, "pwd2Label", pwd2LineEdit, "pwd2LineEdit"},
    };
    const TabTexts texts = {tr("Configurazione Proxy LDAP"),
                            tr("Salvataggio Impostazioni Proxy LDAP"),
                            tr("Indirizzo Proxy:"),
                            tr("Porta:"),
                            tr("ID Utente:"),
                            tr("Password:"),
                            tr("Salva Impostazioni")};
    buildTab(this, texts, {user, password, host, port}, fields, saveCheckBox2, "saveCheckBox2");
}

ProxyLDAPTab::~ProxyLDAPTab()
{
    forgetWidgetsOf(this, ProxyLDAPLabel, ProxyLDAPLineEdit, ProxyPortLDAPLabel,
                    ProxyPortLDAPLineEdit, id2Label, id2LineEdit, pwd2Label, pwd2LineEdit,
                    saveCheckBox2);
}

ProxyTabDialog::ProxyTabDialog(QWidget* parent, QString const& userHTTP,
                               QString const& passwordHTTP, QString const& hostHTTP,
                               QString const& portHTTP, QString const& userLDAP,
                               QString const& passwordLDAP, QString const& hostLDAP,
                               QString const& portLDAP)
    : ProxyTabDialog(parent, userHTTP, passwordHTTP, hostHTTP, portHTTP, userLDAP, passwordLDAP,
                     hostLDAP, portLDAP, VakiPaths::fromGlobals())
{}

ProxyTabDialog::ProxyTabDialog(QWidget* parent, QString const& userHTTP,
                               QString const& passwordHTTP, QString const& hostHTTP,
                               QString const& portHTTP, QString const& userLDAP,
                               QString const& passwordLDAP, QString const& hostLDAP,
                               QString const& portLDAP, VakiPaths const& paths)
    : QDialog(parent), paths(paths)
{
    tabWidget = new QTabWidget;
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->addTab(new ProxyHTTPTab(this, userHTTP, passwordHTTP, hostHTTP, portHTTP),
                      tr("Proxy HTTP"));
    tabWidget->addTab(new ProxyLDAPTab(this, userLDAP, passwordLDAP, hostLDAP, portLDAP),
                      tr("Proxy LDAP"));

    auto* buttonBox =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &ProxyTabDialog::okClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* mainLayout = new QVBoxLayout;
    mainLayout->addWidget(tabWidget);
    mainLayout->addWidget(buttonBox);
    setLayout(mainLayout);

    setWindowTitle(tr("Configurazione  Proxy"));
    setFixedSize(350, 350);
}

void ProxyTabDialog::okClicked()
{
    // Only the fields of this dialog may be saved: never another dialog's,
    // never through a pointer to a widget that is gone.
    if (!inputWidgetsBelongTo(this)) {
        QMessageBox::critical(this, tr("Configurazione Proxy"),
                              tr("Errore generico nell'esecuzione dell'applicazione"));
        return;
    }
    try {
        saveTab(
            paths.settingsFile(), saveCheckBox1,
            {"Settings/nameProxy", "Settings/portProxy", "Settings/userProxy", "Settings/pwdProxy"},
            ProxyHTTPLineEdit->text(), ProxyPortHTTPLineEdit->text(), id1LineEdit->text(),
            pwd1LineEdit->text());
        saveTab(paths.settingsFile(), saveCheckBox2,
                {"Settings/nameProxyLDAP", "Settings/portProxyLDAP", "Settings/userProxyLDAP",
                 "Settings/pwdProxyLDAP"},
                ProxyLDAPLineEdit->text(), ProxyPortLDAPLineEdit->text(), id2LineEdit->text(),
                pwd2LineEdit->text());
        accept();
    } catch (...) {
        showCaughtError(this, tr("Configurazione Proxy"));
    }
}

void ProxyTabDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
}
