// The 8-bit copies of PINs and PUKs handed to the card library are wiped
// before their memory goes back to the allocator.
//
// The memory is looked at while it is still ours: this program replaces the
// global operator new and delete (plain and array forms, with malloc and
// free underneath, which the sanitizers watch as usual), and while a test
// arms the watch, every block handed to operator delete is searched for the
// test PINs as 8-bit text before it is freed. Nothing is read after its
// release. Qt's own strings (UTF-16, allocated with malloc) are not seen; the
// std::vector of SecretBytes, and any std::string or vector copy a dialog
// might make, are.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include <QDialogButtonBox>
#include <QtTest>

#include "app/duraruvo.h"
#include "dialogfixture.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/SbloccoPIN.h"
#include "dialogs/secretbytes.h"

namespace {

// What the watch saw since it was armed. Plain atomics: operator delete may
// run on any thread and must not allocate.
struct ReleaseWatch
{
    std::atomic<bool> armed{false};
    std::atomic<const void*> block{nullptr}; // a block to report on, if any
    std::atomic<std::size_t> blockBytes{0};  // its bytes that must be zero
    std::atomic<bool> blockReleased{false};
    std::atomic<bool> blockWiped{false};
    std::atomic<int> blocksWithPin{0};
};
ReleaseWatch watch;

bool holdsTestPin(const void* data, std::size_t size)
{
    for (const QByteArray& pin : testpins::all)
        if (memmem(data, size, pin.constData(), static_cast<std::size_t>(pin.size())) != nullptr)
            return true;
    return false;
}

void look(void* pointer, std::size_t size)
{
    if (pointer == nullptr || !watch.armed.load())
        return;
    const bool pin = holdsTestPin(pointer, size);
    if (pin)
        ++watch.blocksWithPin;
    if (pointer == watch.block.load()) {
        const auto* bytes = static_cast<const unsigned char*>(pointer);
        const std::size_t count = std::min(size, watch.blockBytes.load());
        watch.blockReleased = true;
        watch.blockWiped =
            std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
    }
}

void* allocate(std::size_t size)
{
    if (void* pointer = std::malloc(size != 0 ? size : 1))
        return pointer;
    throw std::bad_alloc();
}

void release(void* pointer)
{
    look(pointer, pointer != nullptr ? malloc_usable_size(pointer) : 0);
    std::free(pointer);
}

void releaseSized(void* pointer, std::size_t size)
{
    look(pointer, size);
    std::free(pointer);
}

// Arms the watch for its lifetime.
class Watching
{
public:
    // `block`, if given, is reported on: whether its first `bytes` bytes
    // were all zero when it went back.
    explicit Watching(const void* block = nullptr, std::size_t bytes = 0)
    {
        watch.block = block;
        watch.blockBytes = bytes;
        watch.blockReleased = false;
        watch.blockWiped = false;
        watch.blocksWithPin = 0;
        watch.armed = true;
    }
    ~Watching() { watch.armed = false; }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
};

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t size) noexcept
{
    releaseSized(pointer, size);
}
void operator delete[](void* pointer, std::size_t size) noexcept
{
    releaseSized(pointer, size);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}

class TestSecretWipe : public QObject
{
    Q_OBJECT

    std::optional<DialogFixture> env;

private slots:
    // SecretBytes alone: its block is seen going back, every byte of the PIN
    // and of its terminator zero.
    void secretBytes_data()
    {
        QTest::addColumn<QByteArray>("pin");
        QTest::newRow("PIN") << testpins::user;
        QTest::newRow("PUK") << testpins::puk;
    }
    void secretBytes()
    {
        QFETCH(QByteArray, pin);
        std::optional<SecretBytes> bytes(std::in_place, QString::fromLatin1(pin));
        QCOMPARE(QByteArray(bytes->data()), pin);
        {
            Watching watching(bytes->data(), static_cast<std::size_t>(pin.size()) + 1);
            bytes.reset();
        }
        QVERIFY2(watch.blockReleased, "the copy's memory was not seen going back");
        QVERIFY2(watch.blockWiped, "the copy went back unwiped");
    }

    // The dialogs on the token's success path: no copy of a PIN or PUK goes
    // back to the allocator unwiped, whatever holds it.
    void dialogs_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("change") << "change";
        QTest::newRow("unblock") << "unblock";
        QTest::newRow("activation") << "activation";
        QTest::newRow("verification") << "verification";
    }
    void dialogs()
    {
        QFETCH(QString, command);
        env.emplace();
        if (!env->missing().isEmpty())
            QSKIP(qPrintable(env->missing()));
        QVERIFY(env->makeToken(command == "activation" ? QByteArray() : testpins::user));
        QVERIFY(env->use(Device::Token));
        if (command == "verification") {
            std::unique_ptr<duraruvo> window = env->startWindow();
            QVERIFY(window);
            env->keypad.queue(testpins::user);
            {
                Watching watching;
                QVERIFY(QMetaObject::invokeMethod(window.get(), "verificaSmartCard",
                                                  Qt::DirectConnection));
            }
            QCOMPARE(env->texts().last(), QStringLiteral("PIN corretto"));
            QCOMPARE(watch.blocksWithPin.load(), 0);
            return;
        }

        std::unique_ptr<QDialog> dialog;
        QList<QPair<QString, QByteArray>> fields;
        if (command == "change") {
            dialog = std::make_unique<CambioPIN>(nullptr, env->paths);
            fields = {{"oldPinEdit", testpins::user}};
        } else if (command == "unblock") {
            dialog = std::make_unique<SbloccoPIN>(nullptr, env->paths);
            fields = {{"pukEdit", testpins::puk}};
        } else {
            dialog = std::make_unique<Activate>(nullptr, env->paths);
            fields = {{"pukEdit", testpins::puk}, {"envelopePinEdit", testpins::user}};
        }
        fields += {{"newPinEdit", testpins::changed}, {"repeatPinEdit", testpins::changed}};
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(waitFor(*dialog, [buttons] { return buttons->isEnabled(); }));
        fill(*dialog, fields);
        {
            Watching watching;
            pressOk(*dialog);
        }
        QVERIFY2(!env->texts().isEmpty(), qPrintable(command));
        QVERIFY2(env->texts().last().contains("eseguit"), qPrintable(env->texts().last()));
        QCOMPARE(watch.blocksWithPin.load(), 0);
    }
    void cleanup() { env.reset(); }
};

int runSecretWipeTests(int argc, char** argv)
{
    TestSecretWipe test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secretwipe.moc"
