/*
 * Wraps the Fusion style and answers requests for the two tool bar extension icons with an icon
 * whose engine fetches the real one late. standardIcon() stores the request in the engine; when
 * QIcon later paints, measures or queries it, the engine goes through real(), which asks the base
 * style once and keeps the answer. Requests for other pixmaps go straight on to the proxied style.
 */
#include "app/applicationstyle.h"

#include <memory>

#include <QIconEngine>
#include <QPixmap>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// An icon of the base style, asked for only when something first needs it.
// What the style's answer depends on (the layout direction in the option,
// the widget) is kept until then.
class DeferredStyleIcon : public QIconEngine
{
public:
    DeferredStyleIcon(QStyle const* style, QStyle::StandardPixmap which, QStyleOption const* option,
                      QWidget const* widget)
        : style(style), which(which), widget(widget)
    {
        // The caller's option need not outlive the call, so the engine keeps its own copy. Only
        // the QStyleOption part is copied; the extra fields of a derived option are not kept.
        if (option != nullptr)
            this->option = std::make_unique<QStyleOption>(*option);
    }

    // Written by hand because a unique_ptr member cannot be copied: each engine owns its own
    // option. A copy made after the load takes the fetched icon along and does not ask the style
    // again.
    DeferredStyleIcon(DeferredStyleIcon const& other)
        : QIconEngine(other), style(other.style), which(other.which), widget(other.widget),
          loaded(other.loaded), icon(other.icon)
    {
        if (other.option)
            option = std::make_unique<QStyleOption>(*other.option);
    }

    DeferredStyleIcon& operator=(DeferredStyleIcon const&) = delete;

    void paint(QPainter* painter, QRect const& rect, QIcon::Mode mode, QIcon::State state) override
    {
        real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QSize actualSize(QSize const& size, QIcon::Mode mode, QIcon::State state) override
    {
        return real().actualSize(size, mode, state);
    }

    QPixmap pixmap(QSize const& size, QIcon::Mode mode, QIcon::State state) override
    {
        return real().pixmap(size, mode, state);
    }

    // With a Qt older than 6.8, a request for 48 x 48 at scale 2 becomes pixmap(24 x 24, 2), which
    // is 48 x 48 device pixels again. A scale of zero or less skips the division.
    QPixmap scaledPixmap(QSize const& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
        // Before Qt 6.8, QIcon asks with the size in device pixels; the real
        // icon multiplies the logical size by the scale again, which gives
        // back the very same size.
        if (scale > 0)
            return real().pixmap(size / scale, scale, mode, state);
#endif
        return real().pixmap(size, scale, mode, state);
    }

    void addPixmap(QPixmap const& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        real().addPixmap(pixmap, mode, state);
    }

    void addFile(QString const& fileName, QSize const& size, QIcon::Mode mode,
                 QIcon::State state) override
    {
        real().addFile(fileName, size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return real().availableSizes(mode, state);
    }

    QString iconName() override
    {
        return real().name();
    }

    // Has to load the icon, since only the style's answer tells whether there is one.
    bool isNull() override
    {
        return real().isNull();
    }

    // QIcon calls this when it detaches from a shared icon before changing it; the caller owns the
    // result.
    QIconEngine* clone() const override
    {
        return new DeferredStyleIcon(*this);
    }

private:
    // The flag is set before the style is asked, so a null answer counts as an answer and is not
    // asked for again. If the style has been destroyed meanwhile, the icon simply stays null.
    QIcon& real()
    {
        if (!loaded) {
            loaded = true;
            if (style)
                icon = style->standardIcon(which, option.get(), widget.data());
        }
        return icon;
    }

    // The style and the widget belong to others and may be gone before the first paint; a QPointer
    // then reads as null instead of dangling.
    QPointer<QStyle const> style;
    QStyle::StandardPixmap which;
    std::unique_ptr<QStyleOption> option;
    QPointer<QWidget const> widget;
    bool loaded = false;
    QIcon icon;
};

} // namespace

// QProxyStyle takes ownership of the Fusion style created here.
ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

QIcon ApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                     const QWidget* widget) const
{
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
    case SP_ToolBarVerticalExtensionButton:
        // The engine must get the base style, not this one: asking this style again would return
        // another deferred icon, and real() would recurse without end. The QIcon owns the engine.
        return QIcon(new DeferredStyleIcon(baseStyle(), standardIcon, option, widget));
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}
