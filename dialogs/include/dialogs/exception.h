// The user interface's error object: thrown by value, caught by the slot that
// started the operation, shown with its Italian message.
#pragma once

#include <QMap>
#include <QString>

class Exception
{
public:
    // A fixed underlying type: a code outside the table (from a cast) is still
    // a valid value, answered with "undefined exception ".
    enum Code : int {
        OK = 0,
        GENERIC,
        INI_READ_ERROR,
        INI_NOT_SET,
        DEVICE_CONNECTION_ERROR,
        FIREFOX_CONFIG_ERROR,
        PASSWORD_CRYPT_ERROR,
        TEMP_FILE_OPEN_ERROR,
        ATR_READ_ERROR,
        PKCS11_LOAD_ERROR,
        CERT_READ_ERROR,
        VERIFY_LIB_INIT_ERROR,
        VERIFY_RESULT_READ_ERROR,
        NO_SIGNATURE_CERT,
        SLOT_READ_ERROR,
        CLAMWIN_INI_READ_ERROR,
        PROGRAM_EXEC_ERROR,
        INTERNET_CONNECTION_ERROR,
        TEMP_FILE_ACCESS_ERROR,
        BASE64_DECODE_ERROR,
        NO_READER_SET
    };

    Exception(Exception::Code code, QString const& detail);
    virtual ~Exception();

    Exception::Code getCode() const;
    QString getMessage() const;

private:
    Code code;
    QString detail;
    QMap<Exception::Code, QString> messages;
};
