// What the PKCS#11 shim (testbed/p11shim/p11shim.c) bends for one test.
//
// Writes the shim's configuration file in a temporary folder and names it in
// VAKI_P11SHIM_CONF for the process; the shim reads it again at every
// C_GetFunctionList and C_Initialize, so a change applies to the next session
// the library opens. The destructor removes the variable.
//
//   ShimConfig shim;
//   shim.describeSlot(0, "Reader A");
//   shim.setTokenFlags(0, CKF_USER_PIN_LOCKED);
//   shim.fail("C_Login", CKR_PIN_LOCKED);
//   kvOpenSessionLite(ShimConfig::moduleName, 0);
#pragma once

#include <algorithm>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <p11-kit/pkcs11.h>

class ShimConfig
{
public:
    // The token's fixed module name, found through LD_LIBRARY_PATH.
    static constexpr const char* moduleName = "zezodi4voruv.so";

    ShimConfig()
    {
        qputenv("VAKI_P11SHIM_CONF", path().toLocal8Bit());
        write();
    }
    ~ShimConfig() { qunsetenv("VAKI_P11SHIM_CONF"); }
    ShimConfig(const ShimConfig&) = delete;
    ShimConfig& operator=(const ShimConfig&) = delete;

    // The slot's 64-byte description, blank-padded; empty gives all blanks.
    // Control bytes (NUL, tab, newline) are passed on as they are.
    void describeSlot(int slot, const QByteArray& description)
    {
        const QByteArray key = QByteArray("slot.") + QByteArray::number(slot) + ".description";
        const bool plain = std::all_of(description.begin(), description.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20;
        });
        if (plain)
            add(key, description);
        else
            add(key + ".hex", description.toHex());
    }
    void setTokenFlags(int slot, CK_FLAGS set, CK_FLAGS clear = 0)
    {
        const QByteArray key = QByteArray("token.") + QByteArray::number(slot) + ".flags.";
        add(key + "set", "0x" + QByteArray::number(qulonglong(set), 16));
        add(key + "clear", "0x" + QByteArray::number(qulonglong(clear), 16));
    }
    // The token's maker and model as the module reports them: the bytes
    // given (UTF-8 for accented letters), blank-padded to the fields' 32 and
    // 16 bytes. Line breaks cannot pass through the configuration file.
    void describeToken(int slot, const QByteArray& manufacturer, const QByteArray& model)
    {
        const QByteArray key = QByteArray("token.") + QByteArray::number(slot) + '.';
        add(key + "manufacturer", manufacturer);
        add(key + "model", model);
    }
    // The named call answers `rv` without reaching SoftHSM2.
    void fail(const char* call, CK_RV rv)
    {
        add(QByteArray("fail.") + call, "0x" + QByteArray::number(qulonglong(rv), 16));
    }
    // Only the first call answers `rv`; later ones reach SoftHSM2.
    void failOnce(const char* call, CK_RV rv)
    {
        add(QByteArray("failonce.") + call, "0x" + QByteArray::number(qulonglong(rv), 16));
    }
    // C_Sign creates `marker` and waits while it exists (two minutes at
    // most): the test knows the process is waiting for its signature, with
    // its content all read, until it removes the file.
    void holdSign(const QString& marker) { add("hold.C_Sign", marker.toLocal8Bit()); }
    // C_GetFunctionList answers CKR_OK without a list.
    void nullFunctionList() { add("functionlist.null", "1"); }
    // Records every call the shim can fail (see p11shim.c), in order, in a
    // file of this configuration's folder; calls() reads it back.
    void recordCalls() { add("record", recordPath().toLocal8Bit()); }
    // The n-th recorded call (from 1, counted since the last clearCalls())
    // answers `rv` without reaching SoftHSM2. Needs recordCalls().
    void failAt(int n, CK_RV rv)
    {
        add("failat", QByteArray::number(n) + ",0x" + QByteArray::number(qulonglong(rv), 16));
    }
    QList<QByteArray> calls() const
    {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> names = file.readAll().split('\n');
        if (!names.isEmpty() && names.last().isEmpty())
            names.removeLast();
        return names;
    }
    void clearCalls() { QFile::remove(recordPath()); }
    // `observer` (a function of this process) is called with the name of
    // every recorded call as the call is made, on the caller's thread: the
    // test sees its own state at that moment. Needs recordCalls().
    using CallObserver = void (*)(const char* call);
    void observeCalls(CallObserver observer)
    {
        add("observe", QByteArray::number(reinterpret_cast<quintptr>(observer), 16));
    }
    QString recordPath() const { return dir.filePath("calls"); }
    void clear()
    {
        lines.clear();
        write();
    }
    QString path() const { return dir.filePath("p11shim.conf"); }

private:
    void add(const QByteArray& key, const QByteArray& value)
    {
        lines.append(key + '=' + value);
        write();
    }
    void write()
    {
        QFile file(path());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            for (const QByteArray& line : lines)
                file.write(line + '\n');
    }

    QTemporaryDir dir;
    QList<QByteArray> lines;
};
